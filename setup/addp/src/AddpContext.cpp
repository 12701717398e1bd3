#include "AddpContext.h"

#include <unistd.h>

#include <cstring>

#include "plat/Clock.h"

namespace addp {

namespace {

// The caller of a synchronous search looks at its timers this often.
constexpr auto kTimerCheck = std::chrono::milliseconds(10);
// Datagrams one pass takes from a socket: under a stream of answers a socket is never empty, and the stop is
// looked at between passes.
constexpr int kDatagramsPerPass = 64;

bool IsBroadcast(const MacAddress& mac) {
    return mac == kBroadcastMac;
}

bool SendToAll(const SocketList& sockets, const std::vector<uint8_t>& message) {
    bool all = !sockets.empty();
    for (const auto& socket : sockets) all = socket->SendToGroup(message) && all;
    return all;
}

}  // namespace

namespace {

uint64_t ModuleKey(const AnswerRecord& record) {
    uint64_t key = 0;
    std::memcpy(&key, record.info.mac, 6);
    return key;
}

}  // namespace

bool ResultQueue::Append(std::unique_ptr<AnswerRecord> record, bool onePerModule) {
    std::lock_guard lock(mutex_);
    if (records_.size() >= kMaxQueuedRecords) return false;
    size_t& queued = modules_[ModuleKey(*record)];
    if (onePerModule && queued > 0) return false;
    ++queued;
    records_.push_back(std::move(record));
    return true;
}

std::unique_ptr<AnswerRecord> ResultQueue::TakeFirst() {
    std::lock_guard lock(mutex_);
    if (records_.empty()) return nullptr;
    std::unique_ptr<AnswerRecord> first = std::move(records_.front());
    records_.pop_front();
    const auto module = modules_.find(ModuleKey(*first));
    if (module != modules_.end() && --module->second == 0) modules_.erase(module);
    return first;
}

size_t ResultQueue::Count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

void ResultQueue::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
    modules_.clear();
}

Context::Context(uint32_t magic, const ADDPGUID& vendor, NetworkSettings settings)
    : magic_(magic), vendor_(vendor), settings_(std::move(settings)) {}

Context::~Context() {
    // The last reference is gone: a search thread has let go of the context and is ending, or was detached.
    stopRequested_ = true;
    JoinThread();
}

void Context::Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<AddpContext*>(this);
}

void Context::ReleaseFromSearchThread() {
    // Thread identities are reused: an ended search must not take a later thread for its own.
    searchThread_ = std::thread::id();
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Closed from its own callback and let go last: no one is left to join this thread, so it ends on its
    // own and takes the context with it.
    thread_.detach();
    delete static_cast<AddpContext*>(this);
}

void Context::SetResult(int code, const std::string& message) {
    std::lock_guard lock(resultMutex_);
    lastCode_ = code;
    lastMessage_ = message.substr(0, 255);
}

int Context::LastCode() const {
    std::lock_guard lock(resultMutex_);
    return lastCode_;
}

std::string Context::LastMessage() const {
    std::lock_guard lock(resultMutex_);
    return lastMessage_;
}

bool Context::StartThread() {
    JoinThread();
    queue_.Clear();
    stopRequested_ = false;
    threadEnded_ = false;
    AddRef();
    try {
        thread_ = std::thread([this] { SearchLoop(); });
    } catch (const std::system_error&) {
        refs_.fetch_sub(1);
        return false;
    }
    return true;
}

void Context::JoinThread() {
    if (thread_.joinable()) thread_.join();
}

int Context::StartAsyncSearch(const SearchNotification& notification) {
    // The search's own callback cannot start the next one: that would wait for the thread it runs on.
    if (OnSearchThread()) return kResultFailed;
    std::lock_guard lock(searchMutex_);
    if (searching_) return kResultFailed;
    SetResult(kResultOk, kMessageOk);
    notification_ = notification;
    passCallback_ = nullptr;
    async_ = true;
    // Searching before the thread runs: its callback may stop the search at once.
    searching_ = true;
    if (!StartThread()) {
        searching_ = false;
        return kResultFailed;
    }
    return kResultOk;
}

void Context::ArmQuietTimer() {
    std::lock_guard lock(timerMutex_);
    if (quietMs_ != kForever) quietDue_ = plat::CurrentClock().MonotonicMs() + quietMs_;
    timerChanged_.notify_all();
}

