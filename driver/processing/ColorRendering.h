#pragma once
// General colour rendering index Ra and the special indices R1..R8 of a light source, by the method of
// CIE 13.3: test colour samples under the source and under a reference illuminant, compared in U*V*W*.
#include <array>

#include "Colorimetry.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr int kRenderingValues = 9;  // R1..R8, Ra

// Rates spectrum s (on the tables' axis) with the plain tables of the observer. refIndex 0 takes the
// reference from the source's correlated colour temperature (Planckian below 5000 K, CIE daylight from 5000 K
// on); otherwise refIndex and refDegK name the reference as for the colorimetry. Writes results and c_r_i,
// Temp_c, cri_c and cri_d of state.live; a source or reference without measurable luminance gives zeros. A
// spectrum of fewer points than the axis is rated over those points, the reference normalised over them.
void ComputeColorRendering(ColorimetryState& state, int observer, const float* s, int n, int refIndex,
                           double refDegK, double* results);

// The nine colour-rendering labels "CRI_1(name) = %.0f" .. "CRI_8(...)", "CRI_a(...)" (80 characters each).
void FormatCriText(const double* values, std::array<std::array<char, 81>, 9>& texts, int referenceIlluminant,
                   double correlatedTemperature, double referenceTemperature);

}  // namespace vrn32
