#pragma once
// The main window of Lumo32: the MDI frame with its status-bar panes and the dialog bar's signal-level bar,
// and the two window timers that drive acquisition. The status timer refreshes the instrument temperatures
// once a second; the scan timer, while scanning, steps every device of the active spectrum view through its
// driver, tests the new spectra for saturation, drives the signal bar, fills the fill buffers and redraws.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FrameExtension.h"
#include "ui/Frame.h"

class CLumo32Doc;
class CLumo32View;
class CProcedureRun;
class CProgressDlg;
class QLabel;
class QProgressBar;
class QTimer;
struct DeviceState;
struct DriverTable;

// Status-bar panes.
constexpr int kMessagePane = 0;
constexpr int kStdPane = 5;

// What the scan of one tick found in the raw counts of one spectrum.
struct SaturationScan {
    uint16_t maximum = 0;
    bool high = false;
    bool low = false;
    std::string message;  // the last one formatted
};
// The raw counts of device `device` (its configuration index): values above 65000 are saturated high, values
// of 0 saturated low.
SaturationScan ScanRawCounts(const float* counts, int count, int device);

// The signal bar's position (0..510) and its colour (0x00BBGGRR): green through yellow to red.
struct SignalLevel {
    int position = 0;
    int colour = 0;
};
SignalLevel SignalBarLevel(uint16_t maximum);

// One step of a filtered temperature toward a new reading.
float FilterTemperature(float reading, float previous, float step, float limit);

class CMainFrame : public ui::CMDIFrameWnd {
    Q_OBJECT
  public:
    CMainFrame();
    ~CMainFrame() override;

    bool PreCreateWindow(ui::CREATESTRUCT& cs) override;
    int OnCreate() override;
    void OnTimer(ui::UINT id) override;
    // While a procedure runs, the close asks whether to cancel it and closes once it has ended.
    void OnClose() override;

    // A worker owns configured device `index`: the timing test's thread the first device, a board's kinetic
    // collector its own. Until it lets go, the user-interface thread leaves that device's driver alone.
    bool WorkerOwnsDevice(int index) const;
    // A worker owns a device of the open configuration.
    bool DevicesBusy() const;
    // While a worker owns a device, every command that could reach a driver is refused: only leaving the
    // program or the configuration, ending the kinetic sample, the windows and the graph's own scales are
    // left.
    bool CommandRefused(ui::UINT id) const override;
    // A worker started or ended: the dialog bar follows, and the frame watches the workers until all have
    // let go of their devices.
    void WorkersChanged();

    // The procedure guard, held by every running procedure (CProcedureRun); the timing test's worker counts
    // as one while it runs.
    bool ProcedureRunning() const { return !m_Runs.empty() || TimingTestRunning(); }
    void EnterProcedure(CProcedureRun& run);
    void LeaveProcedure(CProcedureRun& run);
    // Whether a command that frees what procedures hold (the window's close, Open or Close Configuration)
    // may go on now: true when no procedure runs. Otherwise the user is asked whether to cancel the
    // procedure; with Yes the running procedures end at their next check and `then` runs once they have
    // ended and no command is left on the stack. False either way.
    bool ProceduresEndedFirst(std::function<void()> then);
    // The user chose to cancel the running procedures; cleared when the command waiting for them runs.
    bool EndOfProceduresRequested() const { return m_EndRequested; }

    // The spectrum view of the active child, or the first spectrum view of its document; null without one.
    CLumo32View* GetActiveLumo32View() const;
    // That view's document, the open configuration; null without one.
    CLumo32Doc* GetActiveLumo32Doc() const;