int Context::StartSyncSearch(uint32_t quietMs, uint32_t maximumMs) {
    if (OnSearchThread()) return kResultFailed;
    {
        std::lock_guard lock(searchMutex_);
        if (searching_ || quietMs == 0 || maximumMs == 0 || (quietMs == kForever && maximumMs == kForever)) {
            return kResultFailed;
        }
        SetResult(kResultOk, kMessageOk);
        async_ = false;
        notification_ = {};
        {
            std::lock_guard timerLock(timerMutex_);
            quietMs_ = quietMs;
            quietDue_.reset();
        }
        // The timer runs only once answers came: a search nobody answers lasts the maximum.
        passCallback_ = [this] { ArmQuietTimer(); };
        searching_ = true;
        if (!StartThread()) {
            searching_ = false;
            return kResultFailed;
        }
    }

    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.MonotonicMs();
    {
        std::unique_lock lock(timerMutex_);
        for (;;) {
            const uint64_t now = clock.MonotonicMs();
            if (quietDue_ && now >= *quietDue_) break;
            if (maximumMs != kForever && now - start >= maximumMs) break;
            // A thread that found no local address to search from has nothing more to bring.
            if (threadEnded_) break;
            timerChanged_.wait_for(lock, kTimerCheck);
        }
    }
    stopRequested_ = true;
    std::lock_guard lock(searchMutex_);
    JoinThread();
    searching_ = false;
    return static_cast<int>(queue_.Count());
}

void Context::StopSearch() {
    if (OnSearchThread()) {
        // The loop ends after this pass; the thread is joined by whoever starts the next search or closes.
        stopRequested_ = true;
        searching_ = false;
        return;
    }
    std::lock_guard lock(searchMutex_);
    if (!searching_ || !async_) return;
    {
        std::lock_guard timerLock(timerMutex_);
        quietDue_.reset();
    }
    stopRequested_ = true;
    JoinThread();
    searching_ = false;
}

void Context::Notify() {
    if (passCallback_) passCallback_();
    const SearchNotification& n = notification_;
    if (n.callback) n.callback(static_cast<AddpContext*>(this), n.userValue);
    if (n.window && plat::IsWindow(n.window)) plat::PostMessage(n.window, n.message, 0, n.userValue);
    if (n.eventFd >= 0) {
        const uint64_t one = 1;
        (void)!write(n.eventFd, &one, sizeof one);
    }
}

void Context::Close() {
    if (OnSearchThread()) {
        // From the search's callback: the loop ends after this pass, and the thread's reference keeps the
        // context until then.
        stopRequested_ = true;
        searching_ = false;
        return;
    }
    std::lock_guard lock(searchMutex_);
    {
        std::lock_guard timerLock(timerMutex_);
        quietDue_.reset();
    }
    stopRequested_ = true;
    JoinThread();
    searching_ = false;
}

void Context::SearchLoop() {
    searchThread_ = std::this_thread::get_id();
    SearchPasses();
    {
        std::lock_guard lock(timerMutex_);
        threadEnded_ = true;
        timerChanged_.notify_all();
    }
    // The thread takes no lock here that a thread joining it may hold; the context may be gone after this.
    ReleaseFromSearchThread();
}

void Context::SearchPasses() {
    const SocketList sockets = OpenSockets(settings_);
    if (sockets.empty()) {
        // Nothing can answer: the waiting window is told the search is over, so it can say none was found.
        SetResult(kResultFailed, "No network address to search from");
        if (async_) Notify();
        return;
    }
    SendToAll(sockets, BuildDiscoveryRequest(magic_, kBroadcastMac, vendor_));
    std::vector<size_t> ready;
    for (;;) {
        if (!WaitForData(sockets, settings_.pollMs, ready)) break;
        if (!ready.empty()) {
            for (size_t index : ready) {
                for (int taken = 0; taken < kDatagramsPerPass; ++taken) {
                    std::optional<std::vector<uint8_t>> datagram = sockets[index]->Receive();
                    if (!datagram) break;
                    std::optional<AnswerRecord> answer = ParseAnswer(datagram->data(), datagram->size(),
                                                                     magic_, kDiscoveryAnswer, kBroadcastMac);
                    if (!answer) continue;
                    answer->info.localAddress = sockets[index]->localAddress();
                    // A synchronous search lists each module once, however often it answers.
                    queue_.Append(std::make_unique<AnswerRecord>(*answer), !async_);
                }
            }
            if (queue_.Count() > 0) Notify();
        }
        if (stopRequested_.exchange(false)) break;
    }
}

