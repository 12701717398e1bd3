/*
 * Checks colour results computed from spectra against CIE values, closed formulas and slower
 * calculations of the same quantity. The tests that compute a record follow one path: put the
 * observer tables on a wavelength axis, weighted by an illuminant where one is wanted, then run a
 * spectrum with one value per axis point and read the record. The tables have to be prepared
 * first, because spectrum and tables are matched point by point. A ColorimetryState carries both
 * the tables and the live record from call to call, so tests that compare two runs copy the record
 * in between. The last two tests drive the same path through ProcessSpectrum.
 */
#include "Colorimetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CieTables.h"
#include "CieTablesCsv.h"
#include "ColorRendering.h"
#include "ProcessingFixture.h"
#include "ProcessingPipeline.h"
#include "Resample.h"

namespace vrn32 {
namespace {

using testing_cie::ReadCsv;

// The 5 nm observer axis, 380..780 nm.
std::vector<float> ObserverAxis() {
    std::vector<float> axis;
    // Both ends are included, which gives (780 - 380) / 5 + 1 = 81 points. Spectra cut from the
    // CSV files with the same limits line up with this axis index by index.
    for (int nm = 380; nm <= 780; nm += 5) axis.push_back(float(nm));
    return axis;
}

// Column `c` of the published illuminant table on the 5 nm observer axis.
std::vector<float> Illuminant(int c) {
    std::vector<float> s;
    for (const auto& row : ReadCsv("illuminants_5nm.csv")) {
        // An empty cell arrives as NaN and is turned into 0 here, because a single NaN in a
        // spectrum makes the whole colour calculation fail.
        if (row[0] >= 380 && row[0] <= 780) s.push_back(std::isnan(row[c]) ? 0.0f : float(row[c]));
    }
    return s;
}

// Planck's law with the wavelength in nm, so the second radiation constant is 1.4388e7 nm K. The
// factor 1e15 only brings the values into a handy range; chromaticity and colour temperature are
// ratios and do not depend on it. expm1 keeps its precision where the exponent is small, as at 780
// nm and 40000 K, where it is about 0.46.
std::vector<float> Planck(const std::vector<float>& axis, double T) {
    std::vector<float> s;
    for (float nm : axis)
        s.push_back(float(1e15 / (std::pow(double(nm), 5) * std::expm1(1.4388e7 / (nm * T)))));
    return s;
}

struct Chromaticity {
    double x, y;
};

// x, y straight from the published text: sums of S times the colour-matching functions, in double.
Chromaticity PublishedChromaticity(int column, const char* cmf = "cmf_cie1931_2deg_5nm.csv") {
    const auto s = Illuminant(column);
    const auto obs = ReadCsv(cmf);
    double X = 0, Y = 0, Z = 0;
    // Row i of the observer file and element i of the spectrum must be the same wavelength, 380 +
    // 5 i nm. The loop runs over the observer rows, so the spectrum must have at least as many
    // points.
    for (size_t i = 0; i < obs.size(); ++i) {
        X += s[i] * obs[i][1];
        Y += s[i] * obs[i][2];
        Z += s[i] * obs[i][3];
    }
    return {X / (X + Y + Z), Y / (X + Y + Z)};
}

TEST(Colorimetry, IlluminantChromaticitiesMatchThePublishedTables) {
    ObserverTables tables;
    const auto axis = ObserverAxis();
    // Only the resampling step is needed here: the spectrum is itself the light source, so no
    // illuminant is weighted into the tables.
    ResampleColorTables(tables, axis.data(), int(axis.size()));
    const int columns[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};  // A, D65, F1..F12
    for (int observer : {0, 1}) {
        for (int c : columns) {
            SCOPED_TRACE(::testing::Message() << "column " << c << ", observer " << observer);
            const auto s = Illuminant(c);
            ColorimetryRecord r{};
            ASSERT_TRUE(ComputeColorimetryRecord(tables, observer, s.data(), int(s.size()), r));
            const auto expected = PublishedChromaticity(
                c, observer == 0 ? "cmf_cie1931_2deg_5nm.csv" : "cmf_cie1964_10deg_5nm.csv");
            EXPECT_NEAR(r.chr_x, expected.x, 1e-4);
            EXPECT_NEAR(r.chr_y, expected.y, 1e-4);
            EXPECT_NEAR(r.chr_x + r.chr_y + r.chr_z, 1.0, 1e-12);
        }
    }
    ColorimetryRecord a{}, d65{};
    // The vector returned by Illuminant is a temporary that lives until the end of this full
    // statement, so its data pointer is valid for the call but must not be kept. 81 is the length
    // of the 5 nm axis.
    ComputeColorimetryRecord(tables, 0, Illuminant(1).data(), 81, a);
    ComputeColorimetryRecord(tables, 0, Illuminant(4).data(), 81, d65);
    // These constants do not come from the CSV files, so they also catch an error that the tables
    // and the expected values above would share.
    EXPECT_NEAR(a.chr_x, 0.44758, 1e-4);
    EXPECT_NEAR(a.chr_y, 0.40745, 1e-4);
    EXPECT_NEAR(d65.chr_x, 0.31272, 1e-4);
    EXPECT_NEAR(d65.chr_y, 0.32903, 1e-4);
}

// A white of 100 everywhere under the weighted tables: the record is the white point itself.
TEST(Colorimetry, WhitePointsOfTheReferenceIlluminants) {
    struct Case {
        int index;
        double degK;
        int observer;
        double Xn, Zn;  // CIE white points, Yn = 100
        double tolerance;
    };
    // The index is also the column of the illuminant table, so 3 is illuminant C. The temperature
    // matters for the computed illuminant, which at 6504 K has to land on the D65 white point,
    // with a wider tolerance because it is built from a formula instead of the table.
    const Case cases[] = {
        {kIllumA, 0, 0, 109.850, 35.585, 0.02},          {kIllumD65, 0, 0, 95.047, 108.883, 0.02},
        {kIllumD65, 0, 1, 94.811, 107.304, 0.02},        {3, 0, 0, 98.074, 118.232, 0.05},
        {kIllumComputed, 6504, 0, 95.047, 108.883, 0.1}, {kIllumEqualEnergy, 0, 0, 100.0, 100.0, 0.05},
    };
    const auto axis = ObserverAxis();
    const std::vector<float> white(axis.size(), 100.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "illuminant " << c.index << ", observer " << c.observer);
        ColorimetryState state;
        PrepareColorTables(state.tables, axis.data(), int(axis.size()), c.index, c.degK);
        ASSERT_TRUE(ComputeColorimetry(state, c.observer, white.data(), int(white.size()), 0.0f));
        const ColorimetryRecord& r = state.live;
        EXPECT_NEAR(r.cie_X_n, c.Xn, c.tolerance);
        EXPECT_EQ(r.cie_Y_n, 100.0);
        EXPECT_NEAR(r.cie_Z_n, c.Zn, c.tolerance);
        // A perfect white must reproduce the white point, which gives L* = 116 * 1 - 16 = 100 and
        // a* = b* = 0, since all three ratios to the white are 1.
        EXPECT_NEAR(r.cie_X, r.cie_X_n, 1e-3);
        EXPECT_NEAR(r.cie_Y, 100.0, 1e-3);
        EXPECT_NEAR(r.cie_Z, r.cie_Z_n, 1e-3);
        EXPECT_NEAR(r.L_star, 100.0, 1e-3);
        EXPECT_NEAR(r.a_star, 0.0, 1e-3);
        EXPECT_NEAR(r.b_star, 0.0, 1e-3);
        EXPECT_NEAR(r.chr_up, r.chr_up_n, 1e-6);
        EXPECT_NEAR(r.chr_vp, r.chr_vp_n, 1e-6);
    }
}

TEST(Colorimetry, EqualEnergyWhiteSitsAtTheCentreOfTheUcsDiagram) {
    ColorimetryState state;
    const auto axis = ObserverAxis();
    PrepareColorTables(state.tables, axis.data(), int(axis.size()), kIllumEqualEnergy, 0);
    const std::vector<float> s(axis.size(), 50.0f);
    ASSERT_TRUE(ComputeColorimetry(state, 0, s.data(), int(s.size()), 0.0f));
    // With X = Y = Z the definitions u' = 4X / (X + 15Y + 3Z) and v' = 9Y / (X + 15Y + 3Z) reduce
    // to 4/19 and 9/19.
    EXPECT_NEAR(state.live.chr_up_n, 4.0 / 19.0, 1e-3);
    EXPECT_NEAR(state.live.chr_vp_n, 9.0 / 19.0, 1e-3);
    // The flat spectrum of 50 is half of the white of 100, so Y is 50 and the relative Y is 0.5.
    EXPECT_NEAR(state.live.cie_Y, 50.0, 1e-3);
    EXPECT_NEAR(state.live.cie_Y_rel, 0.5, 1e-5);
}

TEST(Colorimetry, CorrelatedColourTemperatures) {
    ColorimetryState state;
    const auto axis = ObserverAxis();
    PrepareColorTables(state.tables, axis.data(), int(axis.size()), kIllumEqualEnergy, 0);
    struct Case {
        const char* name;
        std::vector<float> spectrum;
        double T, tolerance;
    };
    // Tolerances widen with temperature because the Planckian locus crowds together at the hot
    // end: the same small chromaticity error costs about 1 K at 1200 K but tens of kelvin at 40000
    // K.
    const Case cases[] = {
        {"A", Illuminant(1), 2856, 2},
        {"D65", Illuminant(4), 6504, 3},
        {"C", Illuminant(3), 6774, 15},
        {"F5", Illuminant(9), 6350, 30},
        {"F12", Illuminant(16), 3000, 30},
        {"Planck 1200 K", Planck(axis, 1200), 1200, 1},
        {"Planck 1500 K", Planck(axis, 1500), 1500, 1},
        {"Planck 4000 K", Planck(axis, 4000), 4000, 2},
        {"Planck 15000 K", Planck(axis, 15000), 15000, 15},
        {"Planck 40000 K", Planck(axis, 40000), 40000, 80},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ComputeColorimetry(state, 0, c.spectrum.data(), int(c.spectrum.size()), 0.0f)) << c.name;
        EXPECT_NEAR(state.live.Temp_c, c.T, c.tolerance) << c.name;
    }
}

