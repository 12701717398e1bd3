#include "vrn32/SyncEvent.h"

#include <chrono>

namespace vrn32 {

void SyncEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void SyncEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool SyncEvent::IsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

bool SyncEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; });
}

}  // namespace vrn32
