#pragma once
// A device's x units through its driver. The driver keeps the Raman shift's base as the excitation line's
// wavenumber (cm-1, shift = base - 1e7 / nm); the program keeps and shows the laser's wavelength (nm).
#include "DriverTable.h"

constexpr double kNmTimesCm1 = 1e7;

// The laser's wavelength of a base wavenumber; 0 for none.
inline float LaserWavelengthOf(float baseWavenumber) {
    return baseWavenumber > 0 ? static_cast<float>(kNmTimesCm1 / baseWavenumber) : 0.0f;
}

// The base wavenumber of a laser wavelength; 0 for none.
inline float BaseWavenumberOf(float laserNm) {
    return laserNm > 0 ? static_cast<float>(kNmTimesCm1 / laserNm) : 0.0f;
}

inline void ReadDriverXunits(const DriverTable& driver, int& units, float& laserNm) {
    float base = BaseWavenumberOf(laserNm);
    driver.Call(&DriverTable::VRN_GetXunits, &units, &base);
    laserNm = LaserWavelengthOf(base);
}

inline void ChangeDriverXunits(const DriverTable& driver, int units, float laserNm) {
    driver.Call(&DriverTable::VRN_ChangeXunits, units, BaseWavenumberOf(laserNm));
}
