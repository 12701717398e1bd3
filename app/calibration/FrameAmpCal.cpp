/*
 * Carries out the sampling's requests by forwarding them to the main frame, the view's first
 * device or the progress dialog of the running procedure. Queries about a document, device or
 * driver that is absent return an empty or zero result instead of failing. The progress calls
 * depend on ProgressOpen having been called; without a dialog they do nothing.
 */
#include "FrameAmpCal.h"

#include <algorithm>

#include "CalibrationDialogs.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverArrays.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProcedureRun.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace {

// The sampling steps its bar once a background, a level or a reference, over a range of as many steps.
constexpr int kProgressStep = 1;

}  // namespace

CFrameAmpCal::CFrameAmpCal(CMainFrame& frame, CLumo32View& view) : frame_(frame), view_(view), run_(&frame) {}

CFrameAmpCal::~CFrameAmpCal() {
    ProgressClose();
}

// Gives no settings when the dialog is cancelled or asks for fewer than one level. The level check
// also guards the cast to unsigned, where -1 would become a huge count.
std::optional<AmpCalSamplingSettings> CFrameAmpCal::AskSamplingSettings() {
    CAmpCalDataDlg dlg(&frame_);
    if (dlg.DoModal() != plat::IDOK) return std::nullopt;
    if (dlg.m_Levels < 1) return std::nullopt;
    return AmpCalSamplingSettings{static_cast<unsigned>(dlg.m_Levels), dlg.m_Resample != 0};
}

// Drive and directory of the document's path, without the file name; empty when the view has no
// document.
std::string CFrameAmpCal::ConfigurationFolder() {
    CLumo32Doc* doc = view_.GetDocument();
    if (!doc) return {};
    const plat::PathParts parts = plat::SplitPath(doc->GetPathName());
    return parts.drive + parts.dir;
}

float CFrameAmpCal::AutoConfiguredIntTime() {
    const DeviceState* d = view_.ViewDevice(0);
    if (!d) return 0.0f;
    // Before any auto-configuration there is no chosen time; sampling at 0 s would give empty levels.
    return d->AutoConfiguredIntTime > 0.0f ? d->AutoConfiguredIntTime : d->IntegrationTime;
}

// The increment is the mean spacing over the whole axis, not the first gap: 1024 points from 400
// to 911.5 give 511.5 / 1023 = 0.5. Fewer than two points give three zeros, which also avoids
// dividing by zero.
void CFrameAmpCal::XRange(float& start, float& stop, float& increment) {
    const float* x = view_.GetTraceX(0);
    const int n = view_.CountTracePoints(0);
    if (!x || n < 2) {
        start = stop = increment = 0;
        return;
    }
    start = x[0];
    stop = x[n - 1];
    increment = (stop - start) / static_cast<float>(n - 1);
}

void CFrameAmpCal::UpdateAllViews() {
    if (CLumo32Doc* doc = view_.GetDocument()) doc->UpdateAllViews(nullptr);
}

void CFrameAmpCal::StopScanTimer() {
    frame_.StopScanTimer();
}

void CFrameAmpCal::AbortScan() {
    frame_.OnAbortScan();
}

void CFrameAmpCal::SetShutter(int mode) {
    frame_.SetShutter(mode);
}

void CFrameAmpCal::ClearLightSourceStable() {
    frame_.SetLightStabilised(0);
}

bool CFrameAmpCal::AcquireBackground() {
    return frame_.OnAcquireBackground() != 0;
}

bool CFrameAmpCal::AcquireReference() {
    return frame_.OnAcquireReference() != 0;
}

bool CFrameAmpCal::SampleSignalLevel(int showProgress) {
    return frame_.SampleSignalLevel(showProgress != 0) != 0;
}

// The leading :: is needed because this member hides the free function of the same name, and the
// three-argument call would not compile without it.
void CFrameAmpCal::SetCalUnits(int unit) {
    ::SetCalUnits(view_, unit, true);
}

std::vector<float> CFrameAmpCal::LiveSpectrum() {
    // The counts VRN_Convert leaves in the first trace; the record's LiveSpectrum is the X axis it fills.
    const DeviceState* d = view_.ViewDevice(0);
    if (!d) return {};
    // Returns a copy of at most kInternalArrayPoints values, so later samples do not alter a
    // spectrum the caller has kept.
    const std::span<const float> counts = d->SpectrumPoints();
    return std::vector<float>(counts.begin(), counts.begin() + std::min(counts.size(), kInternalArrayPoints));
}

// Reads array 2 from the driver, not from the device record as LiveSpectrum does; empty without a
// driver.
std::vector<float> CFrameAmpCal::RawCounts() {
    const DriverTable* driver = view_.ViewDriver(0);
    return driver ? DriverArray(*driver, 2) : std::vector<float>{};
}

// Changes the device record's array 0 only; nothing is sent to the driver here.
void CFrameAmpCal::SetBackgroundCopy(const std::vector<float>& background) {
    DeviceState* d = view_.ViewDevice(0);
    if (d) CopyClamped<float>(background, d->InternalArray(0));
}

void CFrameAmpCal::ProgressOpen(int lower, int upper, const std::string& status) {
    run_.ShowProgress(status, lower, upper, kProgressStep);
}

void CFrameAmpCal::ProgressStatus(const std::string& status) {
    if (CProgressDlg* dialog = run_.Progress()) dialog->SetStatus(status);
}

void CFrameAmpCal::ProgressStep() {
    if (CProgressDlg* dialog = run_.Progress()) dialog->StepIt();
}

void CFrameAmpCal::ProgressPos(int pos) {
    if (CProgressDlg* dialog = run_.Progress()) dialog->SetPos(pos);
}

// Without an open dialog this is false, so a cancel can be noticed only between ProgressOpen and
// ProgressClose.
bool CFrameAmpCal::ProgressCancelPressed() {
    CProgressDlg* dialog = run_.Progress();
    return dialog && dialog->CheckCancelButton();
}

void CFrameAmpCal::ProgressClose() {
    run_.CloseProgress();
}
