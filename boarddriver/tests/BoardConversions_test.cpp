/*
 * Checks the arithmetic between the unit's settings and the board's words by calling the functions
 * directly, with no copy loaded and no acquisition running. Most tests fill a UnitState, call one
 * conversion and read the result from its return value, from the unit, or from the guarded fields
 * of the board context. The rest take digit runs out of text, place frame words in the raw array,
 * move a cursor round a ring, lay out the request blocks and count the frames in a FIFO. Expected
 * values are worked out by hand, mostly at limits where a result clamps, saturates, wraps or
 * changes range.
 */
#include <gtest/gtest.h>

#include <vector>

#include "AcquisitionThread.h"
#include "BoardConversions.h"
#include "BoardRequests.h"
#include "DetectorTypes.h"
#include "DigitRun.h"

// The board words and timing the library hands to the board service, and the placement of frame words.
namespace vrn32nt {
namespace {

// The lock is taken while the fixture is constructed, so SetUp and the test bodies may already use
// Guarded().
class BoardWords : public ::testing::Test {
protected:
    void SetUp() override {
        unit_ = std::make_unique<vrn32::UnitState>();
        unit_->SecPerCountLow = 0.0000005f;
        unit_->SecPerCountHigh = 0.001024f;
        // The threshold between the two count ranges, in seconds. The range test passes exactly
        // this value, where the families differ.
        board_.Guarded().acq.tr = 0.5;
    }
    std::unique_ptr<vrn32::UnitState> unit_;
    // Declared before the lock guard: members are destroyed in reverse order, so the mutex is
    // released before the board that holds it goes away.
    BoardState board_;
    // The functions under test run under the device lock, as the exports and the thread call them.
    std::lock_guard<DeviceMutex> held_{board_.ctx.lock};
};

TEST_F(BoardWords, RangeThresholdSelectsTheHighRangeExceptOnFamilyZero) {
    struct Case {
        int family;
        bool bit1;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}}) {
        SCOPED_TRACE(c.family);
        unit_->DetectorFamily = c.family;
        // From 0, a set bit 1 can only come from the call.
        unit_->SAMode = 0;
        IntegrationCounts(board_, *unit_, 0.5);
        EXPECT_EQ((unit_->SAMode & 0x02) != 0, c.bit1);
        EXPECT_EQ(board_.ctx.Guarded().clockRange, c.bit1 ? 1 : 0);
    }
    unit_->DetectorFamily = 3;
    // 0.1 s of 0.5 us counts does not fit 16 bits: the count saturates rather than wrapping.
    EXPECT_EQ(IntegrationCounts(board_, *unit_, 0.1), 65535);
    // 0.01 s / 0.5 us = 20000, which fits 16 bits.
    EXPECT_EQ(IntegrationCounts(board_, *unit_, 0.01), 20000);
    // 67.1088 / 0.001024 is about 65535.9, giving 65535. A saturated short-range count would read
    // the same, so the mode bit is checked too.
    EXPECT_EQ(IntegrationCounts(board_, *unit_, 67.1088), 65535);  // top of the long range
    EXPECT_EQ(unit_->SAMode & 0x02, 0);
}

TEST_F(BoardWords, BoardDateIsTheFirstRunOfMoreThanSevenDigits) {
    EXPECT_EQ(BoardDate("QZ20050614 SIPDA"), 20050614);
    // Seven digits are one too few. In the next case the run 12 is passed over and the search goes
    // on to the nine-digit run.
    EXPECT_EQ(BoardDate("QZ1234567 SIPDA"), 0);
    EXPECT_EQ(BoardDate("A12 B199702101"), 199702101);
    EXPECT_EQ(BoardDate(""), 0);
    EXPECT_EQ(BoardDate("QZ99999999999999999999"), INT64_MAX);
}

// The serial number's value and the revision number: the first run of digits, saturating.
TEST(DigitRun, FirstRunOfDigits) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"SN200", 200}, {"QZ20050614 SIPDA", 20050614}, {"no digits", 0},
                 {"", 0},        {"12 34", 12},                   {"x99999999999", INT32_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(FirstDigitRun(c.text), c.value) << c.text;
        EXPECT_EQ(SerialNumberValue(c.text), c.value) << c.text;
    }
    EXPECT_EQ(FirstDigitRun(nullptr), 0);
}

