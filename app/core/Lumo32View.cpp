/*
 * Draws the spectra of a document's devices in one chart and keeps its zoom, pan, legend and notes
 * in step with them. Two flat float arrays hold the x and y values, packed one trace after another
 * at m_PointsPerTrace values each, with the live traces first and the stored ones behind.
 * OnInitialUpdate picks the view definition, builds the chart and sends the arrays. After that
 * OnUpdate copies each new spectrum from the device records, resending everything when
 * IsChartCurrent finds the layout out of date and just the changed ranges otherwise. Mouse events
 * come back through OnChartNotify and change m_Range, which the scale methods push to the chart
 * and the zoom ring remembers for undo and redo.
 */
#include "Lumo32View.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "MainFrame.h"
#include "Resource.h"
#include "SerialTitle.h"
#include "TraceSampling.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"
#include "ui/Frame.h"

namespace {

using namespace chartprop;

// Points of one trace: 256 traces of this length fill the trace set.
constexpr int kMaxTracePoints = kTraceValues / kMaxTraces;
// How many leading x values IsChartCurrent compares with the device's axis. A changed axis is
// expected to show within them, which avoids comparing whole traces on every update.
constexpr int kComparedXValues = 10;
constexpr int kChartObjectType = 304;
// Amplitude units of the device record.
constexpr int kUnitPercent = 2, kUnitAbsorbance = 3, kUnitDecibel = 4, kUnitFullScale = 5;
// These two units have no fixed scale: OnZoomDefault fits y to the data for them instead of
// setting a range.
constexpr int kUnitFitFirst = 6, kUnitFitLast = 7;


// The value given to the chart for both its edition and its edition menu: 1 in the calibration
// edition, 2 otherwise.
int EditionValue() {
    return Settings().Calversion == kCalibrationEdition ? 1 : 2;
}

// The number of points that may be read from a device record. It is 0 when either buffer is empty,
// so callers may take the data pointers once it is above 0, and it stops at kMaxTracePoints so
// that all traces fit the arrays at that length.
int ClampedPoints(const DeviceState& d) {
    if (d.Spectrum().empty() || d.LiveSpectrum().empty()) return 0;
    return std::clamp(d.NumPoints, 0, kMaxTracePoints);
}

// The chart takes its double properties as arrays, so a single value goes in as an array of one.
void SetDouble(ChartHandle chart, int property, double value) {
    ChartSetArray(chart, property, &value, 1);
}

// Reads element 0 of a double property; the result stays 0 if the chart writes nothing.
double GetDouble(ChartHandle chart, int property) {
    double value = 0;
    ChartGetDouble(chart, property, 0, &value);
    return value;
}

}  // namespace

// The object must be usable even if the arrays cannot be allocated. The slots get their names and
// indices first, the commands are added in either case, and the extension is made last so that it
// receives a view whose members are set. No chart exists yet; OnInitialUpdate creates it.
CLumo32View::CLumo32View(QWidget* parent) : ui::CView(parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    for (int i = 0; i < kMaxTraces; ++i) {
        m_Slots[i].index = i;
        m_Slots[i].name = plat::CrtFormat("Trace %d", i);
        m_ShownList[i] = m_LegendList[i] = i;
    }
    // Both arrays exist or neither does: if one allocation fails the other is released. Methods
    // that test just one of the two pointers, such as ValuesOf and GetTraceX, rely on this.
    m_X.reset(new (std::nothrow) float[kTraceValues]);
    m_Y.reset(new (std::nothrow) float[kTraceValues]);
    if (!m_X || !m_Y) {
        m_X.reset();
        m_Y.reset();
        plat::MessageBox("Could not allocate memory for Lumo32View members.", "malloc error", plat::MB_OK);
    } else {
        FillTraceSet();
    }
    // The calibration edition shows the spread of trace 0 in the "Std:" pane from the start.
    m_StatisticsDisplay = Settings().Calversion == kCalibrationEdition ? 1 : 0;
    AddCommands();
    if (const CLumo32App* app = Lumo32App(); app && app->Parts().makeViewExtension)
        m_Extension = app->Parts().makeViewExtension(*this);
}

// The chart's notify callback holds a pointer to this view, so the chart is destroyed here, while
// the members that callback uses still exist.
CLumo32View::~CLumo32View() {
    if (m_Chart) ChartDestroy(m_Chart);
}

// Gives null when no document is attached or it is of another class, so callers test the result.
CLumo32Doc* CLumo32View::GetDocument() const {
    return dynamic_cast<CLumo32Doc*>(ui::CView::GetDocument());
}

void CLumo32View::ReprocessDevices() {
    if (const CLumo32App* app = Lumo32App(); app && app->Parts().deviceSettings.reprocessLastSpectrum)
        app->Parts().deviceSettings.reprocessLastSpectrum(*this);
}

// Registers the menu commands and the handlers that enable and check them. The lambdas capture
// this view and read its state when they run, so registering them from the constructor, before
// there is a chart, is enough.
void CLumo32View::AddCommands() {
    AddTraceCommands();
    AddGraphCommands();
    if (const CLumo32App* app = Lumo32App())
        for (const auto& addCommands : app->Parts().viewCommands) addCommands(*this);
    OnCommand(ID_ZOOM_DEFAULT, [this] { OnZoomDefault(); });
    OnCommand(ID_ZOOM_FIT_XY, [this] { ZoomFit(true, true); });
    OnCommand(ID_ZOOM_FIT_X, [this] { ZoomFit(true, false); });
    OnCommand(ID_ZOOM_FIT_Y, [this] { ZoomFit(false, true); });
    // ResetZoom first ends any panning, then the flag flips. Switching on fits y at once and
    // records that range for undo; switching off leaves the range as it stands. While the flag is
    // set, OnUpdate fits y again on each drawn update.
    OnCommand(ID_ZOOM_AUTOSCALE_Y, [this] {
        ResetZoom();
        m_AutoscaleY = !m_AutoscaleY;
        if (m_AutoscaleY) {
            FitYAxis();
            PushZoomState();
        }
    });
    OnCommand(ID_PAN_X, [this] { TogglePan(1); });
    OnCommand(ID_PAN_Y, [this] { TogglePan(2); });
    OnCommand(ID_PAN_XY, [this] { TogglePan(3); });
    OnCommand(ID_ZOOM_UNDO, [this] { ZoomUndo(); });
    OnCommand(ID_ZOOM_REDO, [this] { ZoomRedo(); });
    OnCommand(ID_ZOOM_WINDOW, [this] { OnZoomWindow(); });
    OnCommand(ID_SET_INITIAL_SCALE, [this] { OnSetInitialScale(); });
    OnUpdateCommandUI(ID_SET_INITIAL_SCALE, [](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(Settings().InitialScaleSaved ? 1 : 0);
    });

    for (plat::UINT id : {ID_ZOOM_DEFAULT, ID_ZOOM_FIT_XY, ID_ZOOM_FIT_Y, ID_ZOOM_FIT_X}) {
        OnUpdateCommandUI(id, [this](ui::CCmdUI& ui) { ui.Enable(Shown()); });
    }
    OnUpdateCommandUI(ID_ZOOM_AUTOSCALE_Y, [this](ui::CCmdUI& ui) {
        ui.Enable(Shown());
        ui.SetCheck(m_AutoscaleY ? 1 : 0);
    });
    // The mode numbers act as axis choices in OnChartNotify: 1 moves x, 2 moves y and 3 moves
    // both.
    const std::pair<plat::UINT, int> pans[] = {{ID_PAN_X, 1}, {ID_PAN_Y, 2}, {ID_PAN_XY, 3}};
    for (auto [id, mode] : pans) {
        OnUpdateCommandUI(id, [this, mode = mode](ui::CCmdUI& ui) {
            ui.Enable(Shown());
            ui.SetCheck(m_PanMode == mode ? 1 : 0);
        });
    }
    // Entry 0 is the range the view started with, so there is nothing to undo at 0 and nothing to
    // redo once current has reached newest.
    OnUpdateCommandUI(ID_ZOOM_UNDO, [this](ui::CCmdUI& ui) { ui.Enable(Shown() && m_Ring.current > 0); });
    OnUpdateCommandUI(ID_ZOOM_REDO,
                      [this](ui::CCmdUI& ui) { ui.Enable(Shown() && m_Ring.current < m_Ring.newest); });
    // The zoom box is the mouse's resting tool, so its item is checked when panning, y autoscale
    // and the data cursor are all off.
    OnUpdateCommandUI(ID_ZOOM_WINDOW, [this](ui::CCmdUI& ui) {
        ui.Enable(Shown());
        ui.SetCheck(m_PanMode == 0 && !m_AutoscaleY && !m_DataCursor ? 1 : 0);
    });
}

