/*
 * Runs a spectrum view's device settings: timing, averaging, trigger, cooler, offset, setup files,
 * flash, amplitude unit and stored references. AddDeviceSettingsCommands registers the handlers; a
 * typical one reads the current value, shows a dialog, writes the answer to the DeviceState
 * records and the driver, and reads back what the driver kept. The records must be filled before
 * ApplyBufferingAndMode or ChangeCompensation runs, because these send what the record holds.
 * Several handlers end in UpdateFrameSettings, which applies the trigger settings again and fills
 * the dialog bar. A unit change goes through SetCalUnits, which reprocesses the last spectrum and
 * can convert the stored traces.
 */
#include "DeviceSettingsCommands.h"

#include <strings.h>
#include <sys/stat.h>

#include <QApplication>
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

#include "AcquisitionSettingDlgs.h"
#include "AmplitudeCalDlg.h"
#include "AppSettings.h"
#include "ConvertStep.h"
#include "ConvertTraceUnits.h"
#include "DeviceRegistry.h"
#include "DeviceSheet.h"
#include "DeviceState.h"
#include "DialogBar.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "IniReaders.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "XAxisLabel.h"
#include "MainFrame.h"
#include "OsVersionCode.h"
#include "Resource.h"
#include "SerialTitle.h"
#include "StatusPane.h"
#include "TraceFile.h"
#include "TriggerModeDlg.h"
#include "ValueDlg.h"
#include "chart/ChartProperties.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"
#include "vrn32/SetupCompanionNames.h"

