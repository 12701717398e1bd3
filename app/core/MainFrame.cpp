/*
 * Builds the main window and runs the measuring from it: status panes, signal bar, command
 * handlers, the timed scan and the longer acquisition procedures. A scan tick goes from OnTimer
 * through ScanTick to StepDevice, which brings each device record of the active view up to date,
 * after which the views are redrawn. Procedures stop the scan, prepare the units through driver
 * calls, poll until the units report an end, put the units back and restart the scan. The two
 * sides share flags: m_ScanTimer says that a scan is on, m_SingleScan that it ends with its first
 * complete sample. Commands that could reach a driver are refused while a worker owns a device,
 * and closing the window waits for running procedures.
 */
#include "MainFrame.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

#include "DeviceState.h"
#include "DialogBar.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "EpochSeconds.h"
#include "FirmwarePane.h"
#include "ConvertStep.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainToolbar.h"
#include "OsVersionCode.h"
#include "ProcedureRun.h"
#include "ProgressDlg.h"
#include "RawSaturation.h"
#include "RefBgPromptDlg.h"
#include "Resource.h"
#include "SerialTitle.h"
#include "ValueDlg.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"
#include "ui/DocTemplate.h"

namespace {

// Serves both as the upper clamp of a scanned maximum and as the 100 % mark of the signal text, so
// the bar and the text stay on one scale.
constexpr float kSaturatedCounts = kSaturationCeiling;
// Twice 255: the lower half of the bar raises red from 0 to 255 and the upper half lowers green
// from 255 to 0, one colour step per bar position.
constexpr int kSignalBarMax = 510;
// The bar is full from 510 * 128 = 65280 counts; the largest 16-bit value, 65535, gives 511 and is
// limited to 510.
constexpr int kCountsPerBarStep = 128;
// Period of the status timer and of the log timer. LogTick compares clock seconds with the next
// log time, so the log interval itself does not depend on this period.
constexpr ui::UINT kStatusPeriodMs = 1000;
// The log is written on a tick of a one-second timer; a day is the longest gap a log of temperatures keeps.
constexpr int kMinLogInterval = 1;
constexpr int kMaxLogInterval = 86400;
// A calibration run takes seconds and keeps a spectrum file: one a minute at most.
constexpr int kMinAutocalLogInterval = 60;
// The column order, and the tab before the line end, must match the line LogTemperatures formats;
// change both together.
constexpr const char* kTemperatureLogHeader = "Time\tArrayC\tBoardC\tTECA\tOpticC\t\n";
// Largest change of the shown array temperature per reading while the filter is at work.
constexpr float kFilterStep = 0.02f;
// A jump beyond this is taken over at once. With steps of 0.02 the filter would need 200 readings
// to follow a change of 4 degrees.
constexpr float kFilterLimit = 4.0f;
constexpr int kProbeReferenceMode = 8;
constexpr int kUnitClassNir = 1;
constexpr int kUnitClassArea = 5;
constexpr int kUnitClassNoTemperatures = 4;
constexpr int kNirLineSize = 128;
constexpr int kNirSecondValue = 160005;
constexpr ui::UINT kTaskModal = 0x2000;
constexpr ui::UINT kIconExclamation = 0x30;

// The answer goes into m_BufferedMode when FillBuffer stores a spectrum; it does not decide
// whether the spectrum is stored.
bool BufferMode(int mode) {
    return mode == 1 || (mode >= 8 && mode <= 14);
}

// A temperature pane's text: empty for a reading the unit has no sensor for.
std::string TemperatureText(const char* format, float reading) {
    // The exact float comparison is meant: kNoSensorReading is a marker value, not a measurement
    // that could be off by a rounding error.
    return reading == kNoSensorReading ? std::string() : plat::CrtFormat(format, static_cast<double>(reading));
}

}  // namespace

// Reduces one device's raw counts to the saturation flags, a message and a 16-bit maximum for the
// signal bar. A negative count is treated as zero, since cast to size_t it would become a huge
// length.
SaturationScan ScanRawCounts(const float* counts, int count, int device) {
    const RawCountsScan raw = ScanRawSaturation(counts, count > 0 ? static_cast<size_t>(count) : 0);
    SaturationScan scan;
    scan.high = raw.high;
    scan.low = raw.low;
    // Both flags can be set by one scan, yet the message names a single kind, the one in raw.last.
    // Callers that need to know about both must read high and low.
    if (raw.last != Saturation::None)
        scan.message =
            plat::CrtFormat("Device %d Saturated %s", device, raw.last == Saturation::High ? "HIGH" : "LOW");
    // With high saturation the ceiling replaces the measured maximum, so the bar shows the full
    // saturation level whatever the scan reported as its largest value.
    const float maximum = raw.high ? kSaturatedCounts : raw.maximum;
    // The clamp must come before the cast: converting a negative or too large float to uint16_t is
    // undefined in C++.
    scan.maximum = static_cast<uint16_t>(std::clamp(maximum, 0.0f, kSaturatedCounts));
    return scan;
}

// Turns a maximum into a bar position and a colour that runs from green over yellow to red. 12800
// counts give position 100 with red 100 and green 255; 51200 give 400 with red 255 and green 510 -
// 400 = 110; 65535 gives 510, pure red. Red sits in the low byte and green in the next one, which
// is how ShowSignal unpacks them.
SignalLevel SignalBarLevel(uint16_t maximum) {
    SignalLevel level;
    level.position = std::min(maximum / kCountsPerBarStep, kSignalBarMax);
    const int red = std::min(level.position, 255);
    const int green = level.position < 255 ? 255 : kSignalBarMax - level.position;
    level.colour = red | (green << 8);
    return level;
}

// Damps small noise without hiding real changes. With step 0.02, limit 4 and a previous value of
// 20.0, a reading of 20.01 is taken as it is, 21.0 moves the value to 20.02, and 25.0 is taken at
// once because the difference exceeds the limit.
float FilterTemperature(float reading, float previous, float step, float limit) {
    const float d = reading - previous;
    if (d == 0.0f) return previous;
    if (std::fabs(d) < step || std::fabs(d) > limit) return reading;
    return d > 0 ? previous + step : previous - step;
}

// The array temperature filter starts switched on except in the calibration edition. The
// application's parts are optional: a factory that is not set leaves its member unset, so users of
// m_Procedures and m_AutoCal test them first.
CMainFrame::CMainFrame() {
    m_AutoShutter = Settings().AutoShutter;
    m_ArrayCFilter = Settings().Calversion != kCalibrationEdition ? 1 : 0;
    AddCommands();
    if (const CLumo32App* app = Lumo32App()) {
        for (const auto& addCommands : app->Parts().frameCommands) addCommands(*this);
        if (app->Parts().makeProcedures) m_Procedures = app->Parts().makeProcedures(*this);
        if (app->Parts().makeFrameExtension) m_Extension = app->Parts().makeFrameExtension(*this);
        if (app->Parts().makeAutoCalCommands) m_AutoCal = app->Parts().makeAutoCalCommands(*this);
    }
}

CMainFrame::~CMainFrame() {
    // The dialog bar goes first: its edits lose the focus while the bars are torn down, and a focus-lost
    // handler must not reach into a frame whose MDI area is half destroyed.
    delete FindDialogBar(*this);
}

bool CMainFrame::PreCreateWindow(ui::CREATESTRUCT& cs) {
    cs.style = ui::WS_OVERLAPPEDWINDOW | ui::WS_MAXIMIZE | ui::FWS_ADDTOTITLE;
    return true;
}

// Builds the toolbar, the status panes and the signal bar, then hands the finished bar to the
// dialog bar. The sample texts given to SetIndicators set the pane widths, so a longer value
// format needs a longer sample.
int CMainFrame::OnCreate() {
    CreateMainToolbar(*this);
    // Message pane, then the temperature panes, the standard pane and the firmware pane, each sized by its
    // text.
    SetIndicators({"", "ArrayC: -00.0", "BoardC: 00.0", "TECA: -0.00", "OpticC: -00.00", "Std: 0.000000000",
                   "Firmware:"});
    SetPaneText(kMessagePane, "Ready");

    auto* bar = new QToolBar(this);
    bar->setObjectName(QString("dialogbar%1").arg(IDD_DIALOGBAR));
    bar->setMovable(false);
    m_SignalText = new QLabel("Signal Level:", bar);
    m_SignalText->setObjectName(QString("control%1").arg(IDC_SIGNAL_TEXT));
    m_SignalText->setMinimumWidth(120);
    m_SignalBar = new QProgressBar(bar);
    m_SignalBar->setObjectName(QString("control%1").arg(IDC_SIGNAL_BAR));
    // The range equals the positions SignalBarLevel produces, so ShowSignal can set a position
    // without scaling it.
    m_SignalBar->setRange(0, kSignalBarMax);
    m_SignalBar->setTextVisible(false);
    m_SignalBar->setFixedWidth(200);
    auto* autoConfigure = new QPushButton("Auto Configure", bar);
    // WatchWorkers finds the button by this object name to disable it while a worker owns a
    // device; the two names must change together.
    autoConfigure->setObjectName(QString("control%1").arg(IDC_AUTO_CONFIGURE));
    connect(autoConfigure, &QPushButton::clicked, this, [this] { PickCommand(IDC_AUTO_CONFIGURE); });
    bar->addWidget(autoConfigure);
    bar->addWidget(m_SignalText);
    bar->addWidget(m_SignalBar);
    addToolBar(Qt::TopToolBarArea, bar);
    // No pointer is kept here. Later code reaches the object through FindDialogBar, and the
    // frame's destructor deletes it.
    new CDialogBar(*this, bar);

    m_NextLogTime = SecondsNow() + m_LogInterval;
    return 0;
}