TEST_F(BoardWords, TemperatureDacWordClampsAndFollowsTheCooler) {
    // The word is (temperature + tsOffset) / tsBeta, held to 0..255: -10 gives (-10 + 60) / 0.5 =
    // 100.
    unit_->TsVer = 3, unit_->tsBeta = 0.5, unit_->tsOffset = 60;
    unit_->CCDCoolerEnable = 1;
    TemperatureDacWord(board_, *unit_, -100);  // (−100 + 60) / 0.5 = −80
    EXPECT_EQ(board_.ctx.Guarded().tempDac, 0u);
    TemperatureDacWord(board_, *unit_, 100);  // 320
    EXPECT_EQ(board_.ctx.Guarded().tempDac, 255u);
    TemperatureDacWord(board_, *unit_, -10);
    EXPECT_EQ(board_.ctx.Guarded().tempDac, 100u);
    EXPECT_EQ(board_.ctx.Guarded().coolerOn, 1);
    // The value 2 switches the cooler off: the word becomes 0 although -10 would give 100, and the
    // request is used up, leaving the field at 0.
    unit_->CCDCoolerEnable = 2;
    TemperatureDacWord(board_, *unit_, -10);
    EXPECT_EQ(board_.ctx.Guarded().tempDac, 0u);
    EXPECT_EQ(board_.ctx.Guarded().coolerOn, 0);
    EXPECT_EQ(unit_->CCDCoolerEnable, 0);
}

TEST_F(BoardWords, StatusByteBiasNeverGoesBelowZero) {
    unit_->TsVer = 3, unit_->tsBeta = 0.5, unit_->tsOffset = 60, unit_->ADbias = -5;
    // The bias is added first: 0 - 5 is held at 0, then 0 * 0.5 - 60 = -60. For 105 it is 100 *
    // 0.5 - 60 = -10, the inverse of the DAC formula.
    EXPECT_FLOAT_EQ(MuxTemperature(*unit_, 0), -60.0f);
    EXPECT_FLOAT_EQ(MuxTemperature(*unit_, 105), -10.0f);
    unit_->NoBoard = 1;
    EXPECT_FLOAT_EQ(MuxTemperature(*unit_, 105), 0.0f);
}

TEST_F(BoardWords, HardwareTimingByFamilyAndExposure) {
    struct Case {
        int family;
        float seconds;
        uint32_t framePeriod, tickPeriod, readoutDelay, pixelTime;
    };
    // Periods count 10,000,000 to the second. On family 0, 2048 pixels * 12.8 us add 262144 to the
    // frame; the tick is a tenth of that sum, and the delay is frame less tick, without the pixel
    // time taken off.
    const Case cases[] = {
        {2, 0.1f, 1000000, 10000, 10000, 1},           // short exposure: both at the minimum tick
        {2, 1.0f, 10000000, 1000000, 8999999, 1},      // frame - tick - pixel time word
        {0, 1.0f, 10262144, 1026214, 9235930, 262144}, // exposure plus the pixel readout
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        unit_->DetectorFamily = c.family;
        unit_->IntegrationTime = c.seconds;
        unit_->NumPix = 2048;
        unit_->PixelReadTime = 1.28e-5f;
        ComputeHardwareTiming(board_, *unit_);
        EXPECT_EQ(board_.ctx.framesPerReadout, 1);
        EXPECT_NEAR(board_.ctx.Guarded().framePeriod, c.framePeriod, 2);
        EXPECT_NEAR(board_.ctx.Guarded().tickPeriod, c.tickPeriod, 1);
        EXPECT_NEAR(board_.ctx.Guarded().readoutDelay, c.readoutDelay, 3);
        EXPECT_NEAR(board_.ctx.Guarded().pixelTime, c.pixelTime, 1);
    }
}

