/*
 * Runs the instrument test procedures from the main frame's menu commands: the lamp self-test, the
 * photometric linearity check, the etalon test and the USP series that joins several of them. The
 * procedures drive the unit through its DriverTable, collect numbers and flags in m_Results, and
 * leave the arithmetic and report text to InstrumentTestReport. RunUsp1119Tests makes the log
 * folder first, then fills m_Results from the internal source run, RunSelfTests and
 * RunLinearityCheck in turn, and only then builds the report. Scanning has to be stopped while a
 * procedure samples, and a UnitStateSnapshot held in a block or an optional decides when the unit
 * gets its settings back.
 */
#include "InstrumentTests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>

#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverIntegrationTime.h"
#include "DriverTable.h"
#include "DisplayWindowDlg.h"
#include "EtalonTest.h"
#include "FluxTraces.h"
#include "DialogBar.h"
#include "InternalSourceCalibration.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "PeakVerifyDlg.h"
#include "CalibrationMenu.h"
#include "Resource.h"
#include "ProcedureSampling.h"
#include "UnitStateSnapshot.h"
#include "SecondaryViews.h"
#include "ViewAmplitude.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

using namespace calibration;

namespace {

// These values go both to SetCalUnits and to the dialog bar's calSelection, so the view and the
// bar have to be given the same one.
constexpr int kUnitCounts = 1;   // "A/D Counts (Subtract Background)"
constexpr int kUnitPercent = 2;
constexpr int kUnitAbsorbance = 3;

// The driver takes addresses, so it works on local copies and the caller's value stays as it was.
// A caller that needs the time in force reads it back with ReadIntTime.
void SetIntTime(const DriverTable& driver, float seconds) {
    float time = seconds, second = 0;
    driver.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
    plat::Sleep(20);
}

// A null pointer or a negative count gives an empty vector.
std::vector<float> Copy(const float* values, int count) {
    return values ? std::vector<float>(values, values + std::max(count, 0)) : std::vector<float>();
}

// The counts of the last sample, from the driver's live array: the device state's live buffer is the
// wavelength axis VRN_Convert hands back beside the processed spectrum, not the counts.
std::vector<float> LiveCounts(const DriverTable& driver) {
    return DriverArray(driver, 2);
}

// Two samples in a row, the unit started as a scan starts it (scanning is stopped while a procedure runs);
// 0 when either was cancelled or failed.
int SampleTwice(CMainFrame& frame, const DriverTable& driver) {
    // LiveCounts afterwards returns the second of the two samples; a failed first one skips the
    // second.
    for (int n = 0; n < 2; ++n)
        if (!SampleWithProgress(frame, driver)) return 0;
    return 1;
}

// Expects an ascending axis: 1198, 1199.5, 1201 searched for 1200 gives pixel 2. Pixel 0 is also
// the answer when nothing lies above nm, so the range has to be checked beforehand with
// ReachesLinearityWavelengths.
int FirstPixelAbove(const float* x, int count, float nm) {
    for (int i = 0; x && i < count; ++i)
        if (x[i] > nm) return i;
    return 0;
}

// The linearity fit reads the unit at these wavelengths; a unit whose axis stops short of them has nothing
// there to read.
constexpr float kLinearityNm[] = {1200.0f, 1600.0f};

// False, after saying so, when the device's wavelengths do not reach the linearity check's.
bool ReachesLinearityWavelengths(const DeviceState& d, const char* caption) {
    const float* x = d.InternalArray(3).data();
    const int count = d.InternalArrayCount(3);
    const bool reaches =
        x && count > 0 && std::all_of(std::begin(kLinearityNm), std::end(kLinearityNm), [&](float nm) {
            // The upper end is strict because FirstPixelAbove needs a pixel beyond the wavelength:
            // an axis that ends exactly at 1600.0 is refused.
            return x[count - 1] > nm && x[0] <= nm;
        });
    if (!reaches) {
        const float first = x && count > 0 ? x[0] : 0.0f, last = x && count > 0 ? x[count - 1] : 0.0f;
        plat::MessageBox(plat::CrtFormat("The photometric linearity is measured at 1200 and 1600 nm, which this "
                                         "unit (%.1f to %.1f nm) does not reach.",
                                         first, last),
                         caption, plat::MB_OK);
    }
    return reaches;
}

// The dialog bar as the check runs: its time, the units selection, one average and no fill-buffer display.
void ShowInDialogBar(CMainFrame& frame, float time, int selection) {
    CDialogBar* bar = FindDialogBar(frame);
    if (!bar) return;
    // Starting from the values now shown keeps the fields that are not set here.
    DialogBarValues shown = bar->Shown();
    shown.integrationTime = time;
    shown.calSelection = selection;
    shown.averages = 1;
    shown.fillAll = 0;
    bar->Show(shown);
}

void ShowTimeInDialogBar(CMainFrame& frame, float time) {
    CDialogBar* bar = FindDialogBar(frame);
    if (!bar) return;
    DialogBarValues shown = bar->Shown();
    shown.integrationTime = time;
    bar->Show(shown);
}

// "Fill Buffer, Show Avg" alone checked and one average applied, as the check samples.
void SetDialogBarForTheCheck(CMainFrame& frame) {
    CDialogBar* bar = FindDialogBar(frame);
    if (!bar) return;
    // Comparing each box with FillAvgBox checks that one and clears the other two in one pass.
    for (QCheckBox* box : {bar->ReadSingleBox(), bar->FillAvgBox(), bar->FillAllBox()})
        box->setChecked(box == bar->FillAvgBox());
    DialogBarValues shown = bar->Shown();
    shown.fillMode = 1;
    shown.fillAll = 0;
    bar->Show(shown);
    bar->AveragesEdit()->setText("1");
    bar->ApplyAverages();
}

// The device's live linearization flag set and its range given to the driver again.
void SetLinearizeLive(CLumo32View& view, DeviceState& d, char on) {
    // The flag has to be set first, since the range is then given to the driver for the new state.
    d.LinearizeStatus[0] = on;
    view.CheckWavelengthRange();
}

}  // namespace

