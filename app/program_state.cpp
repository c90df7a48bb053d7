// Puts the whole program back to its start values in one call.
#include "app/frame_loop.h"
#include "assets/assets.h"
#include "config/player_config.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "render/render.h"
#include "rules/model.h"
#include "screens/screen_state.h"

void ResetProgramState() {
  App = AppState{};
  Input = InputState{};
  Bindings = KeyBindings{};
  PlayerConfig = PlayerConfigState{};
  ControlsScreen = ControlsScreenState{};
  Match = MatchState{};
  Commands = CommandState{};
  StartDealClockLog();
  Menu = MenuState{};
  Setup = SetupState{};
  Flow = MatchFlowState{};
  Sides = SidesState{};
  Demo = DemoState{};
  OnlineScreens = OnlineScreensState{};
  OnlineMenu = OnlineMenuState{};
  StopMatchDealClock();
  StopComputerPlayers();
  Presentation = PresentationState{};
  Assets = AssetHandles{};
  Loading = LoadState{};
  Volume = VolumeState{};
}