// Ties command ids to their handlers. The update handlers read the current flags when they are
// called, so check marks follow the state without anyone having to set them.
void CMainFrame::AddCommands() {
    OnCommand(ID_SCAN_CONTINUOUS, [this] { OnScanContinuous(); });
    OnUpdateCommandUI(ID_SCAN_CONTINUOUS, [this](ui::CCmdUI& ui) {
        ui.Enable(GetActiveLumo32Doc() != nullptr);
        // A single scan shows the mark as well, because it runs on the same timer and sets
        // m_ScanTimer too.
        ui.SetCheck(m_ScanTimer ? 1 : 0);
    });
    OnCommand(ID_SCAN_SINGLE, [this] { OnScanSingle(); });
    OnCommand(ID_ABORT_SCAN, [this] { OnAbortScan(); });
    // Each procedure's pick ends by saying what it did; the procedures themselves also run inside others.
    OnCommand(ID_ACQUIRE_BG, [this] {
        SetPaneText(kMessagePane, OnAcquireBackground() ? "Background taken." : "Background not taken.");
    });
    OnCommand(ID_ACQUIRE_REFERENCE, [this] {
        SetPaneText(kMessagePane, OnAcquireReference() ? "Reference taken." : "Reference not taken.");
    });
    // Without a configuration there is no unit to scan or measure.
    for (ui::UINT id : {ID_SCAN_SINGLE, ID_ABORT_SCAN, ID_ACQUIRE_BG, ID_ACQUIRE_REFERENCE})
        OnUpdateCommandUI(id, [this](ui::CCmdUI& ui) { ui.Enable(GetActiveLumo32Doc() != nullptr); });
    OnCommand(ID_ACQUIRE_REF_AND_BG, [this] { OnAcquireRefAndBg(); });
    OnCommand(ID_AUTO_INTEGRATE, [this] { OnAutoIntegrate(); });
    // The button on the bar and the menu command share one handler, but the button's update
    // handler also greys it out without a document.
    OnCommand(IDC_AUTO_CONFIGURE, [this] { OnAutoIntegrate(); });
    OnUpdateCommandUI(ID_AUTO_INTEGRATE, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_AutoIntegrateRunning ? 1 : 0);
    });
    OnUpdateCommandUI(IDC_AUTO_CONFIGURE,
                      [this](ui::CCmdUI& ui) { ui.Enable(GetActiveLumo32Doc() != nullptr); });
    OnCommand(ID_SET_DAC_BASELINE, [this] {
        SetPaneText(kMessagePane, SetDacBaseline() ? "Offset DAC baseline set." : "Offset DAC baseline not changed.");
    });
    OnUpdateCommandUI(ID_SET_DAC_BASELINE, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_DacBaselineRunning ? 1 : 0);
    });
    // A negative state asks SetShutter to toggle.
    OnCommand(ID_SHUTTER_ON, [this] { SetShutter(-1); });
    OnUpdateCommandUI(ID_SHUTTER_ON, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(ShutterState() ? 1 : 0);
    });
    OnCommand(ID_LOG_TEMPERATURES, [this] {
        m_LogTemperatures = !m_LogTemperatures;
        if (m_LogTemperatures) {
            // Due at once, so the first line is written at the next log tick or complete sample
            // instead of one whole interval later.
            m_NextLogTime = SecondsNow();
            SetTimer(kLogTimer, kStatusPeriodMs);
        } else {
            KillTimer(kLogTimer);
        }
    });
    OnUpdateCommandUI(ID_LOG_TEMPERATURES, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_LogTemperatures ? 1 : 0);
    });
    OnCommand(ID_LOG_TIME_INTERVAL, [this] { OnLogTimeInterval(); });
    OnCommand(ID_FILTER_ARRAYC, [this] { m_ArrayCFilter = !m_ArrayCFilter; });
    OnUpdateCommandUI(ID_FILTER_ARRAYC, [this](ui::CCmdUI& ui) {
        ui.Enable();
        // The mark is the reverse of the flag: it shows while the filter is off and the pane
        // follows the raw readings.
        ui.SetCheck(m_ArrayCFilter ? 0 : 1);
    });
    OnCommand(ID_SPECTRUM_GRAPH, [this] { OnSpectrumGraph(); });
}

namespace {

// What is left while a worker owns a device: leaving the program or the configuration (either ends the
// workers before it touches a device), ending the kinetic sample or the timing test (Abort Scan ends it, and
// leaves a device a worker still owns alone), the windows and bars, and the graph's own scales. Everything else can reach a driver, if only through the redraw of the views.
// clang-format off
constexpr ui::UINT kWorkerSafeCommands[] = {
    ui::ID_APP_EXIT, ID_FILE_OPEN_CONFIGURATION, ID_FILE_CLOSE_CONFIGURATION, ID_ABORT_KINETIC_SAMPLE, ID_ABORT_SCAN,
    ui::ID_WINDOW_CASCADE, ui::ID_WINDOW_TILE_HORZ, ui::ID_WINDOW_TILE_VERT, ui::ID_WINDOW_ARRANGE,
    ID_VIEW_TOOLBAR, ID_VIEW_CONTROLBAR, ID_SHOW_SUBMENU, ID_HIDE_SUBMENU, ID_APP_ABOUT_LUMO32,
    ID_ZOOM_FIT_XY, ID_ZOOM_FIT_X, ID_ZOOM_FIT_Y, ID_ZOOM_AUTOSCALE_Y, ID_PAN_X, ID_PAN_Y, ID_PAN_XY,
    ID_ZOOM_UNDO, ID_ZOOM_REDO, ID_ZOOM_WINDOW, ID_ZOOM_SETTINGS, ID_ZOOM_IN, ID_ZOOM_OUT};
// clang-format on

constexpr int kWorkerWatchMs = 250;
// How often RunAfterProcedures looks again while the command that ran the procedure has not
// returned yet.
constexpr int kCommandEndPollMs = 20;
constexpr const char* kProcedureRunning =
    "A procedure is running.\r\nDo you want to cancel it? The command you chose goes on once it has ended.";

}  // namespace

// Takes the device's index in the configuration, not its place in the view. The timing test counts
// as owner of device 0 alone, kinetic sampling is asked per device, and an index out of range
// belongs to nobody.
bool CMainFrame::WorkerOwnsDevice(int index) const {
    const CLumo32Doc* doc = GetActiveLumo32Doc();
    if (!doc || index < 0 || index >= kMaxConfiguredDevices) return false;
    if (index == 0 && doc->TimingTest().Running()) return true;
    return m_Procedures && m_Procedures->KineticCollecting(index);
}

bool CMainFrame::TimingTestRunning() const {
    const CLumo32Doc* doc = GetActiveLumo32Doc();
    return doc && doc->TimingTest().Running();
}

// True while a worker holds at least one device. The loop goes over the configured devices rather
// than those of the view, since a worker may collect from a device the active view does not show.
bool CMainFrame::DevicesBusy() const {
    const CLumo32Doc* doc = GetActiveLumo32Doc();
    if (!doc) return false;
    if (doc->TimingTest().Running()) return true;
    for (int index = 0; m_Procedures && index < kMaxConfiguredDevices; ++index)
        if (m_Procedures->KineticCollecting(index)) return true;
    return false;
}

// A command is refused when two things hold together: it is missing from the list above and a
// device is busy. A new command is thus blocked during worker runs until someone adds it to the
// list.
bool CMainFrame::CommandRefused(ui::UINT id) const {
    return std::find(std::begin(kWorkerSafeCommands), std::end(kWorkerSafeCommands), id) ==
               std::end(kWorkerSafeCommands) &&
           DevicesBusy();
}

// To be called when a worker starts or ends. The controls are brought up to date at once, and
// while a device is busy the timer goes on checking, so a worker's end is noticed without a second
// call. The timer is made on first use and belongs to the frame.
void CMainFrame::WorkersChanged() {
    if (!m_WorkerWatch) {
        m_WorkerWatch = new QTimer(this);
        connect(m_WorkerWatch, &QTimer::timeout, this, [this] { WatchWorkers(); });
    }
    WatchWorkers();
    if (DevicesBusy()) m_WorkerWatch->start(kWorkerWatchMs);
}

// Enables or disables the dialog bar and the Auto Configure button together, and stops its own
// timer once no device is busy.
void CMainFrame::WatchWorkers() {
    const bool free = !DevicesBusy();
    if (CDialogBar* bar = FindDialogBar(*this)) bar->EnableControls(free);
    if (auto* button = findChild<QPushButton*>(QString("control%1").arg(IDC_AUTO_CONFIGURE)))
        button->setEnabled(free);
    if (free && m_WorkerWatch) m_WorkerWatch->stop();
}

// Procedures nest: taking reference and background holds one run while each of the two makes its
// own. The list keeps plain pointers without owning them, so a run has to be taken out before it
// is destroyed.
void CMainFrame::EnterProcedure(CProcedureRun& run) {
    m_Runs.push_back(&run);
}

// Removes the run by address, so the order of leaving does not matter. When the last run has gone,
// a postponed command is started through a zero timer, which lets the procedure that is ending
// unwind first.
void CMainFrame::LeaveProcedure(CProcedureRun& run) {
    m_Runs.erase(std::remove(m_Runs.begin(), m_Runs.end(), &run), m_Runs.end());
    if (m_Runs.empty() && m_AfterProcedures) QTimer::singleShot(0, this, [this] { RunAfterProcedures(); });
}

// True means the caller may go on now. False means it must return: either the user refused and
// nothing is kept, or "then" is stored and called after the procedures have ended. OnClose passes
// itself this way and is simply run again.
bool CMainFrame::ProceduresEndedFirst(std::function<void()> then) {
    if (!ProcedureRunning()) return true;
    if (!m_EndRequested) {
        if (plat::MessageBox(kProcedureRunning, "Lumo32", plat::MB_YESNO | kIconExclamation) != plat::IDYES)
            return false;
        // While an end is pending the question is not asked again; a further command replaces the
        // stored one, so just the latest goes on.
        m_EndRequested = true;
        // This is a request, not a stop: the procedures leave at their next check for
        // cancellation, which is why the command has to be stored rather than run here.
        for (CProcedureRun* run : m_Runs) run->RequestEnd();
        // The timing test has no stage to end at: its worker is stopped here, and the command goes on next.
        if (TimingTestRunning() && m_Procedures) {
            m_Procedures->StopTimingTest();
            QTimer::singleShot(0, this, [this] { RunAfterProcedures(); });
        }
    }
    m_AfterProcedures = std::move(then);
    return false;
}

