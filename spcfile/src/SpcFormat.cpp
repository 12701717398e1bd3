/*
 * Packs calendar dates into 32 bits and back, and clamps floating-point counts to uint32_t.
 */
#include "datrix/SpcFormat.h"

#include <cmath>

namespace datrix {

uint32_t PackDate(const PackedDate& d) {
    // Masks drop excess high bits, so minute 64 packs as 0.
    return (d.minute & 0x3Fu) | (d.hour & 0x1Fu) << 6 | (d.day & 0x1Fu) << 11 | (d.month & 0x0Fu) << 16 |
           (d.year & 0xFFFu) << 20;
}

PackedDate UnpackDate(uint32_t packed) {
    PackedDate d;
    d.minute = packed & 0x3F;
    d.hour = (packed >> 6) & 0x1F;
    d.day = (packed >> 11) & 0x1F;
    d.month = (packed >> 16) & 0x0F;
    d.year = packed >> 20;
    return d;
}

uint32_t SaturatingCount(double value) {
    // The negated test also sends NaN to 0, before the cast.
    if (!(value >= 1.0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

}  // namespace datrix
