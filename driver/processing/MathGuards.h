#pragma once
// Square root, arc tangent and power as the library's results need them: a domain error or an overflow gives
// 0 instead of NaN or infinity, so a bad value never spreads into a record or a trace.

namespace vrn32 {

double GuardedSqrt(double x);
double GuardedAtan2(double y, double x);
double GuardedPow(double base, double exponent);

// The cube root the colour formulas use: the power 0.333333333333, guarded.
double CubeRoot(double x);

}  // namespace vrn32
