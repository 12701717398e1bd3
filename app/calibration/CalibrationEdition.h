#pragma once
// The program's calibration and analysis parts, plugged into the frame and the spectrum views it makes.
void ConnectCalibrationParts();