// Empties every trace by writing the no-value marker, which the fits and counts take as the end of
// a trace. The kept unprocessed copies go too, since they would no longer belong to the values.
void CLumo32View::FillTraceSet() {
    if (!m_X || !m_Y) return;
    std::fill_n(m_X.get(), kTraceValues, kNoValueMarker);
    std::fill_n(m_Y.get(), kTraceValues, kNoValueMarker);
    ForgetProcessing(0, kMaxTraces);
}

// Traces are packed by the current m_PointsPerTrace, not by the maximum length: at 1000 points
// trace 2 starts at value 2000. A pointer from here therefore points into the wrong trace once the
// points per trace change, and must be fetched again after that.
float* CLumo32View::ValuesOf(int t) const {
    if (t < 0 || t >= kMaxTraces || !m_Y) return nullptr;
    return m_Y.get() + static_cast<size_t>(t) * m_PointsPerTrace;
}

const float* CLumo32View::GetTraceY(int t) const {
    return ValuesOf(t);
}

// For callers that overwrite the trace with new values. The processing record is dropped
// beforehand, as restoring the old unprocessed values over the new ones would bring back a former
// spectrum.
float* CLumo32View::TraceValuesToWrite(int t) {
    ForgetProcessing(t, 1);
    return ValuesOf(t);
}

// For callers that convert values in place, such as after a change of unit. If the trace still
// shows the output of its processing, the values from before it are put back first, so the
// conversion works on unprocessed data. A trace changed since then is handed out as it stands.
float* CLumo32View::TraceValuesToConvert(int t) {
    float* y = ValuesOf(t);
    if (!y || !HoldsOwnOutput(t)) return y;
    std::copy(m_Slots[t].m_Unprocessed.begin(), m_Slots[t].m_Unprocessed.end(), y);
    ForgetProcessing(t, 1);
    return y;
}

// True when the trace was processed and still begins with exactly the values that processing gave.
// Comparing the values catches writers that did not clear the record, and the size tests keep the
// comparison and the copy in TraceValuesToConvert inside one trace.
bool CLumo32View::HoldsOwnOutput(int t) const {
    const float* y = ValuesOf(t);
    if (!y || !m_Slots[t].m_Processed) return false;
    const std::vector<float>& output = m_Slots[t].m_Output;
    return !output.empty() && output.size() <= size_t(m_PointsPerTrace) &&
           m_Slots[t].m_Unprocessed.size() == output.size() && std::equal(output.begin(), output.end(), y);
}

// Drops the processing record of traces first to first + count - 1, leaving the values alone. The
// range is cut to the existing slots, so a negative start or a count beyond the end is harmless.
void CLumo32View::ForgetProcessing(int first, int count) {
    for (int t = std::max(first, 0); t < std::min(first + count, kMaxTraces); ++t) {
        m_Slots[t].m_Processed = false;
        m_Slots[t].m_Unprocessed.clear();
        m_Slots[t].m_Output.clear();
    }
}

// Lets fill write both whole arrays at once. Processing records are cleared only when it reports a
// positive count; zero or a negative result is passed on with the records kept, so a filler that
// fails must leave the arrays untouched. Gives -1 without arrays.
int CLumo32View::ReplaceTraceSet(const std::function<int(float* x, float* y)>& fill) {
    if (!m_X || !m_Y) return -1;
    const int written = fill(m_X.get(), m_Y.get());
    if (written > 0) ForgetProcessing(0, kMaxTraces);
    return written;
}

float* CLumo32View::GetTraceX(int t) const {
    if (t < 0 || t >= kMaxTraces || !m_X) return nullptr;
    return m_X.get() + static_cast<size_t>(t) * m_PointsPerTrace;
}

// Makes sure the header of trace t exists before returning a reference to it. t must not be
// negative, since the cast would turn it into a huge index, and the reference should not be kept
// across a later change in the number of headers.
TraceHeader& CLumo32View::EditHeader(int t) {
    GrowTraceHeaders(m_Headers, static_cast<size_t>(t));
    return m_Headers[static_cast<size_t>(t)];
}

// Counts the x values that are not the marker. Callers use the count as a length from the start of
// the trace, which holds because CopyDeviceTrace puts the points first and the markers behind
// them.
int CLumo32View::CountTracePoints(int t) const {
    const float* x = GetTraceX(t);
    if (!x) return 0;
    return static_cast<int>(
        std::count_if(x, x + m_PointsPerTrace, [](float v) { return v != kNoValueMarker; }));
}

DeviceState* CLumo32View::CurrentDevice() const {
    return ViewDevice(0);
}

void CLumo32View::resizeEvent(QResizeEvent* event) {
    ui::CView::resizeEvent(event);
    if (m_Chart) ChartWidget(m_Chart)->setGeometry(0, 0, event->size().width(), event->size().height());
}

// The extension gets its turn before the chart is recomputed, so what it changes is part of the
// same drawing. Property changes made elsewhere in this class are followed by this call to become
// visible.
void CLumo32View::Redraw() {
    if (!m_Chart) return;
    if (m_Extension) m_Extension->BeforeChartRedraw();
    ChartReinitialize(m_Chart);
    ChartResetImage(m_Chart, 0, 0);
    ChartWidget(m_Chart)->update();
}

// Builds the chart from nothing, destroying one that exists, and resets the slots to match it:
// default names, no legend, and only trace 0 shown. Data is not sent here, so callers follow with
// SendAllData and ShowTraces.
void CLumo32View::CreateChart() {
    if (m_Chart) {
        ChartDestroy(m_Chart);
        m_Chart = nullptr;
    }
    m_Chart = ChartCreate(kChartObjectType, rect(), this, kChartControlId);
    if (!m_Chart) return;
    // The callback hands chart events to this view, so the chart must not outlive it.
    ChartSetNotify(m_Chart, [this](int event) { OnChartNotify(event); });
    ChartHandle c = m_Chart;
    // Properties of the graph's look that the view only fixes.
    const std::pair<int, int> fixed[] = {
        {chartprop::GridInFront, 0},    {chartprop::GridLineControl, 0},     {chartprop::AutoImageReset, 1},
        {chartprop::ImageAdjust, 1},    {chartprop::AllowSubsetHotSpots, 0}, {chartprop::AllowCursorKeys, 1},
        {chartprop::DialogShown, 2320}, {chartprop::BorderTypes, 0},         {chartprop::AllowImageCache, 1}};
    for (auto [property, value] : fixed) ChartSetInt(c, property, value);
    const int zero = 0;
    ChartSetArray(c, chartprop::NoValueX, &zero, 1);
    ChartSetArray(c, chartprop::NoValueY, &zero, 1);
    ChartSetInt(c, chartprop::PlotMethodMenu, 1);
    ChartSetInt(c, chartprop::AllowStyleMenu, 0);
    ChartSetInt(c, chartprop::PlottingStyle, 2);
    ChartSetString(c, Title, "VRN Lumo32");
    ChartSetString(c, Subtitle, "");
    ChartSetString(c, YLabel, "Counts");
    ChartSetString(c, XLabel, "nanometers");
    const std::pair<int, int> more[] = {{chartprop::DataPrecision, 0},  {chartprop::FixedFonts, 1},
                                        {chartprop::FocusRect, 1},      {chartprop::ScrollingSubsets, 0},
                                        {chartprop::GraphPlusTable, 3}, {chartprop::ZoomStyle, 3},
                                        {MouseMode, MouseZoomBox},      {chartprop::AllowHotSpots, 0}};
    for (auto [property, value] : more) ChartSetInt(c, property, value);
    SetDouble(c, Threshold, m_PlottingThreshold);
    ChartSetInt(c, chartprop::PlotMethod, 0);
    ChartSetInt(c, chartprop::EditionMenu, EditionValue());
    ChartSetInt(c, chartprop::Edition, EditionValue());
    ChartSetInt(c, chartprop::AllowSubsetHotSpots, 0);
    ChartSetInt(c, chartprop::AllowStyleMenu, 0);
    ChartSetInt(c, chartprop::PlotMethodMenu, 1);

    ChartSetArray(c, ShownSubsets, nullptr, 0);
    // Labels are cut to kLabelChars before they reach the chart, while the slot keeps the full
    // name.
    for (int i = 0; i < kMaxTraces; ++i) {
        TraceSlot& slot = m_Slots[i];
        slot.name = plat::CrtFormat("Trace %i", i);
        ChartSetIndexedString(c, SubsetLabel, i, slot.name.substr(0, kLabelChars).c_str());
        m_LegendList[i] = m_ShownList[i] = slot.index;
        slot.legend = slot.shown = 0;
    }
    m_Slots[0].shown = 1;
    ChartSetArray(c, LegendSubsets, m_LegendList, kMaxTraces);
    ChartSetArray(c, ShownSubsets, m_ShownList, kMaxTraces);
    // A legend list holding just -1 leaves the legend empty; UpdateLegend uses the same list to
    // hide it.
    const int none = -1;
    ChartSetArray(c, LegendSubsets, &none, 1);

    ChartSetInt(c, DeskColour, 0xC0C0C0);
    ChartSetInt(c, PrintStyle, 0);
    ChartSetInt(c, GraphColour, 0xFFFFFF);
    ChartSetData(c, SubsetColours, 0, kSubsetColourCount, kSubsetColours, nullptr);
    ChartSetData(c, chartprop::SubsetLineTypes, 0, kMaxTraces, nullptr, &zero);
}