// The handlers capture this, so the object must live as long as the frame can dispatch these
// commands.
CInstrumentTests::CInstrumentTests(CMainFrame& frame) : m_Repeatability(frame, *this), frame_(frame) {
    frame_.OnCommand(ID_USP1119_TESTS, [this] { OnUsp1119Tests(); });
    frame_.OnCommand(ID_LINEARITY_CHECK, [this] { OnLinearityCheck(); });
    frame_.OnCommand(ID_ETALON_TEST, [this] { OnEtalonTest(); });
    frame_.OnCommand(ID_DARK_NOISE_TEST, [this] { m_NoiseTest = RunNoiseTest(frame_, NoiseTestKind::Dark); });
    frame_.OnCommand(ID_REPEATABILITY_TEST, [this] { m_Repeatability.OnRepeatabilityTest(); });
    frame_.OnCommand(ID_LOAD_BUFFER_FILE, [this] { m_Repeatability.OnLoadBufferFile(); });
    frame_.OnCommand(ID_HGAR_AUTOSAMPLING, [this] { m_HgAr = RunHgArAutosampling(frame_); });
    frame_.OnCommand(ID_TEN_TO_ONE_TEST, [this] {
        const bool wasScanning = frame_.ScanTimer() != 0;
        m_TenToOne = RunTenToOneTest(frame_);
        // Scanning starts again only where the test stopped it.
        if (wasScanning && !frame_.ScanTimer()) frame_.OnScanContinuous();
    });
    // Both commands need a unit with a probe: a probe mode of 0 disables them.
    for (plat::UINT id : {ID_USP1119_TESTS, ID_REPEATABILITY_TEST})
        frame_.OnUpdateCommandUI(id, [this](ui::CCmdUI& ui) {
            CLumo32View* view = frame_.GetActiveLumo32View();
            if (!view || frame_.Busy()) return;
            ui.Enable(DeviceDriver(view->GetDocument(), 0).Call(&DriverTable::VRN_GetProbeMode) != 0);
        });
}