TEST(Colorimetry, ColourTemperatureTakesTheNearestVertexOrSegment) {
    // The locus points hold u, v of the 1960 diagram, while the function takes u' and v' of the
    // 1976 diagram. Since v' = 1.5 v, each call below multiplies its v by 1.5.
    const LocusPoint line[] = {{0.20, 0.30, 9000}, {0.25, 0.32, 6000}, {0.30, 0.33, 3000}};
    EXPECT_EQ(ComputeColorTemperature(line, 3, 0.10, 0.40 * 1.5), 9000);   // beyond the first vertex
    // This point projects onto neither segment. On the first one the position is 0.00315 / 0.0029
    // = 1.09, past its end; on the second it is negative, before its start. The shared vertex is
    // therefore the nearest place, and its temperature is returned unchanged.
    EXPECT_EQ(ComputeColorTemperature(line, 3, 0.235, 0.37 * 1.5), 6000);  // outside the bend
    EXPECT_EQ(ComputeColorTemperature(line, 3, 0.40, 0.20 * 1.5), 3000);   // beyond the last vertex
    const double mid = ComputeColorTemperature(line, 3, 0.275, 0.325 * 1.5);
    // Between two vertices the reciprocal of the temperature is interpolated, not the temperature.
    // Halfway from 6000 to 3000 K that is 1 / 0.00025 = 4000 K, where a linear blend would give
    // 4500 K.
    EXPECT_NEAR(mid, 1.0 / (0.5 / 6000 + 0.5 / 3000), 1e-6);
    EXPECT_EQ(ComputeColorTemperature(line, 0, 0.2, 0.3), 0.0);
}

