/*
 * Implements Windows-style events on POSIX primitives, shared between processes when they have a
 * name. Each event is a block of mapped memory with a mutex, a condition variable and its state:
 * named blocks live in shared memory, unnamed ones in an anonymous mapping. Creating or opening
 * maps the block and registers an EventObject for it; set, reset and wait find that object by
 * handle and work under the block's lock. The creator marks a block ready last, and openers wait
 * for that mark before they use the rest.
 */
#include "plat/Events.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "plat/Home.h"

namespace plat {

namespace {

constexpr DWORD kInfinite = 0xFFFFFFFF;
constexpr uint32_t kReady = 0x45564E54;  // set last by the creator: the rest is initialised
// How long an opener waits for a creator in another process to finish initialising.
constexpr auto kInitialisationBound = std::chrono::seconds(2);
constexpr size_t kLongestName = 200;

// The event as every process maps it.
struct SharedEvent {
    // New shared memory is filled with zeros, so an opener reads "not ready" until the creator
    // stores kReady.
    std::atomic<uint32_t> ready;
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    int32_t signalled;
    // When set, the signal lasts until it is reset; otherwise the first wait to see it uses it up.
    int32_t manualReset;
    int32_t handles;  // open handles in all processes; the last close removes the name
};

// Robust: a process that dies holding the lock does not leave the others waiting for ever.
int Lock(SharedEvent* e) {
    int rc = pthread_mutex_lock(&e->mutex);
    // The lock is held in this case too. Without the consistent call, unlocking would make the
    // mutex unusable for good.
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&e->mutex);
        rc = 0;
    }
    return rc;
}

void Initialise(SharedEvent* e, bool manualReset, bool initialState) {
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&e->mutex, &ma);
    pthread_mutexattr_destroy(&ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    // Has to be the clock that Wait reads for its deadline; being monotonic, it keeps timeouts
    // right when the system's time is set.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&e->changed, &ca);
    pthread_condattr_destroy(&ca);
    e->signalled = initialState ? 1 : 0;
    e->manualReset = manualReset ? 1 : 0;
    // The creator's own handle.
    e->handles = 1;
    // The release store makes all the writes above visible to an opener that reads kReady with
    // acquire.
    e->ready.store(kReady, std::memory_order_release);
}

// Names are per data root, so test roots and installations never meet.
std::string SharedName(const char* name) {
    const std::string home = LumoHome();
    // Hashing gives the prefix a fixed length however long the path is; processes with the same
    // data root arrive at the same name.
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : home) hash = (hash ^ c) * 1099511628211ULL;
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "/lumo-evt-%016llx-", static_cast<unsigned long long>(hash));
    std::string result = prefix;
    // Slashes are replaced because a portable shared-memory name has just the leading one. The
    // prefix takes 27 characters, which leaves 173 for the event's own name.
    for (const char* p = name; *p && result.size() < kLongestName; ++p) result += (*p == '/') ? '_' : *p;
    return result;
}

// Owns one mapping of the block and, for a named event, one count in its handles. An empty name
// marks an unnamed event.
class EventObject : public HandleObject {
  public:
    EventObject(SharedEvent* event, std::string sharedName) : event_(event), name_(std::move(sharedName)) {}
    // A wait in progress holds the object, so the memory goes only with the last holder.
    ~EventObject() override {
        // Has to come before the unmapping, since it still locks and changes the block; it does
        // nothing if the handle was closed earlier.
        Close();
        munmap(event_, sizeof(SharedEvent));
    }

