/*
 * Reads the settings of every usable device in the active view from its driver, and writes back
 * what differs when the snapshot is destroyed. The constructor fills one record per device;
 * settings marked through Keep are left as the run set them. The destructor works in a fixed
 * order: read mode, each device, the lamp through the frame, then the device records and the
 * screen from what the drivers hold. View and document are looked up afresh at each stage, and a
 * saved index the document no longer has is skipped.
 */
#include "UnitStateSnapshot.h"

#include <algorithm>

#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DialogBar.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "TriggerModeDlg.h"
#include "XAxisLabel.h"
#include "chart/ChartProperties.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"

namespace {

// The driver's probe command register: a set bit switches the output off (the reference's sense is turned
// round in probe mode 9).
constexpr int kProbeLamp1Off = 0x1, kProbeLamp2Off = 0x2, kProbeReferenceOff = 0x4, kProbeCalSourceOff = 0x8;
constexpr int kProbeModeExternalSource = 9;
// Positions, counted from 0, in the eight values that VRN_GetMiscFlags fills.
constexpr int kLampFlag = 5, kLinearizedFlag = 4;
constexpr plat::DWORD kTimeSettleMs = 100;
constexpr int kAreaDetectorClass = 5;
constexpr int kWavelengthTableArray = 3;

struct MiscFlags {
    int values[8] = {};
};

// The array starts zeroed, so a flag the driver does not write reads as 0.
MiscFlags ReadMiscFlags(const DriverTable& t) {
    MiscFlags f;
    int* v = f.values;
    t.Call(&DriverTable::VRN_GetMiscFlags, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    return f;
}

CLumo32Doc* ActiveDocument(CMainFrame& frame) {
    CLumo32View* view = frame.GetActiveLumo32View();
    return view ? view->GetDocument() : nullptr;
}

// The probe output `bit` set back as it was, through the entry point that switches it.
void RestoreProbeOutput(const DriverTable& t, int now, int saved, int bit, int mode) {
    // Only the one bit is compared, so an output that already matches gets no call. With the
    // register at 0x3 and 0x1 saved, only lamp 2 differs; its saved bit is clear, so
    // VRN_ProbeLamp2 gets 1.
    if ((now & bit) == (saved & bit)) return;
    const bool off = (saved & bit) != 0;
    if (bit == kProbeReferenceOff) {
        // A set saved bit gives 1 in mode 9 and 0 in any other mode; a clear bit gives the
        // reverse. The mode passed in must therefore be the one being restored.
        t.Call(&DriverTable::VRN_ProbeReference, (mode == kProbeModeExternalSource) == off ? 1 : 0);
    } else if (bit == kProbeLamp1Off) {
        t.Call(&DriverTable::VRN_ProbeLamp1, off ? 0 : 1);
    } else if (bit == kProbeLamp2Off) {
        t.Call(&DriverTable::VRN_ProbeLamp2, off ? 0 : 1);
    } else {
        t.Call(&DriverTable::VRN_ProbeCalsource, off ? 0 : 1);
    }
}

// The driver's live axis: 1 for the calibration's own, 0 for the grid it gives.
char LiveAxisOf(const DriverTable& t, float& step, float& stop, float& start) {
    // Preset to 1, so a driver that writes no status counts as being on the calibration's own
    // axis. Any nonzero status is reduced to 1, which lets callers compare statuses directly.
    char status[2] = {1, 0};
    int points = 0;
    t.Call(&DriverTable::VRN_GetLinearizeLive, status, &step, &stop, &start, &points);
    return status[0] == 0 ? 0 : 1;
}

// The read mode as the dialog bar names it.
const char* ReadModeName(int fillValue, int showAll) {
    // Show-all wins over the fill value, which is only looked at when show-all is 0.
    if (showAll) return "Fill Buffer, Show All";
    return fillValue == 1 ? "Fill Buffer, Show Avg" : "Read Single";
}

}  // namespace

UnitStateSnapshot::UnitStateSnapshot(CMainFrame& frame, bool unattended) : frame_(frame) {
    CLumo32View* view = frame_.GetActiveLumo32View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    // Without a view or document no device is recorded and fillValue_ stays -1, which
    // RestoreReadMode and KeptChanges take as no read mode to compare.
    for (int k = 0; doc && k < view->ViewDeviceCount(); ++k) {
        const std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        if (!e || e->index >= doc->SourceCount()) continue;
        const int index = e->index;
        const DriverTable& t = e->driver;
        Device d;
        d.index = index;
        t.Call(&DriverTable::VRN_GetIntegrateTime, &d.time, &d.second);
        t.Call(&DriverTable::VRN_GetTriggerMode, &d.trigger);
        // A count below 1 is saved as 1, so the restore never sets up averaging over zero samples.
        d.averages = static_cast<int16_t>(std::max(t.Call(&DriverTable::VRN_GetAvgSamples), 1));
        char refFile[kNameChars] = {}, binRefFile[kNameChars] = {};
        t.Call(&DriverTable::VRN_GetCompensation, &d.degK, &d.multiplier, &d.calMode, &d.bgndMode, &d.refMode,
               refFile, binRefFile);
        // Ends both names inside their arrays even if the driver fills them completely; the string
        // assignments below read up to the terminator.
        refFile[kNameChars - 1] = binRefFile[kNameChars - 1] = '\0';
        d.refFile = refFile;
        d.binRefFile = binRefFile;
        const MiscFlags flags = ReadMiscFlags(t);
        d.lamp = flags.values[kLampFlag];
        d.linearized = flags.values[kLinearizedFlag];
        d.probeMode = t.Call(&DriverTable::VRN_GetProbeMode);
        d.probeRegister = t.Call(&DriverTable::VRN_GetProbeCmndReg);
        d.liveStatus = LiveAxisOf(t, d.step, d.stop, d.start);
        d.wavelengths = DriverArray(t, kWavelengthTableArray);
        d.unsavedUnit = doc->Device(index)->UnsavedSetup & kSetupChangeUnit;
        devices_.push_back(std::move(d));
    }
    if (doc) fillValue_ = view->FillValue(), showAll_ = view->ShowAll();
    shutter_ = frame_.ShutterState();
    // The user's setting must be read before an unattended run overwrites it, or the destructor
    // would give back 1.
    autoShutter_ = frame_.AutoShutter();
    if (unattended) frame_.SetAutoShutter(1);
}

// Read mode and trigger mode belong together, so keeping either one leaves both alone here.
// Nothing is sent when the view already shows the saved mode.
void UnitStateSnapshot::RestoreReadMode() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || devices_.empty() || fillValue_ < 0 || (kept_ & (kKeepReadMode | kKeepTriggerMode)) ||
        (view->FillValue() == fillValue_ && view->ShowAll() == showAll_))
        return;
    view->SetBufferDisplay(fillValue_, showAll_);
    ApplyTriggerToDevices(*view, devices_.front().trigger, fillValue_);
}

