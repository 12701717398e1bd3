#pragma once
// Auto-calibration against the unit's internal source: the dark frame at calibration settings, the search of
// the integration time that shows every line unsaturated, the calibration that records or corrects where the
// lines lie on the wavelength table, one autocal spectrum, and the correction computed from a given spectrum.
// Every routine restores the acquisition settings it changed, whatever its result.
#include <cstdint>
#include <vector>

#include "AutoCalUnit.h"
#include "PeakFinder.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Results of the routines.
constexpr int kAutoCalDone = 0;
constexpr int kAutoCalLinesNotFound = -1;
constexpr int kAutoCalNoMemory = -2;
constexpr int kAutoCalNoFrame = -3;  // also a saturated or non-positive frame that could not be corrected
constexpr int kAutoCalBeyondLimit = -4;
constexpr int kAutoCalSingularFit = -5;
constexpr int kAutoCalStopped = -6;
constexpr int kAutoCalNonPositive = -7;
constexpr int kAutoCalSaturated = -8;

// Values above this count as saturated.
constexpr float kAutoCalFullScale = 65000.0f;
// Lines with a wavelength below this end the list.
constexpr float kAutoCalLastLineNm = 2.0f;
constexpr int kAutoCalLines = 3;

// Number of source lines taking part (0..3).
int AutoCalLineCount(const UnitState& unit);
// Pause between polls of a calibration frame: a quarter of the integration time in whole ms, at least 5.
int CalFramePauseMs(float integrationTime);

// Matches the expected line positions (ascending) to the peaks of the table: each line takes the peak whose
// centre lies closest within its window (midpoints to the neighbouring lines; first and last wavelength at
// the ends). Returns the matched centres, one per line, or an empty vector when any line stays unmatched.
std::vector<float> MatchCalLines(const PeakTable& peaks, const float* expected, int lines, float firstNm,
                                 float lastNm);

// The peak setup of the auto-calibration from the wtc_ keys.
void SetupAutoCalPeaks(PeakTable& table, const UnitState& unit);

int SampleCalSourceBackground(UnitState& unit, AutoCalUnit& hw);
int AdjustCalSourceIntegration(UnitState& unit, AutoCalUnit& hw);
// Each out pointer may be null. initialise nonzero records the line positions, zero corrects the table.
int CalibrateToInternalSource(UnitState& unit, AutoCalUnit& hw, float* meanOut, float* minOut, float* maxOut,
                              float* correctionOut, float* shiftOut, int initialise);
// One background-subtracted autocal spectrum, summed toward AutoCalSpectrum.
int SampleAutoCalSpectrum(UnitState& unit, AutoCalUnit& hw);
// The shift or linear correction from a spectrum of the source over the base table (n points).
int ComputeAutoCal(UnitState& unit, AutoCalUnit& hw, const float* y, int n);

}  // namespace vrn32
