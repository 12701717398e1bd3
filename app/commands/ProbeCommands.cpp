/*
 * Handles the menu commands for the probe, its lamps, fan and paddle, the dual-beam reference, and
 * a few diagnostic readings. A handler asks the view for its devices afresh, returns quietly when
 * there are none, and then calls the driver through the DriverTable entries of one device or of
 * all of them. AddProbeCommands binds the handlers and the menu-state callbacks to the view. State
 * is kept in three places: the view holds probe mode and reference flag, DeviceState caches what
 * the driver reported, and one ProbeSwitches object shared by the callbacks holds the toggles.
 * Lamp checks come from the hardware register, fan and paddle checks from those toggles.
 */
#include "ProbeCommands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <span>

#include "AcquisitionSettingDlgs.h"
#include "AppSettings.h"
#include "ChartTransfer.h"
#include "DeviceRegistry.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "FileText.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "OsVersionCode.h"
#include "Resource.h"
#include "StatusPane.h"
#include "TraceFile.h"
#include "TraceHeader.h"
#include "ValueDlg.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "ui/Frame.h"
#include "ui/WinApp.h"

namespace {

// Probe command register bits; the reference bit's sense depends on the probe mode.
constexpr int kLamp1Off = 1, kLamp2Off = 2, kReferenceBit = 4;
// In this mode a set reference bit means the reference is on, the reverse of the other nonzero
// modes, and the fan command goes to the external source instead.
constexpr int kRamanProbe = 9;
// Passed to VRN_ProbeReference where the ordinary toggle passes 0 or 1.
constexpr int kReferenceTest = 2;
// Prefilled in all three fan prompts, the two temperatures as well as the configuration.
constexpr float kFanDefault = -127.0f;
// The probe modes the value prompt offers, as its text says; the Raman probe (9) is a choice of Probe Settings.
constexpr int kHighestPromptedProbeMode = kRamanProbe - 1;
// The unit takes the fan temperatures' whole degrees as a signed byte, the DAC counts as a 16-bit word: anything
// wider would wrap. The fan controller's configuration is a register of one byte, given signed (its default,
// -127) or not.
constexpr int kLowestFanDegrees = -128, kHighestFanDegrees = 127;
constexpr int kLowestFanConfig = -128, kHighestFanConfig = 255;
constexpr int kHighestWord = 65535;

// Switch flags of one view's probe.
struct ProbeSwitches {
    // The lamp flags are recomputed from the register at each command, so the stored value is just
    // what was last sent.
    int lamp1 = 0;
    int lamp2 = 0;
    // Set again from the register before each toggle except in probe mode 0, where this flag is
    // the sole memory of the state.
    int referenceTest = 0;
    // Toggled without reading anything back from the unit; it starts at off for each view.
    int fan = 0;
    // Follows the last VRN_InitPaddle result; OnRefPaddle refuses to send anything while it is 0.
    int paddleEnabled = 0;
    // 1 once '3' was sent successfully, so that '4' comes next; it changes only after a command
    // the driver accepted.
    int paddleState = 0;
};

// Besides returning the register it refreshes the copy in DeviceState, so a call whose result is
// dropped still updates ProbeCmndReg.
int ReadRegister(ViewDeviceRef& e) {
    e.device.ProbeCmndReg = e.driver.Call(&DriverTable::VRN_GetProbeCmndReg);
    return e.device.ProbeCmndReg;
}

// Whether the probe reference is on as the register shows it; mode 0 keeps the view's own flag.
int ReferenceOn(int probeMode, int reg, int viewFlag) {
    // With the register at 4 the Raman probe gives 1 while mode 3 gives 0; with the register at 0
    // the answers swap. Callers must therefore pass the mode the unit really runs in.
    if (probeMode == kRamanProbe) return (reg & kReferenceBit) ? 1 : 0;
    if (probeMode != 0) return (reg & kReferenceBit) ? 0 : 1;
    return viewFlag;
}

// Internal arrays the dual-beam commands read back.
constexpr int kWavelengthArray = 3;
constexpr int kDualbeamCorrectedArray = 9;

// Reads internal array `selector` into `into`, as long as the driver writes; the points the unit uses.
int ReadArrayInto(const ViewDeviceRef& e, int selector, std::span<float> into) {
    // The count goes in as the size of the span, and what the driver leaves in it is not read. The
    // result comes from NumPoints, held between 0 and the span's size: 2048 points in a span of
    // 4096 give 2048, and a negative NumPoints gives 0.
    int count = static_cast<int>(into.size());
    e.driver.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(into.data()), &count, selector,
                  static_cast<int*>(nullptr));
    return static_cast<int>(std::min(static_cast<size_t>(std::max(e.device.NumPoints, 0)), into.size()));
}

