#pragma once
// The 8-byte identity record a USB unit enumerates with, as its boot flash holds it (the boot-format load
// record): marker, vendor, product and device codes, each code low byte first.
#include <array>
#include <cstdint>
#include <string>

namespace calibration {

using IdentityRecord = std::array<uint8_t, 8>;

constexpr uint8_t kBootMarker = 0xC0;
constexpr uint16_t kVendorCode = 0x3A6C;

// All 0xFF for the blank board's part number ("QZ000000"); otherwise the marker, vendor and the two codes.
IdentityRecord BuildIdentityRecord(const std::string& partNumber, uint16_t product, uint16_t device);

// The board model a product and device code pair names: "Blank Board USB ID bits" for 0xFFFF/0xFFFF,
// "Unrecognized USB ID bits" for a pair the model table does not hold.
std::string IdentityDescription(uint16_t product, uint16_t device);

// "Boot: 0x%02X\nVendor: 0x%04X\nProduct: 0x%04X\nDevice: 0x%04X\nReserved: 0x%02X\nDescription: %s".
std::string DecodeIdentityRecord(const IdentityRecord& record);

}  // namespace calibration
