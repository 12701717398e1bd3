/*
 * Runs the calibration commands of the internal light source: wavelength adjustment, sampling,
 * line verification and their logs. A command sets the unit's optics, lets the driver measure
 * directly or on its own thread behind a progress display, then adds the spectrum to the view as a
 * trace, marks its peaks and writes files. m_AutoCalX, m_AutoCalY and m_AutoCalTrace hold the last
 * spectrum and its trace index, which verification and saving use afterwards. Scan timers must not
 * tick while the driver's calibration thread takes frames, so the commands stop or hold them
 * first.
 */
#include "AutoCalCommands.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <QCoreApplication>

#include "AutoCalDialogs.h"
#include "ChartTransfer.h"
#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "FileText.h"
#include "InternalSourceCalibration.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NumberedFileName.h"
#include "ProcedureRun.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "TraceFile.h"
#include "UnitStateSnapshot.h"
#include "ViewAnalysis.h"
#include "ViewOptionDlgs.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/OsVersion.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"
#include "plat/UserFileOpen.h"
#include "ui/MessagePump.h"

using calibration::InternalSourceRun;
using calibration::InternalSourceSettings;
using calibration::LineTableType;
using calibration::VerifyRow;

namespace {

constexpr int kProbeReferenceBit = 4;
constexpr int kProbeModeUnlock = 8;
constexpr plat::DWORD kSwitchSettleMs = 500;
constexpr int kNumberedFileAttempts = 1000;
// Tested with "more than", so the chart is cleared when a trace is added to 256 or more.
constexpr int kMaxTracesBeforeClear = 255;
// The tighter limit for the logging loop: with 8 or more traces on show the chart is cleared
// before the next is added.
constexpr int kMaxTracesBeforeLogClear = 7;
constexpr int kAxisArray = 3;

// A new numbered file from `first` on (first itself when free), at most 1000 attempts; empty when none.
std::string FreeNumberedFile(const std::string& first) {
    // The name is found but not reserved, so the caller should create the file soon after. A taken
    // name is handed to MakeNumberedFileName, and a return of 0 from it ends the search with the
    // path as it then stands.
    std::string path = first;
    if (!plat::FileExists(path)) return path;
    for (int k = 0; k < kNumberedFileAttempts; ++k)
        if (MakeNumberedFileName(path) == 0) return path;
    return {};
}

// A numbered file of the log folder that could not be written, said as a trace file's failure is and naming
// the file: `path` with the error of its write, or - with no free name - the first name of the series.
void SayNumberedFileNotWritten(const std::string& message, const std::string& first, const std::string& path,
                               int error) {
    // An empty path stands for "no free name", and `error` then plays no part in the text.
    const std::string text = path.empty() ? message + "\r\n" + plat::ResolvePath(first) +
                                                ": every numbered name after it is taken by an earlier file"
                                          : NotWrittenMessage(message, path, error);
    plat::MessageBox(text, "file write error", plat::MB_OK);
}

std::tm LocalTimeNow() {
    return calibration::ReportTimeNow();
}

// Lets the calibration code report to a dialog through the CalSourceProgress interface. It only
// refers to the dialog, which must therefore outlive it; callers declare it after the
// CProcedureRun that shows the window.
class ProgressAdapter : public calibration::CalSourceProgress {
  public:
    explicit ProgressAdapter(CProgressDlg& dialog) : dialog_(dialog) {}
    void SetStatus(const std::string& text) override { dialog_.SetStatus(text); }
    void SetPos(int position) override { dialog_.SetPos(position); }
    bool CheckCancelButton() override { return dialog_.CheckCancelButton(); }

  private:
    CProgressDlg& dialog_;
};

// The progress of a run the scan loop starts on its own (AutoCal Test and Log): said in the status bar, with no
// dialog that would take the window from the user; a close of the program asked about meanwhile ends it.
class StatusBarProgress : public calibration::CalSourceProgress {
  public:
    StatusBarProgress(CMainFrame& frame, CProcedureRun& run) : frame_(frame), run_(run) {}
    // The text is kept because SetPos rewrites the whole pane and needs it again in front of the
    // percentage.
    void SetStatus(const std::string& text) override {
        status_ = text;
        frame_.SetPaneText(kMessagePane, status_);
    }
    // The position is shown as a percentage and held to 0..100, so 130 after "Sampling" reads
    // "Sampling 100%".
    void SetPos(int position) override {
        frame_.SetPaneText(kMessagePane, plat::CrtFormat("%s %d%%", status_.c_str(), std::clamp(position, 0, 100)));
    }
    // Handles waiting window messages and Qt events before it answers, which keeps the program
    // usable during the run. Other handlers can therefore run inside this call, so the scan timers
    // have to be held while the driver's thread is working.
    bool CheckCancelButton() override {
        ui::DispatchPlatformMessages();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return run_.EndRequested();
    }

  private:
    CMainFrame& frame_;
    CProcedureRun& run_;
    std::string status_;
};

// What a sampling pick of the calibration source did, for the status bar; the sampled spectrum is shown as the
// trace "Autocal" and kept by the unit.
std::string SamplingOutcome(int mode, bool done) {
    // Expects the mode as SampleInternalSource left it, not as the menu gave it: 0 arises when the
    // user answers NO to the initialization question. Any value besides 0, 1 and 2 is described as
    // a single spectrum.
    switch (mode) {
        case 0:
            return done ? "Autocal's source is no longer kept on." : "Autocal not changed.";
        case 1:
            return done ? "Autocal initialized: the unit keeps the source's spectrum, shown as the trace Autocal."
                        : "Autocal not initialized.";
        case 2:
            return done ? "Autocal background sampled: the unit keeps it, shown as the trace Autocal."
                        : "Autocal background not sampled.";
        default:
            return done ? "Autocal spectrum sampled and accumulated in the unit, shown as the trace Autocal."
                        : "Autocal spectrum not sampled.";
    }
}

// Holds the scan and status timers while the driver's calibration thread takes the frames, since a tick would
// read frames beside it; each that ran runs again at its own period afterwards.
class HeldScanTimers {
  public:
    // The periods are read in the initializer list, before the timers are killed. A period of 0
    // marks a timer that was not running, and the destructor then leaves it off.
    explicit HeldScanTimers(CMainFrame& frame)
        : frame_(frame), scan_(frame.TimerPeriod(kScanTimer)), status_(frame.TimerPeriod(kStatusTimer)) {
        frame_.KillTimer(kScanTimer);
        frame_.KillTimer(kStatusTimer);
    }
    // Runs on each way out of the scope, so an early return cannot leave the display without its
    // timers.
    ~HeldScanTimers() {
        if (scan_) frame_.SetTimer(kScanTimer, scan_);
        if (status_) frame_.SetTimer(kStatusTimer, status_);
    }
    HeldScanTimers(const HeldScanTimers&) = delete;
    HeldScanTimers& operator=(const HeldScanTimers&) = delete;