// The points the unit uses, from one of the device's arrays into another.
void CopyPoints(std::span<const float> from, std::span<float> to, const DeviceState& d) {
    // The clamp is needed because first() must not be asked for more than the span holds, and a
    // negative NumPoints cast to size_t would become a huge count.
    CopyClamped(from.first(std::min(static_cast<size_t>(std::max(d.NumPoints, 0)), from.size())), to);
}

// The counterpart of ReadArrayInto. No length goes with the pointer, so the driver alone decides
// how much it reads; callers check that their span is not empty before passing its data.
void LoadInternalArray(const ViewDeviceRef& e, float* values, int selector) {
    e.driver.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(values), selector,
                  static_cast<int*>(nullptr));
}

// The dual-beam reference input is measured at its own integration time against its own background.
void DualbeamProbeReference(CLumo32View& view, ViewDeviceRef& e) {
    // Toggles between the two inputs of the first device. Switching on moves the optics, changes
    // to the reference integration time and sees to a background for it; switching off restores
    // the normal time and puts the dual-beam buffer back into array 0, here and in the driver.
    DeviceState& d = e.device;
    const DriverTable& t = e.driver;
    // The flag is flipped first because the switches and the branch below all follow its new
    // value.
    view.SetProbeFlag(view.ProbeFlag() ? 0 : 1);
    const int on = view.ProbeFlag();
    // The two optic switches get opposite values: 0 and 1 when the reference goes on, 1 and 0 when
    // it goes off.
    t.Call(&DriverTable::VRN_OpticSwitch, on ? 0 : 1);
    t.Call(&DriverTable::VRN_OpticSwitch2, on);
    const std::span<float> spectrum = d.InternalArray(0);
    const std::span<float> dualbeam = d.DualbeamReference();
    auto* frame = dynamic_cast<CMainFrame*>(ui::AfxGetApp() ? ui::AfxGetApp()->m_pMainWnd : nullptr);
    if (on) {
        CopyPoints(d.InternalArray(1), dualbeam, d);
        float time = 0.0f, second = 0.0f;
        // This reading is needed for `second`, which is handed back unchanged when the integration
        // time is altered below.
        t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        if (!dualbeam.empty()) ReadArrayInto(e, kDualbeamCorrectedArray, dualbeam);
        // RefInputIntTime is in milliseconds and the driver call takes thousandths of it: 250
        // becomes 0.25.
        float refTime = static_cast<float>(d.RefInputIntTime) / 1000.0f;
        t.Call(&DriverTable::VRN_ChangeIntTime, &refTime, &second);
        // Leaves the unit 20 ms after the change of integration time before a background is loaded
        // or acquired.
        plat::Sleep(20);
        // With a background already held and no reference pending the user is not asked.
        // Otherwise, also when there is no main frame, the question comes up; answering No leaves
        // the background alone, but the reference integration time stays in force.
        if (frame && frame->DualbeamBackground() && !frame->DualbeamRefPending()) {
            if (!dualbeam.empty()) LoadInternalArray(e, dualbeam.data(), 0);
            CopyPoints(dualbeam, spectrum, d);
        } else if (plat::MessageBox("Acquire Background at reference integration time?",
                                    "Ref Input Background", plat::MB_YESNO) == plat::IDYES) {
            if (frame) frame->OnAcquireBackground();
            CopyPoints(spectrum, dualbeam, d);
            if (frame) frame->HoldDualbeamBackground();
        }
    } else {
        // This function does not write IntegrationTime when switching on, so it still holds the
        // normal time to go back to.
        float time = d.IntegrationTime, second = 0.0f;
        t.Call(&DriverTable::VRN_ChangeIntTime, &time, &second);
        plat::Sleep(20);
        CopyPoints(dualbeam, spectrum, d);
        // Must follow the copy: it sends the contents of `spectrum`, so that the driver's array 0
        // agrees with the program's.
        if (!spectrum.empty()) LoadInternalArray(e, spectrum.data(), 0);
    }
}

