// Program-lifetime state of the menus and the match flow.
#include "screens/screen_state.h"

MenuState Menu;
MatchFlowState Flow;