TEST_F(BoardWords, FrameWordsArePlacedForTheDetectorFamily) {
    const uint16_t words[4] = {10, 11, 12, 13};
    struct Case {
        int family, interleave;
        std::vector<float> raw;  // indexes 0..4
    };
    // Family 2 fills from index 0, family 1 from index 1, hence five elements for four words.
    // Interleaved, the first two words go to indexes 1 and 3 and the last two to 2 and 4. Family 3
    // leaves the zeros.
    const Case cases[] = {
        {2, 0, {10, 11, 12, 13, 0}},
        {1, 0, {0, 10, 11, 12, 13}},
        {1, 1, {0, 10, 12, 11, 13}},
        {3, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family * 10 + c.interleave);
        unit_->DetectorFamily = c.family;
        unit_->GroupAvgFlag = c.interleave;
        std::vector<float> raw(5, 0.0f);
        ConvertFrameWords(*unit_, words, 4, raw.data());
        EXPECT_EQ(raw, c.raw);
    }
}

TEST(RingCursor, WrapsBothWays) {
    std::vector<uint8_t> ring(3 * 32);
    RingCursor c;
    c.base = ring.data();
    c.slotBytes = 32;
    // The start of the last of three slots, not the end of the ring: 2 * 32 = 64.
    c.lastSlotStart = ring.data() + 64;
    c.Reset();
    c.StepBack();
    EXPECT_EQ(c.frameStart, ring.data() + 64);
    c.Advance();
    EXPECT_EQ(c.frameStart, ring.data());
    EXPECT_TRUE(c.SetSlot(2));
    // Slot 3 is past the end: the call is refused and the cursor stays on slot 2.
    EXPECT_FALSE(c.SetSlot(3));
    EXPECT_EQ(c.frameStart, ring.data() + 64);
}

TEST(RequestBlocks, UpdateBlockIsTheStartBlockBehindTheDeviceIndex) {
    AcqContext ctx;
    std::lock_guard held(ctx.lock);
    ctx.deviceIndex = 7;
    ctx.deviceNumber = 7;
    ctx.Guarded().runFlag = 1;
    ctx.Guarded().integrationCounts = 0x12345;
    ctx.Guarded().saMode2 = 0x48;
    const auto start = StartBlock(ctx, 0xABCD);
    const auto update = UpdateBlock(ctx);
    EXPECT_EQ(start[0], 1);
    EXPECT_EQ(start[4], 7);
    // The low byte of 0x12345; likewise byte 60 holds the low byte of 0xABCD.
    EXPECT_EQ(start[8], 0x45);
    EXPECT_EQ(start[19], 0x48);
    EXPECT_EQ(start[60], 0xCD);
    EXPECT_EQ(update[0], 7);
    // From byte 2 on, the update block is the start block moved down by four, so the count's low
    // byte at 8 lands at 4. The device index ahead of it is checked separately.
    for (size_t i = 2; i < update.size(); ++i) EXPECT_EQ(update[i], start[i + 4]) << i;
}

}  // namespace
}  // namespace vrn32nt

#include "DeviceBringUp.h"

namespace vrn32nt {
namespace {

TEST(FifoFrames, FramesPerBufferBySizeAndGeneration) {
    struct Case {
        int family, fifoSizeK, newFifos, frameWords;
        const char* epldRev;
        int frames;
    };
    // The size is in units of 1024 words and part frames are dropped: 64 * 1024 / 1000 gives 65.
    // Family 0 gets 18 frames, or 17 without the new FIFOs, though 32 would fit; a revision text
    // with Sensor_320 gets all 32.
    const Case cases[] = {
        {2, 64, 1, 1000, "QZ1", 65},
        {2, 64, 1, 2048, "QZ1", 32},
        {0, 32, 1, 1024, "QZ1", 18},
        {0, 32, 1, 1024, "QZ1 Sensor_320", 32},
        {0, 32, 0, 1024, "QZ1", 17},
    };
    for (const Case& c : cases) {
        auto unit = std::make_unique<vrn32::UnitState>();
        unit->DetectorFamily = c.family, unit->FifoSizeK = c.fifoSizeK, unit->NewFIFOs = c.newFifos;
        unit->FrameWords = c.frameWords;
        vrn32::SetText(unit->EPLDRev, c.epldRev);
        EXPECT_EQ(FramesPerFifoBuffer(*unit, unit->FifoSizeK), c.frames) << c.frameWords << c.epldRev;
    }
}

}  // namespace
}  // namespace vrn32nt
