/*
 * Reduces strided floats to minimum, maximum, mean and population standard deviation in two
 * passes, because the second needs the finished mean; null or empty input yields all zeros.
 */
#include "ValueStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

ValueStatistics ComputeValueStatistics(const float* values, int count, int stride) {
    ValueStatistics s;
    if (!values || count <= 0) return s;
    double sum = 0;
    s.minimum = s.maximum = values[0];
    for (int i = 0; i < count; ++i) {
        // Widened before multiplying, so large index-stride products do not overflow int.
        const float v = values[static_cast<size_t>(i) * stride];
        s.minimum = std::min(s.minimum, v);
        s.maximum = std::max(s.maximum, v);
        sum += v;
    }
    const double mean = sum / count;
    double squares = 0;
    for (int i = 0; i < count; ++i) {
        const double d = values[static_cast<size_t>(i) * stride] - mean;
        squares += d * d;
    }
    s.mean = static_cast<float>(mean);
    s.stdDev = static_cast<float>(std::sqrt(squares / count));
    return s;
}
