#pragma once
// The spectrum view: one per view of the configuration. It keeps the trace set (the live traces of its
// devices and stored traces, up to 256 on one common point count), shows them on its graph window, and
// carries the axis scaling, the zoom ring and the pan modes of that graph.
#include <memory>
#include <string>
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

constexpr int kMaxTraces = 256;
constexpr int kTraceValues = 4194304;  // 256 traces of up to 16,384 points
constexpr int kZoomRingEntries = 8;
constexpr int kChartControlId = 1001;
constexpr int kLabelChars = 48;
// The probe mode with an external light source (Raman): taking a background or reference does not restart
// the scan.
constexpr int kProbeExternalSource = 9;


struct ViewDeviceEntry {
    int device = 0;
    float wavelenStart = 200.0f;
    float wavelenStop = 2200.0f;
    int firstIndex = 0;
    int lastIndex = 0;
};

struct TraceSlot {
    int shown = 0;
    int reserved = 0;
    int index = 0;
    std::string name;
    int legend = 0;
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
    // points.
    float* GetTraceY(int t) const override;
    float* GetTraceX(int t) const override;
    int CountTracePoints(int t) const override;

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
    int ViewDeviceIndex(int k) const override;
    DeviceState* ViewDevice(int k) const override;
    DriverTable* ViewDriver(int k) const override;
    const RexidEntryPoints* ViewRexid() const override;
    bool SpectrumSaturated() const override;
    AppSettings* ProgramSettings() const override;
    std::vector<uint8_t> TraceSpcImage(int t) override;
    void StorePredictCalFilename(const std::string& path) override;
    std::string StoredPredictCalFilename() const override;
    void SetSavGolProcessing(int method, int points) override;
    void ShowFrameDialogBar(bool shown) override;
    // The analysis displays' latest prediction; null without them.
    const PlsResults* Prediction() const { return m_Extension ? m_Extension->Prediction() : nullptr; }

    void CreateChart();
    int IsChartCurrent() const;
    // The graph's subtitle says when the amplitude unit needs a reference that is not stored. Refreshed where
    // that can change: a unit or device change, a reference or background taken, a graph file opened.
    void RefreshReferenceNote();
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

    // Trace files (TraceCommands.cpp).
    void OnOpenTrace();
    int ManualFileOpenTrace(const std::vector<std::string>* names, int* lastIndex);
    void SaveTraceFile(const std::string& path, int first, int count, const TraceSections& sections,
                       const std::string& comment, bool spc);
    int WriteTrace(int t, const std::string& path, const TraceSections& sections, const std::string& comment,
                   bool spc);
    void OnTraceLogging();
    // Copies `count` traces with their headers from `source` on to `destination` on (append: after the
    // last trace).
    void CopyTraces(int source, int destination, int count, bool append);
    // Removes traces first..first+count-1; trace 0 is only cleared and the devices' live traces stay.
    void DeleteTraces(int first, int count);
    void OnTraceDisplay();
    void LogTraces(int a);

    // Graph, processing and printing commands (GraphCommands.cpp).
    // Deletes every trace but the live ones and empties trace 0.
    void RefreshGraph();
    void OnDeleteAllTraces();
    void OnRevert();
    void OnDerivative();
    // Trace t through the view's processing (the Derivative command's smoothing or derivative), when it is on.
    void ApplyTraceProcessing(int t);
    // The Wavelength Interpolation command; without the dialog the device's stored values are applied. 1 when
    // the device took the new axis, 0 after a message or Cancel.
    int CheckWavelengthRange(bool showDialog);
    void OnWavelengthUnits();
    // Zoom Settings, Zoom In and Zoom Out: the range dialog opened on the command's remembered range.
    void OnZoomRange(AxisRange& remembered);
    void OnDataCursor();
    void OnGraphSettings();
    void OnPrintGraph();
    void OnSerializePartial();
    // The trace popup of a right click on a subset; runs the chosen command on the frame's route.
    void OnTracePopup();
    // Writes the chart with its trace names to `path`; the configuration's save calls it for every view.
    void SaveGraphFile(const std::string& path);
    // Restores the view from its graph file at set-up; false (after the file's message) when it could not.
    bool OpenGraphFile();
    // Takes subset count, points and data back from the chart after an image was loaded.
    void LoadTracesFromChart();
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

