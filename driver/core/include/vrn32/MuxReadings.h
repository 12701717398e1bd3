#pragma once
// The housekeeping readings as the exports hand them out: detector and board temperatures, cooler current
// and the external or auxiliary reading, by the unit's type, from the multiplexer block of USB units or the
// board's own multiplexer.
#include "vrn32/UnitState.h"

namespace vrn32 {

// Reads and stores ArrayDegC, BoardDegC, TECA, ExtV (and the cooled units' reference, the KTUSB1 auxiliary
// values); writes array, board, r2 and r3 (each may be null) by the unit's type. A USB block that does not
// arrive changes nothing and the stored values are reported.
void Read8bitMuxAdc(UnitState& unit, float* array, float* board, float* r2, float* r3);

// The stored readings with cached 1, a fresh reading otherwise; vref receives VrefReading. Each may be null.
void ReadMuxAll(UnitState& unit, float* array, float* board, float* teca, float* ext, float* vref,
                int cached);

}  // namespace vrn32
