#include "PeakFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "OnlineAnalysis.h"
#include "ProcessingPipeline.h"
#include "ProcessorFeatures.h"
#include "Resample.h"
#include "WavelengthCalibration.h"

namespace vrn32 {

namespace {

// A spectrum on a non-uniform axis is analysed on a uniform grid of this many points.
constexpr int kGridPoints = 16380;
constexpr float kRecordedResolution = 0.01f;

// Slopes in lanes: four in the baseline registers, eight where the processor has the wide ones.
using Lanes = float __attribute__((vector_size(16)));
using WideLanes = float __attribute__((vector_size(32)));

struct Candidate {
    int s;
    int e;
};

// The slope into point i; 0 where two points share their x.
inline float Slope(const float* X, const float* S, int i) {
    const float dx = X[i] - X[i - 1];
    return dx != 0.0f ? (S[i] - S[i - 1]) / dx : 0.0f;
}

// The tests the slope scan makes on a slope d against a threshold c. Each fails on NaN.
enum class Test { AtMost, AtLeast, Above, Below };

inline bool Passes(Test test, float d, float c) {
    switch (test) {
        case Test::AtMost:
            return d <= c;
        case Test::AtLeast:
            return d >= c;
        case Test::Above:
            return d > c;
        case Test::Below:
            return d < c;
    }
    return false;
}

// True when every lane passes. The wide vectors travel by reference: code built for the baseline registers
// cannot pass them by value.
template <Test T, class V>
[[gnu::always_inline]] inline bool AllPass(const V& d, const V& c) {
    const auto pass = T == Test::AtMost    ? d <= c
                      : T == Test::AtLeast ? d >= c
                      : T == Test::Above   ? d > c
                                           : d < c;
#if defined(__x86_64__)
    // The halves of a wide mask combined, then one sign-bit test of the baseline instruction set.
    __m128 half[sizeof(V) / 16];
    std::memcpy(half, &pass, sizeof half);
    for (size_t k = 1; k < sizeof(V) / 16; ++k) half[0] = _mm_and_ps(half[0], half[k]);
    return _mm_movemask_ps(half[0]) == 0xf;
#else
    uint64_t words[sizeof(V) / 8];
    std::memcpy(words, &pass, sizeof words);
    uint64_t all = ~uint64_t{0};
    for (uint64_t w : words) all &= w;
    return all == ~uint64_t{0};
#endif
}

// The first point j of [i, end) whose slope fails the test against c, or end. The slopes are computed where
// they are read, a lane group at a time, with the same division and guard as one by one.
template <class V, Test T>
[[gnu::always_inline]] inline int FirstFailing(const float* X, const float* S, int i, int end, float c) {
    constexpr int kLanes = sizeof(V) / sizeof(float);
    const V cv = V{} + c;
    for (; i + kLanes <= end; i += kLanes) {
        V x1, x0, s1, s0;
        std::memcpy(&x1, X + i, sizeof x1), std::memcpy(&x0, X + i - 1, sizeof x0);
        std::memcpy(&s1, S + i, sizeof s1), std::memcpy(&s0, S + i - 1, sizeof s0);
        const V dx = x1 - x0;
        const auto flat = dx == V{};
        const V q = (s1 - s0) / (flat ? V{} + 1.0f : dx);
        const V d = flat ? V{} : q;
        if (!AllPass<T>(d, cv)) break;
    }
    for (; i < end; ++i) {
        if (!Passes(T, Slope(X, S, i), c)) return i;
    }
    return end;
}

// Slope detection: a rise steeper than t, then the fall down to where it flattens below t. A slope inside
// the dead band [-t, t] counts with the sign of the last slope outside it; the tests below are that rule
// worked out for the scan, so no slope has to wait on the one before: a rise starts at a slope above t;
// inside it a slope in the band continues it (the last slope outside was the rise's own), a flat step
// between two equal counts included when t is 0; a band that is empty (t < 0) leaves every slope as it is.
template <class V>
[[gnu::always_inline]] inline void SlopeCandidatesIn(const float* X, const float* S, int N, float t,
                                                     std::vector<Candidate>& out) {
    const int last = N - 1;
    int i = 1;
    while (i < last) {
        i = FirstFailing<V, Test::AtMost>(X, S, i, last, t);
        if (Slope(X, S, i) <= t) break;
        const int s = i - 1;
        i = t >= 0.0f ? FirstFailing<V, Test::AtLeast>(X, S, i, last, -t)
                     : FirstFailing<V, Test::Above>(X, S, i, last, 0.0f);
        // A rise that runs into the end of the spectrum without falling is no peak.
        if (!(Slope(X, S, i) < -t)) break;
        i = FirstFailing<V, Test::Below>(X, S, i, last, -t);
        const int e = i - 1;
        if (e > s) out.push_back({s, e});
    }
}

[[gnu::target("avx2")]] void WideSlopeCandidates(const float* X, const float* S, int N, float t,
                                                 std::vector<Candidate>& out) {
    SlopeCandidatesIn<WideLanes>(X, S, N, t, out);
}

std::vector<Candidate> SlopeCandidates(const float* X, const float* S, int N, float t) {
    std::vector<Candidate> out;
    if (N < 3) return out;
    if (HasAvx2Fma())
        WideSlopeCandidates(X, S, N, t, out);
    else
        SlopeCandidatesIn<Lanes>(X, S, N, t, out);
    return out;
}

// Level detection: each excursion above the level, bounded by the last point at or below it before the
// excursion and the first one after it. An excursion still above the level at the end is no peak.
std::vector<Candidate> LevelCandidates(const float* Y, int N, float level) {
    std::vector<Candidate> out;
    // A value that is not above the level (NaN included) counts as at or below it, so every loop moves on.
    const auto above = [&](int i) { return Y[i] > level; };
    int i = 0;
    while (i < N && above(i)) ++i;
    while (i < N) {
        while (i < N && !above(i)) ++i;
        if (i >= N) break;
        const int s = i - 1;
        while (i < N && above(i)) ++i;
        if (i >= N) break;
        out.push_back({s, i});
    }
    return out;
}

// Crossing of `level` between points a and b of (x, v); x[a] when the values are equal.
double Crossing(const float* x, const float* v, int a, int b, double level) {
    const double dv = double(v[b]) - v[a];
    if (dv == 0.0) return x[a];
    return x[a] + (double(x[b]) - x[a]) * (level - v[a]) / dv;
}

// v at position u between points a and b of (x, v).
float Interpolate(const float* x, const float* v, int a, int b, double u) {
    const double dx = double(x[b]) - x[a];
    return dx != 0.0 ? static_cast<float>(v[a] + (double(v[b]) - v[a]) * (u - x[a]) / dx) : v[a];
}

// The width falls back to the peak's boundaries when the half level cannot be reached.
void WidthFromBoundaries(PeakRecord& p, float areaBetween) {
    p.xLeftHalf = p.xStart;
    p.xRightHalf = p.xEnd;
    p.leftHalfLevel = p.yStart;
    p.rightHalfLevel = p.yEnd;
    p.leftHalfIndex = p.startIndex;
    p.rightHalfIndex = p.endIndex;
    p.centre = p.xMax;
    p.centreHeight = p.yMax;
    p.widthMaxIndex = p.maxIndex;
    p.fwhm = std::max(p.xRightHalf - p.xLeftHalf, 0.0f);
    p.halfMaxArea = areaBetween;
}

void MeasureCentroid(PeakRecord& p, const float* X, const float* Y, const float* x, const float* y, int n,
                     float h, const CentroidSettings& cs) {
    const int s = p.startIndex, e = p.endIndex, m = p.maxIndex;
    float ratio = cs.ratio;
    if (ratio <= 0.0f) ratio = 0.001f;
    if (ratio > 1.0f) ratio = 1.0f;
    const int numPix = std::max(cs.numPix, 1);

    double sumW = 0.0, sumWX = 0.0, height = 0.0;
    const float* ax = X;
    int lo = s, hi = e;
    if (cs.interp == 1) {
        const double base = std::max(Y[s], Y[e]);
        height = Y[m] - base;
        const double T = Y[m] - height * ratio;
        while (lo < m && Y[lo] <= T) ++lo;
        while (hi > m && Y[hi] <= T) --hi;
        for (int i = lo; i <= hi; ++i) {
            sumW += Y[i] - T;
            sumWX += (Y[i] - T) * double(X[i]);
        }
    } else {
        // On the caller's own points.
        ax = x;
        lo = std::min(static_cast<int>(std::lower_bound(x, x + n, X[s]) - x), n - 1);
        hi = std::max(static_cast<int>(std::upper_bound(x, x + n, X[e]) - x) - 1, 0);
        if (hi < lo) hi = lo;
        // On the working points themselves the largest is the peak's own maximum, found already.
        int peak = lo;
        if (x == X && y == Y && lo == s && hi == e) {
            peak = m;
        } else {
            for (int i = lo; i < hi; ++i) {
                if (y[i] > y[peak]) peak = i;
            }
        }
        height = std::min(y[lo], y[hi]);
        const double T = (1.0 - ratio) * height;
        // The window of numPix points around the largest value.
        const int half = (numPix - 1) / 2;
        for (int i = std::max(lo, peak - half); i <= std::min(hi, peak + half); ++i) {
            sumW += y[i] - T;
            sumWX += (y[i] - T) * double(x[i]);
        }
    }
    p.centroid = sumW != 0.0 ? static_cast<float>(sumWX / sumW) : p.xMax;
    // The last point before the end below the centroid, or the start.
    int c = e - 1;
    while (c > s && !(X[c] < p.centroid)) --c;
    if (c < s) c = s;
    p.centroidIndex = c;
    p.centroidY = Y[c];
    p.area = BandSum(Y, 0.0f, h, s, e);
    p.windowStartOrGaussFwhm = ax[lo];
    p.centroidXOrGaussSigma = X[c];
    p.windowEndOrGaussC = ax[hi];
    p.heightOrGaussAmplitude = static_cast<float>(height);
    p.peakYOrGaussCentre = Y[m];
}

// The least-squares quadratic through the nine points around the maximum (fixed weights of a uniform
// step): its vertex gives the interpolated top. Without four points on either side there is no fit.
void FitQuadraticTop(PeakRecord& p, const float* X, const float* Y, int N) {
    const int m = p.maxIndex;
    p.peakYOrGaussCentre = p.heightOrGaussAmplitude = 0.0f;
    p.windowStartOrGaussFwhm = p.centroidXOrGaussSigma = p.windowEndOrGaussC = 0.0f;
    if (m <= 4 || m + 4 >= N) return;
    const auto pair = [&](int k) { return double(Y[m - k]) + Y[m + k]; };
    const auto diff = [&](int k) { return double(Y[m + k]) - Y[m - k]; };
    const double r =
        (59.0 * Y[m] + 54.0 * pair(1) + 39.0 * pair(2) + 14.0 * pair(3) - 21.0 * pair(4)) / 231.0;
    const double s = (4.0 * diff(4) + 3.0 * diff(3) + 2.0 * diff(2) + diff(1)) / 60.0;
    const double c = (28.0 * pair(4) + 7.0 * pair(3) - 8.0 * pair(2) - 17.0 * pair(1) - 20.0 * Y[m]) / 924.0;
    // A straight top has no vertex: the maximum itself stands.
    const double t = c != 0.0 ? -s / (2.0 * c) : 0.0;
    p.peakYOrGaussCentre = static_cast<float>(X[m] + t * (double(X[m + 1]) - X[m]));
    p.heightOrGaussAmplitude = static_cast<float>(t * (s + c * t) + r);
    p.windowStartOrGaussFwhm = static_cast<float>(r);
    p.centroidXOrGaussSigma = static_cast<float>(s);
    p.windowEndOrGaussC = static_cast<float>(c);
}

// The half-height crossings of a line whose maximum is point m, bounded by points lo and hi of (x, y). The
// height is taken above the higher of the line's two feet (the lowest points between its maximum and each
// boundary): a line on a continuum or on a neighbour's flank is measured above what it stands on, not above
// 0 or a foot far down the continuum. The crossings are walked outward from the maximum, so nothing beyond
// the line's own flanks can stand in for them.
struct HalfHeight {
    double left = 0, right = 0, level = 0;
    double half = 0;   // half the height above the foot, as the record keeps it
    int l = 0, r = 0;  // the outermost points at or above the level
};

std::optional<HalfHeight> HalfHeightCrossings(const float* x, const float* y, int lo, int m, int hi) {
    if (lo > m || m > hi) return std::nullopt;
    const double top = y[m];
    const double leftFoot = *std::min_element(y + lo, y + m + 1);
    const double rightFoot = *std::min_element(y + m, y + hi + 1);
    const double foot = std::max(leftFoot, rightFoot);
    if (!(top > foot) || !std::isfinite(top - foot)) return std::nullopt;
    HalfHeight h;
    h.level = (top + foot) / 2.0;
    h.half = (top - foot) / 2.0;
    int l = m;
    while (l > lo && !(y[l - 1] < h.level)) --l;
    int r = m;
    while (r < hi && !(y[r + 1] < h.level)) ++r;
    // Each foot lies below the level, so a crossing is found on both sides.
    if (l == lo || r == hi) return std::nullopt;
    h.l = l, h.r = r;
    h.left = Crossing(x, y, l - 1, l, h.level);
    h.right = Crossing(x, y, r, r + 1, h.level);
    return h;
}

void MeasureWidth(PeakRecord& p, const float* X, const float* Y, const float* C, float h) {
    const int s = p.startIndex, e = p.endIndex, m = p.maxIndex;
    const std::optional<HalfHeight> half = HalfHeightCrossings(X, Y, s, m, e);
    if (!half) {
        WidthFromBoundaries(p, BandSum(C, 0.0f, h, s, e));
        return;
    }
    const int l = half->l, r = half->r;
    p.xLeftHalf = static_cast<float>(half->left);
    p.xRightHalf = static_cast<float>(half->right);
    p.leftHalfLevel = p.rightHalfLevel = static_cast<float>(half->half);
    p.fwhm = std::max(p.xRightHalf - p.xLeftHalf, 0.0f);
    p.leftHalfIndex = l;
    p.rightHalfIndex = r;
    p.halfMaxArea = l == r ? 0.0f : BandSum(C, 0.0f, h, l, r);
    p.centre = (p.xLeftHalf + p.xRightHalf) / 2;
    int i = l;
    while (i < r && !(X[i] > p.centre)) ++i;
    p.centreHeight = i > 0 ? Interpolate(X, C, i - 1, i, p.centre) : C[i];
    p.widthMaxIndex = m;
}

// The width measured again on the caller's own points, between the points on or just outside the boundaries
// found on the grid: a grid boundary falls between two points, and the valley may be either.
void MeasureWidthOnCallerAxis(PeakRecord& p, const float* x, const float* y, int n) {
    const int lo = std::clamp(static_cast<int>(std::upper_bound(x, x + n, p.xStart) - x) - 1, 0, n - 1);
    const int hi = std::clamp(static_cast<int>(std::lower_bound(x, x + n, p.xEnd) - x), lo, n - 1);
    const int m = static_cast<int>(std::max_element(y + lo, y + hi + 1) - y);
    const std::optional<HalfHeight> half = HalfHeightCrossings(x, y, lo, m, hi);
    // Between too few points the grid's measure stands.
    if (!half) return;
    p.xLeftHalf = static_cast<float>(half->left);
    p.xRightHalf = static_cast<float>(half->right);
    p.leftHalfLevel = p.rightHalfLevel = static_cast<float>(half->half);
    p.fwhm = std::max(p.xRightHalf - p.xLeftHalf, 0.0f);
    p.centre = (p.xLeftHalf + p.xRightHalf) / 2;
}

// The board library's width: the crossings of half the reference height on the data values. A peak that
// stands on a background higher than half its top is measured halfway between its top and the higher
// boundary. Equal neighbours give the crossing point's own x.
void MeasureDataWidth(PeakRecord& p, const float* X, const float* Y, const float* C, int N, float h) {
    const int s = p.startIndex, e = p.endIndex, m = p.maxIndex;
    const double top = Y[m], half = top / 2.0;
    const double reference = half > Y[s] && half > Y[e] ? top : top + std::max(Y[s], Y[e]);
    const double level = reference / 2.0;
    const float dataArea = BandSum(Y, 0.0f, h, s, e);
    p.area = BandSum(C, 0.0f, h, s, e);
    if (!std::isfinite(level)) {
        WidthFromBoundaries(p, dataArea);
        return;
    }
    p.halfMaxArea = dataArea;
    int l = std::max(s, 1);
    while (Y[l] < level && l < e) ++l;
    int r = e;
    while (Y[r] < level && r > s) --r;
    const auto crossing = [&](int a, int b, int own) {
        return Y[a] == Y[b] ? X[own] : static_cast<float>(Crossing(X, Y, a, b, level));
    };
    p.xLeftHalf = crossing(l - 1, l, l);
    p.xRightHalf = r + 1 < N ? crossing(r, r + 1, r) : X[r];
    p.leftHalfLevel = p.rightHalfLevel = static_cast<float>(level);
    p.fwhm = std::max(p.xRightHalf - p.xLeftHalf, 0.0f);
    p.leftHalfIndex = l;
    p.rightHalfIndex = r;
    p.centre = (p.xLeftHalf + p.xRightHalf) / 2;
    int i = std::max(l, 1);
    while (i < r && !(X[i] > p.centre)) ++i;
    p.centreHeight = Interpolate(X, Y, i - 1, i, p.centre);
    p.widthMaxIndex = m;
}

// The continuum under a line, straight between its feet. A boundary the line shares with its neighbour is
// the valley between the two, which stands on the neighbour's flank: there the level of the line's other
// foot is taken instead, or the lower boundary when both are shared.
struct LineBaseline {
    double x0, y0, x1, y1;
    double At(double x) const { return x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0); }
};

LineBaseline BaselineUnder(const PeakRecord* peaks, int count, int k) {
    const PeakRecord& p = peaks[k];
    const bool sharedStart = k > 0 && peaks[k - 1].endIndex == p.startIndex;
    const bool sharedEnd = k + 1 < count && peaks[k + 1].startIndex == p.endIndex;
    double start = p.yStart, end = p.yEnd;
    if (sharedStart && sharedEnd) {
        start = end = std::min(start, end);
    } else if (sharedStart) {
        start = end;
    } else if (sharedEnd) {
        end = start;
    }
    return {p.xStart, start, p.xEnd, end};
}

// Re-measures a peak found on the uniform grid on the caller's own points (`remeasureWidth`, the board
// library's width), with a Gaussian through the three points around the largest. `aboveBaseline`: y is
// already measured from the line's baseline, and the boundaries stand at `startNet` and `endNet` above it.
// The Gaussian keeps to its own fields: three points at the top of a line a few pixels wide move it by
// their noise, where the half-height crossings on its flanks hold. True when a Gaussian top was fitted.
bool MeasureOnCallerAxis(PeakRecord& p, const float* x, const float* y, int n, bool remeasureWidth,
                         bool gaussianWidth, bool aboveBaseline, double startNet = 0.0, double endNet = 0.0) {
    const auto lastBelow = [&](float limit) {
        return std::max(static_cast<int>(std::lower_bound(x, x + n, limit) - x) - 1, 0);
    };
    const auto firstAbove = [&](float limit) {
        return std::min(static_cast<int>(std::upper_bound(x, x + n, limit) - x), n - 1);
    };
    int L = lastBelow(p.xLeftHalf), R = firstAbove(p.xRightHalf);
    if (remeasureWidth && R - L >= 2) {
        float M = y[L + 1];
        for (int i = L + 1; i < R; ++i) M = std::max(M, y[i]);
        const double half = M / 2.0;
        if (aboveBaseline ? !(half > 0.0) || half < startNet || half < endNet : half < p.yStart || half < p.yEnd) {
            WidthFromBoundaries(p, p.halfMaxArea);
        } else {
            p.xLeftHalf = static_cast<float>(Crossing(x, y, L, L + 1, half));
            p.xRightHalf = static_cast<float>(Crossing(x, y, R - 1, R, half));
            p.leftHalfLevel = p.rightHalfLevel = static_cast<float>(half);
            p.fwhm = std::max(p.xRightHalf - p.xLeftHalf, 0.0f);
            p.centre = (p.xLeftHalf + p.xRightHalf) / 2;
            int i = L + 1;
            while (i < R && !(x[i] > p.centre)) ++i;
            p.centreHeight = Interpolate(x, y, i - 1, i, p.centre);
        }
    }

    if (LibraryAnalysis().finish != PeakFinish::Gaussian) return false;
    p.peakYOrGaussCentre = p.heightOrGaussAmplitude = p.windowStartOrGaussFwhm = 0.0f;
    p.centroidXOrGaussSigma = p.windowEndOrGaussC = 0.0f;
    L = lastBelow(p.xLeftHalf);
    R = firstAbove(p.xRightHalf);
    if (R - L < 2) return false;
    int k = L + 1;
    for (int i = L + 1; i < R; ++i) {
        if (y[i] > y[k]) k = i;
    }
    if (k < 1 || k > n - 2) return false;
    const double x0 = x[k - 1], x1 = x[k], x2 = x[k + 1];
    const double y0 = y[k - 1], y1 = y[k], y2 = y[k + 1];
    // A Gaussian needs three positive values that bend down; anything else has no fit.
    if (!(y0 > 0.0 && y1 > 0.0 && y2 > 0.0)) return false;
    const double a = std::log(y1 / y0), b = std::log(y2 / y0);
    const double denom = 2.0 * (x2 - x0) * a - 2.0 * (x1 - x0) * b;
    if (a == 0.0 || denom == 0.0) return false;
    const double mu = ((x0 * x0 - x1 * x1) * b + (x2 * x2 - x0 * x0) * a) / denom;
    const double c = (x1 * x1 - 2.0 * (x1 - x0) * mu - x0 * x0) / a;
    if (!(c < 0.0) || !std::isfinite(mu)) return false;
    const double A = y0 * std::exp(-(x0 - mu) * (x0 - mu) / c);
    const double fwhm = 2.0 * std::sqrt(-c * std::log(2.0));
    if (!std::isfinite(A)) return false;
    p.peakYOrGaussCentre = static_cast<float>(mu);
    p.heightOrGaussAmplitude = static_cast<float>(A);
    p.windowStartOrGaussFwhm = static_cast<float>(fwhm);
    p.centroidXOrGaussSigma = static_cast<float>(std::sqrt(-c / 2.0));
    p.windowEndOrGaussC = static_cast<float>(c);
    if (gaussianWidth) p.fwhm = static_cast<float>(fwhm);
    p.widthMaxIndex = k;
    return true;
}

}  // namespace

