#pragma once
// Linear resampling: the one general resampler of the library, and the output grid with precomputed weights.
#include "vrn32/UnitState.h"

namespace vrn32 {

// Linear interpolation of y(xIn) onto xOut (both ascending). Points outside xIn get 0; axes that do not
// overlap give all zeros; a non-ascending axis writes nothing. xCopyOut and yOut may be null.
void ResampleTrace(const float* xIn, const float* yIn, int nIn, float* xCopyOut, float* yOut, int nOut,
                   const float* xOut);

// Fractional position of each output-grid point (Xstart + k*Xincr, reqPts points) in its segment of the
// wavelength table; also sets firstX, lastX, nPtsInt, strtIndx. Nothing when reqPts is 0.
void ComputeResampleWeights(UnitState& unit);

// True when the weights were computed for `count` grid points from the wavelength table and grid in force.
bool ResampleWeightsCurrent(const UnitState& unit, int count);

// Resamples yIn (on the wavelength table) onto gridX with the weights. Grid points outside the covered window
// are not written. Returns one past the last grid index written (strtIndx when none was).
int ResampleWithWeights(const UnitState& unit, const float* yIn, const float* gridX, float* yOut);

// The live output grid: the weights when they are current for `count` grid points, else ResampleTrace; either way
// grid points outside the wavelength table get 0.
void ResampleOntoGrid(const UnitState& unit, const float* yIn, const float* gridX, float* yOut, int count);

}  // namespace vrn32
