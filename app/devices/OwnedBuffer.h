#pragma once
// A buffer the device record owns, with its length: callers read it as a span and never index it with a
// length of their own.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>

template <typename T>
class OwnedBuffer {
public:
    // False, with the buffer empty, when the memory is not there.
    bool Allocate(size_t length, T fill = T{}) {
        values_.reset(new (std::nothrow) T[length]);
        length_ = values_ ? length : 0;
        std::fill_n(values_.get(), length_, fill);
        return values_ != nullptr;
    }
    void Release() {
        values_.reset();
        length_ = 0;
    }
    std::span<T> Span() { return {values_.get(), length_}; }
    std::span<const T> Span() const { return {values_.get(), length_}; }

private:
    std::unique_ptr<T[]> values_;
    size_t length_ = 0;
};

// Copies as many values as the target holds; the number copied.
template <typename T>
size_t CopyClamped(std::span<const T> from, std::span<T> to) {
    const size_t n = std::min(from.size(), to.size());
    std::copy_n(from.begin(), n, to.begin());
    return n;
}
