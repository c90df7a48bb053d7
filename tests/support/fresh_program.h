// Test support: a fresh program and fake kit for each scenario.
#pragma once
#include "kit/fake/fake_kit.h"

// Resets the fake kit and every program variable to their start values, then starts the fake
// kit, as the game's start-up would, so that rule and drawing operations can be called directly.
void StartFreshProgram();

// Resets the fake kit and every program variable without starting the kit (for tests that run the
// whole program through RunKelvaro).
void ResetEverything();
