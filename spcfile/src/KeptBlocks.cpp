#include "datrix/KeptBlocks.h"

#include <pthread.h>

#include <bit>
#include <mutex>
#include <utility>

namespace datrix {
namespace {

// Blocks of a power of two from 16 KiB to 4 MiB; a few of each size kept, boundedly many bytes in all.
constexpr size_t kSmallest = 16 << 10, kLargest = 4 << 20;
constexpr int kSizes = std::countr_zero(kLargest) - std::countr_zero(kSmallest) + 1;
constexpr int kPerSize = 4;
constexpr size_t kMostBytes = 16 << 20;

// The size class of a request of `bytes` in [kSmallest, kLargest].
int SizeClass(size_t bytes) {
    return std::countr_zero(std::bit_ceil(bytes)) - std::countr_zero(kSmallest);
}

class Kept {
  public:
    // The blocks go with the library when it is unloaded; a block given back later goes to the heap.
    ~Kept() {
        std::lock_guard lock(mutex_);
        for (auto& blocks : kept_)
            for (void*& block : blocks)
                if (block) ::operator delete(std::exchange(block, nullptr));
        closed_ = true;
    }

    void* Take(int size) {
        std::lock_guard lock(mutex_);
        for (void*& block : kept_[size]) {
            if (!block) continue;
            keptBytes_ -= kSmallest << size;
            return std::exchange(block, nullptr);
        }
        return nullptr;
    }

    // False when there is no room: the caller frees the block.
    bool Keep(void* block, int size) {
        static const bool forkSafe = pthread_atfork(Lock, Unlock, Unlock) == 0;
        std::lock_guard lock(mutex_);
        if (!forkSafe || closed_ || keptBytes_ + (kSmallest << size) > kMostBytes) return false;
        for (void*& slot : kept_[size]) {
            if (slot) continue;
            slot = block;
            keptBytes_ += kSmallest << size;
            return true;
        }
        return false;
    }

  private:
    // A fork waits for the blocks to be free, so that the child finds the lock open.
    static void Lock();
    static void Unlock();

    std::mutex mutex_;
    void* kept_[kSizes][kPerSize] = {};
    size_t keptBytes_ = 0;
    bool closed_ = false;
};

// Ready before any engine, whatever the order of the process's start.
constinit Kept kept;

void Kept::Lock() {
    kept.mutex_.lock();
}
void Kept::Unlock() {
    kept.mutex_.unlock();
}

}  // namespace

void* TakeBlock(size_t bytes) {
    if (bytes < kSmallest || bytes > kLargest) return ::operator new(bytes);
    const int size = SizeClass(bytes);
    if (void* block = kept.Take(size)) return block;
    return ::operator new(kSmallest << size);
}

void GiveBackBlock(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes < kSmallest || bytes > kLargest || !kept.Keep(block, SizeClass(bytes)))
        ::operator delete(block);
}

}  // namespace datrix
