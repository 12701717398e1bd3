/*
 * Searches for an integration time at which the lamp's lines balance. Each round sets a time,
 * takes a sample and lets NextAutosamplingStep judge the counts and choose the time for the next
 * round. The loop ends on balance, on cancel, on a failed sample or when the rounds run out. A
 * snapshot taken before the first change restores the unit at the end, except for the integration
 * time of a balanced run. Continuous scanning is stopped for the search and resumed afterwards if
 * it was running.
 */
#include "HgArAutosampling.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "PeakRecords.h"
#include "ProcedureRun.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "TestCommandSteps.h"
#include "UnitStateSnapshot.h"
#include "ViewAnalysis.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

using namespace calibration;

namespace {

constexpr int kRounds = 200;
constexpr float kFirstTime = 0.01f;
constexpr int kLabelAtFwhmCentre = 1;
constexpr int kWhite = 0xFFFFFF;

// The peaks of the sample with the run's peak search (threshold 500 counts, slope 10), by pixel: the pixel of
// each peak's maximum and its height at the FWHM centre.
std::vector<BalancePeak> SamplePeaks(const DriverTable& t, const std::vector<float>& x, std::vector<float> y) {
    const int n = static_cast<int>(std::min(x.size(), y.size()));
    if (n < 2) return {};
    auto table = std::make_unique<PeakTable>();
    t.Call(&DriverTable::VRN_ComputePeakData, static_cast<void*>(table.get()), y.data(),
           const_cast<float*>(x.data()), x[1] - x[0], n);
    std::vector<BalancePeak> peaks;
    for (const calibration::PeakRecord& p : PeaksOf(*table)) peaks.push_back({double(p.maxIndex), double(p.centreHeight)});
    return peaks;
}

}  // namespace

