/*
 * Turns a stored reference into the per-point multipliers and log offsets that give the selected Y
 * mode. The store functions copy a frame, subtract the background and note its integration time; a
 * builder then writes the factors from that reference, and the time correction scales them in
 * place. The correction must therefore follow a fresh build, since a second pass over the same
 * factors would apply the ratio twice. In the point arrays the sample channel comes first and the
 * dual-beam reference channel starts right behind it, at the live point count.
 */
#include "Compensation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Linearity.h"
#include "Resample.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

int Live(const UnitState& unit) {
    return std::clamp<int>(unit.NumPtsLive, 0, kMaxDataAtLoad);
}
int Used(const UnitState& unit) {
    return std::clamp<int>(unit.NumPtsUsed, 0, kMaxDataAtLoad);
}

// A factor that overflows (a reference just above zero) shows as 0 like a missing reference.
float Finite(double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

struct Reference {
    const float* r;
    float b;
};

// In dual-beam mode the corrected channel is paired with a bias of 0, so builders that subtract
// the bias leave it unchanged.
Reference ReferenceSource(const UnitState& unit) {
    if (unit.DualBeamMode) return {unit.Arrays.RefChannelCorrected.get(), 0.0f};
    return {unit.Arrays.ReferenceData.get(), unit.bias};
}

const float* LiveSource(const UnitState& unit, int fromStored) {
    if (fromStored) return unit.Arrays.StoredCopy.get();
    return unit.AverageFlag ? unit.Arrays.AveragedLiveData.get() : unit.Arrays.LiveData.get();
}

// Number of reference-channel points behind the sample channel.
int ReferenceChannelPoints(const UnitState& unit) {
    // Both segments include their end pixels, hence the 2: 100 to 199 and 300 to 349 give 99 + 49
    // + 2 = 150 points. The clamp keeps them within the space behind the live points.
    const int n = (unit.Pix22 - unit.Pix21) + (unit.Pix32 - unit.Pix31) + 2;
    return std::clamp(n, 0, kMaxDataAtLoad - Live(unit));
}

// The time the hardware really integrates for t; lag tells whether the per-pixel lag applies.
double EffectiveTime(UnitState& unit, float t, IntegrationCounter counter, bool& lag) {
    lag = false;
    const int family = unit.DetectorFamily;
    const bool timed = unit.BoardTimed != 0;
    const double period = t < unit.Max_Int_No_Prescale ? unit.SecPerCountLow : unit.SecPerCountHigh;
    auto counted = [&] { return double(counter(unit, t)) * period; };
    const double readout =
        double(unit.NumPix + unit.ExtraReadPixels) * unit.PixelReadTime + unit.AutoIntTimeOffset;

    if (family == 4 && unit.BoardDateCode >= 29971029) {
        if (timed) return counted() + readout;
        lag = true;
        return counted() + unit.ManIntTimeOffset;
    }
    if (family == 2 || family == 4) {
        if (timed && unit.BoardDateCode >= 19970210) return counted() + readout;
        lag = true;
        return counted() + unit.ManIntTimeOffset;
    }
    if (family == 5) {
        if (timed) return counted() + unit.AutoIntTimeOffset;
        // Here the delay is the same for the whole frame, so it goes into the time itself and lag
        // stays false.
        return counted() + double(unit.ModeDelayPixels) * unit.PixelLagTime + unit.ManIntTimeOffset;
    }
    if ((family == 1 && (EpldNames(unit, "NIRMUX1") || EpldNames(unit, "HPDA2000"))) ||
        EpldNames(unit, "CHILLUSB2")) {
        return counted() + unit.AutoIntTimeOffset;
    }
    const int k = family == 0 && ((unit.SAMode2 & 0x03) || (unit.SAMode & 0x04)) ? 2 : 1;
    // With k = 2 the prescale threshold doubles as well, because the timer step below is then two
    // periods long.
    const double p = t < k * unit.Max_Int_No_Prescale ? unit.SecPerCountLow : unit.SecPerCountHigh;
    // A time of 0 makes the caller skip the correction instead of dividing by it.
    if (p <= 0.0) return 0.0;
    // Rounds down to whole timer steps: with k = 2 and a period of 0.001, a time of 0.0105 holds 5
    // full steps of 0.002 and becomes 0.010.
    return k * p * std::trunc(t / (k * p));
}

void CorrectLog(const UnitState& unit, float& l, double ratio) {
    // Scaling the multiplier by ratio amounts to dividing the reference by it. The dB offset is
    // minus the log of the reference and the AU offset plus the log, so a ratio of 10 adds 1 to
    // the first and takes 1 from the second.
    if (unit.NormDBFlag) l = static_cast<float>(l + std::log10(ratio));
    if (unit.NormAUFlag) l = static_cast<float>(l - std::log10(ratio));
}

// StoredCopy and ReferenceData over [from, to): copy, subtract the background, linearize.
void StoreReferenceRange(UnitState& unit, int fromStored, int from, int to) {
    // With fromStored set, source and destination are the same array, so only the subtraction and
    // linearizing are redone, against the current background.
    const float* source = LiveSource(unit, fromStored);
    float* stored = unit.Arrays.StoredCopy.get();
    float* reference = unit.Arrays.ReferenceData.get();
    const float* background = unit.Arrays.BackgroundData.get();
    const int16_t* index = unit.Arrays.PixelIndexArray.get();
    for (int i = from; i < to; ++i) {
        stored[i] = source[i];
        reference[i] = stored[i] - background[i];
    }
    // The index pointer moves along with the data, because the linearizer picks its even or odd
    // coefficient set by pixel number.
    if (unit.SA_LinearizePixels && to > from) Linearizer(unit).Apply(reference + from, index + from, to - from);
}

void StoreReferenceTime(UnitState& unit) {
    unit.RefIntTime = unit.IntegrationTime;
    // The time is also kept in the element just behind the last used point, so the array needs
    // room for one more than the used count.
    unit.Arrays.ReferenceData[Used(unit)] = unit.IntegrationTime;
    unit.bias = unit.TrackSensors ? DarkPixelOffset(unit) : 0.0f;
}

// Takes the wavelength in micrometres and the temperature in kelvin. The leading constant cancels
// out, because the result is used only relative to its peak.
double Planck(double lambdaUm, double t) {
    return 37415.0 / std::pow(lambdaUm, 5) / (std::exp(14387.9 / (lambdaUm * t)) - 1.0);
}

}  // namespace

