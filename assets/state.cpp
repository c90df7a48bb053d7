// Program-lifetime asset handles, loading state and volumes.
#include "assets/assets.h"

AssetHandles Assets{};
LoadState Loading;
VolumeState Volume;
