#pragma once
// What the peak exports hand out: the records of a peak table as the caller's float array, the count never
// above the table's 150 records whatever the header says.
#include "PeakFinder.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr int kPeakRecordValues = 29;

// Peaks a table holds: its count, kept within 0..150.
int PeakCount(const PeakTable& table);

// withCount: out[0] = the count, then the records; otherwise the records from out[0] on. Returns the count.
int CopyPeakRecords(const PeakTable& table, float* out, bool withCount);

// New peak settings: the table's set-up and the unit's peak fields; the base level follows the mode.
void SetupPeakData(UnitState& unit, PeakTable& table, int mode, float level, float percent, float minHeight,
                   float slope, int online);

}  // namespace vrn32
