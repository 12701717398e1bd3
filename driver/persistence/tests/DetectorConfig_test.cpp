/*
 * Checks how ConfigureForDetectorType turns a unit's identity (detector family, EPLD text, serial
 * number, pixel count and a few option fields) into a board name, a pixel layout and timing and
 * converter constants, and how ApplyLoadedSetup finishes a unit after a setup is loaded. Most of
 * the tests are tables: a row's inputs are put into a unit, the function fills in the rest, and
 * the fields are compared one by one. Floats are compared exactly, so expected values must be
 * formed with matching precision and order of operations.
 */
#include "vrn32/DetectorConfig.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace vrn32 {
namespace {

// Rows fill this by position, so a new field belongs at the end, after the ones with defaults. A
// row that gives only family and text stands for serial U10 and 1024 pixels with the option fields
// at 0.
struct Identity {
    int32_t family;
    const char* epld;
    const char* serial = "U10";
    int32_t numPix = 1024;
    int32_t iDACmsb = 0, iDACmsb2 = 0, xdetTyp = 0;
};

std::unique_ptr<UnitState> UnitWith(const Identity& id) {
    auto u = std::make_unique<UnitState>();
    u->DetectorFamily = id.family;
    SetText(u->EPLDRev, id.epld);
    SetText(u->SerialNo, id.serial);
    u->NumPix = id.numPix;
    u->iDACmsb = id.iDACmsb, u->iDACmsb2 = id.iDACmsb2, u->XdetTyp = id.xdetTyp;
    return u;
}

struct ChoiceCase {
    Identity id;
    const char* board;
    int32_t numPix, frameWords, windowStart, windowEnd;
    std::array<int32_t, 4> dark1, dark2;
    std::array<int32_t, 6> segments;
    int32_t familyAfter;
};

// Several rows match more than one rule and so fix the precedence: in family 1 KTUSB1 wins over
// HPDA2000 and HPDA2000 over NIRMUX1, and in family 2 iDACmsb wins over iDACmsb2. Family 9, which
// fits no other row, ends at pcb_tchip. The NIRMUX1 row goes in with 1024 pixels and comes out
// with 256, so the board overrides the stored count.
TEST(ConfigureForDetectorType, EveryBoardLineWithItsLayout) {
    using A4 = std::array<int32_t, 4>;
    using A6 = std::array<int32_t, 6>;
    const A4 d1234{1, 2, 3, 4};
    // Pixel numbers start at 1 and both ends count: three adjoining segments of 341, 341 and 342
    // pixels cover 1 to 1024.
    const A6 plain1024{1, 341, 342, 682, 683, 1024};
    const A6 three256{1, 256, 1, 256, 1, 256};
    const A6 tchip{17, 593, 594, 1170, 1171, 1744};
    const A4 tail1024{1023, 1022, 1021, 1024};
    // clang-format off
    const ChoiceCase cases[] = {
        {{5, "AREA1024x128 CHILLUSB2"}, "pcb_area", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 5},
        {{1, "CHILLUSB2", "U1", 1024, 0, 0, 1}, "pcb_chill2_xenics_128", 1024, 1024, 1, 1024, d1234, tail1024,
         plain1024, 1},
        {{4, "CHILLUSB2"}, "pcb_chill2", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 4},
        {{1, "KTUSB1 HPDA2000"}, "pcb_ktusb1nir", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 1},
        {{1, "HPDA2000", "U1", 1024, 1}, "pcb_hpda_128_heated", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 1},
        {{1, "HPDA2000 NIRMUX1"}, "pcb_hpda2000", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 1},
        {{1, "NIRMUX1"}, "pcb_nirmux", 256, 256, 1, 256, d1234, {253, 254, 255, 256}, three256, 1},
        {{1, "X"}, "pcb_hpda1", 256, 256, 1, 256, d1234, {253, 254, 255, 256}, three256, 1},
        {{3, "X"}, "pcb_tbase", 256, 256, 1, 256, d1234, {253, 254, 255, 256}, three256, 3},
        {{0, "Sensor_320"}, "pcb_sensor320", 320, 320, 17, 320, {9, 10, 11, 12}, {9, 10, 11, 12}, tchip, 0},
        {{2, "QZ39990514", "U1", 0}, "pcb_sony1", 2069, 2069, 22, 2069, d1234, {5, 6, 7, 8},
         {1, 689, 690, 1379, 1380, 2069}, 2},
        {{2, "QZ39971218", "U1", 0}, "pcb_sony2", 3032, 3032, 33, 3032, d1234, {5, 6, 7, 8},
         {1, 1010, 1011, 2021, 2022, 3032}, 2},
        {{2, "KTUSB1", "U1", -4}, "pcb_ktusb1pda", 512, 512, 1, 512, d1234, {511, 510, 509, 512},
         {1, 170, 171, 341, 342, 512}, 2},
        {{2, "X", "U1", 1024, 1, 1}, "pcb_sipda_idac1", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 2},
        {{2, "X", "U1", 1024, 0, 1}, "pcb_sipda_idac2", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 2},
        {{2, "X"}, "pcb_sipda", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 2},
        {{0, "X", "S67"}, "pcb_tchip", 1754, 1792, 17, 1744, {9, 10, 11, 12}, {1749, 1750, 1751, 1752}, tchip, 0},
        {{4, "QZ29971029"}, "pcb_ktpdanmos", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 4},
        {{4, "QZ39971218"}, "pcb_ktpdasony", 1024, 1024, 33, 1024, d1234, {5, 6, 7, 8}, plain1024, 4},
        {{4, "X"}, "pcb_ktpda", 1024, 1024, 1, 1024, d1234, tail1024, plain1024, 4},
        {{0, "X", "S70"}, "pcb_tchip", 1754, 1792, 17, 1744, {9, 10, 11, 12}, {1749, 1750, 1751, 1752}, tchip, 0},
        {{9, "X"}, "pcb_tchip", 1754, 1792, 17, 1744, {9, 10, 11, 12}, {1749, 1750, 1751, 1752}, tchip, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " / " + c.id.epld + " / family " + std::to_string(c.id.family));
        auto u = UnitWith(c.id);
        EXPECT_EQ(ConfigureForDetectorType(*u), c.board);
        EXPECT_EQ(u->NumPix, c.numPix);
        EXPECT_EQ(u->FrameWords, c.frameWords);
        EXPECT_EQ(u->PeakWindowStart, c.windowStart);
        EXPECT_EQ(u->PeakWindowEnd, c.windowEnd);
        EXPECT_EQ(u->DarkGroup1, c.dark1);
        EXPECT_EQ(u->DarkGroup2, c.dark2);
        // The three segments are six separate fields in the unit; gathering them as start and end
        // pairs lets one comparison cover them. The extra parentheses keep the macro from
        // splitting the braces at their commas.
        EXPECT_EQ((std::array<int32_t, 6>{u->Pix11, u->Pix12, u->Pix21, u->Pix22, u->Pix31, u->Pix32}),
                  c.segments);
        EXPECT_EQ(u->DetectorFamily, c.familyAfter);
        EXPECT_EQ(u->MAX_DATA, 16383);
    }
}

// Column names are shorter than the unit's: man and autoOffset are the integration time offsets,
// while pixelPeriod and skew are compared with PixelReadTime and PixelLagTime.
struct ConstantsCase {
    Identity id;
    float minOffset, maxOffset, minAuto, maxAuto, minMan, maxMan;
    float adCts, daVolts, daGain, daIntcpt, voltsPerCount, secLow, secHigh, noPrescale, man, autoOffset;
    float pixelPeriod, skew;
    int32_t extra;
};

// Limits written as sums are formed in double and cast once to float. In the QZ39990514 row the
// upper manual limit is 2000 x 0.0000024 + 0.0013094 + 50.33088 = 50.3369894, with 2000 the row's
// own pixel count.
TEST(ConfigureForDetectorType, BoardConstantsByLine) {
    // clang-format off
    const ConstantsCase cases[] = {
        {{1, "CHILLUSB2", "U1", 1024, 0, 0, 1}, 0, 10, 0.000006f, 16.77696f, 0.000006f, 16.77696f, -1.4f,
         0.0000571747f, -24486.36f, 2.034156f, -0.0000571747f, 0.000001f, 0.000256f, 0.0327676f, 0, 0.000005f,
         0.0000128f, 0.0000128f, 2},
        {{1, "KTUSB1"}, -0.3f, 0.3f, 0.000004f, 16.77696f, 0.000001f, 16.77696f, 32.95f, 0.0012f, 27458, 0.09f,
         0.0012f, 0.000001f, 0.000256f, 0.065535f, 0, 0, 0.0000128f, 0.0000128f, 2},
        {{0, "Sensor_320"}, 0, 10, 0.001754f, 134.2f, 0.000877f, 67.1088f, 320, 0.0390625f, 8192, 7.34375f,
         0.0001525f, 0.0000005f, 0.001024f, 0.032768f, 0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2},
        {{0, "X", "S68"}, -10, 10, 0.001754f, 134.2f, 0.000877f, 67.1088f, 320, 0.000305175f, 16384, 3.675f,
         0.0001525f, 0.0000005f, 0.001024f, 0.032768f, 0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2},
        {{2, "QZ39990514", "U1", 2000}, -10, 10, 0.006278f, 50.33715f, 0.0013148f,
         float(2000 * 0.0000024 + 0.0013094 + 50.33088), 2, 0.000305175f, 6553.6f, -4.5f, 0.000305175f, 0.000003f,
         0.000768f, 0.20288f, 0.0013094f, 0.006275f, 0, 0.0000024f, 0},
        {{2, "X", "U1", 512}, -10, 10, float(524 * 0.000003), float(515 * 0.00001 + 167.7696), 0.00003f,
         float(515 * 0.00001 + 167.7696), 2, 0.000305175f, 6553.6f, -4.5f, 0.000305175f, 0.00001f, 0.00256f,
         0.65536f, 0.00001f, 0.00002f, 0.000003f, 0.000003f, 2},
        {{4, "QZ29971029", "U1", 512}, -10, 10, float(517 * 0.000016), float(16777476 * 0.000016), 0.000064f,
         float(16777474 * 0.000016), 2, 0.000305175f, 6553.6f, -4.5f, 0.000305175f, 0.000016f, 0.004096f,
         1.048576f, 0.000064f, 0, 0.000016f, 0.000016f, 4},
        {{4, "QZ39971218", "U1", 512}, -10, 10, 0.03076f, 167.80035f, 0.000345f,
         float(16777472 * 0.00001 + 0.000325), 2, 0.000305175f, 6553.6f, -4.5f, 0.000305175f, 0.00001f, 0.00256f,
         0.65536f, 0.000325f, 0.03075f, 0, 0.00001f, 0},
        // iDACmsb replaces the DAC constants of a pcb_sipda_idac1 board.
        {{2, "X", "U1", 512, 1}, -2.5f, 2.5f, float(524 * 0.000003), float(515 * 0.00001 + 167.7696), 0.00003f,
         float(515 * 0.00001 + 167.7696), 1, 0.0000762939f, -13107.2f, 1.675f, 0.0000762939f, 0.00001f, 0.00256f,
         0.65536f, 0.00001f, 0.00002f, 0.000003f, 0.000003f, 2},
        {{2, "X", "U1", 512, 0, 1}, -2.5f, 2.5f, float(524 * 0.000003), float(515 * 0.00001 + 167.7696), 0.00003f,
         float(515 * 0.00001 + 167.7696), 1, 0.0000762939f, 13107.2f, -2.5f, 0.0000762939f, 0.00001f, 0.00256f,
         0.65536f, 0.00001f, 0.00002f, 0.000003f, 0.000003f, 2},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id.epld) + " / family " + std::to_string(c.id.family));
        auto u = UnitWith(c.id);
        ConfigureForDetectorType(*u);
        EXPECT_EQ(u->MIN_OFFSET_VOLTAGE, c.minOffset);
        EXPECT_EQ(u->MAX_OFFSET_VOLTAGE, c.maxOffset);
        EXPECT_EQ(u->MIN_INT_TIME_IN_AUTO, c.minAuto);
        EXPECT_EQ(u->MAX_INT_TIME_IN_AUTO, c.maxAuto);
        EXPECT_EQ(u->MIN_INT_TIME_IN_MAN, c.minMan);
        EXPECT_EQ(u->MAX_INT_TIME_IN_MAN, c.maxMan);
        EXPECT_EQ(u->AD_Cts_Per_DA_Ct, c.adCts);
        EXPECT_EQ(u->DA_VOLTS_PER_CT, c.daVolts);
        EXPECT_EQ(u->DA_GAIN, c.daGain);
        EXPECT_EQ(u->DA_INTCPT, c.daIntcpt);
        EXPECT_EQ(u->VoltsPerCount, c.voltsPerCount);
        EXPECT_EQ(u->SecPerCountLow, c.secLow);
        EXPECT_EQ(u->SecPerCountHigh, c.secHigh);
        EXPECT_EQ(u->Max_Int_No_Prescale, c.noPrescale);
        EXPECT_EQ(u->ManIntTimeOffset, c.man);
        EXPECT_EQ(u->AutoIntTimeOffset, c.autoOffset);
        EXPECT_EQ(u->PixelReadTime, c.pixelPeriod);
        EXPECT_EQ(u->PixelLagTime, c.skew);
        EXPECT_EQ(u->ExtraReadPixels, c.extra);
    }
}

