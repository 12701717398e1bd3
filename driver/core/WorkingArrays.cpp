#include "vrn32/WorkingArrays.h"
#include "vrn32/PixelSegments.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "HeadedTextReader.h"
#include "Linearity.h"
#include "WavelengthCalibration.h"
#include "vrn32/ReferenceFile.h"

namespace vrn32 {
namespace {

constexpr int kLayoutRows = 4;
constexpr int kMinCalibrationRows = 5;

enum class Length { Used, Live };

struct Selected {
    float* array = nullptr;
    Length length = Length::Used;
    int offset = 0;
};

int UsedPoints(const UnitState& unit) {
    return std::clamp(unit.NumPtsUsed, 0, int(kMaxDataAtLoad));
}
int LivePoints(const UnitState& unit) {
    return std::clamp(unit.NumPtsLive, 0, int(kMaxDataAtLoad));
}

// The array behind a selector for reading (load differs for selector 2 only).
Selected Select(UnitState& unit, int selector) {
    UnitArrays& a = unit.Arrays;
    switch (selector) {
        case 0:
            return {a.BackgroundData.get()};
        case 1:
            return {a.ReferenceData.get()};
        case 2:
            return {unit.AverageFlag ? a.AveragedLiveData.get() : a.LiveData.get()};
        case 3:
            return {a.WavelengthTable.get()};
        case 4:
            return {a.StoredCopy.get()};
        case 5:
            return {a.CompensationMultiplier.get()};
        case 6:
            return {a.LogReference.get()};
        case 7:
            return {a.FileReference.get()};
        case 8:
            return {a.AutoCalSpectrum.get()};
        case 9:
            return {a.RefChannelCorrected.get(), Length::Live};
        case 10:
            return {a.RefChannelRatio.get(), Length::Live};
        case 11:
            return {a.RefChannelData.get(), Length::Live};
        // The reference channel of the background follows the live points.
        case 12:
            return {a.BackgroundData.get(), Length::Live, LivePoints(unit)};
        case 13:
            return {a.BackgroundData.get(), Length::Live};
        case 14:
            return {a.AutoCalBackground.get()};
        case 15:
            return {a.AutoCalLastSample.get()};
        default:
            return {};
    }
}

int LengthOf(const UnitState& unit, const Selected& s) {
    const int n = s.length == Length::Used ? UsedPoints(unit) : LivePoints(unit);
    return std::clamp(n, 0, kArrayElements - s.offset);
}

float FloatBits(int32_t value) {
    float f;
    std::memcpy(&f, &value, sizeof f);
    return f;
}

int32_t IntBits(float value) {
    int32_t i;
    std::memcpy(&i, &value, sizeof i);
    return i;
}

struct Window {
    int first, last;
    int Count() const { return static_cast<int>(SegmentCount(first, last)); }
};

bool WindowFits(const Window& w, int maxData) {
    return w.first >= 0 && w.last <= maxData - 1 && SegmentCount(w.first, w.last) >= 0;
}

// Takes the three pixel windows when they fit the arrays; false, nothing changed, otherwise.
bool SetWindows(UnitState& unit, const Window (&w)[3]) {
    const int maxData = std::clamp<int>(unit.MAX_DATA, 1, kMaxDataAtLoad);
    for (const Window& window : w) {
        if (!WindowFits(window, maxData)) return false;
    }
    if (SegmentCount(w[0].first, w[0].last) + SegmentCount(w[1].first, w[1].last) +
            SegmentCount(w[2].first, w[2].last) >
        maxData)
        return false;
    unit.Pix11 = w[0].first, unit.Pix12 = w[0].last;
    unit.Pix21 = w[1].first, unit.Pix22 = w[1].last;
    unit.Pix31 = w[2].first, unit.Pix32 = w[2].last;
    unit.iIndx1 = -w[0].first;
    unit.iIndx2 = w[0].Count() - w[1].first;
    unit.iIndx3 = w[0].Count() + w[1].Count() - w[2].first;
    return true;
}

int WindowPoints(const UnitState& unit) {
    return (unit.Pix12 - unit.Pix11 + 1) + (unit.Pix22 - unit.Pix21 + 1) + (unit.Pix32 - unit.Pix31 + 1);
}

}  // namespace

int GetInternalArray(UnitState& unit, int32_t* out, int* countOut, int selector, int32_t* extraOut) {
    int copied = 0;
    if (selector == kSelectorLinearizeCounts) {
        if (out && unit.SA_LinearizePixels) {
            const int n = UsedPoints(unit);
            for (int i = 0; i < n; ++i) {
                const float counts = static_cast<float>(out[i]);
                out[i] = IntBits(
                    static_cast<float>(LinearizeValue(unit, counts, i, unit.Arrays.PixelIndexArray.get())));
            }
            copied = n;
        }
    } else {
        const Selected s = Select(unit, selector);
        if (out && s.array) {
            copied = LengthOf(unit, s);
            std::memcpy(out, s.array + s.offset, sizeof(float) * size_t(copied));
        }
        if (extraOut) {
            if (selector == 1 || selector == 4) {
                *extraOut = IntBits(unit.Arrays.ReferenceData[UsedPoints(unit)]);
            } else if (selector >= 9 && selector <= 11) {
                *extraOut = IntBits(unit.RefInput_RefIntTime);
            }
        }
    }
    if (countOut) *countOut = unit.NumPtsUsed;
    return copied;
}

int LoadInternalArray(UnitState& unit, const int32_t* in, int selector, const int32_t* extraIn,
                      SettableIntegrationTime settable) {
    if (!in) return 0;
    if (selector == kSelectorLinearReference) {
        const float time = extraIn ? FloatBits(*extraIn) : unit.IntegrationTime;
        ApplyLinearReference(unit, reinterpret_cast<const float*>(in), time, settable);
        return UsedPoints(unit);
    }
    if (selector == 2) {
        const int n = UsedPoints(unit);
        std::memcpy(unit.Arrays.AveragedLiveData.get(), in, sizeof(float) * size_t(n));
        std::memcpy(unit.Arrays.LiveData.get(), in, sizeof(float) * size_t(n));
        return n;
    }
    const Selected s = Select(unit, selector);
    if (!s.array) return 0;
    const int n = LengthOf(unit, s);
    std::memcpy(s.array + s.offset, in, sizeof(float) * size_t(n));
    if (s.array == unit.Arrays.WavelengthTable.get()) WavelengthTableChanged(unit);
    if ((selector == 1 || selector == 4) && extraIn)
        unit.Arrays.ReferenceData[UsedPoints(unit)] = FloatBits(*extraIn);
    return n;
}

int ChangePixelCalibration(UnitState& unit, const char* fileName, const float* wavelengths,
                           const int16_t* pixels, int count, int descending) {
    UnitArrays& a = unit.Arrays;
    const int maxData = std::clamp<int>(unit.MAX_DATA, 1, kMaxDataAtLoad);
    if (fileName && *fileName) {
        std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
        int n = 0;
        if (!ReadHeaderedTextFile(x.data(), y.data(), fileName, &n)) return 0;
        if (n < kMinCalibrationRows || n > kHeadedFileMaxPoints) return 0;
        const auto truncated = [](float v) { return v > -2e9f && v < 2e9f ? static_cast<int>(v) : -1; };
        const Window windows[3] = {{truncated(x[n - 4]), truncated(y[n - 4])},
                                   {truncated(x[n - 3]), truncated(y[n - 3])},
                                   {truncated(x[n - 2]), truncated(y[n - 2])}};
        const int tablePoints = n - kLayoutRows;
        const bool fromWindows = truncated(y[0]) == truncated(y[1]);
        if (!SetWindows(unit, windows)) return 0;
        unit.SA_DescendingOrder = y[n - 1] < 0.0f ? 1 : 0;
        std::copy_n(x.data(), tablePoints, a.WavelengthTable.get());
        std::copy_n(x.data(), tablePoints, a.BaseWavelengthTable.get());
        if (fromWindows) {
            unit.NumPtsUsed = WindowPoints(unit);
            unit.NumPtsLive = unit.DualBeamMode ? unit.Pix12 - unit.Pix11 + 1 : tablePoints;
            const int offsets[3] = {unit.iIndx1, unit.iIndx2, unit.iIndx3};
            for (int k = 0; k < 3; ++k) {
                for (int p = windows[k].first; p <= windows[k].last; ++p) {
                    a.PixelIndexArray[p + offsets[k]] = static_cast<int16_t>(p);
                }
            }
        } else {
            for (int i = 0; i < n; ++i)
                a.PixelIndexArray[i] = static_cast<int16_t>(std::clamp(truncated(y[i]), -32768, 32767));
            unit.NumPtsUsed = unit.NumPtsLive = tablePoints;
        }
    } else {
        if (!wavelengths || !pixels || count < kMinCalibrationRows || count > maxData) return 0;
        const Window windows[3] = {{pixels[0], pixels[count - 5]},
                                   {pixels[count - 4], pixels[count - 3]},
                                   {pixels[count - 2], pixels[count - 1]}};
        if (!SetWindows(unit, windows)) return 0;
        unit.SA_DescendingOrder = descending;
        unit.NumPtsUsed = unit.NumPtsLive = count;
        if (unit.DualBeamMode) unit.NumPtsLive = unit.Pix12 - unit.Pix11 + 1;
        std::copy_n(pixels, count, a.PixelIndexArray.get());
        std::copy_n(wavelengths, count, a.WavelengthTable.get());
        std::copy_n(wavelengths, count, a.BaseWavelengthTable.get());
    }
    WavelengthTableChanged(unit);
    BuildWavelengthAxis(unit, 0);
    return unit.NumPtsLive;
}

}  // namespace vrn32
