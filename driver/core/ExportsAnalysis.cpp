// Averaging, smoothing, peak, centroid and colour exports.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "ColorRendering.h"
#include "Colorimetry.h"
#include "ColourSetup.h"
#include "ExportSupport.h"
#include "PeakFinder.h"
#include "ProcessingPipeline.h"
#include "SavitzkyGolay.h"
#include "vrn32/GraphPageTexts.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/PeakResults.h"

using namespace vrn32;

PLAT_EXPORT void VRN_SetupAveraging(int16_t samples) {
    SetupAveraging(Unit(), static_cast<float>(samples));
}
PLAT_EXPORT void VRN_ResetAverage() {
    ResetAveraging(Unit());
}

PLAT_EXPORT int VRN_GetAvgSamples() {
    // The count is kept as a float; the fraction is dropped, and a value beyond the int range
    // saturates.
    return TruncateToInt(Unit().AvgSamples);
}
PLAT_EXPORT int VRN_GetAvgN() {
    return TruncateToInt(Unit().AvgN);
}

// The filter kind comes first, then the window: the order the main program passes them in.
PLAT_EXPORT int VRN_OnCalcSavGolay(int kind, int points, int enable) {
    return CalcLiveSavGolay(Unit(), kind, points, enable) ? 1 : 0;
}

PLAT_EXPORT int VRN_CalcSavGolayEx(int kind, int points, float* yIn, float* yOut, int count, float xStep) {
    // Refused before the filter runs, so yOut is left untouched when an array is null or the count
    // is below 1.
    if (!yIn || !yOut || count < 1) return 0;
    return CalcCallerSavGolay(Unit(), kind, points, yIn, yOut, count, xStep) ? 1 : 0;
}

PLAT_EXPORT void VRN_GetSavGolay(int* kind, int* points, int* enable) {
    // The three values go out together or not at all.
    if (!kind || !points || !enable) return;
    const UnitState& unit = Unit();
    *kind = unit.SavGolayKind;
    *points = unit.SavGolayPoints;
    *enable = unit.SavGolayEnabled;
}

PLAT_EXPORT int VRN_SetupPeakData(int mode, float level, float percent, float minHeight, float slope,
                                  int online) {
    SetupPeakData(Unit(), Unit().Peaks, mode, level, percent, minHeight, slope, online);
    return 0;
}

// With a spectrum: its peaks under the unit's settings into the caller's table. Without: the unit's table,
// its count excepted.
PLAT_EXPORT void VRN_ComputePeakData(void* tableOut, float* y, float* x, float xStep, int count) {
    if (!tableOut) return;
    UnitState& unit = Unit();
    const PeakTable& current = Unit().Peaks;
    auto* out = static_cast<PeakTable*>(tableOut);
    if (y && x && count > 0) {
        // The search runs in a local table that takes over just the unit's peak settings, so the
        // peaks of the live spectrum stay as they are. The caller's memory must hold a whole
        // PeakTable, since both paths copy that many bytes.
        PeakTable work{};
        work.setup = current.setup;
        // The centroid settings are the unit's too, as last set by VRN_SetupCentroid or a setup;
        // the caller passes none of its own.
        FindPeaks(work, y, x, xStep, count, nullptr,
                  CentroidSettings{unit.CentroidInterp, unit.CentroidRatio, unit.CentroidNumPix});
        std::memcpy(out, &work, sizeof work);
        return;
    }
    // Saved first because the copy below overwrites the whole table, count included.
    const int32_t keptCount = out->setup.count;
    std::memcpy(out, &current, sizeof current);
    out->setup.count = keptCount;
}

PLAT_EXPORT int VRN_GetPeakData(float* out) {
    return CopyPeakRecords(Unit().Peaks, out, true);
}

PLAT_EXPORT int VRN_GetPeakDataArray(float* out) {
    return CopyPeakRecords(Unit().Peaks, out, false);
}