void CInstrumentTests::OnUsp1119Tests() {
    RunUsp1119Tests();
}

void CInstrumentTests::OnLinearityCheck() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    // The busy test belongs here because RunLinearityCheck has none of its own and also runs as a
    // step of the USP series.
    if (!view || !view->GetDocument() || frame_.Busy()) return;
    RunLinearityCheck(false);
}

void CInstrumentTests::OnEtalonTest() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || !view->GetDocument()) return;
    DeviceState* d = view->ViewDevice(0);
    const DriverTable* driver = view->ViewDriver(0);
    if (!d || !driver || d->Spectrum().empty()) return;
    d->LinearizeStatus[0] = 1;
    view->CheckWavelengthRange();
    // RunEtalonTest reads several driver arrays one after another, and a running scan could change
    // them in between. Scanning resumes only after its modal window is closed.
    const bool wasScanning = frame_.ScanTimer() != 0;
    if (wasScanning) frame_.OnAbortScan();
    RunEtalonTest(*view, *d, *driver);
    if (wasScanning) frame_.OnScanContinuous();
}

// Reads dark, raw counts and wavelength axis from the driver, but the processed spectrum from the
// device state, so the values are cut to the shorter of NumPoints and the axis. The fringe period
// is stored before the test for an empty result, so it always belongs to this run.
void CInstrumentTests::RunEtalonTest(CLumo32View& view, const DeviceState& d, const DriverTable& t) {
    const std::vector<float> dark = DriverArray(t, 0), raw = DriverArray(t, 2), axis = DriverArray(t, 3);
    const std::vector<float> values = Copy(d.Spectrum().data(), std::min<int>(d.NumPoints, axis.size()));
    const EtalonSpectrum s = ComputeEtalonSpectrum(axis, values, raw, dark);
    m_FringePeriod = FringePeriod(s);
    if (s.y.empty()) return;
    std::vector<float> x, y;
    // Component 0 is left out and the plot stops at half the count: a count of 1024 shows
    // components 1 to 512.
    for (int k = 1; k <= s.count / 2 && k < static_cast<int>(s.y.size()); ++k) {
        x.push_back(static_cast<float>(s.x[k]));
        y.push_back(static_cast<float>(s.y[k]));
    }
    CDisplayWindowDlg dlg(&frame_, std::move(x), std::move(y));
    dlg.m_Title = "Etalon Fringe Spectrum";
    dlg.m_XLabel = "Fringe Frequency";
    dlg.m_YLabel = "Amplitude";
    // A spectrum without an etalon has a strongest component too, which is no fringe: nothing is marked.
    dlg.m_Subtitle = m_FringePeriod > 0 ? plat::CrtFormat("Fringe period %.3f cm-1", m_FringePeriod)
                                        : std::string("No fringe found: no etalon in the light");
    // The shown points start at the second component.
    dlg.m_Cursor = m_FringePeriod > 0;
    // Component k is shown as point k - 1, so component 40 is marked at point 39; -1 marks
    // nothing.
    dlg.m_MarkedPoint = m_FringePeriod > 0 ? FringeComponent(s) - 1 : -1;
    dlg.DoModal();
    CViewAmplitude(view).CreateTrace(s.traceX, s.traceY);
}

