#pragma once
// Savitzky-Golay convolution filters: smoothing and first and second derivatives from least-squares
// polynomials, with the weights from closed-form expressions for any window size.
#include <cstdint>

#include "vrn32/AnalysisRecords.h"

namespace vrn32 {

struct UnitState;

constexpr int kSavGolayMaxHalfWidth = kSavGolayMaxWeights - 1;

// Filter kinds (the value users pass).
enum SavGolayKind : int32_t {
    kSmoothQuadratic = 0,       // smoothing, fitted degree 2/3
    kSmoothQuartic = 1,         // smoothing, 4/5
    kFirstDerivLinear = 2,      // first derivative, 1/2
    kFirstDerivCubic = 3,       // first derivative, 3/4
    kFirstDerivQuintic = 4,     // first derivative, 5/6
    kSecondDerivQuadratic = 5,  // second derivative, 2/3
    kSecondDerivQuartic = 6,    // second derivative, 4/5
};

// Computes the weights of one kind and window. A kind outside 0..6, a half-width above 999 or one too small
// for the kind's polynomial (where the closed form divides by 0) is refused: the record stays as it was and
// the result is false.
bool ComputeSavGolayCoefficients(int kind, int points, SavGolayCoefficients& record, float xStep);

// Filters in[0..n-1] into out (which may be in). The first and last m points become 0, and n <= 2m leaves
// every point 0. Allocates nothing.
void ApplySavGolay(int n, const float* in, float* out, const SavGolayCoefficients& record);

// Stores the live settings (SavGolayKind = kind, SavGolayPoints, SavGolayEnabled), computes the live record
// for the x step of trace 0 of the current document and filters that trace in place at once, whatever enable
// says. A refused window changes nothing and gives false.
bool CalcLiveSavGolay(UnitState& unit, int kind, int points, int enable);

// Filters a caller's array with the caller record; false when the window is refused (out untouched).
bool CalcCallerSavGolay(UnitState& unit, int kind, int points, const float* in, float* out, int n,
                        float xStep);

}  // namespace vrn32
