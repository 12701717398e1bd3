#include "InstrumentProcedures.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "DeviceRegistry.h"
#include "DeviceState.h"
#include "DialogBar.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "EpochSeconds.h"
#include "KineticSampleSettings.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NumberedFileName.h"
#include "ProcedureRun.h"
#include "Resource.h"
#include "TimingResultsDlg.h"
#include "UnitStateSnapshot.h"
#include "ValueDlg.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/OsVersion.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace {

constexpr plat::UINT kTaskModal = 0x2000;
constexpr int kUnitClassArea = 5;
constexpr int kBackgroundSelector = 0;
constexpr int kReferenceSelector = 1;
constexpr int kDualbeamReferenceSelector = 9;
constexpr int kAmpCalSteps = 200;
constexpr int kTimingTestDefault = 1000;
constexpr int kTimingPollMs = 100;
constexpr uint64_t kTimingSilenceMs = 5000;
// The saved background: 16 KiB of values at most.
constexpr size_t kBackgroundCopyValues = 16384;

// The reference integration time the driver reports beside an array (its bits in the extra value).
float ExtraTime(const DriverTable& t, int selector) {
    int count = static_cast<int>(kInternalArrayPoints);
    std::vector<float> scratch(kInternalArrayPoints);
    int extra = 0;
    t.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(scratch.data()), &count, selector, &extra);
    float time = 0;
    static_assert(sizeof time == sizeof extra);
    std::memcpy(&time, &extra, sizeof time);
    return time;
}

}  // namespace

CInstrumentProcedures::CInstrumentProcedures(CMainFrame& frame)
    : frame_(frame), ampCalFiles_(std::make_unique<SequenceFileNames>()) {
    AddCommands();
    QObject::connect(&m_TimingWatch, &QTimer::timeout, [this] { WatchTimingTest(); });
}

CInstrumentProcedures::~CInstrumentProcedures() = default;