  private:
    CMainFrame& frame_;
    const plat::UINT scan_, status_;
};

// The y values of a stored spectrum of the unit: a trace file (headed or two columns) of one point per point
// of the unit, its x ascending. Anything else is refused with why: the driver would otherwise take an empty
// spectrum for its last sampled one and report an adjustment it never computed.
std::optional<std::vector<float>> ReadSourceSpectrum(const std::string& path, int points, std::string& why) {
    // The checks go from reading, to an empty file, to the point count, to the values themselves,
    // and `why` names the first that fails. The text is written to follow a colon in the caller's
    // message. Only the y values are returned, since the x values serve just to check the file.
    std::vector<float> x, y;
    int count = 0;
    bool lastLineCut = false;
    if (!ReadTraceFile(x, y, plat::ResolvePath(path), count, nullptr, true, nullptr, kTraceFileMaxPoints,
                       &lastLineCut)) {
        why = "it cannot be read";
        return std::nullopt;
    }
    if (count == 0) {
        why = "it holds no lines of a wavelength and a value";
    } else if (count != points || lastLineCut) {
        why = plat::CrtFormat("it holds %d points where this unit's spectrum has %d", count + (lastLineCut ? 1 : 0),
                              points);
    } else if (!std::is_sorted(x.begin(), x.end(), std::less_equal<float>()) ||
               !std::all_of(y.begin(), y.end(), [](float v) { return std::isfinite(v); })) {
        // is_sorted with less_equal also rejects equal neighbours, so 500, 500, 501 is refused:
        // the wavelengths must strictly ascend. An infinite or NaN y value is refused here as
        // well.
        why = "its wavelengths do not ascend or a value is not a number";
    } else {
        return y;
    }
    return std::nullopt;
}

}  // namespace

// ---- Probe reference bracket ----

ProbeReferenceBracket::ProbeReferenceBracket(CLumo32View& view) : view_(view) {
    // Switches the probe reference on for the view's devices unless the first device's register
    // shows it on already. In that case on_ is not set and the destructor does nothing, so
    // brackets can be nested: the inner one neither switches the reference again nor turns it off
    // early.
    const DriverTable* t = view.ViewDriver(0);
    DeviceState* d = view.CurrentDevice();
    if (!t || !d) return;
    // The register is read afresh and also kept in the device record, so the test does not rest on
    // an older copy.
    d->ProbeCmndReg = t->Call(&DriverTable::VRN_GetProbeCmndReg);
    if (d->ProbeCmndReg & kProbeReferenceBit) return;
    for (int k = 0; k < view.ViewDeviceCount(); ++k) {
        const DriverTable* driver = view.ViewDriver(k);
        if (!driver) continue;
        // In this probe mode the reference enable is set to 0 before the reference is switched on.
        // The destructor goes the opposite way: reference off first, then the enable back to 1.
        if (view.ProbeMode() == kProbeModeUnlock) driver->Call(&DriverTable::VRN_EnableProbeRef, 0);
        driver->Call(&DriverTable::VRN_ProbeReference, 1);
    }
    view.SetProbeFlag(1);
    on_ = true;
}

// Undoes only what this object switched on. The probe mode is read from the view again, so it
// should not change while the bracket is open, or the enable step would no longer match the
// constructor's.
ProbeReferenceBracket::~ProbeReferenceBracket() {
    if (!on_) return;
    for (int k = 0; k < view_.ViewDeviceCount(); ++k) {
        const DriverTable* driver = view_.ViewDriver(k);
        if (!driver) continue;
        driver->Call(&DriverTable::VRN_ProbeReference, 0);
        if (view_.ProbeMode() == kProbeModeUnlock) driver->Call(&DriverTable::VRN_EnableProbeRef, 1);
    }
    view_.SetProbeFlag(0);
}

// ---- Commands ----

CAutoCalCommands::CAutoCalCommands(CMainFrame& frame) : frame_(frame) {
    // The handlers capture `this` and look up the active view at each call, so a view closed or
    // changed in between is never used. This object must live as long as the frame can issue the
    // commands.
    frame.OnCommand(ID_AUTOCAL_QUIET, [this] {
        CLumo32View* view = frame_.GetActiveLumo32View();
        if (view && view->GetDocument() && !view->GetDocument()->NoHardware()) AutocalAdjustment(*view);
    });
    frame.OnCommand(ID_AUTOCAL_CALIBRATION, [this] { OnAutoCalCalibration(); });
    frame.OnCommand(ID_VERIFY_CAL_SOURCE, [this] { OnVerifyCalSource(); });
    // Makes one handler for each sampling mode. `run` is a fresh copy at each call because
    // SampleInternalSource may change the mode, and the changed value must neither stay in the
    // handler nor be missing from the outcome text.
    auto sampling = [this](int mode) {
        return [this, mode] {
            CLumo32View* view = frame_.GetActiveLumo32View();
            if (!view || !view->GetDocument()) return;
            // Both timers are stopped before sampling, since a tick would read frames while the
            // driver's thread is taking them.
            frame_.KillTimer(kStatusTimer);
            frame_.StopScanTimer();
            int run = mode;
            const bool done = SampleInternalSource(*view, true, run);
            frame_.SetPaneText(kMessagePane, SamplingOutcome(run, done));
        };
    };
    frame.OnCommand(ID_INITIALIZE_AUTOCAL, sampling(1));
    frame.OnCommand(ID_SAMPLE_AUTOCAL_BACKGROUND, sampling(2));
    frame.OnCommand(ID_SAMPLE_AUTOCAL_SPECTRUM, sampling(3));
    frame.OnCommand(ID_GET_AUTOCAL_SETTINGS, [this] { OnGetAutocalSettings(); });
    frame.OnCommand(ID_CALIBRATE_TO_INTERNAL_SOURCE, [this] {
        if (CLumo32View* view = frame_.GetActiveLumo32View()) CalibrateToInternalSource(*view, false);
    });
    frame.OnCommand(ID_SET_AUTOCAL_AVERAGES, [this] { OnSetAutocalAverages(); });
    frame.OnCommand(ID_AUTOCAL_SETTINGS, [this] { OnAutoCalSettings(); });
    frame.OnCommand(ID_COMPUTE_AUTOCAL_ADJUSTMENT, [this] {
        InternalSourceRun run;
        CLumo32View* view = frame_.GetActiveLumo32View();
        if (!view) return;
        // RunAutoCalCalibration writes its own caption to the status bar when it succeeds, so only
        // the false result needs a text here.
        if (!RunAutoCalCalibration(*view, true, true, run))
            frame_.SetPaneText(kMessagePane, "Autocal adjustment not computed.");
    });
    frame.OnCommand(ID_VERIFY_XE_LINES, [this] {
        if (CLumo32View* view = frame_.GetActiveLumo32View()) VerifyTraceLines(*view, LineTableType::Xe);
    });
    frame.OnCommand(ID_VERIFY_HG_LINES, [this] {
        if (CLumo32View* view = frame_.GetActiveLumo32View()) VerifyTraceLines(*view, LineTableType::Hg);
    });
    frame.OnCommand(ID_LOG_CAL_PEAKS, [this] {
        if (CLumo32View* view = frame_.GetActiveLumo32View()) view->ToggleLogCalPeaks();
    });
    frame.OnUpdateCommandUI(ID_LOG_CAL_PEAKS, [this](ui::CCmdUI& ui) {
        CLumo32View* view = frame_.GetActiveLumo32View();
        ui.Enable(view != nullptr);
        ui.SetCheck(view && view->LogCalPeaks() ? 1 : 0);
    });
}

