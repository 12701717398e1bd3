// The cooler set point through the exports of a loaded copy brought up on simulated units of every kind: the
// value read back is the one the unit holds, a set point beyond the unit's range the end of that range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "LoadedCopy.h"
#include "UnitSetupFixture.h"
#include "vrn32/VrnExports.h"

namespace vrn32::testing {
namespace {

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";

struct UnitKind {
    const char* what;
    const char* epldRev;
    const char* units;
    uint32_t interfaceType;
    float low, high;  // the range the exports give
};

// A USB unit whose detector takes board codes: its linear model (0.5 C a code from -60 C) in an 8-bit DAC. The
// other kinds' codes are walked without a copy (Housekeeping_test); one bring-up here, as it takes seconds.
const UnitKind kKinds[] = {
    {"USB, board codes", "QZ20050614 SIPDA", "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n", 4, -60.0f, 67.5f},
};

class CoolerSetPointRoad : public LoadedCopy {};

TEST_F(CoolerSetPointRoad, TheValueReadBackIsTheOneTheUnitHolds) {
    for (const UnitKind& k : kKinds) {
        SCOPED_TRACE(k.what);
        UnitSetup setup;
        setup.epldRev = k.epldRev;
        setup.tsVer = 3, setup.tsBeta = 0.5, setup.tsOffset = 60.0, setup.tsNumber = 1.0;
        Describe(k.units);
        Install(setup.serial, k.interfaceType);
        WriteUnitSetup(setup, kSetup, kDefaults);
        LoadAndInit(kSetup);
        if (HasFatalFailure()) return;
        float low = 0, high = 0;
        Get<decltype(&::VRN_GetCCDTempRange)>("VRN_GetCCDTempRange")(&low, &high);
        EXPECT_NEAR(low, k.low, 0.001);
        EXPECT_NEAR(high, k.high, 0.001);
        // In range the board keeps the value as given.
        const struct {
            float typed, held;
        } values[] = {{low + 10.25f, low + 10.25f}, {low - 30.0f, low}, {high + 30.0f, high}, {-1e30f, low}, {1e30f, high}};
        for (const auto& v : values) {
            SCOPED_TRACE(v.typed);
            float t = v.typed;
            Get<decltype(&::VRN_SetCCDTemp)>("VRN_SetCCDTemp")(&t, 1);
            float back = 0;
            int enable = 0;
            Get<decltype(&::VRN_GetCCDTempCommand)>("VRN_GetCCDTempCommand")(&back, &enable);
            EXPECT_EQ(enable, 1);
            EXPECT_NEAR(back, v.held, 0.001);
            EXPECT_GE(back, low);
            EXPECT_LE(back, high);
        }
        UnloadAndDiscard();
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace vrn32::testing
