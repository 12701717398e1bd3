// Peak labels at the peaks, the peak table, and the "Peak Detection..." command.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "ChartLabels.h"
#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "PeakDetectionDlg.h"
#include "PeakNoise.h"
#include "RawSaturation.h"
#include "StatusPane.h"
#include "ViewAnalysis.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace {

constexpr int kPeakTable = 0;
constexpr int kPeakLabelType = 37;
constexpr int kTableCellChars = 12;
const char* const kPeakColumns[] = {"Wavelength", "Amplitude", "FWHM", "Area"};

std::string Cell(const std::string& text) {
    return text.substr(0, kTableCellChars);
}

// FNV-1a over a trace's points. The trace set is written through its pointers by many commands, so what the
// peak labels were drawn from is compared by content.
uint64_t Fingerprint(const float* x, const float* y, int points) {
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    };
    mix(&points, sizeof points);
    mix(x, sizeof(float) * static_cast<size_t>(points));
    mix(y, sizeof(float) * static_cast<size_t>(points));
    return hash;
}

// Rows 1.. of the peak table: the ordered peaks, blanks beyond them.
void FillPeakTableRows(ChartHandle c, const PeakBlock& block, const std::vector<int>& order, int rows,
                       int positionMode) {
    for (int row = 1; row <= rows; ++row) {
        const int i = row - 1;
        if (i < static_cast<int>(order.size())) {
            const PeakPoint p = PeakLabelPoint(block, order[i], positionMode);
            const auto& record = block.peaks[order[i]].values;
            const double values[4] = {p.x, p.y, record[peakfield::FWHM], record[peakfield::Area]};
            for (int col = 0; col < 4; ++col)
                ChartSetCell(c, chartprop::TableCells, row, col,
                             Cell(plat::ShownFormat("%.6g", values[col])).c_str());
        } else {
            for (int col = 0; col < 4; ++col)
                ChartSetCell(c, chartprop::TableCells, row, col, std::string(kTableCellChars, ' ').c_str());
        }
    }
}

// The peaks of `order` the table lists: while the scan says the spectrum saturates, those whose top reaches
// a limit of the device's raw counts are left out, the others kept in their order. The device's axis says
// which counts lie under a peak; a clipped top lies between its half-height crossings, around its maximum.
std::vector<int> UnsaturatedPeaks(const PeakBlock& block, std::vector<int> order, bool saturated,
                                  const DriverTable* driver) {
    if (!saturated) return order;
    const std::vector<float> counts = driver ? DriverArray(*driver, 2) : std::vector<float>{};
    const std::vector<float> axis = driver ? DriverArray(*driver, 3) : std::vector<float>{};
    if (counts.empty() || axis.size() < counts.size()) return {};
    constexpr int kLeftHalf = peakfield::Field(offsetof(vrn32::PeakRecord, xLeftHalf));
    constexpr int kRightHalf = peakfield::Field(offsetof(vrn32::PeakRecord, xRightHalf));
    std::erase_if(order, [&](int peak) {
        const auto& v = block.peaks[static_cast<size_t>(peak)].values;
        const float lo = std::min({v[kLeftHalf], v[kRightHalf], v[peakfield::WaveLength]});
        const float hi = std::max({v[kLeftHalf], v[kRightHalf], v[peakfield::WaveLength]});
        for (size_t i = 0; i < counts.size(); ++i)
            if (axis[i] >= lo && axis[i] <= hi && ScanRawSaturation(&counts[i], 1).first != Saturation::None)
                return true;
        return false;
    });
    return order;
}

