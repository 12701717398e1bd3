// Work beside the caller: the thread kept for the process takes one piece of work at a time, so work started
// while it is busy must run at once on a thread of its own, never wait behind the other.
#include "SideTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace datrix {
namespace {

TEST(SideTask, WorkStartedWhileOtherWorkRunsDoesNotWaitBehindIt) {
    // Each piece of work ends only once the one started after it has begun: a queue would never end.
    constexpr int kTasks = 4;
    std::atomic<int> begun{0};
    std::vector<int> done(kTasks, 0);
    {
        std::vector<SideTask> tasks(kTasks);
        for (int i = 0; i < kTasks; ++i) {
            ASSERT_TRUE(tasks[i].Start([&, i] {
                begun.fetch_add(1);
                begun.notify_all();
                while (begun.load() < kTasks) begun.wait(begun.load());
                begun.notify_all();
                done[i] = 1;
            }));
        }
        for (SideTask& task : tasks) task.Wait();
    }
    EXPECT_EQ(done, std::vector<int>(kTasks, 1));
}

TEST(SideTask, TheKeptThreadServesOneTaskAfterAnother) {
    // Many short tasks in turn: each waited for, each run exactly once.
    int runs = 0;
    for (int i = 0; i < 200; ++i) {
        SideTask task;
        ASSERT_TRUE(task.Start([&runs] { ++runs; }));
        task.Wait();
    }
    EXPECT_EQ(runs, 200);
}

TEST(SideTask, WithdrawnWorkNeverRunsAndTheKeptThreadGoesOn) {
    // Withdrawn at once: sometimes before the kept thread took the work, sometimes after. Work withdrawn in
    // time never runs; work that had begun runs to its end before Wait returns; the thread serves the next.
    int withdrawn = 0;
    for (int i = 0; i < 300; ++i) {
        std::atomic<int> runs{0};
        {
            SideTask task;
            ASSERT_TRUE(task.Start([&runs] { runs.fetch_add(1); }));
            const bool gone = task.Withdraw();
            withdrawn += gone;
            task.Wait();
            EXPECT_EQ(runs.load(), gone ? 0 : 1) << i;
        }
        SideTask next;
        ASSERT_TRUE(next.Start([&runs] { runs.fetch_add(10); }));
        next.Wait();
        EXPECT_EQ(runs.load() / 10, 1) << i;
    }
    RecordProperty("withdrawn", withdrawn);
}

TEST(SideTask, WorkOnAThreadOfItsOwnCannotBeWithdrawn) {
    std::atomic<bool> release{false};
    SideTask busy;
    ASSERT_TRUE(busy.Start([&release] {
        while (!release.load()) release.wait(false);
    }));
    // The kept thread is busy with that work: this work gets a thread of its own, which it is not taken from.
    std::atomic<int> runs{0};
    SideTask own;
    ASSERT_TRUE(own.Start([&runs] { runs.fetch_add(1); }));
    EXPECT_FALSE(own.Withdraw());
    own.Wait();
    EXPECT_EQ(runs.load(), 1);
    release.store(true);
    release.notify_all();
    busy.Wait();
}

}  // namespace
}  // namespace datrix