// The fast column is the value FastReadout must have afterwards; -1 means the call leaves it as
// the test set it.
struct AreaCase {
    const char* epld;
    const char* serial;
    uint8_t samode3;
    float man, autoOffset;
    int32_t fast;
};

// The fast bit depends on the text: with USB2 in it 0x20 turns fast readout on and 0x02 does not,
// without USB2 0x02 does. Serial numbers decide too: AREA1024x256 as A20 sets the flag, while A19
// takes other offsets and leaves it untouched.
TEST(ConfigureForDetectorType, AreaOffsetsByKeywordSerialAndFastBit) {
    // clang-format off
    const AreaCase cases[] = {
        {"AREA512x64USB2", "A25", 0x20, 0.0014738f, 0.0040322f, 1},
        {"AREA512x64USB2", "A25", 0x02, 0.0040266f, 0.0078998f, 0},
        {"AREA512x64", "A25", 0x02, 0.0014738f, 0.0040322f, 1},
        {"AREA1024x256", "A20", 0x00, 0.0095562f, 0.0171158f, 0},
        {"AREA1024x256", "A19", 0x02, 0.009633f, 0.0242218f, -1},
        {"AREA1024x64USB2", "A25", 0x20, 0.0020882f, 0.0071042f, 1},
        // Early units are not looked at for AREA1024x64USB2; its text holds AREA64 nowhere, so "other".
        {"AREA1024x64USB2", "A3", 0x20, 0.0041034f, 0.0115242f, -1},
        {"AREA2048x512", "A30", 0x00, 0.029322f, 0.0463234f, 0},
        {"AREA99", "A30", 0x00, 0.0040266f, 0.0078998f, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.epld) + " " + c.serial);
        auto u = UnitWith({5, c.epld, c.serial});
        u->SAMode3 = c.samode3;
        u->FastReadout = -1;
        // Set before the call because the area board keeps this value and works out its longest
        // manual time from it.
        u->SecPerCountHigh = 0.002f;
        ASSERT_EQ(ConfigureForDetectorType(*u), "pcb_area");
        EXPECT_EQ(u->ManIntTimeOffset, c.man);
        EXPECT_EQ(u->AutoIntTimeOffset, c.autoOffset);
        EXPECT_EQ(u->FastReadout, c.fast);
        EXPECT_EQ(u->SecPerCountLow, 0.00001f);
        EXPECT_EQ(u->SecPerCountHigh, 0.002f);  // the area board keeps its high resolution
        EXPECT_EQ(u->MIN_INT_TIME_IN_AUTO, c.autoOffset + 0.00001f);
        // The longest manual time is 65535 counts plus the offset: 65535 x 0.002 = 131.07, and
        // with 0.0014738 it is 131.0714738 in the first row.
        EXPECT_EQ(u->MAX_INT_TIME_IN_MAN, 65535.0f * 0.002f + c.man);
        // The smaller of the two offsets enters here, which is the manual one in each row: 0.65535
        // + 0.0014738 = 0.6568238 in the first.
        EXPECT_EQ(u->Max_Int_No_Prescale, 65535.0f * 0.00001f + std::min(c.man, c.autoOffset));
        EXPECT_EQ(u->PixelLagTime, 0.0133938f);
    }
}

