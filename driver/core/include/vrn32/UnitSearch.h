#pragma once
// The unit search at attach: which of the attached USB units (or which network channel) this copy serves.
#include <string>

#include "vrn32/UnitState.h"

namespace vrn32 {

// Finds and opens the unit this copy serves among usbCount units. A stored serial that no unit matches leaves
// the copy disconnected; every channel opened for another unit is closed again.
void SearchUnit(UnitState& unit, int usbCount, const std::string& storedSerial);
// Closes the three channel handles (network channel once when handles 0 and 1 are the same).
void CloseUnitChannel(UnitState& unit);

}  // namespace vrn32
