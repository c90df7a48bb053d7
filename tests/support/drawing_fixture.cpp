// Shared set-up of the match drawing tests.
#include "tests/support/drawing_fixture.h"

#include "assets/assets.h"
#include "tests/support/fresh_program.h"

void MatchDrawing::SetUp() {
  StartFreshProgram();
  LoadAllAssets();
  // Must come after the loading, whose kit calls would otherwise still stand in the trace.
  Fake.Trace.clear();
}

std::vector<KitCall> CallsStartingWith(KitOp op, std::vector<long long> leading) {
  std::vector<KitCall> found;
  for (const KitCall& call : CallsOf(op)) {
    // A call with fewer arguments than leading is rejected before any comparison; an empty leading
    // accepts every call CallsOf gives.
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
    // No comma before the first argument: 3 and 7 give "(3, 7)".
    if (i) text += ", ";
    text += std::to_string(call.Args[i]);
  }
  text += ") blend " + std::to_string(call.Blend) + "/" + std::to_string(call.BlendAmount);
  return text;
}