// Collects the slots marked as shown, limited to the subsets the chart currently has. The chart
// must therefore know its number of subsets first: called before SendAllData, this would leave out
// the new traces. Callers check that there is a chart.
void CLumo32View::SendShownList() {
    int count = 0;
    const int subsets = m_Chart ? ChartGetInt(m_Chart, Subsets) : 0;
    for (int i = 0; i < subsets && i < kMaxTraces; ++i) {
        if (m_Slots[i].shown) m_ShownList[count++] = i;
    }
    ChartSetArray(m_Chart, ShownSubsets, m_ShownList, count);
}

void CLumo32View::ShowTraces(int first, int count) {
    if (!m_Chart) return;
    for (int i = std::max(first, 0); i < first + count && i < kMaxTraces; ++i) m_Slots[i].shown = 1;
    SendShownList();
    Redraw();
}

void CLumo32View::HideTraces(int first, int count) {
    if (!m_Chart) return;
    for (int i = std::max(first, 0); i < first + count && i < kMaxTraces; ++i) m_Slots[i].shown = 0;
    ChartSetArray(m_Chart, ShownSubsets, nullptr, 0);
    SendShownList();
    Redraw();
}

// With a nonzero flag the legend is hidden and 0 returned. With 0 it is rebuilt from the slots
// whose legend mark is 1, their labels are sent again in case a trace was renamed, and the number
// listed is returned. With none marked, the -1 list hides it.
int CLumo32View::UpdateLegend(int flag) {
    if (!m_Chart) return 0;
    const int none = -1;
    if (flag) {
        ChartSetArray(m_Chart, LegendSubsets, &none, 1);
        return 0;
    }
    int count = 0;
    for (int i = 0; i < kMaxTraces; ++i) {
        if (m_Slots[i].legend != 1) continue;
        ChartSetIndexedString(m_Chart, SubsetLabel, i, m_Slots[i].name.substr(0, kLabelChars).c_str());
        m_LegendList[count++] = i;
    }
    if (count > 0) {
        ChartSetArray(m_Chart, LegendSubsets, m_LegendList, count);
    } else {
        ChartSetArray(m_Chart, LegendSubsets, &none, 1);
    }
    Redraw();
    return count;
}

// Styles 0 to 3 are set and the legend rebuilt; any other value hides the legend but leaves the
// slots' marks, so a later valid style brings the same entries back.
void CLumo32View::SetLegendStyle(int style) {
    if (!m_Chart) return;
    if (style >= 0 && style <= 3) {
        ChartSetInt(m_Chart, LegendStyle, style);
        UpdateLegend(0);
    } else {
        const int none = -1;
        ChartSetArray(m_Chart, LegendSubsets, &none, 1);
        UpdateLegend(1);
    }
    Redraw();
}

// Copies one spectrum of device d into trace t and returns its number of points. The x values come
// from the record's live axis, the y values from the pointer given, which may be null only when
// the device has no points.
int CLumo32View::CopyDeviceTrace(int t, const DeviceState& d, const float* y) {
    float* tx = GetTraceX(t);
    float* ty = TraceValuesToWrite(t);
    if (!tx || !ty) return 0;
    // The smaller count wins, since a longer spectrum would run into the next trace. The rest of
    // the slot gets markers: 512 points in a slot of 1024 leave 512 markers, which also wipe what
    // a longer spectrum left there.
    const int n = std::min(ClampedPoints(d), m_PointsPerTrace);
    if (n > 0) {
        std::copy_n(d.LiveSpectrum().data(), n, tx);
        std::copy_n(y, n, ty);
    }
    std::fill(tx + n, tx + m_PointsPerTrace, kNoValueMarker);
    std::fill(ty + n, ty + m_PointsPerTrace, kNoValueMarker);
    return n;
}

// The two counts go first, because the arrays are passed with a length of 0 and carry no size of
// their own. m_TraceCount and m_PointsPerTrace must already describe how the arrays are packed.
void CLumo32View::SendAllData() {
    ChartSetInt(m_Chart, Subsets, m_TraceCount);
    ChartSetInt(m_Chart, Points, m_PointsPerTrace);
    ChartSetArray(m_Chart, XData, m_X.get(), 0);
    ChartSetArray(m_Chart, YData, m_Y.get(), 0);
}

// Finds the part of each device's axis that lies inside its wavelength limits, then the order in
// which the parts are joined. Its indices stay in use until the next full update, which is why
// IsChartCurrent checks them against the present axis.
void CLumo32View::ComputeJoin() {
    bool taken[kViewDevices] = {};
    for (int k = 0; k < m_DeviceCount; ++k) {
        ViewDeviceEntry& e = m_DeviceList[k];
        const DeviceState* d = ViewDevice(k);
        const int n = d ? ClampedPoints(*d) : 0;
        const float* x = n > 0 ? d->LiveSpectrum().data() : nullptr;
        int first = 0;
        while (first < n && x[first] < e.wavelenStart) ++first;
        // The range is inclusive and may be empty. With the axis 400, 410, 420, 430 and limits 405
        // to 425, first is 1 and last is 2. A device without points gets 0 and -1, which comes to
        // a length of 0.
        int last = -1;
        for (int i = 0; i < n; ++i)
            if (!(x[i] > e.wavelenStop)) last = i;
        e.firstIndex = first;
        e.lastIndex = last;
    }
    // Picks the lowest start among the entries not yet taken, once per position. Starts of 900,
    // 200 and 200 give the order 2, 1, 0.
    for (int j = 0; j < m_DeviceCount; ++j) {
        int best = -1;
        for (int k = 0; k < m_DeviceCount; ++k) {
            // Ties go to the later entry.
            if (!taken[k] && (best < 0 || m_DeviceList[k].wavelenStart <= m_DeviceList[best].wavelenStart))
                best = k;
        }
        taken[best] = true;
        m_JoinOrder[j] = best;
    }
}

// The length trace 0 will need, known before anything is copied, so that KeepStoredTraces can make
// room. Indices 10 to 14 count as 5 points, and limits that are the wrong way round count as 0
// instead of shortening the sum.
int CLumo32View::JoinedPoints() const {
    int total = 0;
    for (int k = 0; k < m_DeviceCount; ++k) {
        const DeviceState* d = ViewDevice(k);
        const ViewDeviceEntry& e = m_DeviceList[k];
        if (d && ClampedPoints(*d) > 0) total += std::max(e.lastIndex - e.firstIndex + 1, 0);
    }
    return std::min(total, kMaxTracePoints);
}