UnitStateSnapshot::~UnitStateSnapshot() {
    // This goes first because it applies the first device's trigger for the view; Restore then
    // compares each device with its own saved trigger and corrects one that differs.
    RestoreReadMode();
    for (const Device& saved : devices_) Restore(saved);
    // The lamp as the frame switched it: every device of the view, its record and the program's state.
    bool lampChanged = frame_.ShutterState() != shutter_;
    // The frame's state alone is not enough: a driver's lamp flag can differ from its saved value
    // while the frame still reports the old state. One difference on one device is enough to
    // switch the lamp again.
    if (CLumo32Doc* doc = ActiveDocument(frame_)) {
        for (const Device& saved : devices_)
            if (saved.index < doc->SourceCount() &&
                ReadMiscFlags(*doc->Driver(saved.index)).values[kLampFlag] != saved.lamp)
                lampChanged = true;
    }
    if (lampChanged) frame_.SetShutter(shutter_);
    frame_.SetAutoShutter(autoShutter_);
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view || !view->GetDocument()) return;
    CLumo32Doc& doc = *view->GetDocument();
    // The records are read again only after all restoring and lamp switching, because
    // ShowUnitState takes its values from them.
    for (const Device& saved : devices_)
        if (saved.index < doc.SourceCount()) doc.ReadDeviceSettings(saved.index);
    ShowUnitState(*view);
}

