/*
 * Tests the window message queue: classes, window creation, timers, posted messages, quitting and
 * the rules between threads. Messages reach RecordingProc, which notes each one with the current
 * clock's time in a log that the fixture lends to its thread. The fixture replaces the system
 * clock with a manual one, so PumpMessages moves time forward and tick times can be compared
 * exactly. The last two tests do without the fixture, one to let a thread end while it owns a
 * window and the other to block on real time.
 */
#include "plat/MessageQueue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

#include "plat/Clock.h"

namespace plat {
namespace {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    uint64_t atMs;
};

// A window procedure gets no pointer to the test, so it finds the log here. Being thread-local, it
// is null on other threads, and windows there record nothing.
thread_local std::vector<Seen>* seen = nullptr;
thread_local LRESULT createResult = 0;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (seen) seen->push_back(Seen{window, message, wParam, CurrentClock().MonotonicMs()});
    if (message == WM_CREATE) return createResult;
    return DefWindowProc(window, message, wParam, lParam);
}

// A manual clock, a registered class and a hidden window of it on the test thread.
class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen = &log_;
        createResult = 0;
        WNDCLASS wc;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "TestWindowClass";
        ASSERT_NE(RegisterClass(&wc), 0);
        window_ = CreateWindow("TestWindowClass", "", nullptr);
        ASSERT_NE(window_, nullptr);
        // Drops the WM_CREATE of the fixture's own window, so tests start with an empty log.
        log_.clear();
    }
    void TearDown() override {
        // Some tests destroy the window themselves. It has to be gone before the class, since a
        // class that still has windows cannot be unregistered.
        if (IsWindow(window_)) DestroyWindow(window_);
        UnregisterClass("TestWindowClass", nullptr);
        MSG msg;
        // Empties the thread's queue, which the next test on this thread would otherwise inherit.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        seen = nullptr;
    }
    // Times count from the start of the fixture, not from when the timer was set or the log
    // cleared.
    std::vector<uint64_t> TimerTimes(UINT_PTR id) const {
        std::vector<uint64_t> times;
        for (const Seen& s : log_) {
            if (s.message == WM_TIMER && s.wParam == id) times.push_back(s.atMs - start_);
        }
        return times;
    }

    // Declared before the two members that use it, so it is constructed before them and destroyed
    // after them.
    ManualClock clock_;
    ScopedClock scoped_{clock_};
    uint64_t start_ = clock_.MonotonicMs();
    std::vector<Seen> log_;
    HWND window_ = nullptr;
};

TEST_F(MessageQueueTest, ClassesAreRegisteredOncePerModuleAndKeptWhileWindowsExist) {
    WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "testwindowclass";  // names compare without case
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(UnregisterClass("TestWindowClass", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    EXPECT_EQ(CreateWindow("NoSuchClass", "", nullptr), nullptr);
    wc.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(RegisterClass(nullptr), 0);
}

TEST_F(MessageQueueTest, CreateAndDestroySendTheirMessages) {
    HWND second = CreateWindow("TestWindowClass", "", nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, window_);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].message, WM_CREATE);
    EXPECT_EQ(DestroyWindow(second), 1);
    EXPECT_EQ(log_.back().message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(DestroyWindow(second), 0);

    // A window procedure that answers WM_CREATE with -1 cancels the creation.
    createResult = -1;
    EXPECT_EQ(CreateWindow("TestWindowClass", "", nullptr), nullptr);
}

TEST_F(MessageQueueTest, TimerTicksFollowTheManualClockAndResettingReplaces) {
    ASSERT_EQ(SetTimer(window_, 1, 100), 1u);
    EXPECT_EQ(NextTimerDelay(), 100u);
    EXPECT_EQ(PumpMessages(350), 3);
    EXPECT_EQ(TimerTimes(1), (std::vector<uint64_t>{100, 200, 300}));
    // The pump runs the clock to the end of its span, 50 ms past the last tick.
    EXPECT_EQ(clock_.MonotonicMs() - start_, 350u);

    // Setting id 1 again replaces the timer: one id, the new interval counted from now.
    log_.clear();
    SetTimer(window_, 1, 40);
    SetTimer(window_, 1, 50);
    EXPECT_EQ(PumpMessages(100), 2);
    // Time stands at 350 when the timer is set, so the 50 ms interval ticks at 400 and 450. The
    // replaced 40 ms timer would have ticked at 390, and the tick due exactly at the end of the
    // span still counts.
    EXPECT_EQ(TimerTimes(1), (std::vector<uint64_t>{400, 450}));
}

TEST_F(MessageQueueTest, IntervalsBelowTenMillisecondsBecomeTen) {
    for (UINT elapse : {0u, 1u, 9u}) {
        log_.clear();
        // Each round pumps 30 ms, so the rounds start at 0, 30 and 60.
        const uint64_t from = clock_.MonotonicMs() - start_;
        SetTimer(window_, 7, elapse);
        EXPECT_EQ(PumpMessages(30), 3) << elapse;
        EXPECT_EQ(TimerTimes(7), (std::vector<uint64_t>{from + 10, from + 20, from + 30})) << elapse;
        KillTimer(window_, 7);
    }
}

TEST_F(MessageQueueTest, KilledTimerStopsAndADueTimerFiresOnce) {
    SetTimer(window_, 2, 10);
    clock_.Advance(1000);  // a hundred intervals pass unseen
    MSG msg;
    ASSERT_EQ(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE), 0);
    EXPECT_EQ(KillTimer(window_, 2), 1);
    EXPECT_EQ(KillTimer(window_, 2), 0);
    EXPECT_EQ(NextTimerDelay(), INFINITE);
    EXPECT_EQ(PumpMessages(100), 0);
}

