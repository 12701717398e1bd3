/*
 * Turns one raw detector frame, or the data already held, into the shown trace of the current
 * document. ProcessSpectrum drives the work: it orders and maps the pixels, subtracts background
 * and offset, averages, converts the y values, fits them to the output grid, and then runs the
 * optional smoothing, arithmetic, hold and analysis steps. The working array carries the spectrum
 * through the early steps, the document's traces through the later ones. Sums, frame counter and
 * trace index stay in UnitState between calls, so a result depends on the frames before it.
 */
#include "ProcessingPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Compensation.h"
#include "Linearity.h"
#include "OnlineAnalysis.h"
#include "ProcessorFeatures.h"
#include "Resample.h"
#include "UnitConversion.h"
#include "vrn32/PixelSegments.h"
#include "vrn32/UnitKind.h"
#include "WavelengthCalibration.h"

namespace vrn32 {

namespace {

// The document kind that takes no live data.
constexpr int32_t kPassiveDocumentKind = 3;
// The band area marks the page's data field 8 for a refresh.
constexpr DataFieldId kBandAreaField = DBgndFile;

// A negative count becomes 0 and a large one kMaxDataAtLoad, so the loops below can use the result
// as a bound without further checks.
int Points(const TraceData& trace) {
    return std::clamp<int>(trace.Points, 0, kMaxDataAtLoad);
}

int HighestTrace(const DocumentRecord& doc) {
    return std::clamp<int>(doc.HighestTrace, 0, kTracesPerDocument - 1);
}

// The index is tested before the trace is touched, so trace numbers from a setup can be passed in
// unchecked.
bool HasTrace(const DocumentRecord& doc, int t) {
    return t >= 0 && t <= HighestTrace(doc) && doc.Traces[t].x && doc.Traces[t].y;
}

// A dark pixel number outside the frame reads as 0; the pair mean in ProcessSpectrum still divides
// by 2 then.
float PixelAt(const float* frame, int p, int numPix) {
    return p >= 0 && p <= numPix ? frame[p] : 0.0f;
}

#if defined(__x86_64__)
// The element-wise passes of the averaging and the compensation, eight points at a time with the same
// roundings as the plain loops; each returns the first point not done.
[[gnu::target("avx2")]] int AddAvx2(float* sum, const float* v, int from, int to) {
    int i = from;
    // Whole blocks only: from 1 to 20 does 1..16, returns 17 and leaves 17..19 to the plain loop.
    // Unaligned loads are needed because raw frames start at element 1.
    for (; i + 8 <= to; i += 8)
        _mm256_storeu_ps(sum + i, _mm256_add_ps(_mm256_loadu_ps(sum + i), _mm256_loadu_ps(v + i)));
    return i;
}

[[gnu::target("avx2")]] int DivideIntoAvx2(float* sum, float* out, int from, int to, float divisor) {
    const __m256 d = _mm256_set1_ps(divisor);
    int i = from;
    for (; i + 8 <= to; i += 8) {
        const __m256 q = _mm256_div_ps(_mm256_loadu_ps(sum + i), d);
        _mm256_storeu_ps(sum + i, q);
        _mm256_storeu_ps(out + i, q);
    }
    return i;
}

[[gnu::target("avx2")]] int MultiplyAvx2(float* w, const float* m, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(w + i, _mm256_mul_ps(_mm256_loadu_ps(w + i), _mm256_loadu_ps(m + i)));
    return i;
}
#endif

void Add(float* sum, const float* v, int from, int to) {
    int i = from;
#if defined(__x86_64__)
    if (HasAvx2Fma()) i = AddAvx2(sum, v, from, to);
#endif
    for (; i < to; ++i) sum[i] += v[i];
}

// The quotient goes back into sum as well as into out. That is harmless for averaging, because the
// next frame after a completed set overwrites the sums instead of adding to them.
void DivideInto(float* sum, float* out, int from, int to, float divisor) {
    int i = from;
#if defined(__x86_64__)
    if (HasAvx2Fma()) i = DivideIntoAvx2(sum, out, from, to, divisor);
#endif
    for (; i < to; ++i) {
        sum[i] /= divisor;
        out[i] = sum[i];
    }
}

// Turns w into dB, absorbance or compensated values, in that order of precedence; with NoCompFlag
// alone w stays as it is. The logarithm takes the magnitude, and values not above tau count as 1,
// whose logarithm is 0, so zero never reaches log10. For v = 1000, l = -4 gives -10 in dB, and l =
// 4 gives 1 in absorbance.
void ApplyYMode(const UnitState& unit, float* w, int live, float tau) {
    const float* l = unit.Arrays.LogReference.get();
    if (unit.NormDBFlag) {
        for (int i = 0; i < live; ++i) {
            const float v = std::fabs(w[i]);
            w[i] = v > tau ? static_cast<float>(10.0 * (std::log10(double(v)) + l[i])) : 10.0f * l[i];
        }
    } else if (unit.NormAUFlag) {
        for (int i = 0; i < live; ++i) {
            const float v = std::fabs(w[i]);
            w[i] = v > tau ? static_cast<float>(l[i] - std::log10(double(v))) : l[i];
        }
    } else if (!unit.NoCompFlag) {
        const float* m = unit.Arrays.CompensationMultiplier.get();
        int i = 0;
#if defined(__x86_64__)
        if (HasAvx2Fma()) i = MultiplyAvx2(w, m, live);
#endif
        for (; i < live; ++i) w[i] *= m[i];
    }
}

// The reference channel's points lie directly behind the live ones in both the wavelength table
// and the working data. They are interpolated onto the live wavelengths, scaled by the channel
// ratio and stored before RebuildYModeFactors runs; ProcessSpectrum calls this step ahead of
// ApplyYMode for that reason.
void DualBeamStep(UnitState& unit, DocumentRecord& doc, int live) {
    UnitArrays& a = unit.Arrays;
    const float* table = a.WavelengthTable.get();
    // Both pixel ranges include their ends, hence the 2: 100..199 and 300..349 give 99 + 49 + 2 =
    // 150 points. The upper bound is the room left behind the live points.
    const int refPoints =
        std::clamp((unit.Pix22 - unit.Pix21) + (unit.Pix32 - unit.Pix31) + 2, 0, kMaxDataAtLoad - live);
    const bool sameDetector = !unit.DoubleFiberUnit;
    if (sameDetector) {
        ResampleTrace(table + live, a.WorkingData.get() + live, refPoints, nullptr, a.RefChannelData.get(),
                      live, table);
        for (int i = 0; i < live; ++i) a.RefChannelCorrected[i] = a.RefChannelData[i] * a.RefChannelRatio[i];
        RebuildYModeFactors(unit);
    }
    if (!unit.ShowRefTrace || !HasTrace(doc, 1)) return;
    TraceData& grid = doc.Traces[0];
    float* shown = doc.Traces[1].y.get();
    if (!unit.LinearizeLive) {
        std::copy(a.RefChannelData.get(), a.RefChannelData.get() + live, shown);
    } else {
        // With a double fibre unit the reference was not resampled above, so its own point count
        // applies instead of the live one.
        ResampleTrace(table, a.RefChannelData.get(), sameDetector ? live : refPoints, nullptr, shown,
                      Points(grid), grid.x.get());
    }
}

}  // namespace

void ReverseSegments(UnitState& unit) {
    float* raw = unit.Arrays.RawFrame.get();
    float* scratch = unit.Arrays.RawScratch.get();
    const int numPix = std::clamp<int>(unit.NumPix, 0, kArrayElements - 1);
    // The reversal reads from this copy, since writing in place would overwrite values still to be
    // moved. Pixels count from 1, so numPix + 1 elements are copied and the clamp leaves room for
    // the last.
    std::copy(raw, raw + numPix + 1, scratch);
    const bool bySegment =
        unit.DetectorFamily == 0 || (unit.DetectorFamily == 1 && !EpldNames(unit, "HPDA2000"));
    if (!bySegment) {
        for (int i = 1; i <= numPix; ++i) raw[i] = scratch[numPix + 1 - i];
        return;
    }
    const int segments[3][2] = {{unit.Pix11, unit.Pix12}, {unit.Pix21, unit.Pix22}, {unit.Pix31, unit.Pix32}};
    // Any pair may arrive here (a setup or calibration that slipped its checks): only a segment inside the
    // frame is reversed.
    for (const auto& s : segments) {
        if (s[0] < 0 || s[1] > numPix || SegmentCount(s[0], s[1]) <= 0) continue;
        // For a segment 3..6, raw[3] takes scratch[6] and raw[6] takes scratch[3]; pixels outside
        // the segments keep their place.
        for (int j = 0; j <= s[1] - s[0]; ++j) raw[s[0] + j] = scratch[s[1] - j];
    }
}

float AreaUnderBand(const float* y, const float* x, int count, float xStep, int first, int last, float scale) {
    if (xStep > 0.0f) return scale * BandSum(y, 0.0f, xStep, first, last);
    // One point has no neighbour, and the division below would be by 0.
    if (count < 2) return 0.0f;
    float sum = 0.0f;
    for (int i = first; i <= last; ++i) {
        // For x = 400, 401, 403 the steps are 1, 3 / 2 = 1.5 and 2: an end point has one
        // neighbour, so after - before is 1 there.
        const int before = std::max(i - 1, 0), after = std::min(i + 1, count - 1);
        sum += (x[after] - x[before]) / float(after - before) * y[i];
    }
    return scale * sum;
}

float BandSum(const float* y, float /*unused*/, float xStep, int first, int last) {
    float sum = 0.0f;
    // A range with first above last adds nothing and gives 0.
    for (int i = first; i <= last; ++i) sum += xStep * y[i];
    return sum;
}

void BoxcarSmooth(float* y, int count, int width) {
    if (!y || count <= 0 || width <= 0) return;
    // Zero-filled: the points the window cannot cover come out as 0.
    std::vector<float> out(count);
    // Width 5 gives h = 3 and m = 2, a window from i - 2 to i + 2. Width 4 gives h = 2 and m = 2,
    // from i - 1 to i + 2, one point further to the right. If width exceeds count the loop below
    // never runs and y becomes all 0.
    const int h = width / 2 + (width & 1);
    const int m = width / 2;
    for (int i = h - 1; i <= count - h - 1; ++i) {
        float sum = 0.0f;
        for (int j = -h + 1; j <= m; ++j) sum += y[i + j];
        out[i] = sum / width;
    }
    std::copy(out.begin(), out.end(), y);
}

void NinePointSmooth(float* y, int count) {
    // The weights add up to 231, the divisor below, so a constant curve passes through unchanged.
    static constexpr float kWeights[9] = {-21, 14, 39, 54, 59, 54, 39, 14, -21};
    if (!y || count < 9) return;
    // The window keeps the input values the loop has already overwritten.
    float w[9];
    std::copy(y, y + 9, w);
    for (int i = 4; i <= count - 5; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 9; ++k) sum += kWeights[k] * w[k];
        std::memmove(w, w + 1, 8 * sizeof(float));
        // w holds the inputs i - 4..i + 4; the next one is read ahead of the loop reaching it. At
        // the last i, i + 5 equals count and there is nothing left to read.
        if (i + 5 < count) w[8] = y[i + 5];
        y[i] = sum / 231.0f;
    }
}

