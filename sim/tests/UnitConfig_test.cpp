/*
 * Checks how a units.ini description becomes a SimConfig, above all what happens to missing and
 * unusable values. Three tests load through LoadSimConfig from a SimHome directory, two of them
 * after writing the file there; the last hands its text straight to ParseSimConfig. A bad setting
 * does not fail the load: it falls back to a default or is moved into range, and the settings
 * around it still count.
 */
#include "sim/UnitConfig.h"

#include <gtest/gtest.h>

#include <sstream>

#include "SimTestSupport.h"

namespace {

using sim::testing::SimHome;

TEST(UnitConfig, NoFileGivesOneUsbUnitWithTwoThousandPixels) {
    SimHome sim;
    auto config = sim::LoadSimConfig(sim.home.path());
    // ASSERT stops the test here on a wrong count, since the lines below index units[0].
    ASSERT_EQ(config.units.size(), 1u);
    EXPECT_EQ(config.units[0].iface, sim::Interface::Usb);
    EXPECT_EQ(config.units[0].numPix, 2048);
    // The clock of the family-2 board the driver configures for the unit.
    EXPECT_EQ(config.units[0].secPerCountLow, 0.00001);
    EXPECT_EQ(config.units[0].secPerCountHigh, 0.00256);
    // The family-2 board's readout lag, which its driver corrects for.
    EXPECT_EQ(config.units[0].spectrum.pixelLagSeconds, 0.000003);
    EXPECT_FALSE(config.paddlePresent);
    EXPECT_TRUE(config.nidaqPresent);
}

TEST(UnitConfig, ReadsUnitsInOrderAndKeepsDefaultsForBadValues) {
    SimHome sim;
    // The text mixes line endings and the case of names ([Unit0] and [unit1], port and NumPix), so
    // the reader must accept both.
    plat::testing::WriteTextFile(sim.home / "sim/units.ini",
                                 "[Unit0]\r\nInterface=network\r\nport=4321\r\nNumPix=abc\r\n"
                                 "CalLinesNm=500, 600.5\r\nSlowReplyMs=300\r\n"
                                 "[unit1]\nInterface=port\nBaseAddress=0x280\nDetectorType=9\nNumPix=0\n"
                                 "[Unit3]\nInterface=usb\n[Paddle]\nPresent=1\nUnit=1\n[Nidaq]\nPresent=0\n");
    auto config = sim::LoadSimConfig(sim.home.path());
    ASSERT_EQ(config.units.size(), 2u);  // Unit3 is not reached without a Unit2
    EXPECT_EQ(config.units[0].iface, sim::Interface::Network);
    EXPECT_EQ(config.units[0].port, 4321);
    EXPECT_EQ(config.units[0].numPix, 2048);
    EXPECT_EQ(config.units[0].spectrum.calLinesNm, (std::vector<double>{500, 600.5}));
    EXPECT_EQ(config.units[0].faults.slowReplyMs, 300u);
    EXPECT_EQ(config.units[1].baseAddress, 0x280);
    EXPECT_EQ(config.units[1].detectorType, 5);  // kept in range
    // The clock default follows the detector type after it is limited: 9 becomes 5, and family 5
    // gives 0.0000005 rather than family 2's 0.00001.
    EXPECT_EQ(config.units[1].secPerCountLow, 0.0000005);
    EXPECT_EQ(config.units[1].spectrum.pixelLagSeconds, 0.0);  // family 5 reads without a lag
    EXPECT_EQ(config.units[0].spectrum.pixelLagSeconds, 0.000003);
    // A number out of range is limited, so 0 becomes 4, while text that is no number, as abc in
    // Unit0, leaves the default 2048.
    EXPECT_EQ(config.units[1].numPix, 4);
    EXPECT_TRUE(config.paddlePresent);
    EXPECT_EQ(config.paddleUnit, 1);
    EXPECT_FALSE(config.nidaqPresent);
}

TEST(UnitConfig, SettingsThatWouldBreakTheLightModelFallBack) {
    SimHome sim;
    plat::testing::WriteTextFile(
        sim.home / "sim/units.ini",
        "[Unit0]\nLampKelvin=-5\nCalLineFwhmNm=0\nCountsPerElectron=nan\nSecPerCountLow=0\n"
        "ExternalTriggerHz=-3\n");
    auto u = sim::LoadSimConfig(sim.home.path()).units.at(0);
    EXPECT_EQ(u.spectrum.lampKelvin, 2850);
    EXPECT_EQ(u.spectrum.calLineFwhmNm, 2.5);
    // Ordered comparisons with nan are false, so a check for values <= 0 alone would let it
    // through.
    EXPECT_EQ(u.spectrum.countsPerElectron, 0.001);
    EXPECT_EQ(u.secPerCountLow, 0.00001);  // the family-2 board's
    EXPECT_EQ(u.externalTriggerHz, 0);
}

}  // namespace

namespace {

TEST(UnitConfig, SceneLightIsReadAndABadValueKeepsItDark) {
    std::istringstream text(
        "[Unit0]\r\nSceneCountsPerSecond=100\r\nSceneKelvin=3000\r\nSceneLineCountsPerSecond=-5\r\n"
        "SceneLinesNm=435.833, 546.074,x\r\n");
    const sim::SimConfig config = sim::ParseSimConfig(text);
    ASSERT_EQ(config.units.size(), 1u);
    const sim::SpectrumSettings& s = config.units[0].spectrum;
    EXPECT_EQ(s.sceneCountsPerSecond, 100);
    EXPECT_EQ(s.sceneKelvin, 3000);
    EXPECT_EQ(s.sceneLineCountsPerSecond, 0);
    // The unreadable entry x is dropped without losing the two wavelengths before it.
    EXPECT_EQ(s.sceneLinesNm, (std::vector<double>{435.833, 546.074}));
    // Without a description a unit sees no light but its lamp's.
    EXPECT_EQ(sim::UnitConfig{}.spectrum.sceneCountsPerSecond, 0);
    EXPECT_TRUE(sim::UnitConfig{}.spectrum.sceneLinesNm.empty());
}

}  // namespace
