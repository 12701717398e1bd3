/*
 * Resamples linearly in one forward pass: both axes ascend, so the search index j never has to go
 * back as the targets move up.
 */
#include "SpectrumResampling.h"

#include <algorithm>

namespace {

bool Ascends(const std::vector<float>& v) {
    return std::is_sorted(v.begin(), v.end());
}

}  // namespace

bool InterpolateSpectrum(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& target,
                         std::vector<float>& outX, std::vector<float>& outY) {
    const size_t n = std::min(x.size(), y.size());
    if (n == 0 || target.empty() || target.back() < x.front() || target.front() > x[n - 1]) {
        outX = target;
        outY.assign(target.size(), 0.0f);
        return true;
    }
    if (!Ascends(x) || !Ascends(target)) return false;
    outX = target;
    outY.assign(target.size(), 0.0f);
    size_t j = 0;
    for (size_t i = 0; i < target.size(); ++i) {
        const float t = target[i];
        if (t < x.front() || t > x[n - 1]) continue;
        while (j < n && x[j] < t) ++j;
        if (j == n) continue;  // an axis holding NaN brackets nothing
        if (j == 0 || x[j] == t) {
            outY[i] = y[j];
            continue;
        }
        // Here x[j - 1] < t < x[j], so the divisor is above zero. With x = {400, 410}, y = {1, 3}
        // and t = 405, j is 1 and the result is 1 + 5 / 10 * 2 = 2.
        outY[i] = y[j - 1] + (t - x[j - 1]) / (x[j] - x[j - 1]) * (y[j] - y[j - 1]);
    }
    return true;
}