// The first device decides for the whole view. In dual-beam mode it alone is switched; otherwise
// its register gives the present state and the opposite is sent to every device, which brings
// units that had drifted apart back into step. In mode 3 with the register at 4 the reference
// counts as off, so all of them receive 1.
void OnProbeReference(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    if (devices[0].device.DualbeamMode) {
        DualbeamProbeReference(view, devices[0]);
        return;
    }
    const int reg = ReadRegister(devices[0]);
    view.SetProbeFlag(ReferenceOn(view.ProbeMode(), reg, view.ProbeFlag()) ? 0 : 1);
    for (ViewDeviceRef& e : devices) e.driver.Call(&DriverTable::VRN_ProbeReference, view.ProbeFlag());
}

// The register bits say "off", so the masked bit is directly the new state: a register of 1 means
// lamp 1 is dark and gives flag 1, a register of 2 means lamp 1 is lit and gives 0. The first
// device's reading sets the value for every device. An `offBit` other than kLamp1Off selects the
// lamp 2 call.
void OnProbeLamp(CLumo32View& view, int offBit, int& flag) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    flag = (ReadRegister(devices[0]) & offBit) ? 1 : 0;  // the lamp was off: turn it on
    for (ViewDeviceRef& e : devices)
        e.driver.Call(offBit == kLamp1Off ? &DriverTable::VRN_ProbeLamp1 : &DriverTable::VRN_ProbeLamp2, flag);
}

// The mode is kept in the view, in each DeviceState and in the unit. Change it through here so the
// three agree, since ReferenceOn and the menu states interpret the register by the view's copy.
void ChangeProbeMode(CLumo32View& view, int mode) {
    view.SetProbeMode(mode);
    for (ViewDeviceRef& e : view.ViewDevices()) {
        e.device.ProbeMode = mode;
        e.driver.Call(&DriverTable::VRN_ChangeProbeMode, mode);
    }
}

void OnProbeSettings(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    // The unit is asked first, so the dialog opens on the mode really in use. The view keeps that
    // reading even if the dialog is cancelled.
    view.SetProbeMode(devices[0].driver.Call(&DriverTable::VRN_GetProbeMode));
    CProbeSettingsDlg dialog(&view);
    dialog.m_ProbeMode = view.ProbeMode();
    // A negative mode is treated like Cancel: nothing is sent to the devices.
    if (dialog.DoModal() != plat::IDOK || dialog.m_ProbeMode < 0) return;
    ChangeProbeMode(view, dialog.m_ProbeMode);
}

void OnProbeMode(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    // Takes over the unit's mode before prompting, as OnProbeSettings does. A unit in mode 9 thus
    // prefills 9, which lies beyond the range accepted below and has to be lowered before OK
    // changes anything.
    view.SetProbeMode(devices[0].driver.Call(&DriverTable::VRN_GetProbeMode));
    const std::optional<float> value =
        AskValue(&view, "Enter Probe Mode (0-8):", "Probe Mode", static_cast<float>(view.ProbeMode()));
    if (!value) return;
    if (const std::optional<int> mode =
            WholeValueIn(*value, Rounding::TowardZero, 0, kHighestPromptedProbeMode, "Probe mode", "Probe Mode"))
        ChangeProbeMode(view, *mode);
}

// Whether a probe mode drives lamp 1 or 2: modes 0 and 4 disable every probe function, 1 and 5 enable lamp 1
// only, 2 and 6 lamp 2 only (the Probe Settings dialog names them so); the other modes may use either.
bool ProbeModeHasLamp(int mode, int lamp) {
    // Used for enabling the lamp menu items, not by the lamp command itself. Modes 3, 7, 8 and 9
    // reach the default.
    switch (mode) {
        case 0:
        case 4:
            return false;
        case 1:
        case 5:
            return lamp == 1;
        case 2:
        case 6:
            return lamp == 2;
        default:
            return true;
    }
}

// Writes to pane 0 of the main window and does nothing while there is no application object or
// main window.
void ShowProbeStatus(const std::string& text) {
    if (ui::CWinApp* app = ui::AfxGetApp(); app && app->m_pMainWnd) app->m_pMainWnd->SetPaneText(0, text);
}