PLAT_EXPORT int VRN_SetupCentroid(int direction, float* ratio, int* pixels, int* interpolate) {
    // The three pointers are needed in both directions: direction 1 reads the settings out, and
    // any other value stores them.
    if (!ratio || !pixels || !interpolate) return 0;
    UnitState& unit = Unit();
    if (direction == 1) {
        *ratio = unit.CentroidRatio;
        *pixels = unit.CentroidNumPix;
        *interpolate = unit.CentroidInterp;
        return 1;
    }
    unit.CentroidInterp = *interpolate != 0 ? 1 : 0;
    float r = *ratio;
    // NaN is tested by name because it fails both comparisons and would otherwise be stored. NaN
    // and negative ratios become 0.001, those above 1 become 1, and an exact 0 is kept.
    if (std::isnan(r) || r < 0.0f) r = 0.001f;
    if (r > 1.0f) r = 1.0f;
    unit.CentroidRatio = r;
    // The lower limit is applied last, so the result is at least 1 even with no points in use: 50
    // pixels with NumPtsUsed at 0 gives min 0, then max 1.
    unit.CentroidNumPix = std::max(1, std::min(*pixels, unit.NumPtsUsed));
    return 1;
}

PLAT_EXPORT void VRN_SetupColorimetry(int16_t enable, int16_t observer, float* refL, float* refA,
                                      float* refB) {
    SetupColorimetry(Unit(), enable, observer, refL, refA, refB);
}

PLAT_EXPORT void VRN_SetupColorimetryEx(int16_t enable, int16_t observer, float* refL, float* refA,
                                        float* refB, int illuminant, float illuminantDegK, int16_t criEnable,
                                        int16_t criIlluminant, float criDegK, float* spectrum, int count,
                                        int computeColor, int computeCri) {
    UnitState& unit = Unit();
    // Filled by position, so the order must follow the fields of ColourSettings. Swapping two of
    // the same type, such as illuminantDegK and criDegK, would still compile.
    const ColourSettings settings{enable,     observer,       refL,      refA,          refB,
                                  illuminant, illuminantDegK, criEnable, criIlluminant, criDegK};
    // The data fields are refreshed only when SetupColorimetryEx returns true.
    if (SetupColorimetryEx(unit, settings, spectrum, count, computeColor, computeCri))
        UpdateDataFields(unit, unit.CurrentDocument, 0);
}

// The computed slots as the last computation left them; the reference-illuminant slots from the settings in
// force. The first four bytes of the last slot are the caller's.
PLAT_EXPORT void VRN_GetColorimetry(double* record) {
    if (!record) return;
    const UnitState& unit = Unit();
    // Works on a copy, so putting in the current reference settings leaves the unit's last
    // computed record alone.
    ColorimetryRecord out = Unit().Colour.live;
    out.ref_illum_degK = unit.ref_illum_degK;
    out.Ref_Illum = unit.Ref_Illum;
    // Two copies step around the reserved bytes: the first ends where they begin and the second
    // writes Ref_Illum just behind them. This relies on reserved lying directly before Ref_Illum
    // in the record.
    std::memcpy(record, &out, offsetof(ColorimetryRecord, Ref_Illum) - sizeof(out.reserved));
    std::memcpy(reinterpret_cast<char*>(record) + offsetof(ColorimetryRecord, Ref_Illum), &out.Ref_Illum,
                sizeof(out.Ref_Illum));
}

PLAT_EXPORT void VRN_GetColorimetryEx(double* record, int16_t* colorOn, int16_t* observer, int16_t* criOn,
                                      int16_t* criIlluminant, float* criTemperature, float* renderingValues) {
    const UnitState& unit = Unit();
    const ColorimetryState& state = Unit().Colour;
    // Copies the record whole, unlike VRN_GetColorimetry: the reference slots are those of the
    // last computation, and the caller's reserved bytes are overwritten.
    if (record) std::memcpy(record, &state.live, sizeof(ColorimetryRecord));
    Put(colorOn, unit.OnLineColor ? 1 : 0);
    Put(observer, unit.CIE_Observer);
    Put(criOn, unit.Online_CRI ? 1 : 0);
    Put(criIlluminant, unit.CRI_RefIll);
    Put(criTemperature, unit.CRI_RefDegK);
    if (renderingValues) {
        // The caller's array needs room for kRenderingValues floats.
        for (int i = 0; i < kRenderingValues; ++i)
            renderingValues[i] = static_cast<float>(state.rendering[i]);
    }
}
