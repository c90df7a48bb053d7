// The computer player's field weights, tuned offline by self-play (tools/tune_computer).
#pragma once
#include "cpu/field_score.h"

// The tuned table every strength plays with. Callers: the computer player and its tests.
extern const FieldWeights TunedWeights;
