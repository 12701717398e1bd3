#pragma once
// What the detector family and the board generation fix once the unit's identity is known: the integration
// clocks and limits, the readout overheads and row times the integration counts subtract, the offset DAC
// scaling and range, the interleave and fast-readout flags, and the frames one FIFO holds. The results go into
// the unit's settings, the one place the timing code of this library reads them from.
#include <cstdint>

#include "vrn32/BoardLink.h"
#include "vrn32/UnitState.h"

namespace vrn32nt {

struct BoardState;

// The number formed by the first run of decimal digits of the serial number (0 when there is none).
int32_t SerialNumberValue(const char* serial);

// Readout overheads of an area detector by the model keyword of its revision text: the plain one and the
// alternate one of the buffered modes. Boards with a serial value above 19 read faster, more so binned.
struct AreaOverheads {
    double overhead, alternate;
};
AreaOverheads AreaModelOverheads(const vrn32::UnitState& unit, int32_t serialValue, bool binning);

// Chooses the family row and sets its values; returns the row number (1-14).
int ConfigureForDetectorType(BoardState& board, vrn32::UnitState& unit);

// What the shared setup storage is handed, so that a setup file, a flash image or the unit information block
// configure the unit by this library's table, never by the other driver's.
const vrn32::BoardLink& DetectorTableLink();

}  // namespace vrn32nt
