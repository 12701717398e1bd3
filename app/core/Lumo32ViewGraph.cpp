// The spectrum view's graph and processing: deleting traces, revert, the derivative's processing, wavelength
// interpolation, the zoom ranges, the data cursor, the chart's own settings dialog, printing, partial images,
// the trace popup, the noise trace, and the graph file the configuration keeps per view.
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <vector>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "FileText.h"
#include "GraphFile.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "Resource.h"
#include "SpectrumResampling.h"
#include "StatusPane.h"
#include "ValueStatistics.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "ui/Frame.h"
#include "ui/MenuResource.h"
#include "ui/WinApp.h"

namespace {

using namespace chartprop;

// Largest count of grid points ApplyWavelengthRange accepts, the limit itself included. One more
// than this stands for a step that cannot be used.
constexpr int kMaxInterpolatedPoints = 16384;
constexpr int kJoinedMode = 2, kSubsetPerDeviceMode = 3;
// The moving statistic of the noise trace spans this many points.
constexpr int kNoiseWindow = 32;

// The calibration edition may use the data cursor on the raw wavelength axis, where OnDataCursor
// otherwise refuses it.
bool CalibrationEdition() {
    return Settings().Calversion == kCalibrationEdition;
}

// Points of a trace up to its first point without an x value.
int LeadingPoints(const float* x, int points) {
    // A null x gives 0. The count stops at the first marker, so values after a gap in the middle
    // of a trace are not counted.
    int n = 0;
    while (x && n < points && x[n] != kNoValueMarker) ++n;
    return n;
}

// Prints with the chart's printer; where there is none yet, the print dialog lets the user choose one.
void PrintOrAsk(ChartHandle chart) {
    if (!ChartPrint(chart, 0, 0, 0, 0)) ChartPrintDialog(chart, 1, 0);
}

}  // namespace

// Traces 0 up to this count are the live ones, which DeleteTraces never removes; stored traces
// follow them. Mode 3 has one per device, mode 2 has one, and the other modes have one per
// buffered trace when all are shown. Four buffered traces in mode 1 with m_ShowAll set give 4; the
// result is at least 1.
int CLumo32View::LiveTraceCount() const {
    if (m_ViewMode == kSubsetPerDeviceMode) return std::max(m_DeviceCount, 1);
    return m_ViewMode != 2 && m_ShowAll ? std::max(m_BufferedTracesShown, 1) : 1;
}

// Passing the whole subset count lets DeleteTraces do the sorting out: trace 0 stays but is filled
// with the no-value marker, other live traces are skipped, and stored ones go. With 5 subsets and
// 1 live trace, 4 are removed.
void CLumo32View::RefreshGraph() {
    if (!m_Chart) return;
    DeleteTraces(0, ChartGetInt(m_Chart, Subsets));
    Redraw();
}

void CLumo32View::OnDeleteAllTraces() {
    RefreshGraph();
    if (CLumo32Doc* doc = GetDocument()) doc->UpdateAllViews(nullptr, 1);
}

void CLumo32View::OnRevert() {
    ReprocessDevices();
    if (CLumo32Doc* doc = GetDocument()) doc->UpdateAllViews(nullptr, 0);
}

void CLumo32View::OnRevertNoProcessing() {
    // -1 means that the view runs no processing; ApplyTraceProcessing and ProcessingCovers both
    // stop on a negative order.
    m_DerivativeOrder = -1;
    for (int k = 0; k < ViewDeviceCount(); ++k) {
        DeviceState* d = ViewDevice(k);
        const DriverTable* driver = ViewDriver(k);
        if (!d || !driver) continue;
        int kind = 0, points = 0, enable = 0;
        // The driver is asked for its current filter so that the same kind and points can be
        // handed back with only the enable turned to 0.
        driver->Call(&DriverTable::VRN_GetSavGolay, &kind, &points, &enable);
        if (enable) driver->Call(&DriverTable::VRN_OnCalcSavGolay, kind, points, 0);
        // The device's own copy of the flag is cleared even where the driver's filter was already
        // off, because ProcessingCovers and WriteTrace read this copy and not the driver.
        d->SavGolayEnable = 0;
    }
    OnRevert();
}

