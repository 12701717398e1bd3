#pragma once
// The two automatic adjustments the acquisition step runs on every fourth step: auto-configure moves the
// integration time until the spectrum's peak sits in a target window, the auto DAC baseline moves the offset
// voltage until the spectrum's floor sits at a target count. And the time the board really integrates for a
// requested time.
#include "vrn32/UnitState.h"

namespace vrn32 {

void AutoConfigureStep(UnitState& unit);
void AutoDacBaselineStep(UnitState& unit);
float ComputeIntegrationRegister(UnitState& unit, float requested);

// VRN_AutoConfigure / VRN_AutoDacBaseline: switch a run on or off; the state after the call.
int StartAutoConfigure(UnitState& unit, int mode);
int StartAutoDacBaseline(UnitState& unit, int mode);

}  // namespace vrn32
