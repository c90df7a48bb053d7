// Puts the whole program back to its start values in one call.
#include "app/frame_loop.h"
#include "assets/assets.h"
#include "config/player_config.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "render/render.h"
#include "kit/random.h"
#include "match/recording.h"
#include "net/rollback.h"
#include "match/world.h"
#include "rules/model.h"
#include "screens/online.h"
#include "screens/screen_state.h"

void ResetProgramState() {
  App = AppState{};
  Input = InputState{};
  Commands = CommandState{};
  Bindings = KeyBindings{};
  PlayerConfig = PlayerConfigState{};
  ControlsScreen = ControlsScreenState{};
  // The match world's generator is the kit's, seeded when the kit starts: it carries on.
  UseRandomState(nullptr);
  World = MatchWorld{};
  BindWorldGenerator();
  ResetDealClockLog();
  ResetMatchRecording();
  Menu = MenuState{};
  Setup = SetupState{};
  MatchScreen = MatchScreenState{};
  Sides = SidesState{};
  Demo = DemoState{};
  OnlineScreens = OnlineScreensState{};
  OnlineMenu = OnlineMenuState{};
  Session = SessionState{};
  ResetRollback();
  ResetComputerPlayers();
  Assets = AssetHandles{};
  Loading = LoadState{};
  Volume = VolumeState{};
}
