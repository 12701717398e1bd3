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

}  // namespace
}  // namespace datrix
