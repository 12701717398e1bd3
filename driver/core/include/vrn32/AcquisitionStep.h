#pragma once
// One acquisition step (VRN_Convert): poll the board, read a ready frame, process it into the live trace,
// re-arm, auto-save, advance the capture, step the automatic adjustments, and report status, ready flag and
// the interval after which the next step is wanted. Also the integration-time changes the step relies on.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// status: 256-byte buffer, left as it is when the step sets no text. Always 0.
int16_t ConvertStep(UnitState& unit, float* yOut, float* temperatureOut, char* status, float* pollOut, int* ready,
                    float* xOut, int* countOut, int16_t force);

// VRN_ChangeIntTime / VRN_ResetIntTime: the time within the limits of the unit's timing scheme, programmed
// through the mode (change) or the integration strobes (reset); pollOut receives PollInterval.
void ChangeIntegrationTime(UnitState& unit, float requested, float* pollOut);
void ResetIntegrationTime(UnitState& unit, float requested, float* pollOut);
// VRN_Retrigger: re-arms the board for the next integration. Returns 1.
int Retrigger(UnitState& unit);
// The detector temperature of the multiplexed ADC, kept in CurrentCcdTemp.
float ReadDetectorTemperature(UnitState& unit);

}  // namespace vrn32
