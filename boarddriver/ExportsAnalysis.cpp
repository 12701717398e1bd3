// Thin exports of smoothing, peaks, centroid, colour, X units and live linearization: the shared processing
// code, run under the device lock because the acquisition thread processes with the same settings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "BoardExports.h"
#include "BoardState.h"
#include "ColorRendering.h"
#include "Colorimetry.h"
#include "ColourSetup.h"
#include "ExportOutputs.h"
#include "PeakFinder.h"
#include "ProcessingPipeline.h"
#include "SavitzkyGolay.h"
#include "UnitConversion.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/PeakResults.h"

#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

using vrn32nt::Put;

using vrn32::UnitState;

BOARD_EXPORT int VRN_OnCalcSavGolay(int kind, int points, int enable) {
    vrn32nt::LockedUnit unit;
    return vrn32::CalcLiveSavGolay(*unit, kind, points, enable) ? 1 : 0;
}

BOARD_EXPORT int VRN_CalcSavGolayEx(int kind, int points, float* yIn, float* yOut, int count, float xStep) {
    // Both arrays belong to the caller and need count elements. The lock is still needed, because
    // the shared code is given the unit state.
    if (!yIn || !yOut || count < 1) return 0;
    vrn32nt::LockedUnit unit;
    return vrn32::CalcCallerSavGolay(*unit, kind, points, yIn, yOut, count, xStep) ? 1 : 0;
}

BOARD_EXPORT void VRN_GetSavGolay(int* kind, int* points, int* enable) {
    vrn32nt::LockedUnit locked;
    const UnitState& unit = *locked;
    Put(kind, unit.SavGolayKind);
    Put(points, unit.SavGolayPoints);
    Put(enable, unit.SavGolayEnabled);
}

BOARD_EXPORT int VRN_SetupPeakData(int mode, float level, float percent, float minHeight, float slope, int online) {
    vrn32nt::LockedUnit unit;
    // The setup goes into the live peak table, from which VRN_ComputePeakData also takes it for a
    // caller's own data.
    vrn32::SetupPeakData(*unit, unit->Peaks, mode, level, percent, minHeight, slope, online);
    return 0;
}

// Works in two ways. Given y, x and a positive count, it finds the peaks of the caller's data with
// the live setup; otherwise it copies out the live table. Either way the caller's buffer must hold
// a whole PeakTable.
BOARD_EXPORT void VRN_ComputePeakData(void* tableOut, float* y, float* x, float xStep, int count) {
    if (!tableOut) return;
    vrn32nt::LockedUnit locked;
    UnitState& unit = *locked;
    const vrn32::PeakTable& current = unit.Peaks;
    auto* out = static_cast<vrn32::PeakTable*>(tableOut);
    if (y && x && count > 0) {
        // The search fills a table of its own that takes over only the setup, so the live peaks
        // stay as the acquisition thread left them.
        vrn32::PeakTable work{};
        work.setup = current.setup;
        vrn32::FindPeaks(work, y, x, xStep, count, nullptr,
                         vrn32::CentroidSettings{unit.CentroidInterp, unit.CentroidRatio, unit.CentroidNumPix});
        std::memcpy(out, &work, sizeof work);
        return;
    }
    // The caller's setup.count is read before the copy and put back after it, so it must be set on
    // entry: a caller who passes 5 still finds 5 when the live table says 12.
    const int32_t keptCount = out->setup.count;
    std::memcpy(out, &current, sizeof current);
    out->setup.count = keptCount;
}

BOARD_EXPORT int VRN_GetPeakData(float* out) {
    vrn32nt::LockedUnit unit;
    return vrn32::CopyPeakRecords(unit->Peaks, out, true);
}

BOARD_EXPORT int VRN_SetupCentroid(int direction, float* ratio, int* pixels, int* interpolate) {
    if (!ratio || !pixels || !interpolate) return 0;
    vrn32nt::LockedUnit locked;
    UnitState& unit = *locked;
    // Direction 1 reads the settings out and any other value stores them. All three pointers are
    // needed both ways.
    if (direction == 1) {
        *ratio = unit.CentroidRatio;
        *pixels = unit.CentroidNumPix;
        *interpolate = unit.CentroidInterp;
        return 1;
    }
    unit.CentroidInterp = *interpolate != 0 ? 1 : 0;
    float r = *ratio;
    // NaN needs its own test because it fails every comparison. A ratio of -2 is stored as 0.001,
    // 0.5 stays, and 3 is cut to 1.
    if (std::isnan(r) || r <= 0.0f) r = 0.001f;
    unit.CentroidRatio = std::min(r, 1.0f);
    // At least one pixel is kept, so 0 or a negative number becomes 1.
    unit.CentroidNumPix = std::max(1, *pixels);
    return 1;
}

