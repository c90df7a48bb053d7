// Program-lifetime state of the menus, the setup options and the match flow.
#include "screens/screen_state.h"

MenuState Menu;
SetupState Setup;
MatchFlowState Flow;
