#pragma once
// Least-squares fit of a measured trace against each target over the basis window, and the choice of the
// best target.
#include "Basis.h"

namespace rexid {

// The widest Y range seen so far; Gain mode 2 scales with it. Lives as long as the library.
struct RememberedRange {
    double min = 0.0;
    double max = 0.0;
};

// Gain 1 and error 1 is what a fit with nothing to fit gives (empty window, flat trace or target).
struct Fit {
    float gain = 1.0f;
    float error = 1.0f;
};

struct MatchResult {
    int index = -1;
    float gain = 0.0f;
    float error = 0.0f;
    float ratio = 0.0f;
    float errorOfRatio = 0.0f;
};

// Fit of `y` against the target trace `t`, both of basis.pointCount values.
Fit FitTarget(const Basis& basis, const float* y, const float* t, RememberedRange& range);

// Picks the best of the targets' stored gains and errors by the basis's Criteria, SignalMin and NoiseMax,
// storing each target's ratio and the best index.
MatchResult ChooseBest(Basis& basis);

// Fits every target, stores each one's gain, error and ratio and the best index, and returns the choice.
// The caller has checked that there are targets and that `y` holds basis.pointCount values.
MatchResult FindMatch(Basis& basis, const float* y, RememberedRange& range);

}  // namespace rexid
