#pragma once
// The unit search at attach: which of the attached USB units (or which network channel) this copy serves.
#include <string>

#include "vrn32/UnitState.h"

namespace vrn32 {

class DeviceMemory;

// The device memory's kind of a USB (or USB-over-Ethernet) unit.
constexpr int kDeviceKindUsb = 4;

// Finds and opens the unit this copy serves among usbCount units. A stored serial that no unit matches leaves
// the copy disconnected; every channel opened for another unit is closed again.
void SearchUnit(UnitState& unit, int usbCount, const std::string& storedSerial);
// The search for the copy's device: among as many USB units as the device memory lists, for the serial it
// stores for the device.
void SearchUnitOfDevice(UnitState& unit, const DeviceMemory& memory);
// Closes the three channel handles (network channel once when handles 0 and 1 are the same).
void CloseUnitChannel(UnitState& unit);

}  // namespace vrn32