BOARD_EXPORT void VRN_SetupColorimetry(int16_t enable, int16_t observer, float* refL, float* refA, float* refB) {
    vrn32nt::LockedUnit unit;
    vrn32::SetupColorimetry(*unit, enable, observer, refL, refA, refB);
}

BOARD_EXPORT void VRN_SetupColorimetryEx(int16_t enable, int16_t observer, float* refL, float* refA, float* refB,
                                         int illuminant, float illuminantDegK, int16_t criEnable,
                                         int16_t criIlluminant, float criDegK, float* spectrum, int count,
                                         int computeColor, int computeCri) {
    vrn32nt::LockedUnit unit;
    // The values are matched to the fields by position, so this list must keep the order in which
    // ColourSettings takes them. The three reference colours go in as the caller's pointers, not
    // as numbers.
    const vrn32::ColourSettings settings{enable,     observer,       refL,      refA,          refB,
                                         illuminant, illuminantDegK, criEnable, criIlluminant, criDegK};
    vrn32::SetupColorimetryEx(*unit, settings, spectrum, count, computeColor, computeCri);
}

BOARD_EXPORT void VRN_GetColorimetry(double* record) {
    vrn32nt::LockedUnit unit;
    // Copies the raw record, so the caller's array must be at least sizeof(ColorimetryRecord)
    // bytes long.
    if (record) std::memcpy(record, &unit->Colour.live, sizeof(vrn32::ColorimetryRecord));
}

BOARD_EXPORT void VRN_GetColorimetryEx(double* record, int16_t* colorOn, int16_t* observer, int16_t* criOn,
                                       int16_t* criIlluminant, float* criTemperature, float* renderingValues) {
    vrn32nt::LockedUnit locked;
    const UnitState& unit = *locked;
    const vrn32::ColorimetryState& state = unit.Colour;
    if (record) std::memcpy(record, &state.live, sizeof(vrn32::ColorimetryRecord));
    Put(colorOn, unit.OnLineColor ? 1 : 0);
    Put(observer, unit.CIE_Observer);
    Put(criOn, unit.Online_CRI ? 1 : 0);
    Put(criIlluminant, unit.CRI_RefIll);
    Put(criTemperature, unit.CRI_RefDegK);
    // The array needs room for kRenderingValues floats; no count is passed to limit the copy.
    if (renderingValues) {
        for (int i = 0; i < vrn32::kRenderingValues; ++i)
            renderingValues[i] = static_cast<float>(state.rendering[i]);
    }
}

BOARD_EXPORT void VRN_ChangeXunits(int units, float baseWavenumber) {
    vrn32nt::LockedUnit unit;
    vrn32::ChangeXunits(*unit, units, baseWavenumber);
}

BOARD_EXPORT void VRN_GetXunits(int* units, float* baseWavenumber) {
    vrn32nt::LockedUnit unit;
    Put(units, unit->Xunits);
    Put(baseWavenumber, unit->BaseCm1);
}

BOARD_EXPORT void VRN_LinearizeLive(int16_t mode, float* step, float* stop, float* start, int allTraces) {
    // The three pointers are inputs and are read at once, so one null leaves the live
    // linearization as it was.
    if (!step || !stop || !start) return;
    vrn32nt::LockedUnit unit;
    vrn32::LinearizeLiveData(*unit, mode, *step, *stop, *start, allTraces);
}

BOARD_EXPORT void VRN_GetLinearizeLive(char* status, float* xincr, float* xstop, float* xinit, int* points) {
    vrn32nt::LockedUnit locked;
    const UnitState& unit = *locked;
    if (status) {
        // The flag is a byte value, not a digit, and its sense is inverted: 0 while linearization
        // is on, 1 while it is off. With the zero behind it the caller sees an empty string when
        // on, and the buffer needs two bytes.
        status[0] = unit.LinearizeLive ? 0 : 1;
        status[1] = 0;
    }
    Put(xincr, unit.Xincr);
    Put(xstop, unit.Xstop);
    Put(xinit, unit.Xinit);
    // While linearization is on, the number of points is that of the linearized axis; otherwise it
    // is the count of live pixels.
    Put(points, unit.LinearizeLive ? unit.reqPts : unit.NumPtsLive);
}
