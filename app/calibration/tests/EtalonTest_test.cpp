// The etalon test's fringe spectrum on the simulated lamp behind an etalon of known period.
#include "EtalonTest.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/Spectrum.h"

namespace {

using namespace calibration;

TEST(EtalonTest, FFTSpecGivesTheAmplitudeOfEachComponent) {
    std::vector<double> in(kFftSpecPoints), out(kFftSpecPoints);
    for (int i = 0; i < kFftSpecPoints; ++i) in[i] = 3.0 + 0.5 * std::cos(2 * M_PI * 100.0 * i / kFftSpecPoints);
    FFTSpec(in.data(), out.data(), kFftSpecPoints);
    EXPECT_NEAR(out[0], 3.0, 1e-9);
    EXPECT_NEAR(out[100], 0.25, 1e-9);
    EXPECT_NEAR(out[kFftSpecPoints - 100], 0.25, 1e-9);
    EXPECT_NEAR(out[101], 0.0, 1e-9);
}

// The etalon test's spectrum of the simulated lamp seen through an etalon of `period` (none for 0).
EtalonSpectrum LampSpectrum(double period, unsigned seed) {
    sim::UnitConfig unit;
    unit.spectrum.seed = seed;
    unit.spectrum.etalonPeriodWavenumbers = period;
    sim::SpectrumModel model(unit);
    sim::LightState light;
    light.lamp = true;
    light.seconds = 0.3;
    std::vector<uint16_t> counts(model.NumPix() + 1);
    model.Render(light, counts.data());
    light.lamp = false;
    std::vector<uint16_t> darkCounts(model.NumPix() + 1);
    model.Render(light, darkCounts.data());
    std::vector<float> axis, values, raw, dark;
    for (int p = 1; p <= model.NumPix(); ++p) {
        axis.push_back(static_cast<float>(model.Wavelength(p)));
        raw.push_back(counts[p]);
        dark.push_back(darkCounts[p]);
        values.push_back(raw.back() - dark.back());
    }
    return ComputeEtalonSpectrum(axis, values, raw, dark);
}

TEST(EtalonTest, FindsTheSimulatedFringePeriodWithinOnePercent) {
    for (double period : {40.0, 75.0, 130.0}) {
        const EtalonSpectrum s = LampSpectrum(period, 3);
        ASSERT_EQ(s.y.size(), static_cast<size_t>(kFftSpecPoints));
        EXPECT_NEAR(FringePeriod(s), period, period * 0.01) << period;
    }
}

// Without an etalon the strongest component of the lamp's spectrum is one of its noise: no fringe period.
TEST(EtalonTest, ALampWithoutAnEtalonShowsNoFringe) {
    for (unsigned seed : {1u, 3u, 7u, 11u}) {
        const EtalonSpectrum s = LampSpectrum(0, seed);
        ASSERT_EQ(s.y.size(), static_cast<size_t>(kFftSpecPoints));
        EXPECT_EQ(FringePeriod(s), 0.0) << "seed " << seed;
    }
}

TEST(EtalonTest, NothingUsableGivesNoSpectrum) {
    const EtalonSpectrum s = ComputeEtalonSpectrum({1000.0f}, {1.0f}, {5000.0f}, {0.0f});
    EXPECT_TRUE(s.y.empty());
    EXPECT_EQ(FringePeriod(s), 0.0);
}

}  // namespace
