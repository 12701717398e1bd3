/*
 * Checks how a trigger mode number turns into control bits, readout flags and integration limits,
 * and how the cycle time and poll interval are worked out from a unit's fields. The mode tests put
 * a unit into a known state with Start, apply one mode row and compare the fields with a table.
 * The timing tests fill in the fields themselves and call the calculation directly, so they do not
 * depend on the mode rows. Each case builds its own UnitState, so nothing carries over from one
 * case to the next.
 */
#include "vrn32/TriggerModes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "vrn32/AcquisitionCycle.h"

namespace vrn32 {
namespace {

using F = ModeFollowUp;

// What one mode must leave behind: a, b and c are the control bytes SAMode, SAMode2 and SAMode3.
// The last member is the value ApplyTriggerModeRow returns, which tells the caller what to do
// next, and not a field of the unit.
struct ModeCase {
    int mode;
    uint8_t a, b, c;
    int boardTimed, single, average, multi, readoutKind;
    // A row with 0x1234 here expects the mode to leave the acquisition state alone, since that is
    // the value Start puts there.
    int32_t state;
    ModeFollowUp then;
};

// From A 0x1A, B 0x02, C 0x00 on a family-2 board with all readout flags set, readout kind 0, state 0x1234.
const ModeCase kModes[] = {
    {0, 0x1F, 0x00, 0x01, 1, 1, 0, 0, 1, 0x1234, F::Apply},
    {1, 0x1F, 0x00, 0x01, 1, 0, 1, 1, 1, 0x1234, F::Apply},
    {2, 0x1B, 0x00, 0x00, 0, 0, 0, 0, 1, 0x801D, F::Restore},
    {3, 0x1A, 0x00, 0x00, 0, 0, 0, 0, 3, 0x801E, F::Triggered},
    {4, 0x1B, 0x00, 0x01, 0, 0, 0, 0, 1, 0x801D, F::Restore},
    {5, 0x1A, 0x00, 0x00, 0, 0, 0, 0, 3, 0x801E, F::Triggered},
    {6, 0x1B, 0x02, 0x00, 0, 0, 0, 0, 1, 0x801D, F::Restore},
    {7, 0x1A, 0x02, 0x00, 0, 0, 0, 0, 3, 0x801E, F::Triggered},
    {8, 0x06, 0x00, 0x00, 1, 0, 0, 1, 3, 0x801E, F::Apply},
    {9, 0x0E, 0x00, 0x00, 1, 0, 0, 1, 3, 0x801E, F::ClearThenApply},
    {10, 0x12, 0x00, 0x00, 1, 0, 0, 1, 3, 0x801E, F::ClearThenApply},
    {11, 0x06, 0x00, 0x00, 1, 0, 1, 1, 3, 0x801E, F::ClearThenApply},
    {12, 0x0E, 0x00, 0x00, 1, 0, 1, 1, 3, 0x801E, F::ClearThenApply},
    {13, 0x12, 0x00, 0x00, 1, 0, 1, 1, 3, 0x801E, F::ClearThenApply},
    {14, 0x1A, 0x02, 0x00, 0, 1, 1, 1, 0, 0x1234, F::Nothing},
    {15, 0x1F, 0x00, 0x01, 1, 1, 1, 1, 1, 0x1234, F::Apply},
    {16, 0x1F, 0x00, 0x01, 1, 1, 0, 0, 1, 0x1234, F::Apply},
    {17, 0x1F, 0x00, 0x01, 1, 0, 1, 1, 1, 0x1234, F::Apply},
    {18, 0x1F, 0x00, 0x01, 1, 0, 1, 1, 1, 0x1234, F::Apply},
    {19, 0x06, 0x00, 0x00, 1, 1, 0, 0, 3, 0x801E, F::Apply},
    {20, 0x06, 0x00, 0x00, 1, 1, 0, 0, 3, 0x801E, F::Apply},
    {21, 0x06, 0x00, 0x00, 1, 0, 1, 1, 3, 0x801E, F::ClearThenApply},
    {22, 0x06, 0x00, 0x00, 1, 1, 0, 0, 3, 0x801E, F::Apply},
    {23, 0x1B, 0x00, 0x00, 0, 1, 0, 0, 1, 0x801D, F::Restore},
    {24, 0x1B, 0x00, 0x00, 0, 1, 0, 0, 1, 0x801D, F::Restore},
    {25, 0x1B, 0x00, 0x00, 0, 0, 1, 1, 1, 0x801D, F::Restore},
    {26, 0x1B, 0x00, 0x00, 0, 0, 1, 1, 1, 0x801D, F::Restore},
    {27, 0x1A, 0x00, 0x00, 0, 0, 0, 0, 3, 0x801E, F::Triggered},
    {28, 0x1A, 0x00, 0x00, 0, 0, 0, 0, 3, 0x801E, F::Triggered},
    {29, 0x1A, 0x00, 0x00, 0, 0, 0, 0, 3, 0x801E, F::Triggered},
    {30, 0x1A, 0x00, 0x00, 0, 0, 0, 0, 3, 0x801E, F::Triggered},
    {31, 0x1A, 0x02, 0x00, 0, 1, 1, 1, 0, 0x1234, F::Nothing},
};

// Fills every field the mode table compares, so that a field a mode leaves alone can be told from
// one it writes. Modes 14 and 31 must come back with exactly these values: their rows repeat 0x1A,
// 0x02 and 0x00, all three readout flags set and readout kind 0.
void Start(UnitState& unit, int family) {
    unit.DetectorFamily = family;
    unit.SAMode = 0x1A;
    unit.SAMode2 = 0x02;
    unit.SAMode3 = 0x00;
    unit.SingleFrameRead = unit.AverageFrames = unit.MultiFrameRead = 1;
    unit.BoardTimed = 0;
    unit.ReadoutKind = 0;
    unit.AcquisitionState = 0x1234;
}

TEST(TriggerModes, EveryModeSetsItsControlBitsAndReadoutFlags) {
    for (const ModeCase& m : kModes) {
        UnitState unit;
        Start(unit, 2);
        EXPECT_EQ(ApplyTriggerModeRow(unit, m.mode), m.then) << m.mode;
        // The mode number is stored even by the modes that return Nothing and change no control
        // bit.
        EXPECT_EQ(unit.TriggerMode, m.mode);
        EXPECT_EQ(unit.SAMode, m.a) << m.mode;
        EXPECT_EQ(unit.SAMode2, m.b) << m.mode;
        EXPECT_EQ(unit.SAMode3, m.c) << m.mode;
        EXPECT_EQ(unit.BoardTimed, m.boardTimed) << m.mode;
        EXPECT_EQ(unit.SingleFrameRead, m.single) << m.mode;
        EXPECT_EQ(unit.AverageFrames, m.average) << m.mode;
        EXPECT_EQ(unit.MultiFrameRead, m.multi) << m.mode;
        EXPECT_EQ(unit.ReadoutKind, m.readoutKind) << m.mode;
        EXPECT_EQ(unit.AcquisitionState, m.state) << m.mode;
    }
}

// Bit 0 is set beforehand, so modes 0, 4, 8 and 23 have to clear it, while 2, 3, 6 and 7 must end
// with it set. Modes 6 and 7 expect 0x03 because bit 1, which they also have in the family-2
// table, comes on top.
TEST(TriggerModes, Family0BoardsAlsoSwitchControlBBit0) {
    const struct {
        int mode;
        uint8_t b;
    } cases[] = {{0, 0x00}, {2, 0x01}, {3, 0x01}, {4, 0x00}, {6, 0x03}, {7, 0x03}, {8, 0x00}, {23, 0x00}};
    for (const auto& c : cases) {
        UnitState unit;
        Start(unit, 0);
        unit.SAMode2 = 0x01;
        ApplyTriggerModeRow(unit, c.mode);
        EXPECT_EQ(unit.SAMode2, c.b) << c.mode;
    }
}

TEST(TriggerModes, NamesCoverEveryMode) {
    EXPECT_STREQ(TriggerModeName(0), "TM_SynchRead");
    EXPECT_STREQ(TriggerModeName(14), "TM_DispBuffer");
    EXPECT_STREQ(TriggerModeName(21), "TM_Auto_Ext_Avg");
    EXPECT_STREQ(TriggerModeName(30), "TM_Manual_Ext_All");
    // Mode 31 has a row that can be applied but no name, so callers that print the name must
    // expect null for it as well as for numbers out of range.
    EXPECT_EQ(TriggerModeName(31), nullptr);
    EXPECT_EQ(TriggerModeName(-1), nullptr);
}

// A loaded display buffer outranks averaging: with load set, only the multi-frame flag remains
// whatever avg says. Without it, avg chooses between single-frame reading alone and the average
// and multi-frame flags together.
TEST(TriggerModes, AreaReadoutFlagsFollowTheDisplayBuffer) {
    const struct {
        int load, avg, single, average, multi;
    } cases[] = {{0, 0, 1, 0, 0}, {0, 1, 0, 1, 1}, {1, 0, 0, 0, 1}, {1, 1, 0, 0, 1}};
    for (const auto& c : cases) {
        UnitState unit;
        Start(unit, 5);
        unit.DisplayBufferLoad = c.load;
        unit.DisplayBufferAvg = c.avg;
        ApplyTriggerModeRow(unit, 14);
        ApplyAreaReadoutFlags(unit);
        EXPECT_EQ(unit.SingleFrameRead, c.single);
        EXPECT_EQ(unit.AverageFrames, c.average);
        EXPECT_EQ(unit.MultiFrameRead, c.multi);
    }
    // On a family-2 unit the single-frame flag set by mode 0 must still be set afterwards.
    UnitState other;
        Start(other, 2);
    ApplyTriggerModeRow(other, 0);
    ApplyAreaReadoutFlags(other);
    EXPECT_EQ(other.SingleFrameRead, 1);
}

// The offsets depend on more than the type text: AREA1024x64USB2 expects different ones for
// serials 5 and 25 with the same C byte, and AREA512x64USB2 for C bytes 0x02 and 0x20 with the
// same serial.
struct BinCase {
    const char* type;
    int serial;
    uint8_t c;
    float man, autoOffset;
    uint8_t binningBit;
};

TEST(TriggerModes, BinModesTakeTheOffsetsOfTheirAreaType) {
    const BinCase cases[] = {
        {"QZ20050614 AREA1024x256", 5, 0x00, 0.009633f, 0.0242218f, 0x80},
        {"QZ20050614 AREA1024x256", 25, 0x02, 0.0045458f, 0.0095618f, 0x80},
        {"QZ20050614 AREA512x64", 25, 0x02, 0.0014738f, 0.0040322f, 0x80},
        // The USB2 area types take their clock from C bit 5, and bin with B bit 6.
        {"QZ20050614 AREA512x64USB2", 25, 0x02, 0.0040266f, 0.0078998f, 0x40},
        {"QZ20050614 AREA512x64USB2", 25, 0x20, 0.0014738f, 0.0040322f, 0x40},
        {"QZ20050614 AREA1024x64USB2", 5, 0x00, 0.0041034f, 0.0115242f, 0x40},
        {"QZ20050614 AREA1024x64USB2", 25, 0x00, 0.0070986f, 0.0145682f, 0x40},
        {"QZ20050614 AREA2048x512", 25, 0x00, 0.029322f, 0.0463234f, 0x80},
        {"QZ20050614 SIPDA", 25, 0x00, 0.0040266f, 0.0078998f, 0x80},
    };
    for (const BinCase& c : cases) {
        UnitState unit;
        Start(unit, 5);
        SetText(unit.EPLDRev, c.type);
        unit.SerialNumberValue = c.serial;
        unit.SAMode2 = 0;
        unit.SAMode3 = c.c;
        // Nonzero, so that the zero expected below proves the mode cleared it.
        unit.ModeDelayPixels = 9;
        ApplyTriggerModeRow(unit, 27);
        EXPECT_FLOAT_EQ(unit.ManIntTimeOffset, c.man) << c.type << " " << c.serial;
        EXPECT_FLOAT_EQ(unit.AutoIntTimeOffset, c.autoOffset) << c.type << " " << c.serial;
        // Both bits are masked, so the test also fails if the binning bit of the other kind of
        // board is set.
        EXPECT_EQ(unit.SAMode2 & 0xC0, c.binningBit) << c.type;
        EXPECT_EQ(unit.AreaBinning, 1);
        EXPECT_EQ(unit.ModeDelayPixels, 0);
        EXPECT_FLOAT_EQ(unit.MIN_INT_TIME_IN_AUTO, c.autoOffset + unit.SecPerCountLow);
        EXPECT_FLOAT_EQ(unit.MAX_INT_TIME_IN_MAN, 65535.0f * unit.SecPerCountHigh + c.man);
        // The smaller offset sets this limit, so that it holds for manual and automatic timing
        // alike. In every row here that is the manual one, such as 0.009633 against 0.0242218.
        EXPECT_FLOAT_EQ(unit.Max_Int_No_Prescale, 65535.0f * unit.SecPerCountLow + std::fmin(c.man, c.autoOffset));
    }
}

// Modes 16, 21 and 22 share one limit without prescaling and 24, 29 and 30 another, while the
// other limits are the same for all six. Only 22 and 30 turn on the display buffer load, and 16
// and 24 keep the pixel delay.
TEST(TriggerModes, RowAverageAndWholeAreaModesSetTheirLimits) {
    const struct {
        int mode;
        float maxNoPrescale;
        int delayCleared, bufferLoad;
    } cases[] = {{16, 1.124659f, 0, 0}, {21, 1.124659f, 1, 0}, {22, 1.124659f, 1, 1},
                 {24, 0.677806f, 0, 0}, {29, 0.677806f, 1, 0}, {30, 0.677806f, 1, 1}};
    for (const auto& c : cases) {
        UnitState unit;
        Start(unit, 5);
        // The binning bit starts set, as a bin mode would leave it, because these modes have to
        // clear it.
        unit.SAMode2 = 0x80;
        unit.ModeDelayPixels = 9;
        unit.DisplayBufferLoad = 0;
        ApplyTriggerModeRow(unit, c.mode);
        EXPECT_FLOAT_EQ(unit.Max_Int_No_Prescale, c.maxNoPrescale) << c.mode;
        EXPECT_FLOAT_EQ(unit.MIN_INT_TIME_IN_AUTO, 0.569999f);
        EXPECT_FLOAT_EQ(unit.MAX_INT_TIME_IN_MAN, 167.79205f);
        EXPECT_FLOAT_EQ(unit.AutoIntTimeOffset, 0.469309f);
        EXPECT_EQ(unit.SAMode2 & 0x80, 0) << c.mode;
        EXPECT_EQ(unit.ModeDelayPixels, c.delayCleared ? 0 : 9) << c.mode;
        EXPECT_EQ(unit.DisplayBufferLoad, c.bufferLoad) << c.mode;
    }
}

// The expected values are the whole 10 ms steps in a quarter of the cycle, plus one step. A cycle
// of 0.1 s gives 0.025 s, two whole steps plus one, so 0.03; 1.0 s gives 25 plus one, so 0.26.
// Long cycles stop at 1.485 s, even 1e30, and NaN falls back to the 10 ms minimum.
TEST(CycleTiming, PollIntervalIsAQuarterCycleInTenMillisecondSteps) {
    const struct {
        float cycle, poll;
    } cases[] = {{0.0f, 0.01f}, {0.01f, 0.01f}, {0.1f, 0.03f}, {0.5f, 0.13f}, {1.0f, 0.26f},
                 {2.0f, 0.51f}, {6.0f, 1.485f}, {10.0f, 1.485f}, {1e30f, 1.485f}, {NAN, 0.01f}};
    for (const auto& c : cases) {
        UnitState unit;
        unit.CycleTime = c.cycle;
        ComputeTimerStep(unit);
        EXPECT_FLOAT_EQ(unit.PollInterval, c.poll) << c.cycle;
    }
}

TEST(CycleTiming, CycleTimeByReadoutAndFamily) {
    const struct {
        int family, boardTimed, single;
        uint8_t b;
        float cycle;
    } cases[] = {
        {2, 0, 0, 0x00, 0.1f},                          // polled
        {2, 0, 0, 0x02, 0.2f},                          // dual read
        {2, 1, 1, 0x00, 2 * 0.002f + 0.1f},             // board-timed single frame, family 2
        {4, 1, 1, 0x00, 0.1f},
        {2, 1, 0, 0x00, (0.1f + 0.002f + 0.0035f) * 32},  // block: 64 K words of 2048-word frames
        {4, 1, 0, 0x00, (0.1f + 0.0035f) * 32},
        {0, 1, 0, 0x00, 32 * 0.1f},
    };
    for (const auto& c : cases) {
        UnitState unit;
        unit.DetectorFamily = c.family;
        unit.IntegrationTime = 0.1f;
        unit.BoardTimed = c.boardTimed;
        unit.SingleFrameRead = c.single;
        unit.SAMode2 = c.b;
        unit.MIN_INT_TIME_IN_AUTO = 0.002f;
        unit.FifoSizeK = 64;
        unit.SyncSearchLimit = 2048;
        unit.PollInterval = 0.03f;
        ComputeCycleTime(unit);
        EXPECT_FLOAT_EQ(unit.CycleTime, c.cycle) << c.family << c.boardTimed << c.single;
        // One poll interval is already taken off the remaining time, so the first row leaves 0.07
        // s of its 0.1 s.
        EXPECT_FLOAT_EQ(unit.RemainingTime, c.cycle - 0.03f);
    }
    UnitState empty;
    empty.BoardTimed = 1;
    // A frame length of zero would be the divisor of the frame count; the cycle must come out as
    // zero and not as infinity or NaN.
    empty.SyncSearchLimit = 0;
    ComputeCycleTime(empty);
    EXPECT_FLOAT_EQ(empty.CycleTime, 0.0f);
}

// A store size from a file or an export counts in 64 bits and within the largest store: no 32-bit product
// wraps, a negative size holds no frame.
TEST(CycleTiming, ExtremeStoreSizesGiveFramesOfTheLargestStoreAtMost) {
    const struct {
        // In K words: 1 << 21 is the smallest power of two whose product with 1024 no longer fits
        // a signed 32-bit integer.
        int32_t fifoSizeK;
        float frames;
    } cases[] = {
        {INT32_MAX, 1024.0f * 1024 / 2048},
        {1 << 21, 1024.0f * 1024 / 2048},
        {kMaxFifoSizeK, 1024.0f * 1024 / 2048},
        {64, 32.0f},
        {-5, 0.0f},
        {INT32_MIN, 0.0f},
    };
    for (const auto& c : cases) {
        UnitState unit;
        // Family 0 adds no time per frame, so the cycle is exactly frames times integration time:
        // the largest store gives 512 frames and 51.2 s.
        unit.DetectorFamily = 0;
        unit.IntegrationTime = 0.1f;
        unit.BoardTimed = 1;
        unit.FifoSizeK = c.fifoSizeK;
        unit.SyncSearchLimit = 2048;
        EXPECT_FLOAT_EQ(FramesPerStore(unit), c.frames) << c.fifoSizeK;
        ComputeCycleTime(unit);
        EXPECT_FLOAT_EQ(unit.CycleTime, c.frames * 0.1f) << c.fifoSizeK;
    }
}

}  // namespace
}  // namespace vrn32
