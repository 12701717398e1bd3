#pragma once
// Driver copies installed the way the installer installs them (one per Device<n> folder beside the board
// service's image path) and a registry of devices prepared in the program's globals, for the tests of the
// configuration document; plus the stand-in driver's answers and call log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceRegistry.h"
#include "Lumo32App.h"
#include "TempHome.h"
#include "plat/Clock.h"

inline constexpr const char* kTestImagePath = "C:\\WINNT\\System32\\drivers\\VarnelDrv.sys";

// Copies `source` into <home>/c/WINNT/System32/drivers/Device<n>/ under `fileName`.
void InstallDriverCopy(const std::string& source, int device, const std::string& fileName = "libVRN32.so");

// The application object the document reads its settings from, without start-up.
class DocumentTest : public ::testing::Test {
  protected:
    DocumentTest();
    ~DocumentTest() override;

    // Registers device n with its driver path as start-up builds it.
    void Register(int device, plat::DWORD interfaceType = kInterfaceUsb, plat::DWORD baseAddress = 0x310);
    void FakeAnswers(const std::string& ini);
    // The fake driver's calls, "D<n> <name> [arguments]".
    std::vector<std::string> Calls() const;
    // Just the names a device's copy was called with, from its first VRN_Init on.
    std::vector<std::string> CallNames(int device) const;
    std::string Config(const std::string& name, const std::string& text);

    plat::testing::TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
    std::unique_ptr<CLumo32App> app;
};