// The method counts from 1 and the stored order from 0, so method 1 becomes order 0; 0 or less
// takes the processing off. The settings are kept in the view because later calls of
// ApplyTraceProcessing and ProcessingCovers, and the saving of a trace, read them again.
void CLumo32View::ApplyDerivative(int method, int points, int trace, int allTraces) {
    if (method <= 0) {
        OnRevert();
        m_DerivativeOrder = -1;
        return;
    }
    m_DerivativeOrder = method - 1;
    m_DerivativePoints = points;
    m_DerivativeTrace = trace;
    m_DerivativeAll = allTraces;
    // For all traces of a view holding 6 the loop runs from 0 to 5; for a single trace both ends
    // are the same.
    const int first = m_DerivativeAll ? 0 : m_DerivativeTrace;
    const int last = m_DerivativeAll ? m_TraceCount - 1 : m_DerivativeTrace;
    for (int t = first; t <= last && t < m_TraceCount; ++t) ApplyTraceProcessing(t);
    SendAllData();
    Redraw();
}

void CLumo32View::ApplyTraceProcessing(int t) {
    DriverTable* driver = ViewDriver(0);
    const float* x = GetTraceX(t);
    float* y = ValuesOf(t);
    if (m_DerivativeOrder < 0 || !driver || !x || !y) return;
    // Only the points before the first marker are filtered. Fewer than two are left alone, as the
    // spacing passed to the driver needs x[0] and x[1].
    const int n = LeadingPoints(x, m_PointsPerTrace);
    if (n < 2) return;
    // The filter reads the trace's values from a copy (the values it was taken from, when the trace holds an
    // earlier output) and writes the result over the trace; the derivatives are scaled by the trace's own x
    // spacing.
    TraceSlot& slot = m_Slots[t];
    // Running the command again starts from the values before the earlier filter, so a second
    // derivative is not taken of a first. The kept copy counts only while its length matches the
    // trace's; after a change of length the present values become the input.
    if (HoldsOwnOutput(t) && slot.m_Unprocessed.size() == size_t(n))
        m_ProcessingInput = slot.m_Unprocessed;
    else
        m_ProcessingInput.assign(y, y + n);
    // The first interval stands for the spacing of the whole trace.
    driver->Call(&DriverTable::VRN_CalcSavGolayEx, m_DerivativeOrder, m_DerivativePoints, m_ProcessingInput.data(),
                 y, n, x[1] - x[0]);
    // Input, output and flag belong together and are set as one; CopyTraces carries all three
    // along, so a moved trace can still be reprocessed from its unfiltered values.
    slot.m_Unprocessed = m_ProcessingInput;
    slot.m_Output.assign(y, y + n);
    slot.m_Processed = true;
}

// Says whether the view's processing applies to a trace. WriteTrace uses the answer to choose
// which filter settings are recorded in a saved file.
bool CLumo32View::ProcessingCovers(int t) const {
    if (m_DerivativeOrder < 0 || t < 0 || t >= m_TraceCount) return false;
    if (t < LiveTraceCount()) {
        const DeviceState* d = CurrentDevice();
        // A live trace is left to the driver while the driver's own filter is on, and is not
        // covered in mode 3. Which trace the command was given plays no part here.
        return m_ViewMode != 3 && !(d && d->SavGolayEnable);
    }
    return m_DerivativeAll || t == m_DerivativeTrace;
}

// Gives back the range that ApplyWavelengthRange last stored in the device, or nothing where the
// device, document, driver or trace buffers are absent.
std::optional<WavelengthRange> CLumo32View::StoredWavelengthRange() const {
    const DeviceState* d = CurrentDevice();
    if (!d || !GetDocument() || !ViewDriver(0) || !m_X || !m_Y) return std::nullopt;
    return WavelengthRange{d->Xincr, d->Xstop, d->Xinit, d->LinearizeStatus[0] == 1 ? 1 : 0, 1};
}

// Applies the stored range once more, for callers that changed the device's state directly, as
// ComputeNoiseTrace does with the raw flag. Returns 0 when there is no range or it is refused.
int CLumo32View::CheckWavelengthRange() {
    const std::optional<WavelengthRange> stored = StoredWavelengthRange();
    return stored ? ApplyWavelengthRange(*stored) : 0;
}