// The view's peaks of a trace: the driver's search, keeping the peaks that stand clear of the trace's noise.
// With no dead band the search takes every rise of the noise, and its table ends after 150 in the order of
// the axis, so on a long noisy trace the lines past that point were never looked at: when a search comes back
// full, it is run again with the part already searched held level at the value where that search had arrived,
// so it finds nothing there and goes on as the first would have, on the same axis and grid; until 150 peaks
// are kept or the trace ends. A search by percent of the maximum takes its level from the whole trace and is
// not run again.
void SearchPeaks(const DriverTable& driver, const float* x, const float* y, int n, float step,
                 PeakBlock& block) {
    const auto search = [&](const float* values, PeakBlock& out) {
        driver.Call(&DriverTable::VRN_ComputePeakData, static_cast<void*>(&out), const_cast<float*>(values),
                    const_cast<float*>(x), step, n);
        return std::clamp(out.NumPeaks, 0, kMaxPeaks);
    };
    int found = search(y, block);
    // Where the first search had arrived, read before the kept peaks are moved up over its table.
    float end = found > 0 ? block.peaks[static_cast<size_t>(found - 1)].values[peakfield::BaseWav2] : 0.0f;
    // Nothing found needs no noise: a view updated every frame mostly finds its few lines or none.
    const double noise = found > 0 ? TraceNoise(y, n) : 0.0;
    // The kept peaks move up in the block's own table, never past the one being read.
    int kept = 0;
    // The peaks of a search whose maximum lies past `after` (the ones before were kept from an earlier one).
    const auto keep = [&](const PeakBlock& part, int count, float after) {
        for (int i = 0; i < count && kept < kMaxPeaks; ++i) {
            const PeakRecord& p = part.peaks[static_cast<size_t>(i)];
            const float top = p.values[peakfield::WaveLength];
            if (top > after && StandsClearOfNoise(top, x, y, n, noise))
                block.peaks[static_cast<size_t>(kept++)] = p;
        }
    };
    keep(block, found, -INFINITY);
    const bool ascending = n > 1 && x[n - 1] > x[0];
    if (found == kMaxPeaks && ascending && block.BaseType != 1) {
        auto part = std::make_unique<PeakBlock>(block);
        std::vector<float> rest(y, y + n);
        int from = 0;
        while (found == kMaxPeaks && kept < kMaxPeaks) {
            // The last point at or before the last peak's end, where the search had arrived.
            const int next = static_cast<int>(std::upper_bound(x, x + n, end) - x) - 1;
            if (next <= from || n - next < 3) break;
            from = next;
            std::fill(rest.begin(), rest.begin() + from, y[from]);
            found = search(rest.data(), *part);
            keep(*part, found, end);
            if (found > 0) end = part->peaks[static_cast<size_t>(found - 1)].values[peakfield::BaseWav2];
        }
    }
    std::fill(block.peaks.begin() + kept, block.peaks.end(), PeakRecord{});
    block.NumPeaks = kept;
}

}  // namespace

bool CViewAnalysis::ComputePeaks(int trace, PeakBlock& block) {
    const DeviceState* d = Device(0);
    const DriverTable* driver = Driver(0);
    const float* y = m_View.GetTraceY(trace);
    const float* x = m_View.GetTraceX(trace);
    const int count = m_View.CountTracePoints(trace);
    if (!d || !driver || !x || !y || count <= 0) return false;
    const float step = d->LinearizeStatus[0] != 0 || count < 2 ? -1.0f : x[1] - x[0];
    if (&block == &m_PeakBlock) m_PeakBlockTrace = trace;
    return ComputePeaksOn(x, y, count, step, block);
}

bool CViewAnalysis::ComputePeaksOn(const float* x, const float* y, int count, float step, PeakBlock& block) {
    const DriverTable* driver = Driver(0);
    if (!driver || !x || !y || count <= 0) return false;
    SearchPeaks(*driver, x, y, count, step, block);
    return true;
}

void CViewAnalysis::SetupPeakSearch(int k) {
    const DriverTable* driver = Driver(k);
    if (!driver) return;
    driver->Call(&DriverTable::VRN_SetupPeakData, m_BaselineMode, m_BaselineThreshold, m_SecondThreshold,
                 m_PeakThreshold, m_MinSlope, m_OnlinePeaks);
}

