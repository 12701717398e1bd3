#include "DigestFollower.h"

#include <algorithm>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "datrix/NumberText.h"
#include "datrix/SpcFormat.h"

namespace datrix {
namespace {

// Waking the thread for every few bytes would cost more than the hashing.
constexpr uint64_t kSlice = 256 << 10;
// Hashed at one go by whichever thread hashes: the most another thread waits to take over.
constexpr uint64_t kPiece = 64 << 10;
// Spins while another thread ends its piece, tens of microseconds, before sleeping: sleeping and being woken
// costs about as long.
constexpr int kSpins = 4096;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

DigestFollower::DigestFollower(const uint8_t* data, uint64_t expectedSize, std::shared_ptr<const void> keep)
    : data_(data), keep_(std::move(keep)) {
    if (expectedSize < kThreadBytes) return;
    // Without a thread to be had, Finish does the work.
    task_.Start([this] { Run(); });
}

DigestFollower::~DigestFollower() {
    if (!task_.Running()) return;
    const uint64_t r = ready_.load(std::memory_order_relaxed);
    if (r & kComplete) {
        HashRestHere();
    } else if (!(r & kAbandoned)) {
        ready_.store(kAbandoned, std::memory_order_release);
        ready_.notify_one();
    }
    task_.Wait();
}

void DigestFollower::Ready(uint64_t bytes) {
    if (!task_.Running()) return;
    // Bytes the digest's thread could already have hashed had it begun: a busy machine may not run it
    // until this thread waits, and then the whole digest would come after the read.
    while (!begun_.load(std::memory_order_acquire) && HashPiece(bytes)) {
    }
    if (bytes < (ready_.load(std::memory_order_relaxed) & ~kComplete) + kSlice) return;
    ready_.store(bytes, std::memory_order_release);
    ready_.notify_one();
}

void DigestFollower::Complete(uint64_t size) {
    ready_.store(size | kComplete, std::memory_order_release);
    if (task_.Running()) ready_.notify_one();
}

Sha1 DigestFollower::Finish() {
    if (task_.Running()) {
        HashRestHere();
        task_.Wait();
    } else {
        const uint64_t size = ready_.load(std::memory_order_acquire) & ~kComplete;
        HashRange(hashed_.load(std::memory_order_relaxed), size);
    }
    keep_.reset();
    return sha_;
}

void DigestFollower::HashRestHere() {
    takenOver_.store(true, std::memory_order_release);
    const uint64_t size = ready_.load(std::memory_order_acquire) & ~kComplete;
    while (HashPiece(size)) {
    }
}

bool DigestFollower::HashPiece(uint64_t limit) {
    for (int spins = 0; hashing_.exchange(true, std::memory_order_acquire);) {
        if (++spins < kSpins)
            Pause();
        else
            hashing_.wait(true, std::memory_order_relaxed);
    }
    const uint64_t from = hashed_.load(std::memory_order_relaxed);
    const bool more = from < limit;
    if (more) HashRange(from, std::min(limit, from + kPiece));
    hashing_.store(false, std::memory_order_release);
    hashing_.notify_one();
    return more;
}

void DigestFollower::HashRange(uint64_t from, uint64_t to) {
    // The digest field counts as zeros.
    static const uint8_t zeros[kDigestBytes] = {};
    const uint64_t fieldEnd = hdr::digest + kDigestBytes;
    if (from < hdr::digest) {
        const uint64_t end = std::min<uint64_t>(to, hdr::digest);
        sha_.Update(data_ + from, end - from);
        from = end;
    }
    if (from < fieldEnd && from < to) {
        const uint64_t end = std::min(to, fieldEnd);
        sha_.Update(zeros, end - from);
        from = end;
    }
    if (from < to) sha_.Update(data_ + from, to - from);
    hashed_.store(std::max(hashed_.load(std::memory_order_relaxed), to), std::memory_order_relaxed);
}

void DigestFollower::Run() {
    begun_.store(true, std::memory_order_release);
    for (;;) {
        // The caller of Finish hashes the rest and still needs the image.
        if (takenOver_.load(std::memory_order_acquire)) return;
        const uint64_t r = ready_.load(std::memory_order_acquire);
        if (r & kAbandoned) break;
        const uint64_t bytes = r & ~kComplete;
        // In pieces, so that an abandoned image is left soon and a caller taking over waits little.
        if (HashPiece(bytes)) continue;
        if (r & kComplete) break;
        ready_.wait(r, std::memory_order_acquire);
    }
    // The image is not needed any more for the digest.
    keep_.reset();
}

int IntegrityCheck::Result() {
    const Sha1 image = digest->Finish();
    auto matches = [this](Sha1 sha) {
        return std::memcmp(sha.Final().data(), stored.data(), kDigestBytes) == 0;
    };
    if (key.empty()) return matches(image) ? spcIntegrityNull : spcIntegrityFail;
    Sha1 keyed = image;
    keyed.Update(key.data(), key.size());
    return matches(keyed) ? spcIntegrityKey : matches(image) ? spcIntegrityNull : spcIntegrityFail;
}

bool CarriesDigest(const uint8_t* bytes, size_t size) {
    if (size < kSpcHeaderBytes || bytes[1] != kVersionLsbFirst || LoadLE<uint32_t>(bytes) == kZipSignature)
        return false;
    char mark[5];
    std::memcpy(mark, bytes + hdr::versionMark, 4);
    mark[4] = 0;
    return CompareNoCase(mark, "VER.") == 0;
}

}  // namespace datrix
