/*
 * Lets calibration code work on a view's first device and its chart without handling either
 * directly. The device is looked up anew on each call, and calls without one do nothing or return
 * a zero value. Calibration traces are placed one by one with PutCalibrationSubset and become
 * visible together through ShowCalibrationSubsets, with subsets_ carrying the number of slots
 * between the two.
 */
#include "ViewAmplitude.h"

#include <algorithm>

#include "CalibrationDialogs.h"
#include "DisplayWindowDlg.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "plat/Prompt.h"
// The set-file writers of the trace library; the calibration folder still has a reader of the same file name
// until the set readers have their one home there.
#include "AmpCalSetFiles.h"

CViewAmplitude::CViewAmplitude(CLumo32View& view) : view_(view) {}

DeviceState* CViewAmplitude::Device() const {
    return view_.ViewDevice(0);
}

int CViewAmplitude::AmplitudeUnit() {
    const DeviceState* d = Device();
    return d ? d->AmplitudeUnit : 0;
}

void CViewAmplitude::SetAmplitudeUnit(int unit) {
    SetCalUnits(view_, unit, true);
}

void CViewAmplitude::EditLinearizationPoints(std::vector<double>& x, std::vector<double>& y) {
    ReviewPoints(&view_, x, y);
}

void CViewAmplitude::CreateTrace(const std::vector<float>& x, const std::vector<float>& y) {
    if (!view_.Chart() || !view_.TraceX() || !view_.TraceY()) return;
    const int n = static_cast<int>(std::min(x.size(), y.size()));
    // The present number of subsets is also the index of the next slot, so the trace is appended;
    // with all slots taken the call does nothing.
    const int k = ChartGetInt(view_.Chart(), chartprop::Subsets);
    if (k >= kMaxTraces || n <= 0) return;
    if (view_.PlaceTrace(x.data(), y.data(), n, k)) {
        view_.ShowTraces(0, view_.TraceCount());
        view_.Redraw();
    }
}

std::optional<LinearizationDataPixels> CViewAmplitude::AskLinearizationDataPixels() {
    CLinearizationPixelsDlg dlg(&view_);
    // Leaving the dialog any way but OK returns no value, which callers can tell from a real
    // choice.
    if (dlg.DoModal() != plat::IDOK) return std::nullopt;
    return LinearizationDataPixels{dlg.m_Pixels, dlg.m_OddEvenFiles != 0, dlg.m_Position};
}

// Without the odd/even choice the files are written for all pixels and no driver is needed. With
// it, the driver's pixel index list decides, and a missing driver returns 0.
int CViewAmplitude::PrepareAmpCalFiles(const std::string& startPath, const LinearizationDataPixels& s) {
    const AmpCalWindowSettings window{s.pixels, s.position};
    if (!s.oddEven) return WriteAmpCalFilesAll(startPath, window);
    const DriverTable* driver = view_.ViewDriver(0);
    if (!driver) return 0;
    // Full size before the call, because the driver writes straight into this buffer.
    std::vector<int16_t> pixels(kDriverArrayElements);
    int count = 0;
    driver->Call(&DriverTable::VRN_GetPixelIndexArray, pixels.data(), &count);
    // The reported count is limited to the buffer, so a negative one leaves an empty list and an
    // oversized one cannot extend it.
    pixels.resize(std::clamp(count, 0, kDriverArrayElements));
    return WriteAmpCalFiles(startPath, pixels, window);
}

void CViewAmplitude::ReadDeviceSettings() {
    if (CLumo32Doc* doc = view_.GetDocument(); doc && view_.ViewDeviceIndex(0) >= 0)
        doc->ReadDeviceSettings(view_.ViewDeviceIndex(0));
}

float CViewAmplitude::DeviceIntTime() {
    const DeviceState* d = Device();
    return d ? d->IntegrationTime : 0.0f;
}

void CViewAmplitude::SetBackgroundCopy(const std::vector<float>& background) {
    // Slot 0 of the device record's arrays is the background and slot 1 the reference; the driver
    // is not called for either.
    if (DeviceState* d = Device()) CopyClamped<float>(background, d->InternalArray(0));
}

void CViewAmplitude::SetReferenceCopy(const std::vector<float>& reference) {
    if (DeviceState* d = Device()) CopyClamped<float>(reference, d->InternalArray(1));
}

// Places the trace without redrawing, so a series can be put in any order first. Unequal lengths
// are cut to the shorter, and a subset outside the range is ignored.
void CViewAmplitude::PutCalibrationSubset(int subset, const std::vector<float>& x, const std::vector<float>& y,
                                          const std::string& file) {
    if (!view_.Chart() || !view_.TraceX() || !view_.TraceY() || subset < 0 || subset >= kMaxTraces) return;
    const int n = static_cast<int>(std::min(x.size(), y.size()));
    if (n <= 0) return;
    if (!view_.PlaceTrace(x.data(), y.data(), n, subset)) return;
    view_.EditHeader(subset).identity.TraceFile = file;
    // One past the highest slot used: subsets 0 and 3 give 4, and a later 1 leaves it at 4.
    subsets_ = std::max(subsets_, subset + 1);
}

void CViewAmplitude::ShowCalibrationSubsets() {
    // Must come before ShowTraces, whose range is taken from the view's trace count.
    view_.CountTracesUpTo(subsets_);
    view_.ShowTraces(0, view_.TraceCount());
    view_.Redraw();
}