// The library's own loci are searched block by block: the same temperature as a scan of every row (a copy
// of the locus is scanned whole), near the locus, far from it and on it.
TEST(Colorimetry, LocusSearchFindsWhatAFullScanFinds) {
    for (int observer : {0, 1}) {
        const auto& locus = PlanckianLocus(observer);
        const std::vector<LocusPoint> copy = locus;
        const int rows = int(locus.size());
        // The grid reaches well beyond real colours, even to negative coordinates, because a
        // search that skips blocks is most likely to go wrong far from the locus. It gives roughly
        // 3600 points per observer, compared exactly.
        for (double u = -0.2; u <= 0.8; u += 0.0173) {
            for (double v = -0.1; v <= 0.7; v += 0.0131) {
                const double vp = 1.5 * v;
                EXPECT_EQ(ComputeColorTemperature(locus.data(), rows, u, vp),
                          ComputeColorTemperature(copy.data(), rows, u, vp))
                    << observer << " " << u << " " << v;
            }
        }
        // A point lying exactly on a row has distance 0 to it, so the search must return that
        // row's own temperature without interpolation error.
        for (int i = 0; i < rows; i += 37) {
            const double vp = 1.5 * locus[size_t(i)].v;
            EXPECT_EQ(ComputeColorTemperature(locus.data(), rows, locus[size_t(i)].u, vp), locus[size_t(i)].T);
        }
        // Comparisons with NaN are false, so both searches must end up with the same fallback.
        // EXPECT_EQ would also fail if both returned NaN, so the result has to be an ordinary
        // number.
        EXPECT_EQ(ComputeColorTemperature(locus.data(), rows, NAN, 0.3),
                  ComputeColorTemperature(copy.data(), rows, NAN, 0.3));
    }
}

