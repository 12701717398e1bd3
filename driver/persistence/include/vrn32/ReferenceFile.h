#pragma once
// The unit's reference curves from files: the binary reference (".REF": NumPtsUsed float32 values and the
// integration time they were taken at), the external ASCII reference of the file-normalization mode (a
// headed data file), the search for both after a setup load, and a reference handed in as an array.
#include "vrn32/UnitState.h"

namespace vrn32 {

// The integration time the detector really sets for a requested one; null takes the request as it is.
using SettableIntegrationTime = float (*)(UnitState& unit, float seconds);

// Reads NumPtsUsed + 1 values: 1 with ReferenceData and RefIntTime from the file; 0, with both as they were,
// when the file cannot be read whole. Either way the value after the last point is RefIntTime afterwards.
int LoadBinaryReference(UnitState& unit, const char* fileName);

// Reads the two columns of a headed data file and resamples them onto the wavelength table (NumPtsLive
// points) into FileReference. 0, FileReference unchanged, when the file cannot be read or holds no point.
int LoadAsciiReference(UnitState& unit, const char* fileName);

// After a setup load: the reference files the modes need (RefFileName in calibration mode 6, BinRefFileName
// in reference mode 2) are looked for beside the setup file and in the unit folder, and as a last resort the
// user is asked for them. A cancelled choice leaves the name.
void ChooseReferenceFiles(UnitState& unit);

// Takes values[0..NumPtsUsed-1] as the reference (linearized when SA_LinearizePixels), taken at the settable
// time for integrationTime, which becomes RefIntTime, the value after the last point and the unit's
// integration time. Returns ReferenceData.
float* ApplyLinearReference(UnitState& unit, const float* values, float integrationTime,
                            SettableIntegrationTime settable);

}  // namespace vrn32