// Mostly compares the driver's present value with the saved one and calls only on a difference;
// averaging is set up again unless it is kept. A missing document or a stale index ends it before
// the driver is touched.
void UnitStateSnapshot::Restore(const Device& saved) {
    CLumo32View* view = frame_.GetActiveLumo32View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc || saved.index >= doc->SourceCount()) return;
    const DriverTable& t = *doc->Driver(saved.index);
    DeviceState& d = *doc->Device(saved.index);

    if (t.Call(&DriverTable::VRN_GetProbeMode) != saved.probeMode)
        t.Call(&DriverTable::VRN_ChangeProbeMode, saved.probeMode);
    // Read after the mode is back, so the comparison sees any change the mode switch made to the
    // outputs, and the reference is judged under the restored mode.
    const int probeRegister = t.Call(&DriverTable::VRN_GetProbeCmndReg);
    for (int bit : {kProbeReferenceOff, kProbeLamp1Off, kProbeLamp2Off, kProbeCalSourceOff})
        RestoreProbeOutput(t, probeRegister, saved.probeRegister, bit, saved.probeMode);

    int16_t trigger = 0;
    t.Call(&DriverTable::VRN_GetTriggerMode, &trigger);
    if (!(kept_ & kKeepTriggerMode) && trigger != saved.trigger) {
        trigger = saved.trigger;
        t.Call(&DriverTable::VRN_ChangeTriggerMode, &trigger);
    }
    float time = 0, second = 0;
    t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
    const bool keepTime = (kept_ & kKeepIntegrationTime) != 0;
    // With 0.1 s saved and 0.05 s now in force, the driver gets 0.1 s, or 0.05 s once more if the
    // time is kept and applyTimeAgain_ is set. If it is kept without that flag, no call is made.
    // Both values of the pair always travel together.
    if (applyTimeAgain_ || (!keepTime && time != saved.time)) {
        if (!keepTime) time = saved.time, second = saved.second;
        t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        // Blocks the destructor for 100 ms for each device whose time was sent, before the
        // remaining settings follow.
        plat::Sleep(kTimeSettleMs);
    }
    if (!(kept_ & kKeepAveraging)) {
        // The average is reset before the saved count is set up, and the record gets the same
        // count so that it agrees with the driver.
        t.Call(&DriverTable::VRN_ResetAverage);
        t.Call(&DriverTable::VRN_SetupAveraging, saved.averages);
        d.AvgSamples = saved.averages;
    }
    if (ReadMiscFlags(t).values[kLinearizedFlag] != saved.linearized)
        t.Call(&DriverTable::VRN_LinearizeResponse, saved.linearized);
    // An empty saved table means there is nothing to give back, so it must not be loaded.
    // Otherwise a single differing element makes the whole table go back.
    if (!(kept_ & kKeepWavelengthTable) && !saved.wavelengths.empty() &&
        DriverArray(t, kWavelengthTableArray) != saved.wavelengths) {
        // The call wants a writable int pointer, while the saved table is const and holds floats.
        // The copy provides writable storage, and the cast passes the address without converting
        // the values.
        std::vector<float> table = saved.wavelengths;
        t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(table.data()),
               kWavelengthTableArray, static_cast<int*>(nullptr));
    }
    if (!(kept_ & kKeepLiveAxis)) RestoreLiveAxis(saved, *view, d, t);

    float degK = 0, multiplier = 0;
    int16_t calMode = 0, bgndMode = 0, refMode = 0;
    char refFile[kNameChars] = {}, binRefFile[kNameChars] = {};
    t.Call(&DriverTable::VRN_GetCompensation, &degK, &multiplier, &calMode, &bgndMode, &refMode, refFile,
           binRefFile);
    refFile[kNameChars - 1] = binRefFile[kNameChars - 1] = '\0';
    const bool compensationChanged = degK != saved.degK || multiplier != saved.multiplier ||
                                     calMode != saved.calMode || bgndMode != saved.bgndMode ||
                                     refMode != saved.refMode || saved.refFile != refFile ||
                                     saved.binRefFile != binRefFile;
    // Either way the unit in force at the end is the one the procedure found (put back below, or by the
    // procedure itself): its setup is as saved, or as unsaved, as it was then.
    const auto unitAsFound = [&] {
        // Clears only the unit bit and puts the saved one in its place; other unsaved changes in
        // the record stay marked.
        d.UnsavedSetup = (d.UnsavedSetup & ~unsigned(kSetupChangeUnit)) | saved.unsavedUnit;
    };
    if (!compensationChanged) return unitAsFound();
    // The record is filled before either branch, since the direct driver call below takes its
    // arguments from these fields.
    d.DegK = saved.degK, d.Multiplier = saved.multiplier;
    d.BgndMode = saved.bgndMode, d.RefMode = saved.refMode;
    d.RefFile = saved.refFile, d.BinRefFile = saved.binRefFile;
    // The unit in force changes back with its scale; the same unit keeps the scale the user has.
    if (view->ViewDeviceIndex(0) == saved.index) {
        SetCalUnits(*view, saved.calMode, calMode == saved.calMode);
    } else {
        d.CalMode = saved.calMode;
        d.AmplitudeUnit = saved.calMode;
        t.Call(&DriverTable::VRN_ChangeCompensation, &d.DegK, &d.Multiplier, &d.CalMode, &d.BgndMode, &d.RefMode,
               d.RefFile.data(), d.BinRefFile.data());
    }
    // Comes after the unit change, so whatever that did to the unit's unsaved bit is replaced by
    // the saved state.
    unitAsFound();
}

