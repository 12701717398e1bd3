#pragma once
// The integration time a device's driver runs with now.
#include "DriverTable.h"

// Seconds; 0 from a driver without the entry point.
inline float ReadIntTime(const DriverTable& driver) {
    float time = 0, second = 0;
    driver.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
    return time;
}