std::unique_ptr<CFrameExtension> MakeAutoCalCommands(CMainFrame& frame) {
    return std::make_unique<CAutoCalCommands>(frame);
}

// Collects the program-wide options in the form the calibration functions take. The leading :: is
// needed because this member function hides the global function of the same name.
InternalSourceSettings CAutoCalCommands::Settings(const CLumo32View&) const {
    InternalSourceSettings s;
    s.silent = ::Settings().SilentAutocal != 0;
    s.calVersion = ::Settings().Calversion;
    return s;
}

// Falls back to the program folder as long as the view has no last trace folder.
std::string CAutoCalCommands::LogFolder(const CLumo32View& view) const {
    return view.LastTraceFolder().empty() ? ProgramFolder() : view.LastTraceFolder();
}

// Returns a function that opens the wait window on true and closes it on false. std::function
// needs a copyable target, which a captured unique_ptr would prevent; the shared_ptr around it
// lets copies of the function act on the same window. If false is never sent, the window closes
// when the last copy is destroyed.
std::function<void(bool)> CAutoCalCommands::WaitDialog() {
    auto run = std::make_shared<std::unique_ptr<CProcedureRun>>();
    return [this, run](bool show) {
        if (show) {
            *run = std::make_unique<CProcedureRun>(&frame_);
            (*run)
                ->ShowProgress("Please wait while the calibration source is sampled...")
                .setWindowTitle("Processing...Please Wait");
        } else {
            run->reset();
        }
    };
}

// Returns the driver's result, or 1 when nothing was run: no driver, the user did not answer YES,
// or a setting that neither asks nor runs. The optics are switched only once the run is settled,
// so a refusal leaves the unit as it was.
int CAutoCalCommands::AutocalAdjustment(CLumo32View& view) {
    const DriverTable* t = view.ViewDriver(0);
    if (!t) return 1;
    // Refreshed first because ProbeReferenceBracket reads the view's probe mode to decide whether
    // the enable must be changed.
    view.SetProbeMode(t->Call(&DriverTable::VRN_GetProbeMode));
    const int setting = ::Settings().AutoCal;
    if (setting == 1) {
        if (plat::MessageBox("Select YES to run wavelength calibration adjustment.", "Wavelength Calibration",
                             plat::MB_YESNO) != plat::IDYES)
            return 1;
    } else if (setting != 2) {
        // Reached only by the menu: the start-up posts it only when the setting asks for it.
        frame_.SetPaneText(kMessagePane,
                           plat::CrtFormat("Wavelength calibration adjustment not run: the AutoCal "
                                           "setting is %d (1 asks first, 2 runs without asking).",
                                           setting));
        return 1;
    }
    // Declared ahead of the bracket, so it goes out of scope after it and the probe reference is
    // already back by then.
    UnitStateSnapshot saved(frame_);
    saved.Keep(UnitStateSnapshot::kKeepWavelengthTable);
    int rc = 0;
    float mean = 0, min = 0, max = 0;
    int shift = 0, delta = 0;
    bool switchedOn = false;
    {
        const std::function<void(bool)> wait = WaitDialog();
        wait(true);
        ProbeReferenceBracket bracket(view);
        // Copied out because the bracket ends with this block, while the decision about the optic
        // switch comes after it.
        switchedOn = bracket.SwitchedOn();
        t->Call(&DriverTable::VRN_OpticSwitch, 0);
        // The switch gets half a second to settle before the source is sampled.
        plat::CurrentClock().Sleep(kSwitchSettleMs);
        frame_.SetPaneText(kMessagePane, "Sampling wavelength calibration source...");
        // `shift` and `delta` are received in int variables but hold float bits. FloatBits turns
        // them back into floats for the text; casting the ints directly would print meaningless
        // numbers.
        rc = t->Call(&DriverTable::VRN_CalSourceRESERVED, &mean, &min, &max, &shift, &delta, 0);
        // The wait window is closed before the result is shown, so that the message box does not
        // appear together with it.
        wait(false);
        const std::string text = plat::CrtFormat(
            "MeanError= %.3f\r\nMinError= %.3f\r\nMaxError= %.3f\r\nShift= %.3f\r\nDeltaShift= %.3f\r\n",
            double(mean), double(min), double(max), double(FloatBits(shift)), double(FloatBits(delta)));
        const std::string caption = calibration::InternalSourceCaption(rc);
        // A result of 0 is told in the status bar alone; only other results interrupt the user
        // with the error figures.
        if (rc != 0) plat::MessageBox(text, caption, plat::MB_OK);
        frame_.SetPaneText(kMessagePane, caption);
    }
    // Done after the block, when the bracket has already turned the probe reference off, and only
    // if the bracket was the one that turned it on.
    if (switchedOn) t->Call(&DriverTable::VRN_OpticSwitch, 1);
    return rc;
}

// Returns the new trace's index, or -1 when the view has no chart or arrays or the trace cannot be
// placed. Callers store the result unchecked, because the functions that take a trace index return
// at once on a negative one.
int CAutoCalCommands::AddTrace(CLumo32View& view, const std::vector<float>& x, const std::vector<float>& y,
                               const std::string& name) {
    if (!view.Chart() || !view.TraceX() || !view.TraceY()) return -1;
    if (view.TraceCount() > kMaxTracesBeforeClear) view.RefreshGraph();
    const int n = static_cast<int>(std::min(x.size(), y.size()));
    // Read after the possible clearing above, since the count taken before it would point past the
    // traces that are left.
    const int k = view.TraceCount();
    if (!view.PlaceTrace(x.data(), y.data(), n, k)) return -1;
    view.SetTraceName(k, name);
    view.Redraw();
    return k;
}

