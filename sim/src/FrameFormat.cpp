/*
 * Arranges rendered pixel values in the word order and coding of each detector family, then
 * encodes those words as bytes for the USB formats. Words carry an inverted top bit, except in
 * family 0, and the little endian formats flip it back.
 */
#include "sim/FrameFormat.h"

#include <string>

namespace sim {

namespace {

constexpr uint16_t kInvert = 0x8000;
constexpr uint16_t kFamily0StartWord = 0x0002;

}  // namespace

// Gives the index into the rendered values for word k. Interleaved readout sends odd pixels first:
// with numPix 8, k = 0 to 3 gives 1, 3, 5, 7 and k = 4 to 7 gives 2, 4, 6, 8.
int FrameValueIndex(const UnitConfig& unit, int k) {
    int h = unit.numPix / 2;
    switch (unit.detectorType) {
        case 1:
            if (!unit.interleaveOddEven) return k + 1;
            [[fallthrough]];
        case 3:
            return k < h ? 2 * k + 1 : 2 * (k - h) + 2;
        case 5:
            return k + 1;
        default:
            return k;  // families 2 and 4: the dark word leads
    }
}

void AppendFrameWords(const UnitConfig& unit, const uint16_t* values, bool marked,
                      std::vector<FifoWord>& out) {
    // Family 0 sends numPix + 1 words: two lead words stand in place of values 0 and 1, then
    // 14-bit values follow shifted up by two, so 0x3FFF goes out as 0xFFFC.
    if (unit.detectorType == 0) {
        out.push_back({static_cast<uint16_t>(marked ? kFamily0StartWord : 0), marked});
        out.push_back({0x0000, false});
        for (int k = 2; k <= unit.numPix; ++k)
            out.push_back({static_cast<uint16_t>((values[k] & 0x3FFF) << 2), false});
        return;
    }
    for (int k = 0; k < unit.numPix; ++k)
        out.push_back({static_cast<uint16_t>(values[FrameValueIndex(unit, k)] ^ kInvert), marked && k == 0});
}

UsbWordFormat UsbFormatFor(const UnitConfig& unit) {
    // Same order of keyword tests as the driver's frame reader.
    if (unit.EpldNames("CHILLUSB2"))
        return unit.xdetTyp == 1 ? UsbWordFormat::LittleEndian : UsbWordFormat::LittleEndianDark;
    if (unit.EpldNames("AREA512x64USB2") || unit.EpldNames("AREA1024x64USB2")) return UsbWordFormat::LittleEndian;
    // Tested after the AREA keywords, so a type 4 unit carrying one of them still gets
    // LittleEndian.
    if (unit.detectorType == 4) return UsbWordFormat::Records4;
    if (unit.EpldNames("KTUSB1")) return UsbWordFormat::LittleEndian;
    return UsbWordFormat::BigEndianInverted;
}

int UsbBytesPerWord(UsbWordFormat format) {
    return format == UsbWordFormat::Records4 ? 4 : 2;
}

// Needs room for up to four bytes in out and returns how many were written.
int EncodeUsbWord(UsbWordFormat format, uint16_t word, uint8_t* out) {
    uint16_t value = word ^ kInvert;
    switch (format) {
        case UsbWordFormat::BigEndianInverted:
            out[0] = static_cast<uint8_t>(word >> 8);
            out[1] = static_cast<uint8_t>(word);
            return 2;
        case UsbWordFormat::LittleEndianDark:
            // Mirrors the scale: word 0x8123 gives value 0x0123, which becomes 0xFEDC and goes out
            // as 0xDC, 0xFE.
            value = static_cast<uint16_t>(65535 - value);
            [[fallthrough]];
        case UsbWordFormat::LittleEndian:
            out[0] = static_cast<uint8_t>(value);
            out[1] = static_cast<uint8_t>(value >> 8);
            return 2;
        case UsbWordFormat::Records4:
            out[0] = 0;
            out[1] = static_cast<uint8_t>(word >> 8);
            out[2] = 0;
            out[3] = static_cast<uint8_t>(word);
            return 4;
    }
    return 0;
}

}  // namespace sim