// The length of the longest stored trace, meaning those from index live on. Each is scanned
// backwards over its trailing markers, but no further than the longest found so far, so a shorter
// trace cannot lower the result.
int CLumo32View::StoredTracePoints(int live) const {
    int longest = 0;
    for (int t = live; t < m_TraceCount; ++t) {
        const float* x = GetTraceX(t);
        int n = m_PointsPerTrace;
        while (x && n > longest && x[n - 1] == kNoValueMarker) --n;
        if (x) longest = n;
    }
    return longest;
}

// The points per trace that a full update would choose, so IsChartCurrent can compare it with the
// present value without moving data.
int CLumo32View::PointsWithStoredTraces(int livePoints) const {
    return std::max(livePoints, StoredTracePoints(LiveTraceCount()));
}

void CLumo32View::KeepStoredTraces(int points, int live) {
    // The stored traces behind the live ones move to the new points per trace (live traces without points
    // leave it as it is), which never drops below the longest of them: a stored trace keeps every point and
    // its own axis whatever the live traces do. Should they no longer fit the arrays, misplaced data would
    // be worse than none.
    if (m_TraceCount > live) {
        // With 500 live points and a stored trace of 1024, points becomes 1024 and the live trace
        // is padded with markers. The resize is done before m_PointsPerTrace takes the new value.
        // If it fails, the count falls back to the live traces, so the stored ones are dropped.
        if (points <= 0) points = m_PointsPerTrace;
        points = std::max(points, StoredTracePoints(live));
        if (points != m_PointsPerTrace && !OnResizeTraces(m_Chart, m_X.get(), m_Y.get(), points))
            m_TraceCount = live;
    }
    m_PointsPerTrace = points;
    m_TraceCount = std::max(m_TraceCount, live);
}

// Writes the device parts one after another into trace 0, using the indices and order from
// ComputeJoin, which must have run for the present axes. Overlapping limits are not merged, so
// both devices' points appear. It writes no markers behind the joined points; a full update does
// that itself.
int CLumo32View::JoinIntoTrace0() {
    ForgetProcessing(0, 1);
    int total = 0;
    for (int j = 0; j < m_DeviceCount; ++j) {
        const int k = m_JoinOrder[j];
        const DeviceState* d = ViewDevice(k);
        const ViewDeviceEntry& e = m_DeviceList[k];
        if (!d || ClampedPoints(*d) == 0) continue;
        for (int i = e.firstIndex; i <= e.lastIndex && total < kMaxTracePoints; ++i, ++total) {
            m_X[total] = d->LiveSpectrum()[i];
            m_Y[total] = d->Spectrum()[i];
        }
    }
    return total;
}

// Gives 1 when new values can be written into the present layout, 0 when a full update is needed.
// The cheap tests come first: the chart, its number of subsets and a rebuild asked for elsewhere.
int CLumo32View::IsChartCurrent() const {
    if (!m_Chart || ChartGetInt(m_Chart, Subsets) != m_TraceCount || m_ChartRebuild) return 0;
    if (m_ViewMode == 2) {
        int sum = 0;
        for (int j = 0; j < m_DeviceCount; ++j) {
            const int k = m_JoinOrder[j];
            const DeviceState* d = ViewDevice(k);
            const ViewDeviceEntry& e = m_DeviceList[k];
            const int n = d ? ClampedPoints(*d) : 0;
            const float* x = n > 0 ? d->LiveSpectrum().data() : nullptr;
            // Indices from an earlier, longer spectrum would read past the present one, so they
            // force a new join before JoinIntoTrace0 uses them.
            if (e.lastIndex >= n) return 0;
            // If the first joined point is further from the limit than from its neighbour, the
            // indices are taken as out of date. With a start of 400 and points at 410 and 411, the
            // spacing of 1 is less than the distance of 10, so the join is computed again. The
            // last point is tested the same way against the stop.
            if (x && e.firstIndex < n - 2 &&
                std::fabs(x[e.firstIndex + 1] - x[e.firstIndex]) <
                    std::fabs(x[e.firstIndex] - e.wavelenStart))
                return 0;
            if (x && e.lastIndex > 0 &&
                std::fabs(x[e.lastIndex] - x[e.lastIndex - 1]) < std::fabs(x[e.lastIndex] - e.wavelenStop))
                return 0;
            sum += e.lastIndex - e.firstIndex + 1;
        }
        return PointsWithStoredTraces(sum) == m_PointsPerTrace ? 1 : 0;
    }
    for (int j = 0; j < m_DeviceCount; ++j) {
        const DeviceState* d = ViewDevice(j);
        if (!d) return 0;
        // In mode 3 each device has its own trace; otherwise the devices share trace 0.
        const int t = m_ViewMode == 3 ? j : 0;
        if (m_ViewMode == 3 ? ChartGetInt(m_Chart, Points) != m_PointsPerTrace
                            : PointsWithStoredTraces(ClampedPoints(*d)) != m_PointsPerTrace)
            return 0;
        const float* x = GetTraceX(t);
        // The count is limited by both lengths, so short spectra are compared over what they have
        // and a device without points passes.
        const int compared = std::min({kComparedXValues, ClampedPoints(*d), m_PointsPerTrace});
        if (!x || !std::equal(x, x + compared, d->LiveSpectrum().data())) return 0;
    }
    return 1;
}

void CLumo32View::SetCaption(const std::string& caption) {
    m_Caption = caption;
    if (ui::CMDIChildWnd* frame = GetParentFrame()) frame->setWindowTitle(QString::fromStdString(caption));
}

// The last chart settings of either set-up path, with and without a graph file, followed by a
// redraw that makes them take effect.
void CLumo32View::ApplyEndOfSetup() {
    SetDouble(m_Chart, Threshold, m_PlottingThreshold);
    ChartSetInt(m_Chart, chartprop::PlotMethod, 0);
    ChartSetInt(m_Chart, CursorSetup, 1);
    Redraw();
}

// Sets the view up from the definition the document names as next. A graph file is tried first; if
// there is none or it cannot be opened, the chart is built from the device records according to
// the mode: one device, several joined into one trace, or one trace per device. Any other mode
// leaves the view without a chart.
void CLumo32View::OnInitialUpdate() {
    CLumo32Doc* doc = GetDocument();
    if (!doc) return;
    m_ViewDefinition = std::clamp(doc->NextView(), 0, kViewDefinitions - 1);
    const ViewDefinition& definition = *doc->Definition(m_ViewDefinition);
    m_ViewMode = definition.GrCode;
    m_GraphFilePath = definition.GraphFilename;
    m_DeviceCount = std::clamp(definition.SourceListSize, 0, kViewDevices);
    // Entries beyond the device count are reset as well, so nothing from an earlier set-up stays
    // in the list.
    for (int k = 0; k < kViewDevices; ++k) {
        m_DeviceList[k] = ViewDeviceEntry{};
        m_JoinOrder[k] = k;
    }
    for (int k = 0; k < m_DeviceCount; ++k) {
        m_DeviceList[k].device = definition.Entries[k].source;
        m_DeviceList[k].wavelenStart = definition.Entries[k].wavelenStart;
        m_DeviceList[k].wavelenStop = definition.Entries[k].wavelenStop;
    }
    FillTraceSet();
    if (!m_X || !m_Y) return;

    if (const DeviceState* d = CurrentDevice()) {
        m_BgWaitMsec = d->BgWaitMsec;
        m_RefWaitMsec = d->RefWaitMsec;
        m_ProbeMode = d->ProbeMode;
    }
    if (m_ProbeMode == kProbeExternalSource) {
        m_ProbeFlag = 0;
        if (auto* app = ui::AfxGetApp(); app && app->m_pMainWnd) app->m_pMainWnd->PostCommand(ID_ACQUIRE_BG);
    }

    // The view starts from the last raw spectrum run through the settings now in effect (Revert).
    ReprocessDevices();
    if (m_ViewMode >= 1 && m_ViewMode <= 3 && !m_GraphFilePath.empty() && OpenGraphFile()) {
        SetCaption(ViewCaption());
        FinishGraphFileSetUp();
        return;
    }
    if (m_ViewMode == 1) {
        CreateChart();
        const DeviceState* d = CurrentDevice();
        m_PointsPerTrace = d ? ClampedPoints(*d) : 0;
        // The null pointer is not read: with an empty spectrum the point count is 0, and
        // CopyDeviceTrace then only writes markers.
        if (d) CopyDeviceTrace(0, *d, !d->Spectrum().empty() ? d->Spectrum().data() : nullptr);
        m_TraceCount = 1;
    } else if (m_ViewMode == 2) {
        CreateChart();
        ComputeJoin();
        m_PointsPerTrace = JoinIntoTrace0();
        m_TraceCount = 1;
    } else if (m_ViewMode == 3) {
        CreateChart();
        // The longest device sets the points per trace, and this must be settled before the first
        // copy because trace positions depend on it. Devices with 512 and 1024 points both get
        // 1024 values.
        m_PointsPerTrace = 0;
        for (int k = 0; k < m_DeviceCount; ++k)
            if (ViewDevice(k)) m_PointsPerTrace = std::max(m_PointsPerTrace, ClampedPoints(*ViewDevice(k)));
        // Trace k belongs to device k even when a device in between has no record; its trace then
        // stays empty and the others keep their numbers.
        m_TraceCount = std::max(m_DeviceCount, 1);
        for (int k = 0; k < m_DeviceCount; ++k)
            if (const DeviceState* d = ViewDevice(k); d && !d->Spectrum().empty()) CopyDeviceTrace(k, *d, d->Spectrum().data());
    } else {
        if (m_Chart) ChartDestroy(m_Chart);
        m_Chart = nullptr;
        update();
        return;
    }
    if (!m_Chart) return;
    // The data goes before ShowTraces, which asks the chart how many subsets it has.
    SendAllData();
    ShowTraces(0, m_TraceCount);
    SetCaption(ViewCaption());

    ApplyEndOfSetup();
    UpdateSerialTitle(*this);
    ShowUnitState();
    // The order matters here: the default scale is set first, a saved initial scale replaces it,
    // and InitZoomRing then empties the history and makes the result entry 0. Undo can therefore
    // not lead back to the intermediate scale.
    OnZoomDefault();
    ApplyInitialScale();
    InitZoomRing();
    ShowChartAfterSetUp();
}

