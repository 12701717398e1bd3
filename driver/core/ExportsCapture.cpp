// Background, reference, compensation, working-array and pixel-index exports.
#include <algorithm>

#include "AutoCalUnit.h"
#include "Compensation.h"
#include "ExportSupport.h"
#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AmplitudeEquations.h"
#include "vrn32/AutoCalHold.h"
#include "vrn32/BoardControls.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/LibraryBoardLink.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/OnboardSetupImageFlash.h"
#include "vrn32/ReferenceFile.h"
#include "vrn32/WorkingArrays.h"

using namespace vrn32;

namespace {
constexpr size_t kCompensationNameBytes = 256;

// Clamps the stored point count into 0..kArrayElements, so a negative or oversized NumPtsUsed
// never becomes a copy length: -3 gives 0, and a count above kArrayElements gives kArrayElements.
int UsedPoints(const UnitState& unit) {
    return std::clamp(unit.NumPtsUsed, 0, kArrayElements);
}
}  // namespace

PLAT_EXPORT void VRN_Rereference() {
    ToggleRereferenceRequest(Unit());
}
PLAT_EXPORT void VRN_Acqbg() {
    ToggleBackgroundRequest(Unit());
}
PLAT_EXPORT void VRN_Acqref() {
    ToggleReferenceRequest(Unit());
}

PLAT_EXPORT void VRN_GetRefBgStatus(float* refMean, float* refDeltaMean, int16_t* refStored, float* bgMean,
                                    float* bgDeltaMean, int16_t* bgStored) {
    const UnitState& unit = Unit();
    Put(refMean, unit.RefMean);
    Put(refDeltaMean, unit.RefDeltaMean);
    Put(refStored, unit.RefStored);
    Put(bgMean, unit.BgMean);
    Put(bgDeltaMean, unit.BgDeltaMean);
    Put(bgStored, unit.BgStored);
}

// The reference files are looked for where a moved setup keeps them, and the compensation reads the ones
// found.
PLAT_EXPORT void VRN_ChangeCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode,
                                        int16_t* refMode, char* refFile, char* binRefFile) {
    // One null pointer rejects the whole call before the unit is touched, so a partial set of
    // settings is never applied.
    if (!degK || !multiplier || !calMode || !bgndMode || !refMode || !refFile || !binRefFile) return;
    const UnitBetweenFrames held;
    UnitState& unit = *held;
    // While the auto-calibration holds the layout the call returns with nothing changed, and the
    // void return does not tell the caller. VRN_GetCompensation shows the settings actually in
    // force.
    if (LayoutHeldByAutoCal(unit)) return;
    // ChooseReferenceFiles is given only the unit, so the modes and both file names have to be
    // stored in it first.
    unit.CalMode = *calMode;
    unit.RefMode = *refMode;
    SetText(unit.RefFileName, refFile);
    SetText(unit.BinRefFileName, binRefFile);
    ChooseReferenceFiles(unit);
    // The names are passed from the unit, not from the caller's arguments, because
    // ChooseReferenceFiles may have replaced them. DegK, multiplier and background mode are not
    // stored here; they reach the unit only through this call.
    ApplyCompensation(unit, *degK, *multiplier, *calMode, *bgndMode, *refMode, unit.RefFileName.data(),
                      unit.BinRefFileName.data(), IntegrationCounterOf);
}

PLAT_EXPORT void VRN_GetCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode,
                                     int16_t* refMode, char* refFile, char* binRefFile) {
    const UnitBetweenFrames held;
    const UnitState& unit = *held;
    Put(degK, unit.DegK);
    Put(multiplier, unit.Multiplier);
    Put(calMode, unit.CalMode);
    Put(bgndMode, unit.BgndMode);
    Put(refMode, unit.RefMode);
    // CopyOut is told that each name buffer has kCompensationNameBytes (256) bytes, so a caller
    // must supply that much for both.
    CopyOut(refFile, kCompensationNameBytes, unit.RefFileName);
    CopyOut(binRefFile, kCompensationNameBytes, unit.BinRefFileName);
}

// The two flags are handled independently. With background 0 and live 1 the live copy is stored
// twice, first with 0 and then with 1, and only the live step recomputes the offset compensation.
PLAT_EXPORT void VRN_OnStoreCopylive(int background, int live) {
    UnitState& unit = Unit();
    if (background) {
        StoreBackgroundCopy(unit);
    } else {
        StoreLiveCopy(unit, 0);
    }
    if (live) {
        StoreLiveCopy(unit, 1);
        ComputeOffsetCompensation(unit, IntegrationCounterOf);
    }
}

// The third flag has no effect; the dual-frame copy of the last flag is stored again at the end.
PLAT_EXPORT void VRN_OnDFStoreCopylive(int background, int scaled, int, int scaledOnly, int referenceOnly,
                                       int dualFrame) {
    // Only one branch of the chain runs, in the order background, referenceOnly, scaledOnly,
    // dualFrame. With referenceOnly and scaledOnly both set, just the reference copy is stored.
    UnitState& unit = Unit();
    if (background) {
        StoreBackgroundCopy(unit);
        // The scaled flag counts only together with background; without it, scaledOnly is what
        // asks for the scaled copy.
        if (scaled) StoreScaledReferenceCopy(unit, 1);
        StoreReferenceCopy(unit, 1, IntegrationCounterOf);
        StoreDFCopy(unit);
        // Follows the store calls so that it works on the copies just made.
        ComputeOffsetCompensation(unit, IntegrationCounterOf);
    } else if (referenceOnly) {
        StoreReferenceCopy(unit, 0, IntegrationCounterOf);
    } else if (scaledOnly) {
        StoreScaledReferenceCopy(unit, 0);
    } else if (dualFrame) {
        StoreDFCopy(unit);
        ComputeOffsetCompensation(unit, IntegrationCounterOf);
    }
    if (dualFrame) {
        StoreDFCopy(unit);
        ComputeOffsetCompensation(unit, IntegrationCounterOf);
    }
}

