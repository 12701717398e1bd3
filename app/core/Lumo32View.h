#pragma once
// The spectrum view: one per view of the configuration. It keeps the trace set (the live traces of its
// devices and stored traces, up to 256 on one common point count), shows them on its graph window, and
// carries the axis scaling, the zoom ring and the pan modes of that graph.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TDatrixDispatch.h"
#include "TraceFile.h"
#include "TraceLogging.h"
#include "chart/Chart.h"
#include "chart/ChartProperties.h"
#include "SubsetColours.h"
#include "StabilityTest.h"
#include "ViewExtension.h"
#include "ui/Document.h"

class CLumo32Doc;
struct DeviceState;
struct DriverTable;

constexpr int kMaxTraces = 256;
constexpr int kTraceValues = 4194304;  // 256 traces of up to 16,384 points
constexpr int kZoomRingEntries = 8;
constexpr int kChartControlId = 1001;
constexpr int kLabelChars = 48;
// The probe mode with an external light source (Raman): taking a background or reference does not restart
// the scan.
constexpr int kProbeExternalSource = 9;
// The update hint of a change of amplitude unit that converted the view's traces where they stand.
constexpr long kHintTracesConverted = 2;


struct ViewDeviceEntry {
    int device = 0;
    float wavelenStart = 200.0f;
    float wavelenStop = 2200.0f;
    int firstIndex = 0;
    int lastIndex = 0;
};

// Entry k of a view's device list: the device's configuration index, its record and its driver table.
struct ViewDeviceRef {
    int index;
    DeviceState& device;
    DriverTable& driver;
};

// The current device's wavelength interpolation: the axis step, end and start, raw calibration (no
// interpolation), and whether the stored traces are interpolated on to the new axis too.
struct WavelengthRange {
    float step = 0, end = 0, start = 0;
    int rawCalibration = 0;
    int applyToAll = 1;
};

// The zoom commands that remember the range their dialog last applied.
enum class ZoomRangeCommand { Settings, In, Out };

struct TraceSlot {
    int shown = 0;
    int reserved = 0;
    int index = 0;
    std::string name;
    int legend = 0;

    // Whether the trace's values are the view's processing output (the Derivative command's smoothing or
    // derivative), so they are not run through it twice. Only the view sets it: where the processing writes
    // the values; every other write of them clears it.
    bool HoldsProcessing() const { return m_Processed; }

  private:
    friend class CLumo32View;
    bool m_Processed = false;
    // What the processing read and what it wrote: while the trace holds that output, a change of unit
    // converts the values it was taken from, and the processing runs again on the converted ones.
    std::vector<float> m_Unprocessed, m_Output;
};

struct ZoomRing {
    AxisRange entries[kZoomRingEntries];
    int current = 0;
    int newest = 0;
};

class CLumo32View : public ui::CView, public CAnalysisHost {
    Q_OBJECT
  public:
    explicit CLumo32View(QWidget* parent = nullptr);
    ~CLumo32View() override;
    CLumo32Doc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnUpdate(ui::CView* sender, long hint, void* hintObject) override;

    // The trace set: start of trace t in the y and x arrays (null when t is 256 or more) and its valid
    // points. The y values are read here and written only through TraceValuesToWrite, TraceValuesToConvert
    // or ReplaceTraceSet, which keep the trace's processing state.
    const float* GetTraceY(int t) const override;
    float* GetTraceX(int t) const override;
    int CountTracePoints(int t) const override;
    // Trace t's y values to write new values over: they no longer hold the view's processing.
    float* TraceValuesToWrite(int t);
    // Trace t's y values to convert where they stand (a change of amplitude unit). A trace holding the view's
    // processing gives back the values the processing read (a derivative is no count to convert) and takes
    // the processing again when it is plotted.
    float* TraceValuesToConvert(int t);
    // The whole x and y arrays filled anew by `fill` (a file that replaces every trace): when it wrote (a
    // positive answer, which is returned) no trace holds the view's processing.
    int ReplaceTraceSet(const std::function<int(float* x, float* y)>& fill);

    // The view's current device (entry 0 of its device list), or null without a document.
    DeviceState* CurrentDevice() const;

