/*
 * Connects the calibration dialogs to the spectrum view and its analysis data. Opening a file or
 * going back to the live spectrum sets m_PeakTrace, and the next BuildPeakTable searches that
 * trace. The search result stays in m_PeakBlock, from which tables are copied out and into which
 * edited ones are copied back, as raw bytes.
 */
#include "ViewCalibration.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "NoValue.h"
#include "ViewAnalysis.h"

using namespace calibration;

// The byte copies below rely on these two checks: the setup must end exactly where the block's
// records begin, and both record types must have one size. Field order is not checked, so it has
// to be kept the same in both by hand.
static_assert(sizeof(calibration::PeakTable::setup) == offsetof(PeakBlock, peaks));
static_assert(sizeof(calibration::PeakRecord) == sizeof(::PeakRecord));

PeakTable PeakTableOf(const PeakBlock& block) {
    PeakTable table{};
    std::memcpy(&table.setup, &block, sizeof(table.setup));
    std::memcpy(table.peaks, block.peaks.data(), sizeof(table.peaks));
    return table;
}

// The block's leading fields are the setup, byte for byte; its initialisers make it no trivial type, but it
// copies as bytes.
static_assert(std::is_trivially_copyable_v<PeakBlock>);

void StorePeakTable(const PeakTable& table, PeakBlock& block) {
    std::memcpy(static_cast<void*>(&block), &table.setup, sizeof(table.setup));
    // The length comes from the table, so block records beyond the table's last one keep their
    // contents.
    std::memcpy(block.peaks.data(), table.peaks, sizeof(table.peaks));
}

bool CViewCalibration::OpenTrace(const std::string& path) {
    const int before = view_.Chart() ? ChartGetInt(view_.Chart(), chartprop::Subsets) : 0;
    std::vector<std::string> names = {path};
    int last = 0;
    if (!view_.ManualFileOpenTrace(&names, &last)) return false;
    const int after = view_.Chart() ? ChartGetInt(view_.Chart(), chartprop::Subsets) : 0;
    // Success is judged by the chart's trace count: 3 before and 4 after means the new trace has
    // index 3.
    if (after <= before) return false;
    // A file without one data row reads as a trace of no points (its axis all blank): nothing to search,
    // so not a trace.
    const int points = ChartGetInt(view_.Chart(), chartprop::Points);
    // The x values of the traces lie end to end, so with 4 traces of 1000 points the last starts
    // at 3000. The max keeps a negative count from turning into a huge offset.
    const float* x = view_.TraceX() ? view_.TraceX() + static_cast<size_t>(after - 1) * std::max(points, 0) : nullptr;
    if (!x || std::all_of(x, x + std::max(points, 0), [](float v) { return v == 0.0f || v == kNoValueMarker; }))
        return false;
    view_.CountTracesUpTo(after);
    analysis_.m_PeakTrace = after - 1;
    return true;
}

void CViewCalibration::UseLiveTrace() {
    // Trace 0 is the live spectrum; loaded files come after it.
    analysis_.m_PeakTrace = 0;
}

PeakSearchSettings CViewCalibration::PeakSearch() const {
    return {analysis_.m_BaselineMode, analysis_.m_BaselineThreshold, analysis_.m_SecondThreshold,
            analysis_.m_PeakThreshold, analysis_.m_MinSlope};
}

void CViewCalibration::SetPeakSearch(const PeakSearchSettings& s) {
    analysis_.m_BaselineMode = s.baselineMode;
    analysis_.m_BaselineThreshold = s.baselineThreshold;
    analysis_.m_SecondThreshold = s.secondThreshold;
    analysis_.m_PeakThreshold = s.peakThreshold;
    analysis_.m_MinSlope = s.minSlope;
    // The driver keeps its own copy of the settings; without a driver only the view's fields
    // change.
    if (const DriverTable* driver = view_.ViewDriver(0))
        driver->Call(&DriverTable::VRN_SetupPeakData, s.baselineMode, s.baselineThreshold, s.secondThreshold,
                     s.peakThreshold, s.minSlope, analysis_.m_OnlinePeaks);
}

PeakTable CViewCalibration::BuildPeakTable() {
    analysis_.ComputePeaks(analysis_.m_PeakTrace, analysis_.m_PeakBlock);
    return PeakTableOf(analysis_.m_PeakBlock);
}

// Returns the last stored table without a new search, so edits made through SetPeakTable are still
// in it.
PeakTable CViewCalibration::CurrentPeakTable() const {
    return PeakTableOf(analysis_.m_PeakBlock);
}

void CViewCalibration::SetPeakTable(const PeakTable& table) {
    StorePeakTable(table, analysis_.m_PeakBlock);
}

PeakPositionMode CViewCalibration::PositionMode() const {
    // Limits the stored number before the cast: 7 becomes 3 and -1 becomes 0.
    return static_cast<PeakPositionMode>(std::clamp(analysis_.m_PeakPositionMode, 0, 3));
}
