#pragma once
// Detector linearity correction: one background-subtracted count in, the corrected value out. Odd and even
// pixels carry their own coefficient sets.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// Models of a coefficient set, as found from its "Eqn" text.
enum LinearityModel : int32_t {
    kLinearityNone = -1,
    kLinearityPolynomial = 0,
    kLinearityFourier = 1,
    kLinearitySqrtPolynomial = 2,
};

// Corrects x, the value of processing-order point i; pixelIndex maps points to pixels (null: the default
// quadratic x + PDA_c2*x^2 for every point).
double LinearizeValue(const UnitState& unit, float x, int i, const int16_t* pixelIndex);

}  // namespace vrn32