// Chooses between three ways to run: behind the wait window on old systems, computing from a
// spectrum without sampling when `computeOnly` is set, or the driver's thread behind a progress
// window. False means that nothing ran and no trace was added. True also covers a run that was
// cancelled or that the driver ended with an error; `run` tells which, and its spectrum is still
// shown.
bool CAutoCalCommands::RunAutoCalCalibration(CLumo32View& view, bool showMessages, bool computeOnly,
                                             InternalSourceRun& run) {
    const DriverTable* t = view.ViewDriver(0);
    if (!t) return false;
    const InternalSourceSettings settings = Settings(view);
    UnitStateSnapshot saved(frame_);
    saved.Keep(UnitStateSnapshot::kKeepWavelengthTable);
    bool ran = false;
    {
        ProbeReferenceBracket bracket(view);
        if (plat::GetOsVersion().majorVersion < 4) {
            ran = calibration::RunInternalSourceCalibration(*t, settings, run, WaitDialog());
        } else if (computeOnly) {
            plat::FileDialogRequest request;
            request.title = "Calibration Source Spectrum";
            request.defaultExt = "dat";
            request.filter = "Spectrum (*.dat)|*.dat|All Files (*.*)|*.*||";
            // Stays empty when the user closes the file box, and the computation is then given a
            // null pointer instead of a spectrum. Closing the box is therefore not a cancel,
            // whereas a file that is chosen and refused ends the command.
            std::optional<std::vector<float>> stored;
            if (std::optional<std::string> path = plat::Prompts().ChooseFile(request)) {
                const DeviceState* d = view.CurrentDevice();
                std::string why;
                // Without a device the expected count is 0, so any file is refused: an empty one
                // for having no lines, another for its number of points.
                stored = ReadSourceSpectrum(*path, d ? d->NumPoints : 0, why);
                if (!stored) {
                    plat::MessageBox("Could not read the spectrum file " + *path + ": " + why + ".",
                                     "Calibration Source Spectrum", plat::MB_OK | plat::MB_ICONEXCLAMATION);
                    return false;
                }
            }
            ran = calibration::ComputeInternalSourceCalibration(*t, settings, stored ? &*stored : nullptr,
                                                                 showMessages, run);
        } else {
            ran = RunCalibrationBehindProgress(frame_, *t, settings, showMessages, run);
        }
    }
    if (!ran) return false;
    m_AutoCalX = run.x;
    m_AutoCalY = run.spectrum;
    m_AutoCalTrace = AddTrace(view, run.x, run.spectrum, "Calibration Source");
    AnnotateTracePeaks(view, m_AutoCalTrace);
    const std::string kept = SaveCalibrationFiles(view, m_AutoCalTrace, run);
    // -6 is used for a cancelled run whatever the driver's own result was, so the status bar does
    // not report a success the user broke off.
    const std::string caption = run.cancelled ? calibration::InternalSourceCaption(-6)
                                              : calibration::InternalSourceCaption(run.rc);
    frame_.SetPaneText(kMessagePane, caption + (kept.empty() ? "" : " " + kept));
    return true;
}

// Opens a progress window for the length of the call and runs the driver's thread behind it. The
// window closes when `procedure` goes out of scope, after the cancel button has been checked one
// last time.
bool RunCalibrationBehindProgress(CMainFrame& frame, const DriverTable& t, const InternalSourceSettings& settings,
                                  bool showMessages, InternalSourceRun& run) {
    CProcedureRun procedure(&frame);
    CProgressDlg& progress = procedure.ShowProgress("");
    ProgressAdapter adapter(progress);
    const bool ran = calibration::RunInternalSourceCalibrationThreaded(t, settings, showMessages, adapter, run);
    // Cancel pressed while the thread gave its last answer still ends what the window stood for.
    if (ran && !run.cancelled && progress.CheckCancelButton()) run.cancelled = true;
    return ran;
}

// The counterpart of RunCalibrationBehindProgress for runs that nobody started by hand: no message
// boxes, and progress in the status bar. The CProcedureRun is still needed, because the end
// request that StatusBarProgress checks comes from it.
bool RunCalibrationInStatusBar(CMainFrame& frame, const DriverTable& t, const InternalSourceSettings& settings,
                               InternalSourceRun& run) {
    CProcedureRun procedure(&frame);
    StatusBarProgress progress(frame, procedure);
    return calibration::RunInternalSourceCalibrationThreaded(t, settings, false, progress, run);
}

// Saves what the run produced and returns the sentence for the status bar, empty when nothing was
// saved that way. Old systems go to SaveUnitLog instead; on others an empty LocalSpcLogDir turns
// the saving off. The spectrum and the log are independent: a failed spectrum does not stop the
// log, and each failure is said separately.
std::string CAutoCalCommands::SaveCalibrationFiles(CLumo32View& view, int trace, const InternalSourceRun& run) {
    DeviceState* d = view.CurrentDevice();
    if (!d || trace < 0) return {};
    const std::string serial = calibration::CalibrationSerialText(d->SetupInfo.unitClass, d->DetectorID,
                                                                  d->SetupInfo.serial);
    const std::tm now = LocalTimeNow();
    TraceSections headed;
    headed.sampling = true;
    if (plat::GetOsVersion().majorVersion < 4) {
        SaveUnitLog(view, trace, run);
        return {};
    }
    const std::string logFolder = ::Settings().LocalSpcLogDir;
    if (logFolder.empty()) return {};
    std::string saved;
    // The spectrum's write says its own failure; a series with no free name is said the same way.
    const std::string firstSpectrum = plat::MakePath("", logFolder, "LineSource0", ".dat");
    const std::string spectrum = FreeNumberedFile(firstSpectrum);
    if (spectrum.empty())
        SayNumberedFileNotWritten("Error. Could not write trace data.", firstSpectrum, spectrum, 0);
    else if (view.WriteTrace(trace, spectrum, headed, "internal Hg source", false))
        saved = "Spectrum saved to " + plat::ResolvePath(spectrum) + ".";
    // A cancelled run keeps its spectrum but gets no log row, since its results do not stand for a
    // finished check.
    if (run.cancelled) return saved;
    const std::string firstLog = plat::MakePath("", logFolder, "WavelengthCalCheck0", ".log");
    const std::string log = FreeNumberedFile(firstLog);
    // Cleared so that the error reported below belongs to this append and not to an earlier call.
    // With no free name the append is skipped and the value stays 0.
    errno = 0;
    if (!log.empty() && calibration::AppendReportFile(
                            plat::ResolvePath(log),
                            calibration::CalibrationLogHeader(run.results.count) +
                                calibration::CalibrationLogRow(run.results, serial, d->BoardC, now))) {
        saved += (saved.empty() ? "" : " ") + std::string("Log written to ") + plat::ResolvePath(log) + ".";
        return saved;
    }
    SayNumberedFileNotWritten("Error. Could not write the wavelength calibration check log.", firstLog, log,
                              errno);
    return saved;
}

