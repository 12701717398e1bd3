#pragma once
// The program with its calibration and analysis parts assembled the way main() assembles them.
#include <functional>

#include "CalibrationEdition.h"
#include "ProgramFixture.h"
#include "ui/Dialog.h"

class CalibratedProgram : public ProgramFixture {
  protected:
    void Assemble(ProgramParts& parts) override {
        AnalysisSeams seams;
        seams.runDialog = [this](ui::CDialog& d) { return runAnalysisDialog ? runAnalysisDialog(d) : d.DoModal(); };
        AddCalibrationParts(parts, std::move(seams));
        if (withRexid) parts.rexidLibrary = REXID_FILE;
    }
    // The identification library installed: a Basis setting shows the "Rexid" menu.
    bool withRexid = false;
    // What the analysis displays' dialogs run through (unset: modal).
    std::function<int(ui::CDialog&)> runAnalysisDialog;
};
