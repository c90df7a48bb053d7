// One call puts the whole program back to its start: after an online session, a replay, the
// title's demo and a computer match, every program-lifetime variable holds its start value again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/computer_matches.h"
#include "app/frame_loop.h"
#include "app/replay.h"
#include "assets/assets.h"
#include "config/player_config.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/fake/fake_kit.h"
#include "kit/window.h"
#include "match/recording.h"
#include "match/world.h"
#include "net/rollback.h"
#include "rules/model.h"
#include "rules/options.h"
#include "screens/online.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "tests/support/fresh_program.h"

namespace {
struct Variable {
  const char* Name;
  const void* Address;
  size_t Size;
};

#define KELVARO_VARIABLE(name) Variable{#name, &name, sizeof name}

// Every program-lifetime variable of the game that keeps a value from one frame to the next.
const std::vector<Variable>& ProgramVariables() {
  static const std::vector<Variable> variables = {
      KELVARO_VARIABLE(App),         KELVARO_VARIABLE(Input),       KELVARO_VARIABLE(Commands),
      KELVARO_VARIABLE(Bindings),    KELVARO_VARIABLE(PlayerConfig), KELVARO_VARIABLE(ControlsScreen),
      KELVARO_VARIABLE(World),       KELVARO_VARIABLE(ClockLog),    KELVARO_VARIABLE(Recording),
      KELVARO_VARIABLE(MatchRecordingActive), KELVARO_VARIABLE(MatchRecordingEnabled),
      KELVARO_VARIABLE(Menu),        KELVARO_VARIABLE(Setup),       KELVARO_VARIABLE(MatchScreen),
      KELVARO_VARIABLE(Sides),       KELVARO_VARIABLE(Demo),        KELVARO_VARIABLE(OnlineScreens),
      KELVARO_VARIABLE(OnlineMenu),  KELVARO_VARIABLE(Session),     KELVARO_VARIABLE(Rollback),
      KELVARO_VARIABLE(Assets),      KELVARO_VARIABLE(Loading),     KELVARO_VARIABLE(Volume),
  };
  return variables;
}

std::vector<std::vector<uint8_t>> Copies() {
  std::vector<std::vector<uint8_t>> copies;
  for (const Variable& variable : ProgramVariables()) {
    const uint8_t* bytes = static_cast<const uint8_t*>(variable.Address);
    copies.emplace_back(bytes, bytes + variable.Size);
  }
  return copies;
}

std::vector<std::string> Differing(const std::vector<std::vector<uint8_t>>& fresh) {
  std::vector<std::string> names;
  const std::vector<std::vector<uint8_t>> now = Copies();
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i] != fresh[i]) names.push_back(ProgramVariables()[i].Name);
  return names;
}

std::string GoldenReplay() {
  return (std::filesystem::path(__FILE__).parent_path() / "../data/golden-match.kelvaro-replay")
      .string();
}

TEST(ProgramState, OneResetAfterEveryKindOfMatchIsAFreshStart) {
  ResetEverything();
  const std::vector<std::vector<uint8_t>> fresh = Copies();
  const int64_t scoredAtStart = ComputerPlacementsScored();

  // An online session that hosts and waits, the network open.
  StartFreshProgram();
  LoadAllAssets();
  App.ScreenState = ScreenTitle;
  SessionRequest host;
  host.Role = SessionHost;
  StartSession(host, "test-version");
  for (int frame = 0; frame < 10; ++frame) RunFrame();
  ASSERT_EQ(Session.Protocol.Phase, PhaseWaiting);

  // A replay checked to its end.
  ASSERT_EQ(CheckReplay(GoldenReplay().c_str()), 0);

  // The title's demo, a while into its match.
  StartFreshProgram();
  LoadAllAssets();
  App.ScreenState = ScreenTitle;
  StartDemo();
  for (int frame = 0; frame < 600; ++frame) RunFrame();
  ASSERT_EQ(Demo.Running, 1);

  // The rollback of an online match, some frames in.
  StartRollback(2, 3);
  for (int frame = 0; frame < 4; ++frame) {
    AddLocalCommand(CommandDown);
    RunRollbackFrame();
  }

  // A computer match of the command line's, to its end.
  ComputerMatchesRequest request;
  request.StrengthA = 5;
  request.StrengthB = 5;
  request.Matches = 1;
  int frames = 0;
  PlayComputerMatch(request, 0, 1, 1, &frames);
  ASSERT_GT(frames, 0);
  ASSERT_NE(ComputerPlacementsScored(), scoredAtStart);

  ResetEverything();
  EXPECT_EQ(Differing(fresh), std::vector<std::string>{}) << "variables a reset left behind";
  EXPECT_EQ(ComputerPlacementsScored(), 0) << "the computer players start afresh too";
  EXPECT_EQ(ComputerPlays(1) + ComputerPlays(2), 0);
}
}  // namespace
