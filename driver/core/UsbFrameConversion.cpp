#include "vrn32/UsbFrameConversion.h"

#include <cstring>

#include "vrn32/FrameScaling.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

constexpr uint16_t kInvertBit15 = 0x8000;
constexpr int kFamily0Shift = 2;

// The byte order is decided once per transfer, not per pixel.
enum class UsbByteOrder {
    LittleEndian,          // "AREA...USB2", "KTUSB1"
    LittleEndianInverted,  // "CHILLUSB2" unless XdetTyp is set: 65535 - value
    Records4,              // family 4: register word bytes at 1 and 3, bit 15 inverted
    BigEndianInverted,     // the register word high byte first, bit 15 inverted
    BigEndian,             // family 0: the register word high byte first, as the board holds it
};

// Substring tests in the order the unit's type is decided.
UsbByteOrder UsbByteOrderOf(const UnitState& unit) {
    if (EpldNames(unit, "CHILLUSB2")) {
        return unit.XdetTyp == 0 ? UsbByteOrder::LittleEndianInverted : UsbByteOrder::LittleEndian;
    }
    if (IsUsb2AreaUnit(unit)) return UsbByteOrder::LittleEndian;
    if (unit.DetectorFamily == 4) return UsbByteOrder::Records4;
    if (EpldNames(unit, "KTUSB1")) return UsbByteOrder::LittleEndian;
    // Family 0 words carry no inverted bit: they are 14-bit values shifted left by two.
    if (unit.DetectorFamily == 0) return UsbByteOrder::BigEndian;
    return UsbByteOrder::BigEndianInverted;
}

void DecodeUsbFrame(UsbByteOrder order, const uint8_t* bytes, int numPix, uint16_t* words) {
    switch (order) {
        case UsbByteOrder::LittleEndian:
            for (int i = 0; i < numPix; ++i)
                words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            break;
        case UsbByteOrder::LittleEndianInverted:
            for (int i = 0; i < numPix; ++i) {
                words[i] = static_cast<uint16_t>(65535 - (bytes[2 * i] | bytes[2 * i + 1] << 8));
            }
            break;
        case UsbByteOrder::Records4:
            for (int i = 0; i < numPix; ++i) {
                words[i] = static_cast<uint16_t>((bytes[4 * i + 1] << 8 | bytes[4 * i + 3]) ^ kInvertBit15);
            }
            break;
        case UsbByteOrder::BigEndianInverted:
            for (int i = 0; i < numPix; ++i) {
                words[i] = static_cast<uint16_t>((bytes[2 * i] << 8 | bytes[2 * i + 1]) ^ kInvertBit15);
            }
            break;
        case UsbByteOrder::BigEndian:
            for (int i = 0; i < numPix; ++i)
                words[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            break;
    }
}

}  // namespace

uint32_t ConvertUsbTransfer(UnitState& unit, int frames) {
    return ConvertUsbTransfer(unit, frames, unit.Arrays.TransferBuffer.get());
}

uint32_t ConvertUsbTransfer(UnitState& unit, int frames, const uint8_t* transfer) {
    if (!transfer) return 0;
    UnitArrays& a = unit.Arrays;
    const int numPix = unit.NumPix;
    const UsbByteOrder order = UsbByteOrderOf(unit);
    // Generic frames take 2 bytes per pixel even when the unit sent byte pairs; family 4 takes 4-byte
    // records.
    const int frameWords = WordsSentPerFrame(unit);
    const size_t frameStride = size_t(frameWords) * (order == UsbByteOrder::Records4 ? 4 : 2);
    const bool averaging = unit.AverageFrames || unit.DisplayBufferAvg;
    const bool onePast = unit.DetectorFamily == 1 || unit.DetectorFamily == 5;
    // Family 3 always delivers odd pixels first, as on the ports.
    const bool splitHalves = unit.InterleaveOddEven || unit.DetectorFamily == 3;
    uint16_t* words = a.PixelWords.get();
    uint32_t* sums = a.FrameSums.get();
    float* raw = a.RawFrame.get();
    for (int f = 0; f < frames; ++f) {
        DecodeUsbFrame(order, transfer + frameStride * size_t(f), frameWords, words);
        // Family 0: the frame-start pair as it came, then the 14-bit pixel values.
        if (unit.DetectorFamily == 0) {
            for (int k = 2; k < frameWords; ++k) words[k] = static_cast<uint16_t>(words[k] >> kFamily0Shift);
        }
        if (unit.DisplayBufferLoad) {
            std::memcpy(a.FifoBuffer.get() + size_t(numPix) * sizeof(uint16_t) * size_t(f), words,
                        size_t(numPix) * sizeof(uint16_t));
        }
        if (averaging) {
            if (f == 0) {
                for (int i = 0; i < frameWords; ++i) sums[i] = words[i];
            } else {
                for (int i = 0; i < frameWords; ++i) sums[i] += words[i];
            }
        } else if (splitHalves) {
            for (int k = 0; k < numPix; ++k) raw[InterleavedIndex(k, numPix)] = words[k];
        } else if (onePast) {
            for (int i = 0; i < numPix; ++i) raw[i + 1] = words[i];
        } else {
            PlaceFromZero(words, frameWords, numPix, raw);
        }
    }
    if (averaging) {
        if (unit.DetectorFamily == 3) {
            ScaleSumsSplitHalves(unit, frames);
        } else if (onePast) {
            ScaleSumsInterleaved(unit, frames);
        } else {
            ScaleSumsFromZero(unit, frames, frameWords);
        }
    }
    return static_cast<uint32_t>(frames);
}

}  // namespace vrn32
