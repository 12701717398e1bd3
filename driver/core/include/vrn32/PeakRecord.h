#pragma once
// The driver's peak table as it hands it out: a header and up to 150 records of 29 four-byte fields. The
// program reads the same records the driver fills, so this is their one declaration.
#include <cstdint>

namespace vrn32 {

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
    // points: centre, amplitude (the top's height on the trace), FWHM, sigma, -2 sigma^2. The board library's: the quadratic top fit's
    // position, height, smoothed value, slope and curvature.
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

}  // namespace vrn32
