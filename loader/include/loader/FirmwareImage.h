#pragma once
// Firmware images as the loader carries them: arrays of 22-byte Intel-hex style records ending with one end
// record. An image is checked whole before any of it goes to a device.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vrnloadr {

constexpr size_t kHexRecordBytes = 22;
constexpr size_t kHexRecordData = 16;
constexpr uint8_t kRecordData = 0;
constexpr uint8_t kRecordEnd = 1;
// Addresses up to here are the core's internal memory; above it external memory, written by the loader.
constexpr uint16_t kLastInternalAddress = 0x1B3F;

// One record: length (0-16), pad, address (low byte first), type, 16 data bytes, pad.
struct HexRecord {
    uint8_t length = 0;
    uint16_t address = 0;
    uint8_t type = kRecordData;
    std::array<uint8_t, kHexRecordData> data{};

    std::span<const uint8_t> Bytes() const { return {data.data(), length}; }
    bool Internal() const { return address <= kLastInternalAddress; }
};

// The data records of an image, in image order (the end record is not kept).
using FirmwareImage = std::vector<HexRecord>;

// The 22 bytes of a record, pads zero.
std::array<uint8_t, kHexRecordBytes> EncodeRecord(const HexRecord& record);

// Reads and checks an image: a whole number of records, known types, lengths of at most 16, data that stays
// inside the address space and on one side of the internal/external boundary, exactly one end record (length
// 0, address 0) and nothing after it. On failure `error` says which record is wrong and why.
std::optional<FirmwareImage> ParseFirmwareImage(std::span<const uint8_t> bytes, std::string& error);

}  // namespace vrnloadr