void CInstrumentProcedures::AddCommands() {
    CMainFrame& f = frame_;
    // Each pick ends by saying what it did.
    f.OnCommand(ID_INITIALIZE_REFERENCE, [this] {
        // The reference holds for the settings it was taken at: what it left changed is said, not undone.
        const bool done = OnInitializeReference() != 0;
        frame_.SetPaneText(kMessagePane,
                           done ? "Initialize Reference took a background and a reference. Left for it: " +
                                      m_InitRefLeftChanged + "."
                                : std::string("Initialize Reference did not complete: no reference taken."));
    });
    f.OnCommand(ID_ACQUIRE_REF_AT_REFINTTIME, [this] {
        frame_.SetPaneText(kMessagePane, AcquireRefAtRefIntTime(false)
                                             ? "Reference taken at the reference integration time."
                                             : "Reference at the reference integration time not taken.");
    });
    f.OnCommand(ID_DUALBEAM_REF_AT_REFINTTIME, [this] { AcquireRefAtRefIntTime(true); });
    // The dual-beam reference takes its time from the dual-beam reference array: a unit out of dual-beam mode
    // has none.
    f.OnUpdateCommandUI(ID_DUALBEAM_REF_AT_REFINTTIME, [this](ui::CCmdUI& ui) {
        const CLumo32View* view = frame_.GetActiveLumo32View();
        const DeviceState* d = view ? view->CurrentDevice() : nullptr;
        ui.Enable(d && d->DualbeamMode);
    });
    f.OnCommand(ID_ALWAYS_RESAMPLE_BG_DUALBEAM, [this] { m_AlwaysResampleBg = !m_AlwaysResampleBg; });
    f.OnUpdateCommandUI(ID_ALWAYS_RESAMPLE_BG_DUALBEAM, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_AlwaysResampleBg ? 1 : 0);
    });
    f.OnCommand(ID_SAMPLE_LINEAR_AMP_CAL, [this] { OnAmpCalSampling(); });
    f.OnUpdateCommandUI(ID_SAMPLE_LINEAR_AMP_CAL, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(frame_.AmpCalSampling() ? 1 : 0);
    });
    f.OnCommand(ID_AMP_CAL_SAMPLE_DELAY, [this] { OnSampleDelay(); });
    f.OnCommand(ID_KINETIC_MODE, [this] { OnKineticMode(); });
    f.OnCommand(ID_START_KINETIC_SAMPLE, [this] { OnKineticSampling(true); });
    f.OnCommand(ID_ABORT_KINETIC_SAMPLE, [this] { OnKineticSampling(false); });
    // Kinetic sampling is the board devices' own: the NT platform and no USB unit in the view.
    auto boardsOnly = [this] {
        CLumo32View* view = frame_.GetActiveLumo32View();
        if (!view || plat::GetOsVersion().platformId != plat::VER_PLATFORM_WIN32_NT) return false;
        for (int k = 0; k < view->ViewDeviceCount(); ++k)
            if (DeviceState* d = view->ViewDevice(k); d && IsUsbUnit(Registry(), d->DeviceNum)) return false;
        return true;
    };
    f.OnUpdateCommandUI(ID_KINETIC_MODE, [boardsOnly](ui::CCmdUI& ui) { ui.Enable(boardsOnly()); });
    auto kineticOn = [this, boardsOnly](ui::CCmdUI& ui) {
        bool any = false;
        for (int k : m_Kinetic) any = any || k;
        ui.Enable(boardsOnly() && any);
    };
    f.OnUpdateCommandUI(ID_START_KINETIC_SAMPLE, kineticOn);
    f.OnUpdateCommandUI(ID_ABORT_KINETIC_SAMPLE, kineticOn);
    f.OnCommand(ID_TEST_FAST_LOOP, [this] { OnTimingTest(); });
    // Checked while a timing test collects, so the check says whether one runs.
    f.OnUpdateCommandUI(ID_TEST_FAST_LOOP, [this](ui::CCmdUI& ui) {
        ui.Enable();
        CLumo32Doc* doc = frame_.GetActiveLumo32Doc();
        ui.SetCheck(!frame_.Closing() && doc && doc->TimingTest().Running() ? 1 : 0);
    });
    f.OnCommand(ID_SHOW_TIMING_RESULTS, [this] {
        CLumo32Doc* doc = frame_.GetActiveLumo32Doc();
        if (!doc) return;
        // Before any test there is nothing measured to show.
        if (doc->TimingTest().m_Results.startTime == 0) {
            plat::MessageBox(
                "No timing test has been run yet: Acquire > Procedures > Test Fast Loop runs one.",
                "Timing Test Results", plat::MB_OK);
            return;
        }
        CTimingResultsDlg dialog(&frame_);
        FillTimingResults(dialog, doc->TimingTest().m_Results);
        dialog.DoModal();
    });
    f.OnCommand(ID_SET_NOBOARD_FLAG, [this] { OnSetNoBoard(); });
    f.OnUpdateCommandUI(ID_SET_NOBOARD_FLAG, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_NoBoard ? 1 : 0);
    });
    f.OnCommand(ID_AUTOCAL_TEST_AND_LOG, [this] {
        m_AutocalLogging = !m_AutocalLogging;
        frame_.SayCommandWord(
            m_AutocalLogging
                ? plat::CrtFormat("AutoCal Test and Log on: the internal source is tested and logged "
                                  "at the next sample and every %d s after, while scanning.",
                                  frame_.AutocalLogInterval())
                : std::string("AutoCal Test and Log off."));
    });
    f.OnUpdateCommandUI(ID_AUTOCAL_TEST_AND_LOG, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_AutocalLogging ? 1 : 0);
    });
}

bool CInstrumentProcedures::HasHardware(CLumo32View*& view) const {
    view = frame_.GetActiveLumo32View();
    return view && view->GetDocument() && view->ViewDeviceCount() > 0 && !view->GetDocument()->NoHardware();
}

