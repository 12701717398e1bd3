#pragma once
// The whole program on the first run's simulated unit, with its calibration and analysis parts connected the
// way main() connects them: the unit installed the way a fresh machine gets it, then the program started on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "CalibrationEdition.h"
#include "FirstRun.h"
#include "FrameExtension.h"
#include "Lumo32App.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "ViewExtension.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "plat/OsVersion.h"

class ProgramOnSimulatedUnit : public ::testing::Test {
  protected:
    void TearDown() override {
        if (app) app->CloseAllDocuments(true);
        app.reset();
        QApplication::processEvents();
        g_MakeViewExtension = nullptr;
        g_MakeFrameExtension = nullptr;
        g_MakeAutoCalCommands = nullptr;
        if (plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem")) {
            if (auto discard = plat::GetProc<void (*)()>(memory, "VRNDEV_Discard")) discard();
            plat::FreeLibrary(memory);
        }
        plat::SetOsVersionForTest(std::nullopt);
    }

    void InstallUnit() {
        plat::SetOsVersionForTest(plat::OsVersionInfo{true, true, plat::VER_PLATFORM_WIN32_NT, 5, 0});
        ConnectCalibrationParts();
        ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
    }
    // The installed unit's description without its room light and its source lines, for the test to add its own.
    std::string UnitWithoutLight() const {
        std::ifstream installed(home / "sim/units.ini", std::ios::binary);
        std::string unit, row;
        while (std::getline(installed, row))
            if (row.rfind("CalLines", 0) != 0 && row.rfind("Scene", 0) != 0) unit += row + "\n";
        return unit;
    }
    // Starts the program with its calibration version set; the test steps the scan and status timers itself.
    void StartProgram() {
        app = std::make_unique<CLumo32App>();
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "Calversion", 100);
        ASSERT_TRUE(app->InitInstance());
        frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        frame->HoldTimers(true);
        view = frame->GetActiveLumo32View();
        ASSERT_NE(view, nullptr);
    }

    plat::testing::TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
    plat::testing::ScriptedPrompt prompts;
    std::unique_ptr<CLumo32App> app;
    CMainFrame* frame = nullptr;
    CLumo32View* view = nullptr;
};