// Switches the first device only. The Raman probe has one call that takes the new state as an
// argument; the other modes have separate calls for on and off.
void OnFanSwitch(CLumo32View& view, ProbeSwitches& s) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    s.fan = s.fan ? 0 : 1;
    const DriverTable& t = devices[0].driver;
    if (view.ProbeMode() == kRamanProbe) {
        t.Call(&DriverTable::VRN_ProbeExtSource, s.fan);
    } else if (s.fan) {
        t.Call(&DriverTable::VRN_Set_FanSwitch_ON);
    } else {
        t.Call(&DriverTable::VRN_Set_FanSwitch_OFF);
    }
    ShowProbeStatus(s.fan ? "Fan / external lamp switch on." : "Fan / external lamp switch off.");
}

void OnFanValue(CLumo32View& view, plat::UINT id) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    // The prompt names what it asks for, and the status bar says what the fan controller was given: its
    // commands report nothing back.
    const char* caption = id == ID_FAN_TOTI ? "Fan Switch Toti" : id == ID_FAN_THYST ? "Fan Switch Thyst"
                                                                                     : "Fan Switch Config";
    // Any id besides the two temperature ids is treated as the configuration, in the label as in
    // the caption above.
    const char* label = id == ID_FAN_TOTI    ? "Fan switch-on temperature (deg C):"
                        : id == ID_FAN_THYST ? "Fan switch hysteresis (deg C):"
                                             : "Fan controller configuration word:";
    const std::optional<float> value = AskValue(&view, label, caption, kFanDefault);
    if (!value) return;
    const DriverTable& t = devices[0].driver;
    // The configuration is sent as the truncated whole number, unlike the temperatures below,
    // which go out as entered.
    if (id == ID_FAN_CONFIG) {
        if (const std::optional<int> config = WholeValueIn(*value, Rounding::TowardZero, kLowestFanConfig,
                                                           kHighestFanConfig, "Fan switch configuration", caption)) {
            t.Call(&DriverTable::VRN_Set_FanCtl_Config, *config);
            ShowProbeStatus(plat::CrtFormat("Fan controller configuration set to %d.", *config));
        }
        return;
    }
    // The whole-degree value serves just as a range check and is then dropped: 35.5 is tested as
    // 35, but 35.5 is what the driver receives and the status bar shows.
    if (!WholeValueIn(*value, Rounding::TowardZero, kLowestFanDegrees, kHighestFanDegrees,
                      id == ID_FAN_TOTI ? "Fan switch temperature" : "Fan switch hysteresis", caption))
        return;
    t.Call(id == ID_FAN_TOTI ? &DriverTable::VRN_Set_FanCtl_Toti : &DriverTable::VRN_Set_FanCtl_Thyst,
           *value);
    ShowProbeStatus(plat::ShownFormat(id == ID_FAN_TOTI ? "Fan switch-on temperature set to %g deg C."
                                                        : "Fan switch hysteresis set to %g deg C.",
                                      static_cast<double>(*value)));
}

// Switches the optic and the probe reference of the first device together, both with the same
// value. It keeps its own flag and leaves the view's probe flag untouched.
void OnTestRefAct(CLumo32View& view, ProbeSwitches& s) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    const int reg = ReadRegister(devices[0]);
    // Outside mode 0 the flag first takes the state the register shows, so the next line inverts
    // the real state rather than a stale one. With the reference bit set it becomes 0 here and 1
    // is sent; in mode 0 the flag simply alternates.
    if (view.ProbeMode() != 0) s.referenceTest = (reg & kReferenceBit) ? 0 : 1;
    s.referenceTest = s.referenceTest ? 0 : 1;
    devices[0].driver.Call(&DriverTable::VRN_OpticSwitch, s.referenceTest);
    devices[0].driver.Call(&DriverTable::VRN_ProbeReference, s.referenceTest);
}

void OnProbeReferenceTest(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    // Called for its side effect of refreshing the first device's cached register; the result is
    // not needed.
    ReadRegister(devices[0]);
    for (ViewDeviceRef& e : devices) e.driver.Call(&DriverTable::VRN_ProbeReference, kReferenceTest);
    // One device is named by its index, several are just counted.
    SayInStatusBar(devices.size() == 1
                       ? plat::CrtFormat("Probe reference test sent to device %d.", devices[0].index)
                       : plat::CrtFormat("Probe reference test sent to %zu devices.", devices.size()));
}

