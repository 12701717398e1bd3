#pragma once
// X units (nanometres, wavenumber, Raman shift) and y units (plain, decibels) of a document's traces.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

enum XUnitCode : int32_t { kXUnitNanometre = 0, kXUnitWavenumber = 1, kXUnitRamanShift = 2 };

// Index of the x-unit routine for a change of units, or -1 when there is nothing to convert.
int GetXUnitConversion(int from, int to);
// X-unit routine `index` (0..5) of x; Raman routines use BaseCm1 of the current document. Any other index
// returns x unchanged.
float ConvertXUnit(const UnitState& unit, int index, float x);
// Y-unit routine `index` (0..5) of y with BaseYDb of document `document`. Any other index, or a document
// that is not open, returns y unchanged.
float ConvertYUnit(const UnitState& unit, int index, float y, int document);
// Applies x-unit routine `index` to x[0..count-1] in place; nothing for an index outside 0..5.
void ConvertXUnits(const UnitState& unit, int index, float* x, int count);
// Applies y-unit routine `index` to y[0..count-1] in place; nothing for an index outside 0..5.
void ConvertYUnits(const UnitState& unit, int index, float* y, int count, int document);

// Sets the x units of the first document (and the unit's), with base as the excitation wavenumber for
// units other than nanometres, and picks the routine for the change.
void ChangeXunits(UnitState& unit, int units, float base);

}  // namespace vrn32
