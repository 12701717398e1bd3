#pragma once
// The fit reports of the wavelength calibration dialogs: the points against the fitted model, the spreads,
// the coefficients and the geometry the line search settled on; shown as a preview and written as *.out.
#include <string>
#include <vector>

#include "HardwareDescriptor.h"
#include "WavelengthFit.h"

namespace calibration {

struct AutomaticFitReportInputs {
    const std::vector<CalPoint>* points = nullptr;
    CalCoefficients k;
    int firstPixel = 0, lastPixel = 0;  // the first and last retained pixel
    int firstPixelWord = 0;             // the word in front of the pixel list
    const HardwareDescriptor* read = nullptr;
    const HardwareDescriptor* best = nullptr;
};

// `lineEnd` is "\n" for the file and "\r\n" for the preview.
std::string AutomaticFitReport(const AutomaticFitReportInputs& in, const char* lineEnd);

// The manual calibration's table of lines against the fit (preview form, CR LF).
std::string ManualFitPreview(const std::vector<CalPoint>& lines, const std::vector<bool>& used,
                             const CalCoefficients& k);

}  // namespace calibration
