#pragma once
// The on-line analysis steps the pipeline runs on the finished trace: Savitzky-Golay smoothing, colorimetry,
// colour rendering and peaks. They are defined with the smoothing, colour and peak code: a step whose code is
// missing fails the link rather than switching itself off.
#include "vrn32/UnitState.h"

namespace vrn32 {

// Filters y[0..count-1] in place with the live Savitzky-Golay record.
void OnlineSavGolay(UnitState& unit, float* y, int count);
// Computes the live colorimetry record from the trace.
void OnlineColorimetry(UnitState& unit, const float* y, int count);
// Computes the live colour rendering values with CRI_RefIll and CRI_RefDegK and formats their label texts.
void OnlineColorRendering(UnitState& unit, const float* y, int count);
// Searches the unit's peak table on the trace, x step Xincr, no baseline output.
void OnlinePeaks(UnitState& unit, const float* y, const float* x, int count);

}  // namespace vrn32
