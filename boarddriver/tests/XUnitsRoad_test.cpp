#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BoardCopy.h"

// The x axis VRN_Convert hands out follows the X unit chosen by VRN_ChangeXunits, frame after frame, and goes
// back to nanometres unchanged.
namespace vrn32nt::testing {
namespace {

using XunitsFn = void (*)(int, float);
using GetXunitsFn = void (*)(int*, float*);

constexpr float kLaser = 15797.8f;  // cm-1, a 633 nm line

TEST_F(BoardCopy, ConvertedAxisFollowsTheXUnitFrameAfterFrame) {
    ASSERT_EQ(BringUp(), 0);
    const int count = ConvertUntilReady();
    ASSERT_GT(count, 20);
    const std::vector<float> nm(x_.begin(), x_.begin() + count);
    ASSERT_GT(nm.front(), 100.0f);

    struct Row {
        int unit;
        float laser, laserKept;
        float (*expected)(float nm);
    };
    const Row rows[] = {
        {1, 0.0f, 0.0f, [](float v) { return 1e7f / v; }},
        {2, kLaser, kLaser, [](float v) { return kLaser - 1e7f / v; }},
        // Nanometres keep the laser line in force.
        {0, 1234.0f, kLaser, [](float v) { return v; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unit);
        Get<XunitsFn>("VRN_ChangeXunits")(row.unit, row.laser);
        int unit = -1;
        float laser = 0;
        Get<GetXunitsFn>("VRN_GetXunits")(&unit, &laser);
        EXPECT_EQ(unit, row.unit);
        EXPECT_FLOAT_EQ(laser, row.laserKept);
        // A spectrum completed before the change may still be waiting.
        ASSERT_EQ(ConvertUntilReady(), count);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(ConvertUntilReady(), count);
            for (int i = 0; i < count; i += 97) {
                const float want = row.expected(nm[size_t(i)]);
                ASSERT_NEAR(x_[size_t(i)], want, 2e-3f * std::abs(want) + 0.05f) << "frame " << frame << " point " << i;
            }
        }
    }
}

}  // namespace
}  // namespace vrn32nt::testing
