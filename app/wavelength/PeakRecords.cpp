/*
 * Reads line positions and the valid records out of the driver's peak table, copying them so that
 * callers do not depend on it.
 */
#include "PeakRecords.h"

#include <algorithm>

namespace calibration {

double PeakPosition(const PeakRecord& record, PeakPositionMode mode) {
    switch (mode) {
        case PeakPositionMode::Maximum:
            return record.xMax;
        case PeakPositionMode::Centroid:
            return record.centroid;
        default:
            return record.centre;
    }
}

std::vector<PeakRecord> PeaksOf(const PeakTable& table) {
    // A negative count gives an empty list, and one too large cannot read past the array.
    const int count = std::clamp<int>(table.setup.count, 0, vrn32::kMaxPeaks);
    return std::vector<PeakRecord>(table.peaks, table.peaks + count);
}

}  // namespace calibration