// Both operands are copied out before the result is written, so trace ndx3 may be the same trace
// as ndx1 or ndx2.
void ApplyTraceMath(UnitState& unit, DocumentRecord& doc) {
    if (!HasTrace(doc, unit.ndx3)) return;
    // Operands kept from earlier frames or a loaded setup stand where no trace is named.
    float* a = unit.Arrays.TraceMathArrays[0].get();
    float* b = unit.Arrays.TraceMathArrays[1].get();
    if (HasTrace(doc, unit.ndx1)) {
        const TraceData& t = doc.Traces[unit.ndx1];
        std::copy(t.y.get(), t.y.get() + Points(t), a);
    }
    if (HasTrace(doc, unit.ndx2)) {
        const TraceData& t = doc.Traces[unit.ndx2];
        std::copy(t.y.get(), t.y.get() + Points(t), b);
    }
    TraceData& out = doc.Traces[unit.ndx3];
    const int n = Points(out);
    const double k1 = unit.MC1, k2 = unit.MC2;
    float* y = out.y.get();
    switch (unit.MathOper) {
        case 0:
            for (int i = 0; i < n; ++i) y[i] = static_cast<float>(k2 * b[i] + k1 * a[i]);
            break;
        case 1:
            for (int i = 0; i < n; ++i) y[i] = static_cast<float>(k1 * a[i] - k2 * b[i]);
            break;
        case 2:
            for (int i = 0; i < n; ++i) y[i] = static_cast<float>(k2 * k1 * a[i] * b[i]);
            break;
        case 3:
            for (int i = 0; i < n; ++i) {
                // An exact zero in b is replaced by 0.001: with both coefficients 1, a = 2 and b =
                // 0 give 2000.
                const double denominator = k2 * (b[i] == 0.0f ? 0.001 : double(b[i]));
                // A zero second coefficient leaves nothing to divide by: 0 rather than an infinity.
                y[i] = denominator != 0.0 ? static_cast<float>(k1 * a[i] / denominator) : 0.0f;
            }
            break;
        // An unknown operation leaves the target trace as it was, and those values are still
        // stored as the result below.
        default:
            break;
    }
    // The result is kept beside its operands, as the setup stores the three.
    std::copy(y, y + n, unit.Arrays.TraceMathArrays[2].get());
}

