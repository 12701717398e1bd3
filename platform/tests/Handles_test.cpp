/*
 * Checks the handle table that stands between file-style calls and the objects behind them.
 * RegisterHandle gives a number for a shared object; ReadFile, WriteFile and DeviceIoControl look
 * the number up, check the arguments and pass the call on, and CloseHandle closes the object with
 * its last handle. The fakes below record what reaches them, and the tests keep their own
 * shared_ptr where they inspect an object after its handle is closed. Later tests close a handle
 * during a blocked read and use the table from several threads at once.
 */
#include "plat/Handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace plat {
namespace {

// A pipe that keeps what is written and reads back queued transfers whole.
class FakePipe : public HandleObject {
public:
    // Each call uses up one queued reply, and what does not fit in count is dropped: "longer
    // reply" read with a count of 6 gives "longer" and leaves nothing for the next read. With no
    // reply queued it fails and does not touch *done.
    bool Read(void* buffer, DWORD count, DWORD* done) override {
        if (replies.empty()) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        std::string reply = replies.front();
        replies.pop_front();
        *done = static_cast<DWORD>(std::min<size_t>(reply.size(), count));
        std::memcpy(buffer, reply.data(), *done);
        return true;
    }
    bool Write(const void* buffer, DWORD count, DWORD* done) override {
        written.append(static_cast<const char*>(buffer), count);
        *done = count;
        return true;
    }
    void Close() override { ++closes; }

    std::deque<std::string> replies;
    std::string written;
    // Counts the Close calls instead of keeping a flag, so a second close of the same object would
    // show.
    std::atomic<int> closes = 0;
};

// A device that answers one request code by echoing its input, reporting more bytes than the caller has.
class EchoDevice : public FakePipe {
public:
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
        // Other codes go to the base class, whose refusal the test sees as ERROR_INVALID_FUNCTION.
        if (code != 0xA2E4F474) return HandleObject::Control(code, in, inSize, out, outSize, returned);
        // The copy stays within both buffers, but the size reported after it is deliberately too
        // large: for the 2 bytes of "ab" it is 102, which DeviceIoControl has to cut to the
        // caller's 4.
        std::memcpy(out, in, std::min(inSize, outSize));
        *returned = inSize + 100;
        return true;
    }
};

TEST(Handles, DeviceIoControlGoesToObjectsThatAnswerIt) {
    HANDLE device = RegisterHandle(std::make_shared<EchoDevice>());
    HANDLE pipe = RegisterHandle(std::make_shared<FakePipe>());
    char out[4] = {};
    DWORD returned = 7;
    EXPECT_TRUE(DeviceIoControl(device, 0xA2E4F474, "ab", 2, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(std::string(out, 2), "ab");
    EXPECT_EQ(returned, 4u);  // never more than the caller's buffer

    struct Case {
        HANDLE handle;
        DWORD code;
        const void* in;
        DWORD inSize;
        void* overlapped;
        LONG error;
    };
    // Only the address matters: a non-null overlapped pointer is refused.
    int token = 0;
    const Case refused[] = {
        {pipe, 0xA2E4F474, "ab", 2, nullptr, ERROR_INVALID_FUNCTION},  // not a device
        {device, 0xA2E4F470, "ab", 2, nullptr, ERROR_INVALID_FUNCTION},  // a code it does not answer
        {device, 0xA2E4F474, nullptr, 2, nullptr, ERROR_INVALID_PARAMETER},
        {device, 0xA2E4F474, "ab", 2, &token, ERROR_INVALID_PARAMETER},
        {12345678, 0xA2E4F474, "ab", 2, nullptr, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : refused) {
        // A value other than 0 before each call shows that the refused call itself cleared the
        // count.
        returned = 7;
        EXPECT_FALSE(DeviceIoControl(c.handle, c.code, c.in, c.inSize, out, sizeof out, &returned, c.overlapped));
        EXPECT_EQ(GetLastError(), DWORD(c.error));
        EXPECT_EQ(returned, 0u);
    }
    CloseHandle(device);
    CloseHandle(pipe);
}

TEST(Handles, ReadAndWriteGoToTheObject) {
    auto pipe = std::make_shared<FakePipe>();
    pipe->replies = {"reply-1", "longer reply"};
    HANDLE h = RegisterHandle(pipe);
    ASSERT_GE(h, 1);
    EXPECT_EQ(LookupHandle(h), pipe);

    DWORD done = 99;
    EXPECT_TRUE(WriteFile(h, "packet", 6, &done, nullptr));
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(pipe->written, "packet");

    char buffer[8] = {};
    EXPECT_TRUE(ReadFile(h, buffer, 7, &done, nullptr));
    EXPECT_EQ(done, 7u);
    EXPECT_EQ(std::string(buffer, done), "reply-1");
    EXPECT_TRUE(ReadFile(h, buffer, 6, &done, nullptr));  // a transfer cut to the buffer
    EXPECT_EQ(std::string(buffer, done), "longer");

    // The object's failure and its last error come through as they are.
    done = 99;
    SetLastError(0);
    // Both replies are used up, so the object fails. FakePipe leaves the count alone in that case,
    // so the 0 expected below has to come from ReadFile.
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));

    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(pipe->closes, 1);
    EXPECT_EQ(LookupHandle(h), nullptr);
}

TEST(Handles, CallsOnHandlesThatAreNotOpenFail) {
    auto pipe = std::make_shared<FakePipe>();
    HANDLE closed = RegisterHandle(pipe);
    ASSERT_TRUE(CloseHandle(closed));
    // Zero, the invalid value, a handle already closed and a number far above the last one handed
    // out must all be refused alike.
    for (HANDLE h : {HANDLE{0}, INVALID_HANDLE_VALUE, closed, closed + 1000000}) {
        char buffer[4];
        DWORD done = 99;
        SetLastError(0);
        EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &done, nullptr)) << h;
        EXPECT_EQ(done, 0u) << h;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << h;
        done = 99;
        EXPECT_FALSE(WriteFile(h, buffer, sizeof buffer, &done, nullptr)) << h;
        EXPECT_EQ(done, 0u) << h;
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(h)) << h;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << h;
    }
    // The loop tried to close the closed handle again, and the object must not see a second Close.
    EXPECT_EQ(pipe->closes, 1);
}