// Runs the calibration and then, for one edition only, offers to save the source's trace. The
// offer needs the trace index that RunAutoCalCalibration left in m_AutoCalTrace, so it must come
// after the run and before another trace is added.
void CAutoCalCommands::OnAutoCalCalibration() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || !view->GetDocument() || view->GetDocument()->NoHardware()) return;
    frame_.KillTimer(kStatusTimer);
    frame_.StopScanTimer();
    InternalSourceRun run;
    if (!RunAutoCalCalibration(*view, ::Settings().SilentAutocal == 0, false, run)) return;
    if (::Settings().Calversion != kCalibrationEdition) return;
    const DriverTable* t = view->GetDocument()->Driver(0);
    int warmup = 0, averages = 0, state = 0, counter = 0, alwaysOn = 0;
    float startTime = 0, offset = 0;
    int usedBits = 0;
    // Only `startTime` is used below, for the question and for the header of the saved trace. The
    // other variables are there because the call fills them too.
    t->Call(&DriverTable::VRN_GetAutoCalSettings, &warmup, &startTime, &offset, &averages, &state, &usedBits,
            &counter, &alwaysOn);
    (void)usedBits;
    const std::string text = plat::CrtFormat("AutoCal Integration Time = %.6f", double(startTime)) + "\r\n\r\n" +
                             "Select OK to save a trace of the calibration source.\r\nSelect CANCEL to exit.";
    if (plat::MessageBox(text, "Auto-Cal Calibration", plat::MB_OKCANCEL) != plat::IDOK) return;
    plat::FileDialogRequest request;
    request.save = true;
    request.defaultExt = "dat";
    request.fileName = "*.dat";
    request.flags = 2050;
    request.filter = "Trace (*.dat)|*.dat;|All Files (*.*)|*.*||";
    request.title = "Save Autocal Calibration Source Trace";
    std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    DeviceState* d = view->CurrentDevice();
    // A closed file box, a missing device record and a trace that could not be placed all end the
    // command without a message.
    if (!path || !d || m_AutoCalTrace < 0) return;
    const int trace = m_AutoCalTrace;
    // The trace is written with the auto-calibration's integration time in its header.
    const float kept = d->IntegrationTime;
    d->IntegrationTime = startTime;
    TraceSections headed;
    headed.sampling = true;
    const int written = view->WriteTrace(trace, *path, headed, "autocal source", false);
    // Restored right after the write and whatever its result, so the device record holds the
    // borrowed time only during the write.
    d->IntegrationTime = kept;
    // Said beside what the run said it kept.
    if (written)
        frame_.SetPaneText(kMessagePane, frame_.GetPaneText(kMessagePane) + " Calibration source trace saved to " +
                                             plat::ResolvePath(*path) + ".");
}

// Checks the spectrum kept from the last calibration or sampling, not the live trace, so one of
// these must have run first. With nothing kept it returns no rows.
std::vector<VerifyRow> CAutoCalCommands::VerifyViewLines(CLumo32View& view, LineTableType type, int kind) {
    return VerifySpectrumLines(view, type, kind, m_AutoCalX, m_AutoCalY);
}

// Checks the live trace 0. The values are copied into vectors first, since the report dialog keeps
// the command open while the view's own arrays could change.
std::vector<VerifyRow> CAutoCalCommands::VerifyTraceLines(CLumo32View& view, LineTableType type) {
    const int n = view.CountTracePoints(0);
    const float* x = view.GetTraceX(0);
    const float* y = view.GetTraceY(0);
    if (!x || !y || n < 2) return {};
    return VerifySpectrumLines(view, type, 0, std::vector<float>(x, x + n), std::vector<float>(y, y + n));
}

// Matches a line table against the peaks of a spectrum, keeps the rows with the view and,
// depending on `kind`, reports them. Kind 4 returns the rows silently, kind 3 shows the report and
// stops, and other kinds go on to offer a file once the report is closed with OK. The rows are
// returned in each case; an empty result means there was no driver or fewer than two points.
std::vector<VerifyRow> CAutoCalCommands::VerifySpectrumLines(CLumo32View& view, LineTableType type, int kind,
                                                             const std::vector<float>& x,
                                                             const std::vector<float>& y) {
    const DriverTable* t = view.ViewDriver(0);
    const size_t n = std::min(x.size(), y.size());
    if (!t || n < 2) return {};
    // A table line is matched to lines of the spectrum only, never to a ripple of the continuum under it.
    const std::vector<calibration::LinePeak> peaks =
        calibration::FindSpectrumPeaks(*t, Settings(view), x, y, true);
    // Uses x[n - 1] and not the last element, since x may be longer than y and only the first n
    // points are pairs.
    const double first = x.front(), last = x[n - 1];
    // The mean distance between points handed to the matching: 2000 points from 200 to 1000 give
    // 800 / 2000 = 0.4.
    const double meanStep = (last - first) / double(n);
    std::vector<VerifyRow> rows =
        calibration::VerifyLines(calibration::BuiltInLineTable(type), peaks, first, last, meanStep);
    // Kept before any dialog opens, so the view has the result however the user leaves the report.
    KeepVerification(view, rows);
    if (kind == 4) return rows;
    CReportDlg report(&frame_);
    report.m_Report = calibration::VerifyScreenReport(type, rows);
    report.setWindowTitle(calibration::VerifyCaption(type));
    if (report.DoModal() != plat::IDOK || kind == 3) return rows;
    plat::FileDialogRequest request;
    request.save = true;
    request.defaultExt = "txt";
    request.fileName = "*.txt";
    request.filter = "Wavelength Check (*.txt)|*.txt;|All Files (*.*)|*.*||";
    request.title = calibration::VerifySaveTitle(type);
    // The check is added to the file chosen; one it cannot take is said, naming it.
    if (std::optional<std::string> path = plat::Prompts().ChooseFile(request)) {
        plat::SavePlan plan(request.title);
        plan.Append(plat::ResolvePath(*path), calibration::VerifyFileText(type, rows, LocalTimeNow()));
        plan.Write();
    }
    return rows;
}

// Takes a fresh spectrum of the source and checks it against the short mercury table. The run
// fills m_AutoCalX and m_AutoCalY, which VerifyViewLines then reads, so the two calls cannot
// change places.
void CAutoCalCommands::OnVerifyCalSource() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || !view->GetDocument() || view->GetDocument()->NoHardware()) return;
    frame_.KillTimer(kStatusTimer);
    frame_.StopScanTimer();
    InternalSourceRun run;
    if (!RunAutoCalCalibration(*view, ::Settings().SilentAutocal == 0, false, run)) return;
    VerifyViewLines(*view, LineTableType::ShortHg, 0);
}

