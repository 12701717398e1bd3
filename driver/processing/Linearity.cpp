#include "Linearity.h"

#include <algorithm>
#include <cmath>

namespace vrn32 {

namespace {

double Horner(const double* c, int n, double x) {
    double r = 0.0;
    for (int k = n - 1; k >= 0; --k) r = r * x + c[k];
    return r;
}

}  // namespace

double LinearizeValue(const UnitState& unit, float x, int i, const int16_t* pixelIndex) {
    const double v = x;
    if (!pixelIndex) return v + unit.PDA_c2 * v * v;

    const bool odd = (pixelIndex[i] & 1) != 0;
    const double* c = odd ? unit.OddCoeffs.data() : unit.EvenCoeffs.data();
    const int n = std::clamp<int>(odd ? unit.OddCoeffCount : unit.EvenCoeffCount, 0, 22);
    const int model = odd ? unit.OddEqnMode : unit.EvenEqnMode;
    const double period = odd ? unit.OddFPScaler : unit.EvenFPScaler;

    switch (model) {
        case kLinearityPolynomial:
            return Horner(c, n, v);
        case kLinearityFourier: {
            // The period scales x directly; the series has no 2*pi factor. A zero period gives no series.
            double w = v / period;
            if (!std::isfinite(w)) w = 0.0;
            double r = n > 0 ? c[0] : 0.0;
            for (int k = 1; 2 * k - 1 <= n - 1; ++k) {
                const double b = 2 * k < 22 ? c[2 * k] : 0.0;
                r += c[2 * k - 1] * std::cos(k * w) + b * std::sin(k * w);
            }
            return r;
        }
        case kLinearitySqrtPolynomial: {
            const double r = Horner(c, n, std::sqrt(std::fabs(v)));
            return v >= 0.0 ? r : -r;
        }
        default:
            return v + unit.PDA_c2 * v * v;
    }
}

}  // namespace vrn32
