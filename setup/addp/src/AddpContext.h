#pragma once
// The context behind an ADDPHandle: the magic and vendor it was opened with, the last result, the search
// thread with its stop request and quiet timer, the notification targets and the result queue.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "addp/Addp.h"
#include "addp/AddpNetwork.h"
#include "addp/AddpWire.h"

namespace addp {

constexpr int kResultOk = 0;
constexpr int kResultFailed = -1;
constexpr int kResultTimedOut = -2;
constexpr int kResultAuthenticationFailed = 1;

inline constexpr const char* kMessageOk = "Operation succeeded";
inline constexpr const char* kMessageTimedOut = "Operation timed out";
inline constexpr const char* kMessageAuthenticationFailed = "Authentication Failed";

constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint32_t kDefaultQuietMs = 5000;
constexpr uint32_t kDefaultMaximumMs = 60000;

// The most records a search queues: a stream of answers must not take the memory.
constexpr size_t kMaxQueuedRecords = 4096;

// First in, first out, one mutex per list; the queue owns its records until they are taken.
class ResultQueue {
  public:
    // Refused (false) when the queue is full, or with `onePerModule` when a record of the same module is
    // queued already.
    bool Append(std::unique_ptr<AnswerRecord> record, bool onePerModule);
    std::unique_ptr<AnswerRecord> TakeFirst();
    size_t Count() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<AnswerRecord>> records_;
    // Queued records per module (MAC address): the duplicate check looks here, not along the queue.
    std::unordered_map<uint64_t, size_t> modules_;
};

// Where an asynchronous search reports a pass that left records queued.
struct SearchNotification {
    ADDPCallback callback = nullptr;
    uintptr_t userValue = 0;
    plat::HWND window = nullptr;
    plat::UINT message = 0;
    int eventFd = -1;
};

class Context {
  public:
    Context(uint32_t magic, const ADDPGUID& vendor, NetworkSettings settings);
    ~Context();

    int LastCode() const;
    std::string LastMessage() const;

    size_t QueuedCount() const { return queue_.Count(); }
    std::unique_ptr<AnswerRecord> TakeResult() { return queue_.TakeFirst(); }

    // -1 when a search runs or the thread cannot start.
    int StartAsyncSearch(const SearchNotification& notification);
    int StartSyncSearch(uint32_t quietMs, uint32_t maximumMs);
    // From the search's own callback it only asks the thread to end after the pass: a thread cannot wait
    // for itself.
    void StopSearch();
    // The handle was closed: any search ends (waited for, unless this is its own callback).
    void Close();

    // Lifetime: the open handle, each export call in progress and a running search thread each hold a
    // reference, so a handle closed from the search's callback while another thread stops the search is
    // deleted by whichever of them lets go last. Take a reference only while the handle is open.
    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    int GetDeviceInfo(const MacAddress& mac, AnswerRecord& out);
    int SendRequest(const ConfigRequest& request, const std::string& password);

  private:
    void ReleaseFromSearchThread();
    void SetResult(int code, const std::string& message);
    void SearchLoop();
    void SearchPasses();
    void Notify();
    bool StartThread();
    void JoinThread();
    void ArmQuietTimer();
    bool OnSearchThread() const { return std::this_thread::get_id() == searchThread_.load(); }
    int TargetedDiscovery(const MacAddress& mac, AnswerRecord& out);

    const uint32_t magic_;
    const ADDPGUID vendor_;
    const NetworkSettings settings_;

    mutable std::mutex resultMutex_;
    int lastCode_ = kResultOk;
    std::string lastMessage_ = kMessageOk;

    std::mutex searchMutex_;
    std::thread thread_;
    std::atomic<bool> searching_{false};
    bool async_ = false;
    std::atomic<std::thread::id> searchThread_{};
    std::atomic<int> refs_{1};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> threadEnded_{false};
    SearchNotification notification_;
    // A synchronous search's own notification: re-arm the quiet timer.
    std::function<void()> passCallback_;

    std::mutex timerMutex_;
    std::condition_variable timerChanged_;
    uint32_t quietMs_ = kDefaultQuietMs;
    std::optional<uint64_t> quietDue_;

    ResultQueue queue_;
};

}  // namespace addp

struct AddpContext : addp::Context {
    using addp::Context::Context;
};
