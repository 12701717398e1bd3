/*
 * Runs window classes, windows, timers and posted messages in the Win32 manner, with a queue for
 * each thread. A window belongs to the queue of the thread that created it: PostMessage adds to
 * that queue and wakes it, while GetMessage, PeekMessage and PumpMessages take from the calling
 * thread's queue. SendMessage skips the queue and calls the window procedure directly. The
 * registry has one lock for classes and windows, and each queue has its own for messages and
 * timers. The two are not nested, and neither is held while a window procedure runs, so a
 * procedure may call back into these functions.
 */
#include "plat/MessageQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "plat/Clock.h"

namespace plat {

namespace {

struct Timer {
    uintptr_t window;
    UINT_PTR id;
    UINT interval;
    // Milliseconds on the same monotonic clock as NowMs.
    uint64_t due;
};

// Shared between its thread's holder and the windows made there, so a thread that is posting keeps
// a live queue even when the owner ends meanwhile.
struct ThreadQueue {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<MSG> messages;
    std::vector<Timer> timers;
    // A flag and not an entry in `messages`, so quitting waits behind posted messages; a second
    // PostQuitMessage before it is taken just replaces the code.
    bool quit = false;
    int quitCode = 0;
    int fd = -1;

    // Non-blocking, so a drain with nothing to read returns at once instead of hanging under the
    // lock. If no eventfd can be made, fd stays -1 and waiting works through the condition
    // variable alone.
    ThreadQueue() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ThreadQueue() {
        if (fd >= 0) close(fd);
    }
    // Called with the lock held.
    void Signal() {
        if (fd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
        }
        posted.notify_all();
    }
    // Called with the lock held. One read resets the counter however many posts raised it, so it
    // must wait until the queue is empty; until then the descriptor stays readable and an outer
    // poll loop comes back for the rest.
    void DrainIfIdle() {
        if (fd >= 0 && messages.empty() && !quit) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = read(fd, &value, sizeof value);
        }
    }
};

struct Window {
    uintptr_t handle;
    std::string className;
    HMODULE module;
    WNDPROC proc;
    std::shared_ptr<ThreadQueue> queue;
};

struct WindowClass {
    std::string name;
    HMODULE module;
    WNDPROC proc;
    // Raised by CreateWindow and lowered by ForgetWindow; UnregisterClass refuses while it is
    // above 0.
    int windows = 0;
    ATOM atom;
};

// Leaked on purpose: windows may be destroyed by thread-exit and detach code that runs after static teardown.
struct Registry {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<WindowClass> classes;
    // Counts up only, so the handle of a destroyed window does not come to name a newer one.
    uintptr_t nextHandle = 0x10010;
    ATOM nextAtom = 0xC000;
};

Registry& Windows() {
    static Registry* registry = new Registry;
    return *registry;
}

// The registry lock must be held, and the pointer is good only until `classes` changes. Names
// match without regard to case, modules exactly.
WindowClass* FindClass(Registry& r, const char* name, HMODULE module) {
    for (WindowClass& c : r.classes) {
        if (c.module == module && strcasecmp(c.name.c_str(), name) == 0) return &c;
    }
    return nullptr;
}

// Called with the registry lock held. An unknown handle is ignored, so forgetting a window twice
// does not lower its class count twice.
void ForgetWindow(Registry& r, uintptr_t handle) {
    auto it = r.windows.find(handle);
    if (it == r.windows.end()) return;
    if (WindowClass* c = FindClass(r, it->second->className.c_str(), it->second->module)) --c->windows;
    r.windows.erase(it);
}

// The calling thread's queue; its windows go when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    ~QueueHolder() {
        Registry& r = Windows();
        std::lock_guard<std::mutex> guard(r.lock);
        // The handles are gathered first because ForgetWindow erases from the map being walked. No
        // WM_DESTROY is sent on this path.
        std::vector<uintptr_t> owned;
        for (const auto& [handle, window] : r.windows) {
            if (window->queue == queue) owned.push_back(handle);
        }
        for (uintptr_t handle : owned) ForgetWindow(r, handle);
    }
};

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
    thread_local QueueHolder holder;
    return holder.queue;
}

// The returned pointer keeps the window's data usable after the lock is gone, even if the window
// is destroyed meanwhile.
std::shared_ptr<Window> LookupWindow(HWND window) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == r.windows.end() ? nullptr : it->second;
}

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window && msg.hwnd != window) return false;
    // Both limits at 0 mean no filter; otherwise the range includes both ends.
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

uint64_t NowMs() { return CurrentClock().MonotonicMs(); }

bool ClockIsManual() { return dynamic_cast<ManualClock*>(&CurrentClock()) != nullptr; }