void OnDualbeamMode(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    DeviceState& d = devices[0].device;
    // Fetches the unit's present mode into the cached field, so that the toggle starts from the
    // hardware. OnProbeReference and the menu states later rely on this cached value without
    // asking the unit again.
    devices[0].driver.Call(&DriverTable::VRN_GetDualbeamMode, &d.DualbeamMode);
    d.DualbeamMode = d.DualbeamMode ? 0 : 1;
    devices[0].driver.Call(&DriverTable::VRN_SetupDualbeam, static_cast<int>(d.DualbeamMode));
    view.CheckWavelengthRange();
}

// Writes seven files from one chosen name, each pairing the wavelength axis with one internal
// array of the first device. The name supplies drive, folder and stem: choosing run.dat gives
// run_bg.dat, run_ref.dat and so on.
void OnSaveDualbeamArrays(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    const ViewDeviceRef& e = devices[0];
    plat::FileDialogRequest request;
    request.save = true;
    request.title = plat::CrtFormat("Save Device%i Dualbeam Files", 0);
    request.filter = "Trace (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.defaultExt = "dat";
    request.fileName = e.device.SetupFilename;
    request.flags = 0x2;  // overwrite prompt
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return;
    const plat::PathParts parts = plat::SplitPath(*chosen);
    std::vector<float> x(kInternalArrayPoints), y(kInternalArrayPoints);
    // The point count of the wavelength reading serves for all the files, so each has the same
    // number of rows.
    const int n = ReadArrayInto(e, kWavelengthArray, x);
    const std::pair<int, const char*> arrays[] = {{0, "_bg"},          {1, "_ref"},         {5, "_gaincal"},
                                                  {9, "_dbcorrected"}, {10, "_dbrefratio"}, {11, "_dbref"},
                                                  {2, "_rawcts"}};
    for (const auto& [selector, suffix] : arrays) {
        ReadArrayInto(e, selector, y);
        const std::string name = plat::MakePath(parts.drive, parts.dir, parts.fname + suffix, ".dat");
        // A file that can't be written is reported and the loop goes on, so one failure does not
        // cost the remaining arrays.
        if (!WriteXYPairs(x.data(), y.data(), n, name))
            plat::MessageBox(NotWrittenMessage("Error. Could not write trace data.", name, errno), name,
                             plat::MB_OK);
    }
}

// The unit of the counts an internal array holds, none for the others (axis, ratios, errors).
const char* InternalArrayUnit(int selector) {
    switch (selector) {
        case 0:   // background
        case 2:   // raw counts
        case 4:   // raw reference
        case 8:   // calibration source
        case 11:  // dual-beam reference
        case 12:
        case 13:
        case 14:  // the backgrounds of the dual beam and the calibration source
            return "Raw A/D Counts";
        case 1:  // reference, less its background
        case 9:  // dual-beam corrected reference
            return "A/D Counts (Subtract Background)";
        default:
            return nullptr;
    }
}

// Adds one internal array of the first device to the chart as a new trace. The array is read from
// the driver, the wavelengths come from the copy in DeviceState, and everything beyond the valid
// points is filled with kNoValueMarker.
void OnShowInternalArray(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty() || !view.Chart() || !view.TraceX() || !view.TraceY()) return;
    const ViewDeviceRef& e = devices[0];
    CInternalArrayDlg dialog(&view);
    if (dialog.DoModal() != plat::IDOK || dialog.m_Array < 0) return;
    std::vector<float> y(kInternalArrayPoints);
    // Limited to the chart's points per trace as well as to the unit's, since the trace has to fit
    // the chart.
    const int n = std::min(ReadArrayInto(e, dialog.m_Array, y), view.PointsPerTrace());
    const int points = std::max(view.PointsPerTrace(), n);
    std::vector<float> x(static_cast<size_t>(points), kNoValueMarker);
    y.resize(static_cast<size_t>(std::max(points, static_cast<int>(y.size()))), kNoValueMarker);
    // The driver may have written past the unit's points. With n = 1024 and 2048 points per trace,
    // entries 1024 to 2047 are overwritten with the marker.
    std::fill(y.begin() + n, y.begin() + points, kNoValueMarker);
    const std::span<const float> wavelengths = e.device.InternalArray(kWavelengthArray);
    if (!wavelengths.empty()) std::copy_n(wavelengths.begin(), std::min(static_cast<size_t>(n), wavelengths.size()), x.begin());
    // Makes room by dropping trace 1 and sparing trace 0. It has to happen before the subset count
    // is read below, since that count is the slot for the new trace.
    if (view.TraceCount() >= kMaxTraces) view.DeleteTraces(1, 1);
    const int slot = ChartGetInt(view.Chart(), chartprop::Subsets);
    if (!view.PlaceTrace(x.data(), y.data(), points, slot)) return;
    // The stored spectra are counts whatever unit the device shows: the trace says so when it is saved.
    if (const char* unit = InternalArrayUnit(dialog.m_Array)) view.EditHeader(slot).acquisition.CalUnits = unit;
    view.ResetZoom();
    view.Redraw();
}