void CInstrumentProcedures::SetIntegrationTime(DeviceState& d, const DriverTable& t, float time) {
    float poll = 0;
    t.Call(&DriverTable::VRN_ChangeIntTime, &time, &poll);
    plat::Sleep(20);
    t.Call(&DriverTable::VRN_GetIntegrateTime, &d.IntegrationTime, &d.SecondTime);
    plat::Sleep(20);
}

// ---- Initialize Reference ----

int CInstrumentProcedures::OnInitializeReference() {
    CProcedureRun run(&frame_);
    frame_.OnAbortScan();
    plat::Sleep(500);
    CLumo32View* view = nullptr;
    if (!HasHardware(view)) return 0;
    const AppSettings& s = Settings();
    if (s.InitRef != 2) {
        // A hidden graph initialises only when the setting asks for it outright.
        if (s.HideGraph && s.InitRef != 1) return 0;
        if (plat::MessageBox("Ready to initialize the reference. Remove any samples and press OK to continue.",
                             "Initialize System",
                             plat::MB_OKCANCEL | kTaskModal | plat::MB_ICONEXCLAMATION) == plat::IDCANCEL)
            return 0;
    }
    // The run's product is the reference at the time the auto-configuration found, read as the run's fill
    // mode reads it: time and trigger mode stay when it is taken; the rest of the unit's settings, and the lamp
    // switching, come back however the run ends.
    std::optional<UnitStateSnapshot> saved(std::in_place, frame_);
    const int keptAutoShutter = frame_.AutoShutter();
    frame_.SetAutoShutter(1);

    DeviceState& d = *view->ViewDevice(0);
    const DriverTable& t = *view->ViewDriver(0);
    const int m = d.TriggerMode;
    const int n = std::max<int>(d.AvgSamples, 1);
    const int lineSize = d.SetupInfo.lineSize;
    const int b = lineSize > 0 ? std::max(d.SetupInfo.fifoSizeK, 0) * 1024 / lineSize : 0;

    CDialogBar* bar = FindDialogBar(frame_);
    m_InitRefLeftChanged.clear();
    // The read mode as the user had it, to say what the run leaves instead.
    const QCheckBox* readModeBefore = nullptr;
    for (QCheckBox* box : {bar ? bar->ReadSingleBox() : nullptr, bar ? bar->FillAvgBox() : nullptr,
                           bar ? bar->FillAllBox() : nullptr})
        if (box && box->isChecked() && !readModeBefore) readModeBefore = box;
    auto check = [bar](QCheckBox* on) {
        for (QCheckBox* box : {bar->ReadSingleBox(), bar->FillAvgBox(), bar->FillAllBox()})
            box->setChecked(box == on);
    };
    auto averages = [bar](int value) {
        bar->AveragesEdit()->setText(QString::fromStdString(plat::CrtFormat("%d", value)));
        bar->ApplyAverages();
    };

    t.Call(&DriverTable::VRN_ProbeReference, 1);
    t.Call(&DriverTable::VRN_ShowMessages, int16_t{0});
    t.Call(&DriverTable::VRN_ResetAverage);
    t.Call(&DriverTable::VRN_SetupAveraging, int16_t{1});
    plat::Sleep(20);
    if (bar) {
        check(bar->ReadSingleBox());
        // The unit's trigger mode cannot read single spectra and the user keeps it: nothing is initialised,
        // and the same question is not asked again further on.
        if (!bar->OnReadSingle()) {
            t.Call(&DriverTable::VRN_SetupAveraging, static_cast<int16_t>(n));
            t.Call(&DriverTable::VRN_ProbeReference, view->ProbeFlag());
            frame_.SetAutoShutter(keptAutoShutter);
            bar->UpdateDialogBar();
            return 0;
        }
        averages(1);
        t.Call(&DriverTable::VRN_ResetAverage);
        DialogBarValues shown = bar->Shown();
        shown.averages = n;
        shown.calSelection = 3;
        shown.fillAll = 0;
        shown.fillMode = 0;
        bar->Show(shown);
    }
    frame_.RunAutoConfigure(false);

    // Few enough spectra for the on-board buffer: fill it and show the average of single readings.
    const bool fill = (m == 1 ? b : 1) * n < b;
    auto setBack = [&](int avg) {
        if (!bar) return true;
        check(fill || m == 1 ? bar->FillAvgBox() : bar->ReadSingleBox());
        if (!(fill || m == 1 ? bar->OnFillBuffer(1) : bar->OnReadSingle())) return false;
        averages(avg);
        t.Call(&DriverTable::VRN_ResetAverage);
        t.Call(&DriverTable::VRN_GetIntegrateTime, &d.IntegrationTime, &d.SecondTime);
        DialogBarValues shown = bar->Shown();
        shown.integrationTime = d.IntegrationTime;
        bar->Show(shown);
        return true;
    };
    if (!setBack(fill ? 1 : n)) {
        t.Call(&DriverTable::VRN_SetupAveraging, static_cast<int16_t>(n));
        t.Call(&DriverTable::VRN_ProbeReference, view->ProbeFlag());
        frame_.SetAutoShutter(keptAutoShutter);
        return 0;
    }
    if (bar) {
        DialogBarValues shown = bar->Shown();
        if (fill) shown.averages = 1;
        shown.calSelection = 3;
        shown.fillAll = 0;
        bar->Show(shown);
    }
    t.Call(&DriverTable::VRN_ProbeReference, 1);
    frame_.SetShutter(0);
    int done = 0;
    if (frame_.OnAcquireBackground()) {
        frame_.SetShutter(0);
        t.Call(&DriverTable::VRN_ProbeReference, 1);
        if (frame_.OnAcquireReference()) {
            view->RefreshGraph();
            t.Call(&DriverTable::VRN_ProbeReference, 1);
            frame_.SetAutoShutter(keptAutoShutter);
            t.Call(&DriverTable::VRN_ProbeReference, 0);
            frame_.SetShutter(1);
            setBack(n);
            saved->Keep(UnitStateSnapshot::kKeepIntegrationTime | UnitStateSnapshot::kKeepTriggerMode);
            done = 1;
            std::string left = saved->KeptChanges();
            for (QCheckBox* box : {bar ? bar->ReadSingleBox() : nullptr, bar ? bar->FillAvgBox() : nullptr,
                                   bar ? bar->FillAllBox() : nullptr}) {
                if (!box || !box->isChecked() || box == readModeBefore) continue;
                left +=
                    (left.empty() ? "" : ", ") + box->text().remove('&').toStdString() +
                    (readModeBefore ? " (was " + readModeBefore->text().remove('&').toStdString() + ")" : "");
                break;
            }
            m_InitRefLeftChanged = left + (left.empty() ? "" : "; ") + "scanning continuously";
        }
    }
    // Scanning starts with the unit as the run leaves it.
    saved.reset();
    if (done) frame_.OnScanContinuous();
    return done;
}

