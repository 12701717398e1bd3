#pragma once
// The program's calibration and analysis parts, plugged into the frame and the spectrum views it makes.
#include "ProgramParts.h"
#include "ViewAnalysis.h"

// Adds them to `parts`; the analysis displays of every view take `seams`.
void AddCalibrationParts(ProgramParts& parts, AnalysisSeams seams = {});