struct DigitCase {
    const char* epld;
    const char* serial;
    int32_t family;
    int32_t dateCode, serialValue;
};

// Reading starts at the first digit and stops at the next other character: SN0042x7 gives 42. A
// run of seven digits is no date code, so QZ3997121 gives 0, as does a serial without digits. Runs
// too large for 32 bits stop at 2147483647. In the KTUSB1 row the first run is the 1 of the name,
// and the expected code does not come from the text.
TEST(ConfigureForDetectorType, DateCodeAndSerialFromTheFirstDigitRun) {
    // clang-format off
    const DigitCase cases[] = {
        {"QZ3997121", "SN0042x7", 4, 0, 42},          {"QZ39971218", "none", 4, 39971218, 0},
        {"HPDA 20010911 7", "12", 1, 20010911, 12},   {"KTUSB1 2001", "5", 2, 19970211, 5},
        {"X99999999999999", "99999999999", 4, 2147483647, 2147483647},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epld);
        auto u = UnitWith({c.family, c.epld, c.serial});
        ConfigureForDetectorType(*u);
        EXPECT_EQ(u->BoardDateCode, c.dateCode);
        EXPECT_EQ(u->SerialNumberValue, c.serialValue);
    }
}

TEST(ConfigureForDetectorType, InterleaveFollowsTheEarlyLinesOnly) {
    auto u = UnitWith({1, "X"});
    ConfigureForDetectorType(*u);
    EXPECT_EQ(u->InterleaveOddEven, 1);
    SetText(u->EPLDRev, "HPDA1");
    ConfigureForDetectorType(*u);
    EXPECT_EQ(u->InterleaveOddEven, 0);
    auto later = UnitWith({4, "X"});
    // Starts at 1 to show that family 4 leaves the field alone instead of setting it to 0.
    later->InterleaveOddEven = 1;
    ConfigureForDetectorType(*later);
    EXPECT_EQ(later->InterleaveOddEven, 1);
}