// ---- Reference at the reference integration time ----

int CInstrumentProcedures::AcquireRefAtRefIntTime(bool dualBeam) {
    CLumo32View* view = frame_.GetActiveLumo32View();
    DeviceState* dp = view ? view->ViewDevice(0) : nullptr;
    const DriverTable* tp = view ? view->ViewDriver(0) : nullptr;
    if (!dp || !tp || !view->GetDocument()) return 0;
    DeviceState& d = *dp;
    const DriverTable& t = *tp;
    CProcedureRun run(&frame_);

    const bool wasScanning = frame_.ScanTimer() != 0;
    frame_.OnAbortScan();
    plat::Sleep(500);
    view->SetStabilisationWaits(5000, 5000);
    // The lamp is switched for the background and the reference without asking, and put back as it was.
    std::optional<UnitStateSnapshot> unit(std::in_place, frame_, true);

    const std::span<float> background = d.InternalArray(kBackgroundSelector);
    const size_t points =
        std::min({static_cast<size_t>(std::max(d.NumPoints, 0)), kBackgroundCopyValues, background.size()});
    std::unique_ptr<float[]> saved(new (std::nothrow) float[kBackgroundCopyValues]);
    if (!saved || background.empty()) {
        plat::MessageBox("Not enough memory.", "malloc error", plat::MB_OK);
        return 0;
    }
    std::copy_n(background.begin(), points, saved.get());

    float keptTime = 0, keptPoll = 0;
    t.Call(&DriverTable::VRN_GetIntegrateTime, &keptTime, &keptPoll);
    plat::Sleep(20);
    const float refTime = ExtraTime(t, dualBeam ? kDualbeamReferenceSelector : kReferenceSelector);
    SetIntegrationTime(d, t, refTime);
    if (view->ProbeMode() == kProbeExternalSource) {
        view->SetExtSourceOn(0);
        t.Call(&DriverTable::VRN_ProbeExtSource, 0);
    }
    CDialogBar* bar = FindDialogBar(frame_);
    auto showTime = [&] {
        if (!bar) return;
        DialogBarValues shown = bar->Shown();
        shown.integrationTime = d.IntegrationTime;
        bar->Show(shown);
    };
    showTime();

    bool taken = true;
    if (!dualBeam) {
        taken = frame_.OnAcquireBackground() != 0;
        bgAtRefTime_.assign(background.begin(), background.begin() + points);
        taken = taken && frame_.OnAcquireReference() != 0;
    } else {
        if (!m_BgAtRefTimeTaken || m_AlwaysResampleBg) {
            taken = frame_.OnAcquireBackground() != 0;
            bgAtRefTime_.assign(background.begin(), background.begin() + points);
            m_BgAtRefTimeTaken = 1;
            frame_.SetLightStabilised(0);
        } else {
            std::vector<float> copy = bgAtRefTime_;
            copy.resize(kInternalArrayPoints);
            t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(copy.data()), kBackgroundSelector,
                   static_cast<int*>(nullptr));
        }
        // The reference of the second beam: both optic switches around the reference steps.
        t.Call(&DriverTable::VRN_OpticSwitch, 1);
        t.Call(&DriverTable::VRN_OpticSwitch2, 1);
        taken = frame_.OnAcquireReference() != 0 && taken;
        t.Call(&DriverTable::VRN_OpticSwitch2, 0);
        if (!d.DualbeamReference().empty()) ReadDualbeamReference(t, d);
    }

    SetIntegrationTime(d, t, keptTime);
    showTime();
    std::copy_n(saved.get(), points, background.begin());
    t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(background.data()), kBackgroundSelector, static_cast<int*>(nullptr));
    unit.reset();
    if (view->ProbeMode() != kProbeExternalSource && wasScanning) frame_.OnScanContinuous();
    return taken ? 1 : 0;
}

