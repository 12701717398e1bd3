#pragma once
// The whole program on the first run's simulated unit, with its calibration and analysis parts connected the
// way main() connects them and its calibration version set.
#include "CalibrationEdition.h"
#include "FrameExtension.h"
#include "SimulatedProgram.h"
#include "ViewExtension.h"

class ProgramOnSimulatedUnit : public SimulatedProgramFixture {
  protected:
    void TearDown() override {
        SimulatedProgramFixture::TearDown();
        g_MakeViewExtension = nullptr;
        g_MakeFrameExtension = nullptr;
        g_MakeAutoCalCommands = nullptr;
    }
    void InstallUnit() override {
        ConnectCalibrationParts();
        SimulatedProgramFixture::InstallUnit();
    }
    void Configure() override {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "Calversion", 100);
    }
};
