#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "AcquisitionThread.h"
#include "BoardState.h"
#include "plat/Prompt.h"

// The device lock as a rule: what the acquisition thread shares is reached only by a thread that holds the
// lock, and a prompt shown under it lets it go until it is answered.
namespace vrn32nt {
namespace {

TEST(DeviceLockDeathTest, SharedStateIsReachedOnlyByTheThreadThatHoldsTheLock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BoardState board;
    EXPECT_DEATH(board.Guarded(), "the board record was reached without the device lock");
    EXPECT_DEATH(board.ctx.Guarded(), "acquisition context was reached without the device lock");
    std::lock_guard held(board.ctx.lock);
    EXPECT_EQ(board.Guarded().autoCounter, 0);
    EXPECT_EQ(board.ctx.Guarded().setupLoads, 0);
    // Held here is not held there.
    EXPECT_DEATH(std::thread([&] { board.ctx.Guarded(); }).join(), "without the device lock");
}

TEST(DeviceLockDeathTest, NoWaitForTheThreadHoldsTheLockItNeeds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_TRUE(WaitFor([] { return true; }, 1));
    std::lock_guard held(Board().ctx.lock);
    EXPECT_DEATH(WaitFor([] { return true; }, 1), "a wait for the acquisition thread holds the device lock");
}

TEST(DeviceLock, PromptUnderTheLockLetsItGoAtEveryLevel) {
    BoardState board;
    std::atomic<bool> takenMeanwhile{false};
    // While the prompt is up another thread takes the lock and reaches the shared state.
    struct Answering : plat::PromptProvider {
        int MessageBox(const std::string&, const std::string&, plat::UINT) override {
            std::thread other([&] {
                std::lock_guard lock(board->ctx.lock);
                ++board->ctx.Guarded().setupLoads;
                *taken = true;
            });
            other.join();
            return plat::IDOK;
        }
        std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override { return std::nullopt; }
        std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }
        BoardState* board = nullptr;
        std::atomic<bool>* taken = nullptr;
    } answering;
    answering.board = &board;
    answering.taken = &takenMeanwhile;
    plat::PromptProvider* previous = plat::SetPromptProvider(&answering);
    {
        std::lock_guard outer(board.ctx.lock);
        std::lock_guard inner(board.ctx.lock);
        EXPECT_EQ(plat::MessageBox("Connect Input to Dark Signal and Press OK", "Setup Background", plat::MB_OK),
                  plat::IDOK);
        // Taken again, as deep as before: both guards still let go of it.
        EXPECT_TRUE(board.ctx.lock.HeldHere());
        EXPECT_EQ(board.ctx.Guarded().setupLoads, 1);
    }
    EXPECT_FALSE(board.ctx.lock.HeldHere());
    EXPECT_TRUE(takenMeanwhile);
    // Without the lock a prompt is shown as it is.
    takenMeanwhile = false;
    plat::MessageBox("text", "caption", plat::MB_OK);
    EXPECT_TRUE(takenMeanwhile);
    plat::SetPromptProvider(previous);
}

// A prompt whose wait runs code on the same thread that takes the lock and shows a prompt of its own (a
// modal loop): the outer prompt still gives back every level it let go.
TEST(DeviceLock, PromptInsideAPromptGivesBackEveryLevel) {
    BoardState board;
    struct Nesting : plat::PromptProvider {
        int MessageBox(const std::string&, const std::string&, plat::UINT) override {
            if (++shown == 1) {
                std::lock_guard lock(board->ctx.lock);
                plat::MessageBox("inner", "caption", plat::MB_OK);
            }
            return plat::IDOK;
        }
        std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override { return std::nullopt; }
        std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }
        BoardState* board = nullptr;
        int shown = 0;
    } nesting;
    nesting.board = &board;
    struct Installed {
        plat::PromptProvider* previous;
        ~Installed() { plat::SetPromptProvider(previous); }
    } installed{plat::SetPromptProvider(&nesting)};

    board.ctx.lock.lock();
    board.ctx.lock.lock();
    plat::MessageBox("outer", "caption", plat::MB_OK);
    EXPECT_EQ(nesting.shown, 2);
    board.ctx.lock.unlock();
    ASSERT_TRUE(board.ctx.lock.HeldHere());
    board.ctx.lock.unlock();
    EXPECT_FALSE(board.ctx.lock.HeldHere());
    std::thread([&] { EXPECT_TRUE(std::unique_lock(board.ctx.lock, std::try_to_lock).owns_lock()); }).join();
}

}  // namespace
}  // namespace vrn32nt
