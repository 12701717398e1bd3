#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "BoardCopy.h"

// A new averaging count restarts the average at the next spectrum, from live data and between two counts
// alike; the count in force and the titles follow.
namespace vrn32nt::testing {
namespace {

using AveragingFn = void (*)(int16_t);
using CountFn = int (*)();

struct AveragingRow {
    int16_t samples;
    int kept, avgN;
};

TEST_F(BoardCopy, ChangedAveragingCountRestartsTheAverage) {
    ASSERT_EQ(BringUp(), 0);
    // The thread, held, counts no spectrum meanwhile.
    ASSERT_EQ(Get<int (*)()>("VRN_DriverThreadPause")(), 1);
    const AveragingRow rows[] = {
        {4, 4, 5}, {8, 8, 9}, {0, 1, 2}, {3, 3, 4}, {1, 1, 2},
    };
    for (const AveragingRow& row : rows) {
        SCOPED_TRACE(row.samples);
        Get<AveragingFn>("VRN_SetupAveraging")(row.samples);
        EXPECT_EQ(Get<CountFn>("VRN_GetAvgSamples")(), row.kept);
        EXPECT_EQ(Get<CountFn>("VRN_GetAvgN")(), row.avgN);
    }
    Get<void (*)()>("VRN_DriverThreadResume")();
}

// The frames of the last buffered readout are each processed apart from the live spectrum, as the program's
// show-all view asks for them after every spectrum: with averaging on, every frame counted is written, and
// the live average keeps its count (its next spectrum holds no frame handed out here).
TEST_F(BoardCopy, BufferedFramesWithAveragingAreAllWrittenAndLeaveTheLiveAverage) {
    using BufferedExFn = int (*)(float*, int*, int);
    ASSERT_EQ(BringUp(), 0);
    const int points = points_;
    ASSERT_GT(points, 0);
    Get<void (*)(int)>("VRN_ChangeReadMode")(0);
    Get<int (*)(int)>("VRN_BufferFifoData")(1);
    int16_t mode = 1;  // frames summed per readout, each kept in the FIFO buffer
    Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
    for (const int16_t samples : {int16_t(4), int16_t(5)}) {
        SCOPED_TRACE(samples);
        Get<AveragingFn>("VRN_SetupAveraging")(samples);
        ASSERT_GT(ConvertUntilReady(), 0);
        ASSERT_GT(ConvertUntilReady(), 0);  // an average of readouts taken in this mode
        // The thread, paused, counts no readout meanwhile.
        ASSERT_EQ(Get<CountFn>("VRN_DriverThreadPause")(), 1);
        const int avgN = Get<CountFn>("VRN_GetAvgN")();
        const float unwritten = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> out(size_t(513) * points, unwritten);
        std::vector<int> words(256, -1);
        const int frames = Get<BufferedExFn>("VRN_GetBufferedSpectraEx")(out.data(), words.data(), 256);
        ASSERT_GT(frames, 1);
        std::vector<int> partial;
        for (int i = 0; i < frames; ++i) {
            const auto first = out.begin() + ptrdiff_t(i) * points;
            if (std::any_of(first, first + points, [](float v) { return std::isnan(v); }) ||
                *std::max_element(first, first + points) <= 100.0f)
                partial.push_back(i);
        }
        EXPECT_TRUE(partial.empty()) << partial.size() << " of " << frames << " frames not written whole, from "
                                     << partial.front();
        EXPECT_TRUE(std::isnan(out[size_t(frames) * points]));
        EXPECT_EQ(Get<CountFn>("VRN_GetAvgN")(), avgN);
        Get<void (*)()>("VRN_DriverThreadResume")();
    }
}

}  // namespace
}  // namespace vrn32nt::testing
