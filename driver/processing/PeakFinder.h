#pragma once
// Peak search: up to 150 peaks of a spectrum, each with its position and height, boundaries, full width at
// half maximum, centre, centroid and areas against a baseline drawn through the peak boundaries.
#include <cstdint>

namespace vrn32 {

struct UnitState;

constexpr int kMaxPeaks = 150;

// Detection modes of PeakSetup::mode (setup key BaselineType).
constexpr int kPeakModeSlope = 0;
constexpr int kPeakModePercent = 1;  // any other value: absolute level

struct PeakSetup {
    int32_t mode;
    float level;    // detection level of the level modes (the percent mode computes it)
    float percent;  // percent mode: level = percent * 0.01 * maximum
    int32_t count;  // peaks found
    int32_t reserved;
    float minHeight;      // a candidate counts only when its maximum is above this
    float slope;          // slope mode: slope threshold
    int32_t smoothWidth;  // boxcar width before the slope detection (0 or 1: none)
    float resolution;     // 0.1 after set-up; 0.01 once a peak was recorded
    int32_t reserved2;
};
static_assert(sizeof(PeakSetup) == 40);

// 29 four-byte fields in the order the exports and the data-file header read them.
struct PeakRecord {
    float xMax, yMax;                  // 0, 1
    float xStart, yStart;              // 2, 3: start boundary
    float xEnd, yEnd;                  // 4, 5: end boundary
    float fwhm;                        // 6
    float xLeftHalf, leftHalfLevel;    // 7, 8
    float xRightHalf, rightHalfLevel;  // 9, 10
    float centre;                      // 11: midpoint of the two crossings
    float centreHeight;                // 12: baseline-corrected y at the centre
    float halfMaxArea;                 // 13: area above the baseline between the crossings
    float area;                        // 14: area between the boundaries
    float centroid;                    // 15
    float centroidY;                   // 16
    // 17..21 on a uniform axis: y of the maximum, centroid height, x at the centroid window's start, at the
    // centroid index and at the window's end. On a non-uniform axis the Gaussian through the top three
    // points: centre, amplitude, FWHM, sigma, -2 sigma^2.
    float peakYOrGaussCentre;
    float heightOrGaussAmplitude;
    float windowStartOrGaussFwhm;
    float centroidXOrGaussSigma;
    float windowEndOrGaussC;
    int32_t maxIndex, startIndex, endIndex;  // 22..24
    int32_t centroidIndex;                   // 25
    int32_t leftHalfIndex, rightHalfIndex;   // 26, 27
    int32_t widthMaxIndex;                   // 28
};
static_assert(sizeof(PeakRecord) == 29 * 4);

struct PeakTable {
    PeakSetup setup;
    PeakRecord peaks[kMaxPeaks];
};

// Centroid settings (setup keys CentroidInterp, CentroidRatio, CentroidNumPix).
struct CentroidSettings {
    int32_t interp = 0;  // 1: threshold relative to the boundaries on the working axis
    float ratio = 0.5f;
    int32_t numPix = 1;  // window in points
};

// How a peak found on the uniform grid is finished on the caller's own points. The driver library fits a
// Gaussian through the top three points into fields 17-21; the board library keeps the centroid's values there
// and only measures the width again on those points.
enum class PeakFinish { Gaussian, CentroidOnly };
// The choice of this loaded copy (the driver library's by default).
void SetLibraryPeakFinish(PeakFinish finish);

// The peak table of this loaded copy.
PeakTable& UnitPeakTable();

// Zeroes fields 0..21 of a record; the index fields keep their values.
void ClearPeakRecord(PeakRecord& record);

// The header as a setup applies it: mode = BaselineType, level = percent = slope = BaseLevel,
// minHeight = PkThresh, smoothWidth = PkSmoothPix.
void ApplyPeakSetup(PeakTable& table, const UnitState& unit);

// Searches y over x (n points). xStep > 0: a uniform axis of that step; otherwise the spectrum is analysed on
// a uniform grid of 16380 points and each peak is re-measured on the caller's points with a Gaussian through
// the top three. baselineOut (n points, or null) receives the baseline on x. Returns the peak count.
int FindPeaks(PeakTable& table, const float* y, const float* x, float xStep, int n, float* baselineOut,
              const CentroidSettings& centroid = {});

}  // namespace vrn32
