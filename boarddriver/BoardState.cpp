#include "BoardState.h"

#include <cstdio>
#include <cstdlib>

namespace vrn32nt {

namespace {

// Levels the calling thread let go of while it shows a prompt, and the fence it had then.
thread_local int releasedDepth = 0;
thread_local plat::PromptFence* releasedFence = nullptr;

}  // namespace

BoardState& Board() {
    static BoardState board;
    return board;
}

void DeviceMutex::lock() {
    mutex_.lock();
    Taken();
}

bool DeviceMutex::try_lock() {
    if (!mutex_.try_lock()) return false;
    Taken();
    return true;
}

void DeviceMutex::Taken() {
    if (depth_++ == 0) {
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        outerFence_ = plat::SetThreadPromptFence(this);
    }
}

void DeviceMutex::unlock() {
    if (--depth_ == 0) {
        plat::SetThreadPromptFence(outerFence_);
        outerFence_ = nullptr;
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
    }
    mutex_.unlock();
}

void DeviceMutex::Open() {
    // Every level this thread holds goes: another thread may take the lock while the prompt is up.
    releasedDepth = depth_;
    releasedFence = outerFence_;
    depth_ = 0;
    outerFence_ = nullptr;
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    for (int i = 0; i < releasedDepth; ++i) mutex_.unlock();
}

void DeviceMutex::Close() {
    const int depth = releasedDepth;
    plat::PromptFence* fence = releasedFence;
    for (int i = 0; i < depth; ++i) mutex_.lock();
    depth_ = depth;
    outerFence_ = fence;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void DeviceLockRuleBroken(const char* what) {
    std::fprintf(stderr, "Vrn32nt: %s\n", what);
    std::abort();
}

SetupLoadHold::SetupLoadHold(BoardState& board) : board_(board) {
    ++board_.ctx.Guarded().setupLoads;
}

SetupLoadHold::~SetupLoadHold() {
    --board_.ctx.Guarded().setupLoads;
}

}  // namespace vrn32nt