namespace {

constexpr int kUnitClassNir = 1;
constexpr int kUnitClassArea = 5;
constexpr int kExternalCalibration = 6;
// The area detector's synchronous single read, which the unit times itself only while it fills a buffer.
constexpr int kAreaSynchSingle = 15;
// Passed to VRN_SaveEESetup in place of a page number; it lies well outside the pages 0 to 5 that
// the flash dialog starts from.
constexpr int16_t kEraseWholeFlash = 1000;
constexpr int kFlashPages = 6;
// High speed plotting switches between these two values, and the menu tick compares the view's
// threshold with the normal one for exact equality, so both places must use this same constant.
constexpr double kNormalThreshold = 1e20;
constexpr double kHighSpeedThreshold = 1e40;
constexpr plat::UINT kOverwritePrompt = 0x2;
constexpr const char* kFlashTitle = "Open Setup From Flash";
constexpr const char* kSaveFlashTitle = "Save Setup to Flash";
// Counts go to the unit as a voltage and come back from it: a count either way is the same offset.
constexpr float kOffsetCountsTolerance = 1.0f;

void SetSensor(ViewDeviceRef& e, int on) {
    // Devices without HiSpeed are passed over, so callers can send the setting to a mixed set of
    // devices; their record and driver stay untouched.
    if (!e.device.HiSpeed) return;
    e.device.ExtTriggerSensor = on;
    e.driver.Call(&DriverTable::VRN_USB2_ModeCtl, static_cast<int16_t>(on ? 1 : 0));
}

// Step 4 and 5 of a trigger change: buffering as the fill value asks, then the mode and a fresh cycle.
void ApplyBufferingAndMode(ViewDeviceRef& e, int fillValue) {
    const DriverTable& t = e.driver;
    // The fill value sets both flags: 0 turns buffering and averaging off, 1 turns both on, and 2
    // buffers without averaging.
    e.device.FifoBuffering = fillValue != 0 ? 1 : 0;
    e.device.FifoAveraging = fillValue == 1 ? 1 : 0;
    if (fillValue != 0) {
        t.Call(&DriverTable::VRN_AvgBufferFifoData, fillValue == 1 ? 1 : 0);
        t.Call(&DriverTable::VRN_BufferFifoData, 1);
    } else {
        t.Call(&DriverTable::VRN_AvgBufferFifoData, 0);
        t.Call(&DriverTable::VRN_BufferFifoData, 0);
    }
    // The mode comes from the record, so callers must store the new mode there first. The driver
    // gets the address of a copy, so whatever it writes back does not reach the record.
    int16_t mode = e.device.TriggerMode;
    t.Call(&DriverTable::VRN_ChangeTriggerMode, &mode);
    t.Call(&DriverTable::VRN_USB2_EndThread);
    // The integration time is read and handed straight back unchanged: setting it again after the
    // mode change is what begins the fresh cycle, and the time in force stays the same.
    float time = 0.0f, second = 0.0f;
    t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
    t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
    Convert(e.device, t);
}

// A multi-unit (joined) view of the configuration that shows configured device `index`.
bool InJoinedView(const CLumo32Doc& doc, int index) {
    // The loop stops at the smaller of the document's view count and kViewDefinitions, so a larger
    // count cannot lead past the definitions; the member loop is bounded in the same way.
    for (int v = 0; v < doc.ViewCount() && v < kViewDefinitions; ++v) {
        const ViewDefinition& def = *doc.Definition(v);
        if (def.GrCode != 2) continue;
        for (int m = 0; m < def.SourceListSize && m < kMaxConfiguredDevices; ++m)
            if (def.Entries[m].source == index) return true;
    }
    return false;
}

// The main frame's dialog bar shows what the current device now runs with, after the trigger settings are
// applied again for it.
void UpdateFrameSettings(CLumo32View& view) {
    const DeviceState* d = view.CurrentDevice();
    auto* frame = dynamic_cast<CMainFrame*>(ui::AfxGetApp() ? ui::AfxGetApp()->m_pMainWnd : nullptr);
    CDialogBar* bar = frame ? FindDialogBar(*frame) : nullptr;
    // Without a current device or a dialog bar nothing happens at all, so the trigger settings are
    // not applied again either.
    if (!d || !bar) return;
    // The result is not needed: if the settings are refused, the record and the view keep their
    // values and the bar shows those. It runs before the bar is filled because it may change the
    // mode, the fill value and the fill display.
    ApplyTriggerSettings(view, view.FillValue(), d->TriggerMode, view.ShowAll());
    // Starting from what the bar shows keeps the fields that are not set below as they are.
    DialogBarValues shown = bar->Shown();
    shown.integrationTime = d->IntegrationTime;
    shown.triggerMode = d->TriggerMode;
    shown.fillMode = view.FillValue();
    shown.fillAll = view.ShowAll();
    const bool area = d->SetupInfo.unitClass == kUnitClassArea;
    // 0 stands for internal triggering and 1 for external. An area detector in mode 15 with fill
    // value 0 gives 0; with fill value 1 the same mode is left to InternalTriggerMode alone.
    shown.internalTrigger = InternalTriggerMode(d->TriggerMode) ||
                                    (area && view.FillValue() == 0 && d->TriggerMode == kAreaSynchSingle)
                                ? 0
                                : 1;
    shown.averages = d->AvgSamples;
    shown.calSelection = d->AmplitudeUnit;
    bar->Show(shown);
}

void OnIntegrationTime(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    float time = 0.0f, second = 0.0f;
    // The dialog opens with the time the first device's driver reports, not the one in the record;
    // the typed time then goes to the devices of the whole view.
    devices[0].driver.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
    CValueDlg dialog(&view);
    dialog.m_Value = time;
    if (dialog.DoModal() != plat::IDOK) return;
    // A refused entry has already been explained in a message, and the bar keeps showing the time
    // still in force.
    if (!ApplyTypedIntegrationTime(view, dialog.m_Value)) return;
    UpdateFrameSettings(view);
}

void OnSampleAveraging(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    const std::optional<float> value = AskValue(
        &view, "Samples to average:", "Sample Averaging",
        static_cast<float>(devices[0].driver.Call(&DriverTable::VRN_GetAvgSamples)));
    if (!value) return;
    const std::optional<int> count = SampleAveragesIn(*value);
    if (!count) return;
    SetAveraging(view, *count);
    UpdateFrameSettings(view);
}

void OnTriggerMode(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    const DeviceState& d = devices[0].device;
    const DriverTable& t = devices[0].driver;
    t.Call(&DriverTable::VRN_USB2_EndThread);
    const bool area = d.SetupInfo.unitClass == kUnitClassArea;
    CAreaTriggerModeDlg areaDialog(&view);
    CLinearTriggerModeDlg linearDialog(&view);
    // Both dialogs are built, but only the one chosen here is shown. The shared fields go through
    // the base class reference; the clamp and binning fields exist only on the area dialog and are
    // read from it directly.
    CTriggerModeDlg& dialog = area ? static_cast<CTriggerModeDlg&>(areaDialog) : linearDialog;
    int16_t mode = 0;
    t.Call(&DriverTable::VRN_GetTriggerMode, &mode);
    dialog.m_TriggerMode = mode;
    // A fill value outside 0 to 2 opens the dialog with no choice made. If it is still -1 after
    // OK, the view's own fill value is kept below.
    dialog.m_Buffer = view.FillValue() >= 0 && view.FillValue() <= 2 ? view.FillValue() : -1;
    dialog.m_Averaging = view.ShowAll();
    dialog.m_OptionA = d.HiSpeed ? 1 : 0;
    dialog.m_OptionE = d.HiSpeed ? d.ExtTriggerSensor : 0;
    if (area) {
        areaDialog.m_Clamp = t.Call(&DriverTable::VRN_GetAreaClamp);
        areaDialog.m_Binning = t.Call(&DriverTable::VRN_GetAreaBinning);
        areaDialog.m_BinAllRows = t.Call(&DriverTable::VRN_GetAreaBinAllRows);
    }
    if (dialog.DoModal() != plat::IDOK) return;

    // This must precede the loop: ApplyBufferingAndMode is given view.FillValue(), which would
    // otherwise still be the value from before the dialog.
    view.SetBufferDisplay(dialog.m_Buffer >= 0 ? dialog.m_Buffer : view.FillValue(), dialog.m_Averaging);
    for (ViewDeviceRef& e : devices) {
        e.device.TriggerMode = static_cast<int16_t>(dialog.m_TriggerMode);
        // The class of the first device decided which dialog was shown, and it also decides here
        // whether the area settings go out to the view's devices.
        if (area) {
            e.device.AreaBinAllRows = areaDialog.m_BinAllRows;
            e.device.AreaClamp = areaDialog.m_Clamp;
            e.device.AreaBinning = areaDialog.m_Binning;
            e.driver.Call(&DriverTable::VRN_AreaBinAllRows, areaDialog.m_BinAllRows);
            e.driver.Call(&DriverTable::VRN_AreaClamp, areaDialog.m_Clamp);
            e.driver.Call(&DriverTable::VRN_AreaBinning, areaDialog.m_Binning);
        }
        e.driver.Call(&DriverTable::VRN_SetBufferSize, e.device.TransferBufferSize);
        // For a device without HiSpeed this does nothing, so the 0 the dialog was given in that
        // case is not written anywhere.
        SetSensor(e, dialog.m_OptionE);
        ApplyBufferingAndMode(e, view.FillValue());
    }
    UpdateFrameSettings(view);
}

// The set point typed for a device when its cooler can hold it; else refused with the unit's range, which
// the driver gives (older copies give none: then the driver keeps what it can).
std::optional<float> SetpointInRange(const DriverTable& t, float value, const std::string& caption) {
    constexpr const char* kWhat = "Temperature setpoint (deg C)";
    // The function is looked up by name in the driver's module because older drivers do not export
    // it; a missing one gives a null pointer and the limits below stay infinite.
    auto range = plat::GetProc<decltype(&::VRN_GetCCDTempRange)>(t.module, "VRN_GetCCDTempRange");
    // Infinite start values stand for an unknown limit. With low at -20 and high left infinite,
    // -25 is refused with the "at least" message and 10 is accepted; with both infinite the value
    // passes unchecked.
    float low = -std::numeric_limits<float>::infinity(), high = std::numeric_limits<float>::infinity();
    if (range) range(&low, &high);
    if (std::isfinite(low) && std::isfinite(high)) return ValueIn(value, low, high, kWhat, caption);
    if (std::isfinite(low) && value < low) {
        plat::MessageBox(plat::ShownFormat("%s must be at least %g.", kWhat, static_cast<double>(low)),
                         caption, plat::MB_OK);
        return std::nullopt;
    }
    if (std::isfinite(high) && value > high) {
        plat::MessageBox(plat::ShownFormat("%s must be at most %g.", kWhat, static_cast<double>(high)),
                         caption, plat::MB_OK);
        return std::nullopt;
    }
    return value;
}

void OnTemperatureSetpoint(CLumo32View& view) {
    // Devices are asked about one after the other, and a cancelled dialog or a refused set point
    // skips to the next device instead of ending the command.
    for (ViewDeviceRef& e : view.ViewDevices()) {
        DeviceState& d = e.device;
        float setpoint = 0.0f;
        int cooler = 0;
        e.driver.Call(&DriverTable::VRN_GetCCDTempCommand, &setpoint, &cooler);
        e.driver.Call(&DriverTable::VRN_Read8bitMuxADC, &d.ArrayC, &d.BoardC, &d.TECA, &d.OpticC);
        CTempSetpointDlg dialog(&view);
        dialog.m_Setpoint = setpoint;
        dialog.m_CoolerOn = cooler;
        dialog.m_Title = plat::CrtFormat("Device %d Temperature", e.index);
        if (dialog.DoModal() != plat::IDOK) continue;
        // The record and the driver are changed only after this check, so a refused set point
        // leaves the old one in force, and the cooler switch chosen in the same dialog is dropped
        // with it.
        const std::optional<float> kept = SetpointInRange(e.driver, dialog.m_Setpoint, dialog.m_Title);
        if (!kept) continue;
        d.CCDTempCommand = *kept;
        d.CCDTempEnable = dialog.m_CoolerOn;
        e.driver.Call(&DriverTable::VRN_SetCCDTemp, &d.CCDTempCommand, d.CCDTempEnable);
    }
}

void OnChangeOffset(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    DeviceState& d = devices[0].device;
    const std::optional<float> value = AskValue(&view, "Enter Offset Counts:", "Change Analog Offset Counts",
                                                static_cast<float>(d.OffsetCounts));
    if (!value) return;
    // A fraction is cut off, not rounded: 12.9 becomes 12 and -12.9 becomes -12.
    const std::optional<int> counts = WholeValueIn(*value, Rounding::TowardZero, INT_MIN, INT_MAX,
                                                   "Offset counts", "Change Analog Offset Counts");
    if (!counts) return;
    d.OffsetCounts = *counts;
    float offset = static_cast<float>(d.OffsetCounts);
    devices[0].driver.Call(&DriverTable::VRN_ChangeOffset, &offset);
    // Gives the unit time to take the new offset before it is read back below.
    plat::Sleep(20);
    // The unit keeps its offset voltage when the counts lie outside its range: say so, with what it keeps.
    d.ShowoffOffset = offset;
    // The variable holds the requested offset going in, so a driver that writes nothing back shows
    // no difference and causes no message.
    devices[0].driver.Call(&DriverTable::VRN_SetShowoffFlag, 0, &d.ShowoffOffset);
    // Asking for 500 and reading back 499.2 differs by 0.8 and passes silently; reading back 450
    // differs by 50 and brings the message.
    if (std::fabs(d.ShowoffOffset - offset) > kOffsetCountsTolerance)
        plat::MessageBox(
            plat::CrtFormat("%d counts are outside the unit's offset range.\r\nThe offset stays at "
                            "%.0f counts.",
                            *counts, static_cast<double>(d.ShowoffOffset)),
            "Change Analog Offset Counts", plat::MB_OK);
}

// The name a setup is saved under, asked again while it is the name of one of the setup's own companion
// files (the two would be one file); nothing when the user cancels.
std::optional<std::string> ChooseSetupName(plat::FileDialogRequest request) {
    // The loop ends on a cancel or on a name that matches no companion file. The request is a copy
    // of the caller's, so it can be changed between rounds.
    for (;;) {
        std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
        if (!chosen) return std::nullopt;
        const vrn32::SetupCompanion* companion = vrn32::CompanionNamedLike(*chosen);
        if (!companion) return chosen;
        plat::MessageBox(
            plat::CrtFormat("%s cannot be the name of a setup: the setup's %s file is saved beside it "
                            "under that name.\nChoose a name with another extension, such as .stp.",
                            plat::ResolvePath(*chosen).c_str(), companion->holds),
            request.title, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        // The refused name is offered again, so the user can correct its extension instead of
        // typing it anew.
        request.fileName = *chosen;
    }
}

// What tells a file written anew from the one that was there: a file a save renames into place is another,
// one written over in place has another modification time.
struct FileStamp {
    // A missing file gives a stamp with the default values, so two stamps of a file that was
    // missing both times compare equal.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};

    static FileStamp Of(const std::string& path) {
        // The word struct is required here: the function stat has the same name and would hide the
        // type.
        struct stat st;
        // Whatever the reason stat fails, the file counts as missing.
        if (stat(path.c_str(), &st) != 0) return {};
        return {true, st.st_dev, st.st_ino, st.st_mtim};
    }
    bool operator==(const FileStamp& o) const {
        // The nanoseconds are compared too, so two writes within one second can be told apart
        // where the file system records times that finely.
        return exists == o.exists && device == o.device && inode == o.inode &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

void OnSaveSetup(CLumo32View& view) {
    for (ViewDeviceRef& e : view.ViewDevices()) {
        plat::FileDialogRequest request;
        request.save = true;
        request.title = plat::CrtFormat("Save Device%i Setup File", e.index);
        request.filter = "Setup (*.stp)|*.stp|All Files (*.*)|*.*||";
        request.defaultExt = "stp";
        request.fileName = e.device.SetupFilename;
        request.flags = kOverwritePrompt;
        std::optional<std::string> chosen = ChooseSetupName(request);
        if (!chosen) continue;
        // One character less than kNameChars leaves room for the terminating null in name buffers
        // of that size, such as those used for the reference files.
        std::string name = chosen->substr(0, kNameChars - 1);
        // The driver says why a save failed; a file it wrote is said here, with where it went, and only then
        // is it the device's setup file.
        const std::string file = plat::ResolvePath(name);
        // The stamp must be taken before the driver writes, and from the path of the shortened
        // name, since that is the name the driver is given.
        const FileStamp before = FileStamp::Of(file);
        e.driver.Call(&DriverTable::VRN_SaveSetupFile, name.data());
        const FileStamp after = FileStamp::Of(file);
        // A file that is missing or unchanged means that nothing was saved: the device then keeps
        // its former setup name and its unsaved mark, and the loop goes on to the next device.
        if (!after.exists || after == before) continue;
        SayInStatusBar(plat::CrtFormat("Setup of device %d saved to %s.", e.index, file.c_str()));
        e.device.SetupFilename = name;
        e.device.UnsavedSetup = 0;
    }
}

void OnOpenSetupFromFlash(CLumo32View& view) {
    CLumo32Doc* doc = view.GetDocument();
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (!doc || devices.empty()) return;
    ViewDeviceRef& e = devices[0];
    // The flash commands act on the first device of the view only, so only its joined views matter
    // here.
    if (InJoinedView(*doc, e.index)) {
        plat::MessageBox("Close all multi-unit views before loading from flash.", kFlashTitle, plat::MB_OK);
        return;
    }
    CFlashSetupDlg dialog(&view);
    // A recorded page outside 0 to 5 would match no entry, so the dialog then starts on page 0.
    dialog.m_Setup = e.device.FlashFileNum >= 0 && e.device.FlashFileNum < kFlashPages ? e.device.FlashFileNum : 0;
    dialog.m_FlashClass = e.device.FlashVersion;
    if (dialog.DoModal() != plat::IDOK || dialog.m_Setup < 0) return;
    view.RefreshGraph();
    // The driver returns nonzero for success. Only then does the record take the page number, so
    // after a failure the dialog offers the previous page again.
    if (e.driver.Call(&DriverTable::VRN_LoadEESetup, static_cast<int16_t>(dialog.m_Setup)) != 0) {
        e.device.FlashFileNum = dialog.m_Setup;
        plat::MessageBox("Setup successfully loaded from flash.", kFlashTitle, plat::MB_OK);
        // The record must be read again before the bar and the title are updated, as both show
        // what it holds.
        doc->ReadDeviceSettings(e.index);
        UpdateFrameSettings(view);
        UpdateSerialTitle(view);
    } else {
        plat::MessageBox("Error loading from flash. File not loaded.", kFlashTitle, plat::MB_OK);
    }
    // From here on the steps run after a failed load as well: the axis label is set from the units
    // in the record, and the graph is reverted and fitted.
    if (view.Chart()) ChartSetString(view.Chart(), chartprop::XLabel, XAxisLabel(e.driver, e.device.Xunits));
    view.OnRevert();
    view.FitXAxis();
    view.OnZoomDefault();
}

// A setup's axis must still cover every joined view that shows the device.
bool FitsJoinedViews(const CLumo32Doc& doc, int index, float start, float stop) {
    for (int v = 0; v < doc.ViewCount() && v < kViewDefinitions; ++v) {
        const ViewDefinition& def = *doc.Definition(v);
        if (def.GrCode != 2) continue;
        for (int m = 0; m < def.SourceListSize && m < kMaxConfiguredDevices; ++m) {
            const ViewEntry& entry = def.Entries[m];
            // The setup must reach at least as far as the entry on both sides. For an entry from
            // 400 to 700, an axis from 350 to 800 fits, while one from 450 to 800 does not,
            // because 450 lies above 400.
            if (entry.source == index && (start > entry.wavelenStart || stop < entry.wavelenStop))
                return false;
        }
    }
    return true;
}

void OnOpenSetup(CLumo32View& view) {
    CLumo32Doc* doc = view.GetDocument();
    if (!doc) return;
    view.RefreshGraph();
    // "device 0: <file>" for each device that took its file: said when a later one is refused.
    std::string loaded;
    for (ViewDeviceRef& e : view.ViewDevices()) {
        plat::FileDialogRequest request;
        request.title = plat::CrtFormat("Open Device%i Setup File", e.index);
        request.filter = "Setup (*.stp)|*.stp|All Files (*.*)|*.*||";
        request.defaultExt = "stp";
        request.fileName = e.device.SetupFilename;
        std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
        if (!chosen) continue;
        // The check comes before anything in the record changes, so a file that is no setup is
        // refused with the device's present setup still in place, and the next device is asked
        // about.
        if (const auto fault = lumo32ini::NotASetupFile(*chosen)) {
            lumo32ini::RefuseAsSetupFile(*chosen, *fault, "File not loaded.");
            continue;
        }
        // The axis is read only where a joined view needs it: a file lacking its keys is refused by the load
        // in one message, not asked about key by key here first.
        SetupFileSummary axis;
        const bool joined = InJoinedView(*doc, e.index);
        if (joined) ReadSetupAxis(*chosen, axis);
        if (joined && !FitsJoinedViews(*doc, e.index, axis.Xstart, axis.Xstop)) {
            plat::MessageBox("Wavelength Range not compatible with multi-unit view. File not loaded.",
                             "Setup File Error", plat::MB_OK);
            // No device has taken a new file yet, so there is nothing for the bar, the trigger
            // settings or the views to follow.
            if (loaded.empty()) return;
            // The command ends here, but the setups earlier devices took are in force: the bar, the trigger
            // settings and the views follow them, and the status says which file was refused.
            SayInStatusBar(plat::CrtFormat("Setup file %s not loaded for device %d; loaded for ",
                                           plat::ResolvePath(*chosen).c_str(), e.index) +
                           loaded + ".");
            // Leaving the loop instead of the function lets the steps after it run for the devices
            // already loaded.
            break;
        }
        // Kept so that the name can be put back if the load is refused; the status message names
        // it too.
        const std::string inUse = e.device.SetupFilename;
        // The name goes into the record before the load because LoadSetupFiles is given only the
        // device index, not a path.
        e.device.SetupFilename = chosen->substr(0, kNameChars - 1);
        // Only -3 is treated as a refusal here; after other results the device counts as loaded.
        if (doc->LoadSetupFiles(e.index, SetupLoad::Replacing) == -3) {
            e.device.SetupFilename = inUse;
            SayInStatusBar("Setup file " + plat::ResolvePath(*chosen) + " not loaded; " +
                           (inUse.empty() ? std::string("the setup in use") : plat::ResolvePath(inUse)) +
                           " stays in use.");
            continue;
        }
        doc->ReadDeviceSettings(e.index);
        loaded +=
            (loaded.empty() ? "" : ", ") +
            plat::CrtFormat("device %d: %s", e.index, plat::ResolvePath(e.device.SetupFilename).c_str());
        const plat::PathParts parts = plat::SplitPath(e.device.SetupFilename);
        // The graph path takes the setup's folder and name without its extension. With several
        // devices, the one loaded last decides it.
        view.SetGraphFilePath(plat::MakePath(parts.drive, parts.dir, parts.fname, ""));
        if (view.Chart()) ChartSetString(view.Chart(), chartprop::XLabel, XAxisLabel(e.driver, e.device.Xunits));
        UpdateSerialTitle(view);
    }
    // This point is also reached when a dialog was cancelled or a file refused, so the last
    // spectra are worked out again and the axes fitted in those cases too.
    ReprocessLastSpectrum(view);
    UpdateFrameSettings(view);
    doc->UpdateAllViews(nullptr, 1);
    view.ResetZoom();
    view.FitXAxis();
    view.FitYAxis();
    // Pushed last, after both axes are fitted, so the zoom state that is kept is the fitted one.
    view.PushZoomState();
}

void OnAmplitudeCalibration(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    DeviceState& first = devices[0].device;
    char refFile[kNameChars] = {}, binRefFile[kNameChars] = {};
    // The driver writes straight into the first device's record and into two local name buffers,
    // so the dialog opens with what the driver uses now.
    devices[0].driver.Call(&DriverTable::VRN_GetCompensation, &first.DegK, &first.Multiplier, &first.CalMode,
                           &first.BgndMode, &first.RefMode, refFile, binRefFile);
    // The last character is forced to null, so the names end inside their buffers even if the
    // driver filled them completely.
    refFile[kNameChars - 1] = binRefFile[kNameChars - 1] = '\0';
    CAmplitudeCalDlg dialog(&view);
    dialog.m_DegK = first.DegK;
    // A mode outside 0 to 7 shows no unit as chosen; if none is chosen by the time of OK, the
    // command ends without changing the settings.
    dialog.m_Unit = first.CalMode >= 0 && first.CalMode <= 7 ? first.CalMode : -1;
    dialog.m_Multiplier = first.Multiplier;
    dialog.m_CalFile = refFile;
    dialog.m_RefMode = first.RefMode >= 0 && first.RefMode <= 2 ? first.RefMode : -1;
    dialog.m_BinRefFile = binRefFile;
    // A negative value means the view has no choice stored yet, so the dialog keeps its own
    // default.
    if (view.ConvertTraces() >= 0) dialog.m_ConvertTraces = view.ConvertTraces();
    if (dialog.DoModal() != plat::IDOK || dialog.m_Unit < 0) return;
    // The dialog's values must be in the records before SetCalUnits runs: ChangeCompensation sends
    // the record's temperature, multiplier, reference mode and file names to the driver. The unit
    // itself is left to SetCalUnits, which needs the old one for comparison.
    for (ViewDeviceRef& e : devices) {
        DeviceState& d = e.device;
        d.DegK = dialog.m_DegK;
        d.Multiplier = dialog.m_Multiplier;
        d.RefMode = static_cast<int16_t>(dialog.m_RefMode < 0 ? 0 : dialog.m_RefMode);
        d.RefFile = dialog.m_CalFile.substr(0, kNameChars - 1);
        d.BinRefFile = dialog.m_BinRefFile.substr(0, kNameChars - 1);
    }
    // Must come before SetCalUnits, which reads this setting to decide whether the stored traces
    // are converted.
    view.SetConvertTraces(dialog.m_ConvertTraces);
    // Passing true stops SetCalUnits from resetting the zoom, which the dialog's own tick box
    // decides below.
    SetCalUnits(view, dialog.m_Unit, true);
    // Unticking "Rescale Y-Axis Display Range" keeps the range the user set.
    if (dialog.m_Rescale) view.OnZoomDefault();
    UpdateFrameSettings(view);
    // A new blackbody temperature in the same unit changes what the note says.
    view.RefreshReferenceNote();
}

void OnSaveSetupToFlash(CLumo32View& view) {
    CLumo32Doc* doc = view.GetDocument();
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (!doc || devices.empty()) return;
    ViewDeviceRef& e = devices[0];
    if (InJoinedView(*doc, e.index)) {
        plat::MessageBox("Close all multi-unit views before saving to flash.", kSaveFlashTitle, plat::MB_OK);
        return;
    }
    // A size of 0 asks for the present size without setting one. It is kept here so that it can be
    // set again at the end, whether or not the dialog was confirmed and the save succeeded.
    const int bufferSize = e.driver.Call(&DriverTable::VRN_SetBufferSize, 0);
    e.device.TransferBufferSize = bufferSize;
    CFlashSetupDlg dialog(&view);
    dialog.m_Setup = e.device.FlashFileNum >= 0 && e.device.FlashFileNum < kFlashPages ? e.device.FlashFileNum : 0;
    if (dialog.DoModal() == plat::IDOK && dialog.m_Setup >= 0) {
        const bool saved = e.driver.Call(&DriverTable::VRN_SaveEESetup, static_cast<int16_t>(dialog.m_Setup)) != 0;
        plat::MessageBox(saved ? "Setup successfully saved to flash." : "Error writing to flash. File not saved.",
                         kSaveFlashTitle, plat::MB_OK);
    }
    e.driver.Call(&DriverTable::VRN_SetBufferSize, bufferSize);
}

void OnEraseFlash(CLumo32View& view) {
    if (Settings().Calversion != kCalibrationEdition) return;
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    if (plat::MessageBox("This will delete all data in the on-board flash memory. Are you sure you wish to proceed?",
                         "Erase Flash", plat::MB_YESNO) != plat::IDYES)
        return;
    // Erasing goes through the same driver call as saving a page, with the special number in place
    // of the page; nonzero means success here too.
    if (devices[0].driver.Call(&DriverTable::VRN_SaveEESetup, kEraseWholeFlash) != 0) {
        plat::MessageBox("Flash memory erased successfully.", "Flash Erased", plat::MB_OK);
    } else {
        plat::MessageBox("Error erasing flash.", "Error", plat::MB_OK);
    }
}

// The NIR gain flag lives with the command registrations of one view.
struct NirGain {
    // Shown as the tick on the menu entry: 0 until a register other than 0 has been chosen, then
    // 1, and 0 again when register 0 is chosen.
    int on = 0;
};

void OnNirHighGain(CLumo32View& view, NirGain& gain) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    ViewDeviceRef& e = devices[0];
    float values[CMuxSettingsDlg::kRegisters] = {};
    // If the driver gives no register, -1 stays and the dialog opens with none chosen.
    int decode = -1;
    e.driver.Call(&DriverTable::VRN_GetDetectorMuxDecode, values, &decode);
    CMuxSettingsDlg dialog(&view);
    std::copy(std::begin(values), std::end(values), dialog.m_Capacitance);
    dialog.m_Register = decode >= 0 && decode < CMuxSettingsDlg::kRegisters ? decode : -1;
    if (dialog.DoModal() != plat::IDOK || dialog.m_Register < 0) return;
    gain.on = dialog.m_Register != 0 ? 1 : 0;
    // The order matters: the new setting goes out first, the unit gets a short pause,
    // linearization is requested for that setting, and only then are the flags read that tell
    // whether it is active.
    e.driver.Call(&DriverTable::VRN_ChangeDetectorMuxSettings, dialog.m_Register);
    plat::Sleep(10);
    // Qt keeps override cursors on a stack, so this call needs its matching restore; that comes
    // before the message box, which would otherwise show the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    e.driver.Call(&DriverTable::VRN_LinearizeResponse, 1);
    // Points into the device record, so the eight flags the driver returns are kept there and not
    // just used for the message.
    int* f = e.device.MiscFlags;
    e.driver.Call(&DriverTable::VRN_GetMiscFlags, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]);
    QApplication::restoreOverrideCursor();
    // While the setup is still being brought up nothing is told.
    if (e.device.SetupStatus == 2) return;
    constexpr int kLinearizationActive = 4;
    plat::MessageBox(f[kLinearizationActive] ? "Detector response linearization coeffiecients have been restored.  Response "
                            "Linearization is active."
                          : "Detector response linearization is not available for the selected gain setting.",
                     "Detector Settings Changed", plat::MB_OK);
}

void OnFreeRunning(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    // The new state is taken from the first device and given to the others, so they end up alike:
    // with the first off and the second on, both are switched on.
    const int flag = devices[0].device.FreeRunning ? 0 : 1;
    for (ViewDeviceRef& e : devices) {
        e.device.FreeRunning = flag;
        e.driver.Call(&DriverTable::VRN_FreeRunningManual, flag);
    }
}

void OnHighSpeedPlotting(CLumo32View& view) {
    // A threshold other than the normal one, whatever its value, goes back to normal. The view
    // keeps the choice even when it has no chart yet.
    view.SetPlottingThreshold(view.PlottingThreshold() == kNormalThreshold ? kHighSpeedThreshold
                                                                          : kNormalThreshold);
    if (!view.Chart()) return;
    const double threshold = view.PlottingThreshold();
    ChartSetArray(view.Chart(), chartprop::Threshold, &threshold, 1);
    ChartSetInt(view.Chart(), chartprop::PlotMethod, 0);
    view.Redraw();
}

void OnSetBufferSize(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    const std::optional<float> value =
        AskValue(&view, "Set Buffer Size (Spectra)", "Spectra Collected in Fill Buffer Mode",
                 static_cast<float>(devices[0].device.TransferBufferSize));
    if (!value) return;
    // 0 would only ask the unit; more spectra than the program's fill buffer holds could never be shown.
    const int pixels = std::max(devices[0].device.SetupInfo.lineSize, 1);
    // The upper limit is the number of complete spectra that fit. If the buffer held 100000 points
    // and a line had 2048, the division would give 48 and drop the rest.
    const std::optional<int> size =
        WholeValueIn(*value, Rounding::HalfUp, 1, static_cast<int>(kSpectrumPoints / pixels),
                     "Spectra collected in fill buffer mode", "Spectra Collected in Fill Buffer Mode");
    if (!size) return;
    // The record takes the size the driver returns, which may differ from the one requested, so
    // the next dialog starts from the size in force.
    for (ViewDeviceRef& e : devices)
        e.device.TransferBufferSize = e.driver.Call(&DriverTable::VRN_SetBufferSize, *size);
}

std::string StoredLiveText(bool background, size_t devices) {
    // One device gives "1 device" and three give "3 devices".
    return plat::CrtFormat("Live trace stored as the internal %s of %zu device%s.",
                           background ? "background" : "reference", devices, devices == 1 ? "" : "s");
}

void OnStoreRefBg(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    // What the driver stored, read back into the device's copies (which stay empty when never allocated).
    auto readBack = [](ViewDeviceRef& e, int selector) {
        if (!e.device.InternalArray(selector).empty()) ReadInternalArray(e.driver, e.device, selector);
    };
    // The first device decides for the view whether the dual-beam dialog or the plain one is used.
    if (devices[0].device.DualbeamMode) {
        CCopyLiveDualbeamDlg dialog(&view);
        if (dialog.DoModal() != plat::IDOK) return;
        // The driver's flags: background, scaled, unused, signal input, reference input, ratio update.
        const int target = dialog.m_Target;
        for (ViewDeviceRef& e : devices) {
            // Target 0 sets only the background flag, target 1 only the reference input and target
            // 2 only the signal input; the ratio choice is passed along in all three cases.
            e.driver.Call(&DriverTable::VRN_OnDFStoreCopylive, target == 0 ? 1 : 0, 0, 0, target == 2 ? 1 : 0,
                          target == 1 ? 1 : 0, dialog.m_UpdateRatio);
            // A pause between the store request and the reading back, so that the driver has time
            // to fill its arrays.
            plat::Sleep(100);
            DeviceState& d = e.device;
            if (dialog.m_Target == 0) {
                readBack(e, 0);
            } else if (dialog.m_Target == 1) {
                auto* frame =
                    dynamic_cast<CMainFrame*>(ui::AfxGetApp() ? ui::AfxGetApp()->m_pMainWnd : nullptr);
                if (frame) frame->MarkDualbeamRefPending();
                CopyClamped<float>(d.InternalArray(0), d.InternalArray(1));
                if (!d.DualbeamReference().empty()) ReadDualbeamReference(e.driver, d);
            } else if (dialog.m_Target == 2) {
                // For the signal input arrays 0, 1 and 4 are read back, the same three as for a
                // reference in the plain case below.
                for (int selector : {0, 1, 4}) readBack(e, selector);
            }
        }
        view.RefreshReferenceNote();
        // The text distinguishes only the background; both input targets are reported as a
        // reference.
        SayInStatusBar(StoredLiveText(dialog.m_Target == 0, devices.size()));
        return;
    }
    CCopyLiveDlg dialog(&view);
    if (dialog.DoModal() != plat::IDOK || dialog.m_Target < 0) return;
    // The driver takes one flag: 1 stores the live trace as the background, 0 as the reference.
    const int background = dialog.m_Target == 0 ? 1 : 0;
    for (ViewDeviceRef& e : devices) {
        e.driver.Call(&DriverTable::VRN_OnStoreCopylive, background, dialog.m_Recompute);
        plat::Sleep(100);
        readBack(e, 0);
        // Array 1 is read back only after a reference was stored; arrays 0 and 4 are read back in
        // both cases.
        if (!background) readBack(e, 1);
        readBack(e, 4);
    }
    view.RefreshReferenceNote();
    SayInStatusBar(StoredLiveText(background != 0, devices.size()));
}

// Gives the device `unit` with its compensation settings and reads back what the driver made of them.
void ChangeCompensation(ViewDeviceRef& e, int unit) {
    DeviceState& d = e.device;
    // Both fields start as the requested unit, but the driver's answer below replaces CalMode
    // only. A later difference between CalMode and the requested unit therefore shows that the
    // driver did not take it, which is what TakeSavedUnit checks.
    d.AmplitudeUnit = static_cast<int16_t>(unit);
    d.CalMode = static_cast<int16_t>(unit);
    // The buffers start filled with nulls and the copies stop one character short, because
    // std::string::copy adds no terminating null itself.
    char refFile[kNameChars] = {}, binRefFile[kNameChars] = {};
    d.RefFile.copy(refFile, kNameChars - 1);
    d.BinRefFile.copy(binRefFile, kNameChars - 1);
    e.driver.Call(&DriverTable::VRN_ChangeCompensation, &d.DegK, &d.Multiplier, &d.CalMode, &d.BgndMode,
                  &d.RefMode, refFile, binRefFile);
    e.driver.Call(&DriverTable::VRN_GetCompensation, &d.DegK, &d.Multiplier, &d.CalMode, &d.BgndMode,
                  &d.RefMode, refFile, binRefFile);
    refFile[kNameChars - 1] = binRefFile[kNameChars - 1] = '\0';
    // The names are taken from the driver's answer, as it may have settled on another file;
    // SetCalUnits then checks whether the file named here exists.
    d.RefFile = refFile;
    d.BinRefFile = binRefFile;
}

}  // namespace

float SetIntegrationTime(CLumo32View& view, float seconds) {
    // With no devices in the view the requested time is returned unchanged; with several, the time
    // of the last one is returned.
    float readBack = seconds;
    for (ViewDeviceRef& e : view.ViewDevices()) {
        e.driver.Call(&DriverTable::VRN_USB2_EndThread);
        // The record holds the requested time until the driver's reading replaces it below, so it
        // has a usable value even if the driver writes none.
        e.device.IntegrationTime = seconds;
        float time = seconds, second = 0.0f;
        e.driver.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        e.driver.Call(&DriverTable::VRN_GetIntegrateTime, &e.device.IntegrationTime, &e.device.SecondTime);
        readBack = e.device.IntegrationTime;
    }
    // A background taken at the time left behind is said at once.
    view.RefreshReferenceNote();
    return readBack;
}

// Finer than any unit's integration timer counts.
constexpr double kTimerStepSeconds = 1e-6;

std::optional<float> ApplyTypedIntegrationTime(CLumo32View& view, std::optional<double> requested) {
    // Written as not greater than 0 so that a value that is not a number is refused as well. The
    // upper bound keeps infinity and values too large for a float out of the cast below.
    if (!requested || !(*requested > 0.0) || *requested > FLT_MAX) {
        plat::MessageBox("The integration time must be a number of seconds greater than 0.", "Integration Time",
                         plat::MB_OK);
        return std::nullopt;
    }
    // The time is applied first and judged afterwards by what the unit reports. For 0.1 s the
    // allowance is 1 percent, 0.001 s: 0.1005 passes silently and 0.05 brings the message. For
    // 0.00001 s, 1 percent would be finer than the timer step, so the step of 0.000001 s is
    // allowed instead.
    const float inForce = SetIntegrationTime(view, static_cast<float>(*requested));
    // The unit's timer steps leave a requested time off by a little; more than this, the unit's range held it
    // (a time below the shortest included, however small).
    if (std::fabs(inForce - *requested) > std::max(0.01 * *requested, kTimerStepSeconds))
        plat::MessageBox(
            plat::ShownFormat("%g s is outside the unit's integration time range.\r\nThe unit now "
                              "integrates for %.6f s.",
                              *requested, static_cast<double>(inForce)),
            "Integration Time", plat::MB_OK);
    return inForce;
}

void SetAveraging(CLumo32View& view, int count) {
    // The driver takes a 16-bit count. A count of 0 becomes 1 and 40000 becomes 32767; without the
    // limit, 40000 would turn negative in the cast.
    const int16_t samples = static_cast<int16_t>(std::clamp(count, 1, static_cast<int>(INT16_MAX)));
    for (ViewDeviceRef& e : view.ViewDevices()) {
        // The running average is cleared before the new count is set, with a pause after each call
        // for the unit to follow.
        e.driver.Call(&DriverTable::VRN_ResetAverage);
        plat::Sleep(50);
        e.device.AvgSamples = samples;
        e.driver.Call(&DriverTable::VRN_SetupAveraging, samples);
        plat::Sleep(50);
    }
}

void SetExtTriggerSensor(CLumo32View& view, int on) {
    for (ViewDeviceRef& e : view.ViewDevices()) SetSensor(e, on);
}

void ApplyTriggerToDevices(CLumo32View& view, int mode, int fillValue) {
    for (ViewDeviceRef& e : view.ViewDevices()) {
        // Stored first, because ApplyBufferingAndMode reads the mode from the record and not from
        // a parameter.
        e.device.TriggerMode = static_cast<int16_t>(mode);
        e.driver.Call(&DriverTable::VRN_USB2_EndThread);
        if (e.device.SetupInfo.unitClass == kUnitClassArea)
            e.driver.Call(&DriverTable::VRN_AreaBinAllRows, e.device.AreaBinAllRows);
        ApplyBufferingAndMode(e, fillValue);
    }
}

bool ApplyTriggerSettings(CLumo32View& view, int fillValue, int triggerMode, int fillDisplay) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return false;
    const DeviceState& d = devices[0].device;
    // The requested mode may not suit the fill value or the detector, so ComputeTriggerMode works
    // out the mode, buffer and averaging that are used from here on.
    const TriggerComputation mode =
        ComputeTriggerMode(d.SetupInfo.unitClass == kUnitClassArea, triggerMode, fillValue, fillDisplay,
                           d.HiSpeed ? 1 : 0, d.HiSpeed ? d.ExtTriggerSensor : 0);
    // A refusal comes before the first change, so the view and the devices stay as they were.
    if (mode.result != plat::IDOK) return false;
    // The view and the devices get the same computed buffer value, not the one passed in, so the
    // display and the driver agree.
    view.SetBufferDisplay(mode.buffer, mode.averaging);
    ApplyTriggerToDevices(view, mode.mode, mode.buffer);
    return true;
}

