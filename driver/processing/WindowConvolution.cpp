/*
 * Computes a sliding weighted sum over float data, with the route chosen on each call.
 * ConvolveWindow takes the AVX2 routine when the build has it and HasAvx2Fma agrees, and the
 * portable loop otherwise. Both routes work out a block of neighbouring outputs together, walking
 * the whole kernel once per block, and then finish a shorter tail. No state is kept between calls.
 */
#include "WindowConvolution.h"

#include "ProcessorFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VRN32_WINDOW_AVX2 1
#endif

namespace vrn32 {

namespace {

// Outputs summed side by side: the compiler keeps them in vector registers.
constexpr int kPortableLanes = 16;

inline float Finish(float sum, float divisor) {
    return divisor != 0.0f ? sum / divisor : sum;
}

#ifdef VRN32_WINDOW_AVX2
// Eight vectors of eight outputs per pass hide the latency of the multiply-add.
[[gnu::target("avx2,fma")]] void ConvolveAvx2(const float* kernel, int width, const float* in, float* out,
                                              int count, float divisor) {
    const __m256 d = _mm256_set1_ps(divisor);
    int i = 0;
    // A count of 100 takes one pass here (i = 64) and four passes of eight below (i = 96), which
    // leaves four outputs for the portable loop.
    for (; i + 64 <= count; i += 64) {
        __m256 a[8];
        for (auto& v : a) v = _mm256_setzero_ps();
        for (int t = 0; t < width; ++t) {
            const __m256 k = _mm256_broadcast_ss(kernel + t);
            // The furthest value read is in[i + t + 63], which is at most in[count + width - 2],
            // the last input the caller must supply.
            const float* s = in + i + t;
            // A fused step rounds once, not after the product and again after the sum, so the last
            // bits can differ from separately rounded steps.
            for (int q = 0; q < 8; ++q) a[q] = _mm256_fmadd_ps(k, _mm256_loadu_ps(s + 8 * q), a[q]);
        }
        for (int q = 0; q < 8; ++q) {
            if (divisor != 0.0f) a[q] = _mm256_div_ps(a[q], d);
            _mm256_storeu_ps(out + i + 8 * q, a[q]);
        }
    }
    for (; i + 8 <= count; i += 8) {
        __m256 a = _mm256_setzero_ps();
        for (int t = 0; t < width; ++t)
            a = _mm256_fmadd_ps(_mm256_broadcast_ss(kernel + t), _mm256_loadu_ps(in + i + t), a);
        if (divisor != 0.0f) a = _mm256_div_ps(a, d);
        _mm256_storeu_ps(out + i, a);
    }
    // Input and output advance by the same i, so the tail's output 0 still lines up with its own
    // window.
    if (i < count) ConvolveWindowPortable(kernel, width, in + i, out + i, count - i, divisor);
}
#endif

}  // namespace

void ConvolveWindowPortable(const float* kernel, int width, const float* in, float* out, int count,
                            float divisor) {
    int i = 0;
    for (; i + kPortableLanes <= count; i += kPortableLanes) {
        float a[kPortableLanes] = {};
        for (int t = 0; t < width; ++t) {
            const float k = kernel[t];
            const float* s = in + i + t;
            // Lane q gathers output i + q alone; its terms are added in kernel order, as in the
            // single-output loop below.
            for (int q = 0; q < kPortableLanes; ++q) a[q] += k * s[q];
        }
        for (int q = 0; q < kPortableLanes; ++q) out[i + q] = Finish(a[q], divisor);
    }
    for (; i < count; ++i) {
        float sum = 0.0f;
        for (int t = 0; t < width; ++t) sum += kernel[t] * in[i + t];
        out[i] = Finish(sum, divisor);
    }
}

void ConvolveWindow(const float* kernel, int width, const float* in, float* out, int count, float divisor) {
#ifdef VRN32_WINDOW_AVX2
    if (HasAvx2Fma()) {
        ConvolveAvx2(kernel, width, in, out, count, divisor);
        return;
    }
#endif
    ConvolveWindowPortable(kernel, width, in, out, count, divisor);
}

}  // namespace vrn32
