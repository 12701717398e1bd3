#pragma once
// The SHA-1 of an SPC image that is being filled front to back (built, or read from a file), computed on a
// thread of its own as the bytes arrive: the digest then costs little time beyond the building or reading.
// The 20 bytes of the digest field count as zeros, as the writer and the reader both need. The thread that
// fills the image hashes too whenever the other has not begun (a busy machine may not run it for
// milliseconds), and the caller of Finish hashes the rest itself instead of sleeping until the other ends.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "SideTask.h"
#include "datrix/Sha1.h"
#include "datrix/SpcFormat.h"

namespace datrix {

class DigestFollower {
  public:
    // Below this many bytes a thread costs more than it saves: the work is done by Finish.
    static constexpr uint64_t kThreadBytes = 1 << 20;

    // data must stay valid until Finish, or is kept alive by `keep`. expectedSize only chooses whether a
    // thread is worth starting.
    DigestFollower(const uint8_t* data, uint64_t expectedSize, std::shared_ptr<const void> keep = nullptr);
    // Stops the work when the image was never completed; else waits for it.
    ~DigestFollower();
    DigestFollower(const DigestFollower&) = delete;
    DigestFollower& operator=(const DigestFollower&) = delete;

    // data[0, bytes) holds its final bytes. Called by the thread that fills the image, which hashes them
    // itself while the digest's own thread has not begun.
    void Ready(uint64_t bytes);
    // The image is complete with `size` bytes.
    void Complete(uint64_t size);
    // The hash state after the whole image (Complete first), for the key to be added and Final.
    Sha1 Finish();

  private:
    static constexpr uint64_t kComplete = 1ull << 62, kAbandoned = 1ull << 63;
    void Run();
    // Hashes the next piece below `limit` as the one thread hashing, waiting for the other thread's piece to
    // end; false when nothing below `limit` was left.
    bool HashPiece(uint64_t limit);
    // The rest of a complete image, hashed on the calling thread; the digest's own thread stops at its next
    // piece.
    void HashRestHere();
    void HashRange(uint64_t from, uint64_t to);

    const uint8_t* data_;
    std::shared_ptr<const void> keep_;
    std::atomic<uint64_t> ready_{0};  // bytes ready, with kComplete or kAbandoned
    // The thread holding `hashing_` owns sha_ and moves hashed_.
    std::atomic<bool> hashing_{false};
    std::atomic<bool> begun_{false}, takenOver_{false};
    Sha1 sha_;
    std::atomic<uint64_t> hashed_{0};
    SideTask task_;
};

// The integrity check of a read image (a 'K' image with the version mark) while its digest is computed.
struct IntegrityCheck {
    std::unique_ptr<DigestFollower> digest;  // completed
    std::array<uint8_t, kDigestBytes> stored{};
    std::vector<uint8_t> key;  // the key when the read began
    // spcIntegrityKey, spcIntegrityNull or spcIntegrityFail; waits for the digest.
    int Result();
};

// Whether the reader checks this image's digest: a 'K' image with the version mark.
bool CarriesDigest(const uint8_t* bytes, size_t size);

}  // namespace datrix
