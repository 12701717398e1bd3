#pragma once
// The unit information block at flash address 0: a 256-byte record of length, key=value text lines and an
// additive checksum of bytes 0..251 at offset 252.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

constexpr size_t kUnitInfoBlockBytes = 256;
constexpr size_t kUnitInfoChecksumOffset = 252;

struct UnitInfo {
    std::string serialNo;
    std::string epldRev;
    int newFifos = 0;
    int fifoSizeK = 0;
    int detectorType = 0;
    int numPix = 0;
    int numInputs = 0;
};

// Texts too long for the block are cut so that the record always fits.
std::array<uint8_t, kUnitInfoBlockBytes> FormatUnitInfoBlock(const UnitInfo& info);
// Nothing when the length or the checksum is wrong or a key is missing.
std::optional<UnitInfo> ParseUnitInfoBlock(const uint8_t* block, size_t size);

}  // namespace sim
