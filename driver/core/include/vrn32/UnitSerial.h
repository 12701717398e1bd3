#pragma once
// The serial text of the unit behind the open channel, read from the unit information block at flash
// address 0 (length, key=value text, additive checksum) for the unit search at attach.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr uint32_t kUnitInfoBlockBytes = 256;

// Length and checksum of a record; nullopt when it is not valid within limit.
std::optional<uint32_t> ValidRecordLength(const uint8_t* record, uint32_t available, uint32_t limit);
// Value of a key in record text: the key at the start or after a line break, then '=', up to the next CR or
// LF, at most kTextChars characters.
std::optional<std::string> FindKeyValue(const char* text, size_t length, const char* key);
// Reads the block over the unit's packets; nullopt when no valid block came back. A block without the key
// gives an empty serial.
std::optional<std::string> ReadUnitSerialForSearch(UnitState& unit);

}  // namespace vrn32
