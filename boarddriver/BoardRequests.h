#pragma once
// Device I/O control requests to the kernel board service, on the handle taken from the shared block. A
// handle of -1 means no service: every request then reports success without being sent.
#include <array>
#include <cstdint>

#include "BoardState.h"

namespace vrn32nt {

// The 64-byte start block from the context (unset bytes stay 0).
std::array<uint8_t, 64> StartBlock(const AcqContext& ctx, uint32_t syncEvent);
// The 56-byte update block: the device index, then the start block's bytes 6 to 59.
std::array<uint8_t, 56> UpdateBlock(const AcqContext& ctx);

bool SendStart(BoardState& board);
bool SendStop(BoardState& board);
bool SendUpdate(BoardState& board);
// Keeps the four status bytes in the context, under the device lock.
int ReadDeviceStatus(BoardState& board);
int Retrigger(BoardState& board);
int ReadDeviceMemory(BoardState& board, uint32_t offset, uint32_t length, void* buffer);
int WriteDeviceMemory(BoardState& board, uint32_t offset, uint32_t length, const void* data);
// The device's own record of the hardware table (words 0..31).
int ReadHardwareTable(BoardState& board, std::array<uint32_t, 32>& record);

}  // namespace vrn32nt
