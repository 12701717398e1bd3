/*
 * Converts between records and the flat bytes of a firmware image, in which each record fills a
 * slot of fixed size. EncodeRecord writes one slot; ParseFirmwareImage walks the slots in order
 * and returns either the data records or an error text, never a partial image. An end record has
 * to come last and is not part of the result. Addresses and lengths are checked here, so code that
 * sends the records can take them as they are.
 */
#include "loader/FirmwareImage.h"

#include <cstdio>

namespace vrnloadr {

namespace {

constexpr size_t kAddressSpace = 0x10000;

// Text over 159 characters is cut, because snprintf keeps the last place for the terminator.
std::string Printf(const char* format, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

std::array<uint8_t, kHexRecordBytes> EncodeRecord(const HexRecord& record) {
    // Byte 1 of the slot is never set and stays zero; the parser does not read it either.
    std::array<uint8_t, kHexRecordBytes> b{};
    b[0] = record.length;
    b[2] = uint8_t(record.address);
    b[3] = uint8_t(record.address >> 8);
    b[4] = record.type;
    for (size_t i = 0; i < kHexRecordData; ++i) b[5 + i] = record.data[i];
    return b;
}

std::optional<FirmwareImage> ParseFirmwareImage(std::span<const uint8_t> bytes, std::string& error) {
    // Empty input needs its own test, since 0 is a whole multiple of any record size.
    if (bytes.empty() || bytes.size() % kHexRecordBytes != 0) {
        error = Printf("image of %zu bytes is not a whole number of %zu-byte records", bytes.size(),
                       kHexRecordBytes);
        return std::nullopt;
    }
    const size_t count = bytes.size() / kHexRecordBytes;
    FirmwareImage image;
    image.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* b = bytes.data() + i * kHexRecordBytes;
        HexRecord r;
        r.length = b[0];
        r.address = uint16_t(b[2] | b[3] << 8);
        r.type = b[4];
        if (r.type == kRecordEnd) {
            if (r.length != 0 || r.address != 0) {
                error = Printf("record %zu: end record with length %u at 0x%04X", i, r.length, r.address);
                return std::nullopt;
            }
            if (i + 1 != count) {
                error = Printf("record %zu: %zu records follow the end record", i, count - i - 1);
                return std::nullopt;
            }
            return image;
        }
        if (r.type != kRecordData) {
            error = Printf("record %zu: unknown record type %u", i, r.type);
            return std::nullopt;
        }
        if (r.length > kHexRecordData) {
            error = Printf("record %zu: length %u is over %zu", i, r.length, kHexRecordData);
            return std::nullopt;
        }
        // The sum is wider than 16 bits: 16 bytes at 0xFFF8 end at 0x10008, which would otherwise
        // wrap to 8 and pass.
        const size_t end = size_t(r.address) + r.length;  // one past the last byte
        if (end > kAddressSpace) {
            error =
                Printf("record %zu: %u bytes at 0x%04X run past the end of memory", i, r.length, r.address);
            return std::nullopt;
        }
        // A record has to lie wholly on one side of the boundary, because the two memories are
        // written by different requests.
        if (r.Internal() && end > size_t(kLastInternalAddress) + 1) {
            error = Printf("record %zu: %u bytes at 0x%04X run from internal into external memory", i,
                           r.length, r.address);
            return std::nullopt;
        }
        for (size_t k = 0; k < r.length; ++k) r.data[k] = b[5 + k];
        image.push_back(r);
    }
    error = Printf("image of %zu records has no end record", count);
    return std::nullopt;
}

}  // namespace vrnloadr
