// The etalon test's fringe spectrum on the simulated lamp behind an etalon of known period.
#include "EtalonTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/Spectrum.h"
#include "sim/UnitConfig.h"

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

// The etalon test's spectrum of the simulated lamp seen through an etalon of `period` (none for 0): by
// default the bare lamp above its dark; `installed` lights the first run's unit, whose room light holds
// lines, and `shown` is the amplitude unit the test reads: counts above the background, or the raw counts of
// Raw A/D Counts over the background or with none ever taken (zeros).
enum class Shown { Counts, Raw, RawWithoutBackground };
EtalonSpectrum LampSpectrum(double period, unsigned seed, double depth = 0.1, bool installed = false,
                            Shown shown = Shown::Counts) {
    sim::UnitConfig unit = installed ? sim::EmbeddedUnit() : sim::UnitConfig{};
    unit.spectrum.seed = seed;
    unit.spectrum.etalonPeriodWavenumbers = period;
    unit.spectrum.etalonDepth = depth;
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
    if (shown != Shown::Counts) values = raw;
    if (shown == Shown::RawWithoutBackground) std::fill(dark.begin(), dark.end(), 0.0f);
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

// The first run's unit under its room light (Hg and phosphor lines): the fringe is found in Raw A/D Counts as
// in A/D Counts (Subtract Background), and none is found without an etalon in either unit. The periods are
// the simulator's own: the lamp's light times 1 + depth cos(2 pi v / period).
TEST(EtalonTest, EachEtalonInEachAmplitudeUnitAndNoneWithout) {
    const struct { double period, depth; } etalons[] = {{0, 0}, {200, 0.1}, {300, 0.2}};
    const struct {
        Shown shown;
        const char* name;
    } units[] = {{Shown::Counts, "A/D Counts"},
                 {Shown::Raw, "Raw A/D Counts"},
                 {Shown::RawWithoutBackground, "Raw A/D Counts, no background"}};
    for (const auto& u : units) {
        for (const auto& e : etalons) {
            for (unsigned seed : {1u, 3u, 7u}) {
                const EtalonSpectrum s = LampSpectrum(e.period, seed, e.depth, true, u.shown);
                ASSERT_EQ(s.y.size(), static_cast<size_t>(kFftSpecPoints));
                EXPECT_NEAR(FringePeriod(s), e.period, e.period * 0.01)
                    << u.name << ", period " << e.period << ", seed " << seed;
            }
        }
    }
}

TEST(EtalonTest, NothingUsableGivesNoSpectrum) {
    const EtalonSpectrum s = ComputeEtalonSpectrum({1000.0f}, {1.0f}, {5000.0f}, {0.0f});
    EXPECT_TRUE(s.y.empty());
    EXPECT_EQ(FringePeriod(s), 0.0);
}

}  // namespace
