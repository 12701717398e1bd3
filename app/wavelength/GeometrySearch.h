#pragma once
// Matching the peaks of the calibration sources' spectra to the descriptor's line wavelengths: the search of
// the descriptor's geometry for the ideal model that finds the most lines closest, and the calibration points
// it yields.
#include <string>
#include <vector>

#include "HardwareDescriptor.h"
#include "WavelengthFit.h"

namespace calibration {

// The stored peaks of one calibration source, as pixel positions: where the peak-position setting puts each
// peak, and where its maximum lies (the distance between the two weighs the point).
struct SourcePeaks {
    std::vector<double> positions;
    std::vector<double> maxima;
};

struct GeometrySearchResult {
    bool found = false;  // every descriptor line was matched
    HardwareDescriptor best;
    int matched = 0;
    double sumOfSquares = 0;
    std::string notFound;          // the lines missed under the best geometry, per source
    std::vector<CalPoint> points;  // at most 150
};

// Trials displacement +-4 in steps of 0.1 and focal and angle over 0.96..1.04 of the read values; a geometry
// counts only when its ideal first and last pixel lie within five tolerances of minWave and maxWave.
// `peaks` holds one entry per calibration source of `read`.
GeometrySearchResult SearchGeometry(const HardwareDescriptor& read, const std::vector<SourcePeaks>& peaks);

// Runs the search and shows the lines not found (caption "error") when it fails.
bool MatchSourceLines(const HardwareDescriptor& read, const std::vector<SourcePeaks>& peaks,
                      GeometrySearchResult& result);

// The element key of a source name: the first of "hg", "xe", "ne", "kr", "na", "ar" it contains (any case);
// empty when none.
std::string ElementKey(const std::string& sourceName);

}  // namespace calibration
