#pragma once
// The whole program on a simulated unit for the instrument test procedures, on the manual clock: the unit the
// first run installs, with the simulator settings a test gives.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CalibrationCommands.h"
#include "CalibrationEdition.h"
#include "ChangeCalibration.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "FrameExtension.h"
#include "InstrumentTests.h"
#include "Lumo32App.h"
#include "Lumo32View.h"
#include "ProgramEnd.h"
#include "MainFrame.h"
#include "ProgramRooms.h"
#include "RunningProgram.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "plat/NumberText.h"
#include "plat/OsVersion.h"
#include "sim/CalibrationFile.h"
#include "sim/Instruments.h"
#include "sim/UnitConfig.h"

class InstrumentProcedureRun : public ::testing::Test {
  protected:
    // `setupKeys` replace keys of the installed unit's setup, for a unit described unlike the installed one.
    void Start(const std::string& extra, const std::vector<std::pair<std::string, std::string>>& setupKeys = {}) {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        plat::SetOsVersionForTest(plat::OsVersionInfo{true, true, plat::VER_PLATFORM_WIN32_NT, 5, 0});
        ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
        if (!onInstalledUnit) {
            // The test's own unit, under the serial the installed one is registered with.
            const std::string installed = ReadFile(home / "sim/units.ini");
            const size_t serial = installed.find("SerialNo=");
            ASSERT_NE(serial, std::string::npos);
            plat::testing::WriteTextFile(
                home / "sim/units.ini",
                "[Unit0]\r\n" + installed.substr(serial, installed.find('\n', serial) + 1 - serial) +
                    "Seed=7\r\n" + extra);
        }
        sim::Instruments::Get().Reload();
        if (!setupKeys.empty()) {
            std::string setup = ReadFile(home / "default.stp");
            for (const auto& [key, value] : setupKeys) {
                const size_t at = setup.find("\n" + key + "=");
                ASSERT_NE(at, std::string::npos) << key;
                const size_t end = setup.find_first_of("\r\n", at + 1);
                setup.replace(at + 1, end - at - 1, key + "=" + value);
            }
            plat::testing::WriteTextFile(home / "default.stp", setup);
        }
        ProgramParts parts = WithProgramRooms();
        AddCalibrationParts(parts);
        parts.endProgram = ThrowProgramEnded;
        app = std::make_unique<CLumo32App>(std::move(parts));
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "Calversion", 100);
        ASSERT_TRUE(app->InitInstance());
        frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        view = frame->GetActiveLumo32View();
        ASSERT_NE(view, nullptr);
        auto* commands = dynamic_cast<CCalibrationCommands*>(frame->Extension());
        ASSERT_NE(commands, nullptr);
        tests = &commands->InstrumentTests();
    }
    // The simulator's own near-infrared unit (850 to 1,710 nm, reaching the 1200 and 1600 nm the linearity
    // fit reads), its calibration file applied over the installed unit's.
    void StartNearInfrared(const std::string& extra) {
        // The setup looks for this unit's source lines, recorded where its calibration shows them.
        std::vector<std::pair<std::string, std::string>> lines;
        const std::vector<double>& nm = sim::UnitConfig{}.spectrum.calLinesNm;
        for (size_t k = 0; k < nm.size(); ++k) {
            for (const char* key : {"wtc_nm", "wtc_pk"})
                lines.emplace_back(key + std::to_string(k), plat::CrtFormat("%.3f", nm[k]));
        }
        Start(extra, lines);
        if (HasFatalFailure()) return;
        const std::string calibration = home / "nir.cal";
        ASSERT_TRUE(sim::WriteCalibrationFile(sim::UnitConfig{}, calibration));
        ASSERT_EQ(calibration::ChangeCalibration(*view, &calibration, nullptr, nullptr, 0), 1);
    }
    void TearDown() override {
        if (app) {
            ForgetTakenRefBg(*app);
            app->CloseAllDocuments(true);
        }
        app.reset();
        QApplication::processEvents();
        if (plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem")) {
            if (auto discard = plat::GetProc<void (*)()>(memory, "VRNDEV_Discard")) discard();
            plat::FreeLibrary(memory);
        }
        plat::SetOsVersionForTest(std::nullopt);
    }
    const DriverTable& Driver() const { return *view->ViewDriver(0); }
    float IntTime() const {
        float t = 0, s = 0;
        Driver().VRN_GetIntegrateTime(&t, &s);
        return t;
    }
  public:
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  protected:
    // The unit as the first run installs it (room light, lines and all), instead of the test's own.
    bool onInstalledUnit = false;
    plat::testing::TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
    plat::testing::ScriptedPrompt prompts;
    std::unique_ptr<CLumo32App> app;
    CMainFrame* frame = nullptr;
    CLumo32View* view = nullptr;
    CInstrumentTests* tests = nullptr;
};
#endif