TEST(Colorimetry, SpectraWithoutColourResetTheLiveRecord) {
    const auto axis = ObserverAxis();
    std::vector<std::vector<float>> spectra = {
        std::vector<float>(axis.size(), 0.0f), std::vector<float>(axis.size(), -5.0f),
        std::vector<float>(axis.size(), 50.0f), std::vector<float>(axis.size(), 50.0f)};
    // One bad sample out of 81, at 580 nm, is enough to reject the spectrum; the other samples are
    // valid.
    spectra[2][40] = NAN;
    spectra[3][40] = INFINITY;
    for (const auto& s : spectra) {
        ColorimetryState state;
        // The reference colour is an input kept inside the record that gets reset. It is set to a
        // value other than 0 so the check below can tell that it survives, while the results go to
        // 0 and the two illuminant fields go to their defaults of 1 and 5500.
        state.live.RefL_star = 50;
        PrepareColorTables(state.tables, axis.data(), int(axis.size()), kIllumD65, 0);
        EXPECT_FALSE(ComputeColorimetry(state, 0, s.data(), int(s.size()), 0.0f));
        const ColorimetryRecord& r = state.live;
        EXPECT_EQ(r.cie_X, 0.0);
        EXPECT_EQ(r.chr_x, 0.0);
        EXPECT_EQ(r.L_star, 0.0);
        EXPECT_EQ(r.Temp_c, 0.0);
        EXPECT_EQ(r.lumens, 0.0);
        EXPECT_EQ(r.RefL_star, 50.0);
        EXPECT_EQ(r.DIll_temp, 1.0);
        EXPECT_EQ(r.ref_illum_degK, 5500.0);
    }
}

