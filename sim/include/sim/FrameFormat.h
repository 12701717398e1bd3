#pragma once
// How a frame leaves the board. On the register path a frame is a run of 16-bit words in the FIFO, in the
// order and format of its detector family; USB units send the same words in the byte order of their
// detector keyword.
#include <cstdint>
#include <vector>

#include "sim/UnitConfig.h"

namespace sim {

struct FifoWord {
    uint16_t word;
    bool start;  // frame-start mark (status bit 6 after the word is read; family 0 marks with bit 1 instead)
};

// Index into the frame values (0 = dark word, 1..NumPix = pixels) of the k-th word of a family 1-5 frame.
int FrameValueIndex(const UnitConfig& unit, int k);

// Appends one frame's words: families 1-5 send NumPix words, value with bit 15 inverted, the first marked;
// family 0 sends the start words 0x0002 and 0x0000, then pixels 2..NumPix as 14-bit values shifted left by
// two. `marked` false drops the frame-start mark (lost sync).
void AppendFrameWords(const UnitConfig& unit, const uint16_t* values, bool marked,
                      std::vector<FifoWord>& out);

enum class UsbWordFormat {
    BigEndianInverted,  // high byte first, bit 15 inverted (the register word as it is)
    LittleEndian,       // low byte first, plain value: "KTUSB1", "AREA...USB2"
    LittleEndianDark,   // low byte first, 65535 - value: "CHILLUSB2" unless XdetTyp 1
    Records4,           // family 4: four bytes per pixel, the register word's bytes at 1 and 3
};

UsbWordFormat UsbFormatFor(const UnitConfig& unit);
int UsbBytesPerWord(UsbWordFormat format);
// Writes one FIFO word in the unit's USB byte order; returns the bytes written.
int EncodeUsbWord(UsbWordFormat format, uint16_t word, uint8_t* out);

}  // namespace sim
