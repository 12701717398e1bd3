#pragma once
// MD5 message digest (RFC 1321), the keyed form of RFC 2104 and the key-data-key envelope: the digests the
// network modules' authentication is built from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace addp {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
  public:
    Md5();
    void Update(const void* data, size_t size);
    void Update(std::string_view text) { Update(text.data(), text.size()); }
    // Ends the message; the object must be started again before further use.
    Md5Digest Final();

  private:
    void Block(const uint8_t* block);

    uint32_t state_[4];
    uint64_t bytes_ = 0;
    uint8_t buffer_[64];
};

Md5Digest Md5Of(const void* data, size_t size);

// One piece of a message given as a list.
struct DataPiece {
    const void* data;
    size_t size;
};

// HMAC-MD5 of the pieces taken as one message.
Md5Digest HmacMd5(const void* key, size_t keySize, const std::vector<DataPiece>& pieces);
// MD5(key, data, key).
Md5Digest Md5Envelope(const void* key, size_t keySize, const void* data, size_t size);

}  // namespace addp
