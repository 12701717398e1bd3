#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vrn32nt::testing