void CLumo32View::ShowUnitState() {
    if (const CLumo32App* app = Lumo32App(); app && app->Parts().deviceSettings.showUnitState)
        app->Parts().deviceSettings.showUnitState(*this);
}

// True when at least one value differs from the first, so a flat trace counts as no signal
// whatever its level.
bool CLumo32View::TraceHoldsSignal(int t) const {
    const float* y = GetTraceY(t);
    const int n = CountTracePoints(t);
    return y && n > 0 && std::any_of(y, y + n, [&](float v) { return v != kNoValueMarker && v != y[0]; });
}

void CLumo32View::ApplyInitialScale() {
    if (const AppSettings& settings = Settings(); settings.InitialScaleSaved) {
        m_Range = AxisRange{settings.Xmin, settings.Xmax, settings.Ymin, settings.Ymax};
        // Zoom Settings opens on the initial scale.
        m_ZoomSettingsRange = m_Range;
        ApplyScaleRange();
    }
}

void CLumo32View::ShowChartAfterSetUp() {
    m_ChartShown = 1;
    if (Settings().HideGraph == 1) {
        m_ChartShown = 0;
        ChartWidget(m_Chart)->hide();
    }
    if (m_Extension) m_Extension->OnFirstUpdate();
}

// Both fits may run, x first, because FitYAxis looks only at points inside the x range. A single
// undo entry is pushed at the end, so one undo takes back both.
void CLumo32View::ZoomFit(bool x, bool y) {
    ResetZoom();
    m_AutoscaleY = 0;
    if (x) FitXAxis();
    if (y) FitYAxis();
    PushZoomState();
}

// Every device adds its number and a separator, the last one too: devices 3 and 5 give
// "Devices(3,5,)" when joined and "Devices(3+5+)" otherwise. A device without a record appears as
// 0.
std::string CLumo32View::ViewCaption() const {
    if (m_ViewMode == 1) {
        const DeviceState* d = ViewDevice(0);
        return plat::CrtFormat("Device %d", d ? d->DeviceNum : 0);
    }
    std::string caption = "Devices(";
    for (int k = 0; k < m_DeviceCount; ++k)
        caption += plat::CrtFormat(m_ViewMode == 2 ? "%d," : "%d+", ViewDevice(k) ? ViewDevice(k)->DeviceNum : 0);
    return caption + ")";
}

// Completes a view whose chart came from a graph file. The saved range becomes entry 0 of the ring
// before any fit, so undo can return to it. The unit named in the graph is put in force before
// OnRevert, which brings the traces back under it.
void CLumo32View::FinishGraphFileSetUp() {
    ApplyEndOfSetup();
    // The ranges come with the image.
    InitZoomRing();
    if (const DeviceState* d = CurrentDevice(); d && d->SetupStatus != 0 && d->SetupStatus != -1) {
        TakeGraphUnit();
        UpdateSerialTitle(*this);
        OnRevert();
        // Before its first spectrum a unit has only a flat trace, and a fit of that is no scale: the unit's
        // own scale stands, as on a view without a graph file.
        if (TraceHoldsSignal(0)) {
            ZoomFit(true, true);
        } else {
            OnZoomDefault();
        }
    }
    // The graph keeps the labels and notes it was saved with; the reference in store and the unit the device
    // runs in now decide them (a setup whose background or reference was refused runs in another).
    ShowUnitState();
    RefreshReferenceNote();
    ApplyInitialScale();
    ShowChartAfterSetUp();
    if (m_ChartShown && m_Extension) m_Extension->OnGraphFileLoaded();
}

void CLumo32View::TakeGraphUnit() {
    // The graph's traces are in the unit its y label names, which the setup need not hold (No to saving it at
    // Exit): that unit is put in force, so they come back under their own and the live trace joins them.
    const std::optional<int> unit = AmplitudeUnitNamed(ChartGetString(m_Chart, chartprop::YLabel));
    const CLumo32App* app = Lumo32App();
    if (unit && app && app->Parts().deviceSettings.takeSavedUnit)
        app->Parts().deviceSettings.takeSavedUnit(*this, *unit);
}

