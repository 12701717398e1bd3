#include "TestCommandSteps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace calibration {
namespace {

TEST(Autosampling, StepsTowardBalancedLines) {
    const struct {
        float maximum;
        std::vector<BalancePeak> peaks;
        float nextTime;
        bool balanced;
    } cases[] = {
        {65001, {}, 0.05f, false},                           // saturated: halved
        {3999, {}, 0.1f, false},                             // too weak: unchanged
        {62500, {{150, 52000}, {400, 50000}}, 0.1f, true},   // strong and the upper line weaker
        {62500, {{150, 52000}, {400, 53000}}, 0.1f, true},   // within 3000 counts
        {62500, {{150, 52000}, {400, 56000}}, 0.1f, false},  // upper line too strong
        {62500, {{150, 40000}, {400, 30000}}, 0.1f, false},  // lower line not strong enough
        {31250, {{400, 31250}, {150, 31250}}, 0.2f, false},  // upper line listed first
    };
    for (const auto& c : cases) {
        const AutosamplingStep step = NextAutosamplingStep(0.1f, {100.0f, c.maximum}, c.peaks);
        EXPECT_NEAR(step.nextTime, c.nextTime, 1e-6) << c.maximum;
        EXPECT_EQ(step.balanced, c.balanced) << c.maximum;
    }
}

TEST(NoiseTest, DeviationOfTheEvenOddDifference) {
    EXPECT_DOUBLE_EQ(AlternatingSampleNoise({10, 20, 30}, {9, 19, 29}), 0.0);
    EXPECT_DOUBLE_EQ(AlternatingSampleNoise({2, 0}, {0, 0}), 1.0);
    EXPECT_DOUBLE_EQ(AlternatingSampleNoise({}, {}), 0.0);
}

}  // namespace
}  // namespace calibration