    // The stability test (StabilityTest.cpp): its settings dialog, and on every redraw its periods.
    void OnStabilityTest();
    void ComputeStability();
    // Adds the current device's spectrum, or every buffered one in fill-buffer display; the new count.
    int AccumulateStabilitySpectrum();
    StabilityState m_Stability;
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
    // The serial numbers of the view's devices, shown as the chart title.
    std::string m_SerialText;
    TraceSampling MakeTraceSampling() const;
    // The spectrum-file object, created on first use.
    CTDatrixDispatch* Datrix();
    TraceHeaderVector m_Headers;
    TraceLogger m_Logger;
    std::string m_LastTraceFolder;
    std::unique_ptr<CTDatrixDispatch> m_Datrix;
    bool m_DatrixTried = false;

    // Trace set and chart.
    std::unique_ptr<float[]> m_X, m_Y;
    int m_PointsPerTrace = 0;
    int m_TraceCount = 1;
    TraceSlot m_Slots[kMaxTraces];
    int m_ShownList[kMaxTraces] = {};
    int m_LegendList[kMaxTraces] = {};
    ChartHandle m_Chart = nullptr;

    // What the view shows.
    int m_ViewDefinition = 0;
    int m_ViewMode = 1;
    std::string m_Caption;
    int m_DeviceCount = 0;
    ViewDeviceEntry m_DeviceList[kViewDevices];
    int m_JoinOrder[kViewDevices] = {};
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
    // Stabilisation waits before a background and a reference, milliseconds.
    int m_BgWaitMsec = 1000;
    int m_RefWaitMsec = 5000;
    // Probe accessory state the acquisition commands follow.
    int m_ProbeMode = 0;
    int m_ExtSourceOn = 0;
    int m_ProbeFlag = 0;
    int m_DualbeamFlag = 0;
    // "Log Cal Peaks": each new spectrum is logged as a calibration-source spectrum.
    int m_LogCalPeaks = 0;
    float m_StdDev = 0.0f;
    // The analysis displays: peaks, colorimetry, identification.
    std::unique_ptr<CViewExtension> m_Extension;

    // Scaling, zoom and pan.
    AxisRange m_Range;
    int m_AutoscaleY = 0;
    int m_PanMode = 0;
    int m_Drag = 0;
    double m_DragX = 0, m_DragY = 0;
    ZoomRing m_Ring;
    int m_DataCursor = 0;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    const DeviceState* Device(int entry) const;
    void FillTraceSet();
    void SendShownList();
    // Mode 2: first and last index of every entry and the order their devices are joined in.
    void ComputeJoin();
    int JoinIntoTrace0();
    // Copies device data into trace `t`, padding to the points per trace; returns the points copied.
    int CopyDeviceTrace(int t, const DeviceState& device, const float* y);
    void SendAllData();
    void SetCaption(const std::string& caption);
    // "Device %d", or "Devices(" with the device numbers joined by "," (mode 2) or "+" (mode 3).
    std::string ViewCaption() const;
    // The end of the set-up after the graph file was loaded: its ranges stay unless the setup is new.
    void FinishGraphFileSetUp();
    void ApplyInitialScale();
    // The chart is shown unless the "HideGraph" setting asks otherwise; the analysis displays start.
    void ShowChartAfterSetUp();
    void ApplyEndOfSetup();
    void AddCommands();
    void AddTraceCommands();
    void AddGraphCommands();
    // The live traces no trace deletion removes: one per device in a view of one subset per device, the
    // buffered spectra in show-all display, else 1.
    int LiveTraceCount() const;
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

    bool m_FirstSpectrumDrawn = false;
    // The device and amplitude unit the missing-reference note was last refreshed for.
    std::pair<int, int> m_ReferenceNoteFor{-1, -1};
};
