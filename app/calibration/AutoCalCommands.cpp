#include "AutoCalCommands.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "InternalSourceCalibration.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NumberedFileName.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "ViewOptionDlgs.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/OsVersion.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

using calibration::InternalSourceRun;
using calibration::InternalSourceSettings;
using calibration::LineTableType;
using calibration::VerifyRow;

namespace {

constexpr int kProbeReferenceBit = 4;
constexpr int kProbeModeUnlock = 8;
constexpr plat::DWORD kSwitchSettleMs = 500;
constexpr int kNumberedFileAttempts = 1000;
constexpr int kMaxTracesBeforeClear = 255;

const DriverTable* CurrentDriver(const CLumo32View& view) {
    const int index = view.ViewDeviceIndex(0);
    return index >= 0 && view.m_DeviceCount > 0 ? &g_DriverTables[index] : nullptr;
}

float FloatBits(int bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const char* AdjustmentCaption(int rc) {
    switch (rc) {
        case 0:
            return "Calibration adjustment completed successfully.";
        case -1:
            return "Calibration adjustment could not be completed.  Check light source.";
        case -2:
            return "Calibration adjustment could not be completed.  Memory allocation error.";
        case -3:
            return "Calibration adjustment could not be completed.  Hardware not responding.";
        case -4:
            return "Calibration adjustment could not be completed.  Wavelength error exceeds limit of 5 pixels. "
                   "Hardware may need repair.";
        default:
            return "";
    }
}

// A new numbered file from `first` on (first itself when free), at most 1000 attempts; empty when none.
std::string FreeNumberedFile(const std::string& first) {
    std::string path = first;
    if (!plat::FileExists(path)) return path;
    for (int k = 0; k < kNumberedFileAttempts; ++k)
        if (MakeNumberedFileName(path) == 0) return path;
    return {};
}

std::tm LocalTimeNow() {
    return calibration::ReportTimeNow();
}

class ProgressAdapter : public calibration::CalSourceProgress {
  public:
    explicit ProgressAdapter(CProgressDlg& dialog) : dialog_(dialog) {}
    void SetStatus(const std::string& text) override { dialog_.SetStatus(text); }
    void SetPos(int position) override { dialog_.SetPos(position); }
    bool CheckCancelButton() override { return dialog_.CheckCancelButton(); }

  private:
    CProgressDlg& dialog_;
};

// A two-column trace file's y values (lines that do not start with two numbers are skipped).
std::optional<std::vector<float>> ReadSpectrumColumn(const std::string& path) {
    std::ifstream in(plat::ResolvePath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<float> y;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        float a = 0, b = 0;
        if (s >> a >> b) y.push_back(b);
    }
    return y;
}

}  // namespace

// ---- Probe reference bracket ----

ProbeReferenceBracket::ProbeReferenceBracket(CLumo32View& view) : view_(view) {
    const DriverTable* t = CurrentDriver(view);
    DeviceState* d = view.CurrentDevice();
    if (!t || !d) return;
    d->ProbeCmndReg = t->Call(&DriverTable::VRN_GetProbeCmndReg);
    if (d->ProbeCmndReg & kProbeReferenceBit) return;
    for (int k = 0; k < view.m_DeviceCount; ++k) {
        const int index = view.ViewDeviceIndex(k);
        if (index < 0) continue;
        if (view.m_ProbeMode == kProbeModeUnlock) g_DriverTables[index].Call(&DriverTable::VRN_EnableProbeRef, 0);
        g_DriverTables[index].Call(&DriverTable::VRN_ProbeReference, 1);
    }
    view.m_ProbeFlag = 1;
    on_ = true;
}

ProbeReferenceBracket::~ProbeReferenceBracket() {
    if (!on_) return;
    for (int k = 0; k < view_.m_DeviceCount; ++k) {
        const int index = view_.ViewDeviceIndex(k);
        if (index < 0) continue;
        g_DriverTables[index].Call(&DriverTable::VRN_ProbeReference, 0);
        if (view_.m_ProbeMode == kProbeModeUnlock) g_DriverTables[index].Call(&DriverTable::VRN_EnableProbeRef, 1);
    }
    view_.m_ProbeFlag = 0;
}

// ---- Commands ----

CAutoCalCommands::CAutoCalCommands(CMainFrame& frame) : frame_(frame) {
    frame.OnCommand(ID_AUTOCAL_QUIET, [this] {
        CLumo32View* view = frame_.GetActiveLumo32View();
        if (view && view->GetDocument() && !g_NoHardware) AutocalAdjustment(*view);
    });
    frame.OnCommand(ID_AUTOCAL_CALIBRATION, [this] { OnAutoCalCalibration(); });
    frame.OnCommand(ID_VERIFY_CAL_SOURCE, [this] { OnVerifyCalSource(); });
}

std::unique_ptr<CFrameExtension> MakeAutoCalCommands(CMainFrame& frame) {
    return std::make_unique<CAutoCalCommands>(frame);
}

InternalSourceSettings CAutoCalCommands::Settings(const CLumo32View&) const {
    InternalSourceSettings s;
    s.silent = ::Settings().SilentAutocal != 0;
    s.calVersion = ::Settings().Calversion;
    return s;
}

std::string CAutoCalCommands::LogFolder(const CLumo32View& view) const {
    return view.m_LastTraceFolder.empty() ? ProgramFolder() : view.m_LastTraceFolder;
}

int CAutoCalCommands::AutocalAdjustment(CLumo32View& view) {
    const DriverTable* t = CurrentDriver(view);
    if (!t) return 1;
    view.m_ProbeMode = t->Call(&DriverTable::VRN_GetProbeMode);
    const int setting = ::Settings().AutoCal;
    if (setting == 1) {
        if (plat::MessageBox("Select YES to run wavelength calibration adjustment.", "Wavelength Calibration",
                             plat::MB_YESNO) != plat::IDYES)
            return 1;
    } else if (setting != 2) {
        return 1;
    }
    int rc = 0;
    float mean = 0, min = 0, max = 0;
    int shift = 0, delta = 0;
    bool switchedOn = false;
    {
        CProgressDlg wait;
        wait.Create(&frame_);
        wait.setWindowTitle("Processing...Please Wait");
        wait.SetStatus("Please wait while the calibration source is sampled...");
        ProbeReferenceBracket bracket(view);
        switchedOn = bracket.SwitchedOn();
        t->Call(&DriverTable::VRN_OpticSwitch, 0);
        plat::CurrentClock().Sleep(kSwitchSettleMs);
        frame_.SetPaneText(kMessagePane, "Sampling wavelength calibration source...");
        rc = t->Call(&DriverTable::VRN_CalSourceRESERVED, &mean, &min, &max, &shift, &delta, 0);
        wait.DestroyWindow();
        const std::string text = plat::CrtFormat(
            "MeanError= %.3f\r\nMinError= %.3f\r\nMaxError= %.3f\r\nShift= %.3f\r\nDeltaShift= %.3f\r\n",
            double(mean), double(min), double(max), double(FloatBits(shift)), double(FloatBits(delta)));
        const std::string caption = AdjustmentCaption(rc);
        if (rc != 0) plat::MessageBox(text, caption, plat::MB_OK);
        frame_.SetPaneText(kMessagePane, caption);
    }
    if (switchedOn) t->Call(&DriverTable::VRN_OpticSwitch, 1);
    return rc;
}

int CAutoCalCommands::AddTrace(CLumo32View& view, const std::vector<float>& x, const std::vector<float>& y,
                               const std::string& name) {
    if (!view.m_Chart || !view.m_X || !view.m_Y) return -1;
    if (view.m_TraceCount > kMaxTracesBeforeClear) view.RefreshGraph();
    const int n = static_cast<int>(std::min(x.size(), y.size()));
    const int k = view.m_TraceCount;
    if (!AddTraceToChart(view.m_Chart, view.m_X.get(), view.m_Y.get(), x.data(), y.data(), n, k)) return -1;
    view.m_TraceCount = ChartGetInt(view.m_Chart, chartprop::Subsets);
    view.m_PointsPerTrace = ChartGetInt(view.m_Chart, chartprop::Points);
    view.m_Slots[k].shown = 1;
    view.m_Slots[k].name = name;
    view.m_Headers.resize(static_cast<size_t>(std::max(view.m_TraceCount, 0)));
    view.ShowTraces(0, 0);
    view.Redraw();
    return k;
}

bool CAutoCalCommands::RunAutoCalCalibration(CLumo32View& view, bool showMessages, bool computeOnly,
                                             InternalSourceRun& run) {
    const DriverTable* t = CurrentDriver(view);
    if (!t) return false;
    const InternalSourceSettings settings = Settings(view);
    bool ran = false;
    {
        ProbeReferenceBracket bracket(view);
        if (plat::GetOsVersion().majorVersion < 4) {
            ran = calibration::RunInternalSourceCalibration(*t, settings, run);
        } else if (computeOnly) {
            plat::FileDialogRequest request;
            request.title = "Calibration Source Spectrum";
            request.defaultExt = "dat";
            request.filter = "Spectrum (*.dat)|*.dat|All Files (*.*)|*.*||";
            std::optional<std::vector<float>> stored;
            if (std::optional<std::string> path = plat::Prompts().ChooseFile(request)) {
                stored = ReadSpectrumColumn(*path);
                if (!stored) {
                    plat::MessageBox("Could not allocate memory.", "malloc error.", plat::MB_OK);
                    return false;
                }
            }
            ran = calibration::ComputeInternalSourceCalibration(*t, settings, stored ? &*stored : nullptr,
                                                                 showMessages, run);
        } else {
            CProgressDlg progress;
            progress.Create(&frame_);
            progress.SetRange(0, 100);
            progress.SetStep(4);
            ProgressAdapter adapter(progress);
            ran = calibration::RunInternalSourceCalibrationThreaded(*t, settings, showMessages, adapter, run);
            progress.DestroyWindow();
        }
    }
    if (!ran) return false;
    m_AutoCalX = run.x;
    m_AutoCalY = run.spectrum;
    m_AutoCalTrace = AddTrace(view, run.x, run.spectrum, "Calibration Source");
    SaveCalibrationFiles(view, m_AutoCalTrace, run);
    return true;
}

void CAutoCalCommands::SaveCalibrationFiles(CLumo32View& view, int trace, const InternalSourceRun& run) {
    DeviceState* d = view.CurrentDevice();
    if (!d || trace < 0) return;
    const std::string serial = calibration::CalibrationSerialText(d->SetupInfo.unitClass, d->DetectorID,
                                                                  d->SetupInfo.serial);
    const std::tm now = LocalTimeNow();
    TraceSections headed;
    headed.sampling = true;
    if (plat::GetOsVersion().majorVersion < 4) {
        SaveUnitLog(view, trace, run);
        return;
    }
    const std::string logFolder = ::Settings().LocalSpcLogDir;
    if (logFolder.empty()) return;
    const std::string spectrum = FreeNumberedFile(plat::MakePath("", logFolder, "LineSource0", ".dat"));
    if (!spectrum.empty()) view.WriteTrace(trace, spectrum, headed, "internal Hg source", false);
    if (run.cancelled) return;
    const std::string log = FreeNumberedFile(plat::MakePath("", logFolder, "WavelengthCalCheck0", ".log"));
    if (log.empty()) return;
    calibration::AppendReportFile(plat::ResolvePath(log),
                                  calibration::CalibrationLogHeader(run.results.count) +
                                      calibration::CalibrationLogRow(run.results, serial, d->BoardC, now));
}

void CAutoCalCommands::OnAutoCalCalibration() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || !view->GetDocument() || g_NoHardware) return;
    frame_.KillTimer(kStatusTimer);
    frame_.KillTimer(kScanTimer);
    frame_.m_ScanTimer = 0;
    InternalSourceRun run;
    if (!RunAutoCalCalibration(*view, ::Settings().SilentAutocal == 0, false, run)) return;
    if (::Settings().Calversion != kCalibrationEdition) return;
    const DriverTable* t = &g_DriverTables[0];
    int warmup = 0, averages = 0, state = 0, counter = 0, alwaysOn = 0;
    float startTime = 0, offset = 0;
    int usedBits = 0;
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
    if (!path || !d || m_AutoCalTrace < 0) return;
    const int trace = m_AutoCalTrace;
    // The trace is written with the auto-calibration's integration time in its header.
    const float kept = d->IntegrationTime;
    d->IntegrationTime = startTime;
    TraceSections headed;
    headed.sampling = true;
    view->WriteTrace(trace, *path, headed, "autocal source", false);
    d->IntegrationTime = kept;
}

