#pragma once
// The detector multiplexer setting as the control-register shadows hold it; the setup images store it, so it
// is read without the board code.
#include <cstdint>

namespace vrn32 {

// Bits 0-2 of the setting: the low-gain bit of control B and bits 1 and 2 of control C.
constexpr int DetectorMuxDecode(uint8_t controlB, uint8_t controlC) {
    return ((controlB & 0x80) ? 1 : 0) + ((controlC & 0x02) ? 2 : 0) + ((controlC & 0x04) ? 4 : 0);
}

}  // namespace vrn32
