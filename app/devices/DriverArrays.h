#pragma once
// A copy of one of the driver's internal arrays (0 background, 1 reference less its dark, 2 the live counts,
// 3 the wavelength axis, 4 the raw reference), as long as the driver says it is; empty from a driver without
// the entry point. `Driver` is any table of entry points bound by name (the device's, the amplitude
// calibration's).
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "DeviceState.h"
#include "DriverTable.h"

template <typename Driver>
std::vector<float> DriverArray(const Driver& driver, int selector) {
    if (!driver.VRN_GetInternalArray) return {};
    std::vector<float> values(kInternalArrayPoints);
    int count = static_cast<int>(kInternalArrayPoints);
    driver.Call(&Driver::VRN_GetInternalArray, reinterpret_cast<int*>(values.data()), &count, selector,
                static_cast<int*>(nullptr));
    values.resize(std::clamp(count, 0, static_cast<int>(kInternalArrayPoints)));
    return values;
}

// The driver's pixel index array, as long as the driver says it is.
inline std::vector<int16_t> DriverPixelIndex(const DriverTable& driver) {
    std::vector<int16_t> index(kInternalArrayPoints);
    int count = 0;
    driver.Call(&DriverTable::VRN_GetPixelIndexArray, index.data(), &count);
    index.resize(std::clamp(count, 0, static_cast<int>(kInternalArrayPoints)));
    return index;
}

// Reads the driver's internal array `selector` (0 to 7) into the device's copy, which is as long as the driver
// writes, and keeps the count the driver reported.
inline void ReadInternalArray(const DriverTable& driver, DeviceState& device, int selector, int* extra = nullptr) {
    std::span<float> array = device.InternalArray(selector);
    int count = static_cast<int>(array.size());
    driver.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(array.data()), &count, selector, extra);
    device.SetInternalArrayCount(selector, count);
}

// Reads the driver's pixel index array into the device's copy, which is as long as the driver writes.
inline void ReadPixelIndex(const DriverTable& driver, DeviceState& device) {
    int count = 0;
    driver.Call(&DriverTable::VRN_GetPixelIndexArray, device.PixelIndex().data(), &count);
    device.SetPixelIndexCount(count);
}

// Reads internal array 9, the dual-beam reference, into the device's copy.
inline void ReadDualbeamReference(const DriverTable& driver, DeviceState& device) {
    std::span<float> array = device.DualbeamReference();
    int count = static_cast<int>(array.size());
    driver.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(array.data()), &count, 9,
                static_cast<int*>(nullptr));
}