// More than one queued timer may arrive here. The first test lets the extra ones fall through, and
// it also holds the command back if another procedure has started meanwhile; LeaveProcedure then
// schedules this again.
void CMainFrame::RunAfterProcedures() {
    if (ProcedureRunning() || !m_AfterProcedures) return;
    // The command that ran the procedure may still be on the stack with what it holds; it ends first.
    if (CommandRunning()) {
        QTimer::singleShot(kCommandEndPollMs, this, [this] { RunAfterProcedures(); });
        return;
    }
    // The stored command is taken out and the flags are reset before the call, because the command
    // may itself call ProceduresEndedFirst, as OnClose does, and store a new one. The explicit
    // null is needed since a moved-from std::function has no defined content.
    std::function<void()> then = std::move(m_AfterProcedures);
    m_AfterProcedures = nullptr;
    m_EndRequested = false;
    then();
}

// Looks in widening circles: the active window, or the first child if none is active; that
// window's own view; then the first spectrum view of its document. The result can therefore belong
// to another window on the same document, and it is null when nothing is open.
CLumo32View* CMainFrame::GetActiveLumo32View() const {
    ui::CMDIChildWnd* child = MDIGetActive();
    if (!child) {
        // Without a window system nothing is activated: take the first child.
        std::vector<ui::CMDIChildWnd*> children = Children();
        if (children.empty()) return nullptr;
        child = children.front();
    }
    if (auto* view = dynamic_cast<CLumo32View*>(child->GetActiveView())) return view;
    ui::CDocument* doc = child->GetActiveDocument();
    if (!doc) return nullptr;
    for (ui::CView* view : doc->Views()) {
        if (auto* spectrum = dynamic_cast<CLumo32View*>(view)) return spectrum;
    }
    return nullptr;
}

CLumo32Doc* CMainFrame::GetActiveLumo32Doc() const {
    CLumo32View* view = GetActiveLumo32View();
    return view ? view->GetDocument() : nullptr;
}

// Tells the procedures whether to bracket their work on this entry with VRN_TimerEnable 1 and 0.
// An entry without a device answers false.
bool CMainFrame::PortOrUsb(const CLumo32View& view, int k) const {
    std::optional<ViewDeviceRef> e = view.ViewDeviceAt(k);
    return e && ServedByVrn32(Registry(), e->device.DeviceNum);
}

// Sends a tick to its work: status, log, or scan for the remaining ids. Without an active view and
// document nothing is done, not even counting the tick.
void CMainFrame::OnTimer(ui::UINT id) {
    CLumo32View* view = GetActiveLumo32View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!view || !doc) return;
    // Counts the ticks of the status, log and scan timers together. ScanTick uses it to space out
    // temperature reads, UpdateTemperatures to leave the first readings unfiltered.
    ++m_TickCount;
    if (id == kStatusTimer) {
        UpdateTemperatures(*view);
        // The pane names the board of the unit the user looks at.
        if (std::optional<ViewDeviceRef> first = view->ViewDeviceAt(0)) {
            const DeviceState& d = first->device;
            // The clamp keeps a device number outside the registry from indexing past its array.
            const RegistryDevice& registered = Registry().Devices[std::clamp(d.DeviceNum, 0, kMaxDevices - 1)];
            SetPaneText(kFirmwarePane, FirmwareText(registered.InterfaceType, d.HiSpeed != 0));
        }
        return;
    }
    if (id == kLogTimer) {
        LogTick(*view);
        return;
    }
    // A scan tick that arrives during an automatic adjustment stops the scan instead of reading
    // units that are being adjusted.
    if (m_AutoIntegrateRunning || m_DacBaselineRunning) {
        OnAbortScan();
        return;
    }
    ScanTick(*view, *doc);
}

// One pass of the scan: step the devices, choose the status text, and once the running devices
// have a sample, redraw, log and clear the sample marks. The timer is set again at the very end,
// so the time a pass takes cannot pile up ticks. Each way out has to reset m_Busy.
void CMainFrame::ScanTick(CLumo32View& view, CLumo32Doc& doc) {
    // The scan-pause flag keeps a new tick from queueing while this one runs.
    if (doc.ScanPause()) KillTimer(kScanTimer);
    // The flags collect over the devices of this tick through NoteSaturation, so they must start
    // out clear.
    ClearSaturation();
    m_Busy = 1;
    std::string message;
    // Holds the cycle time of the last device in the view, which then decides the temperature
    // spacing and the next timer period.
    float cycle = 0.0f;
    bool answerChanged = false;
    for (int k = 0; k < view.ViewDeviceCount(); ++k) {
        const std::optional<ViewDeviceRef> before = view.ViewDeviceAt(k);
        const bool wasResponding = before && !before->device.NotResponding;
        StepDevice(view, k, message);
        if (std::optional<ViewDeviceRef> e = view.ViewDeviceAt(k)) {
            cycle = e->device.CycleTime;
            // Equal values mean a change, because the two flags have opposite senses: a unit that
            // was responding and is now NotResponding compares true with true.
            answerChanged = answerChanged || wasResponding == e->device.NotResponding;
        }
    }
    // A unit that stopped or started answering again: every view of it says so in its title.
    if (answerChanged) {
        for (ui::CView* open : doc.Views())
            if (auto* spectrum = dynamic_cast<CLumo32View*>(open)) UpdateSerialTitle(*spectrum);
    }

    // Temperatures once a second or so: every n-th tick at this cycle time.
    const double perSecond = cycle > 0.0f ? 1.0 / cycle + 0.5 : 1.0;
    // Rounds to whole ticks per second: a cycle of 0.1 s gives 10.5 and so every 10th tick, a
    // cycle of 2 s gives 1. The bounds keep n at 1 or more, since a zero would divide by zero in
    // the remainder below.
    const unsigned n = perSecond >= 1.0 && perSecond < 1e6 ? static_cast<unsigned>(perSecond) : 1u;
    if (m_TickCount % n == 0) UpdateTemperatures(view);

    // A device that cannot run, or whose unit does not answer, is not waited for; the view's scan says so.
    bool allReady = true, anyRunning = false;
    std::string notRunning, notResponding;
    for (int k = 0; k < view.ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view.ViewDeviceAt(k);
        if (e && !e->device.NotRunning.empty()) {
            // The first reason found is kept, so the status line stays with one device instead of
            // changing with the loop.
            if (notRunning.empty()) notRunning = e->device.NotRunning;
            continue;
        }
        if (e && e->device.NotResponding) {
            if (notResponding.empty()) notResponding = NotRespondingMessage(e->device);
            continue;
        }
        anyRunning = true;
        // NewSample stays set on a device that finished in an earlier tick, so a fast unit waits
        // here for a slower one until both have a sample.
        if (!e || !e->device.NewSample) allReady = false;
    }
    // If the loop skipped all devices, allReady is still true; without this a view with nothing
    // running would report a complete sample.
    allReady = allReady && anyRunning;

    const DeviceState& first = *doc.Device(0);
    const bool saturated = m_SaturatedHigh || m_SaturatedLow;
    bool waiting = false;
    // The order is a ranking: saturation, a unit that does not answer, no unit able to run, a
    // trigger still awaited, and last the ordinary status. Just the ordinary status gives way to
    // the word of a command that is still being held.
    if (saturated) {
        SetPaneText(kMessagePane, message);
    } else if (!notResponding.empty()) {
        SetPaneText(kMessagePane, notResponding);
    } else if (!anyRunning) {
        SetPaneText(kMessagePane, notRunning);
    } else if (first.ExtTriggerSensor && !first.Triggered && !allReady) {
        SetPaneText(kMessagePane, "Waiting for external trigger sensor...");
        waiting = true;
    } else if (!CommandWordHeld()) {
        SetPaneText(kMessagePane, first.StatusText);
    }

    if (!waiting && allReady) {
        if (m_AmpCalSampling) {
            doc.UpdateAllViews(nullptr, 0);
            // The calibration step is held back while the sample delay runs; StepDevice clears
            // m_SampleDelay once its end time has passed.
            if (!m_SampleDelay && m_Procedures) m_Procedures->AmpCalStep(view);
        }
        doc.UpdateAllViews(nullptr, 0);
        if (saturated || !notResponding.empty() || !CommandWordHeld())
            SetPaneText(kMessagePane, saturated                ? message
                                      : !notResponding.empty() ? notResponding
                                                               : "Sample Complete");
        // May run a whole test inside this tick and stop or restart the scan, so m_ScanTimer has
        // to be read afresh further down.
        AutocalLogCheck(view);
        for (int k = 0; k < view.ViewDeviceCount(); ++k) {
            std::optional<ViewDeviceRef> e = view.ViewDeviceAt(k);
            if (!e) continue;
            e->device.NewSample = 0;
            // With several devices the first that is due moves m_NextLogTime on, so the log
            // normally gets one line per interval and not one per device.
            LogTemperatures(e->device.ArrayC, e->device.BoardC, e->device.TECA, e->device.OpticC);
            SetPaneText(kStdPane, Settings().Calversion == kCalibrationEdition
                                      ? plat::CrtFormat("Std: %.6f", static_cast<double>(view.StdDev()))
                                      : std::string());
        }
        // The sample that has just completed ends a single scan. The external source, switched on
        // by OnScanSingle, goes off again, and the early return skips setting the timer.
        if (m_SingleScan) {
            if (view.ProbeMode() == kProbeExternalSource) {
                view.SetExtSourceOn(0);
                if (std::optional<ViewDeviceRef> e = view.ViewDeviceAt(0))
                    e->driver.Call(&DriverTable::VRN_ProbeExtSource, 0);
            }
            StopScanTimer();
            m_SingleScan = 0;
            m_Busy = 0;
            return;
        }
    }
    // A single scan that no device can complete ends with the reason shown, rather than waiting for good.
    if (m_SingleScan && !anyRunning) {
        StopScanTimer();
        m_SingleScan = 0;
        m_Busy = 0;
        return;
    }
    // Pairs with the KillTimer at the top of the pass. m_ScanTimer is tested because a step in
    // between may have stopped the scan, and the clamp keeps the milliseconds within the range of
    // the timer argument.
    if (doc.ScanPause() && m_ScanTimer != 0) {
        SetTimer(kScanTimer, static_cast<ui::UINT>(std::clamp(cycle * 1000.0f, 0.0f, 2.0e9f)));
    }
    m_Busy = 0;
}

