#include "LargeBuffer.h"

#include <sys/mman.h>

#include <utility>

namespace datrix {
namespace {

constexpr size_t kHugePage = 2 << 20;

}  // namespace

LargeBuffer::LargeBuffer(size_t size) {
    if (size == 0 || size > SIZE_MAX - 2 * kHugePage) return;
    // A large buffer gets room to start on a huge-page boundary, so that huge pages can back all of it.
    const bool huge = size >= kHugePage / 2;
    const size_t bytes = huge ? (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage : size;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    mapping_ = p;
    mappingBytes_ = bytes;
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    if (!huge) return;
    const auto aligned = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    data_ = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(data_, bytes - (aligned - reinterpret_cast<uintptr_t>(p)), MADV_HUGEPAGE);  // a wish only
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
    if (mapping_) munmap(mapping_, mappingBytes_);
    mapping_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace datrix