// Checks the range, stores it in the device, hands it to the driver and brings the traces onto the
// new axis. Both checks come before the first write, so a return of 0 leaves device, driver and
// traces as they were. A return of 1 means that the range was applied.
int CLumo32View::ApplyWavelengthRange(const WavelengthRange& range) {
    DeviceState* d = CurrentDevice();
    CLumo32Doc* doc = GetDocument();
    DriverTable* driver = ViewDriver(0);
    if (!d || !doc || !driver || !m_X || !m_Y) return 0;
    float step = range.step, end = range.end, start = range.start;
    const int rawCalibration = range.rawCalibration ? 1 : 0;
    const int applyToAll = range.applyToAll;
    // The raw calibration builds no grid, so step and count matter only when interpolating. From
    // 350 to 1000 in steps of 0.5 the count is 650 / 0.5 + 1 = 1301.
    if (!rawCalibration) {
        // A step that does not climb from start to end gives no usable axis either.
        const double count = step > 0 ? std::floor((end - start) / step + 1.0) : kMaxInterpolatedPoints + 1.0;
        // The comparison is negated so that a count that is not a number is refused as well. A
        // count below 1 comes from an end that lies below the start.
        if (!(count <= kMaxInterpolatedPoints) || count < 1) {
            plat::MessageBox("Too many points", "error", plat::MB_OK);
            return 0;
        }
    }
    const int device = m_DeviceList[0].device;
    // Joined views take a fixed part of this device's axis, so the new range must contain the part
    // each such entry names. This holds for the raw calibration too.
    for (int v = 0; v < doc->ViewCount() && v < kViewDefinitions; ++v) {
        const ViewDefinition& definition = *doc->Definition(v);
        if (definition.GrCode != kJoinedMode) continue;
        for (int m = 0; m < definition.SourceListSize && m < kViewDevices; ++m) {
            const ViewEntry& entry = definition.Entries[m];
            if (entry.source != device) continue;
            // An entry from 400 to 700 accepts a range of 380 to 750 but refuses 420 to 750, which
            // would leave its lower end without data.
            if (start > entry.wavelenStart || end < entry.wavelenStop) {
                plat::MessageBox("Keep wavelength range within configuration settings.",
                                 "Settings Out of Range", plat::MB_OK);
                return 0;
            }
        }
    }
    d->Xincr = step, d->Xstop = end, d->Xinit = start;
    d->LinearizeStatus[0] = static_cast<char>(rawCalibration);
    // Trace 0 is blanked and the stored traces are dropped before the axis changes under them.
    if (m_ShowAll) RefreshGraph();
    driver->Call(&DriverTable::VRN_LinearizeLive, static_cast<int16_t>(rawCalibration), &step, &end, &start,
                 1);

    // The point count and the spectrum are read from the device only after this call, so that they
    // belong to the new range.
    ReprocessDevices();
    // Each trace has an equal share of the fixed buffers, and the count may not exceed it.
    const int points = std::clamp(d->NumPoints, 0, kTraceValues / kMaxTraces);
    // Growing has to come before the device's spectrum is copied in. Shrinking waits until the
    // other traces are resampled, since shorter rows would cut off points that the interpolation
    // still needs. The count is read back because the chart has the last word on it.
    if (m_Chart && points > m_PointsPerTrace) {
        OnResizeTraces(m_Chart, m_X.get(), m_Y.get(), points);
        m_PointsPerTrace = ChartGetInt(m_Chart, Points);
    }
    if (!d->Spectrum().empty()) CopyDeviceTrace(0, *d, d->Spectrum().data());
    if (applyToAll && m_Chart) {
        // Trace 0 now lies on the new axis and serves as the grid for the others, which is why the
        // loop starts at 1.
        const std::vector<float> axis(GetTraceX(0), GetTraceX(0) + points);
        for (int t = 1; t < m_TraceCount; ++t) {
            float* x = GetTraceX(t);
            const float* values = GetTraceY(t);
            const int n = LeadingPoints(x, m_PointsPerTrace);
            std::vector<float> outX, outY;
            // A trace with fewer than two points, or one that cannot be interpolated, keeps its
            // old values and axis.
            if (n < 2 || !InterpolateSpectrum(std::vector<float>(x, x + n), std::vector<float>(values, values + n),
                                              axis, outX, outY))
                continue;
            float* y = TraceValuesToWrite(t);
            std::copy(outX.begin(), outX.end(), x);
            std::copy(outY.begin(), outY.end(), y);
            // The rest of the row is marked empty, or old points would follow the new ones. With
            // 1301 results in a row of 2048, places 1301 to 2047 get the marker.
            std::fill(x + outX.size(), x + m_PointsPerTrace, kNoValueMarker);
            std::fill(y + outY.size(), y + m_PointsPerTrace, kNoValueMarker);
        }
        // The loop changed only the view's buffers; the chart receives them here, both arrays in
        // one go.
        ChartSetArray(m_Chart, XData, m_X.get(), 0);
        ChartSetArray(m_Chart, YData, m_Y.get(), 0);
        // The delayed shrinking: the rows now hold no more than the new count of points.
        if (points > 0 && points != m_PointsPerTrace) {
            OnResizeTraces(m_Chart, m_X.get(), m_Y.get(), points);
            m_PointsPerTrace = ChartGetInt(m_Chart, Points);
        }
        doc->UpdateAllViews(nullptr, 0);
    } else {
        doc->UpdateAllViews(nullptr, 1);
    }
    return 1;
}