struct FifoCase {
    Identity id;
    int32_t newFifos, fifoK;
    float bufferCap;
};

// The count is the FIFO size in words divided by the frame length, rounded down: 32 x 1024 / 320 =
// 102, and 32 x 1024 / 1792 = 18. With NewFIFOs at 0 the Sensor_320 row expects 17 instead of 102.
TEST(ConfigureForDetectorType, FramesTheFifoHolds) {
    // clang-format off
    const FifoCase cases[] = {
        {{0, "X", "S70"}, 1, 32, 18},      {{0, "Sensor_320"}, 1, 32, 32 * 1024 / 320},
        {{0, "Sensor_320"}, 0, 32, 17},    {{2, "X", "U1", 1024}, 1, 64, 64},
        {{4, "X", "U1", 0}, 1, 64, 0.25f},  // no frame length: the count stays as it was
    };
    // clang-format on
    for (const auto& c : cases) {
        auto u = UnitWith(c.id);
        u->NewFIFOs = c.newFifos, u->FifoSizeK = c.fifoK, u->Buffer_Cap = 0.25f;
        ConfigureForDetectorType(*u);
        EXPECT_EQ(u->Buffer_Cap, c.bufferCap) << c.id.epld;
    }
}

// Mode 1 with a nonzero line subtracts m x wavelength + b and ignores the shift: 400 - (0.4 + 1) =
// 398.6. With b and m at 0, or in mode 0, the constant shift is added instead: 400 + 2 = 402.
TEST(ApplyLoadedSetup, WavelengthShiftAndReferenceTime) {
    auto u = std::make_unique<UnitState>();
    ASSERT_EQ(AllocateUnitArrays(*u), 1);
    u->NumPtsUsed = u->NumPtsLive = 3;
    const float base[3] = {400, 500, 600};
    struct Case {
        int32_t mode;
        float shift;
        double b, m;
        std::array<float, 3> expected;
    } cases[] = {
        {1, 0, 0, 0, {400, 500, 600}},
        {1, 2, 0, 0, {402, 502, 602}},
        {0, 2, 1, 1, {402, 502, 602}},
        {1,
         2,
         1,
         0.001,
         {float(400 - (400 * 0.001 + 1)), float(500 - (500 * 0.001 + 1)), float(600 - (600 * 0.001 + 1))}},
    };
    for (const auto& c : cases) {
        // Each call overwrites the wavelength table, so it is refilled or the shifts would add up
        // from case to case.
        std::copy(base, base + 3, u->Arrays.WavelengthTable.get());
        u->wtc_Enable = 1, u->wtc_mode = c.mode, u->wtc_ShiftNm = c.shift, u->wtc_b = c.b, u->wtc_m = c.m;
        ApplyLoadedSetup(*u);
        // The base table keeps the wavelengths from before the correction, which is why 500 is
        // expected in every case.
        EXPECT_EQ(u->Arrays.BaseWavelengthTable[1], 500);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(u->Arrays.WavelengthTable[i], c.expected[size_t(i)]) << c.mode;
    }
    // A reference time of 0 counts as not set and takes the current integration time.
    u->RefIntTime = 0, u->IntegrationTime = 0.25f;
    ApplyLoadedSetup(*u);
    EXPECT_EQ(u->RefIntTime, 0.25f);
}

}  // namespace
}  // namespace vrn32
