/*
 * Reads a unit's information block and extracts its serial number, so that a search can compare
 * it. ReadUnitSerialForSearch fetches the block into the shared TransferBuffer, overwriting what
 * was there, checks it with ValidRecordLength and looks up the key with FindKeyValue.
 */
#include "vrn32/UnitSerial.h"

#include <cstring>

#include "vrn32/CommandPacket.h"

namespace vrn32 {

std::optional<uint32_t> ValidRecordLength(const uint8_t* record, uint32_t available, uint32_t limit) {
    if (!record || available < 4) return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, record, 4);
    // The record holds at least its length field and its checksum.
    if (length < 8 || length > limit || length > available) return std::nullopt;
    uint32_t sum = 0;
    // The sum covers the length field and the text but not the checksum: a length of 12 adds bytes
    // 0 to 7 and compares them with the value in bytes 8 to 11.
    for (uint32_t i = 0; i + 4 < length; ++i) sum += record[i];
    uint32_t stored = 0;
    std::memcpy(&stored, record + length - 4, 4);
    if (sum != stored) return std::nullopt;
    return length;
}

std::optional<std::string> FindKeyValue(const char* text, size_t length, const char* key) {
    const size_t keyLength = std::strlen(key);
    // This bound keeps the index of the '=' test inside the text.
    for (size_t i = 0; i + keyLength < length; ++i) {
        if (i > 0 && text[i - 1] != '\n' && text[i - 1] != '\r') continue;
        if (std::strncmp(text + i, key, keyLength) != 0 || text[i + keyLength] != '=') continue;
        std::string value;
        for (size_t j = i + keyLength + 1; j < length && text[j] != '\r' && text[j] != '\n' && text[j] != '\0';
             ++j) {
            if (value.size() == size_t(kTextChars)) break;
            value.push_back(text[j]);
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> ReadUnitSerialForSearch(UnitState& unit) {
    uint8_t* buffer = unit.Arrays.TransferBuffer.get();
    if (!buffer) return std::nullopt;
    if (ReadDeviceBytes(unit, 0, kUnitInfoBlockBytes, buffer, kTransferBufferBytes) != kUnitInfoBlockBytes) {
        return std::nullopt;
    }
    const auto length = ValidRecordLength(buffer, kUnitInfoBlockBytes, kUnitInfoBlockBytes);
    if (!length) return std::nullopt;
    // The text runs from byte 4 up to the checksum.
    const char* text = reinterpret_cast<const char*>(buffer + 4);
    // A readable block without the key gives an empty string, which differs from the empty
    // optional of an unreadable block.
    return FindKeyValue(text, *length - 8, "SerialNo").value_or(std::string());
}

}  // namespace vrn32