// Advances one device and, when a sample is ready, publishes it: saturation, signal bar, buffered
// traces and fill buffer. The early returns leave NewSample as it was. The message is overwritten
// just by a device that saturates, so with several the last one is shown.
void CMainFrame::StepDevice(CLumo32View& view, int k, std::string& message) {
    std::optional<ViewDeviceRef> e = view.ViewDeviceAt(k);
    if (!e || e->device.Spectrum().empty() || e->device.LiveSpectrum().empty()) return;
    DeviceState& d = e->device;
    const DriverTable& t = e->driver;

    if (d.ExtTriggerSensor && !d.Triggered) {
        if (d.HiSpeed) {
            // The unit holds its frames until the sensor fires: a frame that came is the trigger.
            d.Triggered = 0;
            Convert(d, t);
            if (d.Ready) d.Triggered = 1;
        } else if (t.Call(&DriverTable::VRN_GetTriggerInput) == 1) {
            d.Triggered = 1;
            Convert(d, t);
            t.Call(&DriverTable::VRN_Retrigger);
            t.Call(&DriverTable::VRN_ResetAverage);
        }
        if (!d.Triggered) {
            // Clears a Ready left from before the trigger, so that an old frame is not taken for
            // the triggered sample.
            if (!d.HiSpeed) d.Ready = 0;
            return;
        }
    } else {
        Convert(d, t);
    }

    if (m_AmpCalSampling && m_SampleDelay && SecondsNow() >= m_SampleDelayEnd) {
        // Clearing the flag is what lets ScanTick call the calibration step again; the average is
        // restarted on the first device at the same moment.
        m_SampleDelay = 0;
        if (std::optional<ViewDeviceRef> firstEntry = view.ViewDeviceAt(0))
            firstEntry->driver.Call(&DriverTable::VRN_ResetAverage);
    }

    if (!d.Ready) return;
    // The trigger is used up by this sample; the next one has to wait for the sensor again.
    d.Triggered = 0;
    d.NewSample = 1;
    // Array 2 must be read from the driver first, because the saturation scan works on the copy in
    // the device record.
    ReadInternalArray(t, d, 2);
    const SaturationScan scan = ScanRawCounts(d.InternalArray(2).data(), d.InternalArrayCount(2), e->index);
    NoteSaturation(scan);
    if (!scan.message.empty()) message = scan.message;
    ShowSignal(scan.maximum);

    // With all traces shown, the driver gets the spectrum buffer to write the buffered spectra to,
    // and its return value becomes the trace count; otherwise the view is told there is one trace.
    view.SetBufferedTraceCount(
        view.ShowAll() ? t.Call(&DriverTable::VRN_GetBufferedSpectra, d.Spectrum().data()) : 1);
    FillBuffer(view, d);
    // Internally triggered modes need a new arming for the next frame. A single scan is left
    // unarmed, since it ends with this sample.
    if (InternalTriggerMode(d.TriggerMode) && !m_SingleScan) t.Call(&DriverTable::VRN_Retrigger);
    if (d.ExtTriggerSensor && d.HiSpeed) {
        t.Call(&DriverTable::VRN_USB2_ModeCtl, static_cast<int16_t>(1));
        Convert(d, t);
    }
}

// Called for each device with a ready sample, so the bar and the text keep the level of the last
// one. Both widgets are tested because they do not exist before OnCreate.
void CMainFrame::ShowSignal(uint16_t maximum) {
    const SignalLevel level = SignalBarLevel(maximum);
    if (m_SignalBar) {
        m_SignalBar->setValue(level.position);
        const QColor colour(level.colour & 0xFF, (level.colour >> 8) & 0xFF, 0);
        m_SignalBar->setStyleSheet(
            QString("QProgressBar { background: black; } QProgressBar::chunk { background: %1; }")
                .arg(colour.name()));
    }
    if (m_SignalText) {
        m_SignalText->setText(QString::fromStdString(
            plat::CrtFormat("Signal: %.3f%%", maximum / static_cast<double>(kSaturatedCounts) * 100.0)));
    }
}

// Appends the current spectrum to the device's fill buffer. Room for one unit buffer of spectra is
// kept free at the end: a fifoSizeK of 4 and a line of 2048 pixels make 4 * 1024 / 2048 = 2
// spectra, so filling stops two spectra before the end. With FillFlag set it starts over from the
// front; without it the buffer stays as it is once full.
void CMainFrame::FillBuffer(CLumo32View&, DeviceState& d) {
    const int pixels = d.SetupInfo.lineSize;
    m_SpectraPerBuffer = pixels > 0 ? std::max(d.SetupInfo.fifoSizeK, 0) * 1024 / pixels : 0;
    const int64_t points = std::max(d.NumPoints, 0);
    const int64_t fillLimit = std::max<int64_t>(0, int64_t(kSpectrumPoints) - m_SpectraPerBuffer * points);
    // The product is formed in 64 bits and limited to the buffer size before it is narrowed, so a
    // large count cannot overflow the int.
    m_FillPosition = static_cast<int>(std::min<int64_t>(int64_t(d.FillCount) * points, kSpectrumPoints));
    // A spectrum that would not fit whole counts as full as well: the copy never runs past the buffer.
    if (m_FillPosition >= fillLimit || m_FillPosition + points > int64_t(kSpectrumPoints)) {
        d.BufferFull[0] = 1;
        // Starting over overwrites the oldest spectra. BufferFull stays set, so the copy below
        // depends on FillFlag from then on.
        if (d.FillFlag) d.FillCount = m_FillPosition = 0;
    }
    if (d.FillBuffer().empty() || (d.BufferFull[0] && !d.FillFlag)) return;
    // Needed even after starting over at position 0: a single spectrum longer than the whole
    // buffer still does not fit.
    if (m_FillPosition + points > int64_t(kSpectrumPoints)) return;
    m_BufferedMode = BufferMode(d.TriggerMode) ? 1 : 0;
    std::copy_n(d.Spectrum().data(), points, d.FillBuffer().data() + m_FillPosition);
    // Counts spectra, not points; the position is worked out again from this count and NumPoints
    // at the next call.
    ++d.FillCount;
}

// Reads the temperatures from the first device in the view that matches the detector and unit
// tests below and shows its four values. If there is none, the first device supplies the board
// temperature alone. Devices owned by a worker are passed over, since reading them would reach the
// driver at the same time as the worker.
void CMainFrame::UpdateTemperatures(CLumo32View& view) {
    int foundEntry = -1;
    for (int k = 0; k < view.ViewDeviceCount() && foundEntry < 0; ++k) {
        std::optional<ViewDeviceRef> e = view.ViewDeviceAt(k);
        // A device a worker owns keeps the temperatures it showed.
        if (!e || WorkerOwnsDevice(e->index)) continue;
        const DeviceState& d = e->device;
        const UnitInfo& u = d.SetupInfo;
        if (d.DetectorID > 0 || (u.unitClass == kUnitClassNir && u.lineSize > kNirLineSize) ||
            u.revision == 1 || u.unitClass == kUnitClassArea || u.unitClass == 0 ||
            (u.unitClass == kUnitClassNir && u.revision == kNirSecondValue)) {
            foundEntry = k;
        }
    }
    std::optional<ViewDeviceRef> found = foundEntry >= 0 ? view.ViewDeviceAt(foundEntry) : std::nullopt;
    // Fallback: the board temperature goes to pane 1 and panes 2 to 4 are blanked, so no value of
    // a device shown earlier remains. A unit of the class without temperatures is not read at all.
    if (!found) {
        std::optional<ViewDeviceRef> e = view.ViewDeviceAt(0);
        if (!e || WorkerOwnsDevice(e->index)) return;
        DeviceState& d = e->device;
        if (d.SetupInfo.unitClass != kUnitClassNoTemperatures) {
            e->driver.Call(&DriverTable::VRN_Read8bitMuxADC, &d.ArrayC, &d.BoardC, &d.TECA, &d.OpticC);
            SetPaneText(1, TemperatureText("BoardC: %.1f", d.BoardC));
        } else {
            SetPaneText(1, "");
        }
        for (int pane = 2; pane <= 4; ++pane) SetPaneText(pane, "");
        return;
    }
    DeviceState& d = found->device;
    // Taken before the driver call, which writes over d.ArrayC; the filter needs the value shown
    // last.
    const float old = d.ArrayC;
    found->driver.Call(&DriverTable::VRN_Read8bitMuxADC, &d.ArrayC, &d.BoardC, &d.TECA, &d.OpticC);
    // The first two ticks are shown unfiltered, so the filter starts from a real reading and not
    // from the record's initial value. The result is stored back and is the starting point for the
    // next reading.
    if (m_TickCount > 2 && m_ArrayCFilter)
        d.ArrayC = FilterTemperature(d.ArrayC, old, kFilterStep, kFilterLimit);
    ShowTemperatures(d);
}

void CMainFrame::ShowTemperatures(const DeviceState& d) {
    SetPaneText(1, TemperatureText("BoardC: %.1f", d.BoardC));
    SetPaneText(2, TemperatureText("ArrayC: %.1f", d.ArrayC));
    SetPaneText(3, TemperatureText("TECA: %.2f", d.TECA));
    SetPaneText(4, TemperatureText("OpticC: %.2f", d.OpticC));
}

// While a scan runs its complete samples write the log; otherwise the log timer reads the temperatures. A
// worker that owns the first device (the timing test) is left alone.
void CMainFrame::LogTick(CLumo32View& view) {
    CLumo32Doc* doc = view.GetDocument();
    if (!m_LogTemperatures || m_ScanTimer || !doc || doc->TimingTest().Running()) return;
    // Tested before the temperatures are read, so the driver is not asked on each one-second tick
    // when no line is due.
    if (SecondsNow() < m_NextLogTime) return;
    UpdateTemperatures(view);
    if (std::optional<ViewDeviceRef> e = view.ViewDeviceAt(0))
        LogTemperatures(e->device.ArrayC, e->device.BoardC, e->device.TECA, e->device.OpticC);
}

// An interval of 10 s set for the temperatures becomes 60 s here, while 300 s stays 300 s.
int CMainFrame::AutocalLogInterval() const {
    return std::max(m_LogInterval, kMinAutocalLogInterval);
}

