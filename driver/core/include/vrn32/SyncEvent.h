#pragma once
// A manual-reset event with a name, for hand-overs between the driver's own threads; one made by Named is
// the platform's named event, which another process opens by that name.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "plat/Handles.h"

namespace vrn32 {

class SyncEvent {
public:
    explicit SyncEvent(std::string name) : name_(std::move(name)) {}
    ~SyncEvent();
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;
    // The named event other processes see (created not signalled); null when it cannot be created.
    static std::unique_ptr<SyncEvent> Named(const std::string& name);
    const std::string& Name() const { return name_; }
    void Set();
    void Reset();
    bool IsSet();
    // true when the event was or became signalled within the time-out.
    bool Wait(uint32_t timeoutMs);

private:
    std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
    plat::HANDLE shared_ = 0;
};

}  // namespace vrn32
