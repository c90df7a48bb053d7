// The state of the menus, the match setup options and the match flow.
#pragma once
#include <cstdint>

#include "rules/options.h"  // the setup options the setup screen changes are the rules' own

struct MenuState {
  int MenuCursor = 0;   // selected row of whichever menu is shown
  int TitleFade = 255;  // strength of the white flash over the title
};

struct MatchFlowState {
  uint8_t TrackLoaded = 0;  // the chosen match track is loaded for this series of matches
  int FinishTimer = 60;     // counts down per finish frame from 60 to -120
  int BannerAlpha = 0;      // alpha of the sliding win and lose banners
  int BannerSlide = 240;    // extra downward offset of the sliding banners
};

extern MenuState Menu;
extern MatchFlowState Flow;
