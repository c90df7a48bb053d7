// The tuned weights: written by `kelvaro_tune_computer`, the cross-entropy tuner in tools/.
#include "cpu/weights.h"

// Hundredths, in the order of FieldFeature.
const FieldWeights TunedWeights = {{
    -257,  // holes
    -411,  // rows with holes
    -30,  // aggregate height
    -28,  // highest column
    -14,  // bumpiness
    -39,  // wells
    -102,  // row transitions
    -94,  // column transitions
    -16,  // rows cleared
    233,  // attack sent
    -481,  // danger
}};