void CViewAnalysis::AnnotatePeaks(int selector, bool clearFirst) {
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    if (clearFirst || Saturated()) ClearChartLabels(c);
    if (selector == -2) return;

    const PeakBlock* block = &m_PeakBlock;
    const DeviceState* unitDevice = Device(0);
    PeakBlock deviceBlock;
    if (selector >= 0) {
        DeviceState* d = Device(selector);
        if (!d || d->PeakBlock().size_bytes() < sizeof deviceBlock) return;
        std::memcpy(static_cast<void*>(&deviceBlock), d->PeakBlock().data(), sizeof deviceBlock);
        block = &deviceBlock;
        unitDevice = d;
    }
    const int unit = unitDevice ? unitDevice->AmplitudeUnit : 0;
    const std::vector<int> order = OrderPeaks(*block);
    const int labels = std::min(static_cast<int>(order.size()), m_PeakLabelCount);
    m_Labelled = LabelledTrace{};
    if (!Saturated()) {
        for (int i = 0; i < labels; ++i) {
            const PeakPoint p = PeakLabelPoint(*block, order[i], m_PeakPositionMode);
            const std::string text =
                PeakLabelText(*block, order[i], m_PeakPositionMode, m_PeakContentMode, unit);
            ChartSetIndexedDouble(c, chartprop::LabelX, i, p.x);
            ChartSetIndexedDouble(c, chartprop::LabelY, i, p.y);
            ChartSetIndexedString(c, chartprop::LabelText, i, text.c_str());
            ChartSetData(c, chartprop::LabelType, i, 1, &kPeakLabelType, nullptr);
            ChartSetData(c, chartprop::LabelColour, i, 1, &m_AnnotationColour, nullptr);
            m_Labelled.texts.push_back(ChartGetIndexedString(c, chartprop::LabelText, i));
        }
        const bool tabled = selector == -1 && m_PeakTableRows > 0 && !order.empty();
        if (labels > 0 || tabled) {
            // A device's peaks lie on that device's trace; the view's own on the trace it computed them from.
            m_Labelled.trace = selector >= 0 ? selector : m_PeakBlockTrace;
            m_Labelled.ownBlock = selector < 0;
            m_Labelled.fingerprint = TraceFingerprint(m_Labelled.trace);
        }
    }
    if (m_PeakLabelCount > 0) {
        ChartSetInt(c, chartprop::LabelsShown, 1);
    } else {
        ClearChartLabels(c);
        ChartSetInt(c, chartprop::LabelsShown, 0);
    }

    if (m_PeakTableRows <= 0) {
        ChartSetInt(c, chartprop::TableSelector, kPeakTable);
        ChartSetInt(c, chartprop::TableShown, 0);
        ChartRefreshTable(c, 0, 0);
        return;
    }
    if (selector != -1) return;
    ChartSetInt(c, chartprop::TableSelector, kPeakTable);
    // A saturated line's numbers are its clipped top's: they are not shown, the lines below the limit are.
    FillPeakTableRows(c, *block, UnsaturatedPeaks(*block, order, Saturated(), Driver(0)), m_PeakTableRows,
                      m_PeakPositionMode);
    ChartRefreshTable(c, 0, 0);
}

void CViewAnalysis::ClearLoadedPeakDisplay() {
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    m_Labelled = LabelledTrace{};
    ClearChartLabels(c);
    ChartSetInt(c, chartprop::LabelsShown, 0);
    ChartSetInt(c, chartprop::TableSelector, kPeakTable);
    ChartSetInt(c, chartprop::TableShown, 0);
    ChartRefreshTable(c, 0, 0);
}

uint64_t CViewAnalysis::TraceFingerprint(int trace) const {
    const float* x = m_View.GetTraceX(trace);
    const float* y = m_View.GetTraceY(trace);
    const int points = m_View.PointsPerTrace();
    // A trace no longer in the set reads as empty, whatever its memory still holds.
    if (!x || !y || points <= 0 || trace >= m_View.TraceCount()) return Fingerprint(nullptr, nullptr, 0);
    return Fingerprint(x, y, points);
}