// Brings the chart up to date with the device records. Hint 1 forces a full update, and
// kHintTracesConverted leaves the trace values as the conversion made them. A full update first
// settles the layout, then copies, then sends everything; a partial one sends only the ranges it
// has written.
void CLumo32View::OnUpdate(ui::CView*, long hint, void*) {
    CLumo32Doc* doc = GetDocument();
    const DeviceState* current = CurrentDevice();
    if (!doc || !m_Chart || !current || !m_X || !m_Y) return;
    const bool full = IsChartCurrent() == 0 || hint == 1;
    if (full) {
        // Buffering with averaging gives fill value 1, buffering alone 2, and anything else 0.
        // Only buffering alone shows all buffered spectra as separate traces. Both are read on a
        // full update, so the display mode stays the same between layout changes.
        const bool averaged = current->FifoAveraging != 0, each = current->FifoBuffering != 0;
        m_FillValue = averaged && each ? 1 : (each ? 2 : 0);
        m_ShowAll = !averaged && each ? 1 : 0;
    }

    if (m_ViewMode == 2) {
        if (full) {
            ComputeJoin();
            // Stored traces must move to their new place before trace 0 is written, or a longer
            // join would overwrite the first of them.
            KeepStoredTraces(JoinedPoints(), 1);
        }
        const int total = JoinIntoTrace0();
        if (full) {
            // What the join leaves of trace 0 before the stored traces is empty.
            std::fill(m_X.get() + total, m_X.get() + std::max(total, m_PointsPerTrace), kNoValueMarker);
            std::fill(m_Y.get() + total, m_Y.get() + std::max(total, m_PointsPerTrace), kNoValueMarker);
            SendAllData();
        } else {
            ChartSetData(m_Chart, XData, 0, m_PointsPerTrace, m_X.get(), nullptr);
            ChartSetData(m_Chart, YData, 0, m_PointsPerTrace, m_Y.get(), nullptr);
        }
    } else if (m_ViewMode == 3) {
        if (full) {
            int points = 0;
            for (int k = 0; k < m_DeviceCount; ++k)
                if (ViewDevice(k)) points = std::max(points, ClampedPoints(*ViewDevice(k)));
            KeepStoredTraces(points, std::max(m_DeviceCount, 1));
        }
        for (int k = 0; k < m_DeviceCount; ++k) {
            const DeviceState* d = ViewDevice(k);
            if (!d || d->Spectrum().empty()) continue;
            CopyDeviceTrace(k, *d, d->Spectrum().data());
            if (!full) {
                const int first = k * m_PointsPerTrace;
                ChartSetData(m_Chart, XData, first, m_PointsPerTrace, GetTraceX(k), nullptr);
                ChartSetData(m_Chart, YData, first, m_PointsPerTrace, GetTraceY(k), nullptr);
                ChartReinitialize(m_Chart);
            }
        }
        if (full) SendAllData();
    } else {
        if (m_ShowAll) {
            // A full update with hint 1 starts again with one live trace; otherwise there is one
            // for each buffered spectrum, and at least one.
            PlaceBufferedTraces((full && hint == 1) || m_BufferedTraceCount < 1 ? 1 : m_BufferedTraceCount);
        } else if (full) {
            m_BufferedTracesShown = 1;
        }
        const int spectra = m_ShowAll ? m_BufferedTracesShown : 1;
        if (full) KeepStoredTraces(ClampedPoints(*current), spectra);
        // The device's spectrum buffer holds its buffered spectra one after another. After a change of
        // amplitude unit that converted the traces (hint 2) they stand as converted: the buffer still holds
        // the spectra of the old unit, but for the one the driver processed again.
        const size_t points = static_cast<size_t>(ClampedPoints(*current));
        for (int j = 0; j < spectra && !current->Spectrum().empty() && hint != kHintTracesConverted; ++j) {
            // Spectrum j covers values j * points up to (j + 1) * points - 1, so the end is
            // checked before the copy. With 1000 points, j = 2 needs 3000 values in the buffer.
            if ((static_cast<size_t>(j) + 1) * points > kSpectrumPoints) break;
            CopyDeviceTrace(j, *current, current->Spectrum().data() + j * points);
            // The live traces are shown, and matched, through the view's processing: once, so not again
            // where the driver's online filter has already run on the frame.
            if (!current->SavGolayEnable) ApplyTraceProcessing(j);
            if (!full) {
                const int first = j * m_PointsPerTrace;
                ChartSetData(m_Chart, XData, first, m_PointsPerTrace, GetTraceX(j), nullptr);
                ChartSetData(m_Chart, YData, first, m_PointsPerTrace, GetTraceY(j), nullptr);
            }
        }
        if (full) SendAllData();
    }

    m_Headers.resize(static_cast<size_t>(std::max(m_TraceCount, 1)));
    // Cleared only after the full update it asked for; IsChartCurrent gives 0 as long as it is
    // set.
    m_ChartRebuild = 0;
    if (m_Extension) m_Extension->OnViewUpdate();
    LogAcquiredTraces();
    if (m_LogCalPeaks) {
        auto* app = ui::AfxGetApp();
        auto* frame = app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr;
        if (frame && frame->AutoCal()) frame->AutoCal()->LogCalibrationSource(*this);
    }
    // The note changes with the unit, the device and the integration time; a set-up change (hint 1) may bring
    // another reference.
    if (hint == 1 ||
        m_ReferenceNoteFor != std::tuple<int, int, float>{m_DeviceList[0].device, current->AmplitudeUnit,
                                                          current->IntegrationTime})
        RefreshReferenceNote();
    if (!m_PlotFlag) return;
    // Happens once per view, on the first new sample: the scale chosen at set-up may not suit real
    // data, but later spectra must not move a scale the user has set.
    if (current->NewSample && !m_FirstSpectrumDrawn) {
        m_FirstSpectrumDrawn = true;
        FitFirstSpectrumOffScreen();
    }
    // Every redraw moves the stability test on, in the fill-buffer display too.
    ComputeStability();
    if (m_ShowAll) {
        ShowTraces(0, m_TraceCount);
        if (m_AutoscaleY) FitYAxis();
        return;
    }
    if (m_StatisticsDisplay && Settings().Calversion == kCalibrationEdition) ComputeTraceStatistics();
    if (m_AutoscaleY) {
        FitYAxis();
    } else {
        Redraw();
    }
}

namespace {

constexpr const char* kMissingReferenceNote = "No reference stored: acquire a reference to show this amplitude unit";
constexpr const char* kMissingBackgroundNote =
    "No background stored: acquire a background to show this amplitude unit";

// Watts/sq m are the radiance of a blackbody at the set temperature scaled by the stored reference: the
// numbers hold only when that reference was taken of such a lamp, so the graph says which one was assumed.
constexpr const char* kRadianceNotePrefix = "Radiance if the stored reference is a blackbody at ";

// The background is subtracted as it was taken, with nothing to scale its dark level by: taken at another
// integration time than the present one, every unit that subtracts it is off by the difference.
constexpr const char* kStaleBackgroundNotePrefix = "Background taken at ";

// Tells the view's own notes from other subtitles by their text. A note that was saved in a graph
// file is recognised too and can be replaced.
bool IsUnitNote(const std::string& text) {
    return text == kMissingReferenceNote || text == kMissingBackgroundNote ||
           text.starts_with(kRadianceNotePrefix) || text.starts_with(kStaleBackgroundNotePrefix);
}

// The note when the stored background was taken at another integration time than the unit's present one.
std::string StaleBackgroundNote(const DriverTable& driver) {
    // The driver call fills an int, but its bits are those of a float, so they are copied rather
    // than converted. The array pointer is null because only this value is wanted.
    int takenBits = 0, count = 0;
    driver.Call(&DriverTable::VRN_GetInternalArray, static_cast<int*>(nullptr), &count, 0, &takenBits);
    float taken = 0, now = 0, second = 0;
    std::memcpy(&taken, &takenBits, sizeof taken);
    driver.Call(&DriverTable::VRN_GetIntegrateTime, &now, &second);
    // Both times are the unit's own settings, equal when the background was taken at the present time.
    constexpr float kSameTime = 1e-4f;
    // The tolerance is relative: at 0.5 s, times within 0.00005 s count as equal. The negated
    // comparisons also reject NaN, and a time left at 0 gives no note, since there is nothing to
    // compare.
    if (!(taken > 0.0f) || !(now > 0.0f) || std::fabs(taken - now) <= kSameTime * now) return {};
    return plat::ShownFormat("%s%g s, the unit integrates for %g s: acquire a background at this time",
                             kStaleBackgroundNotePrefix, double(taken), double(now));
}

// The line under the graph title when the amplitude unit needs a stored spectrum that is not there, or
// rests on what the numbers cannot show.
std::string UnitNote(const DeviceState& device, const DriverTable& driver) {
    // Percent, absorbance, dB, the blackbody scales and the external calibration divide by the stored
    // reference (Watts/sq m by the reference of the calibration lamp): without one the trace lies flat on its
    // axis. The counts less background show the raw counts while no background is stored. A background taken
    // at another integration time is said, as the subtraction cannot scale it. Nothing else tells why.
    constexpr int kLessBackgroundUnit = 1, kFirstReferenceUnit = 2, kLastReferenceUnit = 7;
    // Just one note is given, the most basic first: a missing reference or background, then a
    // background taken at another time, then the assumed lamp temperature. Unit 7 with such a
    // background therefore shows the background note, not the radiance one.
    const int unit = device.AmplitudeUnit;
    if (unit < kLessBackgroundUnit || unit > kLastReferenceUnit) return {};
    float mean = 0, dark = 0, bgMean = 0, bgDark = 0;
    int16_t reference = 0, background = 0;
    driver.Call(&DriverTable::VRN_GetRefBgStatus, &mean, &dark, &reference, &bgMean, &bgDark, &background);
    if (unit >= kFirstReferenceUnit && reference == 0) return kMissingReferenceNote;
    if (unit < kFirstReferenceUnit && background == 0) return kMissingBackgroundNote;
    if (background != 0) {
        if (std::string stale = StaleBackgroundNote(driver); !stale.empty()) return stale;
    }
    constexpr int kRadianceUnit = 7;
    if (unit == kRadianceUnit) {
        float degK = 0, multiplier = 0;
        int16_t calMode = 0, bgndMode = 0, refMode = 0;
        char refFile[kNameChars] = {}, binRefFile[kNameChars] = {};
        driver.Call(&DriverTable::VRN_GetCompensation, &degK, &multiplier, &calMode, &bgndMode, &refMode, refFile,
                    binRefFile);
        return plat::ShownFormat("%s%g K (Scale Output %g)", kRadianceNotePrefix, double(degK),
                                 double(multiplier));
    }
    return {};
}

}  // namespace

