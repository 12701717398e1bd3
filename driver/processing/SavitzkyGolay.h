#pragma once
// Savitzky-Golay convolution filters: smoothing and first and second derivatives from least-squares
// polynomials, with the weights from closed-form expressions for any window size.
#include <cstdint>

namespace vrn32 {

struct UnitState;

constexpr int kSavGolayMaxWeights = 1000;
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

struct SavGolayCoefficients {
    // weights[k] = c(m - k): the centre weight is element m.
    float weights[kSavGolayMaxWeights] = {};
    // The result is divided by it when it is nonzero (the x step, or its square for second derivatives).
    float divisor = 0.0f;
    // Window size as passed; the half-width is points / 2.
    int32_t points = 0;
    // 1: even kernel (smoothing, second derivative); 0: odd kernel (first derivative).
    int32_t symmetric = 1;
};

// Computes the weights of one kind and window. A kind outside 0..6, a half-width above 999 or one too small
// for the kind's polynomial (where the closed form divides by 0) is refused: the record stays as it was and
// the result is false.
bool ComputeSavGolayCoefficients(int kind, int points, SavGolayCoefficients& record, float xStep);

// Filters in[0..n-1] into out (which may be in). The first and last m points become 0, and n <= 2m leaves
// every point 0. Allocates nothing.
void ApplySavGolay(int n, const float* in, float* out, const SavGolayCoefficients& record);

// The live record (the pipeline's) and the one for callers' arrays, of this loaded copy.
// The settings the caller record was last computed for: a call with the same ones reuses its weights.
struct SavGolayRequest {
    int kind = -1;
    int points = -1;
    float xStep = 0.0f;
    bool operator==(const SavGolayRequest&) const = default;
};
struct SavGolayRecords {
    SavGolayCoefficients live;
    SavGolayCoefficients caller;
    SavGolayRequest callerRequest;
};
SavGolayRecords& UnitSavGolay();

// Stores the live settings (SavGolayKind = kind, SavGolayPoints, SavGolayEnabled), computes the live record
// for the x step of trace 0 of the current document and filters that trace in place at once, whatever enable
// says. A refused window changes nothing and gives false.
bool CalcLiveSavGolay(UnitState& unit, int kind, int points, int enable);

// Filters a caller's array with the caller record; false when the window is refused (out untouched).
bool CalcCallerSavGolay(int kind, int points, const float* in, float* out, int n, float xStep);

}  // namespace vrn32