    // What the analysis displays see of the view (ViewAnalysisHost.cpp).
    void AddAnalysisCommand(ui::UINT id, std::function<void()> handler) override;
    void AddAnalysisCommandUI(ui::UINT id, std::function<void(ui::CCmdUI&)> update) override;
    ChartHandle AnalysisChart() const override { return m_Chart; }
    int ViewKind() const override { return m_ViewMode; }
    int PointsPerTrace() const override { return m_PointsPerTrace; }
    int TraceCount() const override { return m_TraceCount; }
    AxisRange ScaleRange() const override { return m_Range; }
    int ViewDeviceCount() const override { return m_DeviceCount; }
    // The one device lookup of the program: entry k (0 <= k < ViewDeviceCount()) of the view's device list,
    // with its configuration index, record and driver table; nothing without a document or such an entry.
    // ViewDeviceIndex, ViewDevice, ViewDriver, CurrentDevice and ViewDevices all answer through it.
    std::optional<ViewDeviceRef> ViewDeviceAt(int k) const;
    // The devices of the view in list order; empty without a document.
    std::vector<ViewDeviceRef> ViewDevices() const;
    int ViewDeviceIndex(int k) const override;
    DeviceState* ViewDevice(int k) const override;
    DriverTable* ViewDriver(int k) const override;
    const RexidEntryPoints* ViewRexid() const override;
    bool SpectrumSaturated() const override;
    AppSettings* ProgramSettings() const override;
    std::vector<uint8_t> TraceSpcImage(int t) override;
    void StorePredictCalFilename(const std::string& path) override;
    std::string StoredPredictCalFilename() const override;
    std::string TraceFileName(int t) const override;
    void SetSavGolProcessing(int method, int points) override;
    void ShowFrameDialogBar(bool shown) override;
    // The analysis displays' latest prediction; null without them.
    const PlsResults* Prediction() const { return m_Extension ? m_Extension->Prediction() : nullptr; }

    void CreateChart();
    int IsChartCurrent() const;
    // The graph's subtitle says when the amplitude unit needs a reference that is not stored. Refreshed where
    // that can change: a unit or device change, a reference or background taken, a graph file opened.
    void RefreshReferenceNote();
    // The dialog bar, units box and y label from the current device's driver.
    void ShowUnitState();
    // Whether trace t's values differ anywhere: a flat trace has nothing to fit a scale to.
    bool TraceHoldsSignal(int t) const;
    // ChartReinitialize, ChartResetImage and a repaint.
    void Redraw() override;
    int UpdateLegend(int flag);
    void SetLegendStyle(int style);
    void ShowTraces(int first, int count);
    void HideTraces(int first, int count);

    void FitXAxis();
    void FitYAxis();
    void OnZoomDefault() override;
    void ResetZoom() override;
    void PushZoomState();
    void ApplyScaleRange();
    // Zoom Fit X, Y or XY: the fitted ranges become the newest zoom state.
    void ZoomFit(bool x, bool y);
    void SetScaleRange(double ymin, double ymax);
    void InitZoomRing();
    void ZoomUndo();
    void ZoomRedo();
    void TogglePan(int mode);
    void OnZoomWindow();
    // Keeps the current ranges as the scale every view starts with, or forgets the kept one.
    void OnSetInitialScale();
    // The graph's mouse events: zoom box, pan drag.
    void OnChartNotify(int event);

    // Trace files (Lumo32ViewTraces.cpp).
    void OnOpenTrace();
    int ManualFileOpenTrace(const std::vector<std::string>* names, int* lastIndex);
    void SaveTraceFile(const std::string& path, int first, int count, const TraceSections& sections,
                       const std::string& comment, bool spc);
    int WriteTrace(int t, const std::string& path, const TraceSections& sections, const std::string& comment,
                   bool spc);
    // Copies `count` traces with their headers from `source` on to `destination` on (append: after the
    // last trace).
    void CopyTraces(int source, int destination, int count, bool append);
    // Removes traces first..first+count-1; trace 0 is only cleared and the devices' live traces stay.
    void DeleteTraces(int first, int count);
    void LogTraces(int a);
    // Says that Trace Logging stopped because `path` could not be written.
    void SayLoggingStopped(const std::string& path);
    // The live traces no trace deletion removes: one per device in a view of one subset per device, the
    // buffered spectra in show-all display, else 1.
    int LiveTraceCount() const;

