#include "Resample.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ProcessorFeatures.h"

namespace vrn32 {

namespace {

bool Ascending(const float* x, int n) {
    // No early exit: a loop that only accumulates runs on whole vectors, and axes are rarely out of order.
    int descents = 0;
    for (int i = 1; i < n; ++i) descents |= int(x[i] < x[i - 1]);
    return descents == 0;
}

// The table points the live spectrum spans.
int LiveTableLength(const UnitState& unit) {
    return std::clamp<int>(unit.NumPtsLive, 0, kMaxDataAtLoad);
}

#if defined(__x86_64__)
// Eight grid points per pass; the subtraction, product and sum are rounded one by one as in the plain loop.
// Segments ascend, so the eight usually lie within sixteen table values: two plain loads and a shuffle pick
// both ends of each. Elsewhere the two ends, adjacent in the table, come as one 8-byte gather. Returns the
// first point not done; yIn holds n values.
[[gnu::target("avx2")]] int InterpolateSegmentsAvx2(const float* yIn, int n, const float* weights,
                                                    const int32_t* segments, float* yOut, int k, int end) {
    const auto* pairs = reinterpret_cast<const double*>(yIn - 1);  // pair a: yIn[a - 1], yIn[a]
    const __m256i evenFirst = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256i one = _mm256_set1_epi32(1), seven = _mm256_set1_epi32(7), fifteen = _mm256_set1_epi32(15);
    for (; k + 8 <= end; k += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(segments + k));
        __m256 left, right;
        const int base = segments[k] - 1;
        const __m256i toRight = _mm256_sub_epi32(a, _mm256_set1_epi32(base));
        const __m256i toLeft = _mm256_sub_epi32(toRight, one);
        const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), toLeft),
                                                _mm256_cmpgt_epi32(toRight, fifteen));
        if (base >= 0 && base + 16 <= n && _mm256_testz_si256(outside, outside)) {
            const __m256 low = _mm256_loadu_ps(yIn + base), high = _mm256_loadu_ps(yIn + base + 8);
            left = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, toLeft), _mm256_permutevar8x32_ps(high, toLeft),
                                    _mm256_castsi256_ps(_mm256_cmpgt_epi32(toLeft, seven)));
            right = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, toRight),
                                     _mm256_permutevar8x32_ps(high, toRight),
                                     _mm256_castsi256_ps(_mm256_cmpgt_epi32(toRight, seven)));
        } else {
            // Each gather gives four (left, right) pairs; sorted, lefts fill the low half, rights the high.
            const __m128i a0 = _mm256_castsi256_si128(a), a1 = _mm256_extracti128_si256(a, 1);
            const __m256d g0 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), pairs, a0, all, 4);
            const __m256d g1 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), pairs, a1, all, 4);
            const __m256 p0 = _mm256_permutevar8x32_ps(_mm256_castpd_ps(g0), evenFirst);
            const __m256 p1 = _mm256_permutevar8x32_ps(_mm256_castpd_ps(g1), evenFirst);
            left = _mm256_permute2f128_ps(p0, p1, 0x20);
            right = _mm256_permute2f128_ps(p0, p1, 0x31);
        }
        const __m256 rise = _mm256_mul_ps(_mm256_sub_ps(right, left), _mm256_loadu_ps(weights + k));
        _mm256_storeu_ps(yOut + k, _mm256_add_ps(left, rise));
    }
    return k;
}
#endif

}  // namespace

void ResampleTrace(const float* xIn, const float* yIn, int nIn, float* xCopyOut, float* yOut, int nOut,
                   const float* xOut) {
    if (!xIn || !yIn || !xOut || nIn <= 0 || nOut <= 0) return;
    if (xOut[nOut - 1] < xIn[0] || xIn[nIn - 1] < xOut[0]) {
        if (yOut) std::fill(yOut, yOut + nOut, 0.0f);
        if (xCopyOut) std::copy(xOut, xOut + nOut, xCopyOut);
        return;
    }
    if (!Ascending(xOut, nOut) || !Ascending(xIn, nIn)) return;
    if (xCopyOut) std::copy(xOut, xOut + nOut, xCopyOut);
    if (!yOut) return;

    int first = 0;
    while (first < nOut && xOut[first] < xIn[0]) yOut[first++] = 0.0f;
    int last = nOut - 1;
    while (last >= first && xOut[last] > xIn[nIn - 1]) yOut[last--] = 0.0f;

    // A single input point, or a run of equal abscissae, has no width to interpolate over: the sample at the
    // start of the run stands for it.
    if (nIn == 1) {
        std::fill(yOut + first, yOut + last + 1, yIn[0]);
        return;
    }
    int j = 1;
    if (nOut < 2 * nIn) {
        // About a point per segment: point by point.
        for (int i = first; i <= last; ++i) {
            while (j < nIn - 1 && xIn[j] < xOut[i]) ++j;
            const float width = xIn[j] - xIn[j - 1];
            yOut[i] = width > 0.0f ? yIn[j - 1] + (yIn[j] - yIn[j - 1]) * (xOut[i] - xIn[j - 1]) / width
                                   : yIn[j - 1];
        }
        return;
    }
    // Many points per segment: the run of points that share one input segment is computed with the
    // segment's values held, a loop the processor runs on whole vectors.
    for (int i = first; i <= last;) {
        while (j < nIn - 1 && xIn[j] < xOut[i]) ++j;
        int end = i + 1;
        if (j < nIn - 1) {
            while (end <= last && !(xIn[j] < xOut[end])) ++end;
        } else {
            end = last + 1;
        }
        const float x0 = xIn[j - 1], y0 = yIn[j - 1], rise = yIn[j] - yIn[j - 1], width = xIn[j] - xIn[j - 1];
        if (width > 0.0f) {
            for (int k = i; k < end; ++k) yOut[k] = y0 + rise * (xOut[k] - x0) / width;
        } else {
            std::fill(yOut + i, yOut + end, y0);
        }
        i = end;
    }
}