    bool Read(void*, DWORD, DWORD*) override {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    bool Write(const void*, DWORD, DWORD*) override {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    void Close() override {
        // The exchange lets only the first close lower the count. Unnamed events have no name to
        // remove, so their count is not kept.
        if (closed_.exchange(true) || name_.empty()) return;
        Lock(event_);
        // Done under the lock, so an opener that already has the block mapped sees the count at 0
        // and gives up. Mappings still in use outlive the name.
        if (--event_->handles == 0) shm_unlink(name_.c_str());
        pthread_mutex_unlock(&event_->mutex);
    }

    void Set() {
        Lock(event_);
        event_->signalled = 1;
        // Wakes all waiters even for an automatic event; the first to get the lock clears the
        // signal, and the others find it gone and sleep on.
        pthread_cond_broadcast(&event_->changed);
        pthread_mutex_unlock(&event_->mutex);
    }
    void Reset() {
        Lock(event_);
        event_->signalled = 0;
        pthread_mutex_unlock(&event_->mutex);
    }
    DWORD Wait(DWORD timeoutMs) {
        // The deadline is absolute and worked out once, so early wake-ups do not lengthen the
        // wait.
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += timeoutMs / 1000;
        until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        // Nanoseconds must stay below one second or the timed wait fails. 2700 ms from 10.5 s
        // gives 12 s and 1'200'000'000 ns, carried to 13.2 s.
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        Lock(event_);
        int rc = 0;
        // The state is tested before the first sleep, so a signalled event is reported at once
        // even with a timeout of 0. The loop also absorbs wake-ups without a signal.
        while (!event_->signalled && rc != ETIMEDOUT) {
            rc = timeoutMs == kInfinite ? pthread_cond_wait(&event_->changed, &event_->mutex)
                                        : pthread_cond_timedwait(&event_->changed, &event_->mutex, &until);
            // The wait takes the mutex again on return, so it too can find that the previous owner
            // died.
            if (rc == EOWNERDEAD) {
                pthread_mutex_consistent(&event_->mutex);
                rc = 0;
            }
        }
        // The state decides, not rc: a signal that arrives together with the timeout still counts.
        const bool signalled = event_->signalled != 0;
        // Cleared under the same lock that saw it, so one Set releases at most one wait of an
        // automatic event.
        if (signalled && !event_->manualReset) event_->signalled = 0;
        pthread_mutex_unlock(&event_->mutex);
        return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

  private:
    SharedEvent* event_;
    std::string name_;
    std::atomic<bool> closed_{false};
};

std::shared_ptr<EventObject> EventOf(HANDLE handle) {
    // Null when the handle belongs to another kind of object. The shared pointer keeps the mapping
    // alive for as long as the caller works with it.
    return std::dynamic_pointer_cast<EventObject>(LookupHandle(handle));
}

SharedEvent* Map(int fd) {
    void* p = mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<SharedEvent*>(p);
}

// Maps an existing named event and counts the new handle; null when there is none (or it is being removed).
SharedEvent* OpenExisting(const std::string& shared) {
    const int fd = shm_open(shared.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // The creator may still be sizing and initialising it.
    SharedEvent* e = nullptr;
    const auto bound = std::chrono::steady_clock::now() + kInitialisationBound;
    for (;;) {
        struct stat st {};
        // The size is checked before mapping, because touching mapped memory beyond the end of the
        // file raises SIGBUS.
        if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(SharedEvent))) {
            if (!e) e = Map(fd);
            if (e && e->ready.load(std::memory_order_acquire) == kReady) break;
        }
        // Covers a creator that died before it was done; the opener then reports no event instead
        // of waiting for ever.
        if (std::chrono::steady_clock::now() > bound) {
            if (e) munmap(e, sizeof(SharedEvent));
            close(fd);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The mapping stays valid without the descriptor.
    close(fd);
    Lock(e);
    // A count of 0 means its last handle was just closed and the name removed.
    const bool alive = e->handles > 0;
    // Counted under the lock, so the last close elsewhere cannot remove the name in between.
    if (alive) ++e->handles;
    pthread_mutex_unlock(&e->mutex);
    if (!alive) {
        munmap(e, sizeof(SharedEvent));
        return nullptr;
    }
    return e;
}

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}

EventFaultHook& Hook() {
    static EventFaultHook hook;
    return hook;
}

bool FaultInjected(const char* name) {
    // Copied under the lock and called outside it, so a hook may itself install another hook
    // without a deadlock.
    EventFaultHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = Hook();
    }
    return hook && hook(name ? name : "");
}

HANDLE Register(SharedEvent* e, std::string shared) {
    // From here on the object is responsible for the mapping and for the handle already counted in
    // the block.
    return RegisterHandle(std::make_shared<EventObject>(e, std::move(shared)));
}

}  // namespace

HANDLE CreateEvent(void* /*security*/, BOOL manualReset, BOOL initialState, const char* name) {
    if (FaultInjected(name)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!name || !*name) {
        // Same layout as a named block, so the same code serves both kinds.
        void* p = mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return 0;
        auto* e = static_cast<SharedEvent*>(p);
        Initialise(e, manualReset, initialState);
        return Register(e, "");
    }
    const std::string shared = SharedName(name);
    // The name can vanish between the failed creation and the opening, so the pair is tried again,
    // at most three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_EXCL lets exactly one process create the block and initialise it; the others get
        // EEXIST and open it. The mode admits only the same user.
        const int fd = shm_open(shared.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            SharedEvent* e = ftruncate(fd, sizeof(SharedEvent)) == 0 ? Map(fd) : nullptr;
            close(fd);
            if (!e) {
                // Otherwise the name would remain, with a block that never becomes ready.
                shm_unlink(shared.c_str());
                return 0;
            }
            Initialise(e, manualReset, initialState);
            // Callers tell a new event from an existing one by the last error, so an old value
            // must not remain.
            SetLastError(ERROR_SUCCESS);
            return Register(e, shared);
        }
        if (errno != EEXIST) return 0;
        // An existing event keeps its own reset mode and state; the arguments of this call are not
        // applied.
        if (SharedEvent* e = OpenExisting(shared)) {
            const HANDLE handle = Register(e, shared);
            // Set after the registration, so nothing done there can overwrite it.
            SetLastError(ERROR_ALREADY_EXISTS);
            return handle;
        }
        // Removed between the two calls: create it anew.
    }
    return 0;
}

HANDLE OpenEvent(DWORD /*access*/, BOOL /*inheritHandle*/, const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string shared = SharedName(name);
    // Does not create: a missing event, one being removed and one not ready in time all give
    // ERROR_FILE_NOT_FOUND.
    SharedEvent* e = OpenExisting(shared);
    if (!e) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return Register(e, shared);
}

BOOL SetEvent(HANDLE event) {
    auto e = EventOf(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    e->Set();
    return 1;
}

BOOL ResetEvent(HANDLE event) {
    auto e = EventOf(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    e->Reset();
    return 1;
}

DWORD WaitForSingleObject(HANDLE event, DWORD timeoutMs) {
    auto e = EventOf(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return e->Wait(timeoutMs);
}

void SetEventFaultHook(EventFaultHook hook) {
    std::lock_guard lock(HookMutex());
    // An empty hook turns fault injection off.
    Hook() = std::move(hook);
}

}  // namespace plat