    // Scan and acquisition commands.
    void OnScanContinuous();
    void OnScanSingle();
    void OnAbortScan();
    int OnAcquireBackground();
    int OnAcquireReference();
    void OnAcquireRefAndBg();
    // Auto Integrate from the menu or the dialog bar: RunAutoConfigure, then the time it set in the status bar.
    void OnAutoIntegrate();
    int RunAutoConfigure(bool confirm);
    int SetDacBaseline();
    void SetShutter(int state);
    int SampleSignalLevel(bool showProgress);
    // The program's lamp (shutter) state, which the application keeps.
    int& ShutterState();
    int WaitForRefBgStatus(bool reference, bool showResult);
    int WaitForAutoConfigure(bool integrationTime, bool showResult);
    // Polls the active view's devices every 100 ms under a progress window until `poll` says each is done or
    // Cancel is pressed (0); shows the done and loop counts under `resultCaption` when asked. 1 when all are done.
    int WaitForViewDevices(const std::string& status, const std::string& finished, const char* resultCaption,
                           bool showResult, const std::function<bool(int k, CProgressDlg&)>& poll);
    int FinishAutoAdjustmentStart(CProcedureRun& run, bool integrationTime);
    // Each device of the active view takes a reference, or a background, at its integration time.
    void TakeOnViewDevices(bool reference);

    void UpdateTemperatures(CLumo32View& view);
    // The device's temperatures in the status bar's panes 1-4; a reading its unit has no sensor for leaves its pane
    // empty.
    void ShowTemperatures(const DeviceState& d);
    // Appends a line to the temperature log when logging is on and the log time has come: 1, or 0 when the
    // write failed.
    int LogTemperatures(float arrayC, float boardC, float teca, float opticC);
    void LogTick(CLumo32View& view);
    void OnLogTimeInterval();
    // After a complete sample: the internal-source test with its log, when logging is on and its time has come.
    void AutocalLogCheck(CLumo32View& view);
    void OnSpectrumGraph();

    QProgressBar* SignalBar() const { return m_SignalBar; }
    QLabel* SignalText() const { return m_SignalText; }

    // Dual-beam reference input: a background taken at the reference integration time is held, and a
    // reference stored since asks for a new one.
    int DualbeamBackground() const { return m_DualbeamBackground; }
    int DualbeamRefPending() const { return m_DualbeamRefPending; }
    void HoldDualbeamBackground() { m_DualbeamBackground = 1, m_DualbeamRefPending = 0; }
    void MarkDualbeamRefPending() { m_DualbeamRefPending = 1; }

    // Set, the scan stops at its next complete sample.
    int SingleScan() const { return m_SingleScan; }
    void SetSingleScan(int single) { m_SingleScan = single; }
    // Whether the lamp has had its stabilisation wait since it was switched on.
    int LightStabilised() const { return m_LightStabilised; }
    void SetLightStabilised(int stabilised) { m_LightStabilised = stabilised; }
    int Closing() const { return m_Closing; }
    // Set while an amplitude-calibration sampling runs; the background and reference commands end it on
    // Cancel.
    int AmpCalSampling() const { return m_AmpCalSampling; }
    void SetAmpCalSampling(int sampling) { m_AmpCalSampling = sampling; }
    // The sampling waits until `end` (seconds) before its next step.
    int SampleDelay() const { return m_SampleDelay; }
    void StartSampleDelay(int64_t end) { m_SampleDelay = 1, m_SampleDelayEnd = end; }

    // Loop state: the last scan's saturation, a scan step under way, the automatic adjustments running,
    // and when the next temperature or internal-source log line is due (seconds).
    bool Saturated() const { return m_SaturatedHigh || m_SaturatedLow; }
    int SaturatedHigh() const { return m_SaturatedHigh; }
    // Each scan step starts clear and takes the saturation every device's raw counts show.
    void ClearSaturation() { m_SaturatedHigh = m_SaturatedLow = 0; }
    void NoteSaturation(const SaturationScan& scan) {
        if (scan.high) m_SaturatedHigh = 1;
        if (scan.low) m_SaturatedLow = 1;
    }
    int Busy() const { return m_Busy; }
    int AutoIntegrateRunning() const { return m_AutoIntegrateRunning; }
    int DacBaselineRunning() const { return m_DacBaselineRunning; }
    int64_t NextLogTime() const { return m_NextLogTime; }
    // Seconds between two runs of AutoCal Test and Log: the log interval, never below a minute.
    int AutocalLogInterval() const;
    // A command's word in the message pane, kept a few seconds against the scan's routine status ("Sample
    // Complete"), so that a pick made while scanning is read; a warning of the scan still replaces it.
    void SayCommandWord(const std::string& text);