// Just stores the time; no driver call is made here. It takes effect the next time
// DualbeamProbeReference switches the reference on. The lower limit of 1 ms rules out a zero
// integration time.
void OnRefInputIntTime(CLumo32View& view) {
    DeviceState* d = view.CurrentDevice();
    if (!d) return;
    CValueDlg dialog(&view);
    // Kept in milliseconds, as the reference-input acquisition reads it.
    dialog.m_Label = "Reference Input Integration Time (ms)";
    dialog.m_Caption = "Reference Input Integration Time";
    dialog.m_Value = static_cast<float>(d->RefInputIntTime);
    if (dialog.DoModal() != plat::IDOK) return;
    if (const std::optional<int> time =
            WholeValueIn(dialog.m_Value, Rounding::TowardZero, 1, INT_MAX,
                         "Reference input integration time (ms)", dialog.m_Caption))
        d->RefInputIntTime = *time;
}

// Sends a raw count to the first device. The entry is cut to a whole number and must lie in 0 to
// 65535: 70000 is turned down rather than wrapping to 4464 in a 16-bit word.
void OnSetDacCounts(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    const std::optional<float> value =
        AskValue(&view, "Enter DAC Command Counts", "Enter DAC Command Counts", 0.0f);
    if (!value) return;
    const std::optional<int> counts = WholeValueIn(*value, Rounding::TowardZero, 0, kHighestWord,
                                                   "DAC command counts", "Enter DAC Command Counts");
    if (!counts) return;
    // Older driver copies lack the export; then there is nothing to do.
    auto setDacCounts = plat::GetProc<int (*)(int)>(devices[0].driver.module, "VRN_SetDacCounts");
    if (setDacCounts) setDacCounts(*counts);
}

void OnShowUsb2Counters(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    int counters[2] = {};
    // A nonzero result means the counters were filled in; 0 means the unit has none to report.
    if (devices[0].driver.Call(&DriverTable::VRN_USB2_GetCounters, counters) != 0) {
        plat::MessageBox(plat::CrtFormat("FullCounter = %d\r\nIbnCounter = %d", counters[0], counters[1]), "Lumo32",
                         plat::MB_OK);
    } else {
        // The first line names the unit's endpoint; the second says it as the user sees it.
        plat::MessageBox("not available - not using EP2\r\nThis unit's connection keeps no transfer counters.",
                         "Lumo32", plat::MB_OK);
    }
}

// Vref counts of the 12-bit converter over its 10 V span.
constexpr double kVoltsPerCount = 0.00244140625;

// Shows the readings device by device. Cancel moves on to the next device, while OK writes the
// Vref enable to the device shown and ends the command, so later devices are not visited.
void OnTecVref(CLumo32View& view) {
    for (ViewDeviceRef& e : view.ViewDevices()) {
        const DriverTable& t = e.driver;
        float array = 0, board = 0, teca = 0, ext = 0, vref = 0;
        // The first reading refreshes the cached channels; the second is the one shown.
        t.Call(&DriverTable::VRN_ReadMuxAll, &array, &board, &teca, &ext, &vref, 0);
        t.Call(&DriverTable::VRN_ReadMuxAll, &array, &board, &teca, &ext, &vref, 1);
        float setpoint = 0.0f;
        int cooler = 0;
        t.Call(&DriverTable::VRN_GetCCDTempCommand, &setpoint, &cooler);
        CTecVrefDlg dialog(&view);
        // Vref appears twice, in volts and in counts: 2048 counts give 5.000 in the fifth field
        // and 2048.000 in the sixth.
        const double shown[6] = {array, board, teca, ext, static_cast<double>(vref) * kVoltsPerCount, vref};
        for (int i = 0; i < 6; ++i) dialog.m_Readings[i] = plat::CrtFormat("%.3f", shown[i]);
        dialog.m_Readings[6] = plat::CrtFormat("%.1f", static_cast<double>(setpoint));
        dialog.m_Enable = t.Call(&DriverTable::VRN_GetVRefEn) ? 1 : 0;
        if (dialog.DoModal() != plat::IDOK) continue;
        t.Call(&DriverTable::VRN_VRefEnable, dialog.m_Enable ? 1 : 0);
        return;
    }
}