void ReprocessLastSpectrum(CLumo32View& view) {
    for (ViewDeviceRef& e : view.ViewDevices()) {
        DeviceState& d = e.device;
        // A device whose buffers were not allocated is left out, since the driver would have no
        // valid memory to read from or write to.
        if (d.InternalArray(2).empty() || d.Spectrum().empty() || d.LiveSpectrum().empty()) continue;
        e.driver.Call(&DriverTable::VRN_ChangeNoBoard, 1);
        // Array 2 from the record is given back to the driver, so that the read below yields the
        // last spectrum under the present settings without a new acquisition.
        e.driver.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(d.InternalArray(2).data()), 2,
                      static_cast<int*>(nullptr));
        e.driver.Call(&DriverTable::VRN_SetupAveraging, static_cast<int16_t>(2));
        e.driver.Call(&DriverTable::VRN_ReadData, d.Spectrum().data(), d.LiveSpectrum().data(), &d.NumPoints);
        // The count comes from the driver, so it is held between 0 and the size of the spectrum
        // buffers before other code uses it as a length.
        d.NumPoints = std::clamp(d.NumPoints, 0, static_cast<int>(kSpectrumPoints));
        e.driver.Call(&DriverTable::VRN_ChangeNoBoard, 0);
        // The count of 2 was set only for the read above. The device's own count is put back, and
        // the average is cleared so that the reprocessed data does not run into the next live
        // spectra.
        e.driver.Call(&DriverTable::VRN_SetupAveraging, d.AvgSamples);
        e.driver.Call(&DriverTable::VRN_ResetAverage);
    }
}

