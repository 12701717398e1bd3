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

constexpr int kMaxCoefficients = 22;

// Four points as doubles; odd lanes (odd pixel numbers) get all bits set.
[[gnu::target("avx2")]] inline __m256d OddPixels(const int16_t* index) {
    const __m256i pixel = _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(index)));
    const __m256i one = _mm256_set1_epi64x(1);
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(pixel, one), one));
}

template <bool kSubtract>
[[gnu::target("avx2")]] inline __m256d Point(const float* in, const float* background, __m128 bias, int i) {
    __m128 v = _mm_loadu_ps(in + i);
    if constexpr (kSubtract) v = _mm_sub_ps(_mm_sub_ps(v, _mm_loadu_ps(background + i)), bias);
    return _mm256_cvtps_pd(v);
}

// Four points at a time in the wide registers, four groups side by side so their Horner chains overlap; each
// multiply and add is rounded on its own as in the portable loop, so the values are the same to the last bit.
// With a background, the point is first (in - background) - bias in float, as the pipeline's subtraction
// rounds it. Returns the points done (a multiple of four).
template <bool kSubtract>
[[gnu::target("avx2")]] int PolynomialPairsAvx2(const double* ce, int ne, const double* co, int no,
                                                const float* in, const float* background, float bias,
                                                float* y, const int16_t* index, int count) {
    __m256d even[kMaxCoefficients], odd[kMaxCoefficients];
    for (int k = 0; k < ne; ++k) even[k] = _mm256_set1_pd(ce[k]);
    for (int k = 0; k < no; ++k) odd[k] = _mm256_set1_pd(co[k]);
    const __m256d evenTop = ne > 0 ? even[ne - 1] : _mm256_setzero_pd();
    const __m256d oddTop = no > 0 ? odd[no - 1] : _mm256_setzero_pd();
    const __m128 b = _mm_set1_ps(bias);
    constexpr int kGroups = 4;
    int i = 0;
    for (; i + 4 * kGroups <= count; i += 4 * kGroups) {
        __m256d x[kGroups], isOdd[kGroups], r[kGroups];
        for (int q = 0; q < kGroups; ++q) {
            x[q] = Point<kSubtract>(in, background, b, i + 4 * q);
            isOdd[q] = OddPixels(index + i + 4 * q);
        }
        if (ne == no) {
            // Sets of one length: each point runs its own set's coefficients through one Horner chain.
            for (int q = 0; q < kGroups; ++q) r[q] = _mm256_blendv_pd(evenTop, oddTop, isOdd[q]);
            for (int k = ne - 2; k >= 0; --k) {
                for (int q = 0; q < kGroups; ++q)
                    r[q] = _mm256_add_pd(_mm256_mul_pd(r[q], x[q]), _mm256_blendv_pd(even[k], odd[k], isOdd[q]));
            }
        } else {
            __m256d re[kGroups], ro[kGroups];
            for (int q = 0; q < kGroups; ++q) re[q] = evenTop, ro[q] = oddTop;
            for (int k = ne - 2; k >= 0; --k) {
                for (int q = 0; q < kGroups; ++q) re[q] = _mm256_add_pd(_mm256_mul_pd(re[q], x[q]), even[k]);
            }
            for (int k = no - 2; k >= 0; --k) {
                for (int q = 0; q < kGroups; ++q) ro[q] = _mm256_add_pd(_mm256_mul_pd(ro[q], x[q]), odd[k]);
            }
            for (int q = 0; q < kGroups; ++q) r[q] = _mm256_blendv_pd(re[q], ro[q], isOdd[q]);
        }
        for (int q = 0; q < kGroups; ++q) _mm_storeu_ps(y + i + 4 * q, _mm256_cvtpd_ps(r[q]));
    }
    for (; i + 4 <= count; i += 4) {
        const __m256d x = Point<kSubtract>(in, background, b, i), isOdd = OddPixels(index + i);
        __m256d re = evenTop, ro = oddTop;
        for (int k = ne - 2; k >= 0; --k) re = _mm256_add_pd(_mm256_mul_pd(re, x), even[k]);
        for (int k = no - 2; k >= 0; --k) ro = _mm256_add_pd(_mm256_mul_pd(ro, x), odd[k]);
        _mm_storeu_ps(y + i, _mm256_cvtpd_ps(_mm256_blendv_pd(re, ro, isOdd)));
    }
    return i;
}

}  // namespace
#endif

bool Linearizer::BothPolynomial() const {
    return even_.model == kLinearityPolynomial && odd_.model == kLinearityPolynomial;
}

void Linearizer::ApplyToDifference(const float* in, const float* background, float bias, float* y,
                                   const int16_t* index, int count) const {
    int done = 0;
#if defined(__x86_64__)
    if (BothPolynomial() && HasAvx2Fma())
        done = PolynomialPairsAvx2<true>(even_.c, even_.n, odd_.c, odd_.n, in, background, bias, y, index, count);
#endif
    for (int i = done; i < count; ++i) y[i] = in[i] - background[i] - bias;
    Apply(y + done, index + done, count - done);
}

void Linearizer::Apply(float* y, const int16_t* index, int count) const {
    if (!BothPolynomial()) {
        for (int i = 0; i < count; ++i) y[i] = static_cast<float>((*this)(y[i], index[i]));
        return;
    }
    int done = 0;
#if defined(__x86_64__)
    if (HasAvx2Fma())
        done = PolynomialPairsAvx2<false>(even_.c, even_.n, odd_.c, odd_.n, y, nullptr, 0.0f, y, index, count);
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