void UnitStateSnapshot::RestoreLiveAxis(const Device& saved, CLumo32View& view, DeviceState& d,
                                        const DriverTable& t) {
    float step = 0, stop = 0, start = 0;
    const char status = LiveAxisOf(t, step, stop, start);
    const bool grid = saved.liveStatus == 0;
    // The grid's numbers count only if the saved axis was resampled. On the calibration's own axis
    // a different step is ignored, while a saved grid from 400 to 800 by 0.5 is put back if the
    // step is now 1.
    if (status == saved.liveStatus && (!grid || (step == saved.step && stop == saved.stop && start == saved.start)))
        return;
    // The view's own device goes through the view, which fits its traces to the axis.
    if (view.ViewDeviceIndex(0) == saved.index) {
        view.ApplyWavelengthRange(WavelengthRange{saved.step, saved.stop, saved.start, saved.liveStatus, 1});
        return;
    }
    // Other devices are set directly, record first, because the call takes the grid from the
    // record's fields.
    d.LinearizeStatus[0] = saved.liveStatus;
    d.Xincr = saved.step, d.Xstop = saved.stop, d.Xinit = saved.start;
    t.Call(&DriverTable::VRN_LinearizeLive, static_cast<int16_t>(saved.liveStatus), &d.Xincr, &d.Xstop, &d.Xinit, 1);
}

