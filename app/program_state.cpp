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
#include "rules/start_values.h"
#include "screens/online.h"
#include "screens/screen_state.h"
#include "screens/statistics_page.h"

void ResetProgramState() {
  PutBackStartValue(App);
  PutBackStartValue(Input);
  PutBackStartValue(Commands);
  PutBackStartValue(Bindings);
  PutBackStartValue(PlayerConfig);
  PutBackStartValue(ControlsScreen);
  ResetStatisticsPage();
  // The match world's generator is the kit's, seeded when the kit starts: it carries on.
  UseRandomState(nullptr);
  PutBackStartValue(World);
  BindWorldGenerator();
  ResetDealClockLog();
  ResetMatchRecording();
  PutBackStartValue(Menu);
  PutBackStartValue(Setup);
  PutBackStartValue(MatchScreen);
  PutBackStartValue(Sides);
  PutBackStartValue(Demo);
  PutBackStartValue(OnlineScreens);
  PutBackStartValue(OnlineMenu);
  PutBackStartValue(Session);
  ResetRollback();
  ResetComputerPlayers();
  PutBackStartValue(Assets);
  PutBackStartValue(Loading);
  PutBackStartValue(Volume);
}
