#pragma once
// The whole program on the first run's simulated unit, with its calibration and analysis parts assembled the
// way main() assembles them and its calibration version set.
#include "CalibrationEdition.h"
#include "SimulatedProgram.h"

class ProgramOnSimulatedUnit : public SimulatedProgramFixture {
  protected:
    void Assemble(ProgramParts& parts) override { AddCalibrationParts(parts); }
    void Configure() override {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "Calversion", 100);
    }
};
