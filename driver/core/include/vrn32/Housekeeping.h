#pragma once
// The 8-bit housekeeping ADC behind its 4-way multiplexer, the thermistor models that turn its counts into
// degrees, and the routine that writes the whole board state back.
#include <cstdint>

#include "vrn32/CoolerSetPoint.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Temperature sensor models (TsVer).
constexpr int kTsNone = 1;
constexpr int kTsThermistor = 2;
constexpr int kTsLinearOffset = 3;
// A thermistor reading outside the model's range.
constexpr float kThermistorOutOfRangeC = -50.0f;

void StartMuxConversion(UnitState& unit);
// Selects the channel in control B bits 0-1 and averages n conversions; 0 without a board or conversions.
float ReadMuxChannel(UnitState& unit, int channel, int n);
// Degrees Celsius for ADC counts (bias added, clamped to 0..255); 0 without a board or sensor.
float MuxCountsToTemperature(const UnitState& unit, float counts);
float ReadMuxTemperature(UnitState& unit);
// 100 conversions averaged.
float ReadMuxAdcAveraged(UnitState& unit);
// Reset, control registers, cooler, offset, flush and integration timer from the unit state.
void RestoreBoardState(UnitState& unit);

}  // namespace vrn32