TEST(Handles, BadArgumentsFailWithoutReachingTheObject) {
    auto pipe = std::make_shared<FakePipe>();
    pipe->replies = {"x"};
    HANDLE h = RegisterHandle(pipe);
    char buffer[4];
    DWORD done = 99;
    int overlapped = 0;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &done, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(WriteFile(h, nullptr, 4, &done, nullptr));
    EXPECT_FALSE(ReadFile(h, nullptr, 4, &done, nullptr));
    // The reply is still queued and nothing was written, so the refused calls were stopped before
    // the object.
    EXPECT_EQ(pipe->replies.size(), 1u);
    EXPECT_TRUE(pipe->written.empty());
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, nullptr, nullptr));  // the count is optional
    EXPECT_TRUE(CloseHandle(h));

    SetLastError(0);
    // A null object gives INVALID_HANDLE_VALUE, not 0, so callers have to compare with that value.
    EXPECT_EQ(RegisterHandle(nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Handles, AreNotHandedOutAgain) {
    auto pipe = std::make_shared<FakePipe>();
    HANDLE first = RegisterHandle(pipe);
    ASSERT_TRUE(CloseHandle(first));
    HANDLE second = RegisterHandle(pipe);
    // Numbers grow even when the same object is registered again, so a stale handle cannot come to
    // mean a newer registration.
    EXPECT_GT(second, first);
    EXPECT_TRUE(CloseHandle(second));
}

TEST(Handles, ObjectClosesWithItsLastHandle) {
    auto pipe = std::make_shared<FakePipe>();
    HANDLE a = RegisterHandle(pipe);
    // One object may have several handles. Closing the first must leave it usable through the
    // second, and Close runs once, with the last.
    HANDLE b = RegisterHandle(pipe);
    ASSERT_NE(a, b);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_EQ(pipe->closes, 0);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(b, "z", 1, &done, nullptr));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_EQ(pipe->closes, 1);
}

// A read that waits until the object is closed, as a pipe read ends when its channel goes away.
class WaitingPipe : public HandleObject {
public:
    // Announces that it is reading, then waits for Close. The wait releases the mutex, without
    // which Close could not set its flag. The ten-second limit keeps a failed test from hanging,
    // and the read returns false either way.
    bool Read(void*, DWORD, DWORD*) override {
        std::unique_lock lock(mutex_);
        reading_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return closed_; });
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    bool Write(const void*, DWORD, DWORD*) override { return false; }
    void Close() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // Returns false if no read has begun within ten seconds.
    bool WaitUntilReading() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return reading_; });
    }

private:
    std::mutex mutex_;
    // Serves both flags, so each waiter tests its own flag and the notifiers wake all waiters.
    std::condition_variable changed_;
    bool reading_ = false;
    bool closed_ = false;
};

TEST(Handles, CloseFromAnotherThreadEndsAWaitingRead) {
    auto pipe = std::make_shared<WaitingPipe>();
    HANDLE h = RegisterHandle(pipe);
    // Starts at -1 so that the 0 of a failed read differs from a read that never stored a result.
    std::atomic<int> result = -1;
    std::thread reader([&] {
        char buffer[4];
        DWORD done = 0;
        result = ReadFile(h, buffer, sizeof buffer, &done, nullptr);
    });
    // Closing earlier could make ReadFile fail at the handle lookup, and the test would not cover
    // a read that is already waiting.
    ASSERT_TRUE(pipe->WaitUntilReading());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CloseHandle(h));
    reader.join();
    // Five seconds is well below the ten-second limit of the pipe's own wait, so passing means
    // that CloseHandle ended the read.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result, 0);
}

TEST(Handles, RegisterAndCloseFromSeveralThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    // Sized before the threads start and never resized, so each thread can append to its own inner
    // vector without a lock.
    std::vector<std::vector<HANDLE>> seen(kThreads);
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t; the other captures
        // outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto pipe = std::make_shared<FakePipe>();
                HANDLE h = RegisterHandle(pipe);
                DWORD done = 0;
                if (h < 1 || !WriteFile(h, "ab", 2, &done, nullptr) || done != 2 || !CloseHandle(h) ||
                    pipe->closes != 1) {
                    ++failures;
                }
                seen[t].push_back(h);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    std::set<HANDLE> unique;
    for (const auto& s : seen) unique.insert(s.begin(), s.end());
    // 4 threads with 200 handles each must give 800 different numbers; one handed out twice would
    // make the set smaller.
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace plat