float DarkPixelOffset(const UnitState& unit) {
    const float* averaged = unit.Arrays.AveragedRawFrame.get();
    const float* background = unit.Arrays.BackgroundRawFrame.get();
    const int numPix = std::clamp<int>(unit.NumPix, 0, kArrayElements - 1);
    float sum = 0.0f;
    // Elements 0 and 3 of a group are its first and last pixel, both included. The divisor stays 8
    // even when clamping drops pixels, so the result is the mean only for two complete groups of
    // four.
    for (const auto* group : {&unit.DarkGroup1, &unit.DarkGroup2}) {
        const int first = std::max((*group)[0], 0);
        const int last = std::min((*group)[3], numPix);
        for (int p = first; p <= last; ++p) sum += averaged[p] - background[p];
    }
    return 0.125f * sum;
}

void BuildPercentFactors(UnitState& unit) {
    const auto [r, b] = ReferenceSource(unit);
    float* m = unit.Arrays.CompensationMultiplier.get();
    float* l = unit.Arrays.LogReference.get();
    const int n = Live(unit);
    for (int i = 0; i < n; ++i) {
        const float v = r[i] - b;
        const bool positive = v > 0.0f;
        if (unit.NormDBFlag) l[i] = positive ? Finite(-std::log10(double(v))) : 0.0f;
        if (unit.NormAUFlag) l[i] = positive ? Finite(std::log10(double(v))) : 0.0f;
        m[i] = positive ? Finite(100.0 / v) : 0.0f;
    }
}

void BuildRadiatorFactors(UnitState& unit) {
    const float* r = ReferenceSource(unit).r;
    const float* table = unit.Arrays.WavelengthTable.get();
    float* m = unit.Arrays.CompensationMultiplier.get();
    const double t = unit.DegK;
    const int n = Live(unit);
    for (int i = 0; i < n; ++i) {
        // The table is in nanometres and the formula in micrometres: 500 becomes 0.5.
        const double lambda = table[i] / 1000.0;
        double factor = 0.0;
        if (r[i] > 0.0f && lambda > 0.0 && t > 0.0) {
            const double radiance = (unit.Multiplier * 3.74151 / std::numbers::pi) /
                                    ((std::exp(14387.9 / (lambda * t)) - 1.0) * std::pow(lambda, 5));
            factor = 1e8 * radiance / r[i];
        }
        m[i] = Finite(factor);
    }
}

// Shapes the result like a blackbody curve scaled to 1 at its highest point on the live axis, so
// the peak has to be found in a pass of its own. Where the curve is at half its peak, a Multiplier
// of 1 and a net reference of 200 give 0.5 / 200 = 0.0025.
void BuildBlackbodyFactors(UnitState& unit) {
    const auto [r, b] = ReferenceSource(unit);
    const float* table = unit.Arrays.WavelengthTable.get();
    float* m = unit.Arrays.CompensationMultiplier.get();
    const double t = unit.DegK;
    const int n = Live(unit);
    auto planck = [&](int i) {
        const double lambda = table[i] / 1000.0;
        if (lambda <= 0.0 || t <= 0.0) return 0.0;
        const double p = Planck(lambda, t);
        return std::isfinite(p) ? p : 0.0;
    };
    double pmax = 0.0;
    for (int i = 0; i < n; ++i) pmax = std::max(pmax, planck(i));
    for (int i = 0; i < n; ++i) {
        const float v = r[i] - b;
        m[i] = v > 0.0f && pmax > 0.0 ? Finite(planck(i) / pmax * unit.Multiplier / v) : 0.0f;
    }
}

