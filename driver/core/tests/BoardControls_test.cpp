/*
 * Checks the board controls at three depths. The calculations run on a bare UnitState, the command
 * sequences are recorded by CommandCapture and compared in order, and the rest act on a simulated
 * board that SimBoardFixture attaches over a chosen path. The shadow bytes SAMode, SAMode2 and
 * SAMode3 link them: a control changes a shadow and writes the register, so tests look at the
 * shadow, the board's own state, or both. A test with a simulated board has to attach it before
 * setting unit fields or calling a control.
 */
#include "vrn32/BoardControls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandCapture.h"
#include "SimBoardFixture.h"

namespace vrn32 {
namespace {

using testing::CommandCapture;
using testing::Path;
using testing::SentCommand;

// Expected addresses in the capture tests are written relative to this base, so an absolute
// address in a control would show.
constexpr uint16_t kBase = 0x310;
// No row of the table expects 1234, so a count that was never written cannot pass for a result.
constexpr uint16_t kSentinelCount = 1234;

// One row of the count rules. Worked from the settings below: family 5 timed gives (0.5 - 0.1) /
// 0.001 = 400, and a new family 4 board timed also loses its 0.102 s readout, giving 298. An older
// board uses the manual offset even when timed: (0.5 - 0.05) / 0.001 = 450. Family 0 subtracts no
// offset, but halves the count for a dual read or with integrate enabled.
struct CountCase {
    const char* what;
    int family;
    const char* epld;
    int timed;
    // Goes to BoardDateCode. The rows with 19970209 and 19970210 stand on either side of the
    // limit, and the limit itself counts as new.
    int32_t revision;
    float time;
    uint8_t a, b;  // shadows before
    bool fastBit;  // control A bit 1 after
    uint16_t count;
};

// Fast clock 1 ms, slow 10 ms, prescaler from 1 s; offsets 0.1 s (board-timed) and 0.05 s (manual); readout
// of (100 + 2) pixels at 1 ms; 4 binned rows at 10 ms.
const CountCase kCountCases[] = {
    {"family 5 timed", 5, "", 1, 0, 0.5f, 0, 0, true, 400},
    {"family 5 manual minus binned rows", 5, "", 0, 0, 0.5f, 0, 0, true, 410},
    {"family 4 new board timed", 4, "", 1, 29971029, 0.5f, 0, 0, true, 298},
    {"family 4 new board manual", 4, "", 0, 29971029, 0.5f, 0, 0, true, 450},
    {"family 2 from 1997-02-10 timed", 2, "", 1, 19970210, 0.5f, 0, 0, true, 298},
    {"family 4 mid revision timed", 4, "", 1, 19970210, 0.5f, 0, 0, true, 298},
    {"family 2 older board timed", 2, "", 1, 19970209, 0.5f, 0, 0, true, 450},
    // Shorter than offset and readout (0.202 s): the shortest frame, not a count wrapped to near 65535.
    {"family 2 timed below its readout", 2, "", 1, 19970210, 0.15f, 0, 0, true, 0},
    {"family 5 manual below its binned rows", 5, "", 0, 0, 0.06f, 0, 0, true, 0},
    {"family 4 old board manual", 4, "", 0, 0, 0.5f, 0, 0, true, 450},
    {"family 2 slow clock", 2, "", 0, 0, 2.05f, 0, 0, false, 200},
    {"family 0 single read", 0, "", 0, 0, 0.5f, 0x02, 0, false, 500},
    {"family 0 dual read below twice the prescale", 0, "", 0, 0, 1.9f, 0, 0x03, false, 950},
    {"family 0 integrate enabled", 0, "", 0, 0, 0.5f, 0x04, 0, false, 250},
    {"family 0 slow clock", 0, "", 0, 0, 1.5f, 0, 0, true, 150},
    {"family 1 NIRMUX1", 1, "NIRMUX1", 0, 0, 0.5f, 0, 0, true, 400},
    {"family 1 HPDA2000", 1, "HPDA2000", 1, 0, 0.5f, 0, 0, true, 400},
    {"family 3 CHILLUSB2", 3, "CHILLUSB2", 0, 0, 0.5f, 0, 0, true, 400},
    {"family 1 plain", 1, "SIPDA", 0, 0, 0.5f, 0, 0, true, 500},
    {"family 3 plain", 3, "", 1, 0, 0.5f, 0, 0, true, 500},
    {"family 3 at the prescale limit", 3, "", 0, 0, 1.0f, 0x02, 0, false, 100},
};

// Every row gets a new UnitState, because the function changes SAMode and a clock bit left by one
// row could hide a missing change in the next.
TEST(ComputeIntegrationCounts, EveryRule) {
    for (const CountCase& c : kCountCases) {
        UnitState unit;
        unit.DetectorFamily = c.family;
        SetText(unit.EPLDRev, c.epld);
        unit.BoardTimed = c.timed;
        unit.BoardDateCode = c.revision;
        unit.SecPerCountLow = 0.001f;
        unit.SecPerCountHigh = 0.01f;
        // Times below this use the fast clock. At exactly 1.0 s the slow one is taken: the last
        // row expects 1.0 / 0.01 = 100, not 1000.
        unit.Max_Int_No_Prescale = 1.0f;
        unit.AutoIntTimeOffset = 0.1f;
        unit.ManIntTimeOffset = 0.05f;
        unit.NumPix = 100;
        unit.ExtraReadPixels = 2;
        unit.PixelReadTime = 0.001f;
        // Four rows at 0.01 s take 0.04 s off a manual family 5 time: 0.5 - 0.05 - 0.04 = 0.41 s,
        // or 410 counts.
        unit.ModeDelayPixels = 4;
        unit.PixelLagTime = 0.01f;
        // Some rows start with the clock bit set and expect it clear, so the function must clear
        // the bit as well as set it.
        unit.SAMode = c.a;
        unit.SAMode2 = c.b;
        uint16_t count = kSentinelCount;
        ComputeIntegrationCounts(unit, c.time, count);
        EXPECT_EQ(count, c.count) << c.what;
        // Family 0 uses the bit the other way round: clear for the fast clock, set for the slow
        // one.
        EXPECT_EQ((unit.SAMode & kAClockSelect) != 0, c.fastBit) << c.what;
    }
}

// 0x82 has the clock select bit set, so a family that fell through to a clearing branch would be
// noticed, as would a write to the count.
TEST(ComputeIntegrationCounts, UnknownFamilyChangesNothing) {
    UnitState unit;
    unit.DetectorFamily = 6;
    unit.SAMode = 0x82;
    uint16_t count = kSentinelCount;
    ComputeIntegrationCounts(unit, 0.5f, count);
    EXPECT_EQ(count, kSentinelCount);
    EXPECT_EQ(unit.SAMode, 0x82);
}

// The rows from 1 to 6 fit 75.6 * (1 - 1 / gain) cut to an integer: gain 2 gives 37.8, so 37, and
// gain 3 gives 50.4, so 50. Anything above 6 or below 1, zero and negative gains included, gives
// the top code 63.
TEST(ProgrammableGainCode, GainsToCodes) {
    struct {
        float gain;
        uint16_t code;
    } cases[] = {{1.0f, 0},   {2.0f, 37}, {3.0f, 50}, {6.0f, 63},
                 {12.0f, 63}, {0.5f, 63}, {0.0f, 63}, {-1.0f, 63}};
    for (const auto& c : cases) EXPECT_EQ(ProgrammableGainCode(c.gain), c.code) << c.gain;
}

// The helpers read the simulated board under its mutex and return a copy, so the lock is gone
// before the value is compared. The mutex is not recursive: don't call them while holding it.
class BoardControls : public testing::SimBoardFixture {
  protected:
    uint8_t SimControlB() {
        std::lock_guard<std::mutex> lock(SimUnit()->Mutex());
        return SimUnit()->board().ControlB();
    }
    size_t WordsWaiting() {
        std::lock_guard<std::mutex> lock(SimUnit()->Mutex());
        return SimUnit()->board().WordsWaiting();
    }
};

// The expected bit is `on` exclusive-or `activeLow`. Shadow and board are compared separately,
// since a control could update one and miss the other.
TEST_F(BoardControls, LampBitFollowsTheSwitchSense) {
    struct {
        int activeLow, on;
        bool bit;
    } cases[] = {{0, 1, true}, {0, 0, false}, {1, 1, false}, {1, 0, true}};
    for (Path path : {Path::Port, Path::Usb}) {
        Attach(path, "");
        for (const auto& c : cases) {
            unit.Sw1ActvLo = c.activeLow;
            SetLampSwitch(unit, c.on);
            EXPECT_EQ((unit.SAMode2 & kBLamp) != 0, c.bit) << testing::PathName(path) << c.activeLow << c.on;
            EXPECT_EQ((SimControlB() & kBLamp) != 0, c.bit) << testing::PathName(path) << c.activeLow << c.on;
        }
    }
}

TEST_F(BoardControls, OffsetDacWords) {
    struct {
        float volts, perCount;
        // `msb` inverts bit 15 of the word; `msb2` adds 2.5 V before the division, so 0 V becomes
        // 2.5 / 0.0001525 = 16393.
        int msb, msb2;
        uint16_t word;
    } cases[] = {
        {-1.0f, 0.0001525f, 1, 0, 0x6663},  // -6557 with bit 15 inverted
        {-1.0f, 0.0001525f, 0, 0, 0xE663},  // -6557 as 16 bits
        {0.0f, 0.0001525f, 0, 1, 16393},    // shifted by 2.5 V
        {1.0f, 0.0f, 1, 0, 0x8000},         // nothing written: the board's power-up word stays
    };
    for (Path path : {Path::Port, Path::Adapter, Path::Usb}) {
        for (const auto& c : cases) {
            // Attached again for every row, because the last one expects the power-up word and
            // would otherwise find the 16393 of the row before it.
            Attach(path, kDacWordFrames);
            unit.VoltsPerCount = c.perCount;
            unit.iDACmsb = c.msb;
            unit.iDACmsb2 = c.msb2;
            SetOffsetDac(unit, c.volts);
            EXPECT_EQ(SimDacWord(), c.word) << testing::PathName(path) << " " << c.volts << " " << c.msb;
        }
    }
}

// The USB detector types send the whole word in one command, in the address field. The plain board
// needs three register writes, high byte 0x12 first, then 0x34, then 0 to the base register; the
// vectors compare in order, so a reordering fails.
TEST(SetDacCounts, CommandByDetectorType) {
    struct {
        const char* epld;
        std::vector<SentCommand> sent;
    } cases[] = {
        {"QZ2005 CHILLUSB2", {{27, 0x1234, 0}}},
        {"AREA512x64USB2", {{27, 0x1234, 0}}},
        {"AREA1024x64USB2", {{27, 0x1234, 0}}},
        {"KTUSB1", {{14, 0x1234, 0}}},
        {"SIPDA", {{4, kBase + 2, 0x12}, {4, kBase + 1, 0x34}, {4, kBase + 0, 0}}},
    };
    for (const auto& c : cases) {
        UnitState unit;
        unit.BoardBase = kBase;
        SetText(unit.EPLDRev, c.epld);
        CommandCapture capture(unit);
        SetDacCounts(unit, 0x1234);
        EXPECT_EQ(capture.Sent(), c.sent) << c.epld;
    }
}

TEST(SetLampSwitch, UsbProbeModes) {
    constexpr uint16_t kWriteB = kBase + kRegControlB;
    struct {
        int mode;
        std::vector<uint8_t> codes;
        // A mode clears bits from 0x0F: mode 1 clears bit 0, mode 2 bit 1 and mode 3 both. Modes 0
        // and 10 leave the register alone.
        uint16_t probeRegister;  // after switching the lamp on from all-off
    } cases[] = {
        {0, {4}, 0x0F}, {1, {21}, 0x0E}, {2, {21, 4}, 0x0D},  {3, {21, 21}, 0x0C},
        {4, {4}, 0x0E}, {5, {4}, 0x0E},  {6, {25, 25}, 0x0D}, {7, {25, 4}, 0x0C},
        {8, {4}, 0x0E}, {9, {21}, 0x0E}, {10, {}, 0x0F},
    };
    for (const auto& c : cases) {
        UnitState unit;
        unit.BoardBase = kBase;
        SetText(unit.EPLDRev, "KTUSB1");
        unit.ProbeMode = c.mode;
        CommandCapture capture(unit);
        SetLampSwitch(unit, 1);
        std::vector<uint8_t> codes;
        for (const SentCommand& s : capture.Sent()) {
            codes.push_back(s.code);
            // Code 4 is the register write here, and it must go to control B; for the other codes
            // only their order is checked.
            if (s.code == 4) {
                EXPECT_EQ(s.address, kWriteB) << c.mode;
            }
        }
        EXPECT_EQ(codes, c.codes) << "probe mode " << c.mode;
        EXPECT_EQ(unit.ProbeCommandRegister, c.probeRegister) << "probe mode " << c.mode;
    }
}

TEST_F(BoardControls, TriggerInputReArmsOnlyWhenSeen) {
    Attach(Path::Port, "");
    uint32_t raw = 0;
    EXPECT_EQ(ReadTriggerInput(unit, &raw), 0);
    EXPECT_EQ(raw, 0u);
    {
        // The inner block releases the mutex before the next read of the board.
        std::lock_guard<std::mutex> lock(SimUnit()->Mutex());
        SimUnit()->board().ExternalTrigger();
    }
    EXPECT_EQ(ReadTriggerInput(unit, &raw), 1);
    EXPECT_EQ(raw & kTriggerSeen, kTriggerSeen);
    EXPECT_EQ(ReadTriggerInput(unit), 0);  // the re-arm cleared the latch
}

// The read itself is recorded as a command, so a count of one proves that no re-arm write followed
// it.
TEST(ReadTriggerInput, ClearBit7WritesNothing) {
    UnitState unit;
    unit.BoardBase = kBase;
    CommandCapture capture(unit);
    EXPECT_EQ(ReadTriggerInput(unit), 0);  // the fake answers 0x00
    ASSERT_EQ(capture.Sent().size(), 1u);  // the read of +13 only
}

TEST_F(BoardControls, IntegrationTimeReachesTheTimer) {
    Attach(Path::Port, "DetectorType=1\n");
    unit.DetectorFamily = 1;
    unit.SecPerCountLow = 0.0000005f;
    unit.SecPerCountHigh = 0.001024f;
    // 0.03 s is 60000 fast counts, still within 16 bits. The loop's 0.01 s stays on the fast clock
    // with 20000 counts, while 0.5 s would need 1000000 and so goes to the slow one.
    unit.Max_Int_No_Prescale = 0.03f;
    unit.MIN_INT_TIME_IN_MAN = 0.001f;
    unit.BoardTimed = 1;
    unit.SAMode = 0x80, unit.SAMode2 = 0x03, unit.SAMode3 = 0x01;
    for (float t : {0.01f, 0.5f}) {
        unit.IntegrationTime = t;
        ApplyIntegrationTime(unit);
        std::lock_guard<std::mutex> lock(SimUnit()->Mutex());
        // On the slow clock 0.5 s is 488.28 counts; cut to 488 that is 0.4997 s, inside the
        // tolerance.
        EXPECT_NEAR(SimUnit()->board().IntegrationSeconds(), t, 0.001) << t;
    }
    EXPECT_EQ(unit.SAMode2, 0x03);  // the preset put its shadow changes back
}

TEST_F(BoardControls, ClearDetectorEmptiesTheStoreAndKeepsTheShadows) {
    for (int newFifos : {1, 0}) {
        Attach(Path::Port, "NumPix=64\nFifoSizeK=1\nNewFIFOs=" + std::to_string(newFifos) + "\n");
        // The ini text describes the simulated board and these fields tell the driver about it;
        // the two must agree.
        unit.NewFIFOs = newFifos;
        unit.FifoSizeK = 1;
        unit.DetectorFamily = 2;
        unit.SecPerCountLow = 0.0000005f;
        unit.MIN_INT_TIME_IN_MAN = 0.00001f;
        unit.SAMode = 0x85, unit.SAMode2 = 0x03, unit.SAMode3 = 0x01;
        unit.IntegrationTime = 0.2f;
        // Three frames of 64 words, so the store has something to lose.
        MakeFrames(3);
        ClearDetector(unit);
        EXPECT_EQ(WordsWaiting(), 0u) << newFifos;
        EXPECT_EQ(unit.SAMode, 0x85);
        EXPECT_EQ(unit.SAMode2, 0x03);
        EXPECT_EQ(unit.SAMode3, 0x01);
        EXPECT_EQ(unit.IntegrationTime, 0.2f);
    }
}

// A USB unit without the FIFO flush bit and without a USB detector type is flushed by reading its store:
// only the words it holds, in a few exchanges, not its whole size word by word on every clear.
TEST_F(BoardControls, UsbFlushReadsOnlyWhatTheStoreHolds) {
    Attach(Path::Usb, "NumPix=64\nFifoSizeK=64\nNewFIFOs=0\n");
    unit.NewFIFOs = 0;
    unit.FifoSizeK = 64;
    unit.DetectorFamily = 2;
    auto packets = [&] { return SimUnit()->firmware().PacketCount(); };
    MakeFrames(2);
    // The packet counter keeps running, so the cost of a flush is the difference of two readings.
    const uint64_t before = packets();
    FlushDetector(unit);
    EXPECT_EQ(WordsWaiting(), 0u);
    // Two frames of 64 words: two reads each, a status look per 64 words, the readout switched off and on.
    EXPECT_LE(packets() - before, 2u * 128u + 8u);
    // The second flush finds an empty store, and the limit of four packets pins the cost of a
    // clear with nothing to read.
    const uint64_t empty = packets();
    FlushDetector(unit);
    EXPECT_LE(packets() - empty, 4u);
}

// Every status wait of the controls ends on a board that never gives the awaited bit: a floating bus
// (0xFF) for bit 7, a USB unit that stopped answering for the others.
TEST_F(BoardControls, StatusWaitsOfASilentBoardEnd) {
    Attach(Path::Port, "");
    unit.BoardBase = 0x3A0;  // nothing there
    const uint64_t start = clock.MonotonicMs();
    EXPECT_EQ(WaitTriggerStatus(unit), 1);
    // A lower limit: the wait must use its whole time before giving up, not return at the first
    // bad status.
    EXPECT_GE(clock.MonotonicMs() - start, kStatusWaitMs);

    Attach(Path::Usb, "MissingReplies=1\n");
    unit.SAMode = 0x85;
    // These calls have no result to compare; returning at all is what is tested, together with the
    // shadow checked at the end.
    ClearDetector(unit);
    PresetTimerRemote(unit);
    PresetTimer(unit);
    EXPECT_EQ(WaitTriggerStatus(unit), 1);
    EXPECT_EQ(unit.SAMode, 0x85);
}

// A working board stays attached although NoBoard is set, so any write that slipped through would
// change control B or the DAC word.
TEST_F(BoardControls, NoBoardTouchesNothing) {
    Attach(Path::Port, kDacWordFrames);
    unit.NoBoard = 1;
    unit.SAMode2 = 0x03;
    const uint8_t before = SimControlB();
    SetLampSwitch(unit, 1);
    SetOffsetDac(unit, -1.0f);
    FlushDetector(unit);
    ClearDetector(unit);
    SetReadoutEnable(unit, 0);
    EXPECT_EQ(NoPixelData(unit), 1);
    EXPECT_EQ(StatusBit0(unit), 0);
    EXPECT_EQ(SimControlB(), before);
    EXPECT_EQ(SimDacWord(), 0x8000);
}

}  // namespace
}  // namespace vrn32
