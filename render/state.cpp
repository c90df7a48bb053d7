// Program-lifetime fade values of the match drawing.
#include "render/render.h"

PresentationState Presentation;
