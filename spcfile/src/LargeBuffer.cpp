#include "LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace datrix {
namespace {

constexpr size_t kHugePage = 2 << 20;

// Released large mappings kept for the next buffers: a fresh mapping costs the zeroing of every page on
// first touch and its unmapping, more than a read or a write of the bytes. Few and bounded in bytes.
struct Spares {
    static constexpr size_t kCount = 4, kMostBytes = 64 << 20;
    std::mutex mutex;
    struct Spare {
        void* mapping = nullptr;
        size_t bytes = 0;
    } kept[kCount];
    size_t keptBytes = 0;
    bool closed = false;

    // Unmapped with the library, whose unloading would otherwise leave them mapped for good; a buffer
    // released later (while the process exits) is unmapped at once.
    ~Spares() {
        std::lock_guard lock(mutex);
        for (Spare& s : kept)
            if (s.mapping) munmap(std::exchange(s.mapping, nullptr), s.bytes);
        keptBytes = 0;
        closed = true;
    }

    // A kept mapping of at least `bytes` bytes, and no more than twice as many; null when there is none.
    Spare Take(size_t bytes) {
        std::lock_guard lock(mutex);
        Spare* best = nullptr;
        for (Spare& s : kept)
            if (s.mapping && s.bytes >= bytes && s.bytes / 2 <= bytes && (!best || s.bytes < best->bytes))
                best = &s;
        if (!best) return {};
        keptBytes -= best->bytes;
        return std::exchange(*best, Spare{});
    }
    // Whether the mapping was kept.
    bool Keep(void* mapping, size_t bytes) {
        std::lock_guard lock(mutex);
        if (closed || keptBytes + bytes > kMostBytes) return false;
        for (Spare& s : kept) {
            if (s.mapping) continue;
            s = {mapping, bytes};
            keptBytes += bytes;
            return true;
        }
        return false;
    }
};

// Ready before any buffer, whatever the order of the process's start.
constinit Spares keptMappings;

Spares& KeptMappings() {
    return keptMappings;
}

void* AlignedToHugePage(void* p) {
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(p) + kHugePage - 1) &
                                   ~uintptr_t(kHugePage - 1));
}

}  // namespace

LargeBuffer::LargeBuffer(size_t size) {
    if (size == 0 || size > SIZE_MAX - 2 * kHugePage) return;
    // A large buffer gets room to start on a huge-page boundary, so that huge pages can back all of it.
    const bool huge = size >= kHugePage / 2;
    if (!huge) {
        // From the heap, which keeps it for the next buffer: a mapping of its own would cost the release of
        // its pages on every CPU that ran the process.
        data_ = static_cast<uint8_t*>(std::malloc(size));
        size_ = data_ ? size : 0;
        return;
    }
    const size_t bytes = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    if (const auto spare = KeptMappings().Take(bytes); spare.mapping) {
        mapping_ = spare.mapping;
        mappingBytes_ = spare.bytes;
        data_ = static_cast<uint8_t*>(AlignedToHugePage(mapping_));
        size_ = size;
        return;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    mapping_ = p;
    mappingBytes_ = bytes;
    size_ = size;
    data_ = static_cast<uint8_t*>(AlignedToHugePage(p));
#ifdef MADV_HUGEPAGE
    madvise(data_, bytes - (data_ - static_cast<uint8_t*>(p)), MADV_HUGEPAGE);  // a wish only
#endif
}

LargeBuffer::~LargeBuffer() {
    Release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingBytes_(std::exchange(other.mappingBytes_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingBytes_ = std::exchange(other.mappingBytes_, 0);
    }
    return *this;
}

void LargeBuffer::Release() {
    if (!mapping_) std::free(data_);
    if (mapping_ && !KeptMappings().Keep(mapping_, mappingBytes_)) munmap(mapping_, mappingBytes_);
    mapping_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace datrix
