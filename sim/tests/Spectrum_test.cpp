#include "sim/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// No noise and no readout lag: every pixel shows the light of the timer's time.
sim::UnitConfig Quiet() {
    sim::UnitConfig c;
    c.spectrum.noise = false;
    c.spectrum.pixelLagSeconds = 0;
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

namespace {

// The unit a fresh machine gets looks at a fluorescent room light: silicon's range, the light's lines
// where they belong, the light there with the lamp off, and the lamp adding its own on top.
TEST(Spectrum, EmbeddedUnitSeesTheRoomLightAndTheLampAddsToIt) {
    sim::UnitConfig unit = sim::EmbeddedUnit();
    EXPECT_EQ(unit.numPix, 2048);
    unit.spectrum.noise = false;
    sim::SpectrumModel m(unit);
    EXPECT_NEAR(m.Wavelength(1), 200.44, 1e-9);
    EXPECT_NEAR(m.Wavelength(2048), 1101.12, 1e-9);
    ASSERT_FALSE(unit.spectrum.sceneLinesNm.empty());
    for (double nm : unit.spectrum.sceneLinesNm) EXPECT_TRUE(nm > 200.44 && nm < 1101.12) << nm;
    for (double nm : unit.spectrum.calLinesNm) EXPECT_TRUE(nm > 200.44 && nm < 1101.12) << nm;

    sim::LightState off;
    off.seconds = 0.1;
    const std::vector<uint16_t> room = Render(m, off);
    // 546.074 nm, the green mercury line, stands at its wavelength far above the dark level.
    const int green = ArgMax(room, int((544.0 - 200.0) / 0.44), int((548.0 - 200.0) / 0.44));
    EXPECT_NEAR(m.Wavelength(green), 546.07, 0.5);
    sim::UnitConfig dark = unit;
    dark.spectrum.sceneCountsPerSecond = dark.spectrum.sceneLineCountsPerSecond = 0;
    sim::SpectrumModel darkModel(dark);
    const std::vector<uint16_t> none = Render(darkModel, off);
    EXPECT_GT(room[green] - none[green], 10000);
    // Between the lines the continuum still lights the unit.
    const int between = int((500.0 - 200.0) / 0.44);
    EXPECT_GT(room[between] - none[between], 500);

    sim::LightState on = off;
    on.lamp = true;
    const std::vector<uint16_t> lit = Render(m, on);
    for (int p = 1; p <= m.NumPix(); ++p) ASSERT_GE(lit[p], room[p]) << p;
    const int nearIr = int((1000.0 - 200.0) / 0.44);
    EXPECT_GT(lit[nearIr] - room[nearIr], 5000);
}

}  // namespace

namespace {

TEST(Spectrum, EtalonFringeRepeatsAtItsPeriodAndNonlinearityBendsTheResponse) {
    sim::UnitConfig c = Quiet();
    c.spectrum.etalonPeriodWavenumbers = 50.0;
    c.spectrum.etalonDepth = 0.2;
    sim::SpectrumModel fringed(c);
    sim::SpectrumModel plain(Quiet());
    sim::LightState l;
    l.lamp = true;
    l.seconds = 0.1;
    auto f = Render(fringed, l), p = Render(plain, l);
    // The ratio to the plain lamp (dark removed) is 1 + 0.2 cos(2 pi v / 50): its maxima lie 50 cm-1 apart.
    auto ratio = [&](int i) { return (f[i] - 2020.0) / (p[i] - 2020.0); };
    std::vector<double> maxima;
    for (int i = 401; i < 1200; ++i)
        if (ratio(i) > 1.15 && ratio(i) >= ratio(i - 1) && ratio(i) > ratio(i + 1)) maxima.push_back(1e7 / fringed.Wavelength(i));
    ASSERT_GE(maxima.size(), 3u);
    // A pixel is some 4 cm-1 wide here: single spacings scatter by that, their mean does not.
    for (size_t k = 1; k < maxima.size(); ++k) EXPECT_NEAR(maxima[k - 1] - maxima[k], 50.0, 5.0) << k;
    EXPECT_NEAR((maxima.front() - maxima.back()) / (maxima.size() - 1), 50.0, 0.5);

    sim::UnitConfig bent = Quiet();
    bent.spectrum.responseNonlinearity = 0.5;
    sim::SpectrumModel b(bent);
    sim::LightState half = l, full = l;
    half.seconds = 0.05;
    const double s1 = Render(b, half)[1000] - 2000.0, s2 = Render(b, full)[1000] - 2000.0;
    EXPECT_LT(s2 / s1, 1.9);
}

// Pixels read one after another integrate on until read: with no light, pixel p's dark current runs for the
// timer's time plus p lags.
TEST(Spectrum, PixelsOfALaggingDetectorIntegrateUntilRead) {
    sim::UnitConfig lagging = Quiet();
    lagging.spectrum.pixelLagSeconds = 0.001;
    sim::SpectrumModel lag(lagging), still(Quiet());
    sim::LightState dark;
    dark.seconds = 1.0;
    const auto slow = Render(lag, dark), timed = Render(still, dark);
    for (int p : {1, 500, 2000}) {
        // Whole counts: the rate read from the timed frame is good to half a count a second.
        const double rate = timed[p] - 2000.0;
        ASSERT_GT(rate, 100.0);
        EXPECT_NEAR(slow[p] - 2000.0, rate * (1.0 + p * 0.001), 0.5 * (1.0 + p * 0.001) + 0.5) << p;
    }
}

// The shot noise of a signal of s counts has the variance s x CountsPerElectron: a deep-welled detector is
// quiet, a shallow one noisy.
TEST(Spectrum, ShotNoiseVarianceIsTheSignalTimesTheCountsPerElectron) {
    for (double countsPerElectron : {0.001, 0.5}) {
        sim::UnitConfig c = Quiet();
        c.spectrum.noise = true;
        c.spectrum.readNoise = 0;
        c.spectrum.countsPerElectron = countsPerElectron;
        sim::SpectrumModel m(c), mean(Quiet());
        sim::LightState l;
        l.lamp = true;
        l.seconds = 0.1;
        const auto expected = Render(mean, l);
        constexpr int kFrames = 200;
        double ratio = 0;
        int pixels = 0;
        std::vector<std::vector<uint16_t>> frames;
        for (int f = 0; f < kFrames; ++f) frames.push_back(Render(m, l));
        for (int p = 900; p < 1100; ++p, ++pixels) {
            double sum = 0, sum2 = 0;
            for (const auto& v : frames) sum += v[p], sum2 += double(v[p]) * v[p];
            const double variance = (sum2 - sum * sum / kFrames) / (kFrames - 1);
            ratio += variance / (countsPerElectron * (expected[p] - c.spectrum.darkBase));
        }
        // Whole counts add 1/12 to a small variance.
        EXPECT_NEAR(ratio / pixels, 1.0, countsPerElectron < 0.01 ? 0.15 : 0.05) << countsPerElectron;
    }
}

}  // namespace

// Frames of a fixed seed are pinned: the model's caching must never change what the unit sends. Clearing and
// real integrations alternate as in the internally timed mode, and a line drift in between must show at once.
TEST(Spectrum, AlternatingIntegrationsGiveTheSameFramesOfAFixedSeed) {
    sim::UnitConfig c;
    sim::SpectrumModel m(c);
    sim::LightState real, clearing;
    real.lamp = clearing.lamp = true;
    real.calSource = clearing.calSource = true;
    real.seconds = 0.001;
    clearing.seconds = 0.00002;
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a over every word of every frame
    auto add = [&](const std::vector<uint16_t>& v) {
        for (uint16_t w : v) hash = (hash ^ w) * 1099511628211ULL;
    };
    for (int i = 0; i < 6; ++i) add(Render(m, i % 2 ? clearing : real));
    m.SetCalLineError(0.42, 0.0);
    for (int i = 0; i < 4; ++i) add(Render(m, i % 2 ? clearing : real));
    EXPECT_EQ(hash, 801988415184510668ULL);
}