void ClearPeakRecord(PeakRecord& record) {
    // Copied from zeros: a few vector stores, where a memset of this length costs a string instruction per
    // record.
    static constexpr char kZeros[offsetof(PeakRecord, maxIndex)] = {};
    std::memcpy(&record, kZeros, sizeof kZeros);
}

void ApplyPeakSetup(PeakTable& table, const UnitState& unit) {
    table.setup.mode = unit.BaselineType;
    table.setup.level = table.setup.percent = table.setup.slope = unit.BaseLevel;
    table.setup.minHeight = unit.PkThresh;
    table.setup.smoothWidth = unit.PkSmoothPix;
}

int FindPeaks(PeakTable& table, const float* y, const float* x, float xStep, int n, float* baselineOut,
              const CentroidSettings& centroid) {
    for (auto& p : table.peaks) ClearPeakRecord(p);
    table.setup.count = 0;
    if (baselineOut && n > 0) std::fill(baselineOut, baselineOut + n, 0.0f);
    if (y == nullptr || x == nullptr || n < 1) return 0;

    const bool uniform = xStep > 0.0f;
    std::vector<float> gridX, gridY;
    const float* X = x;
    const float* Y = y;
    int N = n;
    float h = xStep;
    if (!uniform) {
        // Without two ascending end points there is no grid to analyse on.
        if (n < 2 || !(x[n - 1] > x[0])) return 0;
        N = kGridPoints;
        h = (x[n - 1] - x[0]) / (kGridPoints - 1);
        gridX.resize(N);
        gridY.assign(N, 0.0f);
        gridX[0] = x[0];
        for (int i = 1; i < N - 1; ++i) gridX[i] = x[0] + i * h;
        gridX[N - 1] = x[n - 1];
        ResampleTrace(x, y, n, nullptr, gridY.data(), N, gridX.data());
        X = gridX.data();
        Y = gridY.data();
    }

    PeakSetup& setup = table.setup;
    std::vector<Candidate> candidates;
    if (setup.mode == kPeakModeSlope) {
        std::vector<float> smoothed;
        const float* S = Y;
        if (setup.smoothWidth >= 2) {
            smoothed.assign(Y, Y + N);
            BoxcarSmooth(smoothed.data(), N, setup.smoothWidth);
            S = smoothed.data();
        }
        candidates = SlopeCandidates(X, S, N, setup.slope);
    } else {
        if (setup.mode == kPeakModePercent) setup.level = setup.percent * 0.01f * *std::max_element(Y, Y + N);
        candidates = LevelCandidates(Y, N, setup.level);
    }

    // The table's limit counts recorded peaks: candidates below the minimum height (noise on a bright
    // spectrum) must not use up the room of the lines after them.
    int count = 0;
    for (const Candidate& c : candidates) {
        if (count == kMaxPeaks) break;
        int m = c.s;
        for (int i = c.s; i < c.e; ++i) {
            if (Y[i] > Y[m]) m = i;
        }
        if (!(Y[m] > setup.minHeight)) continue;
        PeakRecord& p = table.peaks[count++];
        p.xMax = X[m];
        p.yMax = Y[m];
        p.xStart = X[c.s];
        p.yStart = Y[c.s];
        p.xEnd = X[c.e];
        p.yEnd = Y[c.e];
        p.maxIndex = m;
        p.startIndex = c.s;
        p.endIndex = c.e;
        setup.resolution = kRecordedResolution;
        MeasureCentroid(p, X, Y, x, y, n, h, centroid);
        if (LibraryAnalysis().finish == PeakFinish::QuadraticTop) FitQuadraticTop(p, X, Y, N);
    }
    setup.count = count;
    if (count == 0) return 0;

    // The baseline: a polyline through the boundaries of the recorded peaks, 0 outside it. Its corners are
    // points of the working axis, so it is drawn segment by segment without a search.
    std::vector<int> corners;
    for (int k = 0; k < count; ++k) {
        const PeakRecord& p = table.peaks[k];
        if (corners.empty() || X[p.startIndex] != X[corners.back()]) corners.push_back(p.startIndex);
        if (X[p.endIndex] != X[corners.back()]) corners.push_back(p.endIndex);
    }
    // Y above the baseline, on the points the widths read: each peak's own and the one on either side.
    // Segment k of the polyline covers the points after corner k-1 up to corner k (the first one its start
    // too); the points outside the polyline keep their Y.
    std::vector<double> rise(corners.size(), 0.0);
    for (size_t k = 1; k < corners.size(); ++k) {
        const int a = corners[k - 1], b = corners[k];
        const double dx = double(X[b]) - X[a];
        rise[k] = dx != 0.0 ? (double(Y[b]) - Y[a]) / dx : 0.0;
    }
    // Written before it is read, so not cleared first.
    const auto corrected = std::make_unique_for_overwrite<float[]>(size_t(N));
    float* C = corrected.get();
    for (int p = 0; p < count; ++p) {
        const int first = std::max(table.peaks[p].startIndex - 1, 0);
        const int last = std::min(table.peaks[p].endIndex + 1, N - 1);
        int i = first;
        // Before the polyline.
        const int lineFirst = corners.size() > 1 ? corners.front() : N;
        for (; i <= last && i < lineFirst; ++i) C[i] = Y[i];
        // Segment by segment; neighbouring peaks share points, so the segment is looked up for each peak.
        size_t k = 1;
        while (k + 1 < corners.size() && i > corners[k]) ++k;
        for (; k < corners.size() && i <= last; ++k) {
            const int a = corners[k - 1], end = std::min(corners[k], last);
            const double ya = Y[a], r = rise[k];
            const float xa = X[a];
            for (; i <= end; ++i) C[i] = static_cast<float>(Y[i] - (ya + r * (X[i] - xa)));
        }
        // After it.
        for (; i <= last; ++i) C[i] = Y[i];
    }
    if (baselineOut) {
        std::vector<float> bx, by;
        for (int c : corners) {
            bx.push_back(X[c]);
            by.push_back(Y[c]);
        }
        ResampleTrace(bx.data(), by.data(), static_cast<int>(bx.size()), nullptr, baselineOut, n, x);
    }
    // A line's width and shape are its own, not the continuum's under it: its width is measured at half its
    // height above the higher foot, on the caller's points where they are not the grid's. The Gaussian top
    // is fitted above the line's baseline where the slope search bounds a line at its feet; a level search
    // bounds it where it crosses the level, and the line goes on below that. The board library measures on
    // the data values throughout.
    const bool dataWidth = LibraryAnalysis().width == PeakWidth::DataHalfHeight;
    // Only the slope search finds a line's feet; between the crossings of a level the Gaussian through its
    // top stands for its width on the caller's points, as the line goes on below the level.
    const bool slopeFeet = setup.mode == kPeakModeSlope;
    const bool aboveBaseline = !uniform && slopeFeet && !dataWidth;
    std::vector<float> net(aboveBaseline ? size_t(n) : 0);

    for (int k = 0; k < count; ++k) {
        PeakRecord& p = table.peaks[k];
        if (dataWidth)
            MeasureDataWidth(p, X, Y, C, N, h);
        else
            MeasureWidth(p, X, Y, C, h);
        if (uniform) continue;
        if (!dataWidth && slopeFeet) MeasureWidthOnCallerAxis(p, x, y, n);
        if (!aboveBaseline) {
            MeasureOnCallerAxis(p, x, y, n, dataWidth || !slopeFeet, !slopeFeet, false);
            continue;
        }
        const LineBaseline base = BaselineUnder(table.peaks, count, k);
        const int lo = std::max(static_cast<int>(std::lower_bound(x, x + n, p.xStart) - x) - 1, 0);
        const int hi = std::min(static_cast<int>(std::upper_bound(x, x + n, p.xEnd) - x), n - 1);
        for (int i = lo; i <= hi; ++i) net[size_t(i)] = static_cast<float>(y[i] - base.At(x[i]));
        // The top is fitted above the continuum for the line's own width; it is reported at the trace's
        // height, where a label placed on it stands on the peak.
        const double startNet = p.yStart - base.At(p.xStart), endNet = p.yEnd - base.At(p.xEnd);
        if (MeasureOnCallerAxis(p, x, net.data(), n, false, false, true, startNet, endNet))
            p.heightOrGaussAmplitude += static_cast<float>(base.At(p.peakYOrGaussCentre));
    }
    return count;
}

void OnlinePeaks(UnitState& unit, const float* y, const float* x, int count) {
    PeakTable& table = unit.Peaks;
    ApplyPeakSetup(table, unit);
    // Off the live trace's grid the axis is searched as uneven.
    FindPeaks(table, y, x, TraceGridStep(unit, unit.CurrentTraceIndex), count, nullptr,
              CentroidSettings{unit.CentroidInterp, unit.CentroidRatio, unit.CentroidNumPix});
}

}  // namespace vrn32
