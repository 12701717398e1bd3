#pragma once
// The spectrum graph's x label: the device's wavelength units, or pixels while its axis is the plain pixel
// numbering.
#include <string>

#include "DriverTable.h"

// The x label of wavelength units 0 nanometres, 1 wavenumbers, 2 Raman shift.
const char* XAxisLabel(int units);
// The x label of a device's view: that of its units, or "pixels" while its axis is the plain pixel numbering
// (no calibration, or one reverted to pixels).
std::string XAxisLabel(const DriverTable& driver, int units);
