#pragma once
// Where the unit information block and the six stored setups lie in the unit's flash, by flash version (the
// unit's NewFIFOs). Pages that share an address overwrite one another: that is how small flashes are laid
// out.
#include <array>
#include <cstdint>

namespace vrn32 {

constexpr int kFlashPages = 6;
// VRN_SaveEESetup's page number that erases the whole chip.
constexpr int kChipErasePage = 1000;

struct FlashPageTable {
    uint32_t UnitBlockAddress = 0;
    uint32_t UnitBlockBytes = 256;
    // Address of each page's setup image; page 0's image stands behind the unit block.
    std::array<uint32_t, kFlashPages> PageAddress{};
    // Largest record of pages 0-3 (page 0: block and image together) and of pages 4-5.
    uint32_t LimitLow = 0;
    uint32_t LimitHigh = 0;
    // Highest page address a save may use.
    uint32_t SaveAddressLimit = 0;

    uint32_t Limit(int page) const { return page >= 4 ? LimitHigh : LimitLow; }
};

FlashPageTable MakeFlashPageTable(int32_t flashVersion);

}  // namespace vrn32
