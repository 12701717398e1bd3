#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "BoardCopy.h"

// VRN_AutoConfigure searches the integration time on the acquisition thread until the unit's peak stands in
// the count window of its detector type: 45450 to 55550 counts for a type other than 0 without CalVersion.
namespace vrn32nt::testing {
namespace {

using SearchFn = int (*)(int);
using TimeFn = void (*)(float*, float*);
using PixelDataFn = void (*)(int*, int*);

TEST_F(BoardCopy, AutoConfigureBringsThePeakIntoItsWindow) {
    Describe("[Unit0]\nSerialNo=SIM1001\nNoise=0\nReadNoise=0\n");
    ASSERT_EQ(BringUp(), 0);
    auto search = Get<SearchFn>("VRN_AutoConfigure");
    ASSERT_EQ(search(1), 1);
    for (int i = 0; i < 400 && search(2) == 1; ++i) ASSERT_GT(ConvertUntilReady(), 0);
    EXPECT_EQ(search(2), 0);

    // A spectrum taken wholly at the time found.
    ConvertUntilReady();
    ConvertUntilReady();
    std::vector<int> pixels(vrn32::kArrayElements, 0);
    int count = 0;
    Get<PixelDataFn>("VRN_OutputPixelData")(pixels.data(), &count);
    ASSERT_GT(count, 100);
    const int peak = *std::max_element(pixels.begin(), pixels.begin() + count);
    EXPECT_GT(peak, 45450);
    EXPECT_LT(peak, 55550);
    float time = 0, cycle = 0;
    Get<TimeFn>("VRN_GetIntegrateTime")(&time, &cycle);
    EXPECT_NE(time, 0.1f);
}

}  // namespace
}  // namespace vrn32nt::testing
