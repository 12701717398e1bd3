#pragma once
// A card device 0 at the board address 0x300 served by the board library, installed the way the installer
// installs it on an NT-family machine, on a fresh data root with a manual clock; the device memory and the
// machine's version are left as they were; and a kinetic sample asked for on it. VRN32NT_FILE names the built board library and
// LUMO_DEFAULT_SETUP_DIR the setups shipped with the program.
#if defined(LUMO_WITH_VRN32NT) && defined(LUMO_DEFAULT_SETUP_DIR)
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <string>

#include "DeviceMemory.h"
#include "KineticSampleDlg.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "install/DeviceInstall.h"
#include "plat/Clock.h"
#include "plat/Home.h"
#include "plat/OsVersion.h"
#include "plat/ServiceManager.h"

namespace card {

constexpr const char* kImagePath = "C:\\WINNT\\System32\\drivers\\VarnelDrv.sys";

inline void StartBoardService() {
    plat::SC_HANDLE manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    plat::SC_HANDLE service = plat::OpenService(manager, "VarnelDrv", plat::SERVICE_ALL_ACCESS);
    if (!service)
        service = plat::CreateService(manager, "VarnelDrv", "VarnelDrv", plat::SERVICE_ALL_ACCESS,
                                      plat::SERVICE_KERNEL_DRIVER, plat::SERVICE_AUTO_START,
                                      plat::SERVICE_ERROR_NORMAL, kImagePath);
    ASSERT_NE(service, nullptr);
    plat::StartService(service, 0, nullptr);
    plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
}

// The device, its setup shipped with the program, a configuration naming it, and the board service running.
inline void InstallCardDevice() {
    install::Configuration config;
    const int osCode = install::CurrentOsCode();
    install::ReadConfiguration(osCode, config);
    config.driver.driverFilePath = kImagePath;
    config.driver.timerResolution = config.driver.realtime = config.driver.pause = 1;
    config.devices[0].interfaceType = install::kInterfaceDirectIsa;
    config.devices[0].boardAddress = "300";
    config.devices[0].serialNo = "SIM1001";
    install::InstallDevices(config, osCode);
    ASSERT_TRUE(install::CopyDriverLibrary(VRN32NT_FILE, install::DeviceFolder(kImagePath, 0), "VRN32NT.DLL"));
    const std::filesystem::path home = plat::LumoHome();
    for (const auto& entry : std::filesystem::directory_iterator(LUMO_DEFAULT_SETUP_DIR))
        std::filesystem::copy(entry.path(), home / entry.path().filename(),
                              std::filesystem::copy_options::overwrite_existing |
                                  std::filesystem::copy_options::recursive);
    std::ofstream(home / "setup$1.txt", std::ios::binary)
        << "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n\r\n"
           "[Source0]\r\nSetupFilename=\r\nDeviceNum=0\r\nAddr=768\r\nFlashFileNum=-1\r\n\r\n"
           "[View0]\r\nGrCode=1\r\nSourceListSize=1\r\nndxSource0=0\r\n";
    StartBoardService();
}

struct InstalledCard {
    InstalledCard() {
        plat::SetOsVersionForTest(plat::OsVersionInfo{true, true, plat::VER_PLATFORM_WIN32_NT, 5, 0});
        // The installer's own reports (a card asks for a restart) are answered.
        plat::testing::ScriptedPrompt installer;
        installer.AnswerAllMessages(plat::IDOK);
        InstallCardDevice();
    }
    ~InstalledCard() {
        QApplication::processEvents();
        DiscardDeviceMemory();
        plat::SetOsVersionForTest(std::nullopt);
    }
    plat::testing::TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
};

// Kinetic Mode... answered as a user asks for a one-second sample into `file`, without pre-trigger time.
inline void EnableKineticSample(CMainFrame& frame, const std::string& file) {
    NextDialog<CKineticSampleDlg> settings([&](CKineticSampleDlg& d) {
        d.FileEdit()->setText(QString::fromStdString(file));
        d.EnableBox()->setChecked(true);
        d.SampleLengthEdit()->setText("1");
        d.PreTriggerEdit()->setText("0");
        d.OnOK();
    });
    ASSERT_TRUE(frame.SendCommand(ID_KINETIC_MODE));
}

}  // namespace card
#endif
