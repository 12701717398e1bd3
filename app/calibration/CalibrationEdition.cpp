/*
 * Stores factories in the given parts; nothing is built until one is called.
 */
#include "CalibrationEdition.h"

#include "AutoCalCommands.h"
#include "CalibrationCommands.h"
#include "MainFrame.h"

void AddCalibrationParts(ProgramParts& parts, AnalysisSeams seams) {
    // The closure owns the seams, since views are made after this call returns.
    parts.makeViewExtension = [seams = std::move(seams)](CAnalysisHost& view) {
        return MakeViewAnalysis(view, seams);
    };
    parts.makeFrameExtension = MakeCalibrationCommands;
    parts.makeAutoCalCommands = MakeAutoCalCommands;
}
