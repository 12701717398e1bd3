#include "Linearity.h"

namespace vrn32 {

double Linearizer::Fourier(const Set& s, double v) {
    // The period scales x directly; the series has no 2*pi factor. A zero period gives no series.
    double w = v / s.period;
    if (!std::isfinite(w)) w = 0.0;
    double r = s.n > 0 ? s.c[0] : 0.0;
    for (int k = 1; 2 * k - 1 <= s.n - 1; ++k) {
        const double b = 2 * k < 22 ? s.c[2 * k] : 0.0;
        r += s.c[2 * k - 1] * std::cos(k * w) + b * std::sin(k * w);
    }
    return r;
}

void Linearizer::Apply(float* y, const int16_t* index, int count) const {
    if (even_.model != kLinearityPolynomial || odd_.model != kLinearityPolynomial) {
        for (int i = 0; i < count; ++i) y[i] = static_cast<float>((*this)(y[i], index[i]));
        return;
    }
    // Both sets polynomial: Horner over blocks of points, coefficient by coefficient, both sets side by side
    // so the points of a block are evaluated together; each point then takes its own set's value.
    constexpr int kBlock = 64;
    for (int start = 0; start < count; start += kBlock) {
        const int m = std::min(kBlock, count - start);
        double x[kBlock], re[kBlock], ro[kBlock];
        const double evenTop = even_.n > 0 ? even_.c[even_.n - 1] : 0.0;
        const double oddTop = odd_.n > 0 ? odd_.c[odd_.n - 1] : 0.0;
        for (int i = 0; i < m; ++i) {
            x[i] = y[start + i];
            re[i] = evenTop;
            ro[i] = oddTop;
        }
        for (int k = even_.n - 2; k >= 0; --k) {
            const double c = even_.c[k];
            for (int i = 0; i < m; ++i) re[i] = re[i] * x[i] + c;
        }
        for (int k = odd_.n - 2; k >= 0; --k) {
            const double c = odd_.c[k];
            for (int i = 0; i < m; ++i) ro[i] = ro[i] * x[i] + c;
        }
        for (int i = 0; i < m; ++i) y[start + i] = static_cast<float>((index[start + i] & 1) ? ro[i] : re[i]);
    }
}

double LinearizeValue(const UnitState& unit, float x, int i, const int16_t* pixelIndex) {
    const Linearizer linearize(unit);
    return pixelIndex ? linearize(x, pixelIndex[i]) : linearize.Quadratic(x);
}

}  // namespace vrn32