// CalibrateToInternalSource does not touch the probe reference itself, so the bracket here holds
// it on for the whole logged run and puts it back at the end.
void CAutoCalCommands::RunAutocalLog(CLumo32View& view) {
    ProbeReferenceBracket bracket(view);
    CalibrateToInternalSource(view, true);
}

// Adds a log row and then saves the spectrum, both with the same `now`, so the time in the file
// name agrees with the row. A nonzero driver result leaves the folder untouched.
void CAutoCalCommands::SaveUnitLog(CLumo32View& view, int trace, const InternalSourceRun& run) {
    DeviceState* d = view.CurrentDevice();
    if (!d) return;
    const std::string serial = calibration::CalibrationSerialText(d->SetupInfo.unitClass, d->DetectorID,
                                                                  d->SetupInfo.serial);
    const std::tm now = LocalTimeNow();
    // A run that measured nothing logs no zeros as measured positions.
    if (run.rc != 0) return;
    const std::string folder = LogFolder(view);
    // The spectrum is kept only beside a log row that was written.
    if (!calibration::AppendCalibrationLog(folder, run.results, serial, d->BoardC, now)) return;
    SaveCalibrationSpectrum(view, trace, folder, serial, now);
}

// The file name is the serial text, an underscore and the given time down to the second. The
// caller passes the time, instead of it being read here, so that it equals the one in the log.
void CAutoCalCommands::SaveCalibrationSpectrum(CLumo32View& view, int trace, const std::string& folder,
                                               const std::string& serial, const std::tm& time) {
    if (trace < 0) return;
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &time);
    TraceSections headed;
    headed.sampling = true;
    view.WriteTrace(trace, plat::MakePath("", folder, plat::CrtFormat("%s_%s", serial.c_str(), stamp), ".dat"),
                    headed, "Calibration Source", false);
}

// Does nothing when the view's extension is not a CViewAnalysis or the trace was not placed. The
// labels are drawn from the peak block that ComputePeaks has just filled, so they are skipped when
// that fails.
void CAutoCalCommands::AnnotateTracePeaks(CLumo32View& view, int trace) {
    auto* analysis = dynamic_cast<CViewAnalysis*>(view.Extension());
    if (!analysis || trace < 0) return;
    if (analysis->ComputePeaks(trace, analysis->m_PeakBlock)) analysis->AnnotatePeaks(-1, true);
    view.Redraw();
}

// Takes the rows by value, so cutting them to the limit does not shorten the list the caller goes
// on to use or return.
void CAutoCalCommands::KeepVerification(CLumo32View& view, std::vector<VerifyRow> rows) {
    auto* analysis = dynamic_cast<CViewAnalysis*>(view.Extension());
    if (!analysis) return;
    if (rows.size() > calibration::kMaxVerifyRows) rows.resize(calibration::kMaxVerifyRows);
    analysis->m_LineMatches = std::move(rows);
}

// Logs the live trace as a calibration spectrum without starting a run of its own. It returns
// early, leaving the chart unchanged, when the driver, the device record or a trace of at least
// two points is missing.
void CAutoCalCommands::LogCalibrationSource(CLumo32View& view) {
    const DriverTable* t = view.ViewDriver(0);
    DeviceState* d = view.CurrentDevice();
    const int n = view.CountTracePoints(0);
    const float* live = view.GetTraceY(0);
    if (!t || !d || !live || n < 2) return;
    // Copied before the chart may be cleared below, because `live` points into the view's own
    // data.
    const std::vector<float> y(live, live + n);
    const std::vector<float> x = DriverArray(*t, kAxisArray);
    // A few logged spectra at most stay on show.
    if (view.TraceCount() > kMaxTracesBeforeLogClear) view.RefreshGraph();
    m_AutoCalX = x;
    m_AutoCalY = y;
    m_AutoCalTrace = AddTrace(view, x, y, "Calibration Source");
    calibration::CalSourceLogEntry entry;
    // The logger's root path is used when one is set, else CalPeaks.dat in the log folder. The
    // same path later decides the folder for the spectrum.
    entry.tracePath = view.Logger().settings.rootPath.empty()
                          ? plat::MakePath("", LogFolder(view), "CalPeaks", ".dat")
                          : view.Logger().settings.rootPath;
    entry.serial =
        calibration::CalibrationSerialText(d->SetupInfo.unitClass, d->DetectorID, d->SetupInfo.serial);
    entry.boardC = d->BoardC;
    entry.time = LocalTimeNow();
    std::vector<VerifyRow> rows;
    const bool logged = calibration::LogCalibrationSource(*t, Settings(view), y, entry, rows);
    // Kept and annotated even when the log could not be written; only the spectrum file depends on
    // the logging having worked.
    KeepVerification(view, rows);
    AnnotateTracePeaks(view, m_AutoCalTrace);
    if (!logged) return;
    const plat::PathParts parts = plat::SplitPath(entry.tracePath);
    SaveCalibrationSpectrum(view, m_AutoCalTrace, parts.drive + parts.dir, entry.serial, entry.time);
}

// ---- Sampling the internal source ----

namespace {

// The two saturation results get their own words here, and other codes go to the common caption
// with "initialization" as the name of the run.
std::string InitializationCaption(int code) {
    if (code == -7) return "Calibration source spectrum saturated LOW.";
    if (code == -8) return "Calibration source spectrum saturated HIGH.";
    return calibration::CalibrationRunCaption("initialization", code);
}

// The values the settings commands show, gathered from two driver calls: `usedTime` comes from the
// results, the others from the settings. A nonzero `alwaysOn` is what SampleInternalSource takes
// as "initialized".
struct AutoCalSettings {
    int warmup = 0, averages = 0, state = 0, counter = 0, alwaysOn = 0;
    float startTime = 0, offset = 0, usedTime = 0;
};

AutoCalSettings ReadAutoCalSettings(const DriverTable& t) {
    AutoCalSettings s;
    // The settings' sixth value is the run's progress count, not a time: the time the last run used is
    // among its results.
    int progress = 0;
    t.Call(&DriverTable::VRN_GetAutoCalSettings, &s.warmup, &s.startTime, &s.offset, &s.averages, &s.state,
           &progress, &s.counter, &s.alwaysOn);
    t.Call(&DriverTable::VRN_GetAutoCalResults, nullptr, nullptr, nullptr, nullptr, &s.usedTime, nullptr,
           nullptr, nullptr, nullptr, nullptr);
    return s;
}

// The time the last run used; before any run there is none to show.
std::string UsedTimeText(float usedTime) {
    return usedTime > 0 ? plat::CrtFormat("%.4f", double(usedTime))
                        : std::string("none yet (no run since start)");
}

// Numbers of the driver arrays a sampling pick can show: the finished average, the dark background
// and the running accumulation.
constexpr int kAverageArray = 8, kBackgroundArray = 14, kAccumulationArray = 15;

}  // namespace

