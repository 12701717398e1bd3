#pragma once
// Resampling a spectrum onto another wavelength axis.
#include <vector>

// out x = the target axis, out y = y resampled linearly onto it; target points outside the input axis get 0.
// False (outputs untouched) when an axis does not ascend.
bool InterpolateSpectrum(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& target,
                         std::vector<float>& outX, std::vector<float>& outY);
