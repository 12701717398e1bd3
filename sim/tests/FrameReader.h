#pragma once
// A test client's frame decoding, written from the driver's readout rules rather than from the simulator:
// the board-timed register readout of one frame per detector family, and the USB byte formats.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::testing {

struct RegisterAccess {
    std::function<uint8_t(unsigned offset)> in8;
    std::function<uint16_t(unsigned offset)> in16;
};

// One board-timed frame of `family` read through registers into RawFrame indices 0..numPix.
inline std::vector<uint32_t> ReadRegisterFrame(const RegisterAccess& bus, int family, int numPix,
                                               int syncLimit, bool interleave, bool io16 = false) {
    std::vector<uint32_t> raw(numPix + 1, 0xFFFFFFFF);
    auto word = [&](int k) -> uint16_t {
        switch (family) {
            case 2:
                return bus.in16(0);
            case 3: {
                uint16_t hi = bus.in8(8);
                return uint16_t(hi << 8 | bus.in8(8));
            }
            case 4: {
                uint16_t hi = bus.in8(7);
                return uint16_t(hi << 8 | bus.in8(7));
            }
            default:
                if (family == 1 && io16 && k >= 2 && k <= numPix - 2) return bus.in16(0);
                uint16_t hi = bus.in8(8);
                return uint16_t(hi << 8 | bus.in8(7));
        }
    };
    uint16_t pos0 = 0, pos1 = 0;
    int count = 0;
    if (family == 0) {
        do {
            pos1 = word(-1);
            ++count;
        } while (!(pos1 & 2) && count <= syncLimit - 2);
        do {
            pos0 = pos1;
            pos1 = word(-1);
            ++count;
        } while ((pos1 & 2) && count <= syncLimit - 2);
        raw[0] = pos0;
        raw[1] = pos1;
        for (int k = 2; k <= numPix; ++k) raw[k] = word(k) >> 2;
        return raw;
    }
    uint8_t st = 0;
    do {
        pos1 = word(-1);
        st = bus.in8(12);
        ++count;
    } while (!(st & 0x40) && count <= syncLimit);
    do {
        pos0 = pos1;
        pos1 = word(-1);
        st = bus.in8(12);
        ++count;
    } while ((st & 0x40) && count <= syncLimit);
    std::vector<uint16_t> words(numPix);
    words[0] = pos0 ^ 0x8000;
    words[1] = pos1 ^ 0x8000;
    for (int k = 2; k < numPix; ++k) words[k] = word(k) ^ 0x8000;
    int h = numPix / 2;
    for (int k = 0; k < numPix; ++k) {
        int index = k;
        if (family == 3 || (family == 1 && interleave))
            index = k < h ? 2 * k + 1 : 2 * (k - h) + 2;
        else if (family == 1 || family == 5)
            index = k + 1;
        raw[index] = words[k];
    }
    return raw;
}

// One frame of a USB reply (ReadUsbFrame rules) into RawFrame indices 0..numPix.
inline std::vector<uint32_t> DecodeUsbFrame(const uint8_t* b, int family, const std::string& epld, int numPix,
                                            bool interleave, int xdetTyp = 0) {
    std::vector<uint32_t> raw(numPix + 1, 0xFFFFFFFF);
    auto has = [&](const char* k) { return epld.find(k) != std::string::npos; };
    int h = numPix / 2;
    for (int i = 0; i < numPix; ++i) {
        uint16_t px;
        if (has("CHILLUSB2")) {
            px = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
            if (xdetTyp == 0) px = uint16_t(65535 - px);
        } else if (has("AREA512x64USB2") || has("AREA1024x64USB2")) {
            px = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
        } else if (family == 4) {
            px = uint16_t(((b[4 * i + 1] ^ 0x80) << 8) | b[4 * i + 3]);
        } else if (has("KTUSB1")) {
            px = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
        } else {
            px = uint16_t(((b[2 * i] ^ 0x80) << 8) | b[2 * i + 1]);
        }
        int index = i;
        if (interleave)
            index = i < h ? 2 * i + 1 : 2 * (i - h) + 2;
        else if (family == 1 || family == 5)
            index = i + 1;
        raw[index] = px;
    }
    return raw;
}

// The pattern a unit with Pattern=1 sends: RawFrame index i holds base + i * step (14 bits on family 0).
inline uint32_t PatternValue(int family, uint32_t base, uint32_t step, int i) {
    return (base + uint32_t(i) * step) & (family == 0 ? 0x3FFFu : 0xFFFFu);
}

// The RawFrame indices a family's frame fills with pixel values.
inline std::pair<int, int> PixelRange(int family, int numPix) {
    switch (family) {
        case 0:
            return {2, numPix};
        case 2:
        case 4:
            return {0, numPix - 1};
        default:
            return {1, numPix};
    }
}

}  // namespace sim::testing