// The serial reference paddle: '3' moves it in, '4' out.
void OnRefPaddle(CLumo32View& view, ProbeSwitches& s) {
    // The position is known only from the commands sent, which alternate with paddleState: 0 sends
    // '3', 1 sends '4'. The driver gets the character code, not the number 3 or 4.
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    if (!s.paddleEnabled) {
        plat::MessageBox("Paddle not enabled.", "Error", plat::MB_OK);
        return;
    }
    const int command = s.paddleState ? '4' : '3';
    if (devices[0].driver.Call(&DriverTable::VRN_OutputPaddle, command) == 0) {
        // The paddle did not move: its state stays what it was.
        plat::MessageBox("Could not output paddle command.", "Error", plat::MB_OK);
        return;
    }
    s.paddleState = s.paddleState ? 0 : 1;
}

// Opens the paddle's serial port through the first device's driver, offering port 1. A failed
// attempt also clears an earlier success, after which OnRefPaddle refuses to work. The remembered
// paddle position is left alone.
void OnEnableSerialPaddle(CLumo32View& view, ProbeSwitches& s) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    if (devices.empty()) return;
    CComPortDlg dialog(&view);
    dialog.m_Port = 1;
    if (dialog.DoModal() != plat::IDOK || dialog.m_Port < 0) return;
    if (devices[0].driver.Call(&DriverTable::VRN_InitPaddle, dialog.m_Port) != 0) {
        s.paddleEnabled = 1;
        plat::MessageBox("Paddle enabled successfully", "Success", plat::MB_OK);
    } else {
        s.paddleEnabled = 0;
        plat::MessageBox("Could not enable paddle", "Error", plat::MB_OK);
    }
}

// False for a null device, so Probe Settings is greyed out when the view has none.
bool PortOrUsb(const DeviceState* d) {
    return d && ServedByVrn32(Registry(), d->DeviceNum);
}

// Reads the hardware at every call, so a menu update that uses it costs a driver call. Without a
// device it returns 0, a register with no bit set.
int CurrentRegister(CLumo32View& view) {
    std::vector<ViewDeviceRef> devices = view.ViewDevices();
    return devices.empty() ? 0 : ReadRegister(devices[0]);
}

}  // namespace

