/*
 * Hands out the peak table as a flat float buffer and stores the settings for a peak search in
 * both the table and the unit.
 */
#include "vrn32/PeakResults.h"

#include <algorithm>
#include <cstring>

namespace vrn32 {

int PeakCount(const PeakTable& table) {
    return std::clamp(table.setup.count, 0, kMaxPeaks);
}

int CopyPeakRecords(const PeakTable& table, float* out, bool withCount) {
    const int n = PeakCount(table);
    if (!out) return n;
    // The count takes one float ahead of the records, so the buffer needs room for it as well.
    if (withCount) *out++ = static_cast<float>(n);
    // Records hold int fields too: they travel bit for bit, as the caller reads them by position.
    std::memcpy(out, table.peaks, sizeof(PeakRecord) * n);
    return n;
}

void SetupPeakData(UnitState& unit, PeakTable& table, int mode, float level, float percent, float minHeight,
                   float slope, int online) {
    PeakSetup& setup = table.setup;
    setup.mode = mode;
    setup.level = level;
    setup.percent = percent;
    setup.reserved = 0;
    setup.minHeight = minHeight;
    setup.slope = slope;
    setup.smoothWidth = 0;
    setup.resolution = 0.1f;
    setup.reserved2 = 0;
    unit.PksOnline = online;
    unit.PkSmoothPix = 0;
    unit.BaselineType = mode;
    unit.PkThresh = minHeight;
    // The baseline level comes from the argument that fits the mode: slope, percent, or level for
    // other modes.
    unit.BaseLevel = mode == kPeakModeSlope ? slope : mode == kPeakModePercent ? percent : level;
}

}  // namespace vrn32
