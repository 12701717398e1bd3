#pragma once
// Work run beside the caller, such as a digest following a read or a write. One thread is kept for the
// process and takes the work whenever it is idle; only when it is busy is a thread started for the work:
// starting and ending a thread costs milliseconds on a loaded machine, as much as hashing megabytes.
#include <cstdint>
#include <functional>
#include <thread>

namespace datrix {

class SideTask {
  public:
    SideTask() = default;
    // Waits for the work.
    ~SideTask();
    SideTask(const SideTask&) = delete;
    SideTask& operator=(const SideTask&) = delete;

    // Starts the work beside the caller; false when no thread is to be had, and the caller does the work.
    bool Start(std::function<void()> work);
    bool Running() const { return kept_ || own_.joinable(); }
    // Work that the kept thread has not begun is not run at all, and true returned: a caller that did the
    // work itself need not wait for a thread a busy machine has not run yet. False when the work has begun
    // or runs on a thread of its own; Wait then waits for it.
    bool Withdraw();
    // Waits for the work to end.
    void Wait();

  private:
    std::thread own_;
    bool kept_ = false;  // on the kept thread, as its job `ticket_`
    uint64_t ticket_ = 0;
};

}  // namespace datrix
