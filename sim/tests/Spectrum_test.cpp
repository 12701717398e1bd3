#include "sim/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

sim::UnitConfig Quiet() {
    sim::UnitConfig c;
    c.spectrum.noise = false;
    return c;
}

std::vector<uint16_t> Render(sim::SpectrumModel& m, const sim::LightState& l) {
    std::vector<uint16_t> v(m.NumPix() + 1);
    m.Render(l, v.data());
    return v;
}

int ArgMax(const std::vector<uint16_t>& v, int from, int to) {
    return int(std::max_element(v.begin() + from, v.begin() + to + 1) - v.begin());
}

// Pixel of the highest source line value between two wavelengths.
int LinePixel(sim::SpectrumModel& m, double fromNm, double toNm) {
    sim::LightState l;
    l.calSource = true;
    l.seconds = 0.05;
    auto v = Render(m, l);
    int from = 1, to = m.NumPix();
    while (m.Wavelength(from) < fromNm) ++from;
    while (m.Wavelength(to) > toNm) --to;
    return ArgMax(v, from, to);
}

TEST(Spectrum, SourceLinesMoveByTheConfiguredShiftAndSlope) {
    sim::UnitConfig c = Quiet();
    c.spectrum.calLineShiftNm = 0.84;  // two pixels of 0.42 nm
    sim::SpectrumModel m(c);
    sim::SpectrumModel plain(Quiet());
    EXPECT_EQ(LinePixel(m, 1100, 1160), LinePixel(plain, 1100, 1160) + 2);
    // The slope leaves the first line where it is and moves the last by 0.01 x 515.6 nm (12 pixels).
    m.SetCalLineError(0.0, 0.01);
    EXPECT_EQ(LinePixel(m, 990, 1040), LinePixel(plain, 990, 1040));
    EXPECT_EQ(LinePixel(m, 1500, 1560), LinePixel(plain, 1500, 1560) + 12);
}

TEST(Spectrum, DarkLevelFollowsTheOffsetDac) {
    sim::SpectrumModel m(Quiet());
    sim::LightState l;
    l.dacWord = 32768;
    EXPECT_EQ(Render(m, l)[100], 2000);
    l.dacWord = 42768;
    EXPECT_EQ(Render(m, l)[100], 3000);
    l.dacWord = 0;
    EXPECT_EQ(Render(m, l)[100], 0);  // clamped, never wraps
}

TEST(Spectrum, LampSignalScalesWithTimeAndClampsAtFullScale) {
    sim::SpectrumModel m(Quiet());
    sim::LightState l;
    l.lamp = true;
    l.seconds = 0.01;
    auto a = Render(m, l);
    l.seconds = 0.02;
    auto b = Render(m, l);
    EXPECT_NEAR(b[1000] - 2000.0, 2.0 * (a[1000] - 2000.0), 2.0);
    l.seconds = 10;
    EXPECT_EQ(Render(m, l)[1000], 65535);
}

TEST(Spectrum, LampCurvePeaksNearWiensWavelength) {
    sim::UnitConfig c = Quiet();
    c.spectrum.lampKelvin = 2850;  // peak at 1016.8 nm
    sim::SpectrumModel m(c);
    sim::LightState l;
    l.lamp = true;
    l.seconds = 0.4;  // enough counts that the flat top still has one highest pixel
    auto v = Render(m, l);
    EXPECT_NEAR(m.Wavelength(ArgMax(v, 1, m.NumPix())), 1016.8, 3.0);
}

TEST(Spectrum, CalibrationLinesLandAtTheirWavelengths) {
    sim::SpectrumModel m(Quiet());
    sim::LightState l;
    l.calSource = true;
    l.seconds = 0.02;
    auto v = Render(m, l);
    for (double nm : {1013.975, 1128.74, 1529.582}) {
        int p = int(std::lround((nm - 850.0) / 0.42));
        int peak = ArgMax(v, p - 10, p + 10);
        EXPECT_NEAR(m.Wavelength(peak), nm, 0.42) << nm;
        EXPECT_GT(v[peak], 4000);
    }
}

TEST(Spectrum, NoiseIsSeededAndCanBeSwitchedOff) {
    sim::UnitConfig c;
    sim::LightState l;
    l.lamp = true;
    l.seconds = 0.01;
    sim::SpectrumModel a(c), b(c);
    auto fa = Render(a, l), fb = Render(b, l);
    EXPECT_EQ(fa, fb);
    EXPECT_NE(Render(a, l), fa);  // the next frame has fresh noise
    sim::SpectrumModel q1(Quiet()), q2(Quiet());
    EXPECT_EQ(Render(q1, l), Render(q1, l));
}

TEST(Spectrum, ReferenceChannelSeesTheLampOnTwoInputUnits) {
    sim::UnitConfig c = Quiet();
    c.numInputs = 2;
    sim::SpectrumModel m(c);
    sim::LightState l;
    l.lamp = true;
    l.seconds = 0.01;
    auto v = Render(m, l);
    double sample = v[400] - 2000.0, reference = v[1024 + 400] - 2000.0;
    EXPECT_GT(reference, 0);
    EXPECT_GT(sample, 0);
}

}  // namespace
