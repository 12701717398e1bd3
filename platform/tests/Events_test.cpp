/*
 * Exercises the event calls: creation, signalling, timed waits, opening by name, use from a forked
 * process and refusal through a fault hook. A name leads to an event as long as some handle to it
 * is open, so the tests close what they open and leave no name behind for the next one. The fault
 * hook also outlasts a single call, and the test that sets it clears it again.
 */
#include "plat/Events.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "TempHome.h"

namespace plat {
namespace {

class Events : public ::testing::Test {
  protected:
    testing::TempHome home;
};

TEST_F(Events, ManualResetStaysSetAutoResetReleasesOneWait) {
    struct Case {
        BOOL manualReset;
        DWORD secondWait;
    };
    for (const Case& c : {Case{1, WAIT_OBJECT_0}, Case{0, WAIT_TIMEOUT}}) {
        SCOPED_TRACE(c.manualReset);
        const HANDLE e = CreateEvent(nullptr, c.manualReset, 0, nullptr);
        ASSERT_NE(e, 0);
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        ASSERT_TRUE(SetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
        // The first successful wait uses up an auto-reset event, so this one times out, while a
        // manual-reset event still answers WAIT_OBJECT_0.
        EXPECT_EQ(WaitForSingleObject(e, 0), c.secondWait);
        ASSERT_TRUE(ResetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(e));
    }
}

TEST_F(Events, AWaitEndsWhenAnotherThreadSetsTheEventOrAtItsTimeOut) {
    const HANDLE e = CreateEvent(nullptr, 1, 0, nullptr);
    // The 20 ms delay normally lets the main thread block first. The 10000 ms below is just an
    // upper limit for a run in which the event is never set.
    std::thread setter([e] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(e);
    });
    EXPECT_EQ(WaitForSingleObject(e, 10000), WAIT_OBJECT_0);
    setter.join();
    // The manual-reset event is still set after the wait above; without this reset the timed wait
    // would return at once.
    ResetEvent(e);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    CloseHandle(e);
}

TEST_F(Events, ANamedEventIsOpenedByNameUntilItsLastHandleCloses) {
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, 0, "VRNdevice3event"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    const HANDLE created = CreateEvent(nullptr, 1, 0, "VRNdevice3event");
    ASSERT_NE(created, 0);
    const HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, 0, "VRNdevice3event");
    ASSERT_NE(opened, 0);
    SetEvent(created);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);

    // Creating it again opens the same event, state and all.
    const HANDLE again = CreateEvent(nullptr, 1, 0, "VRNdevice3event");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, 0, "VRNdevice4event"), 0);

    CloseHandle(created);
    CloseHandle(again);
    // Two of the three handles are closed, yet the event and its set state live on through the
    // remaining one.
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    CloseHandle(opened);
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, 0, "VRNdevice3event"), 0);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_FAILED);
}

TEST_F(Events, AnotherProcessOpensTheEventAndWakesTheWaiter) {
    const HANDLE e = CreateEvent(nullptr, 1, 0, "VRN_USB2_device0event");
    ASSERT_NE(e, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The child finds the event by its name, not through the handle number it inherited from
        // fork.
        const HANDLE mine = OpenEvent(EVENT_ALL_ACCESS, 0, "VRN_USB2_device0event");
        const bool set = mine != 0 && SetEvent(mine);
        if (mine) CloseHandle(mine);
        // _exit skips destructors and exit handlers, so the child does not tear down the fixture
        // it shares with the parent; the exit code carries the result to waitpid.
        _exit(set ? 0 : 1);
    }
    EXPECT_EQ(WaitForSingleObject(e, 10000), WAIT_OBJECT_0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CloseHandle(e);
}

TEST_F(Events, AFaultHookRefusesTheCreationsItNamesUntilCleared) {
    SetEventFaultHook([](const std::string& name) { return name == "VRNdevice5event"; });
    EXPECT_EQ(CreateEvent(nullptr, 1, 0, "VRNdevice5event"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, 0, "VRNdevice5event"), 0);  // nothing half made
    // The hook matches one name, so an event without a name is still created while it is set.
    const HANDLE other = CreateEvent(nullptr, 1, 0, nullptr);
    EXPECT_NE(other, 0);
    CloseHandle(other);
    SetEventFaultHook(nullptr);
    const HANDLE e = CreateEvent(nullptr, 1, 0, "VRNdevice5event");
    EXPECT_NE(e, 0);
    CloseHandle(e);
}

}  // namespace
}  // namespace plat