    // Graph, processing and printing (Lumo32ViewGraph.cpp).
    // Deletes every trace but the live ones and empties trace 0.
    void RefreshGraph();
    void OnDeleteAllTraces();
    void OnRevert();
    // "Revert (No Processing)": the Derivative command's smoothing or derivative off, in the view and in the
    // drivers that filter every new spectrum, then the last spectrum again as it was measured.
    void OnRevertNoProcessing();
    // The Derivative command's choice: method 0 off (the last spectrum again without it), else the smoothing
    // (1) or derivative order + 1 over `points` points, on trace `trace` or on all traces.
    void ApplyDerivative(int method, int points, int trace, int allTraces);
    // Trace t through the view's processing (the Derivative command's smoothing or derivative), when it is on.
    void ApplyTraceProcessing(int t);
    // Whether the view's processing runs on trace t: the live trace (or every buffered spectrum shown) unless
    // the driver's online filter has run on it, and the stored traces the Derivative command was applied to
    // (every one with "Apply Method to All Traces").
    bool ProcessingCovers(int t) const;
    // Whether trace t holds the processing's output: the values it wrote, or a unit conversion of them,
    // so it is not run through it twice.
    bool HoldsProcessing(int t) const { return t >= 0 && t < kMaxTraces && m_Slots[t].HoldsProcessing(); }
    // The current device's interpolation as stored; nothing without a device, its driver or the traces.
    std::optional<WavelengthRange> StoredWavelengthRange() const;
    // The current device takes `range` as its wavelength axis. 1 when it took it, 0 after a message.
    int ApplyWavelengthRange(const WavelengthRange& range);
    // The device's stored interpolation applied again.
    int CheckWavelengthRange();
    // The range Zoom Settings, Zoom In or Zoom Out last applied, and a new one: the graph shows it, the command
    // remembers it and the zoom ring keeps it.
    const AxisRange& RememberedZoomRange(ZoomRangeCommand which) const;
    void ZoomToRange(ZoomRangeCommand which, const AxisRange& range);
    void OnDataCursor();
    void OnGraphSettings();
    void OnPrintGraph();
    void OnSerializePartial();
    // The trace popup of a right click on a subset; runs the chosen command on the frame's route.
    void OnTracePopup();
    // The graph file of the chart with its trace names, which the configuration's save writes with the
    // configuration as one set; nothing without a chart.
    std::optional<std::string> GraphFileBytes() const;
    // Restores the view from its graph file at set-up; false (after the file's message) when it could not.
    bool OpenGraphFile();
    // Takes subset count, points and data back from the chart after an image was loaded.
    void LoadTracesFromChart();
    // Takes the trace count and points per trace from the chart after traces were read into it, with a
    // header for each trace.
    void TakeCountsFromChart();
    // Counts traces up to `count` after the chart took traces directly.
    void CountTracesUpTo(int count) { m_TraceCount = std::max(m_TraceCount, count); }
    // Trace 0 becomes the moving standard deviation of 32 points of itself; a copy goes to trace 1.
    void ComputeNoiseTrace();
    // The statistics of trace 0 shown in the "Std:" pane of the calibration edition.
    void ComputeTraceStatistics();
    // Puts a trace into chart slot `slot`, shows it and keeps the trace count, point count and headers in
    // step with the chart; false, with nothing shown, when the slot or the data cannot be taken (an empty
    // trace is taken).
    bool PlaceTrace(const float* x, const float* y, int count, int slot);
    // PlaceTrace, telling the user when it fails: 1, or 0 after "Could not create trace.".
    int CreateTrace(const float* x, const float* y, int count, int slot);