// Puts the note for the present unit under the title, or takes it away. Without a note to change
// it returns without redrawing.
void CLumo32View::RefreshReferenceNote() {
    const DeviceState* d = CurrentDevice();
    const DriverTable* driver = ViewDriver(0);
    if (!m_Chart || !d || !driver) return;
    // Remembered even when the subtitle stays the same, so OnUpdate asks the driver again only
    // after the device, unit or integration time changes or on hint 1.
    m_ReferenceNoteFor = {m_DeviceList[0].device, d->AmplitudeUnit, d->IntegrationTime};
    const std::string note = UnitNote(*d, *driver);
    const std::string shown = ChartGetString(m_Chart, Subtitle);
    // Only an empty line takes the note, and only a note is taken away or replaced: a subtitle the graph file
    // brought stays.
    if (!note.empty() && (shown.empty() || (IsUnitNote(shown) && shown != note))) {
        ChartSetString(m_Chart, Subtitle, note.c_str());
    } else if (note.empty() && IsUnitNote(shown)) {
        ChartSetString(m_Chart, Subtitle, "");
    } else {
        return;
    }
    Redraw();
}

void CLumo32View::FitFirstSpectrumOffScreen() {
    // A scale the user keeps for every view is left as it is.
    if (Settings().InitialScaleSaved) return;
    const int points = CountTracePoints(0);
    const float* x = GetTraceX(0);
    const float* y = GetTraceY(0);
    const double xmin = GetDouble(m_Chart, XMin), xmax = GetDouble(m_Chart, XMax);
    const double ymin = GetDouble(m_Chart, YMin), ymax = GetDouble(m_Chart, YMax);
    int seen = 0;
    for (int i = 0; i < points; ++i) {
        if (x[i] >= xmin && x[i] <= xmax && y[i] >= ymin && y[i] <= ymax) ++seen;
    }
    // At least half of the points in sight keeps the scale: of 1000 points, 500 are enough and 499
    // lead to a fit. The fit does x before y, because y is fitted over the x range.
    if (points == 0 || 2 * seen >= points) return;
    FitXAxis();
    FitYAxis();
    PushZoomState();
}

// Sets how many live traces stand before the stored ones and moves the stored ones to follow them
// directly. The limit of kMaxTraces less the stored count means that buffered spectra give way,
// not stored traces.
void CLumo32View::PlaceBufferedTraces(int count) {
    const int subsets = m_Chart ? ChartGetInt(m_Chart, Subsets) : m_TraceCount;
    const int live = std::clamp(m_BufferedTracesShown, 1, std::max(subsets, 1));
    const int stored = std::max(subsets - live, 0);
    const int shown = std::clamp(count, 1, kMaxTraces - stored);
    // With 3 live and 2 stored traces and a count of 1, traces 3 and 4 move to 1 and 2, and traces
    // are closed from the end until 3 remain. Closing before the move would lose the stored ones.
    if (stored > 0 && shown != live) {
        CopyTraces(live, shown, stored, false);
        while (m_Chart && ChartGetInt(m_Chart, Subsets) > shown + stored) {
            ForgetProcessing(ChartGetInt(m_Chart, Subsets) - 1, 1);
            CloseChartTrace(m_Chart, m_X.get(), m_Y.get(), m_Headers);
        }
    }
    m_BufferedTracesShown = shown;
    m_TraceCount = shown + stored;
}

// Sets x to the lowest and highest point of all traces, hidden ones included. It records no undo
// entry; that is left to the caller, so a command that makes several changes adds just one.
void CLumo32View::FitXAxis() {
    if (!m_Chart || m_PointsPerTrace <= 0) return;
    bool any = false;
    double lo = 0, hi = 0;
    for (int t = 0; t < m_TraceCount; ++t) {
        const float* x = GetTraceX(t);
        for (int i = 0; x && i < m_PointsPerTrace && x[i] != kNoValueMarker; ++i) {
            if (!any) lo = hi = x[i];
            any = true;
            lo = std::min<double>(lo, x[i]);
            hi = std::max<double>(hi, x[i]);
        }
    }
    // A trace set without a single point keeps the range it has.
    if (!any) return;
    m_Range.xmin = lo;
    m_Range.xmax = hi;
    ChartSetInt(m_Chart, XScaleMode, ManualScale);
    SetDouble(m_Chart, XMin, lo);
    SetDouble(m_Chart, XMax, hi);
    Redraw();
}

// Fits y over the points inside m_Range's x limits, so that zooming in on x gives a scale for the
// visible part. m_Range must therefore hold the x range in force. Like FitXAxis it leaves the undo
// entry to the caller.
void CLumo32View::FitYAxis() {
    if (!m_Chart || m_PointsPerTrace <= 0) return;
    double lo = m_Y[0], hi = m_Y[m_PointsPerTrace - 1];
    bool first = true;
    for (int t = 0; t < m_TraceCount; ++t) {
        const float* x = GetTraceX(t);
        const float* y = GetTraceY(t);
        for (int i = 0; x && i < m_PointsPerTrace && x[i] != kNoValueMarker; ++i) {
            if (x[i] < m_Range.xmin || x[i] > m_Range.xmax) continue;
            if (y[i] == kNoValueMarker) break;
            if (first) lo = hi = y[i];
            first = false;
            lo = std::min<double>(lo, y[i]);
            hi = std::max<double>(hi, y[i]);
        }
    }
    // A flat trace (percent before a reference is stored reads 0 everywhere) gets a range around its value:
    // the graph refuses an empty one and would keep showing the old range with the trace on its edge.
    if (!(hi > lo)) {
        // A flat trace at 200 gets a margin of 10 and shows 190 to 210; one at 0 gets the minimum
        // margin of 1 and shows -1 to 1.
        const double margin = std::max(1.0, std::abs(lo) * 0.05);
        lo -= margin;
        hi += margin;
    }
    m_Range.ymin = lo;
    m_Range.ymax = hi;
    ChartSetInt(m_Chart, YScaleMode, ManualScale);
    SetDouble(m_Chart, YMin, lo);
    SetDouble(m_Chart, YMax, hi);
    Redraw();
}

// Gives each amplitude unit its own y range and fits x to the data. Units 6 and 7 only have y
// fitted and return early, without an undo entry or a change of x. A unit outside 0 to 7 keeps the
// y range already in m_Range.
void CLumo32View::OnZoomDefault() {
    const DeviceState* d = CurrentDevice();
    if (!m_Chart || !d) return;
    const int unit = d->AmplitudeUnit;
    if (unit == kUnitFitFirst || unit == kUnitFitLast) {
        FitYAxis();
        return;
    }
    if (unit == kUnitPercent) {
        m_Range.ymin = 0, m_Range.ymax = 100;
    } else if (unit == kUnitAbsorbance) {
        m_Range.ymin = 0, m_Range.ymax = 5;
    } else if (unit == kUnitDecibel) {
        m_Range.ymin = -40, m_Range.ymax = 10;
    } else if (unit == kUnitFullScale) {
        m_Range.ymin = 0, m_Range.ymax = d->Multiplier;
    } else if (unit == 0 || unit == 1) {
        // For the count units the upper limit depends on what the driver reports about the unit;
        // without a driver the answer counts as 0 and the lower limit is used.
        const DriverTable* driver = ViewDriver(0);
        int serial = 0, second = 0, fifo = 0, unitClass = 0, line = 0;
        const int info =
            driver ? driver->Call(&DriverTable::VRN_GetUnitInfo, &serial, &second, &fifo, &unitClass, &line)
                   : 0;
        m_Range.ymin = 0;
        m_Range.ymax = info != 0 ? 69632 : 17408;
    }
    ResetZoom();
    m_AutoscaleY = 0;
    ChartSetInt(m_Chart, YScaleMode, ManualScale);
    SetDouble(m_Chart, YMin, m_Range.ymin);
    SetDouble(m_Chart, YMax, m_Range.ymax);
    Redraw();
    FitXAxis();
    PushZoomState();
}

