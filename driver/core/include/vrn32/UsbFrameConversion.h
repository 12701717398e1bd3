#pragma once
// The frames a USB or network unit sends, from the bytes of the transfer to pixel words and the float frame,
// in the byte order of the unit's detector type.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// The frames of a USB transfer already in TransferBuffer (frames x NumPix pixels in the byte order of the
// unit's detector type; 4-byte records on family 4) to PixelWords, FifoBuffer when buffering, and RawFrame:
// placed, or summed in FrameSums and averaged. The caller has checked that the transfer and FifoBuffer hold
// the frames. Returns the frames handled.
uint32_t ConvertUsbTransfer(UnitState& unit, int frames);
// The same from a transfer held elsewhere.
uint32_t ConvertUsbTransfer(UnitState& unit, int frames, const uint8_t* transfer);

}  // namespace vrn32
