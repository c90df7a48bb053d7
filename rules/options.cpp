// Program-lifetime match setup options, and the one check of a setup's values.
#include "rules/options.h"

#include "assets/files.h"
#include "assets/image_rects.h"
#include "kit/files.h"

// Both limits are plain numbers in the header, so adding or removing a background or track file
// stops the build here until they match; a BgmIndexMax of 4 needs exactly five tracks.
static_assert(BackgroundIndexMax == BackgroundCount - 1, "one background for each index");
static_assert(BgmIndexMax == int(sizeof MatchTrackFiles / sizeof MatchTrackFiles[0]) - 1,
              "one match track for each index");

SetupState Setup;

// Ranges are tested first, in table order, then the two rules between fields; a setup with level
// 100 and music index 9 reports only the level.
bool SetupValid(const SetupState& setup, char* why, int whyCapacity) {
  const struct {
    const char* Name;
    int Value;
    int Most;
  } ranges[] = {
      {"start level", setup.StartLevel, StartLevelMax},
      {"hide-next flag", setup.HideNext, 1},
      {"background index", setup.BackgroundIndex, BackgroundIndexMax},
      {"start-rows flag", setup.StartRowsOn, 1},
      {"start rows", setup.StartRows, StartRowsMax},
      {"music index", setup.BgmIndex, BgmIndexMax},
      {"attacks-off flag", setup.AttackOff, 1},
      {"double-attack flag", setup.DoubleAttack, 1},
  };
  for (const auto& range : ranges) {
    if (range.Value < 0 || range.Value > range.Most) {
      SetWhy(why, whyCapacity, "%s %d is outside 0..%d", range.Name, range.Value, range.Most);
      return false;
    }
  }
  // The range loop has already held the flag to 0 or 1, so a plain comparison suffices: flag 1
  // with 0 rows gives 1 != 0 and is refused, as is flag 0 with 3 rows.
  if (setup.StartRowsOn != (setup.StartRows > 0 ? 1 : 0)) {
    SetWhy(why, whyCapacity, "start-rows flag %d with %d start rows", int(setup.StartRowsOn),
           setup.StartRows);
    return false;
  }
  if (setup.AttackOff && setup.DoubleAttack) {
    SetWhy(why, whyCapacity, "attacks off and double attack are both on");
    return false;
  }
  return true;
}
