/*
 * Checks the guarded math functions, which return 0 where the standard ones would give NaN or
 * infinity and otherwise the ordinary result.
 */
#include "MathGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vrn32 {
namespace {

TEST(MathGuards, DomainErrorsAndOverflowsGiveZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double result;
        double expected;
    };
    // An infinite result counts as a failure too: 10^400 is beyond a double, and inf^1 gives 0
    // although its input was already infinite.
    const Case cases[] = {
        {"sqrt(-1)", GuardedSqrt(-1.0), 0.0},
        {"sqrt(4)", GuardedSqrt(4.0), 2.0},
        {"sqrt(NaN)", GuardedSqrt(nan), 0.0},
        {"atan2(1, 1)", GuardedAtan2(1.0, 1.0), std::atan2(1.0, 1.0)},
        {"atan2(0, 0)", GuardedAtan2(0.0, 0.0), 0.0},
        {"atan2(NaN, 1)", GuardedAtan2(nan, 1.0), 0.0},
        {"pow(-8, 1/3)", GuardedPow(-8.0, 1.0 / 3.0), 0.0},
        {"pow(10, 400)", GuardedPow(10.0, 400.0), 0.0},
        {"pow(0, -1)", GuardedPow(0.0, -1.0), 0.0},
        {"pow(inf, 1)", GuardedPow(inf, 1.0), 0.0},
        {"pow(2, 10)", GuardedPow(2.0, 10.0), 1024.0},
        {"cube root of -1", CubeRoot(-1.0), 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// The exponent falls short of 1/3 by about 3.3e-13, which puts the root of 1000 about 2.3e-11
// below 10.
TEST(MathGuards, CubeRootUsesTheTwelveDigitExponent) {
    EXPECT_EQ(CubeRoot(1000.0), std::pow(1000.0, 0.333333333333));
    EXPECT_NE(CubeRoot(1000.0), 10.0);
    EXPECT_NEAR(CubeRoot(1000.0), 10.0, 1e-9);
}

}  // namespace
}  // namespace vrn32
