#pragma once
// Memory for a whole image or a stretch of values, megabytes at a time. It is taken straight from the system
// and asked for in huge pages where the system offers them: a fresh buffer otherwise costs a page fault for
// every 4 KiB on first touch, which takes longer than reading or hashing the bytes. A buffer of less than a
// megabyte comes from the heap.
#include <cstddef>
#include <cstdint>

namespace datrix {

class LargeBuffer {
  public:
    LargeBuffer() = default;
    // Uninitialised; data() is null when memory runs out.
    explicit LargeBuffer(size_t size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void Release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
};

}  // namespace datrix