namespace {
ResampleInputs ResampleInputsNow(const UnitState& unit) {
    return {unit.Versions.WavelengthTable.Value(), LiveTableLength(unit),
            std::clamp<int>(unit.reqPts, 0, kMaxDataAtLoad), unit.Xstart, unit.Xincr};
}
}  // namespace

void ComputeResampleWeights(UnitState& unit) {
    unit.ResampleWeightsPts = 0;
    unit.ResampleWeightsMadeFrom.Forget();
    const int reqPts = std::clamp<int>(unit.reqPts, 0, kMaxDataAtLoad);
    const int n = LiveTableLength(unit);
    // A grid that does not ascend has no segments to weigh against.
    if (reqPts == 0 || n < 2 || !(unit.Xincr > 0.0f)) return;
    const float* table = unit.Arrays.WavelengthTable.get();
    float* weights = unit.Arrays.ResampleWeights.get();

    const float start = unit.Xstart;
    float end = start;
    for (int k = 1; k < reqPts; ++k) end += unit.Xincr;

    int firstX = 0;
    for (int i = n - 1; i >= 0; --i) {
        if (table[i] <= start) {
            firstX = i;
            break;
        }
    }
    int lastX = n - 1;
    for (int i = 0; i < n; ++i) {
        if (table[i] >= end) {
            lastX = i;
            break;
        }
    }
    if (lastX <= firstX) lastX = std::min(firstX + 1, n - 1);
    if (lastX <= firstX) return;
    const int nPtsInt = lastX - firstX + 1;
    int strtIndx = 0;
    float g = start;
    while (strtIndx < reqPts && g < table[firstX]) {
        g += unit.Xincr;
        ++strtIndx;
    }
    unit.firstX = firstX;
    unit.lastX = lastX;
    unit.nPtsInt = nPtsInt;
    unit.strtIndx = strtIndx;

    // The segment is found before each point, the first one too: a grid that starts left of the table would
    // otherwise weigh its first inside point against the table's first segment whatever its wavelength.
    const float* t = table + firstX;
    float x = start;
    for (int k = 0; k < strtIndx; ++k) x += unit.Xincr;
    int32_t* segments = unit.ResampleSegments.data();
    int j = 1;
    for (int k = strtIndx; k < reqPts; ++k, x += unit.Xincr) {
        while (j < nPtsInt - 1 && t[j] < x) ++j;
        const float width = t[j] - t[j - 1];
        weights[k] = width > 0.0f ? (x - t[j - 1]) / width : 0.0f;
        segments[k] = firstX + j;
    }
    unit.ResampleWeightsPts = reqPts;
    unit.ResampleWeightsMadeFrom.Made(ResampleInputsNow(unit));
}

bool ResampleWeightsCurrent(const UnitState& unit, int count) {
    return unit.ResampleWeightsPts != 0 && unit.ResampleWeightsPts == count &&
           unit.ResampleWeightsMadeFrom.MadeFrom(ResampleInputsNow(unit));
}

int ResampleWithWeights(const UnitState& unit, const float* yIn, const float* gridX, float* yOut) {
    const int reqPts = std::clamp<int>(unit.reqPts, 0, kMaxDataAtLoad);
    const int n = LiveTableLength(unit);
    const float* table = unit.Arrays.WavelengthTable.get();
    const float* weights = unit.Arrays.ResampleWeights.get();
    const int firstX = std::clamp<int>(unit.firstX, 0, std::max(n - 1, 0));
    const int end = std::min(firstX + unit.nPtsInt, n);
    int k = std::clamp<int>(unit.strtIndx, 0, reqPts);
    if (end - firstX < 2) return k;
    const float tableEnd = table[n - 1];
    int a = firstX + 1;
    for (; k < reqPts && gridX[k] <= tableEnd; ++k) {
        while (a < end - 1 && table[a] < gridX[k]) ++a;
        yOut[k] = yIn[a - 1] + (yIn[a] - yIn[a - 1]) * weights[k];
    }
    return k;
}

void ResampleOntoGrid(const UnitState& unit, const float* yIn, const float* gridX, float* yOut, int count) {
    if (count <= 0) return;
    const int n = LiveTableLength(unit);
    const float* table = unit.Arrays.WavelengthTable.get();
    if (!ResampleWeightsCurrent(unit, count) || n < 2) {
        ResampleTrace(table, yIn, n, nullptr, yOut, count, gridX);
        return;
    }
    // The same points ResampleWithWeights writes, with the segments found once with the weights.
    const int start = std::clamp<int>(unit.strtIndx, 0, count);
    const float tableEnd = table[n - 1];
    const int end = int(std::upper_bound(gridX + start, gridX + count, tableEnd) - gridX);
    const float* weights = unit.Arrays.ResampleWeights.get();
    const int32_t* segments = unit.ResampleSegments.data();
    std::fill(yOut, yOut + start, 0.0f);
    int k = start;
#if defined(__x86_64__)
    if (HasAvx2Fma()) k = InterpolateSegmentsAvx2(yIn, n, weights, segments, yOut, start, end);
#endif
    for (; k < end; ++k) {
        const int a = segments[k];
        yOut[k] = yIn[a - 1] + (yIn[a] - yIn[a - 1]) * weights[k];
    }
    std::fill(yOut + end, yOut + count, 0.0f);
}

}  // namespace vrn32