const AxisRange& CLumo32View::RememberedZoomRange(ZoomRangeCommand which) const {
    return which == ZoomRangeCommand::In ? m_ZoomInRange
                                         : which == ZoomRangeCommand::Out ? m_ZoomOutRange : m_ZoomSettingsRange;
}

void CLumo32View::ZoomToRange(ZoomRangeCommand which, const AxisRange& range) {
    if (!m_Chart) return;
    // The reset comes before the new range is set and the push comes last, so the zoom state
    // pushed is the one with the new range.
    ResetZoom();
    AxisRange& remembered = which == ZoomRangeCommand::In    ? m_ZoomInRange
                            : which == ZoomRangeCommand::Out ? m_ZoomOutRange
                                                             : m_ZoomSettingsRange;
    remembered = range;
    m_Range = range;
    // With autoscaling left on, the y limits of the range would not be fixed.
    m_AutoscaleY = 0;
    ApplyScaleRange();
    PushZoomState();
}

void CLumo32View::OnDataCursor() {
    if (!m_Chart) return;
    const DeviceState* d = CurrentDevice();
    // A status of 1 is the raw calibration, meaning that interpolation is off.
    if (d && d->LinearizeStatus[0] == 1 && !CalibrationEdition()) {
        plat::MessageBox("Wavelength Interpolation must be ON to use Cursor function.", "error", plat::MB_OK);
        m_DataCursor = 0;
        return;
    }
    m_DataCursor = !m_DataCursor;
    if (m_DataCursor) {
        SetDataCursor(m_Chart, 1);
    } else {
        // Switching off takes four properties set back to 0; SetDataCursor is called only for
        // switching on.
        for (int property : {chartprop::CursorMode, chartprop::CursorMarker, chartprop::CursorPromptTracking,
                             chartprop::CursorPromptStyle})
            ChartSetInt(m_Chart, property, 0);
    }
    if (CLumo32Doc* doc = GetDocument()) doc->UpdateAllViews(nullptr, 0);
    Redraw();
}

void CLumo32View::OnGraphSettings() {
    if (m_Chart && ChartCustomize(m_Chart)) Redraw();
}

