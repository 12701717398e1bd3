#pragma once
// The whole program on the unit the first run installs: the real driver copy on the simulated unit, set up
// from the default setup files of a fresh machine, and the application started on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "DeviceMemory.h"
#include "FirstRun.h"
#include "Lumo32App.h"
#include "ProgramEnd.h"
#include "ProgramRooms.h"
#include "RunningProgram.h"
#include "plat/OsVersion.h"

class SimulatedProgramFixture : public RunningProgram<CLumo32App> {
  protected:
    void TearDown() override {
        if (app) {
            ForgetTakenRefBg(*app);
            app->CloseAllDocuments(true);
        }
        app.reset();
        QApplication::processEvents();
        DiscardDeviceMemory();
        plat::SetOsVersionForTest(std::nullopt);
    }

    virtual void InstallUnit() {
        plat::SetOsVersionForTest(plat::OsVersionInfo{true, true, plat::VER_PLATFORM_WIN32_NT, 5, 0});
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
    // Starts the program; the test steps the scan and status timers itself.
    void StartProgram() {
        ProgramParts parts = WithProgramRooms();
        parts.endProgram = ThrowProgramEnded;
        Assemble(parts);
        app = std::make_unique<CLumo32App>(std::move(parts));
        Configure();
        InitProgram(true);
    }
    // The program's parts and seams, as main() assembles them for the program; none by default.
    virtual void Assemble(ProgramParts&) {}
    // The application's stored settings, written before start-up reads them.
    virtual void Configure() {}
    // A test before may have closed a main window outside any event loop; the quit request it left would end
    // the next modal loop at once, as if its dialog were cancelled. The application's own loop clears it.
    static void ClearQuitRequest() {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};
