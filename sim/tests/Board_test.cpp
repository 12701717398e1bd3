/*
 * Drives a simulated board through its registers the way a host would and checks status bits,
 * frame counts and FIFO contents. Time stands still unless a test advances the clock or polls the
 * status register, which may skip idle time, so frame counts follow from arithmetic on the timer
 * count. The usual path is StartTimer, a clock step, then Advance or a register read that lets the
 * board catch up. Later tests cover triggers, faults, the burst card's view and the cooler.
 */
#include "sim/Board.h"

#include <gtest/gtest.h>

#include "FrameReader.h"
#include "SimTestSupport.h"
#include "sim/Unit.h"

namespace {

using sim::testing::SimHome;

constexpr int kPixels = 64;

// A noise-free pattern makes pixel values predictable, and the small FIFO lets a test overflow it
// with few frames.
sim::UnitConfig PortUnit(int family) {
    sim::UnitConfig c;
    c.iface = sim::Interface::Port;
    c.detectorType = family;
    c.numPix = kPixels;
    c.fifoSizeK = 1;
    c.spectrum.pattern = true;
    c.spectrum.noise = false;
    return c;
}

// Loads the timer with `count`, selects the clock with `a` and writes the timer load strobe.
void StartTimer(sim::Board& b, uint16_t count, uint8_t a) {
    // The count goes in as two bytes: 20000 is 0x4E20, so 0x4E and then 0x20. The strobe must come
    // last, because under internal start it begins an integration with the count and clock set
    // before it.
    b.Write(sim::kRegTimerHigh, uint8_t(count >> 8));
    b.Write(sim::kRegTimerLow, uint8_t(count));
    b.Write(sim::kRegControlA, a);
    b.Write(sim::kRegTimerLoad, sim::kTimerLoadStrobe);
}

TEST(Board, SoftwareTriggerIntegratesForTheTimerCountThenCompletes) {
    // Declared ahead of the unit so that the clock the test moves outlives the board that uses it.
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");
    sim::Board& b = unit.board();
    // Family 2, A bit 1 set: fast clock of 0.5 us; 20000 counts = 10 ms.
    StartTimer(b, 20000, sim::kAInternalStart | sim::kAClockSelect);
    EXPECT_DOUBLE_EQ(b.IntegrationSeconds(), 0.01);
    uint8_t st = b.Read(sim::kRegStatus);
    EXPECT_TRUE(st & sim::kStatusIntegrating);
    EXPECT_FALSE(st & sim::kStatusComplete);
    // One millisecond short of the 10 ms integration, so the complete bit must still be down.
    sim.clock.Advance(9);
    EXPECT_FALSE(b.Read(sim::kRegStatus) & sim::kStatusComplete);
    sim.clock.Advance(1);
    st = b.Read(sim::kRegStatus);
    EXPECT_TRUE(st & sim::kStatusComplete);
    EXPECT_FALSE(st & sim::kStatusIntegrating);
    EXPECT_TRUE(st & sim::kStatusPixelData);
    EXPECT_FALSE(st & sim::kStatusNoFrames);
    // A write to the status register clears the complete bit, whatever the next integration does.
    b.Write(sim::kRegStatus, 0);
    EXPECT_FALSE(b.Read(sim::kRegStatus) & sim::kStatusComplete);
}

TEST(Board, CalibrationSourceShowsItsLinesOnlyAfterTheWarmUp) {
    SimHome sim;
    sim::UnitConfig c = PortUnit(2);
    c.spectrum.calWarmupMs = 30000;
    sim::Unit unit(c, "");
    sim::Board& b = unit.board();
    b.SetOpticSwitch2(true);
    EXPECT_FALSE(b.CurrentLight().calSource);
    // One millisecond short of the 30000 ms warm-up; the source counts as lit only at the full
    // time.
    sim.clock.Advance(29999);
    EXPECT_FALSE(b.CurrentLight().calSource);
    sim.clock.Advance(1);
    EXPECT_TRUE(b.CurrentLight().calSource);
    // Switched off and on again through control B: a new warm-up.
    b.SetOpticSwitch2(false);
    b.Write(sim::kRegControlB, sim::kBOpticSwitch2);
    EXPECT_FALSE(b.CurrentLight().calSource);
    sim.clock.Advance(30000);
    EXPECT_TRUE(b.CurrentLight().calSource);
}

// A probe's lamp outputs are active low: either lamp lights the beam, none leaves it dark.
TEST(Board, EitherProbeLampLightsTheLamp) {
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");
    sim::Board& b = unit.board();
    const struct {
        uint16_t bits;
        bool lamp;
    } cases[] = {{0x000F, false}, {0x000E, true}, {0x000D, true}, {0x000C, true}};
    // The lamps sit on bits 0 and 1: 0x000E pulls bit 0 low, 0x000D bit 1 and 0x000C both.
    for (const auto& c : cases) {
        b.SetProbeCommand(c.bits);
        EXPECT_EQ(b.CurrentLight().lamp, c.lamp) << c.bits;
    }
}

TEST(Board, BusyPollingSkipsIdleTimeUnderTheManualClock) {
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");
    sim::Board& b = unit.board();
    StartTimer(b, 60000, sim::kAInternalStart);  // slow clock: about a minute
    // No test code moves the clock here, so the status reads have to. The limit of 10 polls ends
    // the loop if the complete bit never comes up.
    int polls = 0;
    while (!(b.Read(sim::kRegStatus) & sim::kStatusComplete) && polls < 10) ++polls;
    EXPECT_LT(polls, 3);
    EXPECT_EQ(b.FramesMade(), 1u);
}

// A frame left unread in the FIFO does not stop the clock: the next single integration still ends when
// busy-polled, its frame queued behind the first.
TEST(Board, BusyPollingSkipsIdleTimeWithAFrameStillQueued) {
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");
    sim::Board& b = unit.board();
    for (uint64_t frame = 1; frame <= 2; ++frame) {
        StartTimer(b, 60000, sim::kAInternalStart);
        int polls = 0;
        while (!(b.Read(sim::kRegStatus) & sim::kStatusComplete) && polls < 10) ++polls;
        EXPECT_LT(polls, 3) << "frame " << frame;
        EXPECT_EQ(b.FramesMade(), frame);
    }
    // Neither frame was read, so both must still be whole in the FIFO.
    EXPECT_EQ(b.WholeFrames(), 2u);
}

TEST(Board, ContinuousModeFillsTheFifoAndCountsDroppedFrames) {
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");  // 1024-word FIFO holds 16 frames of 64 words
    sim::Board& b = unit.board();
    StartTimer(b, 1000, sim::kAInternalStart | sim::kAClockSelect);  // 0.5 ms
    b.Write(sim::kRegControlA, sim::kAInternalStart | sim::kAClockSelect | sim::kAIntegrateEnable);
    sim.clock.Advance(10);  // 20 frames
    b.Advance();
    EXPECT_EQ(b.FramesMade(), 20u);
    EXPECT_EQ(b.WholeFrames(), 16u);
    // 10 ms at 0.5 ms each makes 20 frames, 16 fit and 4 are dropped. Dropped frames still count
    // as made.
    EXPECT_EQ(b.FramesDropped(), 4u);
    // Clearing integrate enable lets the running integration finish and stops there.
    b.Write(sim::kRegControlA, sim::kAInternalStart | sim::kAClockSelect);
    sim.clock.Advance(5);
    b.Advance();
    // The one extra frame is the integration that was running when the enable bit was cleared; 5
    // ms would have been enough for ten.
    EXPECT_EQ(b.FramesMade(), 21u);
    EXPECT_FALSE(b.Integrating());
}

TEST(Board, FifoFlushPulseAndReadoutDisable) {
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");
    sim::Board& b = unit.board();
    // A count of zero ends without any clock step, so the next Advance already has the frame.
    StartTimer(b, 0, sim::kAInternalStart);
    b.Advance();
    EXPECT_EQ(b.WholeFrames(), 1u);
    // The flush is a pulse: the bit is set and then cleared, with the other control B bits the
    // same in both writes.
    b.Write(sim::kRegControlB, 0x03 | sim::kBFifoFlush);
    b.Write(sim::kRegControlB, 0x03);
    EXPECT_EQ(b.WordsWaiting(), 0u);
    EXPECT_TRUE(b.Read(sim::kRegStatus) & sim::kStatusNoFrames);
    b.Write(sim::kRegControlC, sim::kCReadoutDisable);
    b.Write(sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    b.Advance();
    // With the readout disabled, an integration still counts as made but puts no words in the
    // FIFO.
    EXPECT_EQ(b.FramesMade(), 2u);
    EXPECT_EQ(b.WordsWaiting(), 0u);
    // Continuous zero-length integrations with the readout disabled: one frame per look.
    b.Write(sim::kRegControlA, sim::kAInternalStart | sim::kAIntegrateEnable);
    b.Advance();
    // Zero-length integrations take no clock time, so without a limit per look a standing clock
    // could never end them. Two frames were made before, which leaves room for at most two more.
    EXPECT_LE(b.FramesMade(), 4u);
    EXPECT_EQ(b.FramesDropped(), 0u);
}

TEST(Board, ExternalTriggerStartsAnArmedIntegrationAndLatchesTheInput) {
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");
    sim::Board& b = unit.board();
    StartTimer(b, 100, 0);  // external start: the strobe only loads the timer
    EXPECT_FALSE(b.Integrating());
    // Bit 7 of the cooler enable register reads back the trigger-seen latch, apart from what is
    // written there.
    EXPECT_EQ(b.Read(sim::kRegCoolerEnable) & 0x80, 0);
    b.ExternalTrigger();
    EXPECT_TRUE(b.Integrating());
    EXPECT_EQ(b.Read(sim::kRegCoolerEnable) & 0x80, 0x80);
    b.Write(sim::kRegControlA, 0);  // re-arm clears the trigger-seen latch
    EXPECT_EQ(b.Read(sim::kRegCoolerEnable) & 0x80, 0);
}

// One unit layout and the way to read it. The family, interleave and filler fields shape the unit;
// io16 goes only to the reader, and interleave goes to both so that they agree on the word order.
struct FamilyCase {
    int family;
    bool interleave;
    bool io16;
    int filler;
};

class RegisterFrames : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(RegisterFrames, DecodeToThePatternThroughTheBoardTimedReadout) {
    const FamilyCase& fc = GetParam();
    SimHome sim;
    sim::UnitConfig c = PortUnit(fc.family);
    c.interleaveOddEven = fc.interleave;
    c.fillerWords = fc.filler;
    sim::Unit unit(c, "");
    sim::Board& b = unit.board();
    StartTimer(b, 10, sim::kAInternalStart);
    // Ten counts of the slow clock take about 10 ms, so 20 ms is enough. Integrate enable is off,
    // so no second frame follows.
    sim.clock.Advance(20);
    b.Advance();
    ASSERT_EQ(b.WholeFrames(), 1u);
    // The reader reaches the board only through these two callbacks, one for byte reads and one
    // for 16-bit reads.
    sim::testing::RegisterAccess bus{[&](unsigned o) { return b.Read(o); },
                                     [&](unsigned o) { return b.Read16(o); }};
    auto raw = sim::testing::ReadRegisterFrame(bus, fc.family, kPixels, kPixels, fc.interleave, fc.io16);
    // Only the indexes that hold pixels for this family are compared with the pattern.
    auto [first, last] = sim::testing::PixelRange(fc.family, kPixels);
    for (int i = first; i <= last; ++i)
        ASSERT_EQ(raw[i], sim::testing::PatternValue(fc.family, 1000, 7, i)) << "index " << i;
    // The reader must have used up the whole frame, filler words included, or the next frame would
    // start in the wrong place.
    EXPECT_EQ(b.WordsWaiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, RegisterFrames,
                         ::testing::Values(FamilyCase{0, false, false, 0}, FamilyCase{1, false, false, 0},
                                           FamilyCase{1, true, true, 0}, FamilyCase{2, false, false, 0},
                                           FamilyCase{3, false, false, 0}, FamilyCase{4, false, false, 0},
                                           FamilyCase{5, false, false, 0}, FamilyCase{2, false, false, 5},
                                           FamilyCase{0, false, false, 5}, FamilyCase{5, false, false, 3}),
                         [](const auto& info) {
                             // GoogleTest needs a distinct name for each case, made of letters,
                             // digits or underscores. The filler count keeps the two family 2
                             // cases apart, as Family2 and Family2Filler5.
                             const FamilyCase& c = info.param;
                             return "Family" + std::to_string(c.family) +
                                    (c.interleave ? "Interleaved" : "") + (c.io16 ? "Io16" : "") +
                                    (c.filler ? "Filler" + std::to_string(c.filler) : "");
                         });

TEST(Board, LostSyncFramesCarryNoStartMark) {
    SimHome sim;
    sim::UnitConfig c = PortUnit(2);
    c.faults.lostSync = true;
    sim::Unit unit(c, "");
    sim::Board& b = unit.board();
    StartTimer(b, 0, sim::kAInternalStart);
    b.Advance();
    // Takes the frame one word at a time and looks at the status after each, so a start mark
    // anywhere in the frame is caught.
    for (int k = 0; k < kPixels; ++k) {
        b.Read16(0);
        ASSERT_FALSE(b.Read(sim::kRegStatus) & sim::kStatusFrameStart);
    }
}

TEST(Board, FifoOverflowFaultDropsEveryFrame) {
    SimHome sim;
    sim::UnitConfig c = PortUnit(2);
    c.faults.fifoOverflow = true;
    sim::Unit unit(c, "");
    StartTimer(unit.board(), 0, sim::kAInternalStart);
    unit.board().Advance();
    // A single 64-word frame would fit easily, so the drop comes from the fault and not from a
    // full FIFO.
    EXPECT_EQ(unit.board().FramesDropped(), 1u);
    EXPECT_EQ(unit.board().WordsWaiting(), 0u);
}

TEST(Board, EmptyFifoReadsAsFloatingBus) {
    SimHome sim;
    sim::Unit unit(PortUnit(1), "");
    EXPECT_EQ(unit.board().Read(sim::kRegControlC), 0xFF);
    EXPECT_EQ(unit.board().Read16(0), 0xFFFF);
    // The status register is still driven while the data reads give all ones, so a host can tell
    // that no pixels wait.
    EXPECT_FALSE(unit.board().Read(sim::kRegStatus) & sim::kStatusPixelData);
}

}  // namespace

namespace {

TEST(Board, PeriodicExternalTriggersPaceAnArmedContinuousBoard) {
    SimHome sim;
    sim::UnitConfig c = PortUnit(2);
    c.externalTriggerHz = 100;  // every 10 ms
    sim::Unit unit(c, "");
    sim::Board& b = unit.board();
    b.Advance();
    StartTimer(b, 2000, sim::kAClockSelect | sim::kAIntegrateEnable);  // 1 ms after each trigger
    // Triggers at 10, 20, 30, 40 and 50 ms each start a 1 ms integration, which makes five frames
    // within 55 ms.
    sim.clock.Advance(55);
    b.Advance();
    EXPECT_EQ(b.FramesMade(), 5u);
    EXPECT_EQ(b.Read(sim::kRegCoolerEnable) & 0x80, 0x80);
    // A busy-poll skips to the next trigger and through its integration.
    std::vector<sim::FifoWord> drained;
    while (b.WholeFrames() > 0) b.PopFrame(drained);
    // The FIFO was drained first, since a waiting frame would already set the pixel data bit and
    // the loop would end without a skip.
    int polls = 0;
    while (!(b.Read(sim::kRegStatus) & sim::kStatusPixelData) && polls < 10) ++polls;
    EXPECT_LT(polls, 4);
    EXPECT_EQ(b.FramesMade(), 6u);
}

TEST(Board, BurstCardSeesFourteenBitPixelsWithTheScanStartMarked) {
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");
    sim::Board& b = unit.board();
    EXPECT_EQ(b.BurstStatus() & 0x11, 0x01);  // nothing acquiring, nothing waiting: ended
    StartTimer(b, 0, sim::kAInternalStart);
    uint8_t st = b.BurstStatus();
    EXPECT_EQ(st & 0x14, 0x14);  // data ready, a scan starts
    for (int k = 0; k < kPixels; ++k) {
        // The high byte is read before the low one. Bits 2 to 15 carry the pixel and bit 1 marks
        // the first word of a scan: a first pixel of 1000 arrives as 4000 plus 2, and shifting
        // right by 2 gives 1000 back.
        uint16_t w = uint16_t(b.BurstHigh() << 8 | b.BurstLow());
        ASSERT_EQ(w & 0x0002, k == 0 ? 2 : 0) << k;
        ASSERT_EQ(w >> 2, sim::testing::PatternValue(2, 1000, 7, k) & 0x3FFF) << k;
    }
    EXPECT_EQ(b.BurstStatus() & 0x10, 0);
}

}  // namespace

namespace {

TEST(Board, FastTriggersDuringLongIntegrationsAreNotReplayedOneByOne) {
    SimHome sim;
    sim::UnitConfig c = PortUnit(2);
    // A million triggers a second for ten seconds would be ten million events to step through,
    // nearly all of them falling inside a running integration.
    c.externalTriggerHz = 1e6;
    sim::Unit unit(c, "");
    sim::Board& b = unit.board();
    b.Advance();
    StartTimer(b, 977, sim::kAIntegrateEnable);  // slow clock: about one second per frame
    sim.clock.Advance(10'000);
    b.Advance();
    // Ten seconds hold nine or ten integrations of about a second, depending on where the last one
    // ends.
    EXPECT_GE(b.FramesMade(), 9u);
    EXPECT_LE(b.FramesMade(), 10u);
}

}  // namespace

namespace {

TEST(Board, CoolerThroughRegistersShowsOnTheDetectorChannel) {
    SimHome sim;
    sim::Unit unit(PortUnit(2), "");
    sim::Board& b = unit.board();
    const sim::ThermalSettings th;
    // The order matters: select the channel, start the conversion, then read the result. The raw
    // code is turned into degrees by the scale and offset of the thermal settings.
    auto detectorC = [&] {
        b.Write(sim::kRegControlB, 0x00);  // channel 0
        b.Write(sim::kRegAdcConvert, 1);
        return b.Read(sim::kRegFlashAddrLow) * th.tsBeta - th.tsOffset;
    };
    // One converter step, tsBeta degrees, is the finest the reading can resolve, so it serves as
    // the tolerance.
    EXPECT_NEAR(detectorC(), th.ambientC, th.tsBeta);
    b.Write(sim::kRegCoolerEnable, 1);
    // The inverse of the reading formula: add the offset, divide by the scale and cut to a whole
    // code.
    b.Write(sim::kRegCoolerDac, uint8_t((-5 + th.tsOffset) / th.tsBeta));  // -5 degC
    // Ten time constants, turned from seconds into milliseconds, give the detector time to settle
    // at the set point.
    sim.clock.Advance(uint64_t(10 * th.coolerTauS * 1000));
    EXPECT_NEAR(detectorC(), -5, th.tsBeta);
    b.Write(sim::kRegControlB, 0x02);  // channel 2: cooler current
    b.Write(sim::kRegAdcConvert, 1);
    EXPECT_GT(b.Read(sim::kRegFlashAddrLow), 0);
}

}  // namespace
