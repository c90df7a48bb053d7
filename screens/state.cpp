// Program-lifetime state of the screens, the menus and the match flow.
#include "screens/screen_state.h"

AppState App;
MenuState Menu;
MatchScreenState MatchScreen;
SidesState Sides;
DemoState Demo;
OnlineScreensState OnlineScreens;
OnlineMenuState OnlineMenu;
