#pragma once
// Line tables of the emission sources a unit's calibration source can be: the wavelengths (nm, in air)
// the unit shows when its source is on.
#include <string>
#include <vector>

namespace sim {

// A mercury-argon pencil lamp's lines between 250 and 1,020 nm that a unit with lines of 2.5 nm FWHM
// resolves: lines closer than 5 nm to a stronger neighbour are left out, as a calibration leaves them.
const std::vector<double>& HgArSourceLines();

// The lines of a source by its name ("HgAr", any case); nothing for a name the simulator does not know.
const std::vector<double>* SourceLinesByName(const std::string& name);

}  // namespace sim
