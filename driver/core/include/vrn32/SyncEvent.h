#pragma once
// A manual-reset event with a name, for hand-overs between the driver's own threads (the platform layer has
// no event object yet; nothing outside this library waits on it).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vrn32 {

class SyncEvent {
public:
    explicit SyncEvent(std::string name) : name_(std::move(name)) {}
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
};

}  // namespace vrn32
