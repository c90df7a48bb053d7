// Shared set-up of the match drawing tests.
#include "tests/render/render_fixture.h"

#include "assets/assets.h"
#include "kit/image.h"
#include "kit/sound.h"
#include "tests/support/fresh_program.h"

// Puts the program in a fresh state, then loads the match pictures and a sound through the kit, so
// that tests can compare drawn handles with those in Assets. The trace is cleared last, which
// keeps these loads out of what a test reads. The two helpers below pick out recorded calls and
// print them.
void MatchDrawing::SetUp() {
  StartFreshProgram();
  Assets.ImgSG = LoadImage("gpr\\SG.gpr", 0);
  Assets.ImgSG2 = LoadImage("gpr\\SG2.gpr", 0);
  LoadImageCells("gpr\\SG2.gpr", 5, 5, 1, 64, 96, Assets.ImgSG2Cells, 0);
  LoadImageCells("gpr\\block.gpr", 16, 4, 4, 16, 16, Assets.ImgBlock, 0);
  Assets.ImgSmallNum = LoadImage("gpr\\smallnum.gpr", 0);
  LoadImageCells("gpr\\smallnum.gpr", 10, 10, 1, 8, 8, Assets.ImgSmallNumCells, 0);
  Assets.ImgRageNum = LoadImage("gpr\\ragenum.gpr", 0);
  LoadImageCells("gpr\\ragenum.gpr", 10, 10, 1, 16, 16, Assets.ImgRageNumCells, 0);
  Assets.ImgAttack = LoadImage("gpr\\attack.gpr", 0);
  Assets.SeBigen = LoadSound("sded\\bigen.sde", 3, -1);
  Fake.Trace.clear();
}

std::vector<KitCall> CallsStartingWith(KitOp op, std::vector<long long> leading) {
  std::vector<KitCall> found;
  for (const KitCall& call : CallsOf(op)) {
    // The count is checked before any argument is read, so a call with fewer arguments than asked
    // for is no match; an empty list matches every call of the op.
    bool same = call.ArgCount >= int(leading.size());
    for (size_t i = 0; same && i < leading.size(); ++i) same = call.Args[i] == leading[i];
    if (same) found.push_back(call);
  }
  return found;
}

std::string Describe(const KitCall& call) {
  std::string text = KitOpName(call.Op);
  text += "(";
  for (int i = 0; i < call.ArgCount; ++i) {
    if (i) text += ", ";
    text += std::to_string(call.Args[i]);
  }
  // Two arguments 3 and 4 read as "(3, 4) blend " after the op's name, then mode/amount.
  text += ") blend " + std::to_string(call.Blend) + "/" + std::to_string(call.BlendAmount);
  return text;
}