// Samples the source in mode 1 (initialize), 2 (background) or 3 (one spectrum), or clears the
// always-on flag in mode 0. `mode` is also an output: the answer to the initialization question
// can turn it into 0 or 1, and the caller words the outcome by it. True means the step was
// completed; refusals, a cancel and a driver error code give false and add no trace. With
// `showMessages` off nothing is asked and the mode stands as passed.
bool CAutoCalCommands::SampleInternalSource(CLumo32View& view, bool showMessages, int& mode) {
    const DriverTable* t = view.ViewDriver(0);
    if (!t) return false;
    const DriverTable& first = DeviceDriver(view.GetDocument(), 0);
    // Refused before the probe reference is touched, so the refusal leaves it as it was.
    if (plat::GetOsVersion().majorVersion < 4) {
        plat::MessageBox(
            "This command requires system version 4.0 or later: unset LUMO_OS_VERSION, or give it "
            "4.0 or later.",
            "", plat::MB_OK);
        return false;
    }
    // A single spectrum is measured against the background Initialize Autocal takes: without one the driver
    // stops at once, which would read as a cancelled run.
    if (mode == 3 && !ReadAutoCalSettings(first).alwaysOn) {
        if (showMessages)
            plat::MessageBox(
                "Autocal has not been initialized on this unit, so there is no background to sample "
                "against. Pick Initialize Autocal first.",
                "Sample A SINGLE SPECTRUM for Autocal, and accumulate.", plat::MB_OK);
        return false;
    }
    UnitStateSnapshot saved(frame_);
    saved.Keep(UnitStateSnapshot::kKeepWavelengthTable);
    // From here on each return passes through the bracket's destructor, so a Cancel in the boxes
    // below also puts the probe reference back.
    ProbeReferenceBracket bracket(view);
    t->Call(&DriverTable::VRN_OpticSwitch, 0);
    plat::CurrentClock().Sleep(kSwitchSettleMs);
    if (mode > 3 || mode < 0) {
        plat::MessageBox("Parameter Error", "Bad parameter received. Aborting.", plat::MB_OK);
        return false;
    }
    if (showMessages) {
        if (mode == 2) {
            // The boxes offer OK and Cancel: their text names those buttons.
            if (plat::MessageBox(
                    "Select OK to Sample the Dark Background for Autocal.\r\nSelect CANCEL to abort.",
                    "Update AutoCal Background Sample with Averaging.", plat::MB_OKCANCEL) != plat::IDOK)
                return false;
        } else if (mode == 3) {
            if (plat::MessageBox("Select OK to Sample A SINGLE SPECTRUM for Autocal, and "
                                 "accumulate.\r\nSelect CANCEL to abort.",
                                 "Sample A SINGLE SPECTRUM for Autocal, and accumulate.",
                                 plat::MB_OKCANCEL) != plat::IDOK)
                return false;
        } else {
            const int answer = plat::MessageBox(
                "Select YES to SET wtc_AlwaysOn and Initialize AutoCal\r\nSelect NO to CLEAR "
                "wtc_AlwaysOn\r\nSelect CANCEL to abort.",
                "Initialize AutoCal Background and Integration Time", plat::MB_YESNOCANCEL);
            // YES and NO are both real choices here, NO meaning that the flag is cleared, so only
            // CANCEL leaves without calling the driver.
            if (answer == plat::IDCANCEL) return false;
            mode = answer == plat::IDYES ? 1 : 0;
        }
    }
    // A negative return means that the thread did not start, so there is nothing to poll.
    if (t->Call(&DriverTable::VRN_InitCalSourceThreaded, mode) < 0) {
        if (showMessages)
            plat::MessageBox("VRN_InitCalSourceThreaded could not be started", "CalSource Error", plat::MB_OK);
        return false;
    }
    // Clearing the flag takes no spectrum, so this mode ends before the polling and adds no trace.
    if (mode == 0) {
        if (showMessages) plat::MessageBox("wtc_AlwaysOn = FALSE", "Operation Completed.", plat::MB_OK);
        return true;
    }
    float out[5] = {};
    int code = 0;
    bool cancelled = false;
    {
        // The block ends the progress window before the result box below is opened.
        CProcedureRun procedure(&frame_);
        CProgressDlg& progress = procedure.ShowProgress("");
        ProgressAdapter adapter(progress);
        cancelled = calibration::PollCalSourceThread(*t, showMessages, adapter, out, code);
        // Only a run that completed is called complete.
        progress.SetStatus(cancelled   ? std::string("Operation Cancelled")
                           : code == 0 ? std::string("AutoCal initialization complete.")
                                       : InitializationCaption(code));
    }
    // The box also appears when the run ended with an error code, and its caption explains the
    // code before the function returns false.
    if (!cancelled) {
        int warmup = 0;
        float startTime = 0;
        first.Call(&DriverTable::VRN_GetCalSourceSettings, &warmup, &startTime);
        const std::string text = plat::CrtFormat("AutoCal Integration Time = %.6f sec\r\n", double(startTime));
        if (showMessages && !Settings(view).silent) plat::MessageBox(text, InitializationCaption(code), plat::MB_OK);
        plat::CurrentClock().Sleep(kSwitchSettleMs);
    }
    // A run that did not complete measured nothing to show or to call updated.
    if (cancelled || code != 0) return false;
    const AutoCalSettings settings = ReadAutoCalSettings(first);
    std::vector<float> x = DriverArray(*t, kAxisArray);
    // Mode 1 shows the average array and mode 2 the background. In mode 3, with 10 averages set, a
    // counter of 4 shows the accumulation (15) and a counter of 10 shows the finished average (8).
    int yArray = kAverageArray;
    if (mode == 2) {
        yArray = kBackgroundArray;
    } else if (mode == 3) {
        // The running accumulation until the counter has reached the averages, then the finished average.
        if (settings.counter >= settings.averages) {
            if (showMessages)
                plat::MessageBox("Sample Average Completed.\r\nwtc_Compensation spectrum updated.", "Average Complete.",
                                 plat::MB_OK);
        } else {
            yArray = kAccumulationArray;
        }
    }
    std::vector<float> y = DriverArray(*t, yArray);
    m_AutoCalX = x;
    m_AutoCalY = y;
    m_AutoCalTrace = AddTrace(view, x, y, "Autocal");
    if (mode == 1) {
        // Only an initialization is checked against the lines: the positions the driver expected,
        // results.theory, are matched with the peaks found in the new spectrum. With no expected
        // lines, no peaks or fewer than two points the view keeps its earlier verification.
        calibration::CalPeakResults results = calibration::ReadCalPeakResults(*t, false, 0, 0, 0, 0, 0);
        std::vector<calibration::LinePeak> peaks = calibration::FindSpectrumPeaks(*t, Settings(view), x, y);
        const size_t n = std::min(x.size(), y.size());
        if (n >= 2 && results.count > 0 && !peaks.empty())
            KeepVerification(view, calibration::VerifyLines(
                                       std::vector<float>(results.theory, results.theory + results.count),
                                       peaks, x[0], x[n - 1], (double(x[n - 1]) - x[0]) / double(n)));
        AnnotateTracePeaks(view, m_AutoCalTrace);
    }
    view.Redraw();
    const std::string logFolder = ::Settings().LocalSpcLogDir;
    if (!logFolder.empty() && m_AutoCalTrace >= 0) {
        // Saving is an extra here: when no numbered name is free the file is left out and the
        // sampling still counts as done.
        const std::string path = FreeNumberedFile(plat::MakePath("", logFolder, "AutoCalInit0", ".dat"));
        TraceSections headed;
        headed.sampling = true;
        if (!path.empty()) view.WriteTrace(m_AutoCalTrace, path, headed, "internal Hg source", false);
    }
    // One more settling pause before the bracket's destructor switches the probe reference off
    // again.
    plat::CurrentClock().Sleep(kSwitchSettleMs);
    return true;
}