TEST_F(MessageQueueTest, PostedMessagesComeFirstAndSignalTheDescriptor) {
    const int fd = MessageQueueFd();
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);

    SetTimer(window_, 3, 10);
    // The timer is due before either message is posted, yet both messages must come out ahead of
    // it.
    clock_.Advance(10);
    PostMessage(window_, WM_USER + 1, 11, 0);
    PostMessage(window_, WM_USER + 2, 12, 0);
    EXPECT_EQ(poll(&p, 1, 0), 1);

    MSG msg;
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER + 1u);
    DispatchMessage(&msg);
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER + 2u);
    // The timer is still due here, so the descriptor reports posted messages only; a loop that
    // polls it needs NextTimerDelay for its timeout.
    EXPECT_EQ(poll(&p, 1, 0), 0);  // the queue of posted messages is empty again
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    // Only the first message was dispatched; fetching a message does not call the window
    // procedure.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].wParam, 11u);
}

TEST_F(MessageQueueTest, PeekWithoutRemoveAndFilters) {
    PostMessage(window_, WM_USER + 5, 0, 0);
    PostMessage(window_, WM_USER + 9, 0, 0);
    MSG msg;
    // The filter passes over the earlier WM_USER + 5, and PM_NOREMOVE leaves the match in place
    // for the next call.
    ASSERT_EQ(PeekMessage(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_NOREMOVE), 1);
    EXPECT_EQ(msg.message, WM_USER + 9u);
    ASSERT_EQ(PeekMessage(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE), 1);
    ASSERT_EQ(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE), 1);
    EXPECT_EQ(msg.message, WM_USER + 5u);
    EXPECT_EQ(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE), 0);
}

TEST_F(MessageQueueTest, QuitEndsGetMessageAndThePump) {
    PostQuitMessage(4);
    MSG msg;
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 4u);
    PostQuitMessage(0);
    // A quit message ends the pump with -1 instead of a count of ticks.
    EXPECT_EQ(PumpMessages(1000), -1);
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
}

TEST_F(MessageQueueTest, DestroyDropsTimersAndPostedMessages) {
    SetTimer(window_, 1, 10);
    PostMessage(window_, WM_USER, 0, 0);
    DestroyWindow(window_);
    // Destroying the window logged a WM_DESTROY; clearing it means that anything logged from here
    // on came from a leftover timer or message.
    log_.clear();
    EXPECT_EQ(PumpMessages(50), 0);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(SetTimer(window_, 1, 10), 0u);
    EXPECT_EQ(PostMessage(window_, WM_USER, 0, 0), 0);
}

TEST_F(MessageQueueTest, OtherThreadsPostButOnlyTheOwnerSetsTimers) {
    std::thread poster([this] {
        // Setting a timer and destroying the window are refused on a thread that does not own it,
        // while posting is accepted and arrives in the owner's queue.
        EXPECT_EQ(SetTimer(window_, 1, 10), 0u);
        EXPECT_EQ(DestroyWindow(window_), 0);
        EXPECT_EQ(PostMessage(window_, WM_USER + 3, 33, 0), 1);
    });
    poster.join();
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, window_, 0, 0), 1);
    EXPECT_EQ(msg.wParam, 33u);
}

TEST(MessageQueueThreads, WindowsOfAnEndedThreadAreGone) {
    WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "ThreadWindowClass";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND created = nullptr;
    // The thread ends without destroying its window. Its end must remove the window, which also
    // frees the class to be unregistered below.
    std::thread owner([&] { created = CreateWindow("ThreadWindowClass", "", nullptr); });
    owner.join();
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(IsWindow(created));
    EXPECT_EQ(UnregisterClass("ThreadWindowClass", nullptr), 1);
}

TEST(MessageQueueThreads, GetMessageOnTheSystemClockWakesForAPostFromAnotherThread) {
    WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "WakeWindowClass";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND window = CreateWindow("WakeWindowClass", "", nullptr);
    // The delay normally lets GetMessage block first, so that the post has to wake it.
    std::thread poster([window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessage(window, WM_USER, 0, 0);
    });
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);  // blocks until the post arrives
    EXPECT_EQ(msg.message, WM_USER);
    poster.join();
    DestroyWindow(window);
    UnregisterClass("WakeWindowClass", nullptr);
}

}  // namespace
}  // namespace plat
