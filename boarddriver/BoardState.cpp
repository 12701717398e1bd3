#include "BoardState.h"

#include <cstdio>
#include <cstdlib>

namespace vrn32nt {

namespace {

// Levels the calling thread let go of while it shows a prompt, and the fence it had then; one entry per
// prompt up, as code the prompt's wait runs on this thread may take the lock and show one of its own. Plain
// values: this library is loaded once per device, and each copy's thread-local data must need no destructor.
struct Released {
    int depth;
    plat::PromptFence* fence;
};
constexpr int kNestedPrompts = 16;
thread_local Released released[kNestedPrompts];
thread_local int promptsUp = 0;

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
    const int depth = depth_;
    if (promptsUp == kNestedPrompts) DeviceLockRuleBroken("prompts nested too deep under the device lock");
    released[promptsUp++] = {depth, outerFence_};
    depth_ = 0;
    outerFence_ = nullptr;
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    for (int i = 0; i < depth; ++i) mutex_.unlock();
}

void DeviceMutex::Close() {
    const auto [depth, fence] = released[--promptsUp];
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
