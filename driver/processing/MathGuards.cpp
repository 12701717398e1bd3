#include "MathGuards.h"

#include <cmath>

namespace vrn32 {

namespace {

// The colour formulas raise to this literal, not to 1/3 at full precision.
constexpr double kCubeRootExponent = 0.333333333333;

// Domain errors give NaN, overflows and poles give an infinity: both become 0.
inline double FiniteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

double GuardedSqrt(double x) {
    return FiniteOrZero(std::sqrt(x));
}
double GuardedAtan2(double y, double x) {
    return FiniteOrZero(std::atan2(y, x));
}
double GuardedPow(double base, double exponent) {
    return FiniteOrZero(std::pow(base, exponent));
}
double CubeRoot(double x) {
    return GuardedPow(x, kCubeRootExponent);
}

}  // namespace vrn32