void CViewAnalysis::BeforeChartRedraw() {
    if (m_Labelled.trace < 0 || TraceFingerprint(m_Labelled.trace) == m_Labelled.fingerprint) return;
    // The labels follow their trace: its new data is searched again with the view's settings, and a trace
    // that is gone takes them with it.
    const LabelledTrace gone = std::exchange(m_Labelled, LabelledTrace{});
    const bool shown = gone.trace < m_View.TraceCount();
    if (gone.ownBlock && shown && ComputePeaks(gone.trace, m_PeakBlock)) {
        AnnotatePeaks(-1, true);
        return;
    }
    if (!gone.ownBlock && shown && ComputeDevicePeaks(gone.trace)) {
        AnnotatePeaks(gone.trace, true);
        return;
    }
    if (gone.ownBlock) m_PeakBlock.NumPeaks = 0;
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    bool ours = !gone.texts.empty();
    for (size_t i = 0; ours && i < gone.texts.size(); ++i)
        ours = ChartGetIndexedString(c, chartprop::LabelText, static_cast<int>(i)) == gone.texts[i];
    // Another display may have drawn its labels since; those stay.
    if (ours) ClearChartLabels(c);
    if (gone.ownBlock && m_PeakTableRows > 0) {
        ChartSetInt(c, chartprop::TableSelector, kPeakTable);
        FillPeakTableRows(c, m_PeakBlock, {}, m_PeakTableRows, m_PeakPositionMode);
        ChartRefreshTable(c, 0, 0);
    }
}

bool CViewAnalysis::ComputeDevicePeaks(int k) {
    const DriverTable* driver = Driver(k);
    DeviceState* d = Device(k);
    if (!driver || !d || d->PeakBlock().size_bytes() < sizeof(PeakBlock)) return false;
    PeakBlock block = m_PeakBlock;
    const float* y = m_View.GetTraceY(k);
    const float* x = m_View.GetTraceX(k);
    const int count = m_View.CountTracePoints(k);
    if (!x || !y || count <= 0) return false;
    const float step = d->LinearizeStatus[0] != 0 || count < 2 ? -1.0f : x[1] - x[0];
    SearchPeaks(*driver, x, y, count, step, block);
    std::memcpy(d->PeakBlock().data(), &block, sizeof block);
    return true;
}

void CViewAnalysis::BuildPeakTable() {
    ChartHandle c = m_View.AnalysisChart();
    m_PeakBlock.BaseType = m_BaselineMode;
    m_PeakBlock.BaseThresh = m_BaselineThreshold;
    // The word after the baseline threshold holds the second threshold as a float.
    std::memcpy(&m_PeakBlock.reserved, &m_SecondThreshold, sizeof m_SecondThreshold);
    m_PeakBlock.pkThresh = m_PeakThreshold;
    m_PeakBlock.DyDxMin = m_MinSlope;
    if (c) {
        ChartSetInt(c, chartprop::LabelsClipped, 0);
        ChartSetInt(c, chartprop::LabelsInFront, 0);
        ChartSetInt(c, chartprop::LabelTextSize, m_PeakLabelTextSize);
        const int angle = 270;
        ChartSetData(c, chartprop::LabelAngles, 0, 1, &angle, nullptr);
    }
    const bool allDevices = m_View.ViewKind() == 3;
    const int devices = EvaluatedDevices();
    for (int k = 0; k < devices; ++k) {
        const DriverTable* driver = Driver(k);
        DeviceState* d = Device(k);
        if (!driver || !d) continue;
        SetupPeakSearch(k);
        if (allDevices) {
            // A device whose trace holds nothing takes the view's own block.
            if (d->PeakBlock().size_bytes() >= sizeof m_PeakBlock && !ComputeDevicePeaks(k))
                std::memcpy(d->PeakBlock().data(), &m_PeakBlock, sizeof m_PeakBlock);
        } else if (ComputePeaks(m_PeakTrace, m_PeakBlock)) {
            AnnotatePeaks(-1, true);
        }
    }
    if (!c) return;
    if (allDevices) AnnotatePeaks(0, true);
    if (m_PeakLabelCount > 0) ChartSetInt(c, chartprop::LabelsShown, 1);
    ChartSetInt(c, chartprop::TableSelector, kPeakTable);
    if (m_PeakTableRows < 1) {
        ChartSetInt(c, chartprop::TableShown, 0);
    } else {
        ChartSetInt(c, chartprop::TableRows, m_PeakTableRows + 1);
        ChartSetInt(c, chartprop::TableColumns, 4);
        ChartSetInt(c, chartprop::TableTextSize, m_TableTextSize);
        const int widths[4] = {12, 12, 12, 12};
        ChartSetArray(c, chartprop::TableWidths, widths, 4);
        for (int col = 0; col < 4; ++col) ChartSetCell(c, chartprop::TableCells, 0, col, kPeakColumns[col]);
        ChartSetInt(c, chartprop::TableShown, 1);
        ChartSetInt(c, chartprop::TablePosition, 0);
        ChartSetInt(c, chartprop::TableColour, m_AnnotationColour);
        ChartSetInt(c, chartprop::TablePrintStyle, ChartGetInt(c, chartprop::PrintStyle));
        ChartSetInt(c, chartprop::TableBorder, 3);
    }
    RedrawChart();
}

