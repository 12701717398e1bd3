/*
 * Picks the axis label from the driver's axis values when they step by exactly 1, otherwise from
 * the units code.
 */
#include "XAxisLabel.h"

#include <algorithm>
#include <vector>

#include "DriverArrays.h"

const char* XAxisLabel(int units) {
    return units == 1 ? "wavenumbers(cm-1)" : (units == 2 ? "Raman Shift(cm-1)" : "nanometers");
}

std::string XAxisLabel(const DriverTable& driver, int units) {
    const std::vector<float> axis = DriverArray(driver, 3);  // the wavelength axis
    // Searches for a step other than 1; finding none means pixels. 0, 1, 2 gives "pixels", 0, 1, 3
    // the units' label, as does an axis of fewer than two values.
    const bool pixels = axis.size() > 1 && std::adjacent_find(axis.begin(), axis.end(), [](float a, float b) {
                                                return b - a != 1.0f;
                                            }) == axis.end();
    return pixels ? "pixels" : XAxisLabel(units);
}