void CLumo32View::OnPrintGraph() {
    if (!m_Chart) return;
    // The warning that the background prints black holds only for a dark plot area.
    const int graph = ChartGetInt(m_Chart, GraphColour);
    // The colour holds red in its lowest byte, then green, then blue.
    const int r = graph & 0xFF, g = (graph >> 8) & 0xFF, b = (graph >> 16) & 0xFF;
    // The brightest and darkest parts together give twice the lightness, so below 256 is the
    // darker half. Pure red gives 255 + 0 = 255 and is dark; a grey of 128 gives 256 and is not.
    const bool darkGraph = std::max({r, g, b}) + std::min({r, g, b}) < 256;
    if (!darkGraph || ChartGetInt(m_Chart, Monochrome) != 0 || ChartGetInt(m_Chart, PrintStyle) != 0) {
        const int answer = plat::MessageBox(
            "Select YES to send graph to the printer using current settings, or\r\nSelect NO to open the "
            "print "
            "dialog box to adjust printer settings manually",
            "Print Graph", plat::MB_YESNO);
        if (answer == plat::IDYES) {
            PrintOrAsk(m_Chart);
        } else {
            ChartPrintDialog(m_Chart, 1, 0);
        }
        return;
    }
    const int answer = plat::MessageBox(
        "The graph background will print black unless the viewing style is monochrome. Select:\r\n\tYES to "
        "change "
        "the viewing style to monochrome for printing, using printer driver defaults for other settings, or "
        "\r\n\tNO to print using the currently selected settings, or\r\n\tCANCEL to open the print dialog "
        "box to "
        "adjust printer settings manually.",
        "Print Graph", plat::MB_YESNOCANCEL);
    if (answer == plat::IDYES) {
        // Setting it back to 0 afterwards restores the earlier state, because this question is
        // reached only when the chart was not monochrome.
        ChartSetInt(m_Chart, Monochrome, 1);
        Redraw();
        PrintOrAsk(m_Chart);
        ChartSetInt(m_Chart, Monochrome, 0);
        Redraw();
    } else if (answer == plat::IDNO) {
        PrintOrAsk(m_Chart);
    } else {
        ChartPrintDialog(m_Chart, 1, 0);
    }
}

void CLumo32View::OnSerializePartial() {
    if (!m_Chart) return;
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save Graph File";
    request.defaultExt = "peg";
    request.filter = "Graph (*.peg)|*.peg|All Files (*.*)|*.*||";
    request.flags = plat::OFN_OVERWRITEPROMPT | plat::OFN_PATHMUSTEXIST;
    // The view's own graph file is only the suggested name. The chosen path is not kept, so the
    // view stays tied to its file.
    request.fileName = m_GraphFilePath;
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return;
    WritePartialGraphFile(m_Chart, *chosen);
}

void CLumo32View::OnTracePopup() {
    int hotSpot[2] = {kChartHotSpotNone, -1};
    // Asking with a null array gives the count of elements. With fewer than two the preset "none"
    // stands and no menu appears.
    if (ChartGetArray(m_Chart, HotSpot, nullptr) >= 2) ChartGetArray(m_Chart, HotSpot, hotSpot);
    if (hotSpot[0] != kChartHotSpotSubset) return;
    // Set before the menu opens, because the delete command and its enabling both read it.
    m_ClickedSubset = hotSpot[1];
    const ui::MenuResource* resource = ui::FindMenu(IDR_TRACE_POPUP);
    if (!resource || resource->empty()) return;
    std::vector<QMenu*> popups = ui::BuildMenus(*resource, this);
    if (popups.empty()) return;
    QMenu* popup = popups.front();
    QAction* chosen = popup->exec(QCursor::pos());
    // The id is taken while the menus still exist, since the chosen action goes with them. A menu
    // closed without a choice gives 0 and sends no command.
    const plat::UINT id = chosen ? ui::ActionCommandId(chosen) : 0;
    for (QMenu* menu : popups) menu->deleteLater();
    ui::CWinApp* app = ui::AfxGetApp();
    if (id != 0 && app && app->m_pMainWnd) app->m_pMainWnd->PickCommand(id);
}

std::optional<std::string> CLumo32View::GraphFileBytes() const {
    if (!m_Chart) return std::nullopt;
    // The leading colons pick the free function; without them the method's own name would hide it.
    return ::GraphFileBytes(m_Chart, m_TraceCount, m_Headers);
}

// Takes the chart as the source and rebuilds the view's counts, slots and buffers from it, the
// reverse of the usual direction.
void CLumo32View::LoadTracesFromChart() {
    if (!m_Chart || !m_X || !m_Y) return;
    m_TraceCount = std::clamp(ChartGetInt(m_Chart, Subsets), 0, kMaxTraces);
    // The counts are clamped because the view's buffers have a fixed size, whatever the file asked
    // for.
    m_PointsPerTrace = std::clamp(ChartGetInt(m_Chart, Points), 0, kTraceValues / kMaxTraces);
    for (int i = 0; i < m_TraceCount; ++i) {
        m_Slots[i].shown = 1;
        m_Slots[i].reserved = 0;
        m_Slots[i].index = i;
    }
    FillTraceSet();
    const size_t values = static_cast<size_t>(m_TraceCount) * static_cast<size_t>(m_PointsPerTrace);
    // Both arrays must have exactly traces times points values, 3000 for 3 traces of 1000, before
    // either is copied. Otherwise the buffers keep what they held, so x and y never come from
    // different images.
    if (static_cast<size_t>(ChartGetArray(m_Chart, XData, nullptr)) == values &&
        static_cast<size_t>(ChartGetArray(m_Chart, YData, nullptr)) == values) {
        ChartGetArray(m_Chart, XData, m_X.get());
        ChartGetArray(m_Chart, YData, m_Y.get());
    }
}