void CInstrumentTests::CreateTestLogFolder() {
    const std::string parent = Settings().LocalSpcLogDir;
    // The clock counts 100 ns ticks from 1601. Dividing by 10000000 gives seconds, and 11644473600
    // is the number of seconds from 1601 to 1970, where time_t starts.
    const std::time_t now = static_cast<std::time_t>(plat::CurrentClock().FileTimeNow() / 10000000 - 11644473600ULL);
    std::tm local{};
    localtime_r(&now, &local);
    m_TestLogFolder = DatedLogFolder(parent, local);
    std::error_code ec;
    // One level only: a missing parent is a failure like an existing folder.
    if (!std::filesystem::create_directory(plat::ResolvePath(m_TestLogFolder), ec) || ec) {
        // Results then go straight into the parent folder, where numbering still gives each file a
        // free name. This also happens when a second series starts within the same minute, because
        // the folder name is already taken.
        m_TestLogFolder = parent;
        m_LogFolderFailed = true;
    }
}

// Compares dark samples with samples under each lamp and leaves the verdict in
// m_Results.lampFailed. Returns 1 for a pass and 0 for a failure or when there is no device.
int CInstrumentTests::RunSelfTests() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    DeviceState* d = view ? view->ViewDevice(0) : nullptr;
    const DriverTable* driver = view ? view->ViewDriver(0) : nullptr;
    if (!d || !driver) return 0;
    const DriverTable& t = *driver;
    const int settings = Settings().MinLampCounts;
    {
        // The enclosing block sets the snapshot's life: the unit has its settings back before the
        // result is returned.
        UnitStateSnapshot saved(frame_, true);
        int16_t trigger = 0;
        t.Call(&DriverTable::VRN_ChangeTriggerMode, &trigger);
        t.Call(&DriverTable::VRN_ProbeReference, 1);
        t.Call(&DriverTable::VRN_ShowMessages, static_cast<int16_t>(0));
        t.Call(&DriverTable::VRN_ResetAverage);
        plat::Sleep(20);
        saved.Averaging(1);
        plat::Sleep(20);
        // Both lamps go off first, so that the next two samples can serve as the dark for either
        // lamp.
        t.Call(&DriverTable::VRN_ProbeLamp1, 0);
        plat::Sleep(20);
        t.Call(&DriverTable::VRN_ProbeLamp2, 0);
        plat::Sleep(20);
        SetIntTime(t, d->IntegrationTime);
        plat::Sleep(100);
        auto twoSamples = [&] { return SampleTwice(frame_, t); };
        if (twoSamples()) {
            const std::vector<float> dark = LiveCounts(t);
            // Returns whether the samples were taken, not whether the lamp passed. A first lamp
            // that fails therefore still lets the second be tested, while a cancelled one ends the
            // test.
            auto lampTest = [&](auto lamp) {
                t.Call(lamp, 1);
                plat::Sleep(1000);
                if (!twoSamples()) return false;
                // Cleared on each call, which is how the second lamp's verdict replaces the first
                // one's.
                m_Results.lampFailed = false;
                float largest = -1e30f;
                const std::vector<float> counts = LiveCounts(t);
                for (size_t i = 0; i < dark.size() && i < counts.size(); ++i) {
                    const float live = counts[i];
                    // One pixel outside 2000 to 65000 counts is enough to fail the lamp.
                    if (live > 65000.0f || live < 2000.0f) m_Results.lampFailed = true;
                    largest = std::max(largest, live - dark[i]);
                }
                // The lamp must also lift at least one pixel far enough above the dark: with
                // MinLampCounts at 5000, a largest gain of 4800 fails.
                if (largest < static_cast<float>(settings)) m_Results.lampFailed = true;
                t.Call(lamp, 0);
                return true;
            };
            // The second lamp's verdict stands for the test, but only where the probe has a second lamp:
            // in the other probe modes it switches nothing, and its dark samples would fail a sound lamp.
            const int mode = t.Call(&DriverTable::VRN_GetProbeMode);
            const bool secondLamp = mode == 2 || mode == 3 || mode == 6 || mode == 7 || mode == 9;
            if (lampTest(&DriverTable::VRN_ProbeLamp1) && secondLamp) {
                lampTest(&DriverTable::VRN_ProbeLamp2);
                plat::Sleep(10);
            }
        }
    }
    return m_Results.lampFailed ? 0 : 1;
}

