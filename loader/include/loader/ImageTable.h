#pragma once
// The twelve firmware images the loader carries and the rule that picks one for a device.
#include <cstdint>
#include <span>

namespace vrnloadr {

constexpr int kImageCount = 12;
// Downloaded first to every device: it writes external memory on request 0xA3 and answers 0xAD with 1.
constexpr int kLoaderImage = 11;

// The image's records, 22 bytes each, end record included. `image` is 0 to kImageCount - 1.
std::span<const uint8_t> FirmwareImageBytes(int image);

// The image for a device of this vendor, product and release number, `answered` being true when the loader
// program answered request 0xAD with 1.
int SelectImage(uint16_t vendor, uint16_t product, uint16_t release, bool answered);

}  // namespace vrnloadr
