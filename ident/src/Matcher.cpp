#include "Matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace rexid {

namespace {

constexpr int kGainOwnRange = 1;
constexpr int kGainRememberedRange = 2;
constexpr int kCriteriaLowerError = 1;
constexpr double kPercent = 0.01;

// Index runs [begin, end) of the axis points inside the window; one run for an ascending axis.
using Runs = std::vector<std::pair<int, int>>;

Runs WindowRuns(const Basis& basis) {
    Runs runs;
    int begin = -1;
    for (int j = 0; j < basis.pointCount; ++j) {
        float x = basis.axis[j];
        bool inside = x >= basis.wavelenMin && x <= basis.wavelenMax;
        if (inside && begin < 0) begin = j;
        if (!inside && begin >= 0) {
            runs.emplace_back(begin, j);
            begin = -1;
        }
    }
    if (begin >= 0) runs.emplace_back(begin, basis.pointCount);
    return runs;
}

struct Sums {
    double n = 0.0;
    double s = 0.0;
    double ss = 0.0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};

// Sums of v over the window, with the cross sum of v and y. Four lanes keep the adds independent, as this
// runs for every target on every scan. The measured trace goes through the same code as the targets, so a
// target equal to it gives bit-equal sums and an error of exactly 0.
Sums WindowSums(const float* v, const float* y, const Runs& runs, double& cross) {
    constexpr int kLanes = 4;
    double s[kLanes] = {}, ss[kLanes] = {}, c[kLanes] = {};
    double lo[kLanes], hi[kLanes];
    std::fill(lo, lo + kLanes, std::numeric_limits<double>::infinity());
    std::fill(hi, hi + kLanes, -std::numeric_limits<double>::infinity());
    Sums sums;
    for (auto [begin, end] : runs) {
        int j = begin;
        for (; j + kLanes <= end; j += kLanes) {
            for (int l = 0; l < kLanes; ++l) {
                const double a = v[j + l];
                s[l] += a;
                ss[l] += a * a;
                c[l] += a * static_cast<double>(y[j + l]);
                lo[l] = std::min(lo[l], a);
                hi[l] = std::max(hi[l], a);
            }
        }
        for (; j < end; ++j) {
            const double a = v[j];
            s[0] += a;
            ss[0] += a * a;
            c[0] += a * static_cast<double>(y[j]);
            lo[0] = std::min(lo[0], a);
            hi[0] = std::max(hi[0], a);
        }
        sums.n += end - begin;
    }
    sums.s = (s[0] + s[1]) + (s[2] + s[3]);
    sums.ss = (ss[0] + ss[1]) + (ss[2] + ss[3]);
    cross = (c[0] + c[1]) + (c[2] + c[3]);
    sums.min = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
    sums.max = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
    return sums;
}

Fit FitSums(int gainMode, Sums y, Sums t, double sty, RememberedRange& range) {
    const double n = y.n;
    // An empty window has no range to remember and nothing to fit.
    if (n == 0.0) return Fit{};

    if (gainMode == kGainRememberedRange) {
        if (range.max - range.min >= y.max - y.min) {
            y.min = range.min;
            y.max = range.max;
        } else {
            range = {y.min, y.max};
        }
    } else {
        range = {y.min, y.max};
    }

    // Any other mode fits the raw values.
    if (gainMode == kGainOwnRange || gainMode == kGainRememberedRange) {
        // Map y to (y - ymax) / (ymax - ymin) and t alike, on the sums. The squares are written with the
        // same terms as the cross sum, so a target equal to the trace fits with error 0.
        const double my = y.max - y.min;
        const double mt = t.max - t.min;
        if (my == 0.0 || mt == 0.0) return Fit{};
        const double sy = (y.s - n * y.max) / my;
        const double st = (t.s - n * t.max) / mt;
        const double syy = (y.ss - my * y.max * sy - my * y.max * sy - n * y.max * y.max) / (my * my);
        const double stt = (t.ss - mt * t.max * st - mt * t.max * st - n * t.max * t.max) / (mt * mt);
        sty = (sty - my * t.max * sy - mt * y.max * st - n * t.max * y.max) / (mt * my);
        y.s = sy;
        y.ss = syy;
        t.s = st;
        t.ss = stt;
    }

    double gain = 1.0;
    double offset = 0.0;
    const double d = n * t.ss - t.s * t.s;
    if (d != 0.0) {
        gain = (n * sty - t.s * y.s) / d;
        offset = (t.ss * y.s - sty * t.s) / d;
    }
    Fit fit;
    fit.gain = static_cast<float>(gain);
    // The root mean square residual of the line. Divided by n - offset^2 and with offset * St, a raw trace
    // over a dark level of hundreds of counts got an error near sqrt(n) for every target, and the choice
    // went to whichever target needed the largest gain.
    const double e = (y.ss - offset * y.s - gain * sty) / n;
    fit.error = static_cast<float>(std::sqrt(std::fabs(e)));
    return fit;
}

// A perfect fit outranks every finite ratio.
float RatioOf(float gain, float error) {
    if (error > 0.0f) return gain / error;
    if (error == 0.0f) return std::numeric_limits<float>::infinity();
    return 0.0f;
}

}  // namespace

Fit FitTarget(const Basis& basis, const float* y, const float* t, RememberedRange& range) {
    Runs runs = WindowRuns(basis);
    double syy = 0.0;
    double sty = 0.0;
    const Sums traceSums = WindowSums(y, y, runs, syy);
    const Sums targetSums = WindowSums(t, y, runs, sty);
    return FitSums(basis.gain, traceSums, targetSums, sty, range);
}

MatchResult ChooseBest(Basis& basis) {
    MatchResult best;
    for (int k = 0; k < basis.targetCount; ++k) {
        BasisTarget& target = basis.targets[k];
        target.ratio = RatioOf(target.gain, target.error);
        bool acceptable = target.gain >= basis.signalMin * kPercent && target.error <= basis.noiseMax * kPercent;
        bool better = k == 0 || (basis.criteria == kCriteriaLowerError && target.error < best.error) ||
                      target.ratio > best.ratio;
        if (!better) continue;
        // A better target that is not acceptable still sets the mark the later ones must beat.
        best.gain = target.gain;
        best.error = target.error;
        best.ratio = target.ratio;
        best.errorOfRatio = target.error;
        if (acceptable) {
            best.index = k;
        } else if (k == 0) {
            best.index = -1;
        }
    }
    basis.bestGain = best.gain;
    basis.bestError = best.error;
    basis.bestIndex = best.index;
    return best;
}

MatchResult FindMatch(Basis& basis, const float* y, RememberedRange& range) {
    Runs runs = WindowRuns(basis);
    double syy = 0.0;
    const Sums traceSums = WindowSums(y, y, runs, syy);
    for (int k = 0; k < basis.targetCount; ++k) {
        BasisTarget& target = basis.targets[k];
        double sty = 0.0;
        const Sums targetSums = WindowSums(target.data.data(), y, runs, sty);
        Fit fit = FitSums(basis.gain, traceSums, targetSums, sty, range);
        target.gain = fit.gain;
        target.error = fit.error;
    }
    return ChooseBest(basis);
}

}  // namespace rexid