const char* YAxisLabel(int unit) {
    switch (unit) {
        case 0: return "Raw A/D Counts";
        case 1: return "A/D Counts (Subtract Background)";
        case 2: return "Percent";
        case 3: return "Absorbance Units (AU)";
        case 4: return "Decibels (dB)";
        case 7: return "Watts/sq m";
        // Units 5 and 6 have no case here and so read "Counts"; for unit 6 the overload below
        // first looks in the calibration file.
        default: return "Counts";
    }
}

std::string YAxisLabel(const DeviceState& device) {
    if (device.AmplitudeUnit != 6) return YAxisLabel(device.AmplitudeUnit);
    // The external calibration file names its own unit.
    std::string units;
    // Without a file name, or without a "Units" entry in the file, the label falls back to
    // "Counts".
    if (!device.RefFile.empty() && FindHeaderValue(device.RefFile, "Units", units)) return units;
    return "Counts";
}

int SetCalUnits(CLumo32View& view, int unit, bool keepScale) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return unit;
    // The first device stands for the view: its unit decides whether this is a change, and the
    // terms kept for the conversion are taken from it.
    const int oldUnit = devices[0].device.AmplitudeUnit;
    const bool convert = view.ConvertTraces() > 0 && oldUnit != unit;
    // The old unit's terms as the device has them now, before the change replaces them.
    if (convert) KeepUnitTerms(devices[0].device, devices[0].driver);
    for (ViewDeviceRef& e : devices) ChangeCompensation(e, unit);
    // The driver asks for an external calibration file it cannot find; a cancelled question leaves the unit
    // without one, so the unit that was in force is put back.
    if (unit == kExternalCalibration && oldUnit != kExternalCalibration &&
        std::any_of(devices.begin(), devices.end(),
                    [](const ViewDeviceRef& e) { return !plat::FileExists(e.device.RefFile); })) {
        // ChangeCompensation runs again with the old unit on the same devices, so a device that
        // did find its file goes back too and the view keeps a single unit.
        for (ViewDeviceRef& e : devices) ChangeCompensation(e, oldUnit);
        // Returning here skips the unsaved mark, the reprocessing and the trace conversion, none
        // of which is needed when the old unit stays. Callers can tell the outcome from the
        // returned unit.
        return oldUnit;
    }
    // The unit is one of the settings the setup file keeps.
    if (unit != oldUnit)
        for (ViewDeviceRef& e : devices) e.device.UnsavedSetup |= kSetupChangeUnit;
    // Runs after the driver has the new unit and before the traces are converted, since
    // ConvertTraceUnits fetches the driver's arrays afresh.
    ReprocessLastSpectrum(view);
    if (view.Chart()) ChartSetString(view.Chart(), chartprop::YLabel, YAxisLabel(devices[0].device).c_str());
    if (convert) {
        // Points the new unit holds no value for are said, as they will not come back on the next change.
        const std::string lost =
            PointsWithoutValueText(ConvertTraceUnits(view, oldUnit), YAxisLabel(devices[0].device));
        if (!lost.empty()) SayInStatusBar(lost);
        PlotTraceData(view);
    }
    // The hint tells the views whether stored traces were converted or only the unit changed.
    if (CLumo32Doc* doc = view.GetDocument()) doc->UpdateAllViews(nullptr, convert ? kHintTracesConverted : 0);
    if (!keepScale) view.OnZoomDefault();
    return unit;
}