    // Stabilisation waits before a background and a reference, milliseconds.
    int BgWaitMsec() const { return m_BgWaitMsec; }
    int RefWaitMsec() const { return m_RefWaitMsec; }
    void SetStabilisationWaits(int bgMsec, int refMsec) { m_BgWaitMsec = bgMsec, m_RefWaitMsec = refMsec; }
    // Probe accessory state the acquisition commands follow.
    int ProbeMode() const { return m_ProbeMode; }
    void SetProbeMode(int mode) { m_ProbeMode = mode; }
    int ProbeFlag() const { return m_ProbeFlag; }
    void SetProbeFlag(int flag) { m_ProbeFlag = flag; }
    int ExtSourceOn() const { return m_ExtSourceOn; }
    void SetExtSourceOn(int on) { m_ExtSourceOn = on; }
    int DualbeamFlag() const { return m_DualbeamFlag; }
    // "Log Cal Peaks": each new spectrum is logged as a calibration-source spectrum.
    int LogCalPeaks() const { return m_LogCalPeaks; }
    void ToggleLogCalPeaks() { m_LogCalPeaks = m_LogCalPeaks ? 0 : 1; }

    // What the view shows and how.
    int ViewDefinitionIndex() const { return m_ViewDefinition; }
    // Entry k of the view's device list (0 <= k < kViewDevices).
    const ViewDeviceEntry& DeviceEntry(int k) const { return m_DeviceList[k]; }
    // Mode 2: the entry joined j-th into trace 0.
    int JoinOrder(int j) const { return m_JoinOrder[j]; }
    const std::string& Caption() const { return m_Caption; }
    // The serial numbers of the view's devices, shown as the chart title.
    const std::string& SerialText() const { return m_SerialText; }
    void SetSerialText(const std::string& text) { m_SerialText = text; }
    const std::string& GraphFilePath() const { return m_GraphFilePath; }
    void SetGraphFilePath(const std::string& path) { m_GraphFilePath = path; }
    const std::string& LastTraceFolder() const { return m_LastTraceFolder; }
    void SetLastTraceFolder(const std::string& folder) { m_LastTraceFolder = folder; }
    // Buffer display: the fill value and whether every buffered spectrum is shown; a change rebuilds the
    // chart at the next update.
    int FillValue() const { return m_FillValue; }
    int ShowAll() const { return m_ShowAll; }
    int ChartRebuild() const { return m_ChartRebuild; }
    void SetBufferDisplay(int fill, int showAll) {
        m_FillValue = fill, m_ShowAll = showAll, m_ChartRebuild = 1;
    }
    int BufferedTraceCount() const { return m_BufferedTraceCount; }
    void SetBufferedTraceCount(int count) { m_BufferedTraceCount = count; }
    double PlottingThreshold() const { return m_PlottingThreshold; }
    void SetPlottingThreshold(double threshold) { m_PlottingThreshold = threshold; }
    int ConvertTraces() const { return m_ConvertTraces; }
    void SetConvertTraces(int convert) { m_ConvertTraces = convert; }
    float StdDev() const { return m_StdDev; }
    int StatisticsDisplay() const { return m_StatisticsDisplay; }
    void SetStatisticsDisplay(int shown) { m_StatisticsDisplay = shown; }
    int PredictHeaderRestricted() const { return m_PredictHeaderRestricted; }
    void SetPredictHeaderRestricted(int restricted) { m_PredictHeaderRestricted = restricted; }
    // The subset of the last right click on the graph, -1 for none.
    int ClickedSubset() const { return m_ClickedSubset; }
    void SetClickedSubset(int subset) { m_ClickedSubset = subset; }
    int DataCursor() const { return m_DataCursor; }
    // The ranges Zoom Settings, Zoom In and Zoom Out last applied.
    const AxisRange& ZoomSettingsRange() const { return m_ZoomSettingsRange; }
    const AxisRange& ZoomInRange() const { return m_ZoomInRange; }
    const AxisRange& ZoomOutRange() const { return m_ZoomOutRange; }
    int DerivativeOrder() const { return m_DerivativeOrder; }
    int DerivativePoints() const { return m_DerivativePoints; }
    int DerivativeTrace() const { return m_DerivativeTrace; }
    int DerivativeAll() const { return m_DerivativeAll; }

