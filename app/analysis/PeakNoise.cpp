#include "PeakNoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "NoValue.h"

namespace {

bool Blank(float v) {
    return !std::isfinite(v) || v == kNoValueMarker;
}

double Median(std::vector<double>& v) {
    const auto middle = v.begin() + static_cast<long>(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

// The point of the trace nearest to x0, then the highest of it and its neighbours; -1 when x0 lies outside
// the trace's points.
int PointOf(const float* x, const float* y, int n, float x0) {
    float lo = INFINITY, hi = -INFINITY;
    int nearest = -1;
    for (int i = 0; i < n; ++i) {
        if (Blank(x[i]) || Blank(y[i])) continue;
        lo = std::min(lo, x[i]), hi = std::max(hi, x[i]);
        if (nearest < 0 || std::fabs(x[i] - x0) < std::fabs(x[nearest] - x0)) nearest = i;
    }
    if (nearest < 0 || x0 < lo || x0 > hi) return -1;
    int m = nearest;
    for (int i : {nearest - 1, nearest + 1})
        if (i >= 0 && i < n && !Blank(y[i]) && y[i] > y[m]) m = i;
    return m;
}

}  // namespace

double TraceNoise(const float* y, int n) {
    // Room for the differences kept from call to call: a view with online peaks judges its trace every frame.
    thread_local std::vector<double> d;
    d.clear();
    for (int i = 1; i + 1 < n; ++i) {
        if (Blank(y[i - 1]) || Blank(y[i]) || Blank(y[i + 1])) continue;
        d.push_back(double(y[i - 1]) - 2.0 * y[i] + y[i + 1]);
    }
    if (d.size() < 3) return 0;
    const double centre = Median(d);
    for (double& v : d) v = std::fabs(v - centre);
    return 1.4826 * Median(d) / std::sqrt(6.0);
}

double PointRise(const float* y, int n, int m, int reach) {
    const double top = y[m];
    double foot[2] = {top, top};
    for (int side = 0; side < 2; ++side) {
        const int step = side == 0 ? -1 : 1;
        for (int k = 1, i = m + step; k <= reach && i >= 0 && i < n; ++k, i += step) {
            if (Blank(y[i])) break;
            if (y[i] > top) break;
            foot[side] = std::min(foot[side], double(y[i]));
        }
    }
    return top - std::max(foot[0], foot[1]);
}

bool StandsClearOfNoise(float xMax, const float* x, const float* y, int n, double noise) {
    // Without noise to judge by (a computed trace, or one of steps) every peak the search found stands.
    if (!x || !y || n < 3 || !(noise > 0)) return true;
    const int m = PointOf(x, y, n, xMax);
    return m < 0 || PointRise(y, n, m, kRiseReach) > kNoiseRiseFactor * noise;
}