// Covers the used points, whereas the other builders stop at the live ones.
void BuildFileFactors(UnitState& unit) {
    const auto [r, b] = ReferenceSource(unit);
    const float* file = unit.Arrays.FileReference.get();
    float* m = unit.Arrays.CompensationMultiplier.get();
    const int n = Used(unit);
    for (int i = 0; i < n; ++i) {
        const float v = r[i] - b;
        m[i] = v > 0.0f ? Finite(double(file[i]) / v) : 0.0f;
    }
}

// The first flag that matches wins, so a dB, AU or maximum flag overrides a blackbody or file flag
// set with it. A rebuild discards any earlier time correction.
void RebuildYModeFactors(UnitState& unit) {
    if (unit.NormDBFlag || unit.NormAUFlag || unit.NormMaxFlag) {
        BuildPercentFactors(unit);
    } else if (unit.NormBBFlag) {
        BuildBlackbodyFactors(unit);
    } else if (unit.NormBBradFlag) {
        BuildRadiatorFactors(unit);
    } else if (unit.NormFileFlag) {
        BuildFileFactors(unit);
    } else {
        BuildPercentFactors(unit);
    }
}

// A reference taken at 0.1 s and a sample at 0.2 s give a ratio of 0.5, which halves the
// multipliers because the sample gathered counts for twice as long.
void IntTimeRatioCorrection(UnitState& unit, float refTime, float sampleTime, IntegrationCounter counter) {
    if (unit.DualBeamMode || refTime == 0.0f || sampleTime == 0.0f || !counter) return;
    bool lag = false;
    const double tR = EffectiveTime(unit, refTime, counter, lag);
    // Both calls write lag, and they agree because it depends on the board and not on the time.
    const double tS = EffectiveTime(unit, sampleTime, counter, lag);
    if (tR == 0.0 || tS == 0.0) return;
    float* m = unit.Arrays.CompensationMultiplier.get();
    float* l = unit.Arrays.LogReference.get();

    if (lag) {
        const int numPix = std::clamp<int>(unit.NumPix, 0, kArrayElements - 1);
        const int segments[3][2] = {
            {unit.Pix11, unit.Pix12}, {unit.Pix21, unit.Pix22}, {unit.Pix31, unit.Pix32}};
        int k = 0;
        for (const auto& s : segments) {
            // p is the detector pixel, which sets the lag, while k is the packed position in the
            // factor arrays. With a lag of 0.001 per pixel and times of 0.1 and 0.2, pixel 0 gets
            // 0.5 and pixel 100 gets 0.2 / 0.3, about 0.67.
            for (int p = std::max(s[0], 0); p <= std::min(s[1], numPix) && k < kMaxDataAtLoad; ++p, ++k) {
                const double lagTime = p * double(unit.PixelLagTime);
                const double ratio = (lagTime + tR) / (lagTime + tS);
                // A skipped pixel still advances k, so later pixels stay matched to their factors.
                if (!(ratio > 0.0) || !std::isfinite(ratio)) continue;
                m[k] = static_cast<float>(m[k] * ratio);
                CorrectLog(unit, l[k], ratio);
            }
        }
        return;
    }
    const double q = tR / tS;
    if (!(q > 0.0) || !std::isfinite(q)) return;
    const int n = Live(unit);
    for (int i = 0; i < n; ++i) {
        m[i] = static_cast<float>(m[i] * q);
        CorrectLog(unit, l[i], q);
    }
}

void ComputeOffsetCompensation(UnitState& unit, IntegrationCounter counter) {
    // The bias comes first because the builders subtract it; a mode other than 0, 1 or 2 keeps the
    // bias already held.
    if (unit.BgndMode == 0) {
        unit.bias = 0.0f;
    } else if (unit.BgndMode == 1 || unit.BgndMode == 2) {
        unit.bias = DarkPixelOffset(unit);
    }
    RebuildYModeFactors(unit);
    IntTimeRatioCorrection(unit, unit.RefIntTime, unit.IntegrationTime, counter);
}

