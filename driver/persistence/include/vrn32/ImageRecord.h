#pragma once
// Framing of the records kept in the unit's flash (setup images and the unit information block): a 32-bit
// little-endian length L that counts the whole record, the body, and at L - 4 the sum modulo 2^32 of the
// bytes 0 to L - 5. Lookup of a key in the record's key=value text.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vrn32/IniHelpers.h"

namespace vrn32 {

// Sum modulo 2^32 of the unsigned byte values.
uint32_t ImageChecksum(const uint8_t* bytes, size_t count);

// Closes a record that starts at `start` and whose body ends at `image.pos`: L = body + 4. Returns 0 and
// writes nothing when L exceeds `limit`, the checksum does not fit the buffer or the text overflowed it;
// else stores L at `start`, the checksum behind the body, advances `image.pos` past it and returns 1.
int SealImageRecord(ImageText& image, uint8_t* start, uint32_t limit, uint32_t* lengthOut);

// L when `record` (with `available` bytes readable) holds a whole record of at most `limit` bytes whose
// checksum matches; nothing otherwise.
std::optional<uint32_t> VerifyImageRecord(const uint8_t* record, size_t available, uint32_t limit);

// Looks a key up in NUL-terminated record text: the first CR LF + key + "=" (for "SerialNo", which opens the
// unit information block, the key + "=" anywhere). The value runs to the next CR or the NUL and is copied
// into `out` cut to `outSize` - 1 characters. Case-sensitive; sections are not looked at.
int FindKeyInImage(const char* text, const char* key, char* out, size_t outSize);

}  // namespace vrn32
