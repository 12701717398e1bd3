#pragma once
// Detector linearity correction: one background-subtracted count in, the corrected value out. Odd and even
// pixels carry their own coefficient sets.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// Models of a coefficient set, as found from its "Eqn" text.
enum LinearityModel : int32_t {
    kLinearityNone = -1,
    kLinearityPolynomial = 0,
    kLinearityFourier = 1,
    kLinearitySqrtPolynomial = 2,
};

// The two coefficient sets of a unit, read once so a whole spectrum is corrected without going back to the
// unit for every point.
class Linearizer {
  public:
    explicit Linearizer(const UnitState& unit)
        : even_{unit.EvenCoeffs.data(), std::clamp<int>(unit.EvenCoeffCount, 0, 22), unit.EvenEqnMode,
                unit.EvenFPScaler},
          odd_{unit.OddCoeffs.data(), std::clamp<int>(unit.OddCoeffCount, 0, 22), unit.OddEqnMode,
               unit.OddFPScaler},
          c2_(unit.PDA_c2) {}

    // The default quadratic, for callers without a pixel index.
    double Quadratic(float x) const { return double(x) + c2_ * double(x) * double(x); }

    // Odd pixel numbers take the odd set, every other number (0 too) the even set.
    double operator()(float x, int pixel) const {
        const Set& s = (pixel & 1) ? odd_ : even_;
        const double v = x;
        switch (s.model) {
            case kLinearityPolynomial:
                return Horner(s.c, s.n, v);
            case kLinearityFourier:
                return Fourier(s, v);
            case kLinearitySqrtPolynomial: {
                const double r = Horner(s.c, s.n, std::sqrt(std::fabs(v)));
                return v >= 0.0 ? r : -r;
            }
            default:
                return Quadratic(x);
        }
    }

    // Corrects y[0..count-1] in place, point i being pixel index[i].
    void Apply(float* y, const int16_t* index, int count) const;

    // Corrects in[i] - background[i] - bias (subtracted in float) into y, in one pass where it can.
    void ApplyToDifference(const float* in, const float* background, float bias, float* y, const int16_t* index,
                           int count) const;

  private:
    struct Set {
        const double* c;
        int n;
        int model;
        double period;
    };

    static double Horner(const double* c, int n, double x) {
        if (n <= 0) return 0.0;
        double r = c[n - 1];
        for (int k = n - 2; k >= 0; --k) r = r * x + c[k];
        return r;
    }

    static double Fourier(const Set& s, double v);
    bool BothPolynomial() const;

    Set even_, odd_;
    double c2_;
};

// Corrects x, the value of processing-order point i; pixelIndex maps points to pixels (null: the default
// quadratic x + PDA_c2*x^2 for every point).
double LinearizeValue(const UnitState& unit, float x, int i, const int16_t* pixelIndex);

}  // namespace vrn32
