#include "DetectorSettingCommands.h"

#include <algorithm>
#include <cmath>

#include "CalibrationMenu.h"
#include "DeviceSettingsCommands.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "Resource.h"
#include "ValueDlg.h"
#include "plat/Prompt.h"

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
    std::vector<ViewDeviceRef> devices = ViewDevices(*view);
    if (devices.empty()) return;
    int bgMax = 0, refMax = 0;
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
    // A delay typed in the dialog is checked before it reaches the drivers.
    if (!std::isfinite(dlg.m_Value) || dlg.m_Value < 0 || dlg.m_Value > 3.6e6f) return;
    const int entered = static_cast<int>(std::lround(dlg.m_Value));
    for (ViewDeviceRef& e : devices)
        e.driver.Call(&DriverTable::VRN_ChangeMiscSetupVars, background ? entered : bgMax,
                      background ? refMax : entered);
}

void CDetectorSettingCommands::OnProgrammableGain() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    const DriverTable* table = view ? view->ViewDriver(0) : nullptr;
    if (!table) return;
    const DriverTable& driver = *table;
    CValueDlg dlg(&frame_);
    driver.Call(&DriverTable::VRN_GetProgrammableGain, &dlg.m_Value);
    dlg.m_Label = "PGA Gain:";
    dlg.m_Caption = "Programmable Gain";
    if (dlg.DoModal() != plat::IDOK || !std::isfinite(dlg.m_Value)) return;
    driver.Call(&DriverTable::VRN_ChangeProgrammableGain, dlg.m_Value);
}

void CDetectorSettingCommands::OnCalSourceSwitch() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view) return;
    calSourceOn_ = calSourceOn_ ? 0 : 1;
    for (ViewDeviceRef& e : ViewDevices(*view)) e.driver.Call(&DriverTable::VRN_OpticSwitch2, calSourceOn_);
}
