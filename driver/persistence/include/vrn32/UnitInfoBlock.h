#pragma once
// The unit information block: the first 256 bytes of the unit's flash, an image record whose text holds
// SerialNo, EPLDRev, NewFIFOs, FifoSizeK, DetectorType, NumPix and NumInputs, zero-padded to the checksum at
// offset 252. The flash page table, the detector configuration and the unit search start from it.
#include <cstddef>
#include <cstdint>

#include "vrn32/BoardLink.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/UnitSerial.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr uint32_t kUnitInfoChecksumOffset = 252;

// Writes the block of the unit's working identity at `image.pos` (length field left for SealImageRecord) and
// advances it to offset 252 of the block. 0, with nothing advanced, when the text does not fit in 248 bytes
// or the buffer holds no 256 bytes.
int FormatUnitInfoBlock(const UnitState& unit, ImageText& image);

// Reads the seven keys from the block's NUL-terminated text, the default setup file and then the prompt
// standing in. Working fields are set as they are read; the identity copy only when all seven were read.
// 0 when the user stopped the read or the block's pixel count does not fit the unit's arrays (then nothing
// of the block is taken).
int ParseUnitIdentity(UnitState& unit, IniReads& reads, const char* text);
// The four values the unit search and VRN_ReadUnitSerNo ask for; text buffers of at least 60 characters.
int ParseUnitSerial(IniReads& reads, const char* text, char* serial, char* revision, int32_t* fifoSizeK,
                    int32_t* detectorType);

// Applies a block as read from flash address 0 (`available` bytes): verifies it, parses it and configures the
// detector type. 1 and the record length when the block was valid, whatever the parse gave; 0 otherwise, with
// the unit state unchanged.
int LoadOnboardIdentity(UnitState& unit, const uint8_t* record, size_t available, uint32_t* lengthOut,
                        const BoardLink& board = NoBoardLink());
// 1 and the four values when the block read from flash is valid; 0 otherwise.
int ReadUnitSerial(UnitState& unit, const uint8_t* record, size_t available, char* serial, char* revision,
                   int32_t* fifoSizeK, int32_t* detectorType);

}  // namespace vrn32
