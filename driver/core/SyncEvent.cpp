/*
 * Provides an event that stays set until Reset is called. An object made by Named works on a
 * platform handle that it closes when destroyed, while a plainly constructed one uses a flag
 * guarded by a mutex. Set, Reset, IsSet and Wait test shared_ first, so the two forms never mix.
 */
#include "vrn32/SyncEvent.h"

#include <chrono>

#include "plat/Events.h"

namespace vrn32 {

SyncEvent::~SyncEvent() {
    if (shared_) plat::CloseHandle(shared_);
}

std::unique_ptr<SyncEvent> SyncEvent::Named(const std::string& name) {
    const plat::HANDLE handle = plat::CreateEvent(nullptr, 1, 0, name.c_str());
    if (!handle) return nullptr;
    auto event = std::make_unique<SyncEvent>(name);
    event->shared_ = handle;
    return event;
}

void SyncEvent::Set() {
    if (shared_) {
        plat::SetEvent(shared_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void SyncEvent::Reset() {
    if (shared_) {
        plat::ResetEvent(shared_);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool SyncEvent::IsSet() {
    if (shared_) return plat::WaitForSingleObject(shared_, 0) == plat::WAIT_OBJECT_0;
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

bool SyncEvent::Wait(uint32_t timeoutMs) {
    if (shared_) return plat::WaitForSingleObject(shared_, timeoutMs) == plat::WAIT_OBJECT_0;
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wake-ups and an event set before the wait began, which returns
    // true at once.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; });
}

}  // namespace vrn32
