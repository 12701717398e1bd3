#pragma once
// The integration time a device's driver runs with now, and a change of it that procedures read frames after.
#include "DriverTable.h"

// Seconds; 0 from a driver without the entry point.
inline float ReadIntTime(const DriverTable& driver) {
    float time = 0, second = 0;
    driver.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
    return time;
}

// The driver's reset of the time (the unit restarted at it); the frame integrated meanwhile is still to come.
// Enough before a background or reference request: the driver skips the frames in progress at the request and
// starts its average afresh.
inline void ResetIntTime(const DriverTable& driver, float seconds) {
    float poll = 0;
    driver.Call(&DriverTable::VRN_ResetIntTime, &seconds, &poll);
}

// Resets the integration time to `seconds` and drops the frame the unit integrated meanwhile: it was begun before
// the change (the short count the change loads, or the last one at the old time), so it must not reach a sample or
// an average. `readFrame` reads one frame and answers whether one came; that answer is returned. `seconds` gets the
// time the unit took (it keeps within its limits); the unit is started again for the next frame.
template <typename ReadFrame>
bool ResetIntTimeDroppingFrame(const DriverTable& driver, float& seconds, ReadFrame&& readFrame) {
    ResetIntTime(driver, seconds);
    if (const float taken = ReadIntTime(driver); taken > 0) seconds = taken;
    driver.Call(&DriverTable::VRN_Retrigger);
    if (!readFrame()) return false;
    driver.Call(&DriverTable::VRN_Retrigger);
    return true;
}
