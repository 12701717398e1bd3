/*
 * Asks a BoardFrameSource for single frames from hand-made unit settings and checks chosen words,
 * without driving the board's registers itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/BoardFrameSource.h"

// The frames a board behind the board service delivers: pixel placement by family, and the lamp.
namespace sim {
namespace {

TEST(BoardFrameSource, WordsHoldThePixelsInDetectorOrder) {
    struct Case {
        int family;
        uint16_t first, second;
    };
    // The pattern climbs by 7 from 1000. Family 1 starts one step later than family 2, so its word
    // 0 already holds 1007.
    for (const Case c : {Case{2, 1000, 1007}, Case{1, 1007, 1014}}) {
        UnitConfig unit;
        unit.detectorType = c.family;
        unit.numPix = 16;
        unit.spectrum.pattern = true;
        BoardFrameSource source(unit);
        std::vector<uint16_t> words(16);
        source.NextFrame(BoardFrameSettings{}, words.data());
        EXPECT_EQ(words[0], c.first) << c.family;
        EXPECT_EQ(words[1], c.second) << c.family;
    }
}

TEST(BoardFrameSource, LampBitFollowsTheBoardsActiveLevel) {
    UnitConfig unit;
    unit.numPix = 256;
    unit.spectrum.noise = false;
    for (bool activeLow : {false, true}) {
        unit.sw1ActiveLow = activeLow;
        BoardFrameSource source(unit);
        std::vector<uint16_t> off(256), on(256);
        BoardFrameSettings settings;
        settings.controlB = activeLow ? 0x08 : 0x00;
        source.NextFrame(settings, off.data());
        // Flipping bit 3 turns the lamp on from either starting level: 0x00 to 0x08, or 0x08 to
        // 0x00 when active low.
        settings.controlB ^= 0x08;
        source.NextFrame(settings, on.data());
        EXPECT_GT(on[128], off[128] + 100) << activeLow;
    }
}

}  // namespace
}  // namespace sim
