/*
 * Copies a unit's working arrays out to callers and in from them, picked by selector number.
 * Select turns the number into an array, a length rule and an offset, and LengthOf turns those
 * into the element count that both directions copy. Linearizing counts, loading a linear reference
 * and loading live data go round that path. Loads and calibration changes give way while an
 * auto-calibration holds the layout, whereas reads go ahead.
 */
#include "vrn32/WorkingArrays.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CalibrationLayout.h"
#include "Linearity.h"
#include "WavelengthCalibration.h"
#include "vrn32/AutoCalHold.h"
#include "vrn32/ReferenceFile.h"

namespace vrn32 {
namespace {

enum class Length { Used, Live };

// A null array marks a selector that has nothing behind it, and callers test for it before
// copying.
struct Selected {
    float* array = nullptr;
    Length length = Length::Used;
    int offset = 0;
};

// A negative count becomes 0 and a larger one stops at kMaxDataAtLoad, so the result can serve as
// a copy length.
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
            // With 1000 live points this selector starts at element 1000 of the background, while
            // selector 13 covers elements 0 to 999 of the same array.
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
    // The offset uses up part of the array, so the limit shrinks by it and the copy ends within
    // kArrayElements.
    return std::clamp(n, 0, kArrayElements - s.offset);
}

// Callers pass floats in 32-bit integer slots, so the bits are copied, not the value converted:
// 1065353216 comes out as 1.0f.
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

}  // namespace

int GetInternalArray(UnitState& unit, int32_t* out, int* countOut, int selector, int32_t* extraOut) {
    int copied = 0;
    if (selector == kSelectorLinearizeCounts) {
        // Here out is also the input: integer counts are read from it and overwritten in place
        // with float bits. With the flag off it stays untouched and the result is 0.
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
        // For selectors 1 and 4 the extra value sits in ReferenceData just past the used points,
        // at element 2048 when 2048 are used. Selectors without a branch leave extraOut as it was.
        if (extraOut) {
            if (selector == 0) {
                *extraOut = IntBits(unit.BackgroundIntTime);
            } else if (selector == 1 || selector == 4) {
                *extraOut = IntBits(unit.Arrays.ReferenceData[UsedPoints(unit)]);
            } else if (selector >= 9 && selector <= 11) {
                *extraOut = IntBits(unit.RefInput_RefIntTime);
            }
        }
    }
    // This is NumPtsUsed unclamped, even when a live-length selector copied a different number or
    // nothing was copied; the return value tells what was copied.
    if (countOut) *countOut = unit.NumPtsUsed;
    return copied;
}

int LoadInternalArray(UnitState& unit, const int32_t* in, int selector, const int32_t* extraIn,
                      SettableIntegrationTime settable) {
    // A routine frames, searches and writes back against these arrays: it would work on what it did not take.
    if (!in || LayoutHeldByAutoCal(unit)) return 0;
    if (selector == kSelectorLinearReference) {
        const float time = extraIn ? FloatBits(*extraIn) : unit.IntegrationTime;
        ApplyLinearReference(unit, reinterpret_cast<const float*>(in), time, settable);
        return UsedPoints(unit);
    }
    // Both arrays take the data, so reading selector 2 back gives it whichever way AverageFlag
    // stands.
    if (selector == 2) {
        const int n = UsedPoints(unit);
        std::memcpy(unit.Arrays.AveragedLiveData.get(), in, sizeof(float) * size_t(n));
        std::memcpy(unit.Arrays.LiveData.get(), in, sizeof(float) * size_t(n));
        return n;
    }
    const Selected s = Select(unit, selector);
    if (!s.array) return 0;
    // The length comes from the unit, not the caller, so the input must hold at least n elements.
    const int n = LengthOf(unit, s);
    std::memcpy(s.array + s.offset, in, sizeof(float) * size_t(n));
    if (s.array == unit.Arrays.WavelengthTable.get()) WavelengthTableChanged(unit);
    // The copy filled elements 0 to n - 1, so this slot lies just behind it. Without extraIn the
    // earlier value stays.
    if ((selector == 1 || selector == 4) && extraIn)
        unit.Arrays.ReferenceData[UsedPoints(unit)] = FloatBits(*extraIn);
    // A background handed in is one for the time in force, as the callers set the time before they load it.
    if (selector == 0 || selector == 13) unit.BackgroundIntTime = unit.IntegrationTime;
    return n;
}

void LoadPixelIndexArray(UnitState& unit, const int16_t* in) {
    // The index maps the detector's pixels into the frames a routine takes.
    if (!in || !unit.Arrays.PixelIndexArray || LayoutHeldByAutoCal(unit)) return;
    std::copy_n(in, UsedPoints(unit), unit.Arrays.PixelIndexArray.get());
}

int ChangePixelCalibration(UnitState& unit, const char* fileName, const float* wavelengths,
                           const int16_t* pixels, int count, int descending) {
    // A non-empty file name takes precedence, and the arrays are then ignored.
    const bool fromFile = fileName && *fileName;
    if (LayoutHeldByAutoCal(unit)) {
        if (fromFile) ReportRefusedCalibration(fileName, "was not taken while the auto-calibration runs");
        return 0;
    }
    // The bring-up's judge: a layout taken here is one the unit can be saved with and brought up from again.
    const JudgedLayout judged = fromFile ? JudgeCalibrationFile(unit, fileName)
                                         : JudgeCalibrationArrays(unit, wavelengths, pixels, count, descending);
    // The verdict comes before the layout is applied, so a rejected calibration returns 0 with the
    // old layout in force.
    if (judged.fault) {
        if (fromFile) ReportRefusedCalibration(fileName, *judged.fault);
        return 0;
    }
    ApplyCalibrationLayout(unit, judged.layout);
    BuildWavelengthAxis(unit, 0);
    return unit.NumPtsLive;
}

}  // namespace vrn32