void CViewAnalysis::OnPeakDetection() {
    CPeakDetectionDlg dialog(m_View.AnalysisChart() ? ChartGetInt(m_View.AnalysisChart(), chartprop::Subsets)
                                                    : 1);
    dialog.m_BaselineLevel = m_BaselineMode == 1 ? m_SecondThreshold : m_BaselineThreshold;
    dialog.m_DyDxThreshold = m_MinSlope;
    dialog.m_Online = m_OnlinePeaks;
    dialog.m_PeakThreshold = m_PeakThreshold;
    dialog.m_BaselineMethod = m_BaselineMode;
    dialog.m_LabelCount = m_PeakLabelCount;
    dialog.m_LabelTextSize = m_PeakLabelTextSize;
    dialog.m_LabelContents = m_PeakContentMode;
    dialog.m_DetectionMethod = m_PeakPositionMode;
    dialog.m_TableRows = static_cast<unsigned>(std::max(m_PeakTableRows, 0));
    dialog.m_Trace = m_PeakTrace;
    dialog.m_LabelColour = m_AnnotationColour;
    if (RunDialog(dialog) != plat::IDOK) return;
    m_BaselineMode = dialog.m_BaselineMethod;
    (m_BaselineMode == 1 ? m_SecondThreshold : m_BaselineThreshold) = dialog.m_BaselineLevel;
    m_MinSlope = dialog.m_DyDxThreshold;
    m_OnlinePeaks = dialog.m_Online;
    m_PeakThreshold = dialog.m_PeakThreshold;
    m_PeakLabelCount = dialog.m_LabelCount;
    m_PeakLabelTextSize = dialog.m_LabelTextSize;
    m_PeakContentMode = dialog.m_LabelContents;
    m_PeakPositionMode = dialog.m_DetectionMethod;
    m_PeakTableRows = static_cast<int>(std::min(dialog.m_TableRows, static_cast<unsigned>(kMaxPeaks)));
    m_PeakTrace = dialog.m_Trace;
    m_AnnotationColour = dialog.m_LabelColour;
    if (m_PeakTableRows > 0 && m_PlsTableShown) {
        plat::MessageBox("Peak Display Table and Predict Table Cannot Co-Exist", "", plat::MB_OK);
        m_PeakTableRows = 0;
    }
    // The peak search settings go to the drivers, whose setups keep them.
    for (int k = 0; k < EvaluatedDevices(); ++k)
        if (DeviceState* d = Device(k)) d->UnsavedSetup |= kSetupChangeAnalysis;
    BuildPeakTable();
    // With no labels and no table asked for (the defaults) the chart shows nothing new: say what was found
    // and how to show it.
    if (m_PeakLabelCount == 0 && m_PeakTableRows == 0 && m_View.ViewKind() != 3)
        SayInStatusBar(
            plat::CrtFormat("Peak Detection: %d peaks found in trace %d; none shown. Enter a number of "
                            "peak labels or of peaks in the table to show them.",
                            std::clamp(m_PeakBlock.NumPeaks, 0, kMaxPeaks), m_PeakTrace));
}