// Returns a default result, with nothing changed, when there is no active view, document or first
// device.
HgArAutosamplingResult RunHgArAutosampling(CMainFrame& frame) {
    HgArAutosamplingResult result;
    CLumo32View* view = frame.GetActiveLumo32View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    const std::optional<ViewDeviceRef> e = view ? view->ViewDeviceAt(0) : std::nullopt;
    if (!doc || !e) return result;
    const int index = e->index;
    const DriverTable& t = e->driver;

    CProcedureRun run(&frame);
    CProgressDlg& progress = run.ShowProgress("Waiting for lines to balance...", 0, kRounds, 1);
    progress.setWindowTitle("HgAr Autosampling");
    t.Call(&DriverTable::VRN_SetupPeakData, 0, 0.0f, 0.0f, 500.0f, 10.0f, 0);
    // The view searches, labels and tables the lines the way the run looks for them.
    if (auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension())) {
        // Threshold 500 and slope 10 repeat what the driver was just given, so the peaks the view
        // marks are found by the same criteria as those the search judges.
        analysis->m_BaselineMode = 0;
        analysis->m_BaselineThreshold = analysis->m_SecondThreshold = 0.0f;
        analysis->m_PeakThreshold = 500.0f;
        analysis->m_MinSlope = 10.0f;
        analysis->m_OnlinePeaks = 0;
        analysis->m_PeakTrace = 0;
        analysis->m_PeakPositionMode = kLabelAtFwhmCentre;
        analysis->m_PeakLabelCount = 50;
        analysis->m_PeakContentMode = 0;
        analysis->m_AnnotationColour = kWhite;
        analysis->m_TableTextSize = 70;
        analysis->m_PeakTableRows = 0;
    }
    // Scanning is stopped before the snapshot and the first time change, so that it does not
    // sample alongside the rounds.
    const bool wasScanning = frame.ScanTimer() != 0;
    if (wasScanning) frame.OnAbortScan();

    // A cancelled or failed run gives the unit its integration time back; a balanced one keeps its own, with
    // the background taken at it and the setup saved with it.
    std::optional<UnitStateSnapshot> saved(std::in_place, frame);
    bool interrupted = false, cancelled = false;
    float time = kFirstTime;
    for (int round = 0; round < kRounds; ++round) {
        result.rounds = round + 1;
        // The request is capped at kAutosamplingMaxSeconds, and the time is then read back from
        // the driver, so the judgement, the status text and the result use the time the driver
        // reports, not the one requested.
        float requested = std::min(time, kAutosamplingMaxSeconds), second = 0;
        t.Call(&DriverTable::VRN_ChangeIntTime, &requested, &second);
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        t.Call(&DriverTable::VRN_ResetAverage);
        // Cancel is looked at once a round, before sampling, so a press during a sample takes
        // effect in the next round, unless this one ends the run.
        if (run.Cancelled()) {
            interrupted = cancelled = true;
            break;
        }
        progress.SetStatus(plat::CrtFormat("IntTime=%.6f", time));
        progress.StepIt();
        t.Call(&DriverTable::VRN_Retrigger);
        if (!frame.SampleSignalLevel(false)) {
            // Only interrupted is set, not cancelled, so the user is told about this end after the
            // loop.
            interrupted = true;
            break;
        }
        doc->UpdateAllViews(nullptr);
        progress.SetStatus("View Updated");

        const std::vector<float> counts = DriverArray(t, 2);
        // The first call has no peaks and decides from the counts alone whether a peak search is
        // worthwhile. If it asks for one, the second call judges the same counts with the peaks;
        // otherwise the first answer stands.
        const AutosamplingStep step = NextAutosamplingStep(time, counts, {});
        std::vector<BalancePeak> peaks;
        if (step.detectPeaks) {
            progress.SetStatus(step.status);
            peaks = SamplePeaks(t, DriverArray(t, 3), counts);
        } else if (!step.status.empty()) {
            progress.SetStatus(step.status);
        }
        const AutosamplingStep balance = step.detectPeaks ? NextAutosamplingStep(time, counts, peaks) : step;
        if (balance.balanced) {
            result.balanced = true;
            result.integrationTime = time;
            progress.SetStatus("Obtained balanced lines.");
            // Runs the bar to its end so that success is visible: balanced at position 40, it
            // takes 160 steps of 5 ms, about 0.8 s.
            for (int p = progress.Position(); p < kRounds; ++p) {
                progress.StepIt();
                plat::Sleep(5);
            }
            break;
        }
        time = balance.nextTime;
    }
    run.CloseProgress();
    // The run says how it ended: a user who cancelled knows, every other end is told.
    if (!result.balanced && !cancelled)
        plat::MessageBox(interrupted ? std::string("The unit gave no spectrum; the lines were not balanced. "
                                                   "Nothing was saved.")
                                     : plat::CrtFormat("The lines did not balance within %d rounds. Nothing was "
                                                       "saved; check the light level.",
                                                       kRounds),
                         "HgAr Autosampling", plat::MB_OK);

    if (result.balanced) {
        // Must come before the snapshot is released, or the old integration time would be put back
        // over the balanced one.
        saved->Keep(UnitStateSnapshot::kKeepIntegrationTime);
        // A background at the balanced time, the lines' sample kept as the live data.
        std::vector<float> lines = DriverArray(t, 2);
        // The lines are copied out beforehand and loaded back afterwards, because taking the
        // background can replace the live data.
        frame.OnAcquireBackground();
        if (!lines.empty())
            t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(lines.data()), 2,
                   static_cast<int*>(nullptr));
        // The document rereads the device before the save command, so the saved setup holds the
        // balanced time.
        doc->ReadDeviceSettings(index);
        frame.SendCommand(ID_SAVE_SETUP);
        const std::string left = saved->KeptChanges();
        frame.SetPaneText(kMessagePane,
                          plat::CrtFormat("HgAr lines balanced at an integration time of %.6f s.",
                                          static_cast<double>(result.integrationTime)) +
                              (left.empty() ? "" : " Left for it: " + left + "."));
    }
    // Released explicitly so that the unit is restored before scanning resumes; left to the end of
    // the function, the restore would come after the scan had started.
    saved.reset();
    if (wasScanning) frame.OnScanContinuous();
    return result;
}
