#pragma once
// The whole program on the first run's simulated unit, with its calibration and analysis parts assembled the
// way main() assembles them and its calibration version set.
#include "CalibrationEdition.h"
#include "MainFrame.h"
#include "Resource.h"
#include "SimulatedProgram.h"

class ProgramOnSimulatedUnit : public SimulatedProgramFixture {
  protected:
    void Assemble(ProgramParts& parts) override { AddCalibrationParts(parts); }
    void Configure() override {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "Calversion", 100);
    }
    // Installs the first run's unit as it comes and starts the program on it; false on a fatal failure.
    bool StartOnInstalledUnit() {
        InstallUnit();
        if (HasFatalFailure()) return false;
        StartProgram();
        return !HasFatalFailure();
    }
};

// The same program, started on the unit as installed, with one spectrum of its room light scanned.
class ScannedInstalledUnit : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override {
        if (!StartOnInstalledUnit()) return;
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int tick = 0; tick < 50 && frame->ScanTimer(); ++tick) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
        }
    }
};
