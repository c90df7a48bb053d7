// The tuned weights: written by `kelvaro_tune_computer`, the cross-entropy tuner in tools/.
#include "cpu/weights.h"

// Hundredths, in the order of FieldFeature.
const FieldWeights TunedWeights = {{
    -400,  // holes
    -300,  // rows with holes
    -30,   // aggregate height
    -20,   // highest column
    -25,   // bumpiness
    -35,   // wells
    -40,   // row transitions
    -90,   // column transitions
    60,    // rows cleared
    250,   // attack sent
    -600,  // danger
}};
