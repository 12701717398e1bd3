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
    if (withCount) *out++ = static_cast<float>(n);
    // Records hold int fields too: they travel bit for bit, as the caller reads them by position.
    std::memcpy(out, table.peaks, sizeof(PeakRecord) * n);
    return n;
}

}  // namespace vrn32
