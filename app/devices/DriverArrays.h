#pragma once
// A copy of one of the driver's internal arrays (0 background, 1 reference less its dark, 2 the live counts,
// 3 the wavelength axis, 4 the raw reference), as long as the driver says it is.
#include <algorithm>
#include <vector>

#include "DeviceState.h"
#include "DriverTable.h"

inline std::vector<float> DriverArray(const DriverTable& driver, int selector) {
    std::vector<float> values(kInternalArrayPoints);
    int count = static_cast<int>(kInternalArrayPoints);
    driver.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(values.data()), &count, selector,
                static_cast<int*>(nullptr));
    values.resize(std::clamp(count, 0, static_cast<int>(kInternalArrayPoints)));
    return values;
}