// Runs after each complete sample of a scan. While the logging is off the next time is kept at 0,
// so the first sample after it is switched on runs the test at once.
void CMainFrame::AutocalLogCheck(CLumo32View& view) {
    const CLumo32Doc* doc = view.GetDocument();
    if (!m_Procedures || !m_Procedures->AutocalLogging()) {
        m_NextAutocalLogTime = 0;
        return;
    }
    if ((doc && doc->NoHardware()) || !m_AutoCal) return;
    if (SecondsNow() < m_NextAutocalLogTime) return;
    // The test takes the unit over: the scan stops for it and starts afresh after, the units re-armed as a
    // scan start arms them; left waiting for a trigger of the old scan, no sample would complete again.
    const bool scanning = m_ScanTimer != 0 && !m_SingleScan;
    // Zeroes m_ScanTimer as well, which the restart below relies on: OnScanContinuous toggles, and
    // with a scan marked as running it would stop it.
    if (scanning) StopScanTimer();
    m_AutoCal->RunAutocalLog(view);
    // The interval counts from the run's end: a run longer than it would leave the scan no sample between.
    m_NextAutocalLogTime = SecondsNow() + AutocalLogInterval();
    // Three things must hold: a continuous scan was on, the run has not already restarted it, and
    // the same view is still active, since OnScanContinuous works on the active view.
    if (scanning && !m_ScanTimer && GetActiveLumo32View() == &view) OnScanContinuous();
}

// Gives 0 just when writing the file failed; a line that is not due, or logging switched off,
// counts as success. Both the scan and the log timer come through here, so the interval holds
// whichever of them delivers the values.
int CMainFrame::LogTemperatures(float arrayC, float boardC, float teca, float opticC) {
    if (!m_LogTemperatures) return 1;
    const int64_t now = SecondsNow();
    if (now < m_NextLogTime) return 1;
    // Counted from this line and not from the planned time, so a late line delays the next one
    // instead of being followed by two close together.
    m_NextLogTime = now + m_LogInterval;
    plat::SYSTEMTIME t;
    plat::GetLocalTime(&t);
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2024 becomes 124 and March, month 3,
    // becomes 2.
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    char stamp[64] = {};
    std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &tm);
    const std::string path = plat::ResolvePath(plat::MakePath("", ProgramFolder(), "temperaturelog", ".asc"));
    const std::string line =
        plat::CrtFormat("%s\t%g\t%g\t%g\t%g\t\n", stamp, static_cast<double>(arrayC),
                        static_cast<double>(boardC), static_cast<double>(teca), static_cast<double>(opticC));
    // A new log starts with the names of its columns.
    plat::SavePlan plan("Temperature Logging");
    plan.Append(path, line, kTemperatureLogHeader);
    if (plan.WriteQuietly()) return 1;
    // Said once, and the menu shows the logging stopped, rather than a log that silently stays behind.
    m_LogTemperatures = 0;
    KillTimer(kLogTimer);
    plat::MessageBox(plan.FailureText() + "\r\nTemperature logging is switched off.", "Temperature Logging",
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return 0;
}

// A cancelled dialog or a rejected value changes nothing. The sooner of the pending and the new
// time is kept: going from 3600 s to 60 s logs within 60 s, while going from 60 s to 3600 s with
// 40 s left still logs after those 40 s and then every 3600 s.
void CMainFrame::OnLogTimeInterval() {
    CValueDlg dialog(this);
    dialog.m_Label = "Log Time Interval (seconds)";
    dialog.m_Caption = "Temperature Logging";
    dialog.m_Value = m_LogIntervalEntered;
    if (dialog.DoModal() != plat::IDOK) return;
    const std::optional<int> seconds = WholeValueIn(dialog.m_Value, Rounding::Nearest, kMinLogInterval,
                                                    kMaxLogInterval, "Log time interval (seconds)", dialog.m_Caption);
    if (!seconds) return;
    m_LogIntervalEntered = static_cast<float>(*seconds);
    m_LogInterval = *seconds;
    // The new interval counts from now, not from a log time set under the old one.
    m_NextLogTime = std::min(m_NextLogTime, SecondsNow() + m_LogInterval);
}

// Opens a further window on the same document, so both show the same devices, and tiles the
// windows to bring the new one into sight.
void CMainFrame::OnSpectrumGraph() {
    CLumo32View* view = GetActiveLumo32View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc || !doc->GetDocTemplate()) return;
    ui::CDocTemplate* docTemplate = doc->GetDocTemplate();
    if (ui::CMDIChildWnd* frame = docTemplate->CreateNewFrame(doc))
        docTemplate->InitialUpdateFrame(frame, doc);
    MDITile(true);
}

// ---- Scan and acquisition commands ----

void CMainFrame::OnScanContinuous() {
    // This handler is a toggle: with a continuous scan running it stops it, otherwise it arms the
    // devices and starts one. The status timer is stopped first and set again once the scan has
    // been started.
    KillTimer(kStatusTimer);
    CLumo32View* view = GetActiveLumo32View();
    if (!view || !view->GetDocument()) return;
    // A pending single scan does not count as running here, so OnScanSingle and the procedures
    // that restart one get a start and not a stop.
    if (m_ScanTimer && !m_SingleScan) {
        StopScanTimer();
        for (int k = 0; k < view->ViewDeviceCount(); ++k)
            if (std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k))
                e->driver.Call(&DriverTable::VRN_USB2_EndThread);
        return;
    }
    if (view->ProbeMode() == kProbeExternalSource) {
        view->SetExtSourceOn(1);
        if (std::optional<ViewDeviceRef> e = view->ViewDeviceAt(0))
            e->driver.Call(&DriverTable::VRN_ProbeExtSource, 1);
    }
    float integration = 0.0f;
    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e || e->device.Spectrum().empty()) continue;
        // Only a sample this scan completes ends a single scan: one a procedure sampled before is no new one.
        // Nor does a trigger that came to a scan stopped before its sample stand for one of this scan.
        e->device.NewSample = 0;
        e->device.Triggered = 0;
        // The order starts each unit afresh: end the driver's old thread, arm an internally
        // triggered unit, convert once, then reset the average so that it begins with this scan.
        e->driver.Call(&DriverTable::VRN_USB2_EndThread);
        if (InternalTriggerMode(e->device.TriggerMode)) e->driver.Call(&DriverTable::VRN_Retrigger);
        Convert(e->device, e->driver);
        e->driver.Call(&DriverTable::VRN_ResetAverage);
        // Set inside the loop, so a scan counts as on just when at least one device has a spectrum
        // to fill.
        m_ScanTimer = kScanTimer;
        integration = e->device.IntegrationTime;
    }
    // Seconds to milliseconds: an integration time of 0.25 s gives a first tick after 250 ms. With
    // several devices the time of the last one is used.
    SetTimer(kScanTimer, static_cast<ui::UINT>(std::clamp(integration * 1000.0f, 0.0f, 2.0e9f)));
    SetTimer(kStatusTimer, kStatusPeriodMs);
}

void CMainFrame::OnScanSingle() {
    CLumo32View* view = GetActiveLumo32View();
    if (!view || !view->GetDocument()) return;
    if (view->ProbeMode() == kProbeExternalSource) {
        view->SetExtSourceOn(1);
        if (std::optional<ViewDeviceRef> e = view->ViewDeviceAt(0))
            e->driver.Call(&DriverTable::VRN_ProbeExtSource, 1);
    }
    // Must be set before the call below; with a continuous scan running and the flag clear,
    // OnScanContinuous would stop the scan instead of starting a single one.
    m_SingleScan = 1;
    OnScanContinuous();
}

// Long enough to be read between two samples of a fast scan.
constexpr uint64_t kCommandWordMs = 4000;

// Shows a command's result and holds it against the ordinary scan status, which would otherwise
// replace it at the next tick. Warnings such as saturation still take its place.
void CMainFrame::SayCommandWord(const std::string& text) {
    SetPaneText(kMessagePane, text);
    m_CommandWordUntilMs = plat::CurrentClock().MonotonicMs() + kCommandWordMs;
}

bool CMainFrame::CommandWordHeld() const {
    // A monotonic clock is used, so setting the computer's time neither cuts the hold short nor
    // prolongs it.
    return plat::CurrentClock().MonotonicMs() < m_CommandWordUntilMs;
}

// Also called by the automatic adjustments and by OnClose to bring the units to rest. If a device
// is still busy after the timing test was stopped, as with kinetic sampling, it returns without
// touching a driver or the scan flags.
void CMainFrame::OnAbortScan() {
    CLumo32View* view = GetActiveLumo32View();
    if (!view || !view->GetDocument()) return;
    // Stop also ends a running timing test, which reads the unit in place of the scan.
    if (m_Procedures && view->GetDocument()->TimingTest().Running()) m_Procedures->StopTimingTest();
    if (DevicesBusy()) return;
    std::optional<ViewDeviceRef> first = view->ViewDeviceAt(0);
    if (view->ProbeMode() == kProbeExternalSource) {
        view->SetExtSourceOn(0);
        if (first) first->driver.Call(&DriverTable::VRN_ProbeExtSource, 0);
    }
    // A single scan aborted before its sample is over too: left pending, it would end the next continuous scan
    // after its first sample.
    m_SingleScan = 0;
    if (m_ScanTimer) {
        // Read before the scan is stopped, as it decides whether the closing message says that no
        // sample was taken.
        const bool waitingForTrigger = first && first->device.ExtTriggerSensor && !first->device.Triggered;
        StopScanTimer();
        if (first) first->driver.Call(&DriverTable::VRN_USB2_EndThread);
        // The driver's last status ("Trigger Rec'd - Integrating ...") no longer holds; a wait for the
        // trigger that ends here took no sample.
        SetPaneText(kMessagePane, waitingForTrigger
                                      ? "Scan stopped while it waited for the trigger sensor: no "
                                        "sample was taken."
                                      : "Ready");
    }
}

void CMainFrame::EndAmpCalSampling() {
    // The single-scan flag stops the scan an amplitude-calibration sampling runs on; with no sampling running
    // it would turn the continuous scan a procedure restarts into one single scan.
    if (m_AmpCalSampling) m_SingleScan = 1;
    m_AmpCalSampling = 0;
}

// To be used in place of run.Cancelled() wherever a cancel must also end an amplitude-calibration
// sampling.
bool CMainFrame::Cancelled(CProcedureRun& run) {
    if (!run.Cancelled()) return false;
    EndAmpCalSampling();
    return true;
}

