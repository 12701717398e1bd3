#pragma once
// The relation between detector pixels and wavelengths: the calibration file, the pixel segments, the pixel
// index of each processing-order point, the trace axis and the wavelength shift.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vrn32/UnitState.h"

namespace vrn32 {

// Loads a wavelength calibration file (table or segment form). Returns 1, or 0 after the "Load Failed"
// message with every table unchanged when the file cannot be read or its layout does not fit the detector.
int LoadWavelengthCalibration(UnitState& unit, const char* fileName, int showMessage);

// After the wavelength table was written: what was derived from it (the output-grid weights) is made again.
void RefreshWeights(UnitState& unit);

// Trace n of the current document gets the wavelength table (NumPtsLive points) or, with LinearizeLive,
// the output grid Xstart + i*Xincr (reqPts points; the point count is left as it is).
void BuildWavelengthAxis(UnitState& unit, int n);
// What the live axis in nanometres is made from now, and its values from that source into xs
// (source.points of them).
LiveAxisSource LiveAxisSourceOf(const UnitState& unit);
void FillLiveAxis(const UnitState& unit, const LiveAxisSource& source, float* xs);
// The even step of trace n of the current document: the grid's while it is the live trace resampled onto
// the grid, else 0 (the calibration's axis, or a trace's own, has no one step). The grid's step stays in the
// setup after interpolation is turned off, so it is no step of the axis then.
float TraceGridStep(const UnitState& unit, int trace);

// Pixel-order source (1-based) into processing order through indexArray, or through the segments when it
// is null. Pixel numbers outside 0..NumPix give 0.
void MapPixelIndex(const UnitState& unit, const float* source, float* destination, const int16_t* indexArray);

// Trace n of the current document takes count points of xIn as its x axis.
void SetupDualbeamTrace(UnitState& unit, const float* xIn, const int* count, int n);

// Shifts the working table from the base table; shifts add up while enabled. Returns the previous shift;
// while an auto-calibration routine runs nothing changes.
float ShiftWavelengthCal(UnitState& unit, float shift, int enable);
// Folds the current shift into the base table and clears it.
void InitManualWavelengthShift(UnitState& unit);
void GetWavelengthShift(const UnitState& unit, float* shiftOut, int* enableOut);

// What finds fault with a wavelength axis of `count` points that must rise or fall steadily over `ordered`.
using AxisFaultCheck = std::optional<std::string> (*)(const float* x, size_t count, size_t ordered);

// A temperature correction that was not applied: the setup key that asks for it and what it would do to the
// axis.
struct RefusedCorrection {
    const char* key;
    std::string fault;
};

// After a setup is applied: the base table is taken from the working table and the automatic correction or
// the stored shift is applied; the output-grid weights follow the table. A correction that would spoil a good
// axis (as `axisFault` judges it over the live points) is not applied and is returned.
std::optional<RefusedCorrection> ApplyWavelengthSetup(UnitState& unit, AxisFaultCheck axisFault);

}  // namespace vrn32
