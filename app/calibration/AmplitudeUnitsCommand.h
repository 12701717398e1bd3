#pragma once
// "Amplitude Calibration...": the amplitude unit and compensation of the active view's devices, with the
// traces already shown converted to the new unit and sent to the chart again.
class CMainFrame;
class CLumo32View;

void OnAmplitudeCalibration(CMainFrame& frame);

// Converts every trace of the view from `oldUnit` to its current device's unit, with the device record's
// copies of arrays 5 and 6 as the old unit's terms and arrays 0 to 7 fetched afresh. Nothing is converted
// when the work arrays cannot be had.
void ConvertTraceUnits(CLumo32View& view, int oldUnit);

// Sends the traces' y values to the chart: mode 2 every trace as it stands; otherwise each shown trace
// (every trace when the view shows them all, else the current one) smoothed first when the device's
// smoothing is on.
void PlotTraceData(CLumo32View& view, int mode);
