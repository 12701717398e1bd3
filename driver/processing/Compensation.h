#pragma once
// What the pipeline multiplies or adds per point to turn background-subtracted counts into the Y mode: the
// stored background and reference, the dark-pixel offset, the percent/absorbance/dB/blackbody/file factors,
// the reference integration-time correction and the dual-beam reference-channel ratio.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// The integration timer count the board is programmed with for a time in seconds (the board controls'
// counter); the reference-time correction turns times into the times the hardware really integrates.
using IntegrationCounter = uint16_t (*)(UnitState& unit, float seconds);

// 0.125 x the sum of (AveragedRawFrame - BackgroundRawFrame) over the pixels of both dark groups.
float DarkPixelOffset(const UnitState& unit);

void BuildPercentFactors(UnitState& unit);
void BuildBlackbodyFactors(UnitState& unit);
void BuildRadiatorFactors(UnitState& unit);
void BuildFileFactors(UnitState& unit);
// The builder the Y mode asks for (percent/AU/dB when no calibrated mode is set).
void RebuildYModeFactors(UnitState& unit);

// Corrects the factors for a reference taken at refTime used with samples at sampleTime. Nothing in dual-beam
// mode, when either time is 0, or without a counter.
void IntTimeRatioCorrection(UnitState& unit, float refTime, float sampleTime, IntegrationCounter counter);
// bias by BgndMode, then the factors and the reference-time correction.
void ComputeOffsetCompensation(UnitState& unit, IntegrationCounter counter);

// fromStored 0 takes the live data (its average when averaging), else StoredCopy itself.
void StoreLiveCopy(UnitState& unit, int fromStored);
void StoreReferenceCopy(UnitState& unit, int fromStored, IntegrationCounter counter);
void StoreScaledReferenceCopy(UnitState& unit, int fromStored);
void StoreBackgroundCopy(UnitState& unit);
void StoreDFCopy(UnitState& unit);
// Dual beam: the reference channel of the stored reference on the sample axis and the sample/reference ratio.
void ComputeReferenceRatio(UnitState& unit);

}  // namespace vrn32
