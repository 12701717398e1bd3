#pragma once
// The root mean square residual of y fitted as gain * t + offset by ordinary least squares, written directly
// on the values: what the identification's choice of target is checked against.
#include <cmath>

inline double LeastSquaresResidual(const float* y, const float* t, int n) {
    double st = 0, sy = 0, stt = 0, sty = 0;
    for (int i = 0; i < n; ++i) {
        st += t[i];
        sy += y[i];
        stt += double(t[i]) * t[i];
        sty += double(t[i]) * y[i];
    }
    const double d = n * stt - st * st;
    const double gain = (n * sty - st * sy) / d, offset = (stt * sy - sty * st) / d;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += std::pow(y[i] - gain * t[i] - offset, 2);
    return std::sqrt(sum / n);
}
