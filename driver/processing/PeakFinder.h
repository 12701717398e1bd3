#pragma once
// Peak search: up to 150 peaks of a spectrum, each with its position and height, boundaries, full width at
// half maximum, centre, centroid and areas against a baseline drawn through the peak boundaries.
#include <cstdint>

#include "AnalysisProfile.h"
#include "vrn32/PeakRecord.h"

namespace vrn32 {

struct UnitState;

// Centroid settings (setup keys CentroidInterp, CentroidRatio, CentroidNumPix).
struct CentroidSettings {
    int32_t interp = 0;  // 1: threshold relative to the boundaries on the working axis
    float ratio = 0.5f;
    int32_t numPix = 1;  // window in points
};

// Zeroes fields 0..21 of a record; the index fields keep their values.
void ClearPeakRecord(PeakRecord& record);

// The header as a setup applies it: mode = BaselineType, level = percent = slope = BaseLevel,
// minHeight = PkThresh, smoothWidth = PkSmoothPix.
void ApplyPeakSetup(PeakTable& table, const UnitState& unit);

// Searches y over x (n points). xStep > 0: a uniform axis of that step; otherwise the spectrum is analysed on
// a uniform grid of 16380 points and each peak's width is measured again on the caller's points (the driver
// library also fits a Gaussian through the top three there). The rules are this copy's LibraryAnalysis().
// baselineOut (n points, or null) receives the baseline on x. Returns the peak count.
int FindPeaks(PeakTable& table, const float* y, const float* x, float xStep, int n, float* baselineOut,
              const CentroidSettings& centroid = {});

}  // namespace vrn32