std::vector<VerifyRow> CAutoCalCommands::VerifyViewLines(CLumo32View& view, LineTableType type, int kind) {
    const DriverTable* t = CurrentDriver(view);
    if (!t || m_AutoCalX.size() < 2) return {};
    const std::vector<calibration::LinePeak> peaks =
        calibration::FindSpectrumPeaks(*t, Settings(view), m_AutoCalX, m_AutoCalY);
    const size_t n = std::min(m_AutoCalX.size(), m_AutoCalY.size());
    const double first = m_AutoCalX.front(), last = m_AutoCalX[n - 1];
    const double meanStep = (last - first) / double(n);
    std::vector<VerifyRow> rows;
    if (!peaks.empty())
        rows = calibration::VerifyLines(calibration::BuiltInLineTable(type), peaks, first, last, meanStep);
    else
        for (float line : calibration::BuiltInLineTable(type)) rows.push_back(VerifyRow{line});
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
    if (std::optional<std::string> path = plat::Prompts().ChooseFile(request))
        calibration::AppendReportFile(plat::ResolvePath(*path),
                                      calibration::VerifyFileText(type, rows, LocalTimeNow()));
    return rows;
}

void CAutoCalCommands::OnVerifyCalSource() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || !view->GetDocument() || g_NoHardware) return;
    frame_.KillTimer(kStatusTimer);
    frame_.KillTimer(kScanTimer);
    frame_.m_ScanTimer = 0;
    InternalSourceRun run;
    if (!RunAutoCalCalibration(*view, ::Settings().SilentAutocal == 0, false, run)) return;
    VerifyViewLines(*view, LineTableType::ShortHg, 0);
}

