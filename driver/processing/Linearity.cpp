#include "Linearity.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ProcessorFeatures.h"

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

#if defined(__x86_64__)
namespace {

// Four points at a time in the wide registers, each multiply and add rounded on its own as in the portable
// loop, so the values are the same to the last bit. Returns the points done (a multiple of four).
[[gnu::target("avx2")]] int PolynomialPairsAvx2(const double* ce, int ne, const double* co, int no, float* y,
                                                const int16_t* index, int count) {
    const __m256d evenTop = _mm256_set1_pd(ne > 0 ? ce[ne - 1] : 0.0);
    const __m256d oddTop = _mm256_set1_pd(no > 0 ? co[no - 1] : 0.0);
    const __m256i one = _mm256_set1_epi64x(1);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(y + i));
        const __m256i pixel = _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(index + i)));
        const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(pixel, one), one));
        __m256d r;
        if (ne == no) {
            // Sets of one length: each point runs its own set's coefficients through one Horner chain.
            r = _mm256_blendv_pd(evenTop, oddTop, odd);
            for (int k = ne - 2; k >= 0; --k) {
                const __m256d c = _mm256_blendv_pd(_mm256_set1_pd(ce[k]), _mm256_set1_pd(co[k]), odd);
                r = _mm256_add_pd(_mm256_mul_pd(r, x), c);
            }
        } else {
            __m256d re = evenTop, ro = oddTop;
            for (int k = ne - 2; k >= 0; --k) re = _mm256_add_pd(_mm256_mul_pd(re, x), _mm256_set1_pd(ce[k]));
            for (int k = no - 2; k >= 0; --k) ro = _mm256_add_pd(_mm256_mul_pd(ro, x), _mm256_set1_pd(co[k]));
            r = _mm256_blendv_pd(re, ro, odd);
        }
        _mm_storeu_ps(y + i, _mm256_cvtpd_ps(r));
    }
    return i;
}

}  // namespace
#endif

void Linearizer::Apply(float* y, const int16_t* index, int count) const {
    if (even_.model != kLinearityPolynomial || odd_.model != kLinearityPolynomial) {
        for (int i = 0; i < count; ++i) y[i] = static_cast<float>((*this)(y[i], index[i]));
        return;
    }
    int done = 0;
#if defined(__x86_64__)
    if (HasAvx2Fma()) done = PolynomialPairsAvx2(even_.c, even_.n, odd_.c, odd_.n, y, index, count);
#endif
    y += done, index += done, count -= done;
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
