#include "TraceUnitConversion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DeviceState.h"

namespace {

// One point: background 100, reference 1100, multiplier 0.1 before and 0.2 after, log term log10(1000).
UnitTerms Terms() {
    UnitTerms t;
    t.background = {100};
    t.reference = {1100};
    t.oldMultiplier = {0.1f};
    t.newMultiplier = {0.2f};
    t.oldLog = t.newLog = {3.0f};
    return t;
}

TEST(TraceUnitConversion, EachUnitGoesThroughCountsToTheNext) {
    // The point's counts are 600: 500 above the background.
    const struct {
        int from, to;
        float y, expected;
    } cases[] = {
        {0, 1, 600, 500},
        {1, 0, 500, 600},
        {2, 1, 50, 500},                                   // 500 x 0.1 back to counts
        {1, 2, 500, 100},                                  // 500 x 0.2
        {1, 3, 500, float(3.0 - std::log10(500.0))},       // absorbance
        {3, 1, float(3.0 - std::log10(500.0)), 500},
        {1, 4, 500, float(10.0 * (std::log10(500.0) + 3))},  // dB
        {0, 3, 100, 3.0f},                                 // sample at the background: L, not infinity
        {0, 4, 100, 30.0f},
        {3, 0, 3.0f, 101},                                 // L: one count above the background
        {4, 0, 30.0f, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        float y = c.y;
        ConvertTraceValues(&y, 1, Terms(), c.from, c.to, 1.0);
        EXPECT_NEAR(y, c.expected, 2e-3 * std::max(1.0f, std::fabs(c.expected)));
    }
}

TEST(TraceUnitConversion, ATraceOfNoValueMarkersIsLeftAlone) {
    std::vector<float> y(8, kNoValueMarker);
    EXPECT_EQ(TraceLength(y.data(), int(y.size())), 0);
    y[0] = y[1] = 5;
    EXPECT_EQ(TraceLength(y.data(), int(y.size())), 2);
}

}  // namespace
