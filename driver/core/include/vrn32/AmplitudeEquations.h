// The amplitude-calibration equations of a unit as both driver libraries hand them over: 22 coefficients, an
// equation mode and a name, for the even and for the odd pixels.
#pragma once

#include "vrn32/UnitState.h"

namespace vrn32 {

// Null pointers leave everything as it is; the names come out terminated within 64 bytes.
void GetAmplitudeEquations(const UnitState& unit, double* evenCoeffs, int* evenMode, char* evenName,
                           double* oddCoeffs, int* oddMode, char* oddName);
// Takes 22 coefficients each; the counts follow the last non-zero coefficient and the modes are 0-2.
void SetAmplitudeEquations(UnitState& unit, const double* evenCoeffs, const int* evenMode, const char* evenName,
                           const double* oddCoeffs, const int* oddMode, const char* oddName);
// The sets last handed over are the ones in force, at the gain they were made at: no load has replaced them.
bool HandedEquationsInForce(const UnitState& unit);

}  // namespace vrn32
