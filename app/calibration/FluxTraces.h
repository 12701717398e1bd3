#pragma once
// The zero- and high-flux spectra of the linearity check as the user sees them: each loaded as the device's
// live counts and shown in absorbance, written into the test log folder, and its noise (the 32-point moving
// standard deviation) put beside it. Traces 2 and 4 of the view hold the spectra, 3 and 5 their noise.
#include <string>
#include <vector>

#include "InstrumentTestReport.h"

class CLumo32View;
struct DeviceState;
struct DriverTable;

namespace calibration {

// Shows and writes both spectra and their noise ("ZeroFlux0.dat", "HighFlux0.dat", "Noise_High0.dat",
// "Noise_Zero0.dat", numbered, nothing written without a folder); the noise figures come from the noise traces.
// False when the view could not hold the traces.
bool ShowFluxTraces(CLumo32View& view, DeviceState& d, const DriverTable& t, const std::vector<float>& zeroFlux,
                    const std::vector<float>& highFlux, const std::string& folder, NoiseResults& noise);

// An aborted check leaves "Aborted" in both noise files.
void WriteAbortedNoiseFiles(const std::string& folder);

}  // namespace calibration
