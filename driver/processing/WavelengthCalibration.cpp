#include "WavelengthCalibration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "CalibrationLayout.h"
#include "HeadedTextReader.h"
#include "ProcessorFeatures.h"
#include "Resample.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"
#include "vrn32/AutoCalHold.h"
#include "vrn32/PixelSegments.h"

namespace vrn32 {

namespace {

#if defined(__x86_64__)
// Eight points per gather; a pixel number outside 0..numPix reads nothing and gives 0. Returns the points
// done (a multiple of eight).
[[gnu::target("avx2")]] int MapThroughIndexAvx2(const float* source, float* destination, const int16_t* index,
                                                int n, int numPix) {
    const __m256i below = _mm256_set1_epi32(-1), above = _mm256_set1_epi32(numPix + 1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i p = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i)));
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(p, below), _mm256_cmpgt_epi32(above, p));
        _mm256_storeu_ps(destination + i, _mm256_mask_i32gather_ps(_mm256_setzero_ps(), source, p,
                                                                   _mm256_castsi256_ps(inside), 4));
    }
    return i;
}

// Whether index[i] == first + i for i in 0..n-1, sixteen at a time (first + n - 1 fits 16 bits); the last few
// are left to the caller (returns the first i not checked).
[[gnu::target("avx2")]] int IndexStepsAvx2(const int16_t* index, int n, int first, bool& steps) {
    const __m256i sixteen = _mm256_set1_epi16(16);
    __m256i expected = _mm256_add_epi16(_mm256_set1_epi16(int16_t(first)),
                                        _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    __m256i same = _mm256_set1_epi16(-1);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
        same = _mm256_and_si256(same, _mm256_cmpeq_epi16(v, expected));
        expected = _mm256_add_epi16(expected, sixteen);
    }
    steps = _mm256_movemask_epi8(same) == -1;
    return i;
}
#endif

DocumentRecord* CurrentDocument(UnitState& unit) {
    if (unit.CurrentDocument < 0 || unit.CurrentDocument >= int(unit.Documents.size())) return nullptr;
    return unit.Documents[unit.CurrentDocument].get();
}

// The table points in use, the reference channel's included.
int UsedTableLength(const UnitState& unit) {
    return std::clamp<int>(unit.NumPtsUsed, 0, kMaxDataAtLoad);
}

}  // namespace

void RefreshWeights(UnitState& unit) {
    WavelengthTableChanged(unit);
    if (unit.LinearizeLive) {
        ComputeResampleWeights(unit);
    } else {
        unit.ResampleWeightsPts = 0;
    }
}

