/*
 * Runs four menu commands against whichever view is active when the command arrives, so no view or
 * device is held between commands. The delay and gain commands share one path: read the present
 * value from the driver, offer it in a value dialog, check the entry against its range, then write
 * it back. Cancelling or an entry outside the range leaves the devices untouched. Only the
 * calibration-source switch has state of its own here.
 */
#include "DetectorSettingCommands.h"

#include <algorithm>
#include <optional>

#include "CalibrationMenu.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "Resource.h"
#include "ValueDlg.h"
#include "plat/Prompt.h"

namespace {

constexpr float kLowestGain = 1.0f, kHighestGain = 6.0f;

}  // namespace

// The handlers capture this object, so it must outlive any dispatch of these commands by the
// frame.
CDetectorSettingCommands::CDetectorSettingCommands(CMainFrame& frame) : frame_(frame) {
    frame_.OnCommand(ID_BG_DELAY, [this] { OnDelay(true); });
    frame_.OnCommand(ID_REF_DELAY, [this] { OnDelay(false); });
    frame_.OnCommand(ID_PROGRAMMABLE_GAIN, [this] { OnProgrammableGain(); });
    frame_.OnCommand(ID_AUTOCAL_SOURCE_ON, [this] { OnCalSourceSwitch(); });
    frame_.OnUpdateCommandUI(ID_AUTOCAL_SOURCE_ON, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(calSourceOn_);
    });
}

void CDetectorSettingCommands::OnDelay(bool background) {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view) return;
    std::vector<ViewDeviceRef> devices = view->ViewDevices();
    if (devices.empty()) return;
    int bgMax = 0, refMax = 0;
    // Devices may hold different delays, so the dialog starts from the largest: with 200 and 500
    // ms it shows 500, and pressing OK unchanged sets both devices to 500.
    for (ViewDeviceRef& e : devices) {
        int bg = 0, ref = 0;
        e.driver.Call(&DriverTable::VRN_GetMiscSetupVars, &bg, &ref);
        bgMax = std::max(bgMax, bg);
        refMax = std::max(refMax, ref);
    }
    CValueDlg dlg(&frame_);
    dlg.m_Value = static_cast<float>(background ? bgMax : refMax);
    dlg.m_Label = background ? "Bg Delay (milli-seconds)" : "Ref Delay (milli-seconds)";
    dlg.m_Caption = background ? "Amplitude Cal Bg Delay" : "Amplitude Cal Ref Delay";
    if (dlg.DoModal() != plat::IDOK) return;
    const std::optional<int> entered =
        WholeValueIn(dlg.m_Value, Rounding::Nearest, 0, kLongestStabilisationMsec,
                     background ? "Bg delay (milli-seconds)" : "Ref delay (milli-seconds)", dlg.m_Caption);
    if (!entered) return;
    // The driver call takes both delays together, so the one not being edited is sent too, at the
    // largest value found.
    const int bgNew = background ? *entered : bgMax, refNew = background ? refMax : *entered;
    for (ViewDeviceRef& e : devices) {
        e.driver.Call(&DriverTable::VRN_ChangeMiscSetupVars, bgNew, refNew);
        e.device.BgWaitMsec = bgNew;
        e.device.RefWaitMsec = refNew;
    }
    // The frame waits what the view holds, read from the device when the view was set up.
    view->SetStabilisationWaits(bgNew, refNew);
}

void CDetectorSettingCommands::OnProgrammableGain() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    // Gain is read from and written to the view's first device only, unlike the delays.
    const DriverTable* table = view ? view->ViewDriver(0) : nullptr;
    if (!table) return;
    const DriverTable& driver = *table;
    CValueDlg dlg(&frame_);
    driver.Call(&DriverTable::VRN_GetProgrammableGain, &dlg.m_Value);
    dlg.m_Label = "PGA Gain:";
    dlg.m_Caption = "Programmable Gain";
    if (dlg.DoModal() != plat::IDOK) return;
    // The unit's gain code runs from 0 at gain 1 to 63 at gain 6; a gain below 1 would wrap to the top code.
    const std::optional<float> gain =
        ValueIn(dlg.m_Value, kLowestGain, kHighestGain, "PGA gain", "Programmable Gain");
    if (!gain) return;
    driver.Call(&DriverTable::VRN_ChangeProgrammableGain, *gain);
}

void CDetectorSettingCommands::OnCalSourceSwitch() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view) return;
    // The menu's check mark reads this flag rather than the unit, so it flips first and the same 0
    // or 1 then goes to each device.
    calSourceOn_ = calSourceOn_ ? 0 : 1;
    for (ViewDeviceRef& e : view->ViewDevices()) e.driver.Call(&DriverTable::VRN_OpticSwitch2, calSourceOn_);
}