bool CLumo32View::OpenGraphFile() {
    if (m_GraphFilePath.empty()) return false;
    // Tried before CreateChart, so a file that cannot be opened leaves the present chart alone.
    if (!plat::OpenUserFile(plat::ResolvePath(m_GraphFilePath))) {
        plat::MessageBox("Could not open file.", "CreateFile", plat::MB_OK);
        return false;
    }
    CreateChart();
    if (!m_Chart) return false;
    if (!ReadGraphFile(m_Chart, m_GraphFilePath)) return false;
    Redraw();
    LoadTracesFromChart();
    // The subset labels carry the names shown; the archive part keeps the names of the trace headers.
    for (int i = 0; i < m_TraceCount; ++i) m_Slots[i].name = ChartGetIndexedString(m_Chart, SubsetLabel, i);
    // One header is kept even when the image has no traces.
    m_Headers.resize(static_cast<size_t>(std::max(m_TraceCount, 1)));
    const std::vector<std::string> names = ReadGraphFileNames(m_GraphFilePath);
    for (size_t i = 0; i < names.size() && i < m_Headers.size(); ++i) m_Headers[i].name = names[i];
    // The shown list of the image decides which traces are shown.
    std::vector<int> list(static_cast<size_t>(std::max(ChartGetArray(m_Chart, ShownSubsets, nullptr), 0)));
    // An image without a list leaves every trace shown, as LoadTracesFromChart set them. Otherwise
    // all are hidden first and the listed ones turned on, ignoring numbers outside the traces.
    if (!list.empty()) {
        ChartGetArray(m_Chart, ShownSubsets, list.data());
        for (int i = 0; i < m_TraceCount; ++i) m_Slots[i].shown = 0;
        for (int s : list)
            if (s >= 0 && s < m_TraceCount) m_Slots[s].shown = 1;
    }
    return true;
}

void CLumo32View::ComputeNoiseTrace() {
    DeviceState* d = CurrentDevice();
    if (!d || !m_Chart || !m_X || !m_Y) return;
    // The noise is taken on the raw calibration, and the device stays on it afterwards.
    if (d->LinearizeStatus[0] != 1) {
        d->LinearizeStatus[0] = 1;
        CheckWavelengthRange();
    }
    // Read only now, because applying the range above may have changed the row length.
    const int points = m_PointsPerTrace;
    // 1024 points give 992 windows; a spectrum of 32 points or fewer gives none and nothing is
    // changed.
    const int windows = std::min(d->NumPoints, points) - kNoiseWindow;
    if (windows <= 0) return;
    float* y = TraceValuesToWrite(0);
    std::vector<float> deviation(static_cast<size_t>(windows));
    // All deviations are gathered before any is written, since neighbouring windows share 31
    // points and would otherwise read results as data.
    for (int i = 0; i < windows; ++i) deviation[i] = ComputeValueStatistics(y + i, kNoiseWindow).stdDev;
    // Half a window moves each result to the middle of its span: the window over points 0 to 31
    // lands on point 16.
    const int half = kNoiseWindow / 2;
    for (int i = half; i < points - half - 1 && i - half < windows; ++i) y[i] = deviation[i - half];
    // The first 16 points have no window centred on them and repeat the first result.
    std::fill(y, y + half, deviation.front());
    std::fill(y + points - half, y + points, deviation[std::min(points - kNoiseWindow - 1, windows - 1)]);
    ChartSetData(m_Chart, YData, 0, points, y, nullptr);
    // Without appending, trace 1 is replaced if there is one and created if not.
    CopyTraces(0, 1, 1, false);
}