int LoadWavelengthCalibration(UnitState& unit, const char* fileName, int showMessage) {
    // Every count and pixel number is checked before it touches an array: a file that does not fit the
    // detector is refused like one that cannot be read.
    const JudgedLayout judged = JudgeCalibrationFile(unit, fileName);
    if (judged.fault) {
        ReportRefusedCalibration(fileName, *judged.fault);
        return 0;
    }
    ApplyCalibrationLayout(unit, judged.layout);
    if (showMessage) {
        plat::MessageBox(plat::CrtFormat("Read successful.\nbuffer size = %i,\npoints read = %li",
                                         int(unit.MAX_DATA), long(judged.rows)),
                         "Calibrate", plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
    }
    return 1;
}

LiveAxisSource LiveAxisSourceOf(const UnitState& unit) {
    LiveAxisSource source;
    source.onGrid = unit.LinearizeLive ? 1 : 0;
    if (!source.onGrid) {
        source.table = unit.Versions.WavelengthTable.Value();
        source.points = std::clamp<int>(unit.NumPtsLive, 0, kMaxDataAtLoad);
    } else {
        source.points = std::clamp<int>(unit.reqPts, 0, kMaxDataAtLoad);
        source.start = unit.Xstart;
        source.incr = unit.Xincr;
    }
    return source;
}

float TraceGridStep(const UnitState& unit, int trace) {
    const LiveAxisSource source = LiveAxisSourceOf(unit);
    return trace == 0 && source.onGrid ? source.incr : 0.0f;
}

void FillLiveAxis(const UnitState& unit, const LiveAxisSource& source, float* xs) {
    if (!source.onGrid) {
        std::copy(unit.Arrays.WavelengthTable.get(), unit.Arrays.WavelengthTable.get() + source.points, xs);
        return;
    }
    float x = source.start;
    for (int i = 0; i < source.points; ++i) {
        xs[i] = x;
        x += source.incr;
    }
}

void BuildWavelengthAxis(UnitState& unit, int n) {
    DocumentRecord* doc = CurrentDocument(unit);
    if (!doc || n < 0 || n >= kTracesPerDocument) return;
    TraceData& trace = doc->Traces[n];
    if (!trace.x) return;
    LiveAxisInputs inputs{LiveAxisSourceOf(unit), trace.Axis.Value()};
    // Only the live axis is kept: one nothing else wrote since it was built from the same inputs holds them
    // still; every writer of the table or the trace's axis marks it, so no frame compares the axis itself.
    if (n == 0 && unit.LiveAxisMadeFrom.MadeFrom(inputs)) return;
    FillLiveAxis(unit, inputs.source, trace.x.get());
    if (!inputs.source.onGrid) trace.Points = inputs.source.points;
    trace.Axis.Changed();
    if (n != 0) return;
    inputs.axis = trace.Axis.Value();
    unit.LiveAxisMadeFrom.Made(inputs);
}

void MapPixelIndex(const UnitState& unit, const float* source, float* destination,
                   const int16_t* indexArray) {
    const int numPix = std::clamp<int>(unit.NumPix, 0, kArrayElements - 1);
    if (indexArray) {
        const int n = std::clamp<int>(unit.NumPtsUsed, 0, kMaxDataAtLoad);
        // Most tables number the pixels one after another: then the map is a plain copy.
        if (n > 0 && indexArray[0] >= 0 && indexArray[0] + (n - 1) <= numPix) {
            const int first = indexArray[0];
            int i = 0;
            bool wideSteps = true;
#if defined(__x86_64__)
            if (HasAvx2Fma()) i = IndexStepsAvx2(indexArray, n, first, wideSteps);
#endif
            int steps = i;
            for (; i < n; ++i) steps += int(indexArray[i] - i == first);
            if (wideSteps && steps == n) {
                std::copy(source + first, source + first + n, destination);
                return;
            }
        }
        int i = 0;
#if defined(__x86_64__)
        if (HasAvx2Fma()) i = MapThroughIndexAvx2(source, destination, indexArray, n, numPix);
#endif
        for (; i < n; ++i) {
            const int p = indexArray[i];
            destination[i] = p >= 0 && p <= numPix ? source[p] : 0.0f;
        }
        return;
    }
    const int bounds[3][3] = {{unit.Pix11, unit.Pix12, unit.iIndx1},
                              {unit.Pix21, unit.Pix22, unit.iIndx2},
                              {unit.Pix31, unit.Pix32, unit.iIndx3}};
    for (const auto& b : bounds) {
        for (int p = std::max(b[0], 0); p <= std::min(b[1], numPix); ++p) {
            const int i = b[2] + p;
            if (i >= 0 && i < kMaxDataAtLoad) destination[i] = source[p];
        }
    }
}

void SetupDualbeamTrace(UnitState& unit, const float* xIn, const int* count, int n) {
    DocumentRecord* doc = CurrentDocument(unit);
    if (!doc || !xIn || !count || n < 0 || n >= kTracesPerDocument || !doc->Traces[n].x) return;
    const int points = std::clamp<int>(*count, 0, kMaxDataAtLoad);
    doc->Traces[n].Points = points;
    std::copy(xIn, xIn + points, doc->Traces[n].x.get());
    doc->Traces[n].Axis.Changed();
}

float ShiftWavelengthCal(UnitState& unit, float shift, int enable) {
    const float old = unit.wtc_ShiftNm;
    // The shift and the working table are what a running auto-calibration writes back: it stays as it is.
    if (LayoutHeldByAutoCal(unit)) return old;
    const int n = UsedTableLength(unit);
    float* table = unit.Arrays.WavelengthTable.get();
    const float* base = unit.Arrays.BaseWavelengthTable.get();
    if (enable) {
        unit.wtc_ShiftNm = unit.wtc_Enable ? unit.wtc_ShiftNm + shift : shift;
        for (int i = 0; i < n; ++i) table[i] = base[i] + unit.wtc_ShiftNm;
    } else {
        std::copy(base, base + n, table);
    }
    unit.wtc_Enable = enable;
    RefreshWeights(unit);
    BuildWavelengthAxis(unit, 0);
    return old;
}

void InitManualWavelengthShift(UnitState& unit) {
    const int n = UsedTableLength(unit);
    float* table = unit.Arrays.WavelengthTable.get();
    float* base = unit.Arrays.BaseWavelengthTable.get();
    for (int i = 0; i < n; ++i) {
        base[i] += unit.wtc_ShiftNm;
        table[i] = base[i];
    }
    unit.wtc_ShiftNm = 0.0f;
    unit.wtc_Enable = 0;
    RefreshWeights(unit);
    BuildWavelengthAxis(unit, 0);
}

void GetWavelengthShift(const UnitState& unit, float* shiftOut, int* enableOut) {
    if (shiftOut) *shiftOut = unit.wtc_ShiftNm;
    if (enableOut) *enableOut = unit.wtc_Enable;
}

namespace {

// A value beyond float's range becomes an infinity, which the axis check refuses; a plain cast is undefined.
float NarrowToFloat(double v) {
    if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(v > 0 ? 1 : -1));
    return static_cast<float>(v);
}

// The correction over the first `n` points: the linear one of mode 1 (`withOffset` false leaves out wtc_b),
// or the stored shift.
void CorrectTable(const UnitState& unit, const float* base, float* table, int n, bool withOffset) {
    const double b = withOffset ? unit.wtc_b : 0.0;
    if (unit.wtc_mode == 1 && (unit.wtc_m != 0.0 || unit.wtc_b != 0.0)) {
        for (int i = 0; i < n; ++i) table[i] = NarrowToFloat(base[i] - (base[i] * unit.wtc_m + b));
    } else {
        for (int i = 0; i < n; ++i) table[i] = base[i] + unit.wtc_ShiftNm;
    }
}

}  // namespace

