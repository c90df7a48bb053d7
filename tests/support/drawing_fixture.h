// Shared set-up of the match drawing tests: a started fake kit with the match pictures loaded.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/fake/fake_kit.h"
#include "kit/window.h"

// Starts a fresh program, loads the whole asset catalogue through the game's own loading (each
// picture and sound a distinct fake handle) and forgets the trace of the loading.
class MatchDrawing : public ::testing::Test {
 protected:
  void SetUp() override;
};

// The calls of one operation whose first arguments are exactly these.
std::vector<KitCall> CallsStartingWith(KitOp op, std::vector<long long> leading);

// A readable form of a call, for failure messages.
std::string Describe(const KitCall& call);