    // Commands other parts of the program add to the frame, and the auto-calibration commands of the
    // calibration part; null when the program was assembled without them.
    CFrameExtension* Extension() const { return m_Extension.get(); }
    CFrameExtension* AutoCal() const { return m_AutoCal.get(); }

    // The scan timer's id while scanning, else 0; stopping it leaves the devices as they are.
    ui::UINT ScanTimer() const { return m_ScanTimer; }
    void StopScanTimer();
    // Set, references and backgrounds are taken without the "Select Reference / Background" question (the
    // shutter switches itself).
    int AutoShutter() const { return m_AutoShutter; }
    void SetAutoShutter(int on) { m_AutoShutter = on; }

    // The instrument procedures the program was assembled with; null in a bare skeleton.
    CFrameProcedures* Procedures() const { return m_Procedures.get(); }

  private:
    void RunAfterProcedures();
    void WatchWorkers();

    std::vector<CProcedureRun*> m_Runs;
    bool m_EndRequested = false;
    std::function<void()> m_AfterProcedures;
    QTimer* m_WorkerWatch = nullptr;
    int m_DualbeamBackground = 0;
    int m_DualbeamRefPending = 0;
    int m_SingleScan = 0;
    int m_LightStabilised = 0;
    int m_Closing = 0;
    int m_AmpCalSampling = 0;
    int m_SampleDelay = 0;
    int64_t m_SampleDelayEnd = 0;
    unsigned m_TickCount = 0;
    uint64_t m_CommandWordUntilMs = 0;
    bool CommandWordHeld() const;
    int m_SaturatedHigh = 0;
    int m_SaturatedLow = 0;
    int m_Busy = 0;
    int m_AutoIntegrateRunning = 0;
    int m_DacBaselineRunning = 0;
    int64_t m_NextLogTime = 0;
    // The autocal log keeps its own time, so neither log takes the other's turn; 0 runs at the next sample.
    int64_t m_NextAutocalLogTime = 0;
    std::unique_ptr<CFrameExtension> m_Extension;
    std::unique_ptr<CFrameExtension> m_AutoCal;
    std::unique_ptr<CFrameProcedures> m_Procedures;
    ui::UINT m_ScanTimer = 0;
    int m_AutoShutter = 0;
    void AddCommands();
    void ScanTick(CLumo32View& view, CLumo32Doc& doc);
    void StepDevice(CLumo32View& view, int entry, std::string& message);
    void ShowSignal(uint16_t maximum);
    void FillBuffer(CLumo32View& view, DeviceState& device);
    void EndAmpCalSampling();
    // Confirms a latched Cancel: true ends the procedure.
    bool Cancelled(CProcedureRun& run);
    bool TimingTestRunning() const;
    // The wait for the light source, spent as `steps` equal parts with a progress step after each; false when
    // cancelled.
    bool WaitForLightSource(CProcedureRun& run, CProgressDlg& progress, int waitMsec, int steps);
    void StopScanForProcedure(bool& wasScanning);
    // The "Select Reference / Background" question while the shutter is not switched automatically; false
    // when it was not answered with OK.
    bool ConfirmRefBg(int mode);
    bool PortOrUsb(const CLumo32View& view, int entry) const;

    QProgressBar* m_SignalBar = nullptr;
    QLabel* m_SignalText = nullptr;
    int m_ArrayCFilter = 0;
    // Buffered-mode flag of the last fill, spectra per on-board buffer and fill position (values).
    int m_BufferedMode = 0;
    int m_SpectraPerBuffer = 0;
    int m_FillPosition = 0;
    int m_LogTemperatures = 0;
    int m_LogInterval = 60;
    float m_LogIntervalEntered = 60.0f;
};
