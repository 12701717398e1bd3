#pragma once
// The words the board service needs, computed from the settings: integration counts with the clock range,
// the offset and temperature DAC words, and the housekeeping temperature of a status byte. All but the
// temperature run under the device lock: they read and write what the acquisition thread sends.
#include <cstdint>

#include "BoardState.h"

namespace vrn32nt {

// The first run of more than seven decimal digits in the text as a number; 0 when there is none.
int64_t BoardDate(const char* epldRev);
// Also sets SAMode bit 1 (clock range) and the context's integration counts and clock range.
uint16_t IntegrationCounts(BoardState& board, vrn32::UnitState& unit, double seconds);
void OffsetDacWord(BoardState& board, const vrn32::UnitState& unit, double volts);
void TemperatureDacWord(BoardState& board, vrn32::UnitState& unit, double degreesC);
float MuxTemperature(const vrn32::UnitState& unit, uint8_t statusByte);
// The four status bytes as array, board, cooler current and optics values (also kept in the board state).
void ConvertStatusBytes(BoardState& board, const vrn32::UnitState& unit);

}  // namespace vrn32nt