std::optional<RefusedCorrection> ApplyWavelengthSetup(UnitState& unit, AxisFaultCheck axisFault) {
    float* table = unit.Arrays.WavelengthTable.get();
    float* base = unit.Arrays.BaseWavelengthTable.get();
    std::copy(table, table + UsedTableLength(unit), base);
    std::optional<RefusedCorrection> refused;
    const bool linear = unit.wtc_mode == 1 && (unit.wtc_m != 0.0 || unit.wtc_b != 0.0);
    if (unit.wtc_Enable && (linear || unit.wtc_ShiftNm != 0.0f)) {
        const int n = std::clamp<int>(unit.NumPtsLive, 0, kMaxDataAtLoad);
        CorrectTable(unit, base, table, n, true);
        // Only a good axis is kept from the correction; one already damaged is not the correction's doing.
        std::optional<std::string> fault = axisFault(table, size_t(n), size_t(n));
        if (fault && !axisFault(base, size_t(n), size_t(n))) {
            const char* key = "wtc_ShiftNm";
            if (linear) {
                // The slope alone gives a good axis: the offset is what spoils it.
                CorrectTable(unit, base, table, n, false);
                key = axisFault(table, size_t(n), size_t(n)) ? "wtc_m" : "wtc_b";
            }
            refused = RefusedCorrection{key, *fault};
            std::copy(base, base + n, table);
        }
    }
    RefreshWeights(unit);
    return refused;
}

}  // namespace vrn32
