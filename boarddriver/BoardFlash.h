#pragma once
// The setup images in the board's flash, reached through the board service's device-memory requests: the
// pages by flash generation, reading with the image checks, writing with the device stopped around it, and
// the page loads and saves behind VRN_Init, VRN_LoadEESetup and VRN_SaveEESetup. The image itself (text
// lines, marker, arrays, length and checksum) is the shared setup-image code.
#include <cstdint>

#include "BoardState.h"

namespace vrn32nt {

// 1 and the record's length when a valid image of at most `limit` bytes stands at `address`.
int ReadBoardImage(BoardState& board, uint32_t address, uint32_t limit, uint8_t* buffer, uint32_t* lengthOut);
// Stops the device, writes the bytes (the rest of their first erase sector kept), restarts it; 1 on success.
int WriteBoardImage(BoardState& board, uint32_t address, uint32_t length, const uint8_t* bytes);
// Reads, checks and applies the image at a page address; 1 when it was taken. A setup load: the caller
// holds the device lock and the acquisition thread off the frames.
int LoadBoardSetup(BoardState& board, vrn32::UnitState& unit, uint32_t address, uint32_t limit);
// The information block and the page-0 image together at address 0, or one image at a page address. The
// unit is read under the device lock; the write stops the acquisition thread, so the caller must not hold it.
int SaveBoardSetupPage0(BoardState& board, uint32_t limit);
int SaveBoardSetup(BoardState& board, uint32_t address, uint32_t limit);

// The exports: pages 0 to 5; 1 on success. Loading is a setup load as above; saving pages 0 to 3 asks first,
// without the device lock.
int LoadEESetup(BoardState& board, vrn32::UnitState& unit, int page);
int SaveEESetup(BoardState& board, int page);

}  // namespace vrn32nt