// The extremes continue from whatever traces 2 and 3 contain, as nothing here resets them. A NaN
// in the source fails both comparisons and changes nothing. count must fit within all three
// traces.
bool ApplyMinMaxHold(DocumentRecord& doc, int source, int count) {
    if (!HasTrace(doc, source) || !HasTrace(doc, 2) || !HasTrace(doc, 3)) return false;
    const float* s = doc.Traces[source].y.get();
    float* hi = doc.Traces[2].y.get();
    float* lo = doc.Traces[3].y.get();
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        if (hi[i] < s[i]) {
            hi[i] = s[i];
            changed = true;
        }
        if (s[i] < lo[i]) {
            lo[i] = s[i];
            changed = true;
        }
    }
    return changed;
}

void ProcessSpectrum(UnitState& unit, float* xOut, float* yOut, int* countOut, int processStored) {
    const int d = unit.CurrentDocument;
    if (d < 0 || d >= int(unit.Documents.size()) || !unit.Documents[d]) return;
    DocumentRecord& doc = *unit.Documents[d];
    if (doc.PageType == kPassiveDocumentKind || !HasTrace(doc, 0)) return;

    UnitArrays& a = unit.Arrays;
    const int numPix = std::clamp<int>(unit.NumPix, 0, kArrayElements - 1);
    const int used = std::clamp<int>(unit.NumPtsUsed, 0, kMaxDataAtLoad);
    const int live = std::clamp<int>(unit.NumPtsLive, 0, kMaxDataAtLoad);
    // Without a board there is no raw frame to take in, so such a call works on held data whatever
    // processStored says.
    const bool newFrame = !unit.NoBoard && !processStored;
    // Live mode takes precedence over averaging when both flags are set.
    const bool averaging = !unit.LiveFlag && unit.AverageFlag;
    // At least 1, since it divides the sums and sets the threshold tau.
    const float samples = unit.AvgSamples >= 1.0f ? unit.AvgSamples : 1.0f;
    float* raw = a.RawFrame.get();
    float* w = a.WorkingData.get();

    // New frame: reorder, dark pixels, offset, map into processing order.
    const float* s = a.LiveData.get();
    if (newFrame) {
        // Reordering comes first, so the dark pixel numbers below and the index map refer to the
        // reordered frame.
        if (unit.SA_DescendingOrder) ReverseSegments(unit);
        unit.DarkPairMean1 =
            (PixelAt(raw, unit.DarkGroup1[2], numPix) + PixelAt(raw, unit.DarkGroup1[3], numPix)) / 2;
        unit.DarkPairMean2 =
            (PixelAt(raw, unit.DarkGroup2[2], numPix) + PixelAt(raw, unit.DarkGroup2[3], numPix)) / 2;
        unit.bias = unit.TrackSensors ? DarkPixelOffset(unit) : 0.0f;
        MapPixelIndex(unit, raw, a.LiveData.get(), a.PixelIndexArray.get());
    } else if (unit.AverageFlag) {
        // Reprocessing starts from the last completed average; without averaging it uses the last
        // mapped frame. unit.bias then keeps its value from the last new frame.
        s = a.AveragedLiveData.get();
    }

    BuildWavelengthAxis(unit, 0);

    // Background, offset and linearity.
    if (!unit.NoCompFlag || !unit.NocompensationFlag) {
        const float* background = a.BackgroundData.get();
        const float bias = unit.bias;
        if (unit.SA_LinearizePixels) {
            Linearizer(unit).ApplyToDifference(s, background, bias, w, a.PixelIndexArray.get(), used);
        } else {
            // A reading of 1200 with background 150 and bias 20 gives 1030. The subtraction is
            // skipped only when both no-compensation flags are set.
            for (int i = 0; i < used; ++i) w[i] = s[i] - background[i] - bias;
        }
    } else {
        std::copy(s, s + used, w);
    }

    // Trace rotation in paint mode, once per completed spectrum.
    int t = std::clamp<int>(unit.CurrentTraceIndex, 0, HighestTrace(doc));
    if (!unit.PaintMode) {
        unit.FirstFrameDone = 0;
        t = 0;
    } else if (!averaging || unit.AvgN == unit.AvgSamples || processStored) {
        // The first spectrum goes into the current trace; later ones advance, returning to 0 after
        // the highest.
        if (!unit.FirstFrameDone) {
            unit.FirstFrameDone = 1;
        } else if (++t > HighestTrace(doc)) {
            t = 0;
        }
    }
    if (!HasTrace(doc, t)) t = 0;
    unit.CurrentTraceIndex = t;

    if (newFrame) {
        // In live mode a single frame serves as both sum and average, so later reprocessing finds
        // valid data in either.
        if (unit.LiveFlag) {
            std::copy(raw + 1, raw + numPix + 1, a.AveragedRawFrame.get() + 1);
            std::copy(raw + 1, raw + numPix + 1, a.RawSums.get() + 1);
            std::copy(a.LiveData.get(), a.LiveData.get() + used, unit.LiveDataSum.begin());
            std::copy(a.LiveData.get(), a.LiveData.get() + used, a.AveragedLiveData.get());
            std::copy(w, w + used, unit.WorkingSum.begin());
        } else if (unit.AverageFlag) {
            // A counter above the sample count means the last set is complete: this frame replaces
            // the sums and starts the next set.
            if (unit.AvgN > unit.AvgSamples) {
                unit.AvgN = 1.0f;
                std::copy(w, w + used, unit.WorkingSum.begin());
                std::copy(a.LiveData.get(), a.LiveData.get() + used, unit.LiveDataSum.begin());
                std::copy(raw + 1, raw + numPix + 1, a.RawSums.get() + 1);
            } else {
                Add(unit.WorkingSum.data(), w, 0, used);
                Add(unit.LiveDataSum.data(), a.LiveData.get(), 0, used);
                Add(a.RawSums.get(), raw, 1, numPix + 1);
            }
            unit.AvgN += 1.0f;
            if (unit.AvgN > unit.AvgSamples) {
                DivideInto(a.RawSums.get(), a.AveragedRawFrame.get(), 1, numPix + 1, samples);
                // w receives the average here, so the y conversion below works on the averaged
                // spectrum rather than on the last frame.
                DivideInto(unit.WorkingSum.data(), w, 0, used, samples);
                DivideInto(unit.LiveDataSum.data(), a.AveragedLiveData.get(), 0, used, samples);
            }
        }
    }

    // The floor for the logarithms shrinks with averaging: 4 samples give 0.25, and a Buffer_Cap
    // of 5 lowers that to 0.05.
    float tau = unit.AverageFlag ? 1.0f / samples : 1.0f;
    if (unit.FifoAveraging && unit.Buffer_Cap > 0.0f) tau /= unit.Buffer_Cap;

    if (unit.DualBeamMode) DualBeamStep(unit, doc, live);

    ApplyYMode(unit, w, live, tau);
    if (doc.YUnits) ConvertYUnits(unit, doc.YFuncIndx, w, live, d);

    // Placed after the conversions so that the mapped, uncorrected readings replace their result.
    if (unit.ShowOffFlag) std::copy(a.LiveData.get(), a.LiveData.get() + used, w);

    // Between the frames of an average nothing is shown.
    if (averaging && !(unit.AvgN > unit.AvgSamples) && !unit.NoBoard && !processStored) return;

    TraceData& trace0 = doc.Traces[0];
    TraceData& current = doc.Traces[t];
    if (!unit.LinearizeLive) {
        std::copy(w, w + live, current.y.get());
    } else {
        // On the output grid the values are resampled before any x-unit change, so x and y stay aligned.
        if (!ResampleWeightsCurrent(unit, Points(trace0))) ComputeResampleWeights(unit);
        ResampleOntoGrid(unit, w, trace0.x.get(), trace0.y.get(), Points(trace0));
    }
    if (doc.XUnits) {
        // The conversion starts from nanometres, so trace 0's x must still hold nanometres at this
        // point.
        doc.XFuncIndx = GetXUnitConversion(kXUnitNanometre, doc.XUnits);
        ConvertXUnits(unit, doc.XFuncIndx, trace0.x.get(), Points(trace0));
        trace0.Axis.Changed();
    }

    if (unit.OnlineSmooth) NinePointSmooth(trace0.y.get(), Points(trace0));
    if (unit.SavGolayEnabled) OnlineSavGolay(unit, trace0.y.get(), Points(trace0));

    // The order of these three matters: the arithmetic sees trace 0 already smoothed, and the hold
    // takes in what the boxcar leaves, including its zeroed ends.
    if (unit.MathOnlineFlag) ApplyTraceMath(unit, doc);
    if (unit.SmoothFlag) BoxcarSmooth(current.y.get(), Points(trace0), unit.GroupSizePix);
    if (unit.ShowMinMax) ApplyMinMaxHold(doc, t, Points(trace0));

    if (unit.OnLineColor) OnlineColorimetry(unit, current.y.get(), Points(current));
    if (unit.Online_CRI) OnlineColorRendering(unit, current.y.get(), Points(current));
    if (unit.PksOnline) OnlinePeaks(unit, current.y.get(), current.x.get(), Points(current));

    if (unit.Online_Area && HasTrace(doc, unit.AreaTrace)) {
        const TraceData& area = doc.Traces[unit.AreaTrace];
        // Keeps the band inside the trace, as AreaUnderBand requires; an empty trace gives last =
        // -1 and an area of 0.
        const int first = std::max(unit.LeftAreaIndex, 0);
        const int last = std::min(unit.RightAreaIndex, Points(area) - 1);
        unit.BandArea = AreaUnderBand(area.y.get(), area.x.get(), Points(area), TraceGridStep(unit, unit.AreaTrace),
                                      first, last, unit.AreaScaler);
        MarkDataFields(unit, kBandAreaField, kBandAreaField);
    }

    // The point count of trace 0 applies to both copies and to countOut, whichever trace is
    // current.
    const int count = Points(trace0);
    if (yOut) std::copy(current.y.get(), current.y.get() + count, yOut);
    if (xOut) {
        std::copy(current.x.get(), current.x.get() + count, xOut);
        // The acquisition timer hands in trace 0 of document 0: a paint-mode trace, or the trace of another
        // document, copied there moves that axis.
        for (const auto& document : unit.Documents) {
            if (!document) continue;
            // The current trace is left out because copying its x onto itself moves nothing.
            for (TraceData& other : document->Traces)
                if (other.x.get() == xOut && &other != &current) other.Axis.Changed();
        }
    }
    if (countOut) *countOut = count;
}

}  // namespace vrn32
