#pragma once
// Applying a new pixel-to-wavelength calibration to a view's current device while keeping the per-pixel
// data the driver stores for it (background, reference and the other arrays follow their pixels).
#include <cstdint>
#include <string>
#include <vector>

class CLumo32View;

namespace calibration {

// The stored arrays carried to the new pixel order, in the order they are fetched and loaded back.
constexpr int kCarriedArrays[] = {2, 0, 4, 1, 5};

// `values` in the old pixel order (oldIndex[i] is the pixel of point i) rearranged to the new order: each
// point of the new order takes the value its pixel had; a pixel the old order did not hold keeps the value
// at its position.
std::vector<float> CarryToNewPixelOrder(const std::vector<float>& values, const std::vector<int16_t>& oldIndex,
                                        const std::vector<int16_t>& newIndex);

// With a file the driver reads it; else the arrays of `count` wavelengths and pixel numbers. 1 applied, 0 not
// ("Error in ChangeCalibration()" shown).
int ChangeCalibration(CLumo32View& view, const std::string* file, const float* wavelengths,
                      const int16_t* pixels, int count);

}  // namespace calibration