bool TakeSavedUnit(CLumo32View& view, int unit) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return false;
    const int oldUnit = devices[0].device.AmplitudeUnit;
    // The unit is already in force, so this counts as success and nothing is sent or marked as
    // unsaved.
    if (unit == oldUnit) return true;
    // A device running on another unit than its setup file names was left in it on purpose at the load (a
    // background or reference it refused): the graph's unit does not put back what the load gave up.
    if (const CLumo32Doc* doc = view.GetDocument()) {
        for (const ViewDeviceRef& e : devices) {
            const std::string setup = plat::ResolvePath(doc->SetupFileInUse(e.index));
            // A setup file without a CalMode entry gives -1, which differs from a device unit of 0
            // or more, so the graph's unit is then not taken.
            const int saved =
                static_cast<int>(plat::GetPrivateProfileInt("Setup", "CalMode", -1, setup.c_str()));
            if (saved != e.device.AmplitudeUnit) return false;
        }
    }
    for (ViewDeviceRef& e : devices) ChangeCompensation(e, unit);
    // A unit a driver does not compute in leaves every device in the one its setup gave.
    if (std::any_of(devices.begin(), devices.end(),
                    [&](const ViewDeviceRef& e) { return e.device.CalMode != unit; })) {
        // One device that did not take the unit is enough to put them all back, so the devices of
        // a view do not end up in different units.
        for (ViewDeviceRef& e : devices) ChangeCompensation(e, oldUnit);
        return false;
    }
    // The setup on disk holds the other unit: Exit asks about this one.
    for (ViewDeviceRef& e : devices) e.device.UnsavedSetup |= kSetupChangeUnit;
    return true;
}