bool CMainFrame::WaitForLightSource(CProcedureRun& run, CProgressDlg& progress, int waitMsec, int steps) {
    // Slept in slices: the progress paints, and Cancel and the close box are answered, however long the wait.
    constexpr plat::DWORD kSliceMsec = 100;
    // Each step gets an equal part and the remainder of the division is dropped: 2500 ms in 4
    // steps are 625 ms each, slept as six slices of 100 ms and one of 25 ms. The number of steps
    // must not be zero. A wait of zero still goes through the steps and can be cancelled.
    const auto part = static_cast<plat::DWORD>(std::clamp(waitMsec, 0, kLongestStabilisationMsec) / steps);
    for (int i = 0; i < steps; ++i) {
        for (plat::DWORD slept = 0; slept < part;) {
            const plat::DWORD slice = std::min(part - slept, kSliceMsec);
            plat::Sleep(slice);
            slept += slice;
            // Skipped after the last slice, because the check after StepIt follows at once.
            if (slept < part && Cancelled(run)) return false;
        }
        progress.StepIt();
        if (Cancelled(run)) return false;
    }
    return true;
}

// Asks the user to set up the light, unless m_AutoShutter says that no question is wanted. Callers
// pass 0 for a background and 1 for a reference. The box's "do not show" choice is kept just when
// the user confirms; cancelling leaves it unchanged.
bool CMainFrame::ConfirmRefBg(int mode) {
    if (m_AutoShutter) return true;
    CRefBgPromptDlg prompt(this);
    prompt.m_Mode = mode;
    prompt.m_DoNotShow = m_AutoShutter;
    if (prompt.DoModal() != plat::IDOK) return false;
    m_AutoShutter = prompt.m_DoNotShow;
    return true;
}

// The timer and m_ScanTimer must go together: the rest of the code takes a non-zero m_ScanTimer to
// mean that a scan is on.
void CMainFrame::StopScanTimer() {
    KillTimer(kScanTimer);
    m_ScanTimer = 0;
}

// Hands back whether a scan was on, so the caller can restart it. m_SingleScan is left alone: an
// interrupted single scan is restarted as a single one.
void CMainFrame::StopScanForProcedure(bool& wasScanning) {
    wasScanning = m_ScanTimer != 0;
    StopScanTimer();
}

// Takes one complete sample on the view's first device and blocks until it is done. The result is
// 1 for a sample and 0 for no device, a cancel or a timeout. Cancelling is possible with the
// dialog, the timeout applies without it.
int CMainFrame::SampleSignalLevel(bool showProgress) {
    CLumo32View* view = GetActiveLumo32View();
    std::optional<ViewDeviceRef> e = view ? view->ViewDeviceAt(0) : std::nullopt;
    if (!e || e->device.Spectrum().empty()) return 0;
    // A device that cannot run never completes a sample: its reason goes to the status instead.
    if (!e->device.NotRunning.empty()) {
        SetPaneText(kMessagePane, e->device.NotRunning);
        return 0;
    }
    CProcedureRun run(this);
    CProgressDlg* progress = showProgress ? &run.ShowProgress("Sampling Level...") : nullptr;
    Convert(e->device, e->driver);
    e->driver.Call(&DriverTable::VRN_ResetAverage);
    // In the internally timed modes a unit that is not scanning makes one frame per re-arm, and the driver
    // re-arms within an average only when free-running: the sample re-arms it for its first frame and after
    // each frame of an average still short of its count, or an averaged sample would never complete.
    // The driver's mode, not the record's: a procedure may have changed it for its run.
    int16_t mode = e->device.TriggerMode;
    // The variable starts with the record's mode, so that value stands if the call does not write
    // one.
    e->driver.Call(&DriverTable::VRN_GetTriggerMode, &mode);
    const bool rearm = InternalTriggerMode(mode);
    if (rearm) e->driver.Call(&DriverTable::VRN_Retrigger);
    int framesTaken = rearm ? e->driver.Call(&DriverTable::VRN_GetAvgN) : 0;
    // Without the dialog nobody can cancel: a unit that never completes a sample (a lost connection) fails it
    // after a generous wait for every average instead of holding the program.
    const double sampleSeconds = std::max(e->device.IntegrationTime, e->device.CycleTime) *
                                 std::max<double>(1, e->device.AvgSamples);
    // Ten seconds plus three times the sample time, at most an hour: 0.5 s with 10 averages is a 5
    // s sample and gives 10000 + 15000 = 25000 ms.
    const plat::DWORD limitMs = static_cast<plat::DWORD>(std::min(10'000.0 + 3'000.0 * sampleSeconds, 3.6e6));
    const plat::DWORD started = plat::GetTickCount();
    for (;;) {
        if (progress && run.Cancelled()) return 0;
        // The unsigned difference stays right when the tick count wraps round to zero during the
        // wait.
        if (!showProgress && plat::GetTickCount() - started > limitMs) return 0;
        Convert(e->device, e->driver);
        if (rearm && !e->device.Ready) {
            const int frames = e->driver.Call(&DriverTable::VRN_GetAvgN);
            // A changed count means that another frame went into the average. Arming on that
            // change gives one arming per frame, not one per pass of this 10 ms loop.
            if (frames != framesTaken) e->driver.Call(&DriverTable::VRN_Retrigger);
            framesTaken = frames;
        }
        if (e->device.Ready) {
            e->device.NewSample = 1;
            ReadInternalArray(e->driver, e->device, 2);
            ScanRawCounts(e->device.InternalArray(2).data(), e->device.InternalArrayCount(2), e->index);
        }
        if (progress) {
            progress->SetStatus(e->device.StatusText);
            progress->StepIt();
        }
        plat::Sleep(10);
        if (e->device.Ready) break;
    }
    if (progress) {
        progress->SetPos(100);
        progress->SetStatus("Sampling complete.");
        plat::Sleep(500);
    }
    return 1;
}

// Starts a reference or a background on the view's devices and returns without waiting for the
// result; WaitForRefBgStatus does the waiting. Each unit's integration time is read and written
// back unchanged before the start.
void CMainFrame::TakeOnViewDevices(bool reference) {
    CLumo32View* view = GetActiveLumo32View();
    for (int k = 0; view && k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        float time = 0.0f, second = 0.0f;
        e->driver.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        plat::Sleep(20);
        e->driver.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        plat::Sleep(100);
        if (reference)
            e->driver.Call(&DriverTable::VRN_Acqref);
        else
            e->driver.Call(&DriverTable::VRN_Acqbg);
        plat::Sleep(20);
    }
}

// The common wait loop of the procedures. It calls poll for each unfinished device about every 100
// ms; once poll returns true that device is not asked again. The result is 0 on a cancel or
// without a view. A view without devices gives 1 at once.
int CMainFrame::WaitForViewDevices(const std::string& status, const std::string& finished,
                                   const char* resultCaption, bool showResult,
                                   const std::function<bool(int k, CProgressDlg&)>& poll) {
    CLumo32View* view = GetActiveLumo32View();
    if (!view) return 0;
    CProcedureRun run(this);
    CProgressDlg& progress = run.ShowProgress(status);
    // Indexed by the device's place in the view, so the view may not hold more than kViewDevices
    // entries.
    bool done[kViewDevices] = {};
    int doneCount = 0, loops = 0;
    while (doneCount < view->ViewDeviceCount()) {
        if (Cancelled(run)) return 0;
        for (int k = 0; k < view->ViewDeviceCount(); ++k) {
            if (done[k] || !poll(k, progress)) continue;
            done[k] = true;
            ++doneCount;
        }
        ++loops;
        progress.StepIt();
        plat::Sleep(100);
    }
    progress.SetPos(100);
    progress.SetStatus(finished);
    plat::Sleep(1000);
    run.CloseProgress();
    if (showResult) {
        plat::MessageBox(plat::CrtFormat("Done = %d\r\nLoops = %d\r\n", doneCount, loops), resultCaption,
                         plat::MB_OK | kTaskModal);
    }
    return 1;
}

// The driver reports reference and background in one call; the flag asked for decides whether a
// device is done. The note in the view is refreshed after a cancel too, since some devices may
// have stored their result by then.
int CMainFrame::WaitForRefBgStatus(bool reference, bool showResult) {
    CLumo32View* view = GetActiveLumo32View();
    if (!view) return 0;
    const int stored = WaitForViewDevices(
        reference ? "Sampling Reference..." : "Sampling Background...",
        reference ? "Reference sampling complete." : "Background sampling complete.", "Background / Reference Status",
        showResult, [&](int k, CProgressDlg&) {
            std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
            // An entry without a device counts as done; otherwise the loop would wait for it until
            // the user cancels.
            if (!e) return true;
            float refMean = 0, refDelta = 0, bgMean = 0, bgDelta = 0;
            int16_t refStored = 0, bgStored = 0;
            e->driver.Call(&DriverTable::VRN_GetRefBgStatus, &refMean, &refDelta, &refStored, &bgMean, &bgDelta,
                           &bgStored);
            const bool stored = (reference ? refStored : bgStored) != 0;
            // A newly stored spectrum marks the device's setup as changed and unsaved.
            if (stored) e->device.UnsavedSetup |= kSetupChangeRefBg;
            return stored;
        });
    view->RefreshReferenceNote();
    return stored;
}

