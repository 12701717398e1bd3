// Averaging, smoothing, peak, centroid and colour exports.
#include <algorithm>
#include <cmath>

#include "ExportSupport.h"

using namespace vrn32;

PLAT_EXPORT void VRN_SetupAveraging(int16_t /*samples*/) {}
PLAT_EXPORT void VRN_ResetAverage() {}

PLAT_EXPORT int VRN_GetAvgSamples() { return TruncateToInt(Unit().AvgSamples); }
PLAT_EXPORT int VRN_GetAvgN() { return TruncateToInt(Unit().AvgN); }

PLAT_EXPORT int VRN_OnCalcSavGolay(int /*points*/, int /*order*/, int /*enable*/) { return kNotAvailable; }

PLAT_EXPORT int VRN_CalcSavGolayEx(int /*points*/, int /*order*/, float* /*yIn*/, float* /*yOut*/, int /*count*/,
                                   float /*xStep*/) {
    return kNotAvailable;
}

PLAT_EXPORT void VRN_GetSavGolay(int* points, int* order, int* enable) {
    if (!points || !order || !enable) return;
    const UnitState& unit = Unit();
    *points = unit.SavGolayPoints;
    *order = unit.SavGolayOrder;
    *enable = unit.SavGolayEnabled;
}

PLAT_EXPORT int VRN_SetupPeakData(int /*mode*/, float /*a*/, float /*b*/, float /*threshold*/, float /*d*/,
                                  int /*online*/) {
    return kNotAvailable;
}

PLAT_EXPORT void VRN_ComputePeakData(void* /*tableOut*/, float* /*y*/, int /*count*/, int /*p4*/, int /*p5*/) {}

// No peak table yet: no peaks.
PLAT_EXPORT int VRN_GetPeakData(float* out) {
    if (out) out[0] = 0.0f;
    return 0;
}

PLAT_EXPORT int VRN_GetPeakDataArray(float* /*out*/) { return 0; }

PLAT_EXPORT int VRN_SetupCentroid(int direction, float* ratio, int* pixels, int* interpolate) {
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
    if (std::isnan(r) || r < 0.0f) r = 0.001f;
    if (r > 1.0f) r = 1.0f;
    unit.CentroidRatio = r;
    unit.CentroidNumPix = std::max(1, std::min(*pixels, unit.NumPtsUsed));
    return 1;
}

PLAT_EXPORT void VRN_SetupColorimetry(int16_t enable, int16_t observer, float* refL, float* refA, float* refB) {
    UnitState& unit = Unit();
    unit.OnLineColor = enable >= 1 ? 1 : 0;
    unit.CIE_Observer = observer;
    if (refL) unit.RefL_star = *refL;
    if (refA) unit.Refa_star = *refA;
    if (refB) unit.Refb_star = *refB;
}

PLAT_EXPORT void VRN_SetupColorimetryEx(int16_t /*enable*/, int16_t /*observer*/, float* /*refL*/, float* /*refA*/,
                                        float* /*refB*/, int /*illuminant*/, float /*illuminantDegK*/,
                                        int16_t /*criEnable*/, int16_t /*criIlluminant*/, float /*criDegK*/,
                                        float* /*spectrum*/, int /*count*/, int /*computeColor*/,
                                        int /*computeCri*/) {}

PLAT_EXPORT void VRN_GetColorimetry(double* /*record*/) {}

PLAT_EXPORT void VRN_GetColorimetryEx(double* /*record*/, int16_t* /*colorOn*/, int16_t* /*observer*/,
                                      int16_t* /*criOn*/, int16_t* /*criIlluminant*/, float* /*criTemperature*/,
                                      float* /*renderingValues*/) {}