// Compares what the drivers hold now with the saved values, so it has to be asked while the
// snapshot still lives. Differences are joined with commas, and the device number is added only
// when several devices were saved.
std::string UnitStateSnapshot::KeptChanges() const {
    CLumo32Doc* doc = ActiveDocument(frame_);
    if (!doc) return {};
    std::string said;
    auto say = [&said](const std::string& change) { said += (said.empty() ? "" : ", ") + change; };
    for (const Device& saved : devices_) {
        if (saved.index >= doc->SourceCount()) continue;
        const DriverTable& t = *doc->Driver(saved.index);
        const bool area = doc->Device(saved.index)->SetupInfo.unitClass == kAreaDetectorClass;
        const std::string unit = devices_.size() > 1 ? plat::CrtFormat("device %d ", saved.index) : "";
        float time = 0, second = 0;
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        if ((kept_ & kKeepIntegrationTime) && time != saved.time)
            say(unit +
                plat::CrtFormat("integration time %.4f s (was %.4f s)", double(time), double(saved.time)));
        int16_t trigger = 0;
        t.Call(&DriverTable::VRN_GetTriggerMode, &trigger);
        if ((kept_ & kKeepAveraging) && t.Call(&DriverTable::VRN_GetAvgSamples) != saved.averages)
            say(unit + plat::CrtFormat("%d averages (was %d)", t.Call(&DriverTable::VRN_GetAvgSamples),
                                       int(saved.averages)));
        if (kept_ & kKeepLiveAxis) {
            float step = 0, stop = 0, start = 0;
            const char status = LiveAxisOf(t, step, stop, start);
            if (status != saved.liveStatus)
                say(unit + (status
                                ? "the calibration's own axis (was resampled)"
                                : plat::ShownFormat("the axis resampled from %g to %g nm by %g nm (was the "
                                                    "calibration's own)",
                                                    double(start), double(stop), double(step))));
        }
        // Must stay the last check in the loop, since it skips the rest of the pass for this
        // device.
        if (!(kept_ & kKeepTriggerMode) || trigger == saved.trigger) continue;
        // Both modes are reduced to their clocking, which says more to the user than a number. The
        // bare mode numbers appear only when the clocking is the same and something else in the
        // mode differs.
        const int clocking = DeriveTriggerRadios(area, trigger, 0, 0).clocking;
        const int before = DeriveTriggerRadios(area, saved.trigger, 0, 0).clocking;
        if (clocking != before)
            say(unit + (clocking ? "asynchronous clocking (was synchronous)"
                                 : "synchronous clocking (was asynchronous)"));
        else
            say(unit + plat::CrtFormat("trigger mode %d (was %d)", int(trigger), int(saved.trigger)));
    }
    CLumo32View* view = frame_.GetActiveLumo32View();
    // The read mode belongs to the view and not to a device, so it is reported once, after the
    // loop.
    if ((kept_ & kKeepReadMode) && view && fillValue_ >= 0 &&
        (view->FillValue() != fillValue_ || view->ShowAll() != showAll_))
        say(std::string(ReadModeName(view->FillValue(), view->ShowAll())) + " (was " +
            ReadModeName(fillValue_, showAll_) + ")");
    return said;
}

// Gives 0 when no device was recorded, so a caller must not take the result as a usable time
// unchecked.
float UnitStateSnapshot::IntegrationTime() const {
    return devices_.empty() ? 0.0f : devices_.front().time;
}

void UnitStateSnapshot::Averaging(int16_t samples) {
    CLumo32Doc* doc = ActiveDocument(frame_);
    if (!doc || devices_.empty() || devices_.front().index >= doc->SourceCount()) return;
    const int index = devices_.front().index;
    doc->Driver(index)->Call(&DriverTable::VRN_SetupAveraging, samples);
    doc->Device(index)->AvgSamples = samples;
}

// Shows the current device's record as it stands and does not read the driver's settings into it;
// a caller calls ReadDeviceSettings first, as the destructor does.
void ShowUnitState(CLumo32View& view) {
    CLumo32Doc* doc = view.GetDocument();
    const DeviceState* d = view.CurrentDevice();
    if (!doc || !d) return;
    auto* frame = dynamic_cast<CMainFrame*>(ui::AfxGetApp() ? ui::AfxGetApp()->m_pMainWnd : nullptr);
    if (CDialogBar* bar = frame ? FindDialogBar(*frame) : nullptr) {
        // Starts from the values the bar already shows, so fields not set here keep their
        // contents.
        DialogBarValues shown = bar->Shown();
        shown.integrationTime = d->IntegrationTime;
        shown.averages = d->AvgSamples;
        shown.calSelection = d->AmplitudeUnit;
        shown.triggerMode = d->TriggerMode;
        shown.fillMode = view.FillValue();
        shown.fillAll = view.ShowAll();
        bar->Show(shown);
    }
    if (ChartHandle chart = view.Chart()) {
        ChartSetString(chart, chartprop::YLabel, YAxisLabel(*d).c_str());
        // The x label says what the axis is: a unit on its pixels (from its start too) is labelled so.
        if (const DriverTable* driver = view.ViewDriver(0))
            ChartSetString(chart, chartprop::XLabel, XAxisLabel(*driver, d->Xunits).c_str());
    }
    view.RefreshReferenceNote();
    view.Redraw();
}