// Takes a dark spectrum: stop the scan, ask, close the light path, wait, sample, then open the
// path again and restart the scan. Once confirmed, the closing part runs after a cancel or a
// failure too, so the units do not stay dark. The result is 1 when the background was stored.
int CMainFrame::OnAcquireBackground() {
    CLumo32View* view = GetActiveLumo32View();
    if (!view || !view->GetDocument()) return 0;
    CProcedureRun run(this);
    bool wasScanning = false;
    StopScanForProcedure(wasScanning);
    const int wait = view->BgWaitMsec();
    // Not confirmed: nothing was taken, the scan the user had goes on, and the caller hears it was not done.
    if (!ConfirmRefBg(0)) {
        if (wasScanning) OnScanContinuous();
        return 0;
    }

    CProgressDlg* progress = &run.ShowProgress("Initializing background...");
    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        const DriverTable& t = e->driver;
        // Switched back with 0 in the closing loop of this method; a new way out in between must
        // not skip it.
        if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(1), 0, 0);
        float time = 0.0f, second = 0.0f;
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        plat::Sleep(20);
        t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        t.Call(&DriverTable::VRN_ResetAverage);
        plat::Sleep(100);
        if (view->ProbeMode() == kProbeExternalSource) {
            view->SetExtSourceOn(0);
            t.Call(&DriverTable::VRN_ProbeExtSource, 0);
        } else if (view->ProbeMode() == kProbeReferenceMode) {
            t.Call(&DriverTable::VRN_EnableProbeRef, 0);
        }
        // The units are switched dark, but ShutterState() keeps its value. The closing loop relies
        // on that to know that the light has to come back. Clearing m_LightStabilised makes the
        // next reference wait for the lamp.
        if (ShutterState()) {
            t.Call(&DriverTable::VRN_OpticSwitch, 0);
            if (e->device.DualbeamMode) t.Call(&DriverTable::VRN_OpticSwitch2, 0);
            m_LightStabilised = 0;
        }
    }

    int result = 1;
    bool cancelled = false;
    // The wait is left out when the shutter was already closed and the light still counts as
    // stable.
    if (ShutterState() || !m_LightStabilised) {
        plat::Sleep(500);
        progress->SetStatus("Waiting for light source to stabilize...");
        cancelled = !WaitForLightSource(run, *progress, wait, 4);
    }
    if (!cancelled) {
        progress->SetStatus("Light source stabilized.");
        progress->SetPos(100);
        run.ShowProgress("Sampling background...");
        TakeOnViewDevices(false);
        run.CloseProgress();
        if (WaitForRefBgStatus(false, false)) {
            progress = &run.ShowProgress("Processing...");
            progress->SetStatus("Background complete.");
            progress->SetPos(100);
        } else {
            result = 0;
        }
    } else {
        result = 0;
    }
    run.CloseProgress();

    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        const DriverTable& t = e->driver;
        if (view->ProbeMode() == kProbeReferenceMode) t.Call(&DriverTable::VRN_EnableProbeRef, 1);
        if (ShutterState()) {
            t.Call(&DriverTable::VRN_OpticSwitch, 1);
            // The second switch was closed for dual-beam devices in general but is opened again
            // just when the view has its dual-beam flag set.
            if (e->device.DualbeamMode && view->DualbeamFlag()) t.Call(&DriverTable::VRN_OpticSwitch2, 1);
        }
        plat::Sleep(10);
        // Brings the device's array 0 up to date from the driver before the scan goes on.
        ReadInternalArray(t, e->device, 0);
        if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(0), 0, 0);
        plat::Sleep(50);
        t.Call(&DriverTable::VRN_ResetAverage);
    }
    // With the external source the scan is not restarted, because the source was switched off for
    // the background.
    if (view->ProbeMode() != kProbeExternalSource && wasScanning) OnScanContinuous();
    return result;
}

// The counterpart of the background with the light path open: open the shutter if needed, set the
// probe switches, wait for the lamp, sample, and undo the probe settings. Here too the closing
// loop runs after a cancel or failure.
int CMainFrame::OnAcquireReference() {
    CLumo32View* view = GetActiveLumo32View();
    if (!view || !view->GetDocument()) return 0;
    CProcedureRun run(this);
    bool wasScanning = false;
    StopScanForProcedure(wasScanning);
    const CDialogBar* bar = FindDialogBar(*this);
    // The dialog bar, when there is one, has the last word on the wait; the view's own value is
    // passed to it as the starting point.
    const int wait = bar ? bar->ReferenceWait(view->RefWaitMsec()) : view->RefWaitMsec();
    if (!ConfirmRefBg(1)) {
        if (wasScanning) OnScanContinuous();
        return 0;
    }
    const int referenceMode = Settings().ReferenceMode;

    CProgressDlg* progress = &run.ShowProgress("Initializing reference...");
    if (view->ProbeMode() == kProbeExternalSource) {
        view->SetExtSourceOn(0);
        if (std::optional<ViewDeviceRef> e = view->ViewDeviceAt(0))
            e->driver.Call(&DriverTable::VRN_ProbeExtSource, 0);
    }
    // Must be read before the loop: SetShutter(1) changes the state during its first pass, and the
    // wait below would no longer know that the light had just come on.
    const bool shutterWasClosed = !ShutterState();
    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        const DriverTable& t = e->driver;
        if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(1), 0, 0);
        float time = 0.0f, second = 0.0f;
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        plat::Sleep(20);
        t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        t.Call(&DriverTable::VRN_ResetAverage);
        plat::Sleep(100);
        // True at most for the first device, since SetShutter switches the view's units together
        // and changes the shared state.
        if (!ShutterState()) {
            SetShutter(1);
            m_LightStabilised = 0;
        }
        if (view->ProbeMode()) {
            if (referenceMode == 1) t.Call(&DriverTable::VRN_EnableProbeRef, 0);
            if (!view->ProbeFlag()) t.Call(&DriverTable::VRN_ProbeReference, 1);
        }
    }

    int result = 1;
    bool cancelled = false;
    if (shutterWasClosed || !m_LightStabilised) {
        plat::Sleep(500);
        progress->SetStatus("Waiting for light source to stabilize...");
        cancelled = !WaitForLightSource(run, *progress, wait, 10);
        // Lets a further reference with the shutter still open skip the wait. A shutter change or
        // a background clears it again.
        if (!cancelled) m_LightStabilised = 1;
    }
    run.CloseProgress();
    std::optional<ViewDeviceRef> first = view->ViewDeviceAt(0);
    if (!cancelled) {
        run.ShowProgress("Sampling reference...");
        TakeOnViewDevices(true);
        run.CloseProgress();
        if (WaitForRefBgStatus(true, false)) {
            progress = &run.ShowProgress("Processing...");
            progress->SetStatus("Reference complete.");
            progress->SetPos(100);
            run.CloseProgress();
        } else {
            result = 0;
        }
    } else {
        result = 0;
    }
    if (result == 0 && view->ProbeMode() && first) {
        if (!view->ProbeFlag()) first->driver.Call(&DriverTable::VRN_ProbeReference, 0);
        if (referenceMode == 1) first->driver.Call(&DriverTable::VRN_EnableProbeRef, 1);
    }

    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        const DriverTable& t = e->driver;
        // Undoes the probe switches set before sampling, under the same conditions, so the two
        // blocks have to be changed together.
        if (view->ProbeMode()) {
            if (!view->ProbeFlag()) t.Call(&DriverTable::VRN_ProbeReference, 0);
            if (referenceMode == 1) t.Call(&DriverTable::VRN_EnableProbeRef, 1);
        }
        // With the external source the shutter is left closed, in the shared state as in the
        // units, and the lamp has to settle again before the next reference.
        if (view->ProbeMode() == kProbeExternalSource) {
            ShutterState() = 0;
            t.Call(&DriverTable::VRN_OpticSwitch, 0);
            m_LightStabilised = 0;
        }
        if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(0), 0, 0);
        // The stored reference is read back into arrays 1 and 4 of the record, the first together
        // with its extra value.
        ReadInternalArray(t, e->device, 1, &e->device.ReferenceExtra);
        ReadInternalArray(t, e->device, 4);
        plat::Sleep(50);
        t.Call(&DriverTable::VRN_ResetAverage);
    }
    if (view->ProbeMode() != kProbeExternalSource && wasScanning) OnScanContinuous();
    return result;
}

void CMainFrame::OnAcquireRefAndBg() {
    // Held across both parts, so the outer run is still in place between the background and the
    // reference.
    CProcedureRun run(this);
    // The background comes first, and if it fails the reference is not attempted.
    if (!OnAcquireBackground()) {
        plat::MessageBox("Background not stored.", "Command cancelled or error", plat::MB_OK);
        return;
    }
    if (!OnAcquireReference())
        plat::MessageBox("Reference not stored.", "Command cancelled or error", plat::MB_OK);
}

// The start-up progress of an automatic adjustment ends, the devices' adjustments run to their end, and the
// closing notice shows; the result is WaitForAutoConfigure's.
int CMainFrame::FinishAutoAdjustmentStart(CProcedureRun& run, bool integrationTime) {
    plat::Sleep(500);
    if (CProgressDlg* progress = run.Progress()) {
        progress->SetStatus("Initialization complete.");
        progress->SetPos(100);
    }
    run.CloseProgress();
    const int result = WaitForAutoConfigure(integrationTime, false);
    CProgressDlg& finish = run.ShowProgress("Processing...");
    finish.SetStatus("Integration time configuration complete.");
    finish.SetPos(100);
    run.CloseProgress();
    return result;
}

// The driver's argument 2 asks whether the adjustment is still running, where 1 started it and 0
// ends it; an answer of 0 finishes the device. For the integration time each poll also updates the
// record and shows the time reached so far.
int CMainFrame::WaitForAutoConfigure(bool integrationTime, bool showResult) {
    CLumo32View* view = GetActiveLumo32View();
    if (!view) return 0;
    return WaitForViewDevices(
        integrationTime ? "Selecting integration time..." : "Selecting offset voltage...",
        integrationTime ? "Integration time configured successfully." : "Offset voltage configured successfully.",
        "AutoConfigure / AutoOffset Status", showResult, [&](int k, CProgressDlg& progress) {
            std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
            const int running = !e                ? 0
                                : integrationTime ? e->driver.Call(&DriverTable::VRN_AutoConfigure, 2)
                                                  : e->driver.Call(&DriverTable::VRN_AutoDacBaseline, 2);
            if (e && integrationTime) {
                e->driver.Call(&DriverTable::VRN_GetIntegrateTime, &e->device.IntegrationTime,
                               &e->device.SecondTime);
                progress.SetStatus(plat::CrtFormat("Integration time:\t%.6f",
                                                   static_cast<double>(e->device.IntegrationTime)));
            } else {
                progress.SetStatus("Adjusting offset voltage...");
            }
            return running == 0;
        });
}

