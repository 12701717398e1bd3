#pragma once
// SHA-1 (FIPS 180-1) for the integrity digest of SPC images.
#include <array>
#include <cstddef>
#include <cstdint>

namespace datrix {

using Sha1Value = std::array<uint8_t, 20>;

class Sha1 {
  public:
    // allowHardware: use the processor's SHA instructions when it has them.
    explicit Sha1(bool allowHardware = true);
    void Update(const void* data, size_t length);
    // Pads, finishes and returns the digest in the standard big-endian byte order.
    Sha1Value Final();

    static bool HardwareAvailable();

  private:
    void Blocks(const uint8_t* data, size_t count);

    uint32_t state_[5];
    uint64_t totalBytes_ = 0;
    uint8_t block_[64];
    size_t blockFill_ = 0;
    bool hardware_;
};

// Digest of data followed by the key (a null key or one of length 0 is no key). Returns 0 without computing
// when data is null, length is 0 or out is null; else 1.
int Sha1Digest(const void* data, size_t length, const void* key, size_t keyLength, uint8_t* out);

}  // namespace datrix
