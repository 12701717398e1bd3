/*
 * Checks what SetAcquisitionMode writes for a choice of trigger modes, the count windows
 * auto-configure aims at, and how its search ends on an empty spectrum. The fixture gives each of
 * its tests a fresh unit with allocated arrays and a fresh board, with the device lock held
 * throughout. Tests set the few fields a mode depends on, call the function directly and read the
 * control bytes and guarded flags back. Some make several calls on one unit, so later calls also
 * show that earlier state is replaced.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AcquisitionModes.h"
#include "AutoConfigure.h"
#include "ScriptedPrompt.h"

// Trigger modes, the search windows of auto-configure and the timer's own integration times.
namespace vrn32nt {
namespace {

// The lock guard is declared after the board and so is destroyed first, releasing the mutex while
// the board that owns it still exists. It is also taken before SetUp runs.
class Modes : public ::testing::Test {
protected:
    void SetUp() override {
        unit_ = std::make_unique<vrn32::UnitState>();
        vrn32::AllocateUnitArrays(*unit_);
        unit_->SecPerCountLow = 0.0000005f;
        unit_->SecPerCountHigh = 0.001024f;
    }
    void TearDown() override { vrn32::ReleaseUnitArrays(*unit_); }
    std::unique_ptr<vrn32::UnitState> unit_;
    BoardState board_;
    // The functions under test run under the device lock, as the exports and the thread call them.
    std::lock_guard<DeviceMutex> held_{board_.ctx.lock};
};

TEST_F(Modes, ModeTableSetsControlBytesAndBufferingFlags) {
    struct Case {
        int mode, family;
        uint8_t a, b, c;
        int flags[4];  // mode, sync, sum, FIFO
    };
    const Case cases[] = {
        {0, 2, 0x05, 0x00, 0x01, {1, 1, 0, 0}},
        {1, 2, 0x05, 0x00, 0x01, {1, 0, 1, 1}},
        {2, 0, 0x81, 0x01, 0x00, {0, 0, 0, 0}},
        {7, 2, 0x80, 0x02, 0x00, {0, 0, 0, 0}},
        {9, 2, 0x0C, 0x00, 0x00, {1, 0, 0, 1}},
        {25, 2, 0x01, 0x00, 0x00, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        unit_->DetectorFamily = c.family;
        // The control bytes start from zero in every case, so the expected values are the mode's
        // own bits. The buffering flags are not reset: mode 1 has to clear the sync flag mode 0
        // set, and mode 2 the sum and FIFO flags left by mode 1.
        unit_->SAMode = 0, unit_->SAMode2 = 0, unit_->SAMode3 = 0;
        SetAcquisitionMode(board_, *unit_, c.mode);
        EXPECT_EQ(unit_->TriggerMode, c.mode);
        EXPECT_EQ(unit_->SAMode, c.a);
        // The top bit is masked out here; the area mode test checks it.
        EXPECT_EQ(unit_->SAMode2 & 0x7F, c.b);
        EXPECT_EQ(unit_->SAMode3, c.c);
        EXPECT_EQ(board_.Guarded().acq.modeFlag, c.flags[0]);
        EXPECT_EQ(board_.Guarded().acq.syncBuffer, c.flags[1]);
        EXPECT_EQ(board_.Guarded().acq.summing, c.flags[2]);
        EXPECT_EQ(board_.Guarded().acq.fifo, c.flags[3]);
    }
}

TEST_F(Modes, ModeFourteenOnlyKeepsTheMode) {
    // Distinct non-zero values, so that a write to any of the three bytes, or a swap between them,
    // would show.
    unit_->SAMode = 0x33, unit_->SAMode2 = 0x44, unit_->SAMode3 = 0x55;
    board_.Guarded().acq.syncBuffer = 1;
    SetAcquisitionMode(board_, *unit_, 14);
    EXPECT_EQ(unit_->TriggerMode, 14);
    EXPECT_EQ(unit_->SAMode, 0x33);
    EXPECT_EQ(unit_->SAMode2, 0x44);
    EXPECT_EQ(unit_->SAMode3, 0x55);
    EXPECT_EQ(board_.Guarded().acq.syncBuffer, 1);
}

TEST_F(Modes, AreaModesTakeTheirTimesFromTheKeyword) {
    vrn32::SetText(unit_->EPLDRev, "QZ20050614 AREA512x128");
    unit_->NewFIFOs = 3;
    SetAcquisitionMode(board_, *unit_, 15);
    EXPECT_DOUBLE_EQ(board_.Guarded().acq.t0, 0.0049226);
    EXPECT_DOUBLE_EQ(board_.Guarded().acq.t1, 0.0123434);
    EXPECT_NE(unit_->SAMode2 & 0x80, 0);
    // Runs on the state mode 15 left, so the last check proves that mode 18 clears the top bit of
    // SAMode2 and does not merely find it clear.
    SetAcquisitionMode(board_, *unit_, 18);
    EXPECT_DOUBLE_EQ(board_.Guarded().acq.tr, 1.124659);
    EXPECT_EQ(board_.Guarded().acq.fifoBuffering, 1);
    EXPECT_EQ(unit_->SAMode2 & 0x80, 0);
}

TEST_F(Modes, SingleFrameModesGiveTheDeviceTimerCycle) {
    struct Case {
        float seconds, cycle;
    };
    // The cycle does not grow in proportion to the integration time: the expected values are 1, 3
    // and 27 times 0.055 s, for times of 0.05, 0.5 and 100 s.
    for (const Case c : {Case{0.05f, 0.055f}, Case{0.5f, 0.165f}, Case{100.0f, 1.485f}}) {
        unit_->IntegrationTime = c.seconds;
        SetAcquisitionMode(board_, *unit_, 4);
        EXPECT_NEAR(board_.Guarded().acq.timerCycle, c.cycle, 1e-6f) << c.seconds;
    }
}

TEST(ConfigureWindow, TargetsByFamilyAndCalibrationVersion) {
    struct Case {
        int family, calVersion;
        float lower, upper;
    };
    // With calibration version 0 the window is 10 % either side of a middle value: 11000 for
    // family 0 and 50500 for family 2. Version 1 has much narrower windows, 368.75 and 325 counts
    // wide.
    const Case cases[] = {{0, 0, 9900, 12100}, {0, 1, 14676.25f, 15045}, {2, 0, 45450, 55550}, {2, 1, 64675, 65000}};
    for (const Case& c : cases) {
        const CountWindow w = ConfigureWindow(c.family, c.calVersion);
        EXPECT_FLOAT_EQ(w.lower, c.lower) << c.family << c.calVersion;
        EXPECT_FLOAT_EQ(w.upper, c.upper) << c.family << c.calVersion;
    }
}

TEST_F(Modes, DarkSpectrumDrivesTheSearchToTheMaximumAndEndsIt) {
    plat::testing::ScriptedPrompt prompts;
    unit_->DetectorFamily = 2;
    unit_->NumPtsUsed = 100;
    unit_->IntegrationTime = 0.1f;
    unit_->AvgSamples = 1;
    unit_->AutoConfigureOn = 1;
    AutoConfigureStep(board_, *unit_);  // the first step only starts the search
    EXPECT_EQ(unit_->AutoConfigureOn, 1);
    AutoConfigureStep(board_, *unit_);
    EXPECT_EQ(unit_->AutoConfigureOn, 0);
    // About 65536 counts of the 0.001024 s set up as SecPerCountHigh: 65536 x 0.001024 = 67.1089.
    EXPECT_NEAR(unit_->IntegrationTime, 67.1088f, 0.01f);
    EXPECT_EQ(QuantizeIntegrationTime(board_, *unit_, 0.0f), 0.0f);
}

}  // namespace
}  // namespace vrn32nt
