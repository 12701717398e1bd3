/*
 * Guides the user to a light level near 60,000 counts and then records two setups that differ in
 * linearization. The first loop keeps the integration time fixed and only watches the spectrum,
 * because the light itself is what gets adjusted. The step lambda then runs twice, with
 * linearization off and on, each time measuring a reference at the full time and a sample at a
 * tenth of it. A cancel or a failed step returns early with completed false.
 */
#include "TenToOneTest.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ConvertStep.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverIntegrationTime.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProcedureRun.h"
#include "ProcedureSampling.h"
#include "ProgressDlg.h"
#include "RawSaturation.h"
#include "TestCommandSteps.h"
#include "UnitStateSnapshot.h"
#include "plat/Clock.h"
#include "plat/Home.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

using namespace calibration;

namespace {

constexpr int kRawCounts = 0;
constexpr int kPercent = 2;
constexpr float kFirstTime = 0.0185f;
constexpr float kTargetCounts = 60000.0f;
constexpr float kTargetWithin = 500.0f;
constexpr int16_t kTenToOneAverages = 64;

// The setup of the unit now, under `name`.stp in the setup file's folder; the path written.
std::string SaveSetupBeside(const DriverTable& t, const DeviceState& d, const std::string& name) {
    // Only the drive and folder of the current setup file are used: with /data/lamp.stp and the
    // name unlin the result is /data/unlin.stp. Without a setup file the home folder's default.stp
    // supplies the folder.
    const std::string setup = d.SetupFilename.empty() ? plat::HomePath("default.stp") : d.SetupFilename;
    const plat::PathParts parts = plat::SplitPath(plat::ResolvePath(setup));
    std::string path = plat::MakePath(parts.drive, parts.dir, name, "stp");
    t.Call(&DriverTable::VRN_SaveSetupFile, path.data());
    return path;
}

}  // namespace

TenToOneResult RunTenToOneTest(CMainFrame& frame) {
    TenToOneResult result;
    CLumo32View* view = frame.GetActiveLumo32View();
    DeviceState* d = view && view->GetDocument() ? view->ViewDevice(0) : nullptr;
    const DriverTable* driver = view ? view->ViewDriver(0) : nullptr;
    // Nothing on the unit has been touched yet, so these cases return an empty result without any
    // restoring.
    if (!d || !driver || d->Spectrum().empty()) return result;
    const DriverTable& t = *driver;
    CProcedureRun run(&frame);
    if (frame.ScanTimer()) frame.OnAbortScan();
    UnitStateSnapshot saved(frame, true);

    CProgressDlg& progress = run.ShowProgress("Adjusting signal to 60000 counts", 0, 128, 1);
    progress.setWindowTitle("10 to 1 Test");
    float time = kFirstTime, second = 0;
    t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
    t.Call(&DriverTable::VRN_LinearizeResponse, 0);
    SetCalUnits(*view, kRawCounts, true);
    saved.Averaging(1);
    t.Call(&DriverTable::VRN_ResetAverage);
    t.Call(&DriverTable::VRN_OpticSwitch, 1);
    t.Call(&DriverTable::VRN_Retrigger);
    Convert(*d, t);

    // Until the user has the light within 500 counts of 60,000, or gives up.
    for (;;) {
        if (run.Cancelled()) return result;
        Convert(*d, t);
        view->RefreshGraph();
        // No retrigger here: the spectrum already asked for is still awaited. The loop has no
        // limit on polls, so with a silent unit it ends only by Cancel.
        if (!d->Ready) {
            plat::Sleep(1);
            continue;
        }
        const int n = std::clamp(d->NumPoints, 0, static_cast<int>(kSpectrumPoints));
        const float* y = d->Spectrum().data();
        // The unit is in raw counts here.
        const bool saturated = ScanRawSaturation(y, size_t(n)).first != Saturation::None;
        const float top = n > 0 ? *std::max_element(y, y + n) : 0.0f;
        // Both ends count as reached: 59,500 passes, while 59,400 is 600 off and asks for another
        // spectrum. A saturated spectrum is refused whatever its maximum.
        if (!saturated && n > 0 && std::fabs(top - kTargetCounts) <= kTargetWithin) break;
        if (saturated)
            progress.SetStatus("device is saturating");
        else
            progress.SetStatus(plat::CrtFormat("%.1f counts. Signal must be within 59500 - 60500 counts\n"
                                               "Adjust the light level via a neutral density filter.",
                                               std::fabs(top - kTargetCounts)));
        // The unit is stopped and delivers one spectrum per trigger, so the next is requested only
        // after this one has been judged.
        t.Call(&DriverTable::VRN_Retrigger);
    }
    run.CloseProgress();

    // In the device record too: the change to Percent puts the record's count back into the driver.
    saved.Averaging(kTenToOneAverages);
    t.Call(&DriverTable::VRN_ResetAverage);
    // Read back from the driver, so the full and the tenth time both derive from what the unit
    // reports.
    time = ReadIntTime(t);
    ResetIntTime(t, time);
    // A reference at the full time, then a percent sample at a tenth of it over its own background.
    auto step = [&](bool linearized) {
        frame.SetLightStabilised(0);
        if (!frame.OnAcquireBackground() || !frame.OnAcquireReference()) return false;
        // The reference is already taken at this point; 0.0185 s becomes 0.00185 s. The background
        // is then acquired again because the first one belongs to the full time.
        ResetIntTime(t, time * 0.1f);
        SetCalUnits(*view, kPercent, true);
        if (!frame.OnAcquireBackground()) return false;
        frame.SetShutter(1);
        if (!SampleWithProgress(frame, t)) return false;
        (linearized ? result.tenToOnePath : result.unlinPath) = SaveSetupBeside(t, *d, linearized ? "10to1" : "unlin");
        return true;
    };
    if (!step(false)) return result;
    t.Call(&DriverTable::VRN_LinearizeResponse, 1);
    // The first step left the unit at a tenth of the time, and the second reference needs the full
    // time again.
    ResetIntTime(t, time);
    if (!step(true)) return result;
    result.completed = true;
    return result;
}
