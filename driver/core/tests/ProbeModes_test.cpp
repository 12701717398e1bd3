/*
 * Drives the probe and control-register functions on a unit in memory and checks two results: the
 * shadow registers they leave in the unit, and the command codes they send. A capture bound to the
 * unit records the packets, so no hardware is needed. Waits advance a manual clock, which lets the
 * tests measure them exactly. The register-packing and gain tests set NoBoard and look at the
 * shadows alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CommandCapture.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "vrn32/Accessories.h"
#include "vrn32/BoardControls.h"
#include "vrn32/ProbeModes.h"

namespace vrn32::testing {
namespace {

// A USB unit whose packets are recorded; waits run on a manual clock.
class ProbeModes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AllocateUnitArrays(unit), 1);
        unit.BoardBase = 0x300;
        SetText(unit.EPLDRev, "QZ2005 CHILLUSB2");
        unit.ProbeRefEnabled = 1;
    }
    void TearDown() override { ReleaseUnitArrays(unit); }
    // Returns the codes sent since the previous call and so empties the record. A call whose
    // result is dropped discards what came before.
    std::vector<uint8_t> Codes() {
        std::vector<uint8_t> codes;
        for (const SentCommand& c : capture.SentSinceLast()) codes.push_back(c.code);
        return codes;
    }
    // Members are built in this order and destroyed in reverse: the clock must outlive the scope
    // that installs it, and the unit must outlive the capture that refers to it.
    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
    UnitState unit;
    CommandCapture capture{unit};
};

TEST_F(ProbeModes, ProbeReferenceByMode) {
    struct Case {
        int mode, flag;
        uint16_t registerAfter;  // from 0x000F
        std::vector<uint8_t> codes;
    };
    // Switching the reference on normally clears bit 0x0004, 0x000F to 0x000B, and off leaves it
    // set; mode 9 is the other way round. The mode also picks the command: mode 8 writes a
    // register, and mode 0 sends nothing but still updates the shadow.
    const Case cases[] = {
        {1, 1, 0x000B, {kCmdProbeCommand}},
        {3, 0, 0x000F, {kCmdProbeCommand}},
        {9, 1, 0x000F, {kCmdProbeCommand}},  // mode 9: the reference bit stays set for "on"
        {9, 0, 0x000B, {kCmdProbeCommand}},
        {8, 1, 0x000B, {kCmdWriteRegister}},
        {0, 1, 0x000B, {}},
    };
    for (const Case& c : cases) {
        unit.ProbeMode = c.mode;
        unit.ProbeCommandRegister = 0x000F;
        // Drops packets left from the previous case.
        Codes();
        const uint64_t before = clock.MonotonicMs();
        EXPECT_EQ(ProbeReference(unit, c.flag), 0) << c.mode;
        EXPECT_EQ(unit.ProbeCommandRegister, c.registerAfter) << c.mode << "/" << c.flag;
        EXPECT_EQ(Codes(), c.codes) << c.mode << "/" << c.flag;
        // The 500 ms settling time passes in every case, including mode 0, where no packet goes
        // out.
        EXPECT_EQ(clock.MonotonicMs() - before, 500u);
    }
    // A disabled reference is refused with -2 before the shadow changes, unlike the non-USB
    // refusal below.
    unit.ProbeRefEnabled = 0;
    unit.ProbeCommandRegister = 0x000F;
    EXPECT_EQ(ProbeReference(unit, 1), -2);
    EXPECT_EQ(unit.ProbeCommandRegister, 0x000F);
    unit.ProbeRefEnabled = 1;
    unit.IsUsbUnit = 0;
    EXPECT_EQ(ProbeReference(unit, 1), -1);
    EXPECT_EQ(unit.ProbeCommandRegister, 0x000B);  // updated before the refusal
}

TEST_F(ProbeModes, CalibrationSourceSendsTheRegisterAndWaits) {
    const uint64_t before = clock.MonotonicMs();
    EXPECT_EQ(ProbeCalsource(unit, 1), 0);
    // On clears bit 0x0008, giving 0x0007. Off sets it again, and the last check shows that this
    // happens even when the call returns -1 for a unit that is not USB.
    EXPECT_EQ(unit.ProbeCommandRegister, 0x0007);
    EXPECT_EQ(clock.MonotonicMs() - before, 1500u);
    EXPECT_EQ(Codes(), std::vector<uint8_t>{kCmdProbeCommand});
    unit.IsUsbUnit = 0;
    EXPECT_EQ(ProbeCalsource(unit, 0), -1);
    EXPECT_EQ(unit.ProbeCommandRegister, 0x000F);
}

TEST_F(ProbeModes, ModeNineSwitchesToTheExternalSource) {
    unit.Sw1ActvLo = 0;
    ChangeProbeMode(unit, 9);
    EXPECT_EQ(unit.ProbeMode, 9);
    EXPECT_EQ(unit.LampOn, 0);
    EXPECT_EQ(unit.SAMode2 & kBOpticSwitch2, 0);
    EXPECT_EQ(unit.ProbeCommandRegister & kProbeReferenceOff, kProbeReferenceOff);
    ChangeProbeMode(unit, 2);
    EXPECT_EQ(unit.LampOn, 1);
}

// The integration time is applied after the shadows are set: at 0.1 s it keeps the clock-select bit (A bit 1)
// set, so values with that bit come back as set, bits 24-31 dropped.
TEST_F(ProbeModes, ControlRegisterPackingRoundTrips) {
    unit.NoBoard = 1;  // shadows only
    unit.IntegrationTime = 0.1f;
    for (int packed : {0x00123456, 0x7F02FF01, -1, 0x00FFFFFF, 0x0002000F}) {
        SetControlRegs(unit, packed);
        // A is the high byte, B the middle and C the low one. For 0x7F02FF01 they are 0x02, 0xFF
        // and 0x01, which add up to 0x02FF01.
        EXPECT_EQ(unit.SAMode * 65536 + unit.SAMode2 * 256 + unit.SAMode3, packed & 0xFFFFFF) << packed;
    }
}

TEST_F(ProbeModes, GainMuxAndAreaBits) {
    unit.NoBoard = 1;
    unit.SAMode2 = 0;
    // The bit is inverted against the argument: gain 0 sets it, gain 1 clears it.
    ChangeGain(unit, 0);
    EXPECT_EQ(unit.SAMode2 & kBLowGain, kBLowGain);
    ChangeGain(unit, 1);
    EXPECT_EQ(unit.SAMode2 & kBLowGain, 0);

    unit.DetectorFamily = 2;
    ChangeDetectorMuxSettings(unit, 7);
    EXPECT_EQ(unit.SAMode3 & 0x06, 0);  // other families: nothing
    unit.DetectorFamily = 1;
    ChangeDetectorMuxSettings(unit, 7);
    EXPECT_EQ(unit.SAMode3 & 0x06, 0x06);
    // The gain call above left this bit clear, so the mux setting writes B as well as C.
    EXPECT_EQ(unit.SAMode2 & kBLowGain, kBLowGain);

    struct Case {
        const char* epldRev;
        int family;
        uint8_t binC, clampB, clampC;
    };
    // The board name and the family together choose the bits. The 1024x64 board bins through C and
    // clamps through B, the other area board uses C for both, and family 2 gets no bits even under
    // an area name.
    const Case cases[] = {
        {"QZ AREA1024x64USB2", 5, 0x20, 0x80, 0x00},
        {"QZ AREA256", 5, 0x06, 0x00, 0x04},
        {"QZ AREA256", 2, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        SetText(unit.EPLDRev, c.epldRev);
        unit.DetectorFamily = c.family;
        unit.SAMode2 = unit.SAMode3 = 0;
        unit.AreaBinAllRows = unit.AreaClamp = 0;
        SetAreaBinAllRows(unit, 1);
        EXPECT_EQ(unit.SAMode3, c.binC) << c.epldRev << " " << c.family;
        EXPECT_EQ(unit.AreaBinAllRows, c.family == 5 ? 1 : 0);
        // Cleared again because the two settings can share C: on AREA256 the binning bits 0x06
        // already include the clamp's 0x04, and would hide whether the clamp set it.
        unit.SAMode2 = unit.SAMode3 = 0;
        SetAreaClamp(unit, 1);
        EXPECT_EQ(unit.SAMode2, c.clampB) << c.epldRev;
        EXPECT_EQ(unit.SAMode3, c.clampC) << c.epldRev;
    }
}

}  // namespace
}  // namespace vrn32::testing
