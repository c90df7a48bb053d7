// Test support shared by the fake-kit and real-kit tests: a match started as the setup screen's
// start row starts it, header only so that either kit can link it.
#pragma once
#include "app/frame_loop.h"
#include "rules/rules.h"
#include "screens/screen_state.h"

// The setup screen's start row on the given track: the match reset, both fields rebuilt, the
// track still to be loaded by the first match frame, the match screen shown from the next frame.
inline void StartMatchAsTheSetupDoes(int bgmIndex) {
  ::Setup.BgmIndex = bgmIndex;
  ResetMatch();
  ResetField(1);
  ResetField(2);
  Flow.TrackLoaded = 0;
  App.ScreenState = ScreenMatch;
}
