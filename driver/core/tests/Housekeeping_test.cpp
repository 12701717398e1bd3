/*
 * Checks the conversions between cooler temperatures and converter codes, the set-point limits
 * derived from them, and the register traffic that carries them. The table tests fill a fresh
 * UnitState for each row: one goes from counts to degrees, one from a requested temperature to the
 * commands sent, and one feeds the reported limits back into the set-point command to show that
 * the two agree. The MuxAdc tests run against a simulated board instead, and compare both the
 * unit's stored control bytes and the board's own registers after channel reads and a state
 * restore.
 */
#include "vrn32/Housekeeping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CommandCapture.h"
#include "SimBoardFixture.h"
#include "vrn32/BoardControls.h"

namespace vrn32 {
namespace {

using testing::CommandCapture;
using testing::Path;
using testing::SentCommand;

constexpr uint16_t kBase = 0x310;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row gives the calibration, the raw reading and the expected degrees. Counts are a float, so
// a row can also hold a reading outside 0 to 255 or one that is not a number.
struct CountsCase {
    const char* what;
    int family, tsVer, adBias;
    double beta, offset, number;
    float counts;
    float degC;
};

// Linear rows are counts x beta - offset: 100 x 0.5 - 60 = -10. The bias is added to the counts
// before they are limited to 0..255, so 5 - 10 becomes 0 and gives -60, and 300 becomes 255 and
// gives 67.5. The thermistor rows take beta / ln((offset - counts) x number) - 273, where (200 -
// 100) x 0.1 = 10. When that logarithm does not exist or is zero, the answer is a fixed -50.
const CountsCase kCountsCases[] = {
    {"family 3 at 0", 3, 2, 0, 0, 0, 0, 0.0f, -29.096f},
    {"family 3 at 255", 3, 2, 0, 0, 0, 0, 255.0f, 54.937f},
    {"thermistor at its offset", 2, 2, 0, 3000, 200, 0.1, 200.0f, -50.0f},
    {"thermistor above its offset", 2, 2, 0, 3000, 200, 0.1, 250.0f, -50.0f},
    {"thermistor with ln 1 = 0", 2, 2, 0, 3000, 200, 0.1, 190.0f, -50.0f},
    {"thermistor", 2, 2, 0, 3000, 200, 0.1, 100.0f, float(3000 / std::log(10.0) - 273.0)},
    {"linear", 2, 3, 0, 0.5, 60, 1, 100.0f, -10.0f},
    {"linear, bias", 2, 4, 10, 0.5, 60, 1, 100.0f, -5.0f},
    {"counts above the range", 2, 3, 0, 0.5, 60, 1, 300.0f, 67.5f},
    {"bias below the range", 2, 3, -10, 0.5, 60, 1, 5.0f, -60.0f},
    {"not a number", 2, 3, 0, 0.5, 60, 1, kNaN, -60.0f},
    {"no sensor", 2, 1, 0, 0.5, 60, 1, 100.0f, 0.0f},
};

TEST(MuxCountsToTemperature, SensorModels) {
    for (const CountsCase& c : kCountsCases) {
        UnitState unit;
        unit.DetectorFamily = c.family;
        unit.TsVer = c.tsVer;
        unit.ADbias = c.adBias;
        unit.tsBeta = c.beta, unit.tsOffset = c.offset, unit.tsNumber = c.number;
        EXPECT_NEAR(MuxCountsToTemperature(unit, c.counts), c.degC, 0.001) << c.what;
    }
    // Without a board the answer is 0 even though a sensor model is selected.
    UnitState unit;
    unit.TsVer = 3;
    unit.NoBoard = 1;
    EXPECT_EQ(MuxCountsToTemperature(unit, 100.0f), 0.0f);
}

// One row pairs a requested temperature with the value handed back and the full command list. The
// two can differ, because the return value follows the limited code, and for KTUSB1 the truncated
// one.
struct SetPointCase {
    const char* what;
    const char* epld;
    int family, tsVer, enable, daBias;
    double beta, offset, number;
    float t;
    float returned;
    std::vector<SentCommand> sent;
};

// Full register addresses, so a row matches only when the unit's BoardBase is kBase.
constexpr uint16_t kEnable = kBase + kRegCoolerEnable, kCode = kBase + kRegCoolerDac;

// KTUSB1 codes are 7.3728 x t + 131.072, cut to a whole number within 0..1023: 25 C gives 315.392,
// so 315 is sent and about 24.947 C is returned. The SIPDA rows stop at 255 and return an in-range
// request unchanged. Their linear code is (t + offset) / beta, here (-10 + 60) / 0.5 = 100; the
// thermistor's is 200 - e^(300 / (27 + 273)) = 197.28, sent as 197. With the cooler off, SIPDA
// rows send code 0 but still return the limited temperature.
const SetPointCase kSetPointCases[] = {
    {"KTUSB1 -20 C", "KTUSB1", 2, 2, 1, 0, 0, 0, 0, -20.0f, -17.778f, {{4, kEnable, 1}, {3, 0, 0}}},
    {"KTUSB1 25 C",
     "KTUSB1",
     2,
     2,
     0,
     0,
     0,
     0,
     0,
     25.0f,
     float((315 - 131.072) / 7.3728),
     {{4, kEnable, 0}, {3, 315, 0}}},
    {"KTUSB1 far above",
     "KTUSB1",
     2,
     2,
     1,
     0,
     0,
     0,
     0,
     1000.0f,
     float((1023 - 131.072) / 7.3728),
     {{4, kEnable, 1}, {3, 1023, 0}}},
    {"KTUSB1 not a number",
     "KTUSB1",
     2,
     2,
     1,
     0,
     0,
     0,
     0,
     kNaN,
     float(-131.072 / 7.3728),
     {{4, kEnable, 1}, {3, 0, 0}}},
    {"CHILLUSB2", "CHILLUSB2", 2, 3, 1, 0, 0.5, 60, 1, -10.0f, -10.0f, {{4, kEnable, 1}, {3, 100, 0}}},
    {"AREA512x64USB2 zero beta",
     "AREA512x64USB2",
     5,
     3,
     1,
     0,
     0,
     60,
     1,
     -10.0f,
     -60.0f,
     {{4, kEnable, 1}, {3, 0, 0}}},
    {"board, cooler off", "SIPDA", 2, 3, 0, 0, 0.5, 60, 1, -10.0f, -10.0f, {{4, kEnable, 0}, {4, kCode, 0}}},
    {"board, family 3", "SIPDA", 3, 2, 1, 0, 0, 0, 0, 0.0f, 0.0f, {{4, kEnable, 1}, {4, kCode, 98}}},
    {"board, thermistor", "SIPDA", 2, 2, 1, 0, 300, 200, 1, 27.0f, 27.0f, {{4, kEnable, 1}, {4, kCode, 197}}},
    {"board, thermistor at 0 K",
     "SIPDA",
     2,
     2,
     1,
     0,
     300,
     200,
     1,
     -273.0f,
     float(300 / std::log(200.0) - 273.0),
     {{4, kEnable, 1}, {4, kCode, 0}}},
    {"board, thermistor number 0",
     "SIPDA",
     2,
     2,
     1,
     0,
     300,
     200,
     0,
     27.0f,
     27.0f,
     {{4, kEnable, 1}, {4, kCode, 0}}},
    {"board, linear", "SIPDA", 2, 3, 1, 0, 0.5, 60, 1, -10.0f, -10.0f, {{4, kEnable, 1}, {4, kCode, 100}}},
    {"board, linear zero beta",
     "SIPDA",
     2,
     3,
     1,
     0,
     0,
     60,
     1,
     -10.0f,
     -10.0f,
     {{4, kEnable, 1}, {4, kCode, 0}}},
    {"board, DAC model with bias",
     "SIPDA",
     2,
     4,
     1,
     10,
     0,
     0,
     0,
     0.0f,
     0.0f,
     {{4, kEnable, 1}, {4, kCode, 115}}},
    {"board, code above the range",
     "SIPDA",
     2,
     3,
     1,
     0,
     0.5,
     60,
     1,
     500.0f,
     67.5f,
     {{4, kEnable, 1}, {4, kCode, 255}}},
    {"board, far above with the cooler off",
     "SIPDA",
     2,
     3,
     0,
     0,
     0.5,
     60,
     1,
     1e6f,
     67.5f,
     {{4, kEnable, 0}, {4, kCode, 0}}},
    // Far enough above that the code with its bias would wrap in 16 bits: still the top of the range.
    {"board, far above, DAC model",
     "SIPDA",
     2,
     4,
     1,
     10,
     0,
     0,
     0,
     1e5f,
     float((255 - 10 + 888.15) * 0.27462 - 273.0),
     {{4, kEnable, 1}, {4, kCode, 255}}},
    {"board, far below, DAC model with bias",
     "SIPDA",
     2,
     4,
     1,
     10,
     0,
     0,
     0,
     -200.0f,
     float((-10 + 888.15) * 0.27462 - 273.0),
     {{4, kEnable, 1}, {4, kCode, 0}}},
    {"no sensor", "KTUSB1", 2, 1, 1, 0, 0, 0, 0, 5.0f, 5.0f, {}},
};

// The whole command list is compared, so the enable write must come before the code, and a unit
// with TsVer 1 must send nothing at all.
TEST(SetCCDTempCommand, CodesByDetectorType) {
    for (const SetPointCase& c : kSetPointCases) {
        UnitState unit;
        unit.BoardBase = kBase;
        SetText(unit.EPLDRev, c.epld);
        unit.DetectorFamily = c.family;
        unit.TsVer = c.tsVer;
        unit.CCDCoolerEnable = c.enable;
        unit.DAbias = c.daBias;
        unit.tsBeta = c.beta, unit.tsOffset = c.offset, unit.tsNumber = c.number;
        CommandCapture capture(unit);
        EXPECT_NEAR(SetCCDTempCommand(unit, c.t), c.returned, 0.001) << c.what;
        EXPECT_EQ(capture.Sent(), c.sent) << c.what;
    }
}

// The expected limits are the temperatures at the two end codes, ordered by temperature and not by
// code.
struct RangeCase {
    const char* what;
    const char* epld;
    int family, tsVer, daBias;
    double beta, offset, number;
    float low, high;  // infinite: no limit that side
};

constexpr float kNoLimit = std::numeric_limits<float>::infinity();

// The limits come from putting the end codes through the inverse formula: CHILLUSB2 reaches 1023 x
// 0.5 - 60 = 451.5, while the linear SIPDA row stops at 255 x 0.5 - 60 = 67.5. A negative beta
// swaps the ends, so code 255 gives the low limit, 255 x -0.5 - 60 = -187.5. A bias of 10 shifts
// both ends down by 10 codes, to -10 and 245. Where a zero factor leaves no usable formula, both
// sides are infinite.
const RangeCase kRangeCases[] = {
    {"KTUSB1", "KTUSB1", 2, 2, 0, 0, 0, 0, float(-131.072 / 7.3728), float((1023 - 131.072) / 7.3728)},
    {"CHILLUSB2", "CHILLUSB2", 2, 3, 0, 0.5, 60, 1, -60.0f, 451.5f},
    {"CHILLUSB2 falling", "CHILLUSB2", 2, 3, 0, -0.5, 60, 1, -571.5f, -60.0f},
    {"AREA512x64USB2 zero beta", "AREA512x64USB2", 5, 3, 0, 0, 60, 1, -kNoLimit, kNoLimit},
    {"board, DAC model", "SIPDA", 2, 4, 0, 0, 0, 0, float(888.15 * 0.27462 - 273.0),
     float((255 + 888.15) * 0.27462 - 273.0)},
    {"board, DAC model with bias", "SIPDA", 2, 4, 10, 0, 0, 0, float((-10 + 888.15) * 0.27462 - 273.0),
     float((245 + 888.15) * 0.27462 - 273.0)},
    {"board, family 3", "SIPDA", 3, 2, 0, 0, 0, 0, float((7 + 888.15) * 0.27462 - 273.0),
     float((262 + 888.15) * 0.27462 - 273.0)},
    {"board, linear", "SIPDA", 2, 3, 0, 0.5, 60, 1, -60.0f, 67.5f},
    {"board, linear falling", "SIPDA", 2, 3, 0, -0.5, 60, 1, -187.5f, -60.0f},
    // The thermistor's code never reaches the top of the DAC: no upper limit.
    {"board, thermistor", "SIPDA", 2, 2, 0, 300, 200, 1, float(300 / std::log(200.0) - 273.0), kNoLimit},
    {"board, linear zero beta", "SIPDA", 2, 3, 0, 0, 60, 1, -kNoLimit, kNoLimit},
    {"board, thermistor number 0", "SIPDA", 2, 2, 0, 300, 200, 0, -kNoLimit, kNoLimit},
    {"no sensor", "SIPDA", 2, 1, 0, 0.5, 60, 1, -kNoLimit, kNoLimit},
};

// The range is the one the codes give: a limit set as the set point gives the end code of the DAC and is kept
// as it is; a step beyond it is kept as the limit.
TEST(CoolerSetPointRange, ByUnitKind) {
    for (const RangeCase& c : kRangeCases) {
        UnitState unit;
        unit.BoardBase = kBase;
        SetText(unit.EPLDRev, c.epld);
        unit.DetectorFamily = c.family;
        unit.TsVer = c.tsVer;
        unit.CCDCoolerEnable = 1;
        unit.DAbias = c.daBias;
        unit.tsBeta = c.beta, unit.tsOffset = c.offset, unit.tsNumber = c.number;
        const CoolerRange range = CoolerSetPointRange(unit);
        for (const auto& [got, expected] : {std::pair{range.low, c.low}, std::pair{range.high, c.high}}) {
            // Infinity minus infinity is not a number, so infinite limits are compared for
            // equality and not by distance.
            if (std::isinf(expected)) {
                EXPECT_EQ(got, expected) << c.what;
            } else {
                EXPECT_NEAR(got, expected, 0.001) << c.what;
            }
        }
        // Only the SIPDA rows with a sensor go on to the round trip, since the end codes expected
        // below are those of a code that ends at 255.
        const bool board = std::string(c.epld) == "SIPDA" && c.tsVer != 1;
        if (!board) continue;
        // Tells whether the temperature rises with the code. For TsVer 2 the sign of number counts
        // as well as that of beta. This decides which end code belongs to the low limit: with beta
        // -0.5, -187.5 C must send 255.
        const bool rises = c.family == 3 || c.tsVer == 4 || c.beta * (c.tsVer == 2 ? c.number : 1.0) > 0;
        for (const auto& [limit, word] : {std::pair{range.low, rises ? 0 : 255}, std::pair{range.high, rises ? 255 : 0}}) {
            if (std::isinf(limit)) continue;
            CommandCapture capture(unit);
            // Exact equality is intended: a limit that came back even slightly changed would show
            // that the range and the set-point command round differently.
            EXPECT_EQ(SetCCDTempCommand(unit, limit), limit) << c.what;
            // The code is the last command sent, after the enable write.
            EXPECT_EQ(capture.Sent().back(), (SentCommand{4, kCode, static_cast<uint16_t>(word)})) << c.what;
            // The nearest float outside the range, the smallest overshoot there is, must already
            // be pulled back to the limit.
            const float beyond = std::nextafter(limit, limit == range.low ? -kNoLimit : kNoLimit);
            EXPECT_EQ(SetCCDTempCommand(unit, beyond), limit) << c.what;
        }
    }
}

class MuxAdc : public testing::SimBoardFixture {
  protected:
    // Reads the simulated board's register under its mutex; the value is copied out before the
    // lock is released.
    uint8_t SimControlB() {
        std::lock_guard<std::mutex> lock(SimUnit()->Mutex());
        return SimUnit()->board().ControlB();
    }
};

// The simulated detector sits at 25 C: with the linear model (0.5 C per count, offset 60 C) its channel reads
// 170 counts, a byte that a signed read would turn negative.
TEST_F(MuxAdc, DetectorChannelOnEveryPath) {
    for (Path path : {Path::Port, Path::Adapter, Path::NidaqPorts, Path::NidaqCard, Path::Usb}) {
        // The same calibration goes to the simulated unit as text and to the driver state by hand
        // below. Both must agree for 170 counts to come back as 170 x 0.5 - 60 = 25 C.
        Attach(path, "TsVer=3\ntsBeta=0.5\ntsOffset=60\n");
        unit.TsVer = 3, unit.tsBeta = 0.5, unit.tsOffset = 60;
        unit.SAMode2 = 0x80;
        EXPECT_NEAR(ReadMuxChannel(unit, 0, 4), 170.0f, 1.0f) << testing::PathName(path);
        EXPECT_NEAR(ReadMuxAdcAveraged(unit), 25.0f, 0.5f) << testing::PathName(path);
        EXPECT_EQ(ReadMuxChannel(unit, 2, 4) >= 0.0f, true);
        // Selecting channel 2 replaces only the channel bits: 0x80 becomes 0x82, with the top bit
        // kept. The stored byte and the board's register must both show it, or a later write from
        // the stored byte would change the board's setting.
        EXPECT_EQ(unit.SAMode2, 0x82) << testing::PathName(path);
        EXPECT_EQ(SimControlB(), 0x82) << testing::PathName(path);
    }
}

// A conversion count of zero or below gives 0 rather than an average over nothing, and so does a
// unit without a board.
TEST_F(MuxAdc, NoConversionsAndNoBoardReadZero) {
    Attach(Path::Port, "");
    EXPECT_EQ(ReadMuxChannel(unit, 1, 0), 0.0f);
    EXPECT_EQ(ReadMuxChannel(unit, 1, -3), 0.0f);
    unit.NoBoard = 1;
    EXPECT_EQ(ReadMuxChannel(unit, 1, 4), 0.0f);
}

TEST_F(MuxAdc, RestoreBoardStateRewritesTheBoard) {
    Attach(Path::Port, kDacWordFrames);
    // Sets only the stored bytes, so the register values checked below can reach the board only
    // through RestoreBoardState.
    unit.SAMode = 0x81, unit.SAMode2 = 0x8B, unit.SAMode3 = 0x01;
    unit.VoltsPerCount = 0.0001525f;
    unit.iDACmsb = 1;
    unit.OffsetVoltage = -1.0f;
    unit.TsVer = 3, unit.tsBeta = 0.5, unit.tsOffset = 60;
    RestoreBoardState(unit);
    {
        // The inner scope releases the mutex before the next register write goes to the same
        // simulated unit.
        std::lock_guard<std::mutex> lock(SimUnit()->Mutex());
        EXPECT_EQ(SimUnit()->board().ControlB(), 0x8B);
        EXPECT_EQ(SimUnit()->board().ControlC(), 0x01);
    }
    unit.SAMode2 = 0x03;  // lamp off for the dark frame
    WriteRegister(unit, kRegControlB, unit.SAMode2);
    // The offset voltage is restored too: 1.0 / 0.0001525 is about 6557 counts, and -1 V lies that
    // far below mid-scale, 32768 - 6557 = 26211, which is 0x6663.
    EXPECT_EQ(SimDacWord(), 0x6663);
}

}  // namespace
}  // namespace vrn32
