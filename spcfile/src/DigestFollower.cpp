#include "DigestFollower.h"

#include <algorithm>
#include <cstring>

#include "datrix/NumberText.h"
#include "datrix/SpcFormat.h"

namespace datrix {
namespace {

// Waking the thread for every few bytes would cost more than the hashing.
constexpr uint64_t kSlice = 256 << 10;

}  // namespace

DigestFollower::DigestFollower(const uint8_t* data, uint64_t expectedSize, std::shared_ptr<const void> keep)
    : data_(data), keep_(std::move(keep)) {
    if (expectedSize < kThreadBytes) return;
    // Without a thread to be had, Finish does the work.
    task_.Start([this] { Run(); });
}

DigestFollower::DigestFollower(const uint8_t* data, FollowedInFinish) : data_(data), inFinish_(true) {}

DigestFollower::~DigestFollower() {
    if (!task_.Running()) return;
    uint64_t r = ready_.load(std::memory_order_relaxed);
    if (!(r & kComplete)) {
        ready_.store(kAbandoned, std::memory_order_release);
        ready_.notify_one();
    }
    task_.Wait();
}

void DigestFollower::Ready(uint64_t bytes) {
    if (!(inFinish_ || task_.Running()) ||
        bytes < (ready_.load(std::memory_order_relaxed) & ~kComplete) + kSlice)
        return;
    ready_.store(bytes, std::memory_order_release);
    ready_.notify_one();
}

void DigestFollower::Complete(uint64_t size) {
    ready_.store(size | kComplete, std::memory_order_release);
    if (inFinish_ || task_.Running()) ready_.notify_one();
}

void DigestFollower::Abandon() {
    ready_.store(kAbandoned, std::memory_order_release);
    ready_.notify_one();
}

Sha1 DigestFollower::Finish() {
    if (task_.Running()) {
        task_.Wait();
    } else if (inFinish_) {
        Run();
    } else {
        HashRange(0, ready_.load(std::memory_order_acquire) & ~kComplete);
    }
    keep_.reset();
    return sha_;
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
    hashed_ = std::max(hashed_, to);
}

void DigestFollower::Run() {
    for (;;) {
        const uint64_t r = ready_.load(std::memory_order_acquire);
        if (r & kAbandoned) break;
        const uint64_t bytes = r & ~kComplete;
        if (hashed_ < bytes) {
            // In slices, so that an abandoned image is left soon.
            HashRange(hashed_, std::min(bytes, hashed_ + kSlice));
            continue;
        }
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
