#include "RepeatabilityTest.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "AutoCalCommands.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "FileText.h"
#include "InstrumentTests.h"
#include "InternalSourceCalibration.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NumberedFileName.h"
#include "ProcedureSampling.h"
#include "Resource.h"
#include "TraceFile.h"
#include "UnitStateSnapshot.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace {

constexpr int kUnitAbsorbance = 3;
constexpr int kDarkAndReferenceNames = 1000;
constexpr int kSampleNames = 100;

// The next free numbered name after `path` (which moves on), or empty when none is free in `tries`.
std::string NextFreeName(std::string& path, int tries) {
    for (int k = 0; k < tries; ++k) {
        const int rc = MakeNumberedFileName(path);
        if (rc == -2) return {};
        if (rc == 0) return path;
    }
    return {};
}

// A dark or reference file of a pass: one that cannot be written is said, naming it, and the test goes on.
void WritePassFile(const std::vector<float>& x, const std::vector<float>& y, const std::string& name) {
    errno = 0;
    if (WriteXYPairs(x.data(), y.data(), static_cast<int>(std::min(x.size(), y.size())), name)) return;
    plat::MessageBox(NotWrittenMessage("Error. Could not write trace data.", name, errno), "file write error",
                     plat::MB_OK);
}

}  // namespace

CRepeatabilityTest::CRepeatabilityTest(CMainFrame& frame, CInstrumentTests& tests) : frame_(frame), tests_(tests) {}

void CRepeatabilityTest::OnRepeatabilityTest() {
    if (m_Running) {
        m_Running = 0;
        return;
    }
    m_Running = 1;
    RunRepeatabilityTest();
    m_Running = 0;
}

void CRepeatabilityTest::RunRepeatabilityTest() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || !view->GetDocument() || frame_.Busy()) return;
    DeviceState* d = view->ViewDevice(0);
    const DriverTable* driver = view->ViewDriver(0);
    if (!d || !driver) return;
    tests_.CreateTestLogFolder();
    const std::string folder = tests_.m_TestLogFolder;
    if (folder.empty()) {
        plat::MessageBox("DataLogFolderName Error", "", plat::MB_OK);
        return;
    }
    dark_ = folder + "Dark_0.dat";
    sample_ = folder + "Sample_0.dat";
    reference_ = folder + "Ref_0.dat";
    view->RefreshGraph();
    d->LinearizeStatus[0] = 1;
    view->CheckWavelengthRange();
    frame_.KillTimer(kStatusTimer);
    frame_.OnAbortScan();

    const DriverTable& t = *driver;
    m_Passes = 0;
    // Unattended: the background and reference steps switch the shutter themselves.
    UnitStateSnapshot saved(frame_, true);
    bool stop = false, whole = true;
    while (m_Running && !stop && whole) {
        whole = Pass(stop);
        if (!stop) ++m_Passes;
    }
    // Each pass corrects the axis to the internal source: a run the user ends by selecting the command again
    // keeps the last correction, a cancelled or failed one leaves the axis it found.
    if (!stop && whole) saved.Keep(UnitStateSnapshot::kKeepWavelengthTable);
    t.Call(&DriverTable::VRN_OpticSwitch2, 0);
    frame_.SetShutter(0);
    t.Call(&DriverTable::VRN_ProbeReference, 0);
    m_Running = 0;
    frame_.SetPaneText(kMessagePane, "Repeatability test files written to " + plat::ResolvePath(folder));
}

bool CRepeatabilityTest::Pass(bool& stop) {
    CLumo32View* view = frame_.GetActiveLumo32View();
    DeviceState* d = view ? view->ViewDevice(0) : nullptr;
    const DriverTable* driver = view ? view->ViewDriver(0) : nullptr;
    if (!d || !driver) {
        stop = true;
        return false;
    }
    const DriverTable& t = *driver;
    t.Call(&DriverTable::VRN_Read8bitMuxADC, &d->ArrayC, &d->BoardC, &d->TECA, &d->OpticC);
    frame_.ShowTemperatures(*d);

    calibration::InternalSourceSettings source;
    source.silent = true;
    calibration::InternalSourceRun run;
    // On the driver's thread behind a progress window: Cancel there ends the test too.
    if (RunCalibrationBehindProgress(frame_, t, source, false, run) && run.cancelled) {
        stop = true;
        return false;
    }

    bool failed = false;
    frame_.SetShutter(0);
    if (!SampleWithProgress(frame_, t)) failed = true;
    if (!frame_.OnAcquireBackground()) {
        stop = true;
        return false;
    }
    const std::vector<float> x = DriverArray(t, 3);
    const std::vector<float> background = DriverArray(t, 0);
    const std::string darkName = NextFreeName(dark_, kDarkAndReferenceNames);
    if (!darkName.empty()) WritePassFile(x, background, darkName);

    t.Call(&DriverTable::VRN_ProbeReference, 1);
    frame_.SetShutter(1);
    if (SampleWithProgress(frame_, t) && !failed) {
        frame_.SetLightStabilised(0);
        if (!frame_.OnAcquireReference()) failed = true;
    } else {
        failed = true;
    }
    const std::vector<float> reference = DriverArray(t, 1);
    const std::string referenceName = NextFreeName(reference_, kDarkAndReferenceNames);
    if (!referenceName.empty()) WritePassFile(x, reference, referenceName);

    t.Call(&DriverTable::VRN_ProbeReference, 0);
    for (int n = 0; n < 2 && !failed; ++n)
        if (!SampleWithProgress(frame_, t)) failed = true;
    SetCalUnits(*view, kUnitAbsorbance, true);
    const std::string sampleName = NextFreeName(sample_, kSampleNames);
    // A headed trace file: its header carries the title.
    TraceSections sections;
    sections.sampling = true;
    if (!sampleName.empty()) view->SaveTraceFile(sampleName, 0, 1, sections, "repeatability_test", false);
    return !failed;
}

void CRepeatabilityTest::OnLoadBufferFile() {
    plat::FileDialogRequest request;
    request.title = "Open Logged Buffer";
    request.filter = "Buffer (*.log)|*.log|All Files (*.*)|*.*||";
    request.defaultExt = "log";
    const std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    if (!path) return;
    std::string error;
    std::optional<calibration::LoggedBuffer> buffer = calibration::ReadLoggedBuffer(*path, error);
    if (!buffer) {
        plat::MessageBox(error, "Load Buffer File", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    // The values are kept, not drawn: the status bar says what was read, and nothing shown changes.
    frame_.SetPaneText(kMessagePane, plat::CrtFormat("%s: %zu values read%s.", path->c_str(), buffer->values.size(),
                                                     buffer->cut ? " (the rest of the file left out)" : ""));
    m_Buffer = std::move(buffer);
}