int Context::TargetedDiscovery(const MacAddress& mac, AnswerRecord& out) {
    const SocketList sockets = OpenSockets(settings_);
    if (sockets.empty()) {
        SetResult(kResultFailed, "No network address to search from");
        return kResultFailed;
    }
    if (!SendToAll(sockets, BuildDiscoveryRequest(magic_, mac, vendor_))) {
        SetResult(kResultFailed, "The discovery request could not be sent");
        return kResultFailed;
    }
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.MonotonicMs();
    std::vector<size_t> ready;
    for (;;) {
        if (!WaitForData(sockets, settings_.pollMs, ready)) {
            SetResult(kResultFailed, "Waiting for an answer failed");
            return kResultFailed;
        }
        for (size_t index : ready) {
            std::optional<std::vector<uint8_t>> datagram = sockets[index]->Receive();
            if (!datagram) continue;
            std::optional<AnswerRecord> answer =
                ParseAnswer(datagram->data(), datagram->size(), magic_, kDiscoveryAnswer, mac);
            if (!answer) continue;
            answer->info.localAddress = sockets[index]->localAddress();
            out = *answer;
            return kResultOk;
        }
        if (clock.MonotonicMs() - start >= settings_.discoveryTimeoutMs) {
            SetResult(kResultTimedOut, kMessageTimedOut);
            return kResultTimedOut;
        }
    }
}

int Context::GetDeviceInfo(const MacAddress& mac, AnswerRecord& out) {
    SetResult(kResultOk, kMessageOk);
    if (IsBroadcast(mac)) {
        SetResult(kResultFailed, "A single module's address is needed");
        return kResultFailed;
    }
    return TargetedDiscovery(mac, out);
}

int Context::SendRequest(const ConfigRequest& request, const std::string& password) {
    SetResult(kResultOk, kMessageOk);
    if (IsBroadcast(request.mac)) {
        SetResult(kResultFailed, "A single module's address is needed");
        return kResultFailed;
    }
    // The request leaves from the address on which the module can be reached.
    const std::vector<uint32_t> addresses = LocalAddresses(settings_);
    uint32_t local = 0;
    if (addresses.size() == 1) {
        local = addresses.front();
    } else if (addresses.empty()) {
        SetResult(kResultFailed, "No network address to search from");
        return kResultFailed;
    } else {
        AnswerRecord found;
        if (TargetedDiscovery(request.mac, found) != kResultOk) {
            SetResult(kResultFailed, "The module was not found");
            return kResultFailed;
        }
        local = found.info.localAddress;
    }

    AnswerRecord module;
    if (const int result = TargetedDiscovery(request.mac, module); result != kResultOk) return result;
    const std::optional<std::vector<uint8_t>> message = BuildConfigRequest(
        magic_, request, module.info.challenge, module.info.challengeLength, password, vendor_);
    if (!message) {
        SetResult(kResultAuthenticationFailed, kMessageAuthenticationFailed);
        return kResultAuthenticationFailed;
    }

    const SocketList sockets = OpenSocket(local, settings_);
    if (!SendToAll(sockets, *message)) {
        SetResult(kResultFailed, "The request could not be sent");
        return kResultFailed;
    }
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.MonotonicMs();
    std::vector<size_t> ready;
    for (;;) {
        if (!WaitForData(sockets, settings_.pollMs, ready)) {
            SetResult(kResultFailed, "Waiting for an answer failed");
            return kResultFailed;
        }
        if (!ready.empty()) {
            std::optional<std::vector<uint8_t>> datagram = sockets.front()->Receive();
            std::optional<AnswerRecord> answer;
            if (datagram) {
                answer = ParseAnswer(datagram->data(), datagram->size(), magic_,
                                     static_cast<uint16_t>(request.type + 1), request.mac);
            }
            if (answer) {
                SetResult(answer->errorCode, answer->resultMessage);
                // An error without a result is not the module's consent: the request failed.
                if (!(answer->resultFlags & kResultHasFlag) && (answer->resultFlags & kResultHasErrorCode) &&
                    answer->errorCode != 0)
                    return kResultFailed;
                return answer->resultFlag;
            }
        }
        if (clock.MonotonicMs() - start >= settings_.requestTimeoutMs) {
            SetResult(kResultTimedOut, kMessageTimedOut);
            return kResultTimedOut;
        }
    }
}

}  // namespace addp