    // The stability test (StabilityTest.cpp): started or stopped as its settings dialog chose, and on every
    // redraw its periods.
    void StartStabilityTest(bool enabled, int sampleLength);
    void ComputeStability();
    // Adds the current device's spectrum, or every buffered one in fill-buffer display; the new count.
    int AccumulateStabilitySpectrum();
    // The stability test's running state.
    const StabilityState& Stability() const { return m_Stability; }
    TraceSampling MakeTraceSampling() const;
    // The spectrum-file object, created on first use.
    CTDatrixDispatch* Datrix();

    // The header of every trace, as read from its file or taken at its scan.
    const TraceHeaderVector& Headers() const { return m_Headers; }
    // Trace t's header to fill in, made (empty) when the view holds none for it yet.
    TraceHeader& EditHeader(int t);
    // Trace logging: its settings and the files it saved.
    const TraceLogger& Logger() const { return m_Logger; }
    // New trace logging settings, taken as the Trace Logging dialog's OK takes them: the series starts again.
    void SetTraceLogging(const TraceLoggingSettings& settings);

    // The whole trace arrays, trace after trace (GetTraceX/GetTraceY give one trace).
    float* TraceX() const { return m_X.get(); }
    const float* TraceY() const { return m_Y.get(); }
    const TraceSlot& Slot(int t) const { return m_Slots[t]; }
    // The name trace t shows in the legend, and whether the legend shows it; UpdateLegend redraws the legend.
    void SetTraceName(int t, const std::string& name) { m_Slots[t].name = name; }
    void SetTraceLegend(int t, const std::string& name, int shown) {
        m_Slots[t].name = name, m_Slots[t].legend = shown;
    }
    // Entry k of the legend: the trace it names.
    int LegendEntry(int k) const { return m_LegendList[k]; }
    ChartHandle Chart() const { return m_Chart; }

    // The analysis displays (peaks, colorimetry, identification); null without them.
    CViewExtension* Extension() const { return m_Extension.get(); }
    void InstallExtension(std::unique_ptr<CViewExtension> extension) { m_Extension = std::move(extension); }