// Shows the settings as they are and changes nothing. The time used goes through UsedTimeText, so
// that before the first run it does not read as a measured 0.
void CAutoCalCommands::OnGetAutocalSettings() {
    const AutoCalSettings s = ReadAutoCalSettings(DeviceDriver(frame_.GetActiveLumo32Doc(), 0));
    plat::MessageBox(plat::CrtFormat("WarmupMsec= %d\r\tStartIntTime= %.4f\r\tOffsetVolts= %.4f\r\tAverages= "
                                     "%d\r\nInitCalSource= %d\r\nIntTime= %s\r\tAccumCtr= %d",
                                     s.warmup, double(s.startTime), double(s.offset), s.averages, s.state,
                                     UsedTimeText(s.usedTime).c_str(), s.counter),
                     "Get Autocal Settings", plat::MB_OK);
}

// Fills the dialog from the driver and, on OK, sends back the five values that can be set. State,
// time used and counter are passed as finished text for display and are not read again.
void CAutoCalCommands::OnSetAutocalAverages() {
    const DriverTable& t = DeviceDriver(frame_.GetActiveLumo32Doc(), 0);
    const AutoCalSettings s = ReadAutoCalSettings(t);
    CAutocalSamplingDlg dialog(&frame_);
    dialog.m_StartIntTime = s.startTime;
    dialog.m_WarmupMsec = s.warmup;
    dialog.m_OffsetVolts = s.offset;
    dialog.m_Averages = s.averages;
    dialog.m_State = plat::CrtFormat("%d", s.state);
    dialog.m_IntTimeUsed = UsedTimeText(s.usedTime);
    dialog.m_Counter = plat::CrtFormat("%d", s.counter);
    dialog.m_AlwaysOn = s.alwaysOn;
    if (dialog.DoModal() != plat::IDOK) return;
    // The driver takes addresses, so the values are copied into locals first, and a nonzero check
    // state is reduced to 1.
    int warmup = dialog.m_WarmupMsec, averages = dialog.m_Averages, alwaysOn = dialog.m_AlwaysOn ? 1 : 0;
    float start = dialog.m_StartIntTime, offset = dialog.m_OffsetVolts;
    t.Call(&DriverTable::VRN_SetAutoCalSettings, &warmup, &start, &offset, &averages, &alwaysOn);
}

// Edits only the warm-up and the start time. The current values are read straight into the
// dialog's members before it opens, and on Cancel nothing is sent to the driver.
void CAutoCalCommands::OnAutoCalSettings() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    const DriverTable* t = view ? view->ViewDriver(0) : nullptr;
    if (!t) return;
    CAutoCalSettingsDlg dialog(&frame_);
    t->Call(&DriverTable::VRN_GetCalSourceSettings, &dialog.m_WarmupMsec, &dialog.m_StartIntTime);
    if (dialog.DoModal() != plat::IDOK) return;
    t->Call(&DriverTable::VRN_ChangeCalSourceSettings, dialog.m_WarmupMsec, dialog.m_StartIntTime);
}

// Calibrates against the internal source, shows the spectrum and its matched lines, and logs them.
// Called from the scan loop it is always quiet, with progress in the status bar; from the menu the
// silent setting decides about the boxes. Returns false, with no trace or log, when the run could
// not be carried out.
bool CAutoCalCommands::CalibrateToInternalSource(CLumo32View& view, bool fromScanLoop) {
    const DriverTable* t = view.ViewDriver(0);
    if (!t) return false;
    InternalSourceSettings settings = Settings(view);
    // Changes a local copy, so a run started by the scan loop does not alter the user's own
    // setting.
    settings.silent = settings.silent || fromScanLoop;
    UnitStateSnapshot saved(frame_);
    saved.Keep(UnitStateSnapshot::kKeepWavelengthTable);
    InternalSourceRun run;
    bool ran = false;
    if (plat::GetOsVersion().majorVersion < 4) {
        ran = calibration::RunInternalSourceCalibration(*t, settings, run, WaitDialog());
    } else {
        // The driver's own thread waits for the frames, so the window keeps answering while they come.
        HeldScanTimers held(frame_);
        ran = fromScanLoop ? RunCalibrationInStatusBar(frame_, *t, settings, run)
                           : RunCalibrationBehindProgress(frame_, *t, settings, !settings.silent, run);
    }
    if (!ran) return false;
    // A quiet run shows no box: its result goes to the status bar.
    if (settings.silent) frame_.SetPaneText(kMessagePane, run.caption);
    // Reached after the held timers are running again, since the holder ends with the block above.
    // Adding the trace comes first because the annotation and the log need its index.
    m_AutoCalX = run.x;
    m_AutoCalY = run.spectrum;
    m_AutoCalTrace = AddTrace(view, run.x, run.spectrum, "Calibration Source");
    KeepVerification(view, run.rows);
    AnnotateTracePeaks(view, m_AutoCalTrace);
    // Called whatever the driver's result; SaveUnitLog itself leaves out a run with a nonzero
    // result.
    SaveUnitLog(view, m_AutoCalTrace, run);
    return true;
}
