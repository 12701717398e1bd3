#include "ReplacedFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace datrix {
namespace {

// Closes the handed files one after another on a thread kept for the process. Bounded: when the disk falls
// behind, the saver closes its own file and so waits as it would without this thread.
class Releaser {
  public:
    static constexpr size_t kMostWaiting = 8;
    static constexpr int kNice = 19;

    // Closes the files still waiting when the library ends (unloaded, or the process ending), whose code the
    // thread runs.
    ~Releaser() {
        // A forked child has neither the thread nor a lock it can trust.
        if (pid_ != getpid()) {
            if (thread_.joinable()) thread_.detach();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        for (int fd : waiting_) close(fd);
        waiting_.clear();
    }

    // False when the caller closes the file itself.
    bool Take(int fd) {
        if (pid_ != getpid()) return false;
        std::lock_guard lock(mutex_);
        if (stopping_ || waiting_.size() >= kMostWaiting) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Loop(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        waiting_.push_back(fd);
        changed_.notify_all();
        return true;
    }

  private:
    void Loop() {
        // Work that nobody waits for: woken, the thread must not take the saver's processor from it.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
            if (waiting_.empty()) return;
            const int fd = waiting_.front();
            waiting_.erase(waiting_.begin());
            lock.unlock();
            close(fd);
            lock.lock();
        }
    }

    const pid_t pid_ = getpid();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

Releaser& TheReleaser() {
    static Releaser releaser;
    return releaser;
}

// A network file system keeps a file that is renamed over while held under a name of its own in the user's
// folder until it is released: there the file is left to the rename.
bool HeldWithoutTrace(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<uint32_t>(fs.f_type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
            return false;
        default:
            return true;
    }
}

}  // namespace

ReplacedFile::ReplacedFile(const char* path) : fd_(open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC)) {
    if (fd_ >= 0 && !HeldWithoutTrace(fd_)) close(std::exchange(fd_, -1));
}

ReplacedFile::~ReplacedFile() {
    if (fd_ >= 0) close(fd_);
}

void ReplacedFile::ReleaseAside() {
    if (fd_ >= 0 && TheReleaser().Take(fd_)) fd_ = -1;
}

}  // namespace datrix