TEST(Colorimetry, ComputedIlluminantFollowsItsTemperature) {
    const auto axis = ObserverAxis();
    ObserverTables tables;
    ResampleColorTables(tables, axis.data(), int(axis.size()));
    std::vector<float> s(axis.size());
    struct Case {
        double degK;
        bool built;
    };
    // The cases sit on both sides of each limit: the switch from Planckian to daylight at 4000 K,
    // the change of daylight formula at 7000 K, and the upper end at 25000 K, which is still
    // accepted. Zero and negative temperatures are refused.
    const Case cases[] = {{3999, true},  {4000, true},   {7000, true}, {7001, true},
                          {25000, true}, {25001, false}, {0, false},   {-100, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(
            BuildReferenceIlluminant(tables, 0, kIllumComputed, c.degK, kColorimetryDaylightFromK, s.data()),
            c.built)
            << c.degK;
        if (!c.built) continue;
        ColorimetryRecord r{};
        ASSERT_TRUE(ComputeColorimetryRecord(tables, 0, s.data(), int(s.size()), r));
        // A built illuminant is scaled so that its own Y is 100, whatever its temperature.
        EXPECT_NEAR(r.cie_Y, 100.0, 1e-3) << c.degK;
        const auto& locus = PlanckianLocus(0);
        const double cct = ComputeColorTemperature(locus.data(), int(locus.size()), r.chr_up, r.chr_vp);
        EXPECT_NEAR(cct, c.degK, c.degK * 0.01) << c.degK;
    }
    // Just below the switch the radiator is Planckian: on the locus itself.
    BuildReferenceIlluminant(tables, 0, kIllumComputed, 3999, kColorimetryDaylightFromK, s.data());
    ColorimetryRecord planck{};
    ComputeColorimetryRecord(tables, 0, s.data(), int(s.size()), planck);
    BuildReferenceIlluminant(tables, 0, kIllumComputed, 4000, kColorimetryDaylightFromK, s.data());
    ColorimetryRecord daylight{};
    ComputeColorimetryRecord(tables, 0, s.data(), int(s.size()), daylight);
    // A step of 1 K along one locus would move v by far less than 0.002. A gap this large shows
    // that the formula changed at 4000 K, the daylight locus lying above the Planckian one in v.
    EXPECT_GT(daylight.chr_v - planck.chr_v, 0.002);
}

// The reference illuminant resamples with the table's segments found once per axis: the same values as the
// general resampler gives, on any axis.
TEST(Colorimetry, IlluminantsResampleAsTheGeneralResampler) {
    const auto grid = [](float from, float step, int count) {
        std::vector<float> a;
        // Each point is computed from its index instead of by repeated addition, so rounding does
        // not build up and the 5 nm grid hits 300, 305 .. 830 nm exactly.
        for (int i = 0; i < count; ++i) a.push_back(from + step * i);
        return a;
    };
    struct Case {
        const char* name;
        std::vector<float> axis;
        bool built;
    };
    // The axes cover the edges of a segment search: points before the first and after the last
    // row, steps wider than a table segment, points exactly on a row, and zero-width steps. An
    // axis with no point on the table, or one that descends, must be refused.
    const Case cases[] = {
        {"fine, past both ends", grid(250.0f, 0.3f, 2048), true},
        {"coarse", grid(302.5f, 17.0f, 30), true},
        {"over the upper end only", grid(700.0f, 1.0f, 200), true},
        {"on the table's own wavelengths", grid(300.0f, 5.0f, 107), true},
        {"repeated wavelengths", {400.0f, 400.0f, 555.0f, 555.0f, 555.0f, 600.0f}, true},
        {"one point", {560.0f}, true},
        {"off the table", grid(900.0f, 2.0f, 50), false},
        {"descending", grid(700.0f, -1.0f, 100), false},
    };
    for (const auto& c : cases) {
        const int n = int(c.axis.size());
        ObserverTables tables;
        ResampleColorTables(tables, c.axis.data(), n);
        for (int index : {kIllumA, kIllumF1 + 1, kIllumComputed}) {
            // The fill of -1 shows whether a refused build wrote anything: the output must then be
            // left as it was.
            std::vector<float> s(n, -1.0f);
            ASSERT_EQ(BuildReferenceIlluminant(tables, 0, index, 3000, kColorimetryDaylightFromK, s.data()),
                      c.built)
                << c.name << " " << index;
            if (!c.built) {
                for (float v : s) EXPECT_EQ(v, -1.0f) << c.name;
                continue;
            }
            // The same illuminant through ResampleTrace: the table's column, or Planck's law on its rows.
            std::vector<float> nm, column, expected(n, 0.0f);
            for (int i = 0; i < cie::kIlluminantRows; ++i) {
                nm.push_back(float(cie::kIlluminantTable[i][0]));
                const double um = cie::kIlluminantTable[i][0] / 1000.0;
                // At 3000 K, below the 4000 K switch, the computed illuminant is a plain Planckian
                // radiator. The law is evaluated on the table's rows and resampled afterwards,
                // since evaluating it directly at the axis points would give slightly different
                // values between rows.
                const double planck = 37415.0 / (std::pow(um, 5) * (std::exp(14387.9 / (um * 3000)) - 1.0));
                column.push_back(float(index == kIllumComputed ? planck : cie::kIlluminantTable[i][index]));
            }
            ResampleTrace(nm.data(), column.data(), cie::kIlluminantRows, nullptr, expected.data(), n,
                          c.axis.data());
            double whiteY = 0, sY = 0;
            for (int i = 0; i < n; ++i) {
                whiteY += tables.plain[1][i];
                sY += double(expected[i]) * tables.plain[1][i];
            }
            for (int i = 0; i < n; ++i) {
                // Scales the illuminant so that its sum with the y function equals that of a flat
                // 100. With the single point at 560 nm the illuminant cancels out and the result
                // is 100 for each index. The constant factor in Planck's law cancels the same way.
                const double want = expected[i] * 100.0 * whiteY / sY;
                // The tolerance is relative, because values on one axis can span a wide range; the
                // tiny addend keeps it above 0 where the wanted value is 0.
                EXPECT_NEAR(s[i], want, 1e-5 * std::abs(want) + 1e-30) << c.name << " " << index << " @" << i;
            }
        }
    }
}

TEST(Colorimetry, IlluminantWithoutLuminanceOnTheAxisLeavesTheTablesUnweighted) {
    std::vector<float> axis;
    for (int i = 0; i < 50; ++i) axis.push_back(900.0f + 2.0f * i);
    ColorimetryState state;
    PrepareColorTables(state.tables, axis.data(), int(axis.size()), kIllumD65, 0);
    // Scaling to a Y of 100 divides by the illuminant's luminance, which is 0 on an axis of
    // 900..998 nm. The weighted tables must then equal the plain ones instead of holding NaN or
    // infinity.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(state.tables.weighted[i], state.tables.plain[i]);
    const std::vector<float> s(axis.size(), 10.0f);
    EXPECT_FALSE(ComputeColorimetry(state, 0, s.data(), int(s.size()), 0.0f));
    EXPECT_EQ(state.live.cie_X, 0.0);
}

TEST(Colorimetry, ColourRenderingLeavesTheColorimetryTablesAlone) {
    const auto axis = ObserverAxis();
    ColorimetryState state;
    PrepareColorTables(state.tables, axis.data(), int(axis.size()), kIllumD65, 0);
    const auto s = Illuminant(7);  // F3
    ASSERT_TRUE(ComputeColorimetry(state, 0, s.data(), int(s.size()), 0.0f));
    // This has to be a copy, since the next ComputeColorimetry overwrites the live record.
    const ColorimetryRecord before = state.live;
    double results[kRenderingValues];
    // Rating against a reference source happens between two identical colorimetry runs. If it
    // replaced the D65 weighting in the shared tables, the white point and L*, a* of the second
    // run would change.
    ComputeColorRendering(state, 0, s.data(), int(s.size()), 0, 5500, results);
    ASSERT_TRUE(ComputeColorimetry(state, 0, s.data(), int(s.size()), 0.0f));
    EXPECT_EQ(state.live.cie_X_n, before.cie_X_n);
    EXPECT_EQ(state.live.L_star, before.L_star);
    EXPECT_EQ(state.live.a_star, before.a_star);
    EXPECT_EQ(state.live.chr_x, before.chr_x);
    EXPECT_NEAR(state.live.cie_X_n, 95.047, 0.02);
}

TEST(Colorimetry, LuminousValueStep) {
    const auto axis = ObserverAxis();
    ColorimetryState state;
    PrepareColorTables(state.tables, axis.data(), int(axis.size()), kIllumEqualEnergy, 0);
    const std::vector<float> s(axis.size(), 1.0f);
    double vSum = 0;
    for (float v : state.tables.plain[6]) vSum += v;
    ASSERT_TRUE(ComputeColorimetry(state, 0, s.data(), int(s.size()), 0.0f));
    // A step of 0 means that the spacing of the axis is used, here 5 nm. A positive step replaces
    // it, so 2.5 below halves the result for the same spectrum.
    EXPECT_NEAR(state.live.lumens, 0.000683 * vSum * 5.0, 1e-7);
    ASSERT_TRUE(ComputeColorimetry(state, 0, s.data(), int(s.size()), 2.5f));
    EXPECT_NEAR(state.live.lumens, 0.000683 * vSum * 2.5, 1e-7);
}

TEST(Colorimetry, LabAndHueOfASaturatedColour) {
    const auto axis = ObserverAxis();
    ColorimetryState state;
    PrepareColorTables(state.tables, axis.data(), int(axis.size()), kIllumD65, 0);
    // A red reflector: 90 % above 600 nm, 5 % below.
    std::vector<float> s;
    for (float nm : axis) s.push_back(nm >= 600 ? 90.0f : 5.0f);
    state.live.RefL_star = 50;
    state.live.Refa_star = state.live.Refb_star = 0;
    ASSERT_TRUE(ComputeColorimetry(state, 0, s.data(), int(s.size()), 0.0f));
    const ColorimetryRecord& r = state.live;
    EXPECT_GT(r.a_star, 40.0);
    EXPECT_GT(r.h_ab, 0.0);
    EXPECT_LT(r.h_ab, 90.0);
    EXPECT_NEAR(r.C_ab_star, std::hypot(r.a_star, r.b_star), 1e-9);
    EXPECT_NEAR(r.h_uv_star, std::atan2(r.v_star, r.u_star), 1e-12);
    // With the reference set to L* = 50, a* = b* = 0, the colour difference reduces to the
    // distance from that grey.
    EXPECT_NEAR(r.delEstarab,
                std::sqrt(std::pow(50 - r.L_star, 2) + r.a_star * r.a_star + r.b_star * r.b_star), 1e-9);
    // The cube-root branch of L* applies because Y cannot fall below 5 for this reflector, far
    // above the limit of about 0.9 where the linear branch begins. For Y = 27, L* would be about
    // 58.97 and W* = 25 * 3 - 17 = 58.
    EXPECT_NEAR(r.L_star, 116.0 * std::pow(r.cie_Y / 100.0, 0.333333333333) - 16.0, 1e-9);
    EXPECT_NEAR(r.cie_W_star, 25.0 * std::pow(r.cie_Y, 0.333333333333) - 17.0, 1e-9);
}

// The pipeline computes colour and colour rendering of each frame on the trace's own axis; switching colour
// rendering on leaves the colorimetry of the next frame as it was.
TEST(Colorimetry, RunsThroughThePipeline) {
    auto unit = testing::MakeUnit(801, 380.0f, 0.5f);  // 380 .. 780 nm
    UnitState& u = *unit;
    testing::FillFrame(u, [](int p) {
        // The point number starts at 1, so p = 1 is 380 nm and p = 801 is 780 nm. The spectrum is
        // a radiator at 2856 K, the temperature of illuminant A, which is why A's chromaticity is
        // expected.
        const double nm = 380.0 + 0.5 * (p - 1);
        return 1e15 / (std::pow(nm, 5) * std::expm1(1.4388e7 / (nm * 2856.0)));
    });
    u.OnLineColor = 1;
    u.CIE_Observer = 0;
    u.Ref_Illum = kIllumEqualEnergy;  // the trace as a source
    ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
    EXPECT_NEAR(u.Colour.live.chr_x, 0.44758, 3e-4);
    EXPECT_NEAR(u.Colour.live.chr_y, 0.40745, 3e-4);
    EXPECT_NEAR(u.Colour.live.Temp_c, 2856, 3);

    u.Ref_Illum = kIllumD65;  // the trace as a reflectance under D65
    ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
    const ColorimetryRecord first = u.Colour.live;
    EXPECT_NEAR(first.cie_X_n, 95.047, 0.05);
    EXPECT_NEAR(first.cie_Z_n, 108.883, 0.05);

    u.Online_CRI = 1;
    u.CRI_RefIll = 0;
    ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
    const ColorimetryState& state = u.Colour;
    // With reference 0 the reference follows the source's own temperature. At 2856 K that is a
    // Planckian radiator, the same kind of source as the trace, so the general index is close to
    // 100.
    EXPECT_NEAR(state.rendering[8], 100.0, 0.5);
    EXPECT_EQ(state.live.c_r_i, state.rendering[8]);
    EXPECT_EQ(state.live.chr_x, first.chr_x);
    EXPECT_EQ(state.live.cie_X_n, first.cie_X_n);
    EXPECT_EQ(state.live.L_star, first.L_star);
}

// The live trace may show its axis in other x units: its colour is still that of its wavelengths, and frame
// after frame on an axis that holds the tables are not resampled again.
TEST(Colorimetry, LiveFramesInOtherXUnitsRateOnTheirWavelengthsWithTheTablesKept) {
    struct Case {
        const char* name;
        int grid;
        int xUnits;
    };
    const Case cases[] = {
        {"table, nm", 0, 0},
        {"table, wavenumbers", 0, 1},
        {"grid, nm", 1, 0},
        {"grid, wavenumbers", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = testing::MakeUnit(801, 380.0f, 0.5f);  // 380 .. 780 nm
        UnitState& u = *unit;
        testing::FillFrame(u, [](int p) {
            const double nm = 380.0 + 0.5 * (p - 1);
            return 1e15 / (std::pow(nm, 5) * std::expm1(1.4388e7 / (nm * 2856.0)));
        });
        if (c.grid) {
            u.LinearizeLive = 1;
            u.Xstart = 390.0f;
            u.Xincr = 1.0f;
            // 390 + 380 * 1 = 770 nm is the last grid point. The trace's point count is set to the
            // same number so that it matches the resampled frame.
            u.reqPts = 381;  // 390 .. 770 nm
            u.Documents[0]->Traces[0].Points = u.reqPts;
        }
        u.Documents[0]->XUnits = c.xUnits;
        u.OnLineColor = 1;
        u.Online_CRI = 1;
        u.Ref_Illum = kIllumEqualEnergy;
        ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
        // The count is taken after the first frame, which has to build the tables. The three
        // frames that follow have the same axis and must not raise it.
        const uint64_t resampled = u.Colour.tables.resamplings;
        for (int frame = 0; frame < 3; ++frame) ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(u.Colour.tables.resamplings, resampled);
        // The tolerances are wider than in the test above because the grid cases cut the spectrum
        // to 390..770 nm and lose the ends of the observer's range.
        EXPECT_NEAR(u.Colour.live.chr_x, 0.44758, 1e-3);
        EXPECT_NEAR(u.Colour.live.chr_y, 0.40745, 1e-3);
        EXPECT_NEAR(u.Colour.live.Temp_c, 2856, 10);
        EXPECT_NEAR(u.Colour.rendering[8], 100.0, 0.5);
    }
}

}  // namespace
}  // namespace vrn32
