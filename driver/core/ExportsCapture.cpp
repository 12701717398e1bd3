// Background, reference, compensation, working-array and pixel-index exports.
#include <algorithm>

#include "ExportSupport.h"

using namespace vrn32;

namespace {
constexpr size_t kCompensationNameBytes = 256;

int UsedPoints(const UnitState& unit) { return std::clamp(unit.NumPtsUsed, 0, kArrayElements); }
}  // namespace

PLAT_EXPORT void VRN_Rereference() {}
PLAT_EXPORT void VRN_Acqbg() {}
PLAT_EXPORT void VRN_Acqref() {}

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

PLAT_EXPORT void VRN_ChangeCompensation(float* /*degK*/, float* /*multiplier*/, int16_t* /*calMode*/,
                                        int16_t* /*bgndMode*/, int16_t* /*refMode*/, char* /*refFile*/,
                                        char* /*binRefFile*/) {}

PLAT_EXPORT void VRN_GetCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode,
                                     int16_t* refMode, char* refFile, char* binRefFile) {
    const UnitState& unit = Unit();
    Put(degK, unit.DegK);
    Put(multiplier, unit.Multiplier);
    Put(calMode, unit.CalMode);
    Put(bgndMode, unit.BgndMode);
    Put(refMode, unit.RefMode);
    CopyOut(refFile, kCompensationNameBytes, unit.RefFileName);
    CopyOut(binRefFile, kCompensationNameBytes, unit.BinRefFileName);
}

PLAT_EXPORT void VRN_OnStoreCopylive(int /*background*/, int /*live*/) {}
PLAT_EXPORT void VRN_OnDFStoreCopylive(int, int, int, int, int, int) {}

PLAT_EXPORT int16_t VRN_SetShowoffFlag(int /*flag*/, float* /*offsetCountsOut*/) { return 0; }

PLAT_EXPORT void VRN_ChangeOffset(float* /*counts*/) {}

PLAT_EXPORT void VRN_LinearizeLive(int16_t /*flag*/, int* /*a*/, int* /*b*/, int* /*c*/, int /*d*/) {}

PLAT_EXPORT void VRN_GetLinearizeLive(char* status, float* xincr, float* xstop, float* xinit, int* points) {
    const UnitState& unit = Unit();
    if (status) {
        status[0] = unit.LinearizeLive ? 0 : 1;
        status[1] = 0;
    }
    Put(xincr, unit.Xincr);
    Put(xstop, unit.Xstop);
    Put(xinit, unit.Xinit);
    Put(points, unit.LinearizeLive ? unit.reqPts : unit.NumPtsLive);
}

PLAT_EXPORT void VRN_LinearizeResponse(int /*flag*/) {}
PLAT_EXPORT void VRN_LoadLinearRef(char* /*fileName*/) {}
PLAT_EXPORT void VRN_OnSaveLinNorm(char* /*fileName*/) {}

PLAT_EXPORT int VRN_GetInternalArray(int* /*out*/, int* countOut, int /*selector*/, int* /*extraOut*/) {
    Put(countOut, Unit().NumPtsUsed);
    return 0;
}

PLAT_EXPORT int VRN_LoadInternalArray(int* /*in*/, int /*selector*/, int* /*extraIn*/) { return 0; }

PLAT_EXPORT int VRN_GetPixelIndexArray(int16_t* out, int* countOut) {
    const UnitState& unit = Unit();
    const int n = UsedPoints(unit);
    if (out && unit.Arrays.PixelIndexArray) std::copy_n(unit.Arrays.PixelIndexArray.get(), n, out);
    Put(countOut, n);
    return n;
}

PLAT_EXPORT void VRN_LoadPixelIndexArray(int16_t* in) {
    UnitState& unit = Unit();
    if (!in || !unit.Arrays.PixelIndexArray) return;
    std::copy_n(in, UsedPoints(unit), unit.Arrays.PixelIndexArray.get());
}