// Measures the lamp at five integration times and fits the readings against the time ratios at
// 1200 and 1600 nm, then judges noise from a dark and a lit sample taken along the way. It returns
// 1 on each path, so the outcome has to be read from m_LastRunAborted, m_LinearityFailed,
// m_NoiseFailed and m_Results.
int CInstrumentTests::RunLinearityCheck(bool /*interactive*/) {
    frame_.OnAbortScan();
    plat::Sleep(500);
    CLumo32View* view = frame_.GetActiveLumo32View();
    DeviceState* d = view ? view->ViewDevice(0) : nullptr;
    const DriverTable* driver = view ? view->ViewDriver(0) : nullptr;
    if (!view || !view->GetDocument() || !d || !driver) return 1;
    if (!ReachesLinearityWavelengths(*d, "Linearity Check")) {
        m_LastRunAborted = true;
        return 1;
    }
    const DriverTable& t = *driver;
    const AppSettings& probe = Settings();
    // Read before they are overridden just below; they are put back by hand at the end of the
    // block.
    const int bgWait = view->BgWaitMsec(), refWait = view->RefWaitMsec();
    const int stabilised = frame_.LightStabilised();
    view->SetStabilisationWaits(50, 30000);
    frame_.SetLightStabilised(1);

    // A cancelled step sets this instead of returning. The later measurements are skipped, but the
    // steps that restore the driver, the waits and the display still run.
    bool aborted = false;
    std::string report;
    std::vector<float> zero, high, dark0, reference, rawReference;
    {
        UnitStateSnapshot saved(frame_, true);
        t.Call(&DriverTable::VRN_ProbeReference, 1);
        t.Call(&DriverTable::VRN_ShowMessages, static_cast<int16_t>(0));
        t.Call(&DriverTable::VRN_ResetAverage);
        plat::Sleep(20);
        saved.Averaging(1);
        plat::Sleep(20);

        if (!frame_.RunAutoConfigure(false)) aborted = true;
        // The time chosen by the auto-configuration is the base of the series: each set point is a
        // fraction of it.
        const float T = ReadIntTime(t);
        // A weak lamp shows up as a long auto-configured time, so the time itself is the test.
        m_Results.lampIntensityFailed = T > probe.IntTimeMax;
        SetDialogBarForTheCheck(frame_);
        t.Call(&DriverTable::VRN_ResetAverage);
        plat::Sleep(20);
        ShowInDialogBar(frame_, T, kUnitPercent);
        t.Call(&DriverTable::VRN_ProbeReference, 1);
        frame_.SetShutter(0);

        // Darks at every set point, the shortest first.
        std::vector<std::vector<float>> dark(kLinearitySetPoints.size());
        double times[kLinearitySetPoints.size()] = {};
        // Counting down runs from the shortest time to the full one: with T = 0.02 s the times are
        // 0.002, 0.004, 0.008, 0.016 and 0.02. The last background taken is then the one for T.
        for (int k = static_cast<int>(kLinearitySetPoints.size()) - 1; k >= 0 && !aborted; --k) {
            SetIntTime(t, static_cast<float>(kLinearitySetPoints[k] * T));
            // The time is read back because the ratios of the fit use what the unit reports, not
            // what was asked for.
            times[k] = ReadIntTime(t);
            plat::Sleep(20);
            ShowTimeInDialogBar(frame_, static_cast<float>(times[k]));
            if (!frame_.OnAcquireBackground()) aborted = true;
            // Copied at once, because the next background replaces the array.
            dark[k] = Copy(d->InternalArray(0).data(), d->InternalArrayCount(0));
        }
        if (!aborted) {
            m_Results.darkRangeFailed = false;
            // Index 0 is the set point 1.0, the longest exposure, and it alone is judged; each
            // pixel must lie from 500 to MaxDarkCounts.
            for (float v : dark[0])
                if (v > probe.MaxDarkCounts || v < 500.0f) m_Results.darkRangeFailed = true;
            dark0 = dark[0];
        }

        auto twoSamples = [&] { return SampleTwice(frame_, t); };
        if (!aborted) {
            // The loop may have ended early or at a rounded time, so T is set again before the
            // zero flux sample, taken with SetShutter(0) in force.
            SetIntTime(t, T);
            plat::Sleep(20);
            frame_.SetShutter(0);
            t.Call(&DriverTable::VRN_ProbeReference, 1);
            if (!twoSamples()) aborted = true;
            zero = LiveCounts(t);
        }
        if (!aborted) {
            SetCalUnits(*view, kUnitPercent, true);
            frame_.SetShutter(1);
            frame_.SetLightStabilised(0);
            if (!twoSamples() || !frame_.OnAcquireReference()) aborted = true;
        }
        int refExtra = 0;
        if (!aborted) {
            // Both buffers get the full size before the call because the driver writes into them
            // and reports the count. The clamp keeps a count outside the buffer from growing the
            // vector or turning negative.
            reference.assign(kInternalArrayPoints, 0.0f);
            rawReference.assign(kInternalArrayPoints, 0.0f);
            int count = static_cast<int>(kInternalArrayPoints);
            t.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(reference.data()), &count, 1,
                   &refExtra);
            reference.resize(std::clamp(count, 0, static_cast<int>(kInternalArrayPoints)));
            count = static_cast<int>(kInternalArrayPoints);
            t.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(rawReference.data()), &count, 4,
                   static_cast<int*>(nullptr));
            rawReference.resize(std::clamp(count, 0, static_cast<int>(kInternalArrayPoints)));
            m_Results.referenceRangeFailed = false;
            float rawMax = 0;
            // Each pixel of array 1 has to lie from 2000 to 65000, while the raw copy in array 4
            // only needs a peak of 40000 or more.
            for (float v : reference)
                if (v > 65000.0f || v < 2000.0f) m_Results.referenceRangeFailed = true;
            for (float v : rawReference) rawMax = std::max(rawMax, v);
            if (rawMax < 40000.0f) m_Results.referenceRangeFailed = true;
            // Taken at T under the same light as the reference, this is the high flux sample for
            // the noise test.
            if (!twoSamples()) aborted = true;
            high = LiveCounts(t);
            view->RefreshGraph();
            view->SetScaleRange(95.0, 105.0);
        }

        const float* x = d->InternalArray(3).data();
        const int xCount = d->InternalArrayCount(3);
        // Looked up once for the whole series; the range check at the start ensures that both are
        // real matches.
        const int p1200 = FirstPixelAbove(x, xCount, 1200.0f), p1600 = FirstPixelAbove(x, xCount, 1600.0f);
        report = "Int Time\tSetpoint\t1200nm\t1600nm\r\n";
        std::vector<double> r, a, b;
        int timeBits = 0;
        const float Tf = T;
        // The driver takes the time through an int pointer, so the float's bits are copied
        // unchanged. A converted value would turn 0.02 into 0.
        std::memcpy(&timeBits, &Tf, sizeof timeBits);
        for (int k = static_cast<int>(kLinearitySetPoints.size()) - 1; k >= 0 && !aborted; --k) {
            SetIntTime(t, static_cast<float>(kLinearitySetPoints[k] * T));
            ShowTimeInDialogBar(frame_, static_cast<float>(times[k]));
            // Each set point needs the dark taken at its own time, while the reference and its raw
            // copy are loaded with the time T throughout. All three have to be in the driver
            // before the samples that are read against them.
            t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(dark[k].data()), 0,
                   static_cast<int*>(nullptr));
            t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(reference.data()), 1, &timeBits);
            t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(rawReference.data()), 4,
                   &timeBits);
            if (!twoSamples()) {
                aborted = true;
                break;
            }
            SetCalUnits(*view, kUnitPercent, true);
            // Relative to the full time as read back: 0.008 over 0.02 gives 0.4. A zero full time
            // gives 0 instead of a division by zero.
            const double ratio = times[0] != 0 ? times[k] / times[0] : 0.0;
            // The percent reading becomes a fraction and is scaled by the time ratio: 99 % at
            // ratio 0.4 gives 0.396. Readings near 100 % at each set point thus give a slope near
            // 1 and an intercept near 0. The index is held within the spectrum, which can be
            // shorter than the axis.
            const double ak = d->Spectrum()[std::min(p1200, d->NumPoints - 1)] * 0.01 * ratio;
            const double bk = d->Spectrum()[std::min(p1600, d->NumPoints - 1)] * 0.01 * ratio;
            report += plat::CrtFormat("%.6f\t%.6f\t%.6f\t%.6f\r\n", times[k], ratio, ak, bk);
            r.push_back(ratio);
            a.push_back(ak);
            b.push_back(bk);
        }
        if (!aborted) {
            // Fitted only from a full series; an aborted one leaves the previous fit and flag
            // untouched.
            m_Results.at1200 = FitLine(r, a);
            m_Results.at1600 = FitLine(r, b);
            m_LinearityFailed = LinearityFails(m_Results.at1200, m_Results.at1600);
            report += plat::CrtFormat("Slope\t\t%.6f\t%.6f\r\n", m_Results.at1200.slope, m_Results.at1600.slope);
            report += plat::CrtFormat("Intercept\t\t%.6f\t%.6f\r\n", m_Results.at1200.intercept,
                                      m_Results.at1600.intercept);
        }

        ShowInDialogBar(frame_, T, kUnitAbsorbance);
        // The background and reference of the set point 1.0 go back into the driver.
        if (!dark0.empty())
            t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(dark0.data()), 0,
                   static_cast<int*>(nullptr));
        // Still empty when the run stopped before the reference was read, and then the driver
        // keeps the one it has. After a stop inside the series this reload matters most, since the
        // dark of a shorter set point may have been in force.
        if (!reference.empty()) {
            t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(reference.data()), 1, &timeBits);
            t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(rawReference.data()), 4,
                   &timeBits);
        }
        // The flux spectra are converted at the time of the reference they are read against.
        SetIntTime(t, T);
        // These two settings were changed before the snapshot was taken, so they are restored here
        // by hand.
        view->SetStabilisationWaits(bgWait, refWait);
        frame_.SetLightStabilised(stabilised);
        view->RefreshGraph();
        SetCalUnits(*view, kUnitAbsorbance, true);

        if (!aborted) {
            // Zero flux: the dark sample over the reference (its raw copy carries the dark as the samples do),
            // near 0 A; high flux: the lamp's sample over the reference.
            std::vector<float> zeroFlux(zero.size());
            // For example a sample of 1210, a dark of 1200 and a raw reference of 41200 give
            // 41210, which over the reference is close to 1 and so close to 0 A.
            for (size_t i = 0; i < zero.size() && i < dark0.size() && i < rawReference.size(); ++i)
                zeroFlux[i] = zero[i] - dark0[i] + rawReference[i];
            const bool shown = ShowFluxTraces(*view, *d, t, zeroFlux, high, m_TestLogFolder, m_Results.noise);
            // Traces that could not be shown count as a noise failure, and their results are then
            // not judged.
            m_NoiseFailed = !shown || NoiseFails(m_Results.noise, probe.NoiseMax);
        } else {
            // Takes the place of the flux traces in the same log folder when the run was aborted.
            WriteAbortedNoiseFiles(m_TestLogFolder);
        }
    }
    // The unit has its own time back; the bar shows the time in force.
    ShowTimeInDialogBar(frame_, ReadIntTime(t));
    view->Redraw();
    // Set once the unit is restored, whether or not the report file can be written afterwards.
    m_LastRunAborted = aborted;
    if (m_TestLogFolder.empty()) {
        m_LogFolderFailed = true;
    } else {
        // An aborted run leaves a file with the single word instead of a partial table.
        m_LastReportPath = WriteNumberedResult(m_TestLogFolder, "LinearityCheck0.txt", aborted ? "Aborted" : report);
        if (!m_LastReportPath.empty())
            frame_.SetPaneText(kMessagePane, "Linearity check written to " + plat::ResolvePath(m_LastReportPath));
    }
    return 1;
}