// Takes the next message for the filter from the queue (lock held): posted messages, then WM_QUIT, then the
// earliest due timer. A removed timer is due again one interval from now.
bool TakeMessage(ThreadQueue& q, MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax)) continue;
        *msg = *it;
        if (remove) {
            q.messages.erase(it);
            q.DrainIfIdle();
        }
        return true;
    }
    // WM_QUIT is built on demand and passes whatever the window and message filters are. Taking it
    // clears the flag, so each request is delivered once.
    if (q.quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount()};
        if (remove) {
            q.quit = false;
            q.DrainIfIdle();
        }
        return true;
    }
    const uint64_t now = NowMs();
    Timer* due = nullptr;
    for (Timer& t : q.timers) {
        const MSG probe{reinterpret_cast<HWND>(t.window), WM_TIMER, t.id, 0, 0};
        // The strict comparison leaves timers due at the same moment in the order they were added.
        if (t.due <= now && Matches(probe, window, filterMin, filterMax) && (!due || t.due < due->due)) due = &t;
    }
    if (!due) return false;
    *msg = MSG{reinterpret_cast<HWND>(due->window), WM_TIMER, due->id, 0, static_cast<DWORD>(now)};
    // Missed periods are not made up: a timer of 100 ms due at 1000 and taken at 1350 is next due
    // at 1450.
    if (remove) due->due = now + due->interval;
    return true;
}

// Milliseconds until the next timer for the filter is due (lock held); INFINITE with none.
DWORD DelayToNextTimer(ThreadQueue& q, HWND window) {
    const uint64_t now = NowMs();
    uint64_t best = UINT64_MAX;
    for (const Timer& t : q.timers) {
        if (window && reinterpret_cast<HWND>(t.window) != window) continue;
        // An overdue timer counts as 0, which also keeps the unsigned subtraction from wrapping.
        best = std::min(best, t.due <= now ? 0 : t.due - now);
    }
    // Capped one below INFINITE, so a very long delay is not read as "no timer".
    return best == UINT64_MAX ? INFINITE : static_cast<DWORD>(std::min<uint64_t>(best, INFINITE - 1));
}

// Waits up to `ms` (INFINITE: until posted) for something to happen: a manual clock is advanced instead of
// sleeping, since nothing else would move it. Lock held through `guard`.
void WaitFor(ThreadQueue& q, std::unique_lock<std::mutex>& guard, DWORD ms) {
    if (ms == INFINITE) {
        // May wake with nothing to take; the callers loop and look at the queue again.
        q.posted.wait(guard);
    } else if (ClockIsManual()) {
        // Other threads can post while the clock is moved on.
        guard.unlock();
        CurrentClock().Sleep(ms);
        guard.lock();
    } else {
        q.posted.wait_for(guard, std::chrono::milliseconds(ms));
    }
}

}  // namespace

ATOM RegisterClass(const WNDCLASS* windowClass) {
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        !windowClass->lpszClassName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Registry& r = Windows();
    std::lock_guard<std::mutex> guard(r.lock);
    if (FindClass(r, windowClass->lpszClassName, windowClass->hInstance)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM atom = r.nextAtom++;
    r.classes.push_back(
        WindowClass{windowClass->lpszClassName, windowClass->hInstance, windowClass->lpfnWndProc, 0, atom});
    return atom;
}

BOOL UnregisterClass(const char* className, HMODULE instance) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Registry& r = Windows();
    std::lock_guard<std::mutex> guard(r.lock);
    WindowClass* c = FindClass(r, className, instance);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return 0;
    }
    // The offset of `c` in the vector is its index; the erase leaves `c` invalid.
    r.classes.erase(r.classes.begin() + (c - r.classes.data()));
    return 1;
}

HWND CreateWindow(const char* className, const char* /*windowName*/, HMODULE instance) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto window = std::make_shared<Window>();
    // The calling thread becomes the owner; DestroyWindow and SetTimer refuse calls from other
    // threads.
    window->queue = CurrentQueue();
    {
        Registry& r = Windows();
        std::lock_guard<std::mutex> guard(r.lock);
        WindowClass* c = FindClass(r, className, instance);
        // No instance finds the class of any module, as for the global classes the libraries register.
        for (size_t i = 0; !c && !instance && i < r.classes.size(); ++i) {
            if (strcasecmp(r.classes[i].name.c_str(), className) == 0) c = &r.classes[i];
        }
        if (!c) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        // Counted before the lock is released, so the class cannot be unregistered while WM_CREATE
        // runs.
        ++c->windows;
        window->handle = r.nextHandle;
        r.nextHandle += 2;
        // Copied out, since `c` points into a vector that may move once the lock is released.
        window->className = c->name;
        window->module = c->module;
        window->proc = c->proc;
        r.windows[window->handle] = window;
    }
    HWND hwnd = reinterpret_cast<HWND>(window->handle);
    // The window is already registered, so the procedure can use its handle, for example to set a
    // timer. An answer of -1 refuses the window and takes it out again.
    if (window->proc(hwnd, WM_CREATE, 0, 0) == -1) {
        Registry& r = Windows();
        std::lock_guard<std::mutex> guard(r.lock);
        ForgetWindow(r, window->handle);
        return nullptr;
    }
    return hwnd;
}