// ---- Amplitude-calibration sampling ----

void CInstrumentProcedures::OnAmpCalSampling() {
    if (frame_.AmpCalSampling()) {
        frame_.SetAmpCalSampling(0);
        return;
    }
    CLumo32View* view = frame_.GetActiveLumo32View();
    DeviceState* d = view ? view->ViewDevice(0) : nullptr;
    const DriverTable* t = view ? view->ViewDriver(0) : nullptr;
    if (!d || !t) return;
    plat::FileDialogRequest request;
    request.save = true;
    request.defaultExt = "000";
    request.fileName = "$ampcal$";
    request.initialDir = ProgramFolder();
    request.filter = "Amp Cal (*.000)|*.000;|All Files (*.*)|*.*||";
    request.flags = 2050;
    request.title = "Save Amp Cal";
    // The scan goes on behind the prompt: the scan loop steps the sampling only once a file is chosen.
    std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    if (!path) return;
    frame_.SetAmpCalSampling(1);
    const size_t dot = path->find_last_of('.');
    const size_t slash = path->find_last_of("/\\");
    m_AmpCalBaseName = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                           ? path->substr(0, dot)
                           : *path;
    ampCalFiles_->ResetCount();

    m_AmpCalStep = 0;
    m_AmpCalSteps = kAmpCalSteps;
    m_AmpCalBaseTime = d->IntegrationTime;
    t->Call(&DriverTable::VRN_LinearizeResponse, 0);
    float step = d->Xincr, stop = d->Xstop, start = d->Xinit;
    t->Call(&DriverTable::VRN_LinearizeLive, int16_t{1}, &step, &stop, &start, 0);
    if (CLumo32Doc* doc = view->GetDocument()) doc->UpdateAllViews(nullptr, 0);
    frame_.StopScanTimer();
    frame_.SetSingleScan(0);
    float time = m_AmpCalBaseTime, poll = 0;
    t->Call(&DriverTable::VRN_ChangeIntTime, &time, &poll);
    plat::Sleep(20);
    t->Call(&DriverTable::VRN_ResetAverage);
    frame_.OnScanContinuous();
}

