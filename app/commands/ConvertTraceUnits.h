#pragma once
// The stored traces of a spectrum view taken along when its devices change amplitude unit or wavelength
// units, so they stay comparable with the live trace.
#include <string>
#include <vector>

class CLumo32View;
struct DeviceState;
struct DriverTable;

// A trace with points the new unit holds no value for (ConvertTraceValues), and how many.
struct PointsWithoutValue {
    int trace = 0;
    int points = 0;
};

// Converts every trace of the view from `oldUnit` to its current device's unit, with the device record's
// copies of arrays 5 and 6 as the old unit's terms and arrays 0 to 7 fetched afresh (and kept in the record
// as the terms of the next change). Returns the traces that now hold points without a value.
std::vector<PointsWithoutValue> ConvertTraceUnits(CLumo32View& view, int oldUnit);

// What the message pane says of those points after a conversion to `unitName`; empty when there are none.
std::string PointsWithoutValueText(const std::vector<PointsWithoutValue>& traces,
                                   const std::string& unitName);

// Takes the x values of the view's stored traces (those after the live ones) from wavelength units
// `oldUnits` with laser wavelength `oldLaser` to `newUnits` with `newLaser`, so they stay on the axis the
// live trace is now drawn on: 0 nanometres, 1 wavenumbers (1e7 / nm), 2 Raman shift (laser wavenumber minus
// the point's). Points without a value stay as they are.
void ConvertTraceWavelengthUnits(CLumo32View& view, int firstStored, int oldUnits, float oldLaser, int newUnits,
                                 float newLaser);

// Reads arrays 5 and 6 into the device record: the terms ConvertTraceUnits takes as the old unit's.
void KeepUnitTerms(DeviceState& device, const DriverTable& driver);

// Sends every trace's y values to the chart, one subset per trace: in a joined view as they stand, otherwise
// each trace the view's processing covers first through it, unless it holds its output already.
void PlotTraceData(CLumo32View& view);
