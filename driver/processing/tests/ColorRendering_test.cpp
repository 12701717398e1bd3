#include "ColorRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CieTablesCsv.h"

namespace vrn32 {
namespace {

using testing_cie::ReadCsv;

class ColorRendering : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int nm = 380; nm <= 780; nm += 5) axis.push_back(float(nm));
        PrepareColorTables(state.tables, axis.data(), int(axis.size()), kIllumD65, 0);
    }

    std::vector<float> Illuminant(int column) const {
        std::vector<float> s;
        for (const auto& row : ReadCsv("illuminants_5nm.csv")) {
            if (row[0] >= 380 && row[0] <= 780) s.push_back(float(row[column]));
        }
        return s;
    }

    std::vector<float> Planck(double T) const {
        std::vector<float> s;
        for (float nm : axis)
            s.push_back(float(1e15 / (std::pow(double(nm), 5) * std::expm1(1.4388e7 / (nm * T)))));
        return s;
    }

    static std::vector<float> WithValueAt(std::vector<float> s, int i, float v) {
        s[i] = v;
        return s;
    }

    double Ra(const std::vector<float>& s, int refIndex = 0, double refDegK = 5500) {
        ComputeColorRendering(state, 0, s.data(), int(s.size()), refIndex, refDegK, results);
        return results[8];
    }

    std::vector<float> axis;
    ColorimetryState state;
    double results[kRenderingValues] = {};
};

TEST_F(ColorRendering, ReferenceSourcesRenderPerfectly) {
    EXPECT_NEAR(Ra(Illuminant(1)), 100.0, 0.5);  // A, against a Planckian radiator
    EXPECT_NEAR(state.live.Temp_c, 2856, 2);
    EXPECT_NEAR(Ra(Illuminant(4)), 100.0, 0.5);  // D65, against CIE daylight
    EXPECT_NEAR(state.live.Temp_c, 6504, 3);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(results[i], 100.0, 0.5) << "R" << i + 1;
    EXPECT_EQ(state.live.c_r_i, results[8]);
}

// General indices of the CIE fluorescent illuminants as CIE publishes them.
TEST_F(ColorRendering, FluorescentIlluminantsMatchThePublishedIndices) {
    const double published[12] = {76, 64, 57, 51, 72, 59, 90, 95, 90, 81, 83, 83};
    for (int f = 0; f < 12; ++f) {
        EXPECT_NEAR(Ra(Illuminant(5 + f)), published[f], 1.0) << "F" << f + 1;
    }
}

// Sources between 4000 and 5000 K are rated against a Planckian radiator, from 5000 K on against daylight.
TEST_F(ColorRendering, ReferenceSwitchesToDaylightAt5000K) {
    EXPECT_NEAR(Ra(Planck(4500)), 100.0, 0.2);
    EXPECT_NEAR(Ra(Planck(2000)), 100.0, 0.2);
    std::vector<float> daylight(axis.size());
    ASSERT_TRUE(BuildReferenceIlluminant(state.tables, 0, kIllumComputed, 6000, kRenderingDaylightFromK,
                                         daylight.data()));
    EXPECT_NEAR(Ra(daylight), 100.0, 0.3);
    // A Planckian radiator above 5000 K is rated against daylight and loses a little.
    EXPECT_LT(Ra(Planck(5600)), 99.5);
}

TEST_F(ColorRendering, FixedReferences) {
    EXPECT_NEAR(Ra(Illuminant(4), kIllumD65), 100.0, 0.01);
    EXPECT_LT(Ra(Illuminant(1), kIllumD65), 90.0);
    EXPECT_NEAR(Ra(Illuminant(1), kIllumA), 100.0, 0.01);
}

// A spectrum shorter than the tables' axis is rated over its own points, against a reference built on the
// whole axis.
TEST_F(ColorRendering, ShorterSpectrumIsRatedOverItsOwnPoints) {
    for (size_t points : {60, 41}) {
        auto d65 = Illuminant(4);
        d65.resize(points);
        EXPECT_NEAR(Ra(d65, kIllumD65), 100.0, 0.01) << points;
        EXPECT_LT(Ra(d65, kIllumA), 95.0) << points;
    }
}

TEST_F(ColorRendering, FailuresGiveZeros) {
    struct Case {
        const char* name;
        std::vector<float> spectrum;
        int refIndex;
        double refDegK;
    };
    const Case cases[] = {
        {"zero spectrum", std::vector<float>(81, 0.0f), 0, 5500},
        {"negative spectrum", std::vector<float>(81, -1.0f), 0, 5500},
        {"computed reference above 25000 K", Illuminant(4), kIllumComputed, 30000},
        {"reference index out of range", Illuminant(4), 18, 5500},
        {"no spectrum points", {}, 0, 5500},
        {"spectrum with NaN", WithValueAt(Illuminant(4), 40, NAN), 0, 5500},
        {"spectrum with infinity", WithValueAt(Illuminant(4), 40, INFINITY), 0, 5500},
    };
    for (const auto& c : cases) {
        Ra(Illuminant(4));
        ASSERT_GT(state.live.c_r_i, 99.0);
        Ra(c.spectrum, c.refIndex, c.refDegK);
        for (double v : results) EXPECT_EQ(v, 0.0) << c.name;
        EXPECT_EQ(state.live.c_r_i, 0.0) << c.name;
        EXPECT_EQ(state.live.cri_c, 0.0) << c.name;
    }
}

TEST_F(ColorRendering, SamplesCountOnlyInsideTheirTable) {
    // An axis beyond the tables: nothing has luminance, so nothing is rated.
    std::vector<float> far;
    for (int i = 0; i < 100; ++i) far.push_back(900.0f + i);
    PrepareColorTables(state.tables, far.data(), int(far.size()), kIllumEqualEnergy, 0);
    for (const auto& sample : state.tables.samples) {
        for (float v : sample) EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(Ra(std::vector<float>(far.size(), 1.0f)), 0.0);
}

// On an axis wider than the observer the samples are summed only where it is not 0: the same indices as
// over the whole axis, and a NaN where the observer is 0 still fails the source.
TEST_F(ColorRendering, SamplesSkipOnlyWhereTheObserverIsZero) {
    std::vector<float> wide, lamp;
    for (int i = 0; i < 2048; ++i) {
        const double nm = 300.0 + 750.0 * i / 2047;
        wide.push_back(float(nm));
        lamp.push_back(float(20.0 + 100.0 * std::exp(-std::pow((nm - 546.1) / 2.0, 2)) + 0.05 * (nm - 300.0)));
    }
    PrepareColorTables(state.tables, wide.data(), int(wide.size()), kIllumD65, 0);
    for (int observer : {0, 1}) {
        const auto span = state.tables.observerSpan[size_t(observer)];
        ASSERT_GT(span[0], 0);
        ASSERT_LT(span[1], int(wide.size()));
        ComputeColorRendering(state, observer, lamp.data(), int(lamp.size()), 0, 0, results);
        const std::vector<double> skipping(results, results + kRenderingValues);
        ASSERT_GT(skipping[8], 0.0);
        state.tables.observerSpan[size_t(observer)] = {0, int(wide.size())};
        ComputeColorRendering(state, observer, lamp.data(), int(lamp.size()), 0, 0, results);
        EXPECT_EQ(skipping, std::vector<double>(results, results + kRenderingValues)) << observer;
    }
    EXPECT_EQ(Ra(WithValueAt(lamp, 2040, NAN)), 0.0);
}

}  // namespace
}  // namespace vrn32
