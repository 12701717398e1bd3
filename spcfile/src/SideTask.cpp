#include "SideTask.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace datrix {
namespace {

// The kept thread: one job at a time. It ends with the library (unloaded, or the process ending), whose code
// it runs.
class KeptThread {
  public:
    // Nullptr when the thread cannot be started, or in a child forked from the process that started it.
    static KeptThread* Get() {
        static KeptThread kept;
        return kept.thread_.joinable() && kept.pid_ == getpid() ? &kept : nullptr;
    }

    KeptThread() {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            // Each task starts a thread of its own.
        }
    }

    ~KeptThread() {
        if (!thread_.joinable()) return;
        // A forked child has no such thread to wait for.
        if (pid_ != getpid()) {
            thread_.detach();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The job's ticket, or 0 when the thread is busy or ending.
    uint64_t TryStart(std::function<void()>& work) {
        std::lock_guard lock(mutex_);
        if (busy_ || stopping_) return 0;
        busy_ = true;
        job_ = std::move(work);
        changed_.notify_all();
        return ++issued_;
    }

    // True when the job of `ticket` had not been taken: it never runs.
    bool Withdraw(uint64_t ticket) {
        std::lock_guard lock(mutex_);
        if (!busy_ || issued_ != ticket || taken_ == ticket) return false;
        job_ = nullptr;
        busy_ = false;
        ++finished_;
        changed_.notify_all();
        return true;
    }

    void Wait(uint64_t ticket) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ >= ticket; });
    }

  private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A job handed over before the stop still runs: its owner waits for it.
            changed_.wait(lock, [this] { return busy_ || stopping_; });
            if (!busy_) return;
            std::function<void()> job = std::move(job_);
            taken_ = issued_;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            busy_ = false;
            ++finished_;
            changed_.notify_all();
        }
    }

    const pid_t pid_ = getpid();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false, stopping_ = false;
    uint64_t issued_ = 0, taken_ = 0, finished_ = 0;
    std::thread thread_;  // last: started once the rest is ready
};

}  // namespace

SideTask::~SideTask() {
    Wait();
}

bool SideTask::Start(std::function<void()> work) {
    if (KeptThread* kept = KeptThread::Get()) {
        ticket_ = kept->TryStart(work);
        kept_ = ticket_ != 0;
        if (kept_) return true;
    }
    try {
        own_ = std::thread(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool SideTask::Withdraw() {
    if (!kept_) return false;
    KeptThread* kept = KeptThread::Get();
    if (!kept || !kept->Withdraw(ticket_)) return false;
    kept_ = false;
    return true;
}

void SideTask::Wait() {
    if (kept_) {
        if (KeptThread* kept = KeptThread::Get()) kept->Wait(ticket_);
        kept_ = false;
    }
    if (own_.joinable()) own_.join();
}

}  // namespace datrix
