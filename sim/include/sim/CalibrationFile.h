#pragma once
// The wavelength calibration file that matches a simulated unit's wavelength polynomial, in the driver's
// headed two-column form: one row (wavelength, pixel) per pixel, then the three pixel segments and the
// readout-order row.
#include <string>

#include "sim/UnitConfig.h"

namespace sim {

// Written to a temporary name and renamed into place; false when it cannot be written.
bool WriteCalibrationFile(const UnitConfig& unit, const std::string& path);

}  // namespace sim
