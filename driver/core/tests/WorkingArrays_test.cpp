/*
 * Checks how callers load and read a unit's internal arrays by selector number, and how a new
 * pixel calibration is applied or refused. Values cross this interface as 32-bit integers that
 * carry float bits, so the tests convert with memcpy on both sides. The fixture allocates the
 * arrays and sets two different point counts, which shows which length each selector uses. The
 * calibration tests then check that the windows, wavelength tables and traces change together, or
 * that a refusal leaves the checked fields as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempHome.h"
#include "vrn32/WorkingArrays.h"

namespace vrn32 {
namespace {

// The two counts must differ, or a selector using the wrong one would still pass.
constexpr int kUsed = 12;
constexpr int kLive = 8;

// Copying the bytes reinterprets them without breaking the aliasing rules; a cast would convert
// the number instead.
float FromBits(int32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

class WorkingArrays : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AllocateUnitArrays(unit), 1);
        unit.NumPtsUsed = kUsed;
        unit.NumPtsLive = kLive;
    }
    void TearDown() override { ReleaseUnitArrays(unit); }
    std::string P(const std::string& name) const { return home.path() + "/" + name; }
    // Binary mode keeps the \r\n line ends as given. The temporary stream closes at the end of its
    // statement, so the file is complete before the path is returned.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = P(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    plat::testing::TempHome home;
    UnitState unit;
};

TEST_F(WorkingArrays, SelectorsReachTheirArraysWithTheirLengths) {
    // The offset is where the selector's data begins in the array. Selector 12 covers
    // BackgroundData elements 8 to 15, right behind the 0 to 7 of selector 13.
    struct Case {
        int selector;
        float* array;
        int offset;
        int length;
    };
    UnitArrays& a = unit.Arrays;
    const Case cases[] = {
        {0, a.BackgroundData.get(), 0, kUsed},         {1, a.ReferenceData.get(), 0, kUsed},
        {3, a.WavelengthTable.get(), 0, kUsed},        {4, a.StoredCopy.get(), 0, kUsed},
        {5, a.CompensationMultiplier.get(), 0, kUsed}, {6, a.LogReference.get(), 0, kUsed},
        {7, a.FileReference.get(), 0, kUsed},          {8, a.AutoCalSpectrum.get(), 0, kUsed},
        {9, a.RefChannelCorrected.get(), 0, kLive},    {10, a.RefChannelRatio.get(), 0, kLive},
        {11, a.RefChannelData.get(), 0, kLive},        {12, a.BackgroundData.get(), kLive, kLive},
        {13, a.BackgroundData.get(), 0, kLive},        {14, a.AutoCalBackground.get(), 0, kUsed},
        {15, a.AutoCalLastSample.get(), 0, kUsed},
    };
    for (const Case& c : cases) {
        std::vector<float> values(kUsed + 1);
        // Each selector gets its own values, for example 302.5 for selector 3 at index 2, so data
        // left by an earlier case cannot pass for the current one. The extra last element serves
        // to detect a copy that runs too far.
        for (int i = 0; i <= kUsed; ++i) values[i] = 100.0f * c.selector + i + 0.5f;
        std::vector<int32_t> in(kUsed + 1);
        std::memcpy(in.data(), values.data(), in.size() * 4);
        EXPECT_EQ(LoadInternalArray(unit, in.data(), c.selector, nullptr), c.length) << c.selector;
        EXPECT_EQ(c.array[c.offset + c.length - 1], values[c.length - 1]) << c.selector;
        EXPECT_NE(c.array[c.offset + c.length], values[c.length]) << c.selector;  // nothing past the length
        std::vector<int32_t> out(kUsed + 1, -1);
        int count = -1;
        EXPECT_EQ(GetInternalArray(unit, out.data(), &count, c.selector, nullptr), c.length) << c.selector;
        // The count reports NumPtsUsed even for selectors that copy only the live length; the
        // return value is what tells how many elements were written.
        EXPECT_EQ(count, kUsed);
        EXPECT_EQ(FromBits(out[0]), values[0]) << c.selector;
        EXPECT_EQ(out[c.length], -1) << c.selector;
    }
}

TEST_F(WorkingArrays, LiveSelectorReadsTheAverageWhenAveragingAndLoadsBoth) {
    std::vector<int32_t> in(kUsed);
    for (int i = 0; i < kUsed; ++i) {
        const float v = 7.0f + i;
        std::memcpy(&in[i], &v, 4);
    }
    EXPECT_EQ(LoadInternalArray(unit, in.data(), 2, nullptr), kUsed);
    EXPECT_EQ(unit.Arrays.LiveData[3], 10.0f);
    EXPECT_EQ(unit.Arrays.AveragedLiveData[3], 10.0f);
    // Both arrays held 7 + 3 = 10 after the load. Changing only one of them shows which array a
    // read takes: LiveData with averaging off, AveragedLiveData with it on.
    unit.Arrays.LiveData[3] = -1.0f;
    std::vector<int32_t> out(kUsed);
    GetInternalArray(unit, out.data(), nullptr, 2, nullptr);
    EXPECT_EQ(FromBits(out[3]), -1.0f);
    unit.AverageFlag = 1;
    GetInternalArray(unit, out.data(), nullptr, 2, nullptr);
    EXPECT_EQ(FromBits(out[3]), 10.0f);
}

TEST_F(WorkingArrays, ExtraValuesOfTheReferenceSelectors) {
    const float time = 0.25f;
    int32_t extra;
    std::memcpy(&extra, &time, 4);
    std::vector<int32_t> in(kUsed, 0);
    LoadInternalArray(unit, in.data(), 1, &extra);
    // The extra value is stored one element past the last used point, so ReferenceData needs room
    // for NumPtsUsed + 1 elements.
    EXPECT_EQ(unit.Arrays.ReferenceData[kUsed], 0.25f);
    int32_t read = 0;
    // Null data and count pointers are accepted when only the extra value is wanted. Selector 4
    // returns the time that was loaded through selector 1.
    GetInternalArray(unit, nullptr, nullptr, 4, &read);
    EXPECT_EQ(FromBits(read), 0.25f);
    unit.RefInput_RefIntTime = 0.5f;
    GetInternalArray(unit, nullptr, nullptr, 10, &read);
    EXPECT_EQ(FromBits(read), 0.5f);
    // The background comes back with the integration time it was taken at; a load takes the time in force.
    unit.IntegrationTime = 0.125f;
    LoadInternalArray(unit, in.data(), 0, nullptr);
    // Changing the time after the load tells the stored 0.125 apart from the time now in force.
    unit.IntegrationTime = 0.05f;
    read = 77;
    GetInternalArray(unit, nullptr, nullptr, 0, &read);
    EXPECT_EQ(FromBits(read), 0.125f);
    read = 77;
    GetInternalArray(unit, nullptr, nullptr, 2, &read);
    EXPECT_EQ(read, 77);  // no extra value
}

TEST_F(WorkingArrays, SixteenCopiesNothingAndSeventeenLinearizesOnlyWhenOn) {
    std::vector<int32_t> out(kUsed, 5);
    int count = -1;
    EXPECT_EQ(GetInternalArray(unit, out.data(), &count, 16, nullptr), 0);
    EXPECT_EQ(count, kUsed);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(GetInternalArray(unit, out.data(), &count, 17, nullptr), 0);
    EXPECT_EQ(out[0], 5);  // linearization off: unchanged
    unit.SA_LinearizePixels = 1;
    unit.PDA_c2 = 0.5;
    unit.EvenEqnMode = unit.OddEqnMode = -1;  // the default quadratic x + c2 x^2
    for (int i = 0; i < kUsed; ++i) unit.Arrays.PixelIndexArray[i] = int16_t(i + 1);
    // Selector 17 works in place on the caller's buffer: it reads integer counts and leaves float
    // bits. A count of 5 becomes 5 + 0.5 * 25 = 17.5.
    EXPECT_EQ(GetInternalArray(unit, out.data(), nullptr, 17, nullptr), kUsed);
    EXPECT_FLOAT_EQ(FromBits(out[0]), 5.0f + 0.5f * 25.0f);
    // Selectors just outside 0 to 17 and far beyond return 0 and leave the buffer untouched.
    for (int selector : {-1, 18, 1000}) {
        std::fill(out.begin(), out.end(), 9);
        EXPECT_EQ(GetInternalArray(unit, out.data(), nullptr, selector, nullptr), 0);
        EXPECT_EQ(LoadInternalArray(unit, out.data(), selector, nullptr), 0);
        EXPECT_EQ(out[0], 9);
    }
    EXPECT_EQ(LoadInternalArray(unit, nullptr, 0, nullptr), 0);
}

TEST_F(WorkingArrays, PixelCalibrationFromArrays) {
    std::vector<float> wl(10);
    // The last entry of the first window sits at position 5, and the four entries after it are the
    // bounds of the other two windows. That is why a list needs at least five entries.
    std::vector<int16_t> px = {0, 1, 2, 3, 4, 9, 10, 11, 12, 13};
    for (int i = 0; i < 10; ++i) wl[i] = 500.0f + i;
    // Windows: 0..9, 10..11, 12..13.
    EXPECT_EQ(ChangePixelCalibration(unit, nullptr, wl.data(), px.data(), 10, 1), 10);
    EXPECT_EQ(unit.Pix11, 0);
    EXPECT_EQ(unit.Pix12, 9);
    EXPECT_EQ(unit.Pix31, 12);
    EXPECT_EQ(unit.iIndx2, 0);
    EXPECT_EQ(unit.NumPtsUsed, 10);
    EXPECT_EQ(unit.SA_DescendingOrder, 1);
    EXPECT_EQ(unit.Arrays.WavelengthTable[9], 509.0f);
    EXPECT_EQ(unit.Arrays.BaseWavelengthTable[9], 509.0f);
    EXPECT_EQ(unit.Documents[0]->Traces[0].Points, 10);
    EXPECT_EQ(unit.Documents[0]->Traces[0].x[2], 502.0f);
    unit.DualBeamMode = 1;
    EXPECT_EQ(ChangePixelCalibration(unit, nullptr, wl.data(), px.data(), 10, 0), 10);  // Pix12 - Pix11 + 1
}

TEST_F(WorkingArrays, PixelCalibrationRefusalsChangeNothing) {
    std::vector<float> wl(10, 600.0f);
    struct Case {
        std::vector<int16_t> pixels;
        int count;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 4},                         // fewer than 5 entries
        {{-1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10},     // a window below 0
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 16383}, 10},  // a window past MAX_DATA - 1
        {{0, 1, 2, 3, 4, 9, 20, 11, 12, 13}, 10},  // a window that runs backwards
    };
    for (const Case& c : cases) {
        // These marks are set again for every case, so a refusal that wrote something before
        // giving up would show.
        unit.Pix11 = 77;
        unit.NumPtsUsed = kUsed;
        unit.Arrays.WavelengthTable[0] = 1.0f;
        EXPECT_EQ(ChangePixelCalibration(unit, nullptr, wl.data(), c.pixels.data(), c.count, 0), 0);
        EXPECT_EQ(unit.Pix11, 77);
        EXPECT_EQ(unit.NumPtsUsed, kUsed);
        EXPECT_EQ(unit.Arrays.WavelengthTable[0], 1.0f);
    }
    std::vector<int16_t> px(10, 1);
    EXPECT_EQ(ChangePixelCalibration(unit, nullptr, nullptr, px.data(), 10, 0), 0);
    EXPECT_EQ(ChangePixelCalibration(unit, nullptr, wl.data(), nullptr, 10, 0), 0);
    EXPECT_EQ(ChangePixelCalibration(unit, P("none.cal").c_str(), nullptr, nullptr, 0, 0), 0);
    // A segment file ends with three window rows and an order row, so these four rows leave none
    // for the wavelength table.
    const std::string shortFile = Write("short.cal", "500\t1\r\n501\t2\r\n0\t3\r\n4\t5\r\n");
    EXPECT_EQ(ChangePixelCalibration(unit, shortFile.c_str(), nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(unit.Pix11, 77);
}

TEST_F(WorkingArrays, PixelCalibrationFromSegmentFile) {
    // Four table rows, then the windows 1..2, 5..5, 8..8 and the order row (descending).
    const std::string file =
        Write("seg.cal", "500\t0\r\n501\t0\r\n502\t0\r\n503\t0\r\n1\t2\r\n5\t5\r\n8\t8\r\n0\t-1\r\n");
    // Eight rows less the four closing ones leave four table rows, matching the 2 + 1 + 1 pixels
    // of the windows.
    EXPECT_EQ(ChangePixelCalibration(unit, file.c_str(), nullptr, nullptr, 0, 0), 4);
    EXPECT_EQ(unit.NumPtsUsed, 4);
    EXPECT_EQ(unit.SA_DescendingOrder, 1);
    // Each value added to a pixel number of its window gives the table index: 1 - 1 = 0, 5 - 3 = 2
    // and 8 - 5 = 3.
    EXPECT_EQ(unit.iIndx1, -1);
    EXPECT_EQ(unit.iIndx2, -3);
    EXPECT_EQ(unit.iIndx3, -5);
    // The pixel numbers come from the windows, not from the second column of the table rows, which
    // is 0 throughout.
    const int16_t expected[] = {1, 2, 5, 8};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(unit.Arrays.PixelIndexArray[i], expected[i]) << i;
    EXPECT_EQ(unit.Arrays.WavelengthTable[3], 503.0f);
}

}  // namespace
}  // namespace vrn32
