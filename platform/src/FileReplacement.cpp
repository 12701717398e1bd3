#include "plat/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plat {

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;
constexpr size_t kCopyBytes = 1 << 20;

std::atomic<unsigned> temporaryCounter{0};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at, whether or not that file exists yet; empty (errno set) when the
// chain cannot be followed.
std::string FinalTarget(std::string path) {
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (hops == kMostLinks) {
            errno = ELOOP;
            return {};
        }
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return {};
        if (n == 0 || static_cast<size_t>(n) >= link.size()) {
            errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return {};
        }
        link.resize(static_cast<size_t>(n));
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
}

bool WriteAllAt(int fd, const char* bytes, size_t count, off_t at) {
    while (count > 0) {
        const ssize_t n = pwrite(fd, bytes, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// Makes `to` hold what `from` holds, written over it in place: room first, so that a full disk refuses the
// copy before a byte of `to` changes. False with errno set.
bool CopyAll(int from, int to, bool durable) {
    struct stat st;
    if (fstat(from, &st) != 0) return false;
    const off_t size = st.st_size;
    if (size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return false;
    std::vector<char> buffer(static_cast<size_t>(std::min<off_t>(size, kCopyBytes)));
    for (off_t at = 0; at < size;) {
        const ssize_t n =
            pread(from, buffer.data(), static_cast<size_t>(std::min<off_t>(size - at, kCopyBytes)), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        if (!WriteAllAt(to, buffer.data(), static_cast<size_t>(n), at)) return false;
        at += n;
    }
    if (ftruncate(to, size) != 0) return false;
    return !durable || fsync(to) == 0;
}

std::mutex& ReplacementHookMutex() {
    static std::mutex m;
    return m;
}

ReplacementFaultHook& ReplacementHook() {
    static ReplacementFaultHook hook;
    return hook;
}

bool ReplacementFaultInjected(const std::string& target, ReplacementStep step) {
    ReplacementFaultHook hook;
    {
        std::lock_guard lock(ReplacementHookMutex());
        hook = ReplacementHook();
    }
    return hook && hook(target, step);
}

}  // namespace

void SetReplacementFaultHook(ReplacementFaultHook hook) {
    std::lock_guard lock(ReplacementHookMutex());
    ReplacementHook() = std::move(hook);
}

std::string WrittenTarget(const std::string& nativePath) {
    return FinalTarget(nativePath);
}

FileReplacement::~FileReplacement() {
    Release();
    if (fd_ >= 0) close(fd_);
    if (existing_ >= 0) close(existing_);
    if (!temporary_.empty() && folderFd_ >= 0) unlinkat(folderFd_, temporary_.c_str(), 0);
    if (folderFd_ >= 0) close(folderFd_);
}

bool FileReplacement::Fail(int error) {
    error_ = error != 0 ? error : EIO;
    return false;
}

bool FileReplacement::Open(const std::string& nativePath) {
    if (fd_ >= 0 || committed_) return Fail(EBUSY);
    if (nativePath.empty()) return Fail(ENOENT);
    if (nativePath.back() == '/') return Fail(EISDIR);
    target_ = FinalTarget(nativePath);
    if (target_.empty()) return Fail(errno);
    folder_ = FolderOf(target_);
    name_ = target_.substr(target_.rfind('/') + 1);
    if (name_.empty() || name_ == "." || name_ == "..") return Fail(EISDIR);
    folderFd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return Fail(errno);

    struct stat old;
    const bool exists = fstatat(folderFd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return Fail(errno);
    existed_ = exists;
    if (exists) {
        if (S_ISDIR(old.st_mode)) return Fail(EISDIR);
        // A device, FIFO or socket is no file to put content in place of.
        if (!S_ISREG(old.st_mode)) return Fail(EINVAL);
        // The test a writer that opens the file would meet: refused here, it is refused for good.
        existing_ = openat(folderFd_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (existing_ < 0 || fstat(existing_, &old) != 0) return Fail(errno);
    }

    for (int attempt = 0; !inPlace_ && fd_ < 0; ++attempt) {
        temporary_ = ".tmp." + std::to_string(getpid()) + "." + std::to_string(temporaryCounter++);
        fd_ = openat(folderFd_, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd_ >= 0) break;
        const int error = errno;
        temporary_.clear();
        if (error == EEXIST && attempt < 100) continue;
        // A file the user may write in a folder the user may not change.
        if (exists && (error == EACCES || error == EPERM)) {
            inPlace_ = true;
            break;
        }
        return Fail(error);
    }
    if (!inPlace_ && exists) {
        // The replacement keeps the owner and the mode (an owner changed first: that clears set-id bits).
        struct stat mine;
        bool kept = fstat(fd_, &mine) == 0;
        if (kept && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid))
            kept = fchown(fd_, mine.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid,
                          mine.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid) == 0;
        kept = kept && fchmod(fd_, old.st_mode & 07777) == 0;
        if (!kept) {
            // A file this process cannot give away is written over where it is.
            close(fd_);
            fd_ = -1;
            unlinkat(folderFd_, temporary_.c_str(), 0);
            temporary_.clear();
            inPlace_ = true;
        }
    }
    if (inPlace_ && !OpenInTemporaryFolder()) return false;
    return true;
}

namespace {

// A file of no name in the temporary folder, open for reading and writing; -1 with errno set.
int UnnamedTemporaryFile() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/lumoXXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) unlink(name.c_str());
    return named;
}

}  // namespace

bool FileReplacement::OpenInTemporaryFolder() {
    fd_ = UnnamedTemporaryFile();
    return fd_ >= 0 || Fail(errno);
}

bool FileReplacement::Commit(bool durable) {
    if (fd_ < 0 || committed_) return Fail(EBADF);
    if (ReplacementFaultInjected(target_, ReplacementStep::PutInPlace)) return Fail(EIO);
    if (inPlace_) return CopyOverTarget(durable);
    if (durable && fsync(fd_) != 0) return Fail(errno);
    // The old file leaves with the rename; a writer that hands its release to another thread holds it itself.
    if (existing_ >= 0) {
        close(existing_);
        existing_ = -1;
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return Fail(errno);
    if (renameat(folderFd_, temporary_.c_str(), folderFd_, name_.c_str()) != 0) return Fail(errno);
    temporary_.clear();
    committed_ = true;
    if (durable) {
        if (const int folder = openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    return true;
}

bool FileReplacement::CopyOverTarget(bool durable) {
    if (!CopyAll(fd_, existing_, durable)) return Fail(errno);
    const int closed = close(existing_);
    existing_ = -1;
    if (closed != 0) return Fail(errno);
    close(fd_);
    fd_ = -1;
    committed_ = true;
    return true;
}

bool FileReplacement::KeepOldAside() {
    const int old = openat(folderFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0) return Fail(errno);
    asideFd_ = UnnamedTemporaryFile();
    const bool kept = asideFd_ >= 0 && CopyAll(old, asideFd_, false);
    const int error = errno;
    close(old);
    if (kept) return true;
    if (asideFd_ >= 0) close(asideFd_);
    asideFd_ = -1;
    return Fail(error);
}

bool FileReplacement::CommitKeepingOld(bool durable) {
    if (fd_ < 0 || committed_) return Fail(EBADF);
    if (ReplacementFaultInjected(target_, ReplacementStep::PutInPlace)) return Fail(EIO);
    if (inPlace_) {
        // The bytes the copy writes over are copied aside first.
        if (!KeepOldAside()) return false;
        if (!CopyOverTarget(durable)) {
            close(std::exchange(asideFd_, -1));
            return false;
        }
        kept_ = Kept::Copied;
        return true;
    }
    if (!existed_) {
        if (!Commit(durable)) return false;
        kept_ = Kept::NewFile;
        return true;
    }
    if (durable && fsync(fd_) != 0) return Fail(errno);
    if (existing_ >= 0) close(std::exchange(existing_, -1));
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return Fail(errno);
    // The new file and the old change names in one step: the old one then waits under the temporary name.
    if (renameat2(folderFd_, temporary_.c_str(), folderFd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
        aside_ = std::exchange(temporary_, std::string());
        kept_ = Kept::Renamed;
    } else {
        // A file system that cannot exchange two names: the old content is copied aside, then replaced.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Fail(errno);
        if (!KeepOldAside()) return false;
        if (renameat(folderFd_, temporary_.c_str(), folderFd_, name_.c_str()) != 0) {
            const int error = errno;
            close(std::exchange(asideFd_, -1));
            return Fail(error);
        }
        temporary_.clear();
        kept_ = Kept::Copied;
    }
    committed_ = true;
    durable_ = durable;
    if (durable) {
        if (const int folder = openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    return true;
}

bool FileReplacement::PutBack() {
    if (kept_ == Kept::Nothing) return Fail(EBADF);
    if (ReplacementFaultInjected(target_, ReplacementStep::PutBack)) return Fail(EIO);
    switch (kept_) {
        case Kept::NewFile:
            if (unlinkat(folderFd_, name_.c_str(), 0) != 0 && errno != ENOENT) return Fail(errno);
            break;
        case Kept::Renamed:
            if (renameat2(folderFd_, aside_.c_str(), folderFd_, name_.c_str(), RENAME_EXCHANGE) != 0)
                return Fail(errno);
            break;
        case Kept::Copied: {
            const int target = openat(folderFd_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (target < 0) return Fail(errno);
            const bool copied = CopyAll(asideFd_, target, durable_);
            const int error = errno;
            close(target);
            if (!copied) return Fail(error);
            break;
        }
        case Kept::Nothing:
            break;
    }
    // What is left aside now is the content that was put back out.
    Release();
    return true;
}

void FileReplacement::Release() {
    if (kept_ == Kept::Renamed && !aside_.empty()) unlinkat(folderFd_, aside_.c_str(), 0);
    if (asideFd_ >= 0) close(asideFd_);
    asideFd_ = -1;
    aside_.clear();
    kept_ = Kept::Nothing;
}

}  // namespace plat
