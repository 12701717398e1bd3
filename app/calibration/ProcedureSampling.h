#pragma once
// One sample of the current device with the frame's progress window, the unit started as a scan starts it:
// the test procedures stop scanning first, and a stopped unit delivers no spectrum until retriggered.
#include "DriverTable.h"
#include "MainFrame.h"

inline bool SampleWithProgress(CMainFrame& frame, const DriverTable& driver) {
    driver.Call(&DriverTable::VRN_Retrigger);
    return frame.SampleSignalLevel(true) != 0;
}
