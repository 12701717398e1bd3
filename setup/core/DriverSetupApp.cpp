#include "DriverSetupApp.h"

#include <QApplication>

#include "DeviceSheet.h"
#include "SetupIcon.h"
#include "VrnReg.h"
#include "install/DeviceInstall.h"
#include "plat/Prompt.h"

namespace {

// The final report comes to the foreground.
constexpr plat::UINT kSetForeground = 0x00010000;

}  // namespace

bool CDriverSetupApp::InitInstance() {
    m_OsCode = install::CurrentOsCode();
    if (m_OsCode == 0) return false;
    m_UsbSerialNumbers = {};
    // Windows 95 and NT 4 have no USB units to program.
    if (m_OsCode > 2 && m_OsCode != 4) ScanUsbUnits(m_UsbSerialNumbers);

    // The sheet and the dialogs show the installer's icon.
    QApplication::setWindowIcon(VrnsetupIcon());
    const std::string commandLineFile = m_Arguments.empty() ? std::string() : m_Arguments.front();
    CDeviceSheet sheet("Setup Devices", m_OsCode, &m_UsbSerialNumbers);
    install::Configuration config;
    config.driver.driverFilePath = install::FindDriverFilePath(commandLineFile);
    config.driver.action = 0;
    install::ReadConfiguration(m_OsCode, config);
    sheet.LoadPages(config);

    // A serial number given to two devices would let both drive one unit: the sheet comes back until each
    // unit serves one device.
    for (;;) {
        const int result = g_RunSetupSheet ? g_RunSetupSheet(sheet) : sheet.DoModal();
        if (result != plat::IDOK) return false;
        sheet.SavePages(config);
        if (config.driver.action == 1) break;
        const std::optional<std::string> repeated = install::RepeatedSerial(config);
        if (!repeated) break;
        plat::MessageBox(*repeated, "Setup Devices", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    }
    if (config.driver.action == 1) {
        plat::MessageBox(install::RemoveDevices(m_OsCode), "VarnelDrv Installation",
                         plat::MB_OK | kSetForeground);
    } else {
        // On a fresh data root nothing has put the driver libraries into Device 0's folder yet, and the other
        // devices' folders are filled from there.
        install::FillDeviceZero(config.driver.driverFilePath, m_LibraryFolder);
        bool written = true;
        const std::string report = install::InstallDevices(config, m_OsCode, &written);
        plat::MessageBox(report, written ? "VarnelDrv Installation" : "Registry Error",
                         plat::MB_OK | kSetForeground | (written ? 0 : plat::MB_ICONEXCLAMATION));
    }
    RemoveLumo32FromRegistry();
    return false;
}
