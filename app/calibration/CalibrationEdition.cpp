#include "CalibrationEdition.h"

#include "AutoCalCommands.h"
#include "CalibrationCommands.h"
#include "MainFrame.h"
#include "ViewAnalysis.h"

void ConnectCalibrationParts() {
    g_MakeViewExtension = MakeViewAnalysis;
    g_MakeFrameExtension = MakeCalibrationCommands;
    g_MakeAutoCalCommands = MakeAutoCalCommands;
}
