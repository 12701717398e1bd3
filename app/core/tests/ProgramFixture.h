#pragma once
// The program started the way a user starts it on a machine the installer prepared: a fresh home, the device
// registry, a stand-in driver copy per device with its answers, the program's configuration, and the
// application with its main frame and spectrum view. Tests vary the parts they need through the hooks.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "DriverTable.h"
#include "FakeVrnReg.h"
#include "Lumo32App.h"
#include "ProgramEnd.h"
#include "RunningProgram.h"

// A test that reaches a path ending the program fails with an uncaught exception instead of an exit.
inline ProgramParts WithThrowingEnd(ProgramParts parts) {
    if (!parts.endProgram) parts.endProgram = ThrowProgramEnded;
    return parts;
}

// The application with the registry read through the stand-in VrnReg and no real-time priority.
class TestApp : public CLumo32App {
  public:
    explicit TestApp(ProgramParts parts = {}) : CLumo32App(WithThrowingEnd(std::move(parts))) {
        m_BindVrnReg = [] { return std::optional<VrnRegApi>(FakeVrnReg()); };
    }
    void RaiseToRealTimePriority() override {}
};

class ProgramFixture : public RunningProgram<TestApp> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The home's files, the registrations and the application object, not started yet.
    void PrepareProgram();
    // Starts the application (made anew after StopProgram) and finds its frame and view.
    void StartProgram();
    void StopProgram();
    std::unique_ptr<TestApp> AssembledApp();

    // The program's parts and seams, as main() assembles them for the program; none by default.
    virtual void Assemble(ProgramParts&) {}
    // The installed devices, each with a copy of the stand-in driver.
    virtual int Devices() const { return 1; }
    // The stand-in driver's answers (fakedriver.ini); by default 512 points at 100 ms for each device.
    virtual std::string DriverAnswers() const;
    // The program's configuration (setup$1.txt).
    virtual std::string ConfigText() const { return "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n"; }
    // Further files and state the test needs before the program starts.
    virtual void PrepareHome() {}
    // The application's stored settings, written before start-up reads them.
    virtual void Configure() {}
    // After start-up: the driver entry points the test scripts in place of the stand-in's.
    virtual void Started() {}

    // DatrixLib registered as the installer registers it, and COM initialised for the program.
    bool spectrumFiles = false;
    // The test steps the scan and status timers itself.
    bool holdTimers = true;
    // A test before may have closed a main window outside any event loop; the quit request it left would end
    // every modal loop at once. The application's own loop clears it.
    bool clearQuitRequest = false;
    // SetUp starts the program; tests that look at start-up itself start it when they are ready.
    bool startProgram = true;

    std::string File(const std::string& name) const { return home / name; }

    // A scripted unit's entry points that have nothing to do: no retrigger, no average to reset, no transfer
    // thread to end.
    static void IdleEntries(DriverTable& t);
    // The unit's temperatures read as fixed values.
    static void FixedTemperatures(DriverTable& t);
};
