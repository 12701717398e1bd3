#pragma once
// The last step of the automatic wavelength calibration: fit the calibration points, check the fit, and save
// the calibration and output files under the device's base name (a cropped calibration file beside them when
// cropping is asked for).
#include <string>
#include <vector>

#include "CalibrationFile.h"
#include "FitReport.h"
#include "HardwareDescriptor.h"
#include "WavelengthFit.h"

namespace calibration {

struct AutomaticCalibrationInputs {
    const std::vector<CalPoint>* points = nullptr;
    PixelList* pixels = nullptr;  // retained on success (cropped when cropping)
    int numPix = 0;               // the detector's pixels, for counting the list
    CalFileLayout layout;
    const HardwareDescriptor* read = nullptr;
    const HardwareDescriptor* best = nullptr;
    std::string folder;    // the setup file's drive and directory
    std::string baseName;  // the setup file's name without extension
    bool promptToSave = true;
    bool crop = false;
    double cropStart = 0, cropEnd = 4000;
};

struct AutomaticCalibrationResult {
    CalCoefficients k;
    std::string calPath, outPath, croppedCalPath;  // the files written
};

// False (the dialog stays open) with too few points, a failed fit or a declined check.
bool CalibrateAutomatic(const AutomaticCalibrationInputs& in, AutomaticCalibrationResult& result);

}  // namespace calibration