void CInstrumentProcedures::AmpCalStep(CLumo32View& view) {
    CLumo32Doc* doc = view.GetDocument();
    if (!doc) return;
    CProcedureRun run(&frame_);
    DeviceState& d = *doc->Device(0);
    const DriverTable& t = *doc->Driver(0);

    std::string name = ampCalFiles_->Next(m_AmpCalBaseName);
    t.Call(&DriverTable::VRN_SaveDataFile, name.data(), static_cast<float*>(nullptr), 1, 0, 1);
    ++m_AmpCalStep;
    if (m_AmpCalStep >= m_AmpCalSteps) {
        frame_.SetAmpCalSampling(0);
        plat::MessageBox("Amplitude Calibration Completed", "Amplitude Calibration",
                         plat::MB_OK | kTaskModal | plat::MB_ICONWARNING);
        return;
    }
    const bool area = d.SetupInfo.unitClass == kUnitClassArea;
    float time = m_AmpCalBaseTime;
    int16_t averaging = 2;
    if (m_AmpCalStep % 2 == 0) {
        // The factor falls from 1.00 in steps of 0.01 over the even steps.
        time = m_AmpCalBaseTime * static_cast<float>(100 - m_AmpCalStep / 2) / 100.0f;
        averaging = m_AmpCalStep < 50 ? 2 : m_AmpCalStep < 100 ? 4 : m_AmpCalStep < 150 ? 8 : 16;
    }
    if (area) {
        t.Call(&DriverTable::VRN_SetupAveraging, averaging);
        t.Call(&DriverTable::VRN_ResetAverage);
    }
    SetIntegrationTime(d, t, time);
    auto convertOnce = [&] {
        float temperature = 0, poll = 0;
        int ready = 0, count = 0;
        char status[kStatusTextChars] = {};
        if (!d.Spectrum().empty() && !d.LiveSpectrum().empty())
            t.Call(&DriverTable::VRN_Convert, d.Spectrum().data(), &temperature, status, &poll, &ready,
                   d.LiveSpectrum().data(), &count, int16_t{0});
        t.Call(&DriverTable::VRN_ResetAverage);
    };
    auto showInBar = [&](bool withAverages) {
        if (CDialogBar* bar = FindDialogBar(frame_)) {
            DialogBarValues shown = bar->Shown();
            shown.integrationTime = d.IntegrationTime;
            if (withAverages) shown.averages = averaging;
            bar->Show(shown);
        }
    };
    convertOnce();
    showInBar(area);
    plat::Sleep(100);
    if (!frame_.OnAcquireBackground()) {
        // The background was cancelled or failed: the run ends here rather than saving steps without one
        // once scanning starts again, and the base time is back in force.
        frame_.SetAmpCalSampling(0);
        SetIntegrationTime(d, t, m_AmpCalBaseTime);
        showInBar(false);
        return;
    }
    float again = time, poll = 0;
    t.Call(&DriverTable::VRN_ChangeIntTime, &again, &poll);
    plat::Sleep(20);
    if (m_SampleDelaySeconds > 0) {
        frame_.StartSampleDelay(SecondsNow() + m_SampleDelaySeconds);
    }
    convertOnce();
}

