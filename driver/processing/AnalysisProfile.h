#pragma once
// Where the board library's analysis rules differ from the driver library's on the shared processing code.
// Each loaded copy sets its own profile when it attaches; the driver library's is the default.
#include <cstdint>

namespace vrn32 {

// How each peak is finished in fields 17-21. The driver library fits a Gaussian through the top three of the
// caller's points when it searched on the uniform grid (the centroid's values stay there otherwise). The
// board library fits a quadratic through the nine points around the maximum of every peak: interpolated
// position and height, smoothed value, slope and curvature (0 with the maximum among the first five points).
enum class PeakFinish { Gaussian, QuadraticTop };

// Where the half-height crossings of a peak are sought. The driver library: half the maximum above the
// baseline through the peak's boundaries, on the net spectrum; fields 13 and 14 the area above the baseline
// between the crossings and the area between the boundaries. The board library: on the data values, half the
// maximum, or half of the maximum plus the higher boundary when half the maximum does not stand above both
// boundaries; fields 13 and 14 the areas of the data and of the net spectrum between the boundaries.
enum class PeakWidth { NetHalfHeight, DataHalfHeight };

struct AnalysisProfile {
    PeakFinish finish = PeakFinish::Gaussian;
    PeakWidth width = PeakWidth::NetHalfHeight;
    // The integration-time search of the auto-calibration goes no longer than this.
    float longestCalIntTime = 5.02f;
    // The background routine's integration time and progress cap; a time of 0 takes "wtc_StartIntTime".
    float backgroundIntTime = 0.0f;
    int32_t backgroundProgressCap = 98;
    // A stop that times out stays asked until the routine ends, instead of being withdrawn.
    bool stopHeldUntilEnd = false;
};

inline constexpr AnalysisProfile kDriverAnalysis{};
inline constexpr AnalysisProfile kBoardAnalysis{PeakFinish::QuadraticTop, PeakWidth::DataHalfHeight, 1.02f, 0.01f,
                                                12, true};

// The profile of this loaded copy. Set once at attach, before any thread of the copy runs.
const AnalysisProfile& LibraryAnalysis();
void SetLibraryAnalysis(const AnalysisProfile& profile);

}  // namespace vrn32