// Binds commands and menu states once per view. The callbacks hold a plain pointer to the view, so
// the view must outlive them.
void AddProbeCommands(CLumo32View& view) {
    CLumo32View* v = &view;
    // The callbacks capture this pointer by value and so share one set of flags, which lives as
    // long as the last of them. Each view has its own set.
    auto s = std::make_shared<ProbeSwitches>();
    view.OnCommand(ID_PROBE_REFERENCE, [v] { OnProbeReference(*v); });
    view.OnCommand(ID_PROBE_LAMP1, [v, s] { OnProbeLamp(*v, kLamp1Off, s->lamp1); });
    view.OnCommand(ID_PROBE_LAMP2, [v, s] { OnProbeLamp(*v, kLamp2Off, s->lamp2); });
    view.OnCommand(ID_PROBE_SETTINGS, [v] { OnProbeSettings(*v); });
    view.OnCommand(ID_PROBE_MODE, [v] { OnProbeMode(*v); });
    view.OnCommand(ID_FAN_SWITCH, [v, s] { OnFanSwitch(*v, *s); });
    // The id is captured by value because the loop variable is gone by the time the command runs.
    for (plat::UINT id : {ID_FAN_TOTI, ID_FAN_THYST, ID_FAN_CONFIG})
        view.OnCommand(id, [v, id] { OnFanValue(*v, id); });
    view.OnCommand(ID_TEST_REF_ACT, [v, s] { OnTestRefAct(*v, *s); });
    view.OnCommand(ID_PROBE_REFERENCE_TEST, [v] { OnProbeReferenceTest(*v); });
    view.OnCommand(ID_DUALBEAM_MODE, [v] { OnDualbeamMode(*v); });
    view.OnCommand(ID_REF_INPUT_INT_TIME, [v] { OnRefInputIntTime(*v); });
    view.OnCommand(ID_SET_DAC_COUNTS, [v] { OnSetDacCounts(*v); });
    view.OnCommand(ID_REF_PADDLE, [v, s] { OnRefPaddle(*v, *s); });
    view.OnCommand(ID_ENABLE_SERIAL_PADDLE, [v, s] { OnEnableSerialPaddle(*v, *s); });
    view.OnCommand(ID_SAVE_DUALBEAM_ARRAYS, [v] { OnSaveDualbeamArrays(*v); });
    view.OnCommand(ID_SHOW_INTERNAL_ARRAY, [v] { OnShowInternalArray(*v); });
    view.OnCommand(ID_TEC_VREF, [v] { OnTecVref(*v); });
    view.OnCommand(ID_SHOW_USB2_COUNTERS, [v] { OnShowUsb2Counters(*v); });
    view.OnCommand(ID_RESET_USB2_COUNTERS, [v] {
        std::vector<ViewDeviceRef> devices = v->ViewDevices();
        if (devices.empty()) return;
        devices[0].driver.Call(&DriverTable::VRN_USB2_SkipPacket);
        SayInStatusBar(plat::CrtFormat("USB2 counters of device %d reset.", devices[0].index));
    });

    view.OnUpdateCommandUI(ID_PROBE_REFERENCE, [v](ui::CCmdUI& ui) {
        const DeviceState* d = v->CurrentDevice();
        const bool dualbeam = d && d->DualbeamMode;
        // In mode 0 the probe has no functions, so the item is greyed out unless dual-beam mode
        // gives the command another meaning. Returning here also avoids the register read.
        if (!d || (v->ProbeMode() == 0 && !dualbeam)) {
            ui.Enable(false);
            return;
        }
        ui.Enable();
        ui.SetCheck(ReferenceOn(v->ProbeMode(), CurrentRegister(*v), v->ProbeFlag()));
    });
    view.OnUpdateCommandUI(ID_PROBE_LAMP1, [v](ui::CCmdUI& ui) {
        ui.Enable(v->CurrentDevice() != nullptr && ProbeModeHasLamp(v->ProbeMode(), 1));
        // The bit means off, hence the inverted check mark. It is read from the unit, so it also
        // shows changes made by other means.
        ui.SetCheck((CurrentRegister(*v) & kLamp1Off) ? 0 : 1);
    });
    view.OnUpdateCommandUI(ID_PROBE_LAMP2, [v](ui::CCmdUI& ui) {
        ui.Enable(v->CurrentDevice() != nullptr && ProbeModeHasLamp(v->ProbeMode(), 2));
        ui.SetCheck((CurrentRegister(*v) & kLamp2Off) ? 0 : 1);
    });
    view.OnUpdateCommandUI(ID_PROBE_SETTINGS, [v](ui::CCmdUI& ui) { ui.Enable(PortOrUsb(v->CurrentDevice())); });
    view.OnUpdateCommandUI(ID_DUALBEAM_MODE, [v](ui::CCmdUI& ui) {
        const DeviceState* d = v->CurrentDevice();
        ui.Enable(d && Settings().ShowDualbeamMenu == 1);
        ui.SetCheck(d && d->DualbeamMode ? 1 : 0);
    });
    for (plat::UINT id : {ID_REF_INPUT_INT_TIME, ID_SAVE_DUALBEAM_ARRAYS})
        view.OnUpdateCommandUI(id, [v](ui::CCmdUI& ui) {
            const DeviceState* d = v->CurrentDevice();
            // These two need dual-beam mode switched on already, whereas the mode item above needs
            // just the menu setting and a device.
            ui.Enable(d && Settings().ShowDualbeamMenu == 1 && d->DualbeamMode);
        });
    view.OnUpdateCommandUI(ID_FAN_SWITCH, [s](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(s->fan);
    });
    // Left enabled even before the port is opened, since the command itself tells the user that
    // the paddle is not enabled.
    view.OnUpdateCommandUI(ID_REF_PADDLE, [s](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(s->paddleState);
    });
    view.OnUpdateCommandUI(ID_ENABLE_SERIAL_PADDLE, [s](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(s->paddleEnabled);
    });
    view.OnUpdateCommandUI(ID_TEST_REF_ACT, [s](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(s->referenceTest);
    });
}