// Lets the units find their integration time. On success the new time goes into the device records
// and the dialog bar; on a cancel or failure the old times are written back. Without confirm the
// prompt is left out, for use inside other procedures.
int CMainFrame::RunAutoConfigure(bool confirm) {
    CLumo32View* view = GetActiveLumo32View();
    if (!view || !view->GetDocument()) return 0;
    CProcedureRun run(this);
    // Read before OnAbortScan, which clears m_ScanTimer; afterwards nothing would tell that a scan
    // has to be restarted.
    const bool wasScanning = m_ScanTimer != 0;
    OnAbortScan();
    plat::Sleep(500);
    const int autoConfigMode = Settings().AutoConfigMode;
    if (confirm && plat::MessageBox("Connect input to the maximum signal intensity\nand press OK to continue",
                                    "Auto Configure Instrument",
                                    plat::MB_OKCANCEL | kIconExclamation | kTaskModal) == plat::IDCANCEL) {
        for (int k = 0; k < view->ViewDeviceCount(); ++k) {
            std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
            if (!e) continue;
            const DriverTable& t = e->driver;
            if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(0), 0, 0);
            e->device.AutoConfigure = 0;
            t.Call(&DriverTable::VRN_AutoConfigure, 0);
            t.Call(&DriverTable::VRN_GetIntegrateTime, &e->device.IntegrationTime, &e->device.SecondTime);
            plat::Sleep(20);
            t.Call(&DriverTable::VRN_EnableProbeRef, 1);
            t.Call(&DriverTable::VRN_ProbeReference, view->ProbeFlag());
        }
        // Cancelled before anything changed: the scan the user had goes on.
        if (wasScanning) OnScanContinuous();
        return 0;
    }

    float oldTimes[kViewDevices] = {};
    CProgressDlg& progress = run.ShowProgress("Initializing...");
    // From here on OnTimer stops the scan instead of converting, and the menu shows the check
    // mark.
    m_AutoIntegrateRunning = 1;
    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        const DriverTable& t = e->driver;
        // Kept under the entry's place in the view, so the closing loop can give each unit its own
        // old time back.
        oldTimes[k] = e->device.IntegrationTime;
        t.Call(&DriverTable::VRN_OpticSwitch, 0);
        if (autoConfigMode == 1) t.Call(&DriverTable::VRN_EnableProbeRef, 0);
        t.Call(&DriverTable::VRN_ProbeReference, 1);
        e->device.AutoConfigure = 1;
        t.Call(&DriverTable::VRN_AutoConfigure, 1);
        plat::Sleep(100);
        if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(1), 0, 0);
        float time = 0.0f, second = 0.0f;
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        plat::Sleep(20);
        t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        plat::Sleep(20);
        progress.StepIt();
    }
    const int result = FinishAutoAdjustmentStart(run, true);
    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        const DriverTable& t = e->driver;
        if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(0), 0, 0);
        // The units hold the result, so it is read back rather than worked out here. Otherwise the
        // adjustment is ended first and then the old time is set in both the unit and the record,
        // which keeps the two in step.
        if (result) {
            t.Call(&DriverTable::VRN_GetIntegrateTime, &e->device.IntegrationTime, &e->device.SecondTime);
            e->device.AutoConfiguredIntTime = e->device.IntegrationTime;
        } else {
            m_AutoIntegrateRunning = 0;
            t.Call(&DriverTable::VRN_AutoConfigure, 0);
            float second = 0.0f;
            t.Call(&DriverTable::VRN_ChangeIntTime, &oldTimes[k], &second);
            e->device.IntegrationTime = oldTimes[k];
        }
        e->device.AutoConfigure = 0;
        plat::Sleep(20);
        t.Call(&DriverTable::VRN_ProbeReference, view->ProbeFlag());
        if (autoConfigMode == 1) t.Call(&DriverTable::VRN_EnableProbeRef, 1);
    }
    // The dialog bar shows the time the unit now integrates for, not the one typed before.
    if (CDialogBar* bar = FindDialogBar(*this); bar && view->CurrentDevice()) {
        DialogBarValues shown = bar->Shown();
        shown.integrationTime = view->CurrentDevice()->IntegrationTime;
        bar->Show(shown);
    }
    // The lamp as the screen shows it: the adjustment may have switched it in the units.
    SetShutter(ShutterState());
    if (wasScanning) OnScanContinuous();
    // Cleared last: a scan tick handled while the flag is still set would stop the scan through
    // OnTimer.
    m_AutoIntegrateRunning = 0;
    return result;
}

void CMainFrame::OnAutoIntegrate() {
    // The view is fetched again after the run and may be null, in which case the message says that
    // the time was not changed.
    const int done = RunAutoConfigure(true);
    const CLumo32View* view = GetActiveLumo32View();
    const DeviceState* d = view ? view->CurrentDevice() : nullptr;
    SetPaneText(kMessagePane, done && d ? plat::CrtFormat("Integration time set to %.6f s.", double(d->IntegrationTime))
                                        : std::string("Integration time not changed."));
}

// Same course as RunAutoConfigure, but with a dark input and for the offset voltage: stop the
// scan, ask, start the adjustment on the devices, wait, tidy up and restart the scan. Afterwards
// the shutter is closed, whatever its state was before.
int CMainFrame::SetDacBaseline() {
    CLumo32View* view = GetActiveLumo32View();
    if (!view || !view->GetDocument()) return 0;
    CProcedureRun run(this);
    const bool wasScanning = m_ScanTimer != 0;
    OnAbortScan();
    plat::Sleep(500);
    if (plat::MessageBox("Connect Input to Dark Signal\nand Press OK to Continue", "Setup Analog Offset DAC",
                         plat::MB_OKCANCEL | kIconExclamation | kTaskModal) == plat::IDCANCEL) {
        // After a cancel the light path is opened again, the adjustment is ended in the driver and
        // the integration times are read back, so the records match the units before the scan goes
        // on.
        m_DacBaselineRunning = 0;
        for (int k = 0; k < view->ViewDeviceCount(); ++k) {
            std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
            if (!e) continue;
            const DriverTable& t = e->driver;
            t.Call(&DriverTable::VRN_OpticSwitch, 1);
            if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(0), 0, 0);
            e->device.AutoDacBaseline = 0;
            t.Call(&DriverTable::VRN_AutoDacBaseline, 0);
            t.Call(&DriverTable::VRN_GetIntegrateTime, &e->device.IntegrationTime, &e->device.SecondTime);
            plat::Sleep(20);
        }
        if (wasScanning) OnScanContinuous();
        return 0;
    }
    CProgressDlg& progress = run.ShowProgress("Initializing...");
    m_DacBaselineRunning = 1;
    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        const DriverTable& t = e->driver;
        t.Call(&DriverTable::VRN_OpticSwitch, 0);
        if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(1), 0, 0);
        float time = 0.0f, second = 0.0f;
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        plat::Sleep(20);
        t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        plat::Sleep(100);
        e->device.AutoDacBaseline = 1;
        // Started per device after its integration time has been written back; the shared wait
        // then polls the devices together until each reports that it has ended.
        t.Call(&DriverTable::VRN_AutoDacBaseline, 1);
        plat::Sleep(100);
        progress.StepIt();
    }
    const int result = FinishAutoAdjustmentStart(run, false);
    for (int k = 0; k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        const DriverTable& t = e->driver;
        if (PortOrUsb(*view, k)) t.Call(&DriverTable::VRN_TimerEnable, static_cast<int16_t>(0), 0, 0);
        t.Call(&DriverTable::VRN_GetIntegrateTime, &e->device.IntegrationTime, &e->device.SecondTime);
        e->device.AutoDacBaseline = 0;
        plat::Sleep(20);
    }
    // The shutter stays closed, in the units as on the screen: the adjustment may have opened it.
    SetShutter(0);
    if (wasScanning) OnScanContinuous();
    m_DacBaselineRunning = 0;
    return result;
}

// Returns a reference into the application object, so assigning to it changes the state for the
// whole program. The application object must exist.
int& CMainFrame::ShutterState() {
    return Lumo32App()->m_ShutterState;
}

// A negative state toggles, 0 closes and a positive value opens. The units are switched even if
// the state stays the same, which lets RunAutoConfigure bring them back in line with the screen.
// It blocks for about 100 ms per device.
void CMainFrame::SetShutter(int state) {
    const int newState = state < 0 ? !ShutterState() : (state ? 1 : 0);
    // The lamp has to settle again just after a real change; sending the same state once more
    // keeps m_LightStabilised.
    if (newState != ShutterState()) m_LightStabilised = 0;
    ShutterState() = newState;
    CLumo32View* view = GetActiveLumo32View();
    for (int k = 0; view && k < view->ViewDeviceCount(); ++k) {
        std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e) continue;
        e->device.MiscFlags[5] = newState;
        e->driver.Call(&DriverTable::VRN_OpticSwitch, newState);
        // Closing the shutter closes the second beam as well, but opening it opens the second beam
        // just when the view's dual-beam flag is set.
        if (e->device.DualbeamMode) {
            if (!newState)
                e->driver.Call(&DriverTable::VRN_OpticSwitch2, 0);
            else if (view->DualbeamFlag())
                e->driver.Call(&DriverTable::VRN_OpticSwitch2, 1);
        }
        plat::Sleep(100);
    }
}

// Closes in a fixed order: end procedures, ask about unsaved setups, stop the workers, switch the
// source, stop the scan, save, and close the window last. Up to the question about the setups it
// can return with the program unchanged; while procedures run it returns and is called again after
// they have ended.
void CMainFrame::OnClose() {
    if (!ProceduresEndedFirst([this] { OnClose(); })) return;
    CLumo32View* view = GetActiveLumo32View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    // What the setups keep unsaved is asked about before anything closes: Cancel keeps the program as it is.
    if (doc && !doc->SaveModified()) return;
    // The workers let go of their devices before anything here calls a driver.
    if (m_Procedures) {
        m_Procedures->StopTimingTest();
        m_Procedures->AbortKineticSampling();
    }
    // The driver is asked for the probe mode, not the view, so the source is switched off
    // according to what the unit itself reports.
    if (doc && doc->SourceCount() > 0 &&
        doc->Driver(0)->Call(&DriverTable::VRN_GetProbeMode) == kProbeExternalSource) {
        doc->Driver(0)->Call(&DriverTable::VRN_ProbeExtSource, 0);
        doc->Driver(0)->Call(&DriverTable::VRN_ProbeReference, 1);
    }
    m_Closing = 1;
    plat::Sleep(100);
    // Has to come after the workers were stopped, because OnAbortScan returns early while a device
    // is busy and would leave the scan timer running.
    OnAbortScan();
    KillTimer(kStatusTimer);
    // The program's state goes into the configuration that is open, as File > Save writes it; one never saved
    // anywhere is the program's own.
    if (doc)
        doc->OnSaveDocument(doc->ConfigurationPath().empty()
                                ? plat::MakePath("", ProgramFolder(), "setup$1", ".txt")
                                : doc->ConfigurationPath());
    ui::CMDIFrameWnd::OnClose();
}
