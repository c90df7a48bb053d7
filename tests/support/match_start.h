// Test support shared by the fake-kit and real-kit tests: a match started as the setup screen's
// start row starts it, header only so that either kit can link it.
#pragma once
#include "match/recording.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

// The setup screen's start row on the given track: the game's own match start (not recorded),
// the track still to be loaded by the first match frame, the match screen shown from the next
// frame.
inline void StartMatchAsTheSetupDoes(int bgmIndex) {
  ::Setup.BgmIndex = bgmIndex;
  const int recording = MatchRecordingEnabled;
  MatchRecordingEnabled = 0;
  BeginMatch(0);
  MatchRecordingEnabled = recording;
  MatchScreen.TrackLoaded = 0;
  App.ScreenState = ScreenMatch;
}
