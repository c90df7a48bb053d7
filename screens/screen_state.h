// The state of the menus, the match setup options and the match flow.
#pragma once
#include <cstdint>

struct MenuState {
  int MenuCursor = 0;   // selected row of whichever menu is shown
  int TitleFade = 255;  // strength of the white flash over the title
};

// The match setup options, chosen on the setup screen and kept for the whole run.
struct SetupState {
  int StartLevel = 0;        // 0..99
  uint8_t HideNext = 0;      // 1: next-piece previews hidden
  int BackgroundIndex = 0;   // 0..19
  uint8_t StartRowsOn = 0;   // 1 exactly when StartRows is above 0
  int StartRows = 0;         // 0..13 random rows at the bottom at match start
  int BgmIndex = 0;          // 0..4 match track
  uint8_t AttackOff = 0;     // 1: clears send no attack
  uint8_t DoubleAttack = 0;  // 1: multi-row clears send the larger attack
};

struct MatchFlowState {
  uint8_t TrackLoaded = 0;  // the chosen match track is loaded for this series of matches
  int FinishTimer = 60;     // counts down per finish frame from 60 to -120
  int BannerAlpha = 0;      // alpha of the sliding win and lose banners
  int BannerSlide = 240;    // extra downward offset of the sliding banners
};

extern MenuState Menu;
extern SetupState Setup;
extern MatchFlowState Flow;
