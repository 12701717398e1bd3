/*
 * Checks which commands the accessory functions send and how they keep the probe command register.
 * One table of calls runs against units that must receive the commands and units that must not,
 * with a capture on a fresh unit recording what was sent.
 */
#include "vrn32/Accessories.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "CommandCapture.h"

namespace vrn32 {
namespace {

using testing::CommandCapture;
using testing::SentCommand;

struct SenderCase {
    const char* what;
    std::function<void(UnitState&)> call;
    std::vector<SentCommand> sent;
};

// Temperatures lose their fraction and go out as one two's complement byte: -126.7 becomes -126,
// sent as 0x82, and -1 becomes 0xFF. Where a call sends two commands their order counts too,
// because the lists are compared element by element.
const SenderCase kSenderCases[] = {
    {"fan on-temperature -126.7", [](UnitState& u) { SetFanOnTemperature(u, -126.7f); }, {{22, 0x82, 0}}},
    {"fan on-temperature 40.9", [](UnitState& u) { SetFanOnTemperature(u, 40.9f); }, {{22, 40, 0}}},
    {"fan hysteresis -1", [](UnitState& u) { SetFanHysteresis(u, -1.0f); }, {{23, 0xFF, 0}}},
    {"fan configuration", [](UnitState& u) { SetFanConfig(u, 0x1234); }, {{24, 0x1234, 0}}},
    {"fan always on", [](UnitState& u) { FanSwitchOn(u); }, {{23, 0x81, 0}, {22, 0x82, 0}}},
    {"fan never on", [](UnitState& u) { FanSwitchOff(u); }, {{22, 0x7F, 0}, {23, 0x7E, 0}}},
    {"optic switch 2 on", [](UnitState& u) { SetOpticSwitch2(u, 1); }, {{25, 1, 0}}},
    {"probe reference", [](UnitState& u) { SetProbeReference(u, 2); }, {{26, 2, 0}}},
};

TEST(AccessorySenders, CommandsAndArguments) {
    for (const char* epld : {"KTUSB1", "QZ CHILLUSB2", "AREA1024x64USB2", "AREA512x64USB2"}) {
        for (const SenderCase& c : kSenderCases) {
            UnitState unit;
            SetText(unit.EPLDRev, epld);
            CommandCapture capture(unit);
            c.call(unit);
            EXPECT_EQ(capture.Sent(), c.sent) << epld << ": " << c.what;
        }
    }
}

TEST(AccessorySenders, OtherUnitsSendNothing) {
    for (int noBoard : {0, 1}) {
        for (const SenderCase& c : kSenderCases) {
            UnitState unit;
            // Each pass has just one reason for silence: an unsupported type with a board, then a
            // supported type without one.
            SetText(unit.EPLDRev, noBoard ? "KTUSB1" : "NIRMUX1");
            unit.NoBoard = noBoard;
            CommandCapture capture(unit);
            c.call(unit);
            EXPECT_TRUE(capture.Sent().empty()) << c.what;
        }
    }
}

// Active low inverts only the argument sent: on sends 0 and off sends 1, while the register bit is
// still clear for on and set for off.
TEST(SetOpticSwitch2, ActiveLowAndTheProbeRegister) {
    UnitState unit;
    SetText(unit.EPLDRev, "KTUSB1");
    unit.Lamp2ActvLo = 1;
    CommandCapture capture(unit);
    SetOpticSwitch2(unit, 1);
    EXPECT_EQ(capture.SentSinceLast(), (std::vector<SentCommand>{{25, 0, 0}}));
    EXPECT_EQ(unit.ProbeCommandRegister & kProbeLamp2Off, 0);
    SetOpticSwitch2(unit, 0);
    EXPECT_EQ(capture.SentSinceLast(), (std::vector<SentCommand>{{25, 1, 0}}));
    EXPECT_EQ(unit.ProbeCommandRegister & kProbeLamp2Off, kProbeLamp2Off);
}

TEST(SetOpticSwitch2, UnitWithoutCommandsStillKeepsTheRegister) {
    UnitState unit;
    SetText(unit.EPLDRev, "NIRMUX1");
    unit.ProbeCommandRegister = 0x000F;
    SetOpticSwitch2(unit, 1);
    // Only bit 0x02 is cleared: 0x000F becomes 0x000D.
    EXPECT_EQ(unit.ProbeCommandRegister, 0x000D);
}

TEST(ProbeLamps, UnitsThatAreNotUsbReportFailureAfterTheRegister) {
    UnitState unit;
    EXPECT_EQ(ProbeLamp1(unit, 1), -1);
    EXPECT_EQ(ProbeLamp2(unit, 1), -1);
    // Despite both -1 results the two lowest bits are clear, so failure does not mean the register
    // was left alone.
    EXPECT_EQ(unit.ProbeCommandRegister, 0x000C);
}

}  // namespace
}  // namespace vrn32