void CLumo32View::ComputeTraceStatistics() {
    // A trace without points gives a deviation of 0.
    const int n = CountTracePoints(0);
    m_StdDev = n > 0 ? ComputeValueStatistics(GetTraceY(0), n).stdDev : 0.0f;
}

void CLumo32View::AddGraphCommands() {
    OnCommand(ID_SERIALIZE_PARTIAL, [this] { OnSerializePartial(); });
    OnCommand(ID_DELETE_ALL_TRACES, [this] { OnDeleteAllTraces(); });
    OnCommand(ID_DELETE_TRACE, [this] {
        // Negative until a trace has been clicked, as the popup handler records the subset.
        if (m_ClickedSubset < 0) return;
        // Trace 0 and the other devices' live traces stay.
        if (m_ClickedSubset < LiveTraceCount()) {
            plat::MessageBox(plat::CrtFormat("Can't Delete Trace %i", m_ClickedSubset), "", plat::MB_OK);
            return;
        }
        if (plat::MessageBox(plat::CrtFormat("Delete Trace %i", m_ClickedSubset), "",
                             plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES)
            DeleteTraces(m_ClickedSubset, 1);
    });
    // The menu's revert also turns off the driver's filter and the view's derivative; OnRevert
    // alone only reprocesses.
    OnCommand(ID_REVERT, [this] { OnRevertNoProcessing(); });
    OnCommand(ID_SPECTROPHOTOMETRIC_NOISE, [this] {
        ComputeNoiseTrace();
        Redraw();
        // The noise lies far below the spectrum on the same axis: the pick says where it is and how large.
        const DeviceState* d = CurrentDevice();
        // ComputeNoiseTrace reports no result, so its conditions are tested again here to choose
        // between the figures and the hint.
        const bool computed = d && m_Chart && m_Y && std::min(d->NumPoints, m_PointsPerTrace) > kNoiseWindow;
        const int n = computed && m_TraceCount > 1 ? CountTracePoints(1) : 0;
        if (n > 0) {
            const ValueStatistics noise = ComputeValueStatistics(GetTraceY(1), n);
            SayInStatusBar(
                plat::ShownFormat("Spectrophotometric Noise: trace 1 holds the %d-point moving standard "
                                  "deviation of trace 0, mean %.4g, largest %.4g.",
                                  kNoiseWindow, double(noise.mean), double(noise.maximum)));
        } else {
            SayInStatusBar(
                plat::CrtFormat("Spectrophotometric Noise needs a spectrum of more than %d points in "
                                "trace 0: scan one first.",
                                kNoiseWindow));
        }
    });
    OnCommand(ID_DATA_CURSOR_ON, [this] { OnDataCursor(); });
    OnCommand(ID_GRAPH_SETTINGS, [this] { OnGraphSettings(); });
    OnCommand(ID_PRINT_GRAPH, [this] { OnPrintGraph(); });
    OnCommand(ID_CHART_EXPORT, [this] {
        std::string file;
        // Without a chart the command counts as cancelled and says nothing.
        const ChartExportResult result = m_Chart ? ChartExportDialog(m_Chart, &file) : ChartExportResult::Cancelled;
        if (result == ChartExportResult::Failed)
            plat::MessageBox(NotWrittenMessage("Could not create file.", file, errno), "CreateFile", plat::MB_OK);
        else if (result == ChartExportResult::Written)
            SayInStatusBar("Graph exported to " + file + ".");
    });

    for (plat::UINT id : {ID_ZOOM_SETTINGS, ID_ZOOM_IN, ID_ZOOM_OUT})
        OnUpdateCommandUI(id, [this](ui::CCmdUI& ui) { ui.Enable(Shown()); });
    OnUpdateCommandUI(ID_WAVELENGTH_INTERPOLATION, [this](ui::CCmdUI& ui) { ui.Enable(m_ViewMode == 1); });
    OnUpdateCommandUI(ID_DATA_CURSOR_ON, [this](ui::CCmdUI& ui) {
        ui.Enable(m_Chart != nullptr);
        ui.SetCheck(m_DataCursor ? 1 : 0);
    });
    OnUpdateCommandUI(ID_DELETE_TRACE, [this](ui::CCmdUI& ui) { ui.Enable(m_ClickedSubset >= 0); });
}
