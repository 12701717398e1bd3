/*
 * Checks the simulated temperatures, cooler and housekeeping words by converting raw counts back
 * to physical units with formulas kept in the test. Register-style units are read channel by
 * channel, USB units through a 64-byte block whose layout depends on the EPLD revision string.
 */
#include "sim/Housekeeping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The driver's reading of a direct ADC count (linear sensor model, no bias).
double Linear(const sim::ThermalSettings& t, double counts) {
    // The set-point tests use the inverse, (T + tsOffset) / tsBeta, to find the code for a
    // temperature.
    return counts * t.tsBeta - t.tsOffset;
}

TEST(Housekeeping, DirectChannelsReadBackTheModelledValues) {
    sim::UnitConfig c;
    sim::Housekeeping hk(c);
    auto r = hk.Readings();
    EXPECT_NEAR(Linear(c.thermal, hk.ConvertChannel(0)), r.detectorC, c.thermal.tsBeta);
    // One count is 0.9765625 degF, about 0.54 degC, so the tolerance of 0.6 allows just over one
    // count of rounding.
    EXPECT_NEAR((hk.ConvertChannel(1) * 0.9765625 - 32) / 1.8, r.boardC, 0.6);
    EXPECT_NEAR((hk.ConvertChannel(3) * 0.9765625 - 32) / 1.8, r.externalC, 0.6);
}

TEST(Housekeeping, DetectorRelaxesTowardTheSetPointWhileCooling) {
    sim::UnitConfig c;
    sim::Housekeeping hk(c);
    hk.Advance(0);
    hk.SetCoolerEnable(true);
    hk.SetDirectCode(static_cast<uint8_t>((-10 + c.thermal.tsOffset) / c.thermal.tsBeta));  // -10 degC
    EXPECT_DOUBLE_EQ(hk.SetPointC(), -10);
    hk.Advance(uint64_t(c.thermal.coolerTauS * 1e6));
    // The detector starts at 25 degC, 35 above the set point. After one time constant 35/e, about
    // 12.9, remains, which gives roughly 2.9 degC.
    EXPECT_NEAR(hk.DetectorC(), -10 + 35 * std::exp(-1.0), 0.01);
    hk.Advance(uint64_t(20 * c.thermal.coolerTauS * 1e6));
    EXPECT_NEAR(hk.DetectorC(), -10, 0.01);
    EXPECT_GT(hk.Readings().coolerAmps, 0.5);
    hk.SetCoolerEnable(false);
    hk.Advance(uint64_t(40 * c.thermal.coolerTauS * 1e6));
    EXPECT_NEAR(hk.DetectorC(), c.thermal.ambientC, 0.01);
}

TEST(Housekeeping, UsbBlockOfOrdinaryUnitsHoldsChannelWordsInEighthsOfACount) {
    sim::UnitConfig c;
    sim::Housekeeping hk(c);
    uint8_t b[64];
    hk.FillUsbBlock(b);
    // Low byte first, with 128 steps to a count: a word of 12800 stands for 100 counts.
    double x0 = (b[0] | b[1] << 8) / 128.0;
    EXPECT_NEAR(Linear(c.thermal, x0), 25.0, 0.01);
    double x2 = (b[4] | b[5] << 8) / 128.0;
    EXPECT_NEAR(x2 * 0.0390625, 0.0, 1e-9);
}

TEST(Housekeeping, CooledUsbUnitsUseTheirTenBitWords) {
    sim::UnitConfig c;
    c.epldRev = "CHILLUSB2 20060101";
    sim::Housekeeping hk(c);
    hk.SetUsbCode(static_cast<uint16_t>((-20 + c.thermal.tsOffset) / c.thermal.tsBeta));
    EXPECT_DOUBLE_EQ(hk.SetPointC(), -20);
    uint8_t b[64];
    hk.FillUsbBlock(b);
    auto u = [&](int i) { return (uint16_t(b[2 * i] << 8 | b[2 * i + 1])) >> 6; };
    // These words are high byte first with ten bits at the top. The signed form keeps the sign
    // through the shift: 31.0 in quarter degrees is 124, sent as 0x1F00.
    auto s = [&](int i) { return int16_t(b[2 * i] << 8 | b[2 * i + 1]) >> 6; };
    EXPECT_NEAR(s(0) / 4.0, 31.0, 0.25);
    EXPECT_NEAR(u(1) * c.thermal.tsBeta - c.thermal.tsOffset, 25.0, 0.5);
    EXPECT_NEAR(u(3) / 102.4 - 5.0, 2.5, 0.01);
}

TEST(Housekeeping, KtUnitsReportFahrenheitScaledWords) {
    sim::UnitConfig c;
    c.epldRev = "KTUSB1";
    sim::Housekeeping hk(c);
    hk.SetUsbCode(0);
    // Code 0 means 0 degF, which is -17.78 degC.
    EXPECT_NEAR(hk.SetPointC(), -17.78, 0.01);
    uint8_t b[64];
    hk.FillUsbBlock(b);
    double v = ((uint16_t(b[2] << 8 | b[3])) >> 6) / 4.096;
    EXPECT_NEAR((v - 32) * 0.5555556, 25.0, 0.2);
}

}  // namespace