void CInstrumentProcedures::OnSampleDelay() {
    std::optional<float> value = AskValue(&frame_, "Sample Delay (seconds)", "Amplitude Cal Sample Delay",
                                          static_cast<float>(m_SampleDelaySeconds));
    if (!value) return;
    if (const std::optional<int> seconds = WholeValueIn(
            *value, Rounding::Nearest, 0, INT_MAX, "Sample delay (seconds)", "Amplitude Cal Sample Delay"))
        m_SampleDelaySeconds = *seconds;
}

// ---- Kinetic sampling ----

void CInstrumentProcedures::OnKineticMode() {
    if (frame_.ScanTimer()) {
        frame_.StopScanTimer();
        return;
    }
    if (CLumo32View* view = frame_.GetActiveLumo32View()) KineticSampleSettings(*view, &frame_, m_Kinetic);
}

void CInstrumentProcedures::OnKineticSampling(bool start) {
    if (frame_.ScanTimer()) {
        frame_.StopScanTimer();
        return;
    }
    const CLumo32Doc* doc = frame_.GetActiveLumo32Doc();
    for (int index = 0; index < kMaxConfiguredDevices; ++index) {
        if (!m_Kinetic[index]) continue;
        if (start) {
            collecting_[index] = DeviceDriver(doc, index).Call(&DriverTable::VRN_StartKineticSampling) > 0;
        } else if (collecting_[index] || !frame_.WorkerOwnsDevice(index)) {
            // A device another worker owns is left to it.
            DeviceDriver(doc, index).Call(&DriverTable::VRN_EndKineticSampling, 2);
            collecting_[index] = false;
        }
    }
    frame_.WorkersChanged();
}

bool CInstrumentProcedures::KineticCollecting(int index) const {
    if (index < 0 || index >= kMaxConfiguredDevices || !collecting_[index]) return false;
    // The board says when its collector has ended (its time window is over); its status is the one call the
    // device takes while the collector runs. A board of another configuration, or none, says nothing runs.
    const CLumo32Doc* doc = frame_.GetActiveLumo32Doc();
    collecting_[index] = DeviceDriver(doc, index).Call(&DriverTable::VRN_GetKineticStatus,
                                                       static_cast<int*>(nullptr), static_cast<int*>(nullptr)) != 0;
    return collecting_[index];
}

void CInstrumentProcedures::AbortKineticSampling() {
    const CLumo32Doc* doc = frame_.GetActiveLumo32Doc();
    bool any = false;
    for (int index = 0; index < kMaxConfiguredDevices; ++index) {
        if (!collecting_[index]) continue;
        DeviceDriver(doc, index).Call(&DriverTable::VRN_EndKineticSampling, 2);
        collecting_[index] = false;
        any = true;
    }
    if (any) frame_.WorkersChanged();
}

// ---- Timing test ----

void CInstrumentProcedures::OnTimingTest() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    std::optional<float> value =
        AskValue(&frame_, "Number of Samples to Collect:", "Timing Test", static_cast<float>(kTimingTestDefault));
    if (!value) return;
    const std::optional<int> target =
        WholeValueIn(*value, Rounding::Nearest, 1, INT_MAX, "Number of samples to collect", "Timing Test");
    if (!target) return;
    frame_.KillTimer(kStatusTimer);
    frame_.StopScanTimer();
    doc->TimingTest().Start(*doc->Driver(0), *doc->Device(0), *target);
    // The worker collects while the program goes on; the status bar shows how far it got, and its results
    // come up when it ends (Abort Scan ends it early).
    m_WatchedTimingRun = doc->TimingTest().RunNumber();
    m_TimingSamplesSeen = 0;
    m_TimingLastProgressMs = plat::CurrentClock().MonotonicMs();
    m_TimingWatch.start(kTimingPollMs);
    frame_.WorkersChanged();
}

