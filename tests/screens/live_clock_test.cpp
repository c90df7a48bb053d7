// A live match's deals take the kit's clock as the match screen read it when the frame began: one
// read a frame, none by the rules, and every logged deal value one of the frames' clocks.
#include <gtest/gtest.h>

#include <set>

#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "rules/model.h"
#include "tests/support/match_fixture.h"

namespace {
TEST(LiveClock, TheMatchScreenReadsTheClockOnceAFrameAndTheDealsTakeThatValue) {
  StartMatch();
  StartDealClockLog();
  HoldKey(KeyS, true);
  HoldKey(KeyDown, true);  // both pieces dropping: a deal every few frames
  std::set<int32_t> frameClocks;
  for (int frame = 0; frame < 300; ++frame) {
    Fake.ClockMs += 17 + frame % 3;
    frameClocks.insert(Fake.ClockMs);
    Fake.Trace.clear();
    PlayFrame();
    ASSERT_EQ(CallsOf(KitOp::NowMilliseconds).size(), 1u) << "frame " << frame;
  }
  ASSERT_GE(DealClock.Count, 6) << "pieces were dealt";
  for (int read = 0; read < DealClock.Count; ++read)
    EXPECT_EQ(frameClocks.count(ClockLog.Reads[read]), 1u) << "deal " << read;
}
}  // namespace
