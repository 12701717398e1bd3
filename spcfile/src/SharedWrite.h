#pragma once
// An image's bytes written to its file in stretches that two threads take in turn: the thread beside the
// caller begins at once, and the caller, done with the digest, takes whatever is left instead of waiting for
// a thread that a busy machine may not be running. Each stretch is written once, by whichever takes it first.
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "datrix/KeptBlocks.h"

namespace datrix {

class SharedWrite {
  public:
    // Writes the pieces of one stretch, in their order, from file offset `at`; false when it fails, errno
    // saying why.
    using Writer = std::function<bool(KeptVector<iovec> pieces, uint64_t at)>;

    // The pieces lie one after another in the file from `at` on; a stretch gathers pieces until it holds
    // `stretchBytes` or more. Throws std::bad_alloc.
    SharedWrite(const KeptVector<iovec>& pieces, uint64_t at, uint64_t stretchBytes);

    // Takes and writes stretches until none is left or a write failed (this thread's or the other's). A
    // stretch taken by the other thread may still be being written when this returns.
    void Run(const Writer& write);
    // Once every thread has returned from Run: whether a write failed, and the errno of the first failure.
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    int Error() const { return error_.load(std::memory_order_acquire); }
    size_t Stretches() const { return stretches_.size(); }

  private:
    struct Stretch {
        size_t first, end;  // pieces
        uint64_t at;
    };
    KeptVector<iovec> pieces_;
    std::vector<Stretch> stretches_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::atomic<int> error_{0};
};

}  // namespace datrix
