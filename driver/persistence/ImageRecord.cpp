/*
 * Frames, checks and searches setup images held in memory. A record starts with a four-byte length
 * and ends with a four-byte sum of the bytes before it. SealImageRecord fills in both once the
 * text has been appended, and FindKeyInImage reads single values back out of such text.
 */
#include "vrn32/ImageRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "vrn32/UnitSerial.h"

namespace vrn32 {

namespace {
// Length field and checksum.
constexpr uint32_t kFramingBytes = 8;
}  // namespace

// The sum wraps modulo 2^32 and does not depend on byte order, so swapped bytes go unnoticed.
uint32_t ImageChecksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

int SealImageRecord(ImageText& image, uint8_t* start, uint32_t limit, uint32_t* lengthOut) {
    // The writer must have left the first four bytes for the length, and four more must be free
    // for the checksum.
    if (image.full || !image.pos || image.pos < start + 4 || image.end - image.pos < 4) return 0;
    const size_t length = size_t(image.pos - start) + 4;
    if (length > limit) return 0;
    const uint32_t l = uint32_t(length);
    // The length goes in first because the checksum covers it: with pos at start + 104 the length
    // is 108 and 104 bytes are summed.
    std::memcpy(start, &l, 4);
    const uint32_t sum = ImageChecksum(start, length - 4);
    std::memcpy(image.pos, &sum, 4);
    image.pos += 4;
    if (lengthOut) *lengthOut = l;
    return 1;
}

std::optional<uint32_t> VerifyImageRecord(const uint8_t* record, size_t available, uint32_t limit) {
    // A length below the framing would put the checksum inside the length field or before the record.
    const auto length = ValidRecordLength(record, uint32_t(std::min<size_t>(available, UINT32_MAX)), limit);
    if (!length || *length < kFramingBytes) return std::nullopt;
    return length;
}

int FindKeyInImage(const char* text, const char* key, char* out, size_t outSize) {
    if (!text || !key || !out || outSize == 0) return 0;
    const bool atAnyPlace = std::strcmp(key, "SerialNo") == 0;
    // The line break in front stops a key from matching the tail of a longer one; SerialNo does
    // without it and so may open the text.
    const std::string pattern = (atAnyPlace ? std::string() : std::string("\r\n")) + key + "=";
    const char* found = std::strstr(text, pattern.c_str());
    if (!found) return 0;
    const char* value = found + pattern.size();
    size_t n = 0;
    while (value[n] != '\0' && value[n] != '\r' && n + 1 < outSize) ++n;
    std::memcpy(out, value, n);
    out[n] = '\0';
    return 1;
}

}  // namespace vrn32
