#pragma once
// Memory for the engine's tables and image layouts: tens of kilobytes to megabytes that every spectrum takes
// and gives back. A block given back is kept for the next spectrum rather than returned to the heap, whose
// top would otherwise go back to the system and be taken again for the next spectrum: a page fault for every
// 4 KiB and the release of the pages on every CPU that ran the process, more than building the table costs.
// Small requests go to the heap as usual.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace datrix {

// Throws std::bad_alloc when memory runs out.
void* TakeBlock(size_t bytes);
// `bytes` as asked of TakeBlock.
void GiveBackBlock(void* block, size_t bytes) noexcept;

template <class T>
struct KeptAllocator {
    using value_type = T;
    KeptAllocator() = default;
    template <class U>
    KeptAllocator(const KeptAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(TakeBlock(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { GiveBackBlock(p, n * sizeof(T)); }
    friend bool operator==(KeptAllocator, KeptAllocator) { return true; }
};

template <class T>
using KeptVector = std::vector<T, KeptAllocator<T>>;

}  // namespace datrix