BOOL DestroyWindow(HWND window) {
    std::shared_ptr<Window> w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->queue != CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // Sent while the handle still resolves. The queue is cleaned afterwards, so timers and
    // messages the procedure adds for this window here go as well.
    w->proc(window, WM_DESTROY, 0, 0);
    {
        ThreadQueue& q = *w->queue;
        std::lock_guard<std::mutex> guard(q.lock);
        std::erase_if(q.timers, [&](const Timer& t) { return t.window == w->handle; });
        std::erase_if(q.messages, [&](const MSG& m) { return m.hwnd == window; });
        q.DrainIfIdle();
    }
    Registry& r = Windows();
    std::lock_guard<std::mutex> guard(r.lock);
    ForgetWindow(r, w->handle);
    return 1;
}

BOOL IsWindow(HWND window) { return LookupWindow(window) ? 1 : 0; }

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Window> w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Runs in the calling thread even when another thread owns the window.
    return w->proc(window, message, wParam, lParam);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs) {
    std::shared_ptr<Window> w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->queue != CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // An interval outside the limits is moved to the nearer one, not refused.
    const UINT interval = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    ThreadQueue& q = *w->queue;
    // No signal is needed: only the owning thread gets this far, so it cannot be waiting on the
    // queue.
    std::lock_guard<std::mutex> guard(q.lock);
    const uint64_t due = NowMs() + interval;
    for (Timer& t : q.timers) {
        // Setting a timer that exists restarts it with the new interval instead of adding a second
        // one.
        if (t.window == w->handle && t.id == id) {
            t.interval = interval;
            t.due = due;
            return id == 0 ? 1 : id;
        }
    }
    q.timers.push_back(Timer{w->handle, id, interval, due});
    // Win32 returns the id, or 1 for id 0 on a window.
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    std::shared_ptr<Window> w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    ThreadQueue& q = *w->queue;
    std::lock_guard<std::mutex> guard(q.lock);
    const size_t removed = std::erase_if(q.timers, [&](const Timer& t) { return t.window == w->handle && t.id == id; });
    // A WM_TIMER already taken is not recalled, as in Win32.
    return removed > 0 ? 1 : 0;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> q;
    if (!window) {
        // Without a window the message goes to the caller's own queue; DispatchMessage later
        // ignores it, so the loop has to handle it itself.
        q = CurrentQueue();
    } else if (std::shared_ptr<Window> w = LookupWindow(window)) {
        q = w->queue;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(q->lock);
    q->messages.push_back(MSG{window, message, wParam, lParam, GetTickCount()});
    q->Signal();
    return 1;
}

void PostQuitMessage(int exitCode) {
    ThreadQueue& q = *CurrentQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.quit = true;
    q.quitCode = exitCode;
    // Makes the descriptor readable, so an outer loop that polls it learns of the quit.
    q.Signal();
}

BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // 0 is taken by WM_QUIT, so a loop that only tests for non-zero would run on after an
        // error.
        return -1;
    }
    if (window && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    ThreadQueue& q = *CurrentQueue();
    std::unique_lock<std::mutex> guard(q.lock);
    while (!TakeMessage(q, msg, window, filterMin, filterMax, true)) {
        // The delay is worked out afresh on each pass, since the timers may have changed during
        // the wait.
        WaitFor(q, guard, DelayToNextTimer(q, window));
    }
    return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return 0;
    ThreadQueue& q = *CurrentQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    // Without PM_REMOVE the message stays queued and a due timer stays due, so the next call finds
    // it again.
    return TakeMessage(q, msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? 1 : 0;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    std::shared_ptr<Window> w = LookupWindow(msg->hwnd);
    // The window may have gone since the message was taken; the message is then dropped.
    if (!w) return 0;
    return w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int MessageQueueFd() { return CurrentQueue()->fd; }

// Timers do not make the descriptor readable, so a loop that polls MessageQueueFd needs this as
// its timeout; INFINITE means no timer is set.
DWORD NextTimerDelay() {
    ThreadQueue& q = *CurrentQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    return DelayToNextTimer(q, nullptr);
}

// Returns the number of messages dispatched, or -1 once WM_QUIT is taken, even if others were
// dispatched before it. A bound of 0 handles at most one message and does not wait.
int PumpMessages(DWORD boundMs) {
    ThreadQueue& q = *CurrentQueue();
    const uint64_t deadline = NowMs() + boundMs;
    int dispatched = 0;
    for (;;) {
        MSG msg;
        bool got;
        {
            // The lock ends with this block, before the dispatch, because the procedure may post
            // or set timers on this same queue.
            std::unique_lock<std::mutex> guard(q.lock);
            got = TakeMessage(q, &msg, nullptr, 0, 0, true);
            if (!got) {
                const uint64_t now = NowMs();
                if (now >= deadline) return dispatched;
                const DWORD timer = DelayToNextTimer(q, nullptr);
                const DWORD left = static_cast<DWORD>(std::min<uint64_t>(deadline - now, INFINITE - 1));
                // Sleeps for the shorter of the two: with a timer due in 40 ms and 100 ms left, it
                // wakes after 40.
                WaitFor(q, guard, std::min(timer, left));
                continue;
            }
        }
        if (msg.message == WM_QUIT) return -1;
        DispatchMessage(&msg);
        ++dispatched;
        // Checked after each message, so a steady stream of posts cannot keep the loop going past
        // the bound.
        if (NowMs() >= deadline) return dispatched;
    }
}

}  // namespace plat