void AddDeviceSettingsCommands(CLumo32View& view) {
    // The handlers keep this pointer, so they may run only while the view exists; they are
    // registered with that same view.
    CLumo32View* v = &view;
    // The command and its menu update both hold this pointer, so they share one flag, which lives
    // as long as either of them.
    auto gain = std::make_shared<NirGain>();
    // The device is looked up when a handler runs, not now, so the menu follows a change of the
    // current device. The result may be null, and the users below check for that.
    auto current = [v]() -> DeviceState* { return v->CurrentDevice(); };
    view.OnCommand(ID_INTEGRATION_TIME, [v] { OnIntegrationTime(*v); });
    view.OnCommand(ID_SAMPLE_AVERAGING, [v] { OnSampleAveraging(*v); });
    view.OnCommand(ID_TRIGGER_MODE, [v] { OnTriggerMode(*v); });
    view.OnCommand(ID_TEMPERATURE_SETPOINT, [v] { OnTemperatureSetpoint(*v); });
    view.OnCommand(ID_CHANGE_OFFSET, [v] { OnChangeOffset(*v); });
    view.OnCommand(ID_SAVE_SETUP, [v] { OnSaveSetup(*v); });
    view.OnCommand(ID_OPEN_SETUP_FLASH, [v] { OnOpenSetupFromFlash(*v); });
    view.OnCommand(ID_OPEN_SETUP, [v] { OnOpenSetup(*v); });
    view.OnCommand(ID_AMPLITUDE_CALIBRATION, [v] { OnAmplitudeCalibration(*v); });
    view.OnCommand(ID_SAVE_SETUP_FLASH, [v] { OnSaveSetupToFlash(*v); });
    view.OnCommand(ID_ERASE_FLASH, [v] { OnEraseFlash(*v); });
    view.OnCommand(ID_NIR_HIGH_GAIN, [v, gain] { OnNirHighGain(*v, *gain); });
    view.OnCommand(ID_FREE_RUNNING, [v] { OnFreeRunning(*v); });
    view.OnCommand(ID_HIGH_SPEED_PLOTTING, [v] { OnHighSpeedPlotting(*v); });
    view.OnCommand(ID_SET_BUFFER_SIZE, [v] { OnSetBufferSize(*v); });
    view.OnCommand(ID_STORE_REF_BG, [v] { OnStoreRefBg(*v); });
    // The current device's flag is reversed, and the result is sent to the whole view, so devices
    // that differed before end up with the same setting.
    view.OnCommand(ID_USE_EXT_TRIGGER_SENSOR, [v, current] {
        DeviceState* d = current();
        if (!d) return;
        d->ExtTriggerSensor = d->ExtTriggerSensor ? 0 : 1;
        SetExtTriggerSensor(*v, d->ExtTriggerSensor);
    });

    // The flash commands are offered only in views of kind 1; the handlers check for joined views
    // separately, because the same device may also be shown in one.
    view.OnUpdateCommandUI(ID_OPEN_SETUP_FLASH, [v](ui::CCmdUI& ui) { ui.Enable(v->ViewKind() == 1); });
    view.OnUpdateCommandUI(ID_SAVE_SETUP_FLASH, [v](ui::CCmdUI& ui) {
        ui.Enable(v->ViewKind() == 1 && Settings().Calversion == kCalibrationEdition);
    });
    // Only the calibration edition erases the flash: elsewhere the entry is greyed, not silently idle.
    view.OnUpdateCommandUI(ID_ERASE_FLASH,
                           [](ui::CCmdUI& ui) { ui.Enable(Settings().Calversion == kCalibrationEdition); });
    view.OnUpdateCommandUI(ID_NIR_HIGH_GAIN, [current, gain](ui::CCmdUI& ui) {
        DeviceState* d = current();
        // Needs a current device of the NIR class; the tick shows the register last chosen through
        // this view, not a value read from the unit.
        ui.Enable(d && d->SetupInfo.unitClass == kUnitClassNir);
        ui.SetCheck(gain->on);
    });
    view.OnUpdateCommandUI(ID_FREE_RUNNING, [current](ui::CCmdUI& ui) {
        DeviceState* d = current();
        // Only devices served by the Vrn32 driver can be switched. The null check stands first
        // because the device number is read from the record.
        ui.Enable(d && ServedByVrn32(Registry(), d->DeviceNum));
        ui.SetCheck(d && d->FreeRunning ? 1 : 0);
    });
    view.OnUpdateCommandUI(ID_HIGH_SPEED_PLOTTING, [v](ui::CCmdUI& ui) {
        // Enabled without a look at the device, since the setting belongs to the view and its
        // chart.
        ui.Enable();
        ui.SetCheck(v->PlottingThreshold() != kNormalThreshold ? 1 : 0);
    });
    view.OnUpdateCommandUI(ID_USE_EXT_TRIGGER_SENSOR, [current](ui::CCmdUI& ui) {
        DeviceState* d = current();
        ui.Enable(d != nullptr);
        ui.SetCheck(d && d->ExtTriggerSensor ? 1 : 0);
    });
}