// Ends panning and gives the mouse back to the zoom box. Despite the name, the axis ranges stay as
// they are.
void CLumo32View::ResetZoom() {
    if (!m_Chart) return;
    ChartSetInt(m_Chart, PanActive, 0);
    ChartSetInt(m_Chart, MouseMode, MouseZoomBox);
    m_PanMode = 0;
    m_Drag = 0;
    Redraw();
}

void CLumo32View::ApplyScaleRange() {
    if (!m_Chart) return;
    ChartSetInt(m_Chart, XScaleMode, ManualScale);
    ChartSetInt(m_Chart, YScaleMode, ManualScale);
    SetDouble(m_Chart, XMin, m_Range.xmin);
    SetDouble(m_Chart, XMax, m_Range.xmax);
    SetDouble(m_Chart, YMin, m_Range.ymin);
    SetDouble(m_Chart, YMax, m_Range.ymax);
    Redraw();
}

void CLumo32View::SetScaleRange(double ymin, double ymax) {
    m_Range.ymin = ymin;
    m_Range.ymax = ymax;
    ApplyScaleRange();
}

// Starts the history afresh with the range the chart really shows, which may come from a graph
// file and not from m_Range. Without a chart, m_Range is used as it stands.
void CLumo32View::InitZoomRing() {
    m_Ring.current = m_Ring.newest = 0;
    if (m_Chart) {
        m_Range.xmin = GetDouble(m_Chart, XMin);
        m_Range.xmax = GetDouble(m_Chart, XMax);
        m_Range.ymin = GetDouble(m_Chart, YMin);
        m_Range.ymax = GetDouble(m_Chart, YMax);
    }
    m_Ring.entries[0] = m_Range;
}

// Records m_Range as the newest state, so set the range first. Pushing after an undo drops what
// could have been redone: going back from entry 3 to 1 and pushing writes entry 2 and makes it the
// newest. The modulo keeps the index inside the ring.
void CLumo32View::PushZoomState() {
    m_Ring.current = (m_Ring.current + 1) % kZoomRingEntries;
    m_Ring.newest = m_Ring.current;
    m_Ring.entries[m_Ring.current] = m_Range;
}

// Stops at the newest entry, so a redo with nothing ahead just applies the present entry again.
void CLumo32View::ZoomRedo() {
    m_Ring.current = std::min(m_Ring.current + 1, m_Ring.newest);
    m_Range = m_Ring.entries[m_Ring.current];
    ApplyScaleRange();
}

void CLumo32View::ZoomUndo() {
    m_Ring.current = std::max(m_Ring.current - 1, 0);
    m_Range = m_Ring.entries[m_Ring.current];
    ApplyScaleRange();
}

// Choosing the active mode again switches panning off. Choosing another mode first resets, which
// sets m_PanMode to 0, so the second test then switches the new mode on instead of ending there.
void CLumo32View::TogglePan(int mode) {
    if (!m_Chart) return;
    if (m_PanMode != 0 && m_PanMode != mode) ResetZoom();
    if (m_PanMode != 0) {
        ChartSetInt(m_Chart, PanActive, 0);
        ChartSetInt(m_Chart, MouseMode, MouseZoomBox);
        m_PanMode = 0;
        m_Drag = 0;
    } else {
        ChartSetInt(m_Chart, PanActive, 1);
        ChartSetInt(m_Chart, MouseMode, MousePan);
        m_PanMode = mode;
    }
    Redraw();
}

void CLumo32View::OnZoomWindow() {
    m_DataCursor = 0;
    ResetZoom();
    m_AutoscaleY = 0;
}

// Works as a toggle. When a scale is saved, only the flag is cleared, in the settings and in the
// profile; otherwise the present range is written as the initial scale for views set up from then
// on.
void CLumo32View::OnSetInitialScale() {
    CLumo32App* app = Lumo32App();
    if (!app) return;
    AppSettings& settings = app->m_Settings;
    if (settings.InitialScaleSaved) {
        settings.InitialScaleSaved = 0;
        app->WriteProfileInt("Settings", "InitialScaleSaved", 0);
        return;
    }
    WriteInitialScale(*app, settings, static_cast<float>(m_Range.xmin), static_cast<float>(m_Range.xmax),
                      static_cast<float>(m_Range.ymin), static_cast<float>(m_Range.ymax));
}

void CLumo32View::OnChartNotify(int event) {
    if (!m_Chart) return;
    if (event == kChartRightButton) {
        OnTracePopup();
        return;
    }
    // The user has drawn a zoom box. Its corners become the manual range, y autoscale is switched
    // off so that the next update does not undo the choice, and the range is pushed for undo.
    if (event == kChartZoomBox) {
        m_Range.xmin = GetDouble(m_Chart, ZoomXMin);
        m_Range.xmax = GetDouble(m_Chart, ZoomXMax);
        m_Range.ymin = GetDouble(m_Chart, ZoomYMin);
        m_Range.ymax = GetDouble(m_Chart, ZoomYMax);
        ChartSetInt(m_Chart, XScaleMode, ManualScale);
        ChartSetInt(m_Chart, YScaleMode, ManualScale);
        SetDouble(m_Chart, XMin, m_Range.xmin);
        SetDouble(m_Chart, XMax, m_Range.xmax);
        SetDouble(m_Chart, YMin, m_Range.ymin);
        SetDouble(m_Chart, YMax, m_Range.ymax);
        ResetZoom();
        m_AutoscaleY = 0;
        PushZoomState();
        return;
    }
    if (m_PanMode != 0 && event == kChartButtonDown) {
        int hotSpot[2] = {0, -1};
        int mouse[2] = {0, 0};
        // The first call, without a buffer, asks for the number of elements, so the two-element
        // arrays are filled only when both are there. Otherwise the defaults remain.
        if (ChartGetArray(m_Chart, HotSpot, nullptr) >= 2) ChartGetArray(m_Chart, HotSpot, hotSpot);
        if (ChartGetArray(m_Chart, MousePosition, nullptr) >= 2) ChartGetArray(m_Chart, MousePosition, mouse);
        // A drag starts only on the plot area or a trace. The graph coordinates under the mouse
        // are kept as the anchor for the whole drag.
        if (hotSpot[0] == kChartHotSpotPlotArea || hotSpot[0] == kChartHotSpotSubset) {
            ChartDeviceToGraph(m_Chart, mouse[0], mouse[1], &m_DragX, &m_DragY);
            m_Drag = 1;
        }
        return;
    }
    if (m_Drag && event == kChartButtonUp) {
        m_Drag = 0;
        return;
    }
    if (m_Drag && event == kChartMouseMove) {
        int mouse[2] = {0, 0};
        if (ChartGetArray(m_Chart, MousePosition, nullptr) >= 2) ChartGetArray(m_Chart, MousePosition, mouse);
        double gx = 0, gy = 0;
        ChartDeviceToGraph(m_Chart, mouse[0], mouse[1], &gx, &gy);
        // The range moves so that the anchor comes back under the mouse. With the anchor at 500
        // and the mouse now at 520, dx is -20 and a range of 400 to 800 becomes 380 to 780. The
        // anchor itself need not be updated.
        const double dx = m_DragX - gx, dy = m_DragY - gy;
        if (m_PanMode == 1 || m_PanMode == 3) {
            m_Range.xmin += dx;
            m_Range.xmax += dx;
            ChartSetInt(m_Chart, XScaleMode, ManualScale);
            SetDouble(m_Chart, XMin, m_Range.xmin);
            SetDouble(m_Chart, XMax, m_Range.xmax);
        }
        if (m_PanMode == 2 || m_PanMode == 3) {
            m_Range.ymin += dy;
            m_Range.ymax += dy;
            ChartSetInt(m_Chart, YScaleMode, ManualScale);
            SetDouble(m_Chart, YMin, m_Range.ymin);
            SetDouble(m_Chart, YMax, m_Range.ymax);
        }
        // The chart must take the new range before the next mouse move, because ChartDeviceToGraph
        // has to convert with the moved axes; with the old ones the same shift would be added
        // again.
        ChartReinitialize(m_Chart);
        ChartResetImage(m_Chart, 0, 0);
    }
}