void CInstrumentProcedures::WatchTimingTest() {
    CLumo32Doc* doc = frame_.GetActiveLumo32Doc();
    // The document that ran it has closed (which ended the worker), or the user ended it to close it: nothing
    // is left to report. A new document's test is another run, whatever its address.
    if (!doc || doc->TimingTest().RunNumber() != m_WatchedTimingRun ||
        (!doc->TimingTest().Running() && frame_.EndOfProceduresRequested())) {
        m_TimingWatch.stop();
        m_WatchedTimingRun = 0;
        frame_.SetPaneText(kMessagePane, "");
        return;
    }
    TimingTestResults& r = doc->TimingTest().m_Results;
    const uint64_t now = plat::CurrentClock().MonotonicMs();
    if (doc->TimingTest().Running()) {
        const int samples = r.samples;
        if (samples != m_TimingSamplesSeen) {
            m_TimingSamplesSeen = samples;
            m_TimingLastProgressMs = now;
        }
        // A unit that gives nothing for this long will not give the rest: the test ends with what it has.
        const DeviceState& d = *doc->Device(0);
        const double cycleMs = 1000.0 * std::max(d.IntegrationTime, d.CycleTime);
        if (now - m_TimingLastProgressMs <= kTimingSilenceMs + static_cast<uint64_t>(4.0 * std::max(cycleMs, 0.0))) {
            frame_.SetPaneText(kMessagePane, plat::CrtFormat("Timing test: %d of %d samples collected.", samples,
                                                             r.target));
            return;
        }
        r.gaveUp = true;
    }
    m_TimingWatch.stop();
    m_WatchedTimingRun = 0;
    doc->TimingTest().Stop();  // joins the ended worker
    // The results are taken before the message box: a configuration closed while it is up frees the document.
    CTimingResultsDlg dialog(&frame_);
    FillTimingResults(dialog, r);
    if (r.samples < r.target) {
        const std::string ended =
            plat::CrtFormat(r.gaveUp ? "The unit stopped delivering spectra: the timing test ended after "
                                       "%d of %d samples."
                                     : "The timing test was stopped after %d of %d samples.",
                            r.samples.load(), r.target);
        frame_.SetPaneText(kMessagePane, ended);
        plat::MessageBox(ended, "Timing Test", plat::MB_OK);
    } else {
        frame_.SetPaneText(kMessagePane, "Timing test complete.");
    }
    dialog.DoModal();
}

void CInstrumentProcedures::StopTimingTest() {
    if (CLumo32Doc* doc = frame_.GetActiveLumo32Doc()) doc->TimingTest().Stop();
}

// ---- No-board switch ----

void CInstrumentProcedures::OnSetNoBoard() {
    frame_.KillTimer(kStatusTimer);
    if (frame_.ScanTimer() && !frame_.SingleScan()) {
        frame_.OnScanContinuous();
        return;
    }
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view) return;
    // The switch shows its state and a second pick turns it off again, so the unit is never left unread
    // without a sign of it.
    m_NoBoard = m_NoBoard ? 0 : 1;
    for (int k = 0; k < view->ViewDeviceCount(); ++k)
        if (const DriverTable* t = view->ViewDriver(k)) t->Call(&DriverTable::VRN_ChangeNoBoard, m_NoBoard);
    frame_.SetPaneText(kMessagePane, m_NoBoard ? "No board: the unit is not read until Set Noboard Flag is picked again."
                                               : "Ready");
}
