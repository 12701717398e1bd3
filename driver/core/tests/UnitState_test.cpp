/*
 * Checks the helpers around a unit's state: the device number read from a library path, the
 * working arrays, document traces, the channel check, 16-bit truncation and text copying. Fixture
 * tests get a unit whose arrays are allocated before the body and released after it. The trace
 * tests set the point count and grid or table first, then call ResetDocumentTraces and read the
 * result from the unit's documents.
 */
#include "vrn32/UnitState.h"

#include <gtest/gtest.h>

#include "vrn32/DeviceNumber.h"

namespace vrn32 {
namespace {

// The number comes from the folder holding the library, so the 32 in the file name does not count.
// Device15 gives 15, while 16 and 99 give 0, the same result as a path with no number.
TEST(DeviceNumber, TrailingDigitsOfTheFolderName) {
    const struct {
        const char* path;
        int device;
    } cases[] = {
        {"/home/lumo/VarnelDrv/Device7/libVRN32.so", 7},
        {"/home/lumo/VarnelDrv/Device15/libVRN32.so", 15},
        {"/home/lumo/VarnelDrv/Device16/libVRN32.so", 0},
        {"/home/lumo/VarnelDrv/Device99/libVRN32.so", 0},
        {"/home/lumo/VarnelDrv/Devicex/libVRN32.so", 0},
        {"/home/lumo/VarnelDrv/Device0/libVRN32.so", 0},
        {"/home/lumo/VarnelDrv/Unit3/libVRN32.so", 3},
        {"/home/lumo/VarnelDrv/Device3x/libVRN32.so", 3},  // read as atoi reads "3x"
        {"c:\\vrn32\\Device12\\VRN32.DLL", 12},
        {"/x/libVRN32.so", 0},
        {"libVRN32.so", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceNumberFromPath(c.path), c.device) << (c.path ? c.path : "null");
}

class UnitArraysTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, so no test indexes arrays that were not
    // allocated.
    void SetUp() override { ASSERT_EQ(AllocateUnitArrays(unit), 1); }
    void TearDown() override { ReleaseUnitArrays(unit); }
    UnitState unit;
};

TEST_F(UnitArraysTest, ArraysHoldMaxDataPlusTwoZeros) {
    for (int i = 0; i < kArrayElements; ++i) {
        ASSERT_EQ(unit.Arrays.RawFrame[i], 0.0f);
        ASSERT_EQ(unit.Arrays.PixelWords[i], 0);
        ASSERT_EQ(unit.Arrays.BaseWavelengthTable[i], 0.0f);
        ASSERT_EQ(unit.Arrays.AutoCalSpectrum[i], 0.0f);
    }
    EXPECT_EQ(kArrayElements, 16385);
    EXPECT_EQ(unit.MAX_DATA, 16383);
}

TEST_F(UnitArraysTest, SecondAllocationKeepsTheUnitArrays) {
    unit.Arrays.RawFrame[5] = 3.0f;
    const float* before = unit.Arrays.RawFrame.get();
    EXPECT_EQ(AllocateUnitArrays(unit), 1);
    EXPECT_EQ(unit.Arrays.RawFrame.get(), before);
    EXPECT_EQ(unit.Arrays.RawFrame[5], 3.0f);
}

TEST_F(UnitArraysTest, LinearizedTracesGetTheEvenGrid) {
    unit.LinearizeLive = 1;
    unit.reqPts = 5;
    unit.Xstart = 400.0f;
    unit.Xincr = 0.5f;
    EXPECT_EQ(ResetDocumentTraces(unit, 0), 1);
    for (const auto& trace : unit.Documents[0]->Traces) {
        ASSERT_EQ(trace.Points, 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(trace.x[i], 400.0f + 0.5f * i);
            EXPECT_FLOAT_EQ(trace.y[i], 0.001f);
        }
    }
}

TEST_F(UnitArraysTest, TracesFollowTheWavelengthTable) {
    // LinearizeLive keeps its default, so the count comes from NumPtsLive and x from the table:
    // 500 + 2 = 502 at the last point.
    unit.NumPtsLive = 3;
    for (int i = 0; i < 3; ++i) unit.Arrays.WavelengthTable[i] = 500.0f + i;
    ResetDocumentTraces(unit, 0);
    EXPECT_EQ(unit.Documents[0]->Traces[2].Points, 3);
    EXPECT_FLOAT_EQ(unit.Documents[0]->Traces[2].x[2], 502.0f);
}

TEST_F(UnitArraysTest, OversizedPointCountsStayInsideTheTraces) {
    unit.LinearizeLive = 1;
    // The request is cut to the 16385 elements a trace holds.
    unit.reqPts = 1'000'000;
    unit.Xincr = 1.0f;
    ResetDocumentTraces(unit, 0);
    EXPECT_EQ(unit.Documents[0]->Traces[0].Points, kArrayElements);
    EXPECT_EQ(ResetDocumentTraces(unit, 7), 1);  // no such document: nothing to do
}

TEST(UnitStateTest, DisconnectedWhileEveryChannelIsClosed) {
    UnitState unit;
    EXPECT_EQ(IsUnitDisconnected(unit), 1);
    unit.ChannelHandles[2] = 5;
    EXPECT_EQ(IsUnitDisconnected(unit), 0);
}

TEST(UnitStateTest, SixteenBitPartsWrapThroughSixtyFourBits) {
    // The fraction is dropped toward zero before wrapping: -75.6 becomes -75, then 65536 - 75 =
    // 65461. 1e300 fits no 64-bit integer, and a plain cast of it would be undefined in C++.
    const struct {
        double value;
        uint16_t expected;
    } cases[] = {{0.0, 0}, {63.9, 63}, {-75.6, 65461}, {65536.0 + 7, 7}, {-1.0, 65535}, {1e300, 0}};
    for (const auto& c : cases) EXPECT_EQ(TruncateTo16(c.value), c.expected) << c.value;
}

TEST(UnitStateTest, TextsAreCutToTheirBuffer) {
    Text60 text{};
    const std::string longText(100, 'x');
    SetText(text, longText.c_str());
    EXPECT_EQ(std::string(text.data()), std::string(60, 'x'));
    SetText(text, nullptr);
    EXPECT_EQ(text[0], '\0');
}

}  // namespace
}  // namespace vrn32
