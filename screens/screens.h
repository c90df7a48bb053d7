// The five screens' frame code, run by the frame loop through its screen table.
#pragma once

// One frame of each screen; each changes screen by assigning App.ScreenState. Caller: the frame
// loop, once per frame while ScreenState holds the screen's value.
void RunBootScreen();
void RunTitleScreen();
void RunSoundScreen();
void RunSetupScreen();
void RunMatchScreen();
