#pragma once
// The identity stored in the unit's flash, read afresh for callers that ask for it.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// Reads the unit information block at flash address 0 (command packets on USB units, the flash window on
// boards) and gives its serial and revision texts (buffers of at least 60 characters), FIFO size and detector
// type. 0 read, -1 when the block cannot be read or is not valid (the outputs are then left as they were).
int ReadFlashIdentity(UnitState& unit, char* serial, char* revision, int32_t* fifoSizeK,
                      int32_t* detectorType);

}  // namespace vrn32
