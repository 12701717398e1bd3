#include "SavitzkyGolay.h"

#include <algorithm>
#include <iterator>

#include "OnlineAnalysis.h"
#include "WindowConvolution.h"

namespace vrn32 {

namespace {

using Wide = __int128;

// Points filtered per pass through the window buffer.
constexpr int kApplyBlock = 512;

// Smallest half-width whose closed form is defined for each kind (the denominators vanish below it).
constexpr int kMinHalfWidth[] = {0, 0, 1, 2, 3, 1, 2};

// The weight c(j) as an exact fraction num / den: the closed forms hold polynomials up to m^8, which float32
// (and even double) cannot carry without losing the published integer ratios for wide windows.
struct Fraction {
    Wide num;
    Wide den;
};

Fraction Weight(int kind, Wide m, Wide j) {
    const Wide m2 = m * m, m3 = m2 * m, m4 = m3 * m, m5 = m4 * m, m6 = m5 * m, m7 = m6 * m, m8 = m7 * m;
    const Wide j2 = j * j, j3 = j2 * j, j4 = j3 * j, j5 = j4 * j;
    switch (kind) {
        case kSmoothQuadratic:
            return {3 * (3 * m2 + 3 * m - 1 - 5 * j2), (2 * m - 1) * (2 * m + 1) * (2 * m + 3)};
        case kSmoothQuartic:
            return {
                15 * (15 * m4 + 30 * m3 - 35 * m2 - 50 * m + 12 - 35 * (2 * m2 + 2 * m - 3) * j2 + 63 * j4),
                4 * (2 * m - 3) * (2 * m - 1) * (2 * m + 1) * (2 * m + 3) * (2 * m + 5)};
        case kFirstDerivLinear:
            return {3 * j, m * (m + 1) * (2 * m + 1)};
        case kFirstDerivCubic:
            return {5 * (5 * (3 * m4 + 6 * m3 - 3 * m + 1) * j - 7 * (3 * m2 + 3 * m - 1) * j3),
                    (m - 1) * m * (m + 1) * (m + 2) * (2 * m - 1) * (2 * m + 1) * (2 * m + 3)};
        case kFirstDerivQuintic:
            return {21 * (33 * (15 * m4 + 30 * m3 - 35 * m2 - 50 * m + 12) * j5 +
                          7 *
                              (25 * m8 + 100 * m7 - 50 * m6 - 500 * m5 - 95 * m4 + 760 * m3 + 180 * m2 -
                               300 * m + 72) *
                              j -
                          105 * (6 * m6 + 18 * m5 - 15 * m4 - 60 * m3 + 17 * m2 + 50 * m - 12) * j3),
                    4 * (m - 2) * (m - 1) * m * (m + 1) * (m + 2) * (m + 3) * (2 * m - 3) * (2 * m - 1) *
                        (2 * m + 1) * (2 * m + 3) * (2 * m + 5)};
        case kSecondDerivQuadratic:
            return {30 * (3 * j2 - m * (m + 1)), m * (m + 1) * (2 * m - 1) * (2 * m + 1) * (2 * m + 3)};
        default:  // kSecondDerivQuartic
            return {
                -105 * (5 * m * (2 * m5 + 6 * m4 - m3 - 12 * m2 - m + 6) + 15 * (6 * m2 + 6 * m - 5) * j4 -
                        21 * (4 * m4 + 8 * m3 - 4 * m2 - 8 * m + 5) * j2),
                2 * (m - 1) * m * (m + 1) * (m + 2) * (2 * m - 3) * (2 * m - 1) * (2 * m + 1) * (2 * m + 3) *
                    (2 * m + 5)};
    }
}

// Smoothing is not divided; derivatives are per unit of x.
float Divisor(int kind, float xStep) {
    if (kind <= kSmoothQuartic) return 0.0f;
    return kind <= kFirstDerivQuintic ? xStep : xStep * xStep;
}

}  // namespace

bool ComputeSavGolayCoefficients(int kind, int points, SavGolayCoefficients& record, float xStep) {
    if (kind < kSmoothQuadratic || kind > kSecondDerivQuartic || points < 0) return false;
    const int m = points / 2;
    if (m > kSavGolayMaxHalfWidth || m < kMinHalfWidth[kind]) return false;

    record.points = points;
    record.symmetric =
        (kind == kFirstDerivLinear || kind == kFirstDerivCubic || kind == kFirstDerivQuintic) ? 0 : 1;
    record.divisor = Divisor(kind, xStep);
    std::fill(std::begin(record.weights), std::end(record.weights), 0.0f);
    for (int j = m; j >= 0; --j) {
        const Fraction w = Weight(kind, m, j);
        record.weights[m - j] =
            static_cast<float>(static_cast<long double>(w.num) / static_cast<long double>(w.den));
    }
    return true;
}

void ApplySavGolay(int n, const float* in, float* out, const SavGolayCoefficients& record) {
    if (n <= 0 || in == nullptr || out == nullptr) return;
    const int m = record.points / 2;
    if (m < 0 || m > kSavGolayMaxHalfWidth || n <= 2 * m) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    // The whole window from its left end: c(j) at offset +j, and at -j the same weight (even kernels) or
    // its negative (odd kernels).
    const int width = 2 * m + 1;
    float kernel[2 * kSavGolayMaxHalfWidth + 1];
    for (int j = 0; j <= m; ++j) {
        const float c = record.weights[m - j];
        kernel[m + j] = c;
        kernel[m - j] = record.symmetric ? c : -c;
    }

    // The input passes through a window buffer block by block, so out may overwrite in: a block's results
    // are written only after the values they replace were copied.
    float window[kApplyBlock + 2 * kSavGolayMaxHalfWidth];
    const int last = n - m;  // first point not filtered
    int i = m;
    int count = std::min(kApplyBlock, last - i);
    std::copy(in, in + count + 2 * m, window);
    while (true) {
        ConvolveWindow(kernel, width, window, out + i, count, record.divisor);
        i += count;
        if (i >= last) break;
        std::copy(window + count, window + count + 2 * m, window);
        count = std::min(kApplyBlock, last - i);
        std::copy(in + i + m, in + i + m + count, window + 2 * m);
    }
    std::fill(out, out + m, 0.0f);
    std::fill(out + last, out + n, 0.0f);
}

bool CalcLiveSavGolay(UnitState& unit, int kind, int points, int enable) {
    const int d = unit.CurrentDocument;
    DocumentRecord* doc =
        d >= 0 && d < static_cast<int>(unit.Documents.size()) ? unit.Documents[d].get() : nullptr;
    TraceData* trace0 = doc ? &doc->Traces[0] : nullptr;
    const bool hasTrace = trace0 && trace0->x && trace0->y;
    const float xStep = hasTrace && trace0->Points > 1 ? trace0->x[1] - trace0->x[0] : 0.0f;
    if (!ComputeSavGolayCoefficients(kind, points, unit.SavGolay.live, xStep)) return false;
    unit.SavGolayKind = kind;
    unit.SavGolayPoints = points;
    unit.SavGolayEnabled = enable;
    if (hasTrace) ApplySavGolay(trace0->Points, trace0->y.get(), trace0->y.get(), unit.SavGolay.live);
    return true;
}

bool CalcCallerSavGolay(UnitState& unit, int kind, int points, const float* in, float* out, int n,
                        float xStep) {
    SavGolayRecords& records = unit.SavGolay;
    const SavGolayRequest request{kind, points, xStep};
    if (!records.callerMadeFrom.MadeFrom(request)) {
        if (!ComputeSavGolayCoefficients(kind, points, records.caller, xStep)) return false;
        records.callerMadeFrom.Made(request);
    }
    ApplySavGolay(n, in, out, records.caller);
    return true;
}

void OnlineSavGolay(UnitState& unit, float* y, int count) {
    // The weights do not depend on the x step, the derivatives' divisor does: a grid whose step changed since
    // the filter was set divides by the step the live axis has now.
    const int d = unit.CurrentDocument;
    const DocumentRecord* doc =
        d >= 0 && d < static_cast<int>(unit.Documents.size()) ? unit.Documents[d].get() : nullptr;
    const float* x = doc ? doc->Traces[0].x.get() : nullptr;
    if (x && count > 1 && doc->Traces[0].Points > 1)
        unit.SavGolay.live.divisor = Divisor(unit.SavGolayKind, x[1] - x[0]);
    ApplySavGolay(count, y, y, unit.SavGolay.live);
}

}  // namespace vrn32