// Runs the whole series and shows its report. The unit's state is saved before the first change
// and restored before scanning resumes, and the report is built from m_Results after that.
void CInstrumentTests::RunUsp1119Tests() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || !view->GetDocument() || frame_.Busy()) return;
    DeviceState* d = view->ViewDevice(0);
    const DriverTable* driver = view->ViewDriver(0);
    if (!d || !driver || !ReachesLinearityWavelengths(*d, "USP<1119> Test Results")) return;
    const DriverTable& t = *driver;
    // The series ends with the live linearization it found: a unit without an even-step range of its own has
    // none to go back to.
    const char linearizedBefore = d->LinearizeStatus[0];
    // Held in an optional so that the state can be restored at a chosen point, ahead of the scan
    // and the report window. The snapshots inside the two test methods end before this one.
    std::optional<UnitStateSnapshot> saved(std::in_place, frame_);
    CreateTestLogFolder();
    view->RefreshGraph();
    SetLinearizeLive(*view, *d, 1);
    SetCalUnits(*view, kUnitCounts, true);
    t.Call(&DriverTable::VRN_ProbeReference, 1);
    // The status timer and the scan are stopped before the source run, which drives the unit
    // directly through t.
    frame_.KillTimer(kStatusTimer);
    frame_.OnAbortScan();

    // The internal source's lines and where the unit now shows them.
    InternalSourceSettings source;
    source.silent = true;
    InternalSourceRun run;
    // A failed run clears the lines, so those of an earlier series are not reported as new; the
    // wavelength block then has only its headings.
    if (RunInternalSourceCalibration(t, source, run))
        m_Results.lines = UsedLines(run.results.theory, run.results.corrected, kCalPeakSlots);
    else
        m_Results.lines.clear();
    m_Results.wavelengthMax = Settings().WavelengthMax;

    // The return value is not needed, since UspReport reads the verdict from m_Results.
    RunSelfTests();
    t.Call(&DriverTable::VRN_ProbeReference, 1);
    RunLinearityCheck(false);
    frame_.SetShutter(0);
    t.Call(&DriverTable::VRN_OpticSwitch2, 0);
    t.Call(&DriverTable::VRN_ProbeReference, 0);
    SetLinearizeLive(*view, *d, linearizedBefore);
    SetCalUnits(*view, kUnitAbsorbance, true);
    // The order matters: the unit gets its state back first, and only then does scanning start on
    // it.
    saved.reset();
    frame_.OnScanContinuous();

    // The linearity check has stored the path of its own file in m_LastReportPath, which the path
    // of this report now replaces.
    const std::string text = UspReport(m_Results);
    // Written before it is shown, so that the window says where the report is kept.
    m_LastReportPath = WriteNumberedResult(m_TestLogFolder, "USP1119_0.txt", text);
    CPeakVerifyDlg dlg(&frame_, "USP<1119> Test Results");
    // The text is shown even when the file could not be written, with a closing line that says
    // which was the case.
    dlg.m_Text = text + (m_LastReportPath.empty() ? std::string("\r\nThe report could not be written.\r\n")
                                                  : "\r\nReport written to " + plat::ResolvePath(m_LastReportPath) +
                                                        "\r\n");
    dlg.DoModal();
}
