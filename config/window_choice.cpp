// The window's fullscreen choice: applied once the kit runs, and saved whenever the player switches.
#include "config/player_config.h"
#include "kit/window.h"

void ApplyWindowChoice() {
  const int wanted = PlayerConfig.CommandLine >= 0 ? PlayerConfig.CommandLine : PlayerConfig.Fullscreen;
  if (wanted != 0) SetFullscreen(1);
  // A switch the kit refused leaves the window as it is; only a later switch of the player's is saved.
  PlayerConfig.Shown = IsFullscreen();
}

void KeepWindowChoice() {
  const int shown = IsFullscreen();
  if (shown == PlayerConfig.Shown) return;
  PlayerConfig.Shown = shown;
  PlayerConfig.Fullscreen = shown;
  SaveDisplay();
}