void CAutoCalCommands::RunAutocalLog(CLumo32View& view) {
    const DriverTable* t = CurrentDriver(view);
    if (!t) return;
    InternalSourceSettings settings = Settings(view);
    settings.silent = true;
    InternalSourceRun run;
    {
        ProbeReferenceBracket bracket(view);
        if (!calibration::RunInternalSourceCalibration(*t, settings, run)) return;
    }
    m_AutoCalX = run.x;
    m_AutoCalY = run.spectrum;
    SaveUnitLog(view, AddTrace(view, run.x, run.spectrum, "Calibration Source"), run);
}

void CAutoCalCommands::SaveUnitLog(CLumo32View& view, int trace, const InternalSourceRun& run) {
    DeviceState* d = view.CurrentDevice();
    if (!d) return;
    const std::string serial = calibration::CalibrationSerialText(d->SetupInfo.unitClass, d->DetectorID,
                                                                  d->SetupInfo.serial);
    const std::tm now = LocalTimeNow();
    const std::string folder = LogFolder(view);
    // The spectrum is kept only beside a log row that was written.
    if (!calibration::AppendCalibrationLog(folder, run.results, serial, d->BoardC, now) || trace < 0) return;
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &now);
    TraceSections headed;
    headed.sampling = true;
    view.WriteTrace(trace, plat::MakePath("", folder, plat::CrtFormat("%s_%s", serial.c_str(), stamp), ".dat"),
                    headed, "Calibration Source", false);
}
