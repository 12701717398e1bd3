// Peaks, colour and colour rendering of a few frames: each result against what it is by its rule, worked out
// here from the frame itself and the published CIE tables, and against the numbers the analysis gave before
// its loops were rewritten for speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "CieTablesCsv.h"
#include "ColorRendering.h"
#include "Colorimetry.h"
#include "FrameAnalysisGolden.h"
#include "PeakFinder.h"

namespace vrn32 {
namespace {

struct Frame {
    const char* name;
    std::vector<float> x, y;
    bool uniform;
    int peakMode;
    float peakValue, minHeight;
    int smoothWidth;
    int observer, illuminant;
    double illuminantDegK;
    int criReference;
    double criDegK;
};

// The lamp's lines: position (nm), height above the band, Gaussian sigma (nm).
constexpr double kLines[][3] = {{404.7, 40, 1.5}, {435.8, 120, 1.5}, {487, 60, 3}, {546.1, 160, 1.5},
                                {578, 70, 2},     {611, 150, 2.5},   {707, 30, 4}, {760, 20, 3}};

double Band(double nm) {
    return 25.0 * std::exp(-std::pow((nm - 560.0) / 90.0, 2));
}

// A broad band with mercury-like lines; noise from a fixed generator; values rounded to whole counts when
// `counts` (slopes of exactly 0 on the flat runs).
std::vector<float> Lamp(const std::vector<float>& x, double noise, bool counts) {
    uint32_t state = 12345;
    std::vector<float> y;
    for (float nm : x) {
        double v = Band(nm);
        for (const auto& l : kLines) v += l[1] * std::exp(-std::pow(nm - l[0], 2) / (2 * l[2] * l[2]));
        state = state * 1664525u + 1013904223u;
        v += noise * (double(state >> 8) / double(1u << 24) - 0.5);
        y.push_back(float(counts ? std::round(v) : v));
    }
    return y;
}

std::vector<float> Axis(double first, double last, int n, double power = 1.0) {
    std::vector<float> x;
    for (int i = 0; i < n; ++i)
        x.push_back(float(first + (last - first) * std::pow(double(i) / (n - 1), power)));
    return x;
}

std::vector<Frame> Frames() {
    std::vector<Frame> f;
    const auto even = Axis(350.0, 1000.0, 2048);
    f.push_back(
        {"lamp", even, Lamp(even, 0.0, false), true, kPeakModeSlope, 2.0f, 10.0f, 0, 0, kIllumD65, 0, 0, 0});
    f.push_back({"noisy lamp", even, Lamp(even, 3.0, false), true, kPeakModeSlope, 0.5f, 45.0f, 5, 1, kIllumA,
                 0, kIllumComputed, 3200});
    const auto uneven = Axis(360.0, 820.0, 1500, 1.3);
    f.push_back({"uneven axis", uneven, Lamp(uneven, 1.0, false), false, kPeakModePercent, 20.0f, 5.0f, 0, 0,
                 kIllumComputed, 6500, kIllumF1 + 6, 0});
    const auto coarse = Axis(380.0, 780.0, 400);
    const auto sparse = Axis(380.0, 780.0, 160);
    f.push_back({"no dead band", sparse, Lamp(sparse, 2.0, false), true, kPeakModeSlope, 0.0f, 25.0f, 0, 0,
                 kIllumD65, 0, 0, 0});
    f.push_back({"counts, no dead band", coarse, Lamp(coarse, 2.0, true), true, kPeakModeSlope, 0.0f, 15.0f,
                 0, 0, kIllumComputed, 3000, kIllumComputed, 6000});
    f.push_back({"counts, negative slope", sparse, Lamp(sparse, 2.0, true), true, kPeakModeSlope, -0.5f,
                 15.0f, 0, 1, kIllumF1 + 1, 0, 0, 0});
    f.push_back({"counts, level", coarse, Lamp(coarse, 2.0, true), true, 2, 40.0f, 15.0f, 0, 0, kIllumA, 0,
                 kIllumD65, 0});
    return f;
}

// What the analysis gives for a frame.
struct Results {
    PeakTable peaks{};
    int count = 0;
    std::vector<float> baseline;
    ColorimetryRecord colour{};
    std::array<double, kRenderingValues> rendering{};
    double renderingTemp_c = 0.0;
};

Results AnalyseFrame(const Frame& f) {
    Results r;
    const int n = static_cast<int>(f.x.size());
    r.peaks.setup.mode = f.peakMode;
    r.peaks.setup.level = r.peaks.setup.percent = r.peaks.setup.slope = f.peakValue;
    r.peaks.setup.minHeight = f.minHeight;
    r.peaks.setup.smoothWidth = f.smoothWidth;
    r.baseline.resize(f.x.size());
    r.count =
        FindPeaks(r.peaks, f.y.data(), f.x.data(), f.uniform ? f.x[1] - f.x[0] : 0.0f, n, r.baseline.data());

    ColorimetryState colour;
    PrepareColorTables(colour.tables, f.x.data(), n, f.illuminant, f.illuminantDegK);
    ComputeColorimetry(colour, f.observer, f.y.data(), n, 0.0f);
    r.colour = colour.live;
    ComputeColorRendering(colour, f.observer, f.y.data(), n, f.criReference, f.criDegK,
                          colour.rendering.data());
    std::copy(colour.rendering.begin(), colour.rendering.end(), r.rendering.begin());
    r.renderingTemp_c = colour.live.Temp_c;
    return r;
}

// Every output of the frame in one row: the peak count and each record's 29 fields, the sum of the
// baseline, the colorimetry record's 45 values, the nine rendering indices and their temperature.
std::vector<double> Analyse(const Frame& f) {
    const Results r = AnalyseFrame(f);
    std::vector<double> out;
    out.push_back(r.count);
    for (int k = 0; k < r.count; ++k) {
        const auto* fields = reinterpret_cast<const float*>(&r.peaks.peaks[k]);
        const auto* indices = reinterpret_cast<const int32_t*>(&r.peaks.peaks[k]);
        for (int i = 0; i < 22; ++i) out.push_back(fields[i]);
        for (int i = 22; i < 29; ++i) out.push_back(indices[i]);
    }
    double baselineSum = 0.0;
    for (float b : r.baseline) baselineSum += b;
    out.push_back(baselineSum);
    const auto* slots = reinterpret_cast<const double*>(&r.colour);
    out.insert(out.end(), slots, slots + 45);
    out.insert(out.end(), r.rendering.begin(), r.rendering.end());
    out.push_back(r.renderingTemp_c);
    return out;
}

// The noise-free lamp measured against what it was made of: each line found once, at its position, with its
// height above the band; the peaks come in the order of the axis. A line keeps the width of its Gaussian
// where its flanks stay well steeper than the slope threshold: the search ends a peak where they flatten
// below it, which narrows the low, broad lines.
TEST(FrameAnalysis, FindsTheLinesTheLampWasMadeOf) {
    const Frame lamp = Frames().front();
    const double step = lamp.x[1] - lamp.x[0];
    const std::vector<double> out = Analyse(lamp);
    const size_t lines = std::size(kLines);
    ASSERT_EQ(out[0], double(lines));
    for (size_t k = 0; k < lines; ++k) {
        const double* record = &out[1 + k * 29];
        const double nm = kLines[k][0], height = kLines[k][1];
        const double fwhm = 2.0 * std::sqrt(2.0 * std::log(2.0)) * kLines[k][2];
        SCOPED_TRACE(nm);
        EXPECT_NEAR(record[0], nm, step);
        EXPECT_NEAR(record[1], height + Band(nm), 0.01 * height);
        const double steepest = height / (kLines[k][2] * std::sqrt(std::exp(1.0)));
        if (steepest > 5.0 * lamp.peakValue) {
            EXPECT_NEAR(record[6], fwhm, 0.05 * fwhm + step);
        }
        EXPECT_NEAR(record[15], nm, step) << "centroid";
    }
}

// Linear interpolation of a table (rows of nm and values, column `c`) at `nm`; 0 outside it or on an empty
// cell.
double TableAt(const std::vector<std::vector<double>>& rows, size_t c, double nm) {
    if (rows.empty() || nm < rows.front()[0] || nm > rows.back()[0]) return 0.0;
    size_t i = 1;
    while (i < rows.size() - 1 && rows[i][0] < nm) ++i;
    const double t = (nm - rows[i - 1][0]) / (rows[i][0] - rows[i - 1][0]);
    const double a = rows[i - 1][c], b = rows[i][c];
    if (std::isnan(a) || std::isnan(b)) return 0.0;
    return a + t * (b - a);
}

// Relative power of a reference illuminant at `nm`: a published column, Planck's radiator below 4000 K, CIE
// daylight from 4000 K on.
double IlluminantAt(int index, double degK, double nm) {
    static const auto rows = testing_cie::ReadCsv("illuminants_5nm.csv");
    if (index < kIllumComputed) return TableAt(rows, size_t(index), nm);
    if (degK < 4000.0) return 1.0 / (std::pow(nm * 1e-3, 5) * std::expm1(1.4388e4 / (nm * 1e-3 * degK)));
    const double T = degK;
    const double xD = T <= 7000.0 ? -4.6070e9 / (T * T * T) + 2.9678e6 / (T * T) + 99.11 / T + 0.244063
                                  : -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 247.48 / T + 0.23704;
    const double yD = -3.0 * xD * xD + 2.87 * xD - 0.275;
    const double M = 0.0241 + 0.2562 * xD - 0.7341 * yD;
    const double M1 = (-1.3515 - 1.7703 * xD + 5.9114 * yD) / M,
                 M2 = (0.03 - 31.4424 * xD + 30.0717 * yD) / M;
    return TableAt(rows, 17, nm) + M1 * TableAt(rows, 18, nm) + M2 * TableAt(rows, 19, nm);
}

const std::vector<std::vector<double>>& Observer(int observer) {
    static const auto two = testing_cie::ReadCsv("cmf_cie1931_2deg_5nm.csv");
    static const auto ten = testing_cie::ReadCsv("cmf_cie1964_10deg_5nm.csv");
    return observer == 0 ? two : ten;
}

// The temperature of the point of Planck's locus nearest (u, v) in CIE 1960 uv: the locus summed over the
// observer's published rows, in steps of 0.1 mired from 1000 K to 25000 K.
double NearestPlanckK(int observer, double u, double v) {
    struct Point {
        double u, v, k;
    };
    static std::vector<Point> loci[2];
    std::vector<Point>& locus = loci[observer == 0 ? 0 : 1];
    if (locus.empty()) {
        for (double mired = 1000.0; mired >= 40.0; mired -= 0.1) {
            double X = 0, Y = 0, Z = 0;
            for (const auto& row : Observer(observer)) {
                const double p = 1.0 / (std::pow(row[0], 5) * std::expm1(1.4388e7 / (row[0] * 1e6 / mired)));
                X += p * row[1], Y += p * row[2], Z += p * row[3];
            }
            const double d = X + 15 * Y + 3 * Z;
            locus.push_back({4 * X / d, 6 * Y / d, 1e6 / mired});
        }
    }
    const auto nearest = std::min_element(locus.begin(), locus.end(), [&](const Point& a, const Point& b) {
        return std::hypot(a.u - u, a.v - v) < std::hypot(b.u - u, b.v - v);
    });
    return nearest->k;
}

// Each record by the rules of the search, from the frame's own values; every line the lamp was made of that
// stands clear of the minimum height is found near its position, and nothing is found away from a line.
void CheckPeaks(const Frame& f, const Results& r) {
    const int n = int(f.x.size());
    ASSERT_GT(r.count, 0);
    ASSERT_EQ(r.peaks.setup.count, r.count);
    const double step = (double(f.x.back()) - f.x.front()) / (n - 1);
    for (int k = 0; k < r.count; ++k) {
        SCOPED_TRACE("peak " + std::to_string(k));
        const PeakRecord& p = r.peaks.peaks[k];
        EXPECT_GT(p.yMax, f.minHeight);
        EXPECT_LT(p.xStart, p.xEnd);
        EXPECT_TRUE(p.xStart <= p.xMax && p.xMax < p.xEnd);
        if (f.uniform) {
            EXPECT_EQ(p.leftHalfLevel, p.rightHalfLevel);
            EXPECT_NEAR(p.centre, (p.xLeftHalf + p.xRightHalf) / 2, 1e-3);
            // On the caller's own points: the maximum and the boundaries are points of the frame, the maximum
            // the first largest value between the boundaries; the area the sum over them times the step.
            const int m = p.maxIndex, a = p.startIndex, b = p.endIndex;
            ASSERT_TRUE(a >= 0 && a <= m && m < b && b < n);
            EXPECT_EQ(p.xMax, f.x[m]);
            EXPECT_EQ(p.yMax, f.y[m]);
            EXPECT_EQ(p.xStart, f.x[a]);
            EXPECT_EQ(p.yStart, f.y[a]);
            EXPECT_EQ(p.xEnd, f.x[b]);
            EXPECT_EQ(p.yEnd, f.y[b]);
            EXPECT_EQ(std::max_element(f.y.begin() + a, f.y.begin() + b) - f.y.begin(), m);
            EXPECT_NEAR(p.fwhm, p.xRightHalf - p.xLeftHalf, 1e-3);
            double sum = 0.0;
            for (int i = a; i <= b; ++i) sum += f.y[i];
            EXPECT_NEAR(p.area, (f.x[1] - f.x[0]) * sum, 1e-4 * std::fabs((f.x[1] - f.x[0]) * sum) + 1e-3);
            // The centroid of a one-point window is the maximum; the fields after it hold the maximum's
            // value, the lower boundary value and the window's x.
            EXPECT_EQ(p.centroid, f.x[m]);
            EXPECT_EQ(p.centroidIndex, m - 1);
            EXPECT_EQ(p.centroidY, f.y[m - 1]);
            EXPECT_EQ(p.peakYOrGaussCentre, f.y[m]);
            EXPECT_EQ(p.heightOrGaussAmplitude, std::min(f.y[a], f.y[b]));
            EXPECT_EQ(p.windowStartOrGaussFwhm, f.x[a]);
            EXPECT_EQ(p.centroidXOrGaussSigma, f.x[m - 1]);
            EXPECT_EQ(p.windowEndOrGaussC, f.x[b]);
        } else if (p.windowEndOrGaussC < 0.0f) {
            // The Gaussian's width, sigma and -2 sigma^2 agree.
            const double c = p.windowEndOrGaussC;
            EXPECT_NEAR(p.windowStartOrGaussFwhm, 2.0 * std::sqrt(-c * std::log(2.0)), 1e-3);
            EXPECT_NEAR(p.centroidXOrGaussSigma, std::sqrt(-c / 2.0), 1e-4);
            // A level search leaves the width on an uneven axis to the Gaussian.
            if (f.peakMode != kPeakModeSlope) {
                EXPECT_EQ(p.fwhm, p.windowStartOrGaussFwhm);
            }
        }
        // Where a slope search found the feet, the FWHM is the distance between the half-height crossings; the
        // Gaussian keeps its own.
        if (f.uniform || f.peakMode == kPeakModeSlope) {
            EXPECT_NEAR(p.fwhm, p.xRightHalf - p.xLeftHalf, 1e-3);
        }
    }
    // A level search sees only what stands above its level.
    double level = f.minHeight;
    if (f.peakMode == kPeakModePercent)
        level = std::max(level, 0.01 * f.peakValue * *std::max_element(f.y.begin(), f.y.end()));
    if (f.peakMode != kPeakModeSlope && f.peakMode != kPeakModePercent)
        level = std::max(level, double(f.peakValue));
    for (const auto& l : kLines) {
        const double top = l[1] + Band(l[0]);
        if (l[0] < f.x.front() || l[0] > f.x.back() || top < 1.5 * level) continue;
        SCOPED_TRACE("line at " + std::to_string(l[0]));
        const auto near = [&](const PeakRecord& p) { return std::fabs(p.xMax - l[0]) <= l[2] + step; };
        const PeakRecord* found = std::find_if(r.peaks.peaks, r.peaks.peaks + r.count, near);
        ASSERT_NE(found, r.peaks.peaks + r.count);
        EXPECT_NEAR(found->yMax, top, 0.05 * top + 4.0);
        if (!f.uniform && found->windowEndOrGaussC < 0.0f) {
            EXPECT_NEAR(found->peakYOrGaussCentre, l[0], step);
        }
    }
    // Away from the lines only the noise on the band can make a peak.
    for (int k = 0; k < r.count; ++k) {
        const PeakRecord& p = r.peaks.peaks[k];
        const bool onALine = std::any_of(std::begin(kLines), std::end(kLines), [&](const auto& l) {
            return p.xStart - step <= l[0] && l[0] <= p.xEnd + step;
        });
        if (!onALine) {
            EXPECT_LE(p.yMax, Band(p.xMax) + 2.0) << "peak " << k << " at " << p.xMax;
        }
    }
}

// The baseline is the polyline through the peaks' boundaries, in order, on the frame's axis; 0 outside it.
void CheckBaseline(const Frame& f, const Results& r) {
    std::vector<std::pair<double, double>> corners;
    for (int k = 0; k < r.count; ++k) {
        const PeakRecord& p = r.peaks.peaks[k];
        if (corners.empty() || corners.back().first != p.xStart) corners.push_back({p.xStart, p.yStart});
        corners.push_back({p.xEnd, p.yEnd});
    }
    for (size_t i = 0; i < f.x.size(); ++i) {
        const double x = f.x[i];
        double expected = 0.0;
        for (size_t c = 1; c < corners.size(); ++c) {
            if (x < corners[c - 1].first || x > corners[c].first) continue;
            const double t = (x - corners[c - 1].first) / (corners[c].first - corners[c - 1].first);
            expected = corners[c - 1].second + t * (corners[c].second - corners[c - 1].second);
            break;
        }
        ASSERT_NEAR(r.baseline[i], expected, 1e-3 * std::fabs(expected) + 1e-3) << "at " << x;
    }
}

// The colour of the frame under the reference illuminant, summed here from the published tables on the
// frame's own points; the derived coordinates by their CIE formulas; the temperature as the nearest point of
// Planck's locus; the general rendering index as the mean of the eight.
void CheckColour(const Frame& f, const Results& r) {
    // Under the plain tables too: the source as a light of its own, which the rendering rates.
    double X = 0, Y = 0, Z = 0, Xn = 0, Yn = 0, Zn = 0, plain[3] = {};
    for (size_t i = 0; i < f.x.size(); ++i) {
        const double nm = f.x[i], s = IlluminantAt(f.illuminant, f.illuminantDegK, nm);
        const double xbar = TableAt(Observer(f.observer), 1, nm), ybar = TableAt(Observer(f.observer), 2, nm),
                     zbar = TableAt(Observer(f.observer), 3, nm);
        X += f.y[i] * xbar * s, Y += f.y[i] * ybar * s, Z += f.y[i] * zbar * s;
        Xn += xbar * s, Yn += ybar * s, Zn += zbar * s;
        plain[0] += f.y[i] * xbar, plain[1] += f.y[i] * ybar, plain[2] += f.y[i] * zbar;
    }
    // Relative to the white's Y: the white has Y = 100, the frame the k of the tables.
    X /= Yn, Y /= Yn, Z /= Yn, Xn *= 100.0 / Yn, Zn *= 100.0 / Yn;
    const ColorimetryRecord& c = r.colour;
    EXPECT_NEAR(c.cie_X, X, 3e-4 * X);
    EXPECT_NEAR(c.cie_Y, Y, 3e-4 * Y);
    EXPECT_NEAR(c.cie_Z, Z, 3e-4 * Z + 1e-6);
    EXPECT_NEAR(c.chr_x, X / (X + Y + Z), 2e-5);
    EXPECT_NEAR(c.chr_y, Y / (X + Y + Z), 2e-5);
    const double d = X + 15 * Y + 3 * Z, dn = Xn + 1500 + 3 * Zn;
    const double up = 4 * X / d, vp = 9 * Y / d, upn = 4 * Xn / dn, vpn = 900 / dn;
    EXPECT_NEAR(c.chr_up, up, 2e-5);
    EXPECT_NEAR(c.chr_vp, vp, 2e-5);
    EXPECT_NEAR(c.chr_v, 2.0 / 3.0 * vp, 2e-5);
    const auto f3 = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    const double L = Y / 100 > 0.008856 ? 116 * std::cbrt(Y / 100) - 16 : 903.3 * Y / 100;
    EXPECT_NEAR(c.L_star, L, 0.01);
    EXPECT_NEAR(c.a_star, 500 * (f3(X / Xn) - f3(Y / 100)), 0.01);
    EXPECT_NEAR(c.b_star, 200 * (f3(Y / 100) - f3(Z / Zn)), 0.01);
    EXPECT_NEAR(c.u_star, 13 * L * (up - upn), 0.01);
    EXPECT_NEAR(c.v_star, 13 * L * (vp - vpn), 0.01);
    EXPECT_NEAR(c.C_ab_star, std::hypot(c.a_star, c.b_star), 1e-6 * c.C_ab_star + 1e-9);
    EXPECT_NEAR(c.Temp_c, NearestPlanckK(f.observer, c.chr_u, c.chr_v), 0.003 * c.Temp_c);

    double mean = 0.0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_LE(r.rendering[size_t(i)], 100.0 + 1e-9);
        mean += r.rendering[size_t(i)] / 8;
    }
    EXPECT_NEAR(r.rendering[8], mean, 1e-9);
    const double dp = plain[0] + 15 * plain[1] + 3 * plain[2];
    EXPECT_NEAR(r.renderingTemp_c, NearestPlanckK(f.observer, 4 * plain[0] / dp, 6 * plain[1] / dp),
                0.003 * r.renderingTemp_c);
}

TEST(FrameAnalysis, EveryResultFollowsItsRuleOnEveryFrame) {
    for (const Frame& f : Frames()) {
        SCOPED_TRACE(f.name);
        const Results r = AnalyseFrame(f);
        CheckPeaks(f, r);
        CheckBaseline(f, r);
        CheckColour(f, r);
    }
}

// The numbers were taken where the sums add in eight lanes; with four (processors without the wide
// registers) colour values that are differences of sums move by up to a few 1e-5. That is the same result;
// a changed index, count or boundary is not.
TEST(FrameAnalysis, GivesTheNumbersItGaveBefore) {
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), golden::kFrameAnalysis.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        const auto actual = Analyse(frames[f]);
        const auto& expected = golden::kFrameAnalysis[f];
        ASSERT_EQ(actual.size(), expected.size()) << frames[f].name;
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i], expected[i], 1e-4 * std::max(std::fabs(expected[i]), 1.0))
                << frames[f].name << ", value " << i;
        }
    }
}

}  // namespace
}  // namespace vrn32
