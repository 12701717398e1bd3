#pragma once
// Setup images to and from the unit's flash, reached through the board link (command packets 20 and 6 for
// USB and USB-over-Ethernet units, the JEDEC primitives through the board registers for the others); the page
// save and load behind VRN_SaveEESetup and VRN_LoadEESetup. Without a board link's flash every read and write
// fails.
#include <cstdint>

#include "vrn32/BoardLink.h"
#include "vrn32/FlashPageTable.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// The page table of the unit's flash as its information block last gave it.
FlashPageTable UnitPageTable(const UnitState& unit);

// Writes one record and reads it back; 1 when the flash holds it, 0 otherwise. The bytes of the first
// erased sector in front of `address` are kept.
int WriteOnboardSetupImage(UnitState& unit, uint32_t address, uint32_t length, const uint8_t* bytes,
                           const BoardLink& board);
// Reads and verifies one record into `buffer` (at least limit + 1 bytes). 1 and the length when valid; 0 and
// a length of 0 otherwise.
int ReadOnboardSetupImage(UnitState& unit, uint32_t address, uint32_t limit, uint8_t* buffer,
                          uint32_t* lengthOut, const BoardLink& board);

// Reads the unit information block at flash address 0 and applies it (identity, detector configuration).
int LoadFlashIdentity(UnitState& unit, const BoardLink& board);

// Formats, seals and writes the setup image of pages 1 to 5; 1 on success.
int SaveFactorySetup(UnitState& unit, uint32_t address, uint32_t limit, uint32_t* lengthOut,
                     const BoardLink& board);
// Page 0: the unit information block and the factory image behind it in one write; 1 on success.
int SaveFactorySetupPage0(UnitState& unit, uint32_t address, uint32_t limit, uint32_t* lengthOut,
                          const BoardLink& board);
// Reads, parses and applies one setup page, then its page document; 1 on success.
int LoadOnboardSetup(UnitState& unit, uint32_t address, uint32_t limit, uint32_t* lengthOut,
                     const BoardLink& board);

// 1000 erases the chip after asking; 0-5 store the unit state in that page (0-3 after asking). 1 on success.
int SaveEESetup(UnitState& unit, int page, const BoardLink& board);
// Page 0-5 of the flash whose identity was read: flash reset to read mode, image loaded and applied with its
// page document. 1 on success.
int LoadFlashSetupPage(UnitState& unit, int page, const BoardLink& board);
// Searches setup pages 0-3 for the first whose image asks for pixel linearization with the multiplexer
// setting the detector has now, and takes that image's linearization keys. 1 when one was found and its keys
// loaded; 0 otherwise, and at the first page that holds no valid record.
int LoadLinearizationSetup(UnitState& unit, const BoardLink& board);
// Reads the identity, loads the page and finds its reference files. 1 on success; VRN_LoadEESetup also
// re-applies the setup to the board.
int LoadEESetup(UnitState& unit, int page, const BoardLink& board);

}  // namespace vrn32