// ReferenceData and the factors are left alone, so a reference stored earlier still has the
// previous background subtracted until it is stored again.
void StoreBackgroundCopy(UnitState& unit) {
    const float* source = LiveSource(unit, 0);
    const int n = Used(unit);
    std::copy(source, source + n, unit.Arrays.BackgroundData.get());
    std::copy(source, source + n, unit.StoredBackgroundTrace.begin());
    const int numPix = std::clamp<int>(unit.NumPix, 0, kArrayElements - 1);
    std::copy(unit.Arrays.AveragedRawFrame.get() + 1, unit.Arrays.AveragedRawFrame.get() + numPix + 1,
              unit.Arrays.BackgroundRawFrame.get() + 1);
    unit.bias = 0.0f;
    unit.BackgroundIntTime = unit.IntegrationTime;
}

// Refreshes the reference without rebuilding the factors. The ratio comes last because it
// subtracts the bias that StoreReferenceTime sets.
void StoreLiveCopy(UnitState& unit, int fromStored) {
    StoreReferenceRange(unit, fromStored, 0, Used(unit));
    StoreReferenceTime(unit);
    if (unit.DualBeamMode) ComputeReferenceRatio(unit);
}

void StoreReferenceCopy(UnitState& unit, int fromStored, IntegrationCounter counter) {
    const int live = Live(unit);
    StoreReferenceRange(unit, fromStored, 0, live);
    StoreReferenceTime(unit);
    // Both reference-channel arrays receive the sample reference before the rebuild, since in
    // dual-beam mode the builders read the corrected one.
    std::copy(unit.Arrays.ReferenceData.get(), unit.Arrays.ReferenceData.get() + live,
              unit.Arrays.RefChannelData.get());
    std::copy(unit.Arrays.ReferenceData.get(), unit.Arrays.ReferenceData.get() + live,
              unit.Arrays.RefChannelCorrected.get());
    RebuildYModeFactors(unit);
    IntTimeRatioCorrection(unit, unit.RefIntTime, unit.IntegrationTime, counter);
}

// Renews only the points behind the live ones, leaving the sample reference in place, and relies
// on a ratio computed earlier. With a ratio of 2, a new reference-channel value of 60 counts as
// 120. Its time is kept apart from RefIntTime.
void StoreScaledReferenceCopy(UnitState& unit, int fromStored) {
    const int live = Live(unit);
    const int used = std::max(Used(unit), live);
    StoreReferenceRange(unit, fromStored, live, used);
    unit.RefInput_RefIntTime = unit.IntegrationTime;
    const float* reference = unit.Arrays.ReferenceData.get();
    float* data = unit.Arrays.RefChannelData.get();
    const float* ratio = unit.Arrays.RefChannelRatio.get();
    float* corrected = unit.Arrays.RefChannelCorrected.get();
    // Keeps live + i inside the array when the live points take up more than half of it.
    const int n = std::min(live, kArrayElements - live);
    for (int i = 0; i < n; ++i) {
        data[i] = reference[live + i];
        corrected[i] = data[i] * ratio[i];
    }
    RebuildYModeFactors(unit);
}

// Pairs the channels by position, without resampling: with 1024 live points, point 10 goes with
// element 1034. Values of 300 and 150 give a ratio of 2 and a corrected value of 300; a reference
// of 0 or less gives 0 for both.
void StoreDFCopy(UnitState& unit) {
    const int live = Live(unit);
    const std::vector<float> copy(unit.Arrays.ReferenceData.get(),
                                  unit.Arrays.ReferenceData.get() + kArrayElements);
    float* data = unit.Arrays.RefChannelData.get();
    float* ratio = unit.Arrays.RefChannelRatio.get();
    float* corrected = unit.Arrays.RefChannelCorrected.get();
    const int n = std::min(live, kArrayElements - live);
    for (int i = 0; i < n; ++i) {
        data[i] = copy[live + i];
        ratio[i] = data[i] > 0.0f ? Finite(double(copy[i]) / data[i]) : 0.0f;
        corrected[i] = data[i] * ratio[i];
    }
    RebuildYModeFactors(unit);
}

// Pairs the channels by wavelength instead, resampling the reference channel onto the sample axis
// before dividing. Only the data and the ratio are updated; the corrected channel keeps its values
// until a later store.
void ComputeReferenceRatio(UnitState& unit) {
    if (!unit.DualBeamMode) return;
    const int live = Live(unit);
    const int used = Used(unit);
    std::vector<float> t(kArrayElements);
    for (int i = 0; i < used; ++i) t[i] = unit.Arrays.ReferenceData[i] - unit.bias;
    const float* table = unit.Arrays.WavelengthTable.get();
    float* data = unit.Arrays.RefChannelData.get();
    ResampleTrace(table + live, t.data() + live, ReferenceChannelPoints(unit), nullptr, data, live, table);
    float* ratio = unit.Arrays.RefChannelRatio.get();
    for (int i = 0; i < live; ++i) ratio[i] = data[i] > 0.0f ? Finite(double(t[i]) / data[i]) : 0.0f;
}

}  // namespace vrn32
