// Fit and choice rules of the match, at function level.
#include "Matcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace rexid {
namespace {

// Checks the fit of a trace to a target and the choice among several fits, first each alone and
// then together through FindMatch. FitTarget results are compared with DirectFit, which computes
// the same least squares on the values in double. ChooseBest is fed hand-written gains and errors,
// so its rules are tested without a fit. The mixture test then runs both on synthetic bands, where
// the right target is known. A RememberedRange carries the scaling range from one FitTarget call
// to the next, so a test that reuses one depends on the order of its calls.
constexpr float kInf = std::numeric_limits<float>::infinity();

// A basis on the axis 400, 401, ... with the given window and Gain mode.
Basis MakeBasis(int points, float wavelenMin, float wavelenMax, int gain) {
    Basis basis;
    basis.pointCount = points;
    // Points lie one unit apart, so five points run 400..404 and a window of 401..403 takes in
    // indices 1 to 3.
    for (int j = 0; j < points; ++j) basis.axis[j] = 400.0f + static_cast<float>(j);
    basis.wavelenMin = wavelenMin;
    basis.wavelenMax = wavelenMax;
    basis.gain = gain;
    return basis;
}

// The fit written directly on the values (scaled first when asked), to check the fit on sums against.
Fit DirectFit(std::vector<double> y, std::vector<double> t, bool scale, double ymin, double ymax) {
    const double n = static_cast<double>(y.size());
    // y is scaled with the range passed in and t with its own, so a caller can supply a remembered
    // range for y. A trace scaled with its own range lands on -1..0: with 1..8, the value 1
    // becomes -7 / 7 = -1 and 8 becomes 0.
    if (scale) {
        double tmin = *std::min_element(t.begin(), t.end());
        double tmax = *std::max_element(t.begin(), t.end());
        for (double& v : y) v = (v - ymax) / (ymax - ymin);
        for (double& v : t) v = (v - tmax) / (tmax - tmin);
    }
    double sy = 0, syy = 0, st = 0, stt = 0, sty = 0;
    for (size_t j = 0; j < y.size(); ++j) {
        sy += y[j];
        syy += y[j] * y[j];
        st += t[j];
        stt += t[j] * t[j];
        sty += t[j] * y[j];
    }
    // d is 0 when t is constant, so callers must pass a target that varies; the table below gives
    // constant targets their expected numbers by hand. For bumpy against ramp, d = 5 * 55 - 15 *
    // 15 = 50, gain = (5 * 72 - 15 * 20) / 50 = 1.2 and offset = (55 * 20 - 72 * 15) / 50 = 0.4.
    double d = n * stt - st * st;
    double gain = (n * sty - st * sy) / d;
    double offset = (stt * sy - sty * st) / d;
    double residual = 0;
    // With that gain and offset the squares add up to 15.6, so the error is the root of 15.6 / 5,
    // about 1.77.
    for (size_t j = 0; j < y.size(); ++j) residual += std::pow(y[j] - gain * t[j] - offset, 2);
    return {static_cast<float>(gain), static_cast<float>(std::sqrt(residual / n))};
}

// gain is the scaling mode handed to the basis, expectGain the slope the fit should return. Mode 0
// fits the raw values, mode 1 scales with the trace's own range and mode 2 with the remembered
// one.
struct FitCase {
    const char* what;
    int gain;
    float wavelenMin, wavelenMax;
    std::vector<float> y, t;
    float expectGain, expectError;
};

TEST(FitTarget, FollowsTheRulesOfEachGainMode) {
    const std::vector<float> ramp = {1, 2, 3, 4, 5};
    const std::vector<float> bumpy = {1, 4, 2, 8, 5};
    // Scaling divides y by 7 and t by 4, so the raw gain of 1.2 becomes 1.2 * 4 / 7 = 0.686 and
    // the error shrinks by 7 to about 0.25.
    const Fit scaled = DirectFit({1, 4, 2, 8, 5}, {1, 2, 3, 4, 5}, true, 1, 8);
    const Fit raw = DirectFit({1, 4, 2, 8, 5}, {1, 2, 3, 4, 5}, false, 0, 0);
    // An empty window, or a constant trace that has to be scaled, gives gain 1 with error 1. The
    // scaled line is y = 3t + 7: its range of 12 against the target's 4 turns the slope 3 into 3 *
    // 4 / 12 = 1. In the last case 99 and -99 sit just outside the window, so an end point wrongly
    // taken in spoils the fit.
    const std::vector<FitCase> cases = {
        {"identical, raw", 0, 400, 404, bumpy, bumpy, 1.0f, 0.0f},
        {"identical, own range", 1, 400, 404, bumpy, bumpy, 1.0f, 0.0f},
        {"twice the target, raw", 0, 400, 404, {2, 4, 6, 8, 10}, ramp, 2.0f, 0.0f},
        // y = 2t + 1 lies on the line: no residual, whatever the offset.
        {"offset line, raw", 0, 400, 404, {3, 5, 7, 9, 11}, ramp, 2.0f, 0.0f},
        {"offset line over a dark level, raw", 0, 400, 404, {1002, 1004, 1006, 1008, 1010}, ramp, 2.0f, 0.0f},
        {"scaled line, own range", 1, 400, 404, {10, 13, 16, 19, 22}, ramp, 1.0f, 0.0f},
        {"noisy, raw", 0, 400, 404, bumpy, ramp, raw.gain, raw.error},
        {"noisy, own range", 1, 400, 404, bumpy, ramp, scaled.gain, scaled.error},
        {"constant trace, own range", 1, 400, 404, {3, 3, 3, 3, 3}, ramp, 1.0f, 1.0f},
        {"constant trace, remembered range starts empty", 2, 400, 404, {3, 3, 3, 3, 3}, ramp, 1.0f, 1.0f},
        {"constant target, own range", 1, 400, 404, ramp, {2, 2, 2, 2, 2}, 1.0f, 1.0f},
        // Raw values have no range test: D is 0, so gain 1 and offset 0, and E = (Syy - Sty) / n = 5.
        {"constant target, raw", 0, 400, 404, ramp, {2, 2, 2, 2, 2}, 1.0f, std::sqrt(5.0f)},
        {"empty window, raw", 0, 500, 600, bumpy, ramp, 1.0f, 1.0f},
        {"empty window, own range", 1, 500, 600, bumpy, ramp, 1.0f, 1.0f},
        {"empty window, remembered range", 2, 404.5f, 404.6f, bumpy, ramp, 1.0f, 1.0f},
        // Only 401..403 take part: y = 2t there.
        {"window inclusive at both ends", 0, 401, 403, {99, 4, 6, 8, -99}, ramp, 2.0f, 0.0f},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Basis basis = MakeBasis(static_cast<int>(c.y.size()), c.wavelenMin, c.wavelenMax, c.gain);
        // A new range for each case keeps a mode 2 case from being scaled with what an earlier
        // case saw.
        RememberedRange range;
        Fit fit = FitTarget(basis, c.y.data(), c.t.data(), range);
        EXPECT_NEAR(fit.gain, c.expectGain, 1e-5);
        EXPECT_NEAR(fit.error, c.expectError, 1e-5);
    }
}

TEST(FitTarget, IdenticalTraceFitsExactly) {
    // Ranking relies on an error of exactly 0, not one rounded to a tiny number.
    std::mt19937 random(7);
    // Large uneven values over 4096 points make the sums round, so the exact 1 and 0 below do not
    // come from small whole numbers.
    std::uniform_real_distribution<float> level(100.0f, 60000.0f);
    std::vector<float> y(4096);
    for (float& v : y) v = level(random);
    for (int gain : {0, 1, 2}) {
        Basis basis = MakeBasis(4096, 0.0f, 1e6f, gain);
        // Starting from a new range, mode 2 scales y with the range of this very trace, so gain 1
        // is due in that mode too.
        RememberedRange range;
        Fit fit = FitTarget(basis, y.data(), y.data(), range);
        EXPECT_EQ(fit.gain, 1.0f) << "Gain " << gain;
        EXPECT_EQ(fit.error, 0.0f) << "Gain " << gain;
    }
}

TEST(FitTarget, ModeTwoScalesWithTheWidestRangeSeen) {
    const std::vector<float> wide = {0, 10, 5, 2, 7};
    // narrow equals (target - 1) / 4, so its own-range gain is 1.
    const std::vector<float> narrow = {0.0f, 0.25f, 1.0f, 0.5f, 0.75f};
    const std::vector<float> target = {1, 2, 5, 3, 4};
    Basis basis = MakeBasis(5, 400, 404, 2);
    RememberedRange range;

    // Called for its effect on range; the fit it returns is not checked.
    FitTarget(basis, wide.data(), target.data(), range);
    EXPECT_EQ(range.min, 0.0);
    EXPECT_EQ(range.max, 10.0);

    // The narrow trace is scaled with the remembered 0..10, so its gain is a tenth of its own-range gain.
    Fit remembered = FitTarget(basis, narrow.data(), target.data(), range);
    Fit expected = DirectFit({0.0, 0.25, 1.0, 0.5, 0.75}, {1, 2, 5, 3, 4}, true, 0.0, 10.0);
    EXPECT_NEAR(remembered.gain, expected.gain, 1e-6);
    EXPECT_NEAR(remembered.error, expected.error, 1e-6);
    EXPECT_NEAR(remembered.gain, 0.1f, 1e-6);
    // The narrow trace spans 0..1, inside what is remembered, so mode 2 leaves the range alone.
    EXPECT_EQ(range.max, 10.0);

    // Modes 0 and 1 remember the range they saw, so mode 2 follows it afterwards.
    basis.gain = 1;
    Fit own = FitTarget(basis, narrow.data(), target.data(), range);
    EXPECT_NEAR(own.gain, 1.0f, 1e-6);
    // Mode 1 replaces the range instead of widening it: the maximum drops from 10 to 1.
    EXPECT_EQ(range.max, 1.0);
    basis.gain = 2;
    Fit afterOwn = FitTarget(basis, narrow.data(), target.data(), range);
    EXPECT_EQ(afterOwn.gain, own.gain);
    EXPECT_EQ(afterOwn.error, own.error);
}

// The limits act as hundredths of gain and error: signalMin 50 passes a gain of 0.6 but not 0.4,
// and noiseMax 10 passes an error of 0.05 but not 0.11. An expectIndex of -1 means no fit was
// acceptable, yet gain and error are still reported.
struct ChoiceCase {
    const char* what;
    int criteria;
    float signalMin, noiseMax;
    std::vector<Fit> fits;  // gain, error per target
    int expectIndex;
    float expectGain, expectError;
};

TEST(ChooseBest, PicksByCriteriaAndAcceptance) {
    // In the case that keeps the index, the ratios of gain to error are 12, 13.3 and 12.7. The
    // second is best but its error is over the limit, so its values are taken while the index
    // stays 0; the third is acceptable but does not beat 13.3. Criteria 1 lets a lower error win
    // as well: 0.6 / 0.04 = 15 replaces 0.9 / 0.05 = 18 there, but not under criteria 0.
    const std::vector<ChoiceCase> cases = {
        {"acceptable", 0, 50, 10, {{0.6f, 0.05f}}, 0, 0.6f, 0.05f},
        {"gain below SignalMin", 0, 50, 10, {{0.4f, 0.05f}}, -1, 0.4f, 0.05f},
        {"error above NoiseMax", 0, 50, 10, {{0.6f, 0.11f}}, -1, 0.6f, 0.11f},
        {"higher ratio wins", 0, 0, 100, {{0.6f, 0.05f}, {0.9f, 0.05f}}, 1, 0.9f, 0.05f},
        {"higher ratio wins over higher gain", 0, 0, 100, {{0.9f, 0.05f}, {0.6f, 0.01f}}, 1, 0.6f, 0.01f},
        {"lower ratio loses under criteria 0", 0, 0, 100, {{0.9f, 0.05f}, {0.6f, 0.04f}}, 0, 0.9f, 0.05f},
        {"lower error wins under criteria 1", 1, 0, 100, {{0.9f, 0.05f}, {0.6f, 0.04f}}, 1, 0.6f, 0.04f},
        {"higher ratio still wins under criteria 1", 1, 0, 100, {{0.6f, 0.05f}, {0.9f, 0.05f}}, 1, 0.9f, 0.05f},
        {"better but unacceptable keeps the index, takes the values", 0, 50, 10,
         {{0.6f, 0.05f}, {2.0f, 0.15f}, {0.7f, 0.055f}}, 0, 2.0f, 0.15f},
        {"unacceptable first, acceptable better later", 0, 50, 10, {{0.4f, 0.05f}, {0.6f, 0.02f}}, 1, 0.6f, 0.02f},
        {"perfect match outranks under criteria 0", 0, 0, 100, {{0.9f, 0.05f}, {1.0f, 0.0f}}, 1, 1.0f, 0.0f},
        {"perfect match outranks under criteria 1", 1, 0, 100, {{0.9f, 0.05f}, {1.0f, 0.0f}}, 1, 1.0f, 0.0f},
        {"perfect match first stays best", 0, 0, 100, {{1.0f, 0.0f}, {50.0f, 0.001f}}, 0, 1.0f, 0.0f},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Basis basis;
        basis.criteria = c.criteria;
        basis.signalMin = c.signalMin;
        basis.noiseMax = c.noiseMax;
        basis.targetCount = static_cast<int>(c.fits.size());
        for (size_t k = 0; k < c.fits.size(); ++k) {
            basis.targets[k].gain = c.fits[k].gain;
            basis.targets[k].error = c.fits[k].error;
        }
        MatchResult result = ChooseBest(basis);
        EXPECT_EQ(result.index, c.expectIndex);
        // The choice is left in the basis as well as returned, and the two must agree.
        EXPECT_EQ(basis.bestIndex, c.expectIndex);
        EXPECT_FLOAT_EQ(result.gain, c.expectGain);
        EXPECT_FLOAT_EQ(result.error, c.expectError);
        EXPECT_EQ(result.errorOfRatio, result.error);
        // An error of 0 gives a ratio of infinity, which is how a perfect match stays ahead of 50
        // / 0.001 = 50000.
        float expectRatio = c.expectError > 0 ? c.expectGain / c.expectError : kInf;
        EXPECT_FLOAT_EQ(result.ratio, expectRatio);
    }
}

// Gaussian bands at different places, as reference spectra of different substances.
std::vector<float> Band(int points, double centre, double width, double height) {
    std::vector<float> v(points);
    for (int j = 0; j < points; ++j) {
        // width is the distance from the centre at which the band falls to 1/e of its height, not
        // a standard deviation. centre counts points from 0, so 200 lies at 600 on the axis.
        double x = (j - centre) / width;
        v[j] = static_cast<float>(height * std::exp(-x * x));
    }
    return v;
}

TEST(FindMatch, FindsTheTargetOfAMixtureWithItsGain) {
    constexpr int kPoints = 2048;
    Basis basis = MakeBasis(kPoints, 400.0f, 400.0f + kPoints, 0);
    basis.targetCount = 5;
    for (int k = 0; k < 5; ++k) {
        // Centres are 350 points apart and widths run from 40 to 60, so the bands hardly overlap
        // and no other target can pass for target 3.
        std::vector<float> band = Band(kPoints, 200.0 + 350.0 * k, 40.0 + 5.0 * k, 1000.0);
        std::copy(band.begin(), band.end(), basis.targets[k].data.begin());
    }
    // 0.8 of target 3, a trace of target 1 and some noise.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    std::vector<float> measured(kPoints);
    for (int j = 0; j < kPoints; ++j) {
        measured[j] = 0.8f * basis.targets[3].data[j] + 0.02f * basis.targets[1].data[j] + noise(random);
    }
    RememberedRange range;
    for (int criteria : {0, 1}) {
        SCOPED_TRACE(criteria);
        basis.criteria = criteria;
        basis.signalMin = 50;
        // Raw errors are in the units of the trace: the noise alone leaves about 2, far above the
        // errors in the choice table, so the limit has to be much wider here.
        basis.noiseMax = 1000;
        MatchResult result = FindMatch(basis, measured.data(), range);
        EXPECT_EQ(result.index, 3);
        EXPECT_NEAR(result.gain, 0.8f, 0.01f);
        EXPECT_EQ(basis.targets[3].gain, result.gain);
        for (int k = 0; k < 5; ++k) {
            if (k != 3) {
                // Target 3 has to lead in ratio and in error, which is why both criteria settle on
                // it.
                EXPECT_LT(basis.targets[k].ratio, basis.targets[3].ratio);
                EXPECT_GT(basis.targets[k].error, basis.targets[3].error);
            }
        }
    }
    // Scaled to their ranges, the band of target 3 fits with a gain near 1.
    basis.gain = 1;
    basis.criteria = 0;
    MatchResult scaled = FindMatch(basis, measured.data(), range);
    EXPECT_EQ(scaled.index, 3);
    // Noise stretches the measured range a little beyond the band's height of 800, which pulls the
    // gain slightly below 1; the tolerance leaves room for that.
    EXPECT_NEAR(scaled.gain, 1.0f, 0.02f);
}

}  // namespace
}  // namespace rexid
