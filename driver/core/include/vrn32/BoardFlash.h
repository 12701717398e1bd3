#pragma once
// The 128 KiB byte-wide flash of boards reached through registers, driven with the JEDEC single-supply
// command sequences through +3/+2 (address), control B bit 2 (address bit 16) and +15 (data).
#include <cstdint>

#include "vrn32/FlashGeometry.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Bounds of the busy waits, far above what a working chip needs.
constexpr uint32_t kFlashProgramTimeoutMs = 100;
constexpr uint32_t kFlashSectorEraseTimeoutMs = 5000;
constexpr uint32_t kFlashChipEraseTimeoutMs = 60000;

uint8_t FlashReadByte(UnitState& unit, uint32_t address);
// 1 when the byte took; 0 after a read reset when the chip failed or never finished.
int FlashProgramByte(UnitState& unit, uint32_t address, uint8_t value);
// 1 when the erase finished; 0 after a read reset when it failed or never finished.
int FlashSectorErase(UnitState& unit, uint32_t address);
int FlashChipErase(UnitState& unit);
void FlashReset(UnitState& unit);

// The flash as setup storage: count bytes from address (command packet 6 on USB and network units, byte reads
// otherwise); false when the unit did not give them all.
bool ReadFlashBytes(UnitState& unit, uint32_t address, uint32_t count, uint8_t* out);
// Writes a block that starts on a sector (one command-20 block on USB and network units; sector erases and
// byte programming otherwise) and reads it back: 1 when the flash holds it, 0 otherwise.
int WriteFlashBlock(UnitState& unit, uint32_t start, const uint8_t* data, uint32_t length);

}  // namespace vrn32