    // The view's x and y ranges; ApplyScaleRange puts them on the graph.
    void SetRanges(const AxisRange& range) { m_Range = range; }
    // The pan mode (0: none) and whether a pan drag is under way.
    int PanMode() const { return m_PanMode; }
    int Dragging() const { return m_Drag; }
    const ZoomRing& Ring() const { return m_Ring; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FillTraceSet();
    void SendShownList();
    // Mode 2: first and last index of every entry and the order their devices are joined in.
    void ComputeJoin();
    // The points of the joined trace the entries give.
    int JoinedPoints() const;
    int JoinIntoTrace0();
    // A full rebuild of a view of `live` live traces at `points` points per trace: the stored traces that
    // follow them stay, every point of them.
    void KeepStoredTraces(int points, int live);
    // The points of the longest trace from `live` on, up to its last point that holds a value.
    int StoredTracePoints(int live) const;
    // The points per trace live traces of `livePoints` points and the stored traces behind them need.
    int PointsWithStoredTraces(int livePoints) const;
    // Copies device data into trace `t`, padding to the points per trace; returns the points copied.
    int CopyDeviceTrace(int t, const DeviceState& device, const float* y);
    void SendAllData();
    void SetCaption(const std::string& caption);
    // "Device %d", or "Devices(" with the device numbers joined by "," (mode 2) or "+" (mode 3).
    std::string ViewCaption() const;
    // The end of the set-up after the graph file was loaded: its ranges stay unless the setup is new.
    void FinishGraphFileSetUp();
    // The amplitude unit the graph file's traces were saved in, put in force.
    void TakeGraphUnit();
    void ApplyInitialScale();
    // The chart is shown unless the "HideGraph" setting asks otherwise; the analysis displays start.
    void ShowChartAfterSetUp();
    void ApplyEndOfSetup();
    void AddCommands();
    void AddTraceCommands();
    void AddGraphCommands();
    // Each device's last raw spectrum through the settings now in effect (the program's device settings).
    void ReprocessDevices();
    // Makes room for `count` buffered spectra at the front, moving the stored traces behind them.
    void PlaceBufferedTraces(int count);
    // The trace logging step of a finished scan: buffered spectra, every shown trace, or trace 0.
    void LogAcquiredTraces();
    // The ranges a view opens with can come from a graph that held no spectrum (the one kept at the last
    // exit, before any scan) or from a unit without its wavelength file: a first spectrum mostly off them is
    // fitted, as Fit XY would.
    void FitFirstSpectrumOffScreen();
    bool Shown() const { return m_Chart && m_ChartShown; }
    void StabilityTrace(const float* x, const std::vector<float>& y, int slot);
    // Start of trace t in the y array, to write (null when t is 256 or more); the writer keeps the trace's
    // processing state.
    float* ValuesOf(int t) const;
    // Traces first..first+count-1 hold values the view's processing did not write.
    void ForgetProcessing(int first, int count);
    // Whether trace t holds the output the processing last wrote there, unchanged since.
    bool HoldsOwnOutput(int t) const;
    // Reads trace files into the traces from `slot` on (graph files: `graphCount` traces from `graphSource`,
    // -1 for all); 0 after an ASCII file that could not be read, else 1.
    int OpenTraceFiles(const std::vector<std::string>& names, int slot, int graphSource, int graphCount,
                       int* lastIndex);

    StabilityState m_Stability;
    TraceHeaderVector m_Headers;
    TraceLogger m_Logger;

    // Trace set and chart.
    std::unique_ptr<float[]> m_X, m_Y;
    TraceSlot m_Slots[kMaxTraces];
    int m_ShownList[kMaxTraces] = {};
    int m_LegendList[kMaxTraces] = {};
    ChartHandle m_Chart = nullptr;

    // The analysis displays: peaks, colorimetry, identification.
    std::unique_ptr<CViewExtension> m_Extension;

    // Scaling, zoom and pan.
    AxisRange m_Range;
    int m_PanMode = 0;
    int m_Drag = 0;
    ZoomRing m_Ring;

    bool m_FirstSpectrumDrawn = false;
    // The device, amplitude unit and integration time the unit's note was last refreshed for.
    std::tuple<int, int, float> m_ReferenceNoteFor{-1, -1, 0.0f};
    int m_PointsPerTrace = 0;
    int m_TraceCount = 1;
    int m_ViewMode = 1;
    int m_DeviceCount = 0;
    ViewDeviceEntry m_DeviceList[kViewDevices];
    int m_JoinOrder[kViewDevices] = {};
    AxisRange m_ZoomInRange, m_ZoomOutRange, m_ZoomSettingsRange;
    int m_DerivativePoints = 5;
    int m_DerivativeOrder = -1;  // -1: off
    int m_DerivativeTrace = 0;
    int m_DerivativeAll = 0;
    int m_ClickedSubset = -1;
    int m_StatisticsDisplay = 0;
    // Set where the device settings allow the predict header only with trace 0 alone.
    int m_PredictHeaderRestricted = 0;
    std::string m_GraphFilePath;
    std::string m_SerialText;
    std::string m_LastTraceFolder;
    std::unique_ptr<CTDatrixDispatch> m_Datrix;
    bool m_DatrixTried = false;
    int m_ViewDefinition = 0;
    std::string m_Caption;
    int m_PlotFlag = 1;
    int m_ShowAll = 0;
    int m_BufferedTraceCount = 1;
    // The first traces that hold the buffered spectra in show-all display; the stored traces follow them.
    int m_BufferedTracesShown = 1;
    int m_FillValue = 0;
    int m_ChartRebuild = 0;
    int m_ChartShown = 0;
    double m_PlottingThreshold = 1e20;
    // Whether stored traces are converted along when the amplitude unit changes: the answer last given in
    // the "Amplitude Calibration" dialog; -1 before the first, when no unit change converts anything.
    int m_ConvertTraces = -1;
    float m_StdDev = 0.0f;
    int m_AutoscaleY = 0;
    double m_DragX = 0, m_DragY = 0;
    int m_DataCursor = 0;
    int m_BgWaitMsec = 1000;
    int m_RefWaitMsec = 5000;
    int m_ProbeMode = 0;
    int m_ExtSourceOn = 0;
    int m_ProbeFlag = 0;
    int m_DualbeamFlag = 0;
    int m_LogCalPeaks = 0;
    // The processing filter's input copy, kept so live frames do not allocate one each.
    std::vector<float> m_ProcessingInput;
};
