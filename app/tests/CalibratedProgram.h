#pragma once
// The program with its calibration and analysis parts connected the way main() connects them.
#include "CalibrationEdition.h"
#include "FrameExtension.h"
#include "ProgramFixture.h"
#include "ViewExtension.h"

class CalibratedProgram : public ProgramFixture {
  protected:
    void SetUp() override {
        ConnectCalibrationParts();
        ProgramFixture::SetUp();
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        g_MakeViewExtension = nullptr;
        g_MakeFrameExtension = nullptr;
        g_MakeAutoCalCommands = nullptr;
    }
};
