#pragma once
// Whether traces stand on one x axis: the tools that combine files point by point (averaging, the
// spreadsheet) take only files whose axes agree.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

// Whether the first `n` points of two axes are the same within float rounding (n beyond either: false).
inline bool AxesAgreeOver(const std::vector<float>& a, const std::vector<float>& b, size_t n) {
    if (n > a.size() || n > b.size()) return false;
    float scale = 1.0f;
    for (size_t i = 0; i < n; ++i) scale = std::max({scale, std::fabs(a[i]), std::fabs(b[i])});
    const float tolerance = 4 * std::numeric_limits<float>::epsilon() * scale;
    for (size_t i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
    return true;
}

// Whether two axes are one: the same number of points, each the same within float rounding.
inline bool SameAxis(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && AxesAgreeOver(a, b, a.size());
}
