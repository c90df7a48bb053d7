// Program-lifetime match setup options.
#include "rules/options.h"

SetupState Setup;