PLAT_EXPORT int16_t VRN_SetShowoffFlag(int flag, float* offsetCountsOut) {
    // Without an output pointer the flag is not stored either.
    if (!offsetCountsOut) return 0;
    UnitState& unit = Unit();
    // The counts are derived from the voltage in force, the inverse of the conversion in
    // VRN_ChangeOffset. With an intercept of 0.5 and a gain of 1000, 2.5 V gives (2.5 - 0.5) *
    // 1000 = 2000 counts.
    unit.ShowOffFlag = flag;
    *offsetCountsOut = (unit.OffsetVoltage - unit.DA_INTCPT) * unit.DA_GAIN;
    return 0;
}

// Counts whose voltage lies outside the board's range are kept and shown, the voltage stays.
PLAT_EXPORT void VRN_ChangeOffset(float* counts) {
    UnitState& unit = Unit();
    // A null pointer keeps the stored counts and applies them again.
    if (counts) unit.OffsetCounts = *counts;
    // With a gain of 1000 and an intercept of 0.5, 2000 counts give 2000 / 1000 + 0.5 = 2.5 V.
    const float volts = unit.OffsetCounts / unit.DA_GAIN + unit.DA_INTCPT;
    if (volts >= unit.MIN_OFFSET_VOLTAGE && volts <= unit.MAX_OFFSET_VOLTAGE) unit.OffsetVoltage = volts;
    SetText(unit.OffsetVoltageText, TenDigitText(unit.OffsetVoltage).c_str());
    // Sent even when the new counts were rejected; the DAC then gets the last accepted voltage
    // again.
    SetOffsetDac(unit, unit.OffsetVoltage);
    SetDataFieldValue(unit, unit.CurrentDocument, DOffsetCts, unit.OffsetCounts);
}

PLAT_EXPORT void VRN_LinearizeLive(int16_t mode, float* step, float* stop, float* start, int allTraces) {
    if (!step || !stop || !start) return;
    LinearizeLiveData(Unit(), mode, *step, *stop, *start, allTraces);
}

PLAT_EXPORT void VRN_GetLinearizeLive(char* status, float* xincr, float* xstop, float* xinit, int* points) {
    const UnitState& unit = Unit();
    if (status) {
        // The status is inverted: 0 while live linearization is on, 1 while it is off. These are
        // byte values, not the digits '0' and '1', and the buffer needs two bytes for the
        // terminator.
        status[0] = unit.LinearizeLive ? 0 : 1;
        status[1] = 0;
    }
    Put(xincr, unit.Xincr);
    Put(xstop, unit.Xstop);
    Put(xinit, unit.Xinit);
    // The point count follows the same switch: the requested points while linearizing, the live
    // points otherwise.
    Put(points, unit.LinearizeLive ? unit.reqPts : unit.NumPtsLive);
}

PLAT_EXPORT void VRN_LinearizeResponse(int flag) {
    UnitState& unit = Unit();
    // A linearization just handed over would be lost to the flash's, or to none when the flash holds none.
    if (HandedEquationsInForce(unit)) {
        unit.SA_LinearizePixels = flag;
        return;
    }
    // The setup is loaded whatever the flag is, and a failed load forces the setting to 0 even
    // when the caller asked for 1.
    unit.SA_LinearizePixels = LoadLinearizationSetup(unit, LibraryBoardLink()) ? flag : 0;
}
PLAT_EXPORT void VRN_LoadLinearRef(char* fileName) {
    LoadLinearReference(Unit(), fileName, LibraryBoardLink().settableTime);
}
PLAT_EXPORT void VRN_OnSaveLinNorm(char* fileName) { SaveLinearizedNormal(Unit(), fileName); }

PLAT_EXPORT int VRN_GetInternalArray(int* out, int* countOut, int selector, int* extraOut) {
    // Lives until the return, so the hold covers the whole copy into the caller's buffer.
    const UnitBetweenFrames held;
    return GetInternalArray(*held, out, countOut, selector, extraOut);
}

PLAT_EXPORT int VRN_LoadInternalArray(int* in, int selector, int* extraIn) {
    // Taken before the load and released after it, so the array is replaced entirely under the
    // hold.
    const UnitBetweenFrames held;
    return LoadInternalArray(*held, in, selector, extraIn, LibraryBoardLink().settableTime);
}

PLAT_EXPORT int VRN_GetPixelIndexArray(int16_t* out, int* countOut) {
    const UnitBetweenFrames held;
    const UnitState& unit = *held;
    const int n = UsedPoints(unit);
    // No buffer size is passed in, so the caller's array must have room for n entries. A call with
    // a null buffer still returns n, which lets a caller ask for the size first.
    if (out && unit.Arrays.PixelIndexArray) std::copy_n(unit.Arrays.PixelIndexArray.get(), n, out);
    Put(countOut, n);
    return n;
}

PLAT_EXPORT void VRN_LoadPixelIndexArray(int16_t* in) {
    const UnitBetweenFrames held;
    LoadPixelIndexArray(*held, in);
}
