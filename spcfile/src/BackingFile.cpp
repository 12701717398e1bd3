#include "BackingFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace datrix {

namespace {

// The file of an engine that ended, with its buffers, kept for the next one. Writing over pages that a file
// already has costs the file system far less than growing a new file, closing a grown file costs the release
// of every page, and buffers taken anew cost their first touch and their release.
struct KeptFile {
    int fd = -1;
    uint64_t bytes = 0;
    LargeBuffer tail, window;
};

class SpareFile {
  public:
    // Closed when the process exits or the library is unloaded.
    ~SpareFile() {
        std::lock_guard lock(mutex_);
        if (kept_.fd >= 0) close(kept_.fd);
        kept_.fd = -1;
    }
    // False when there is none.
    bool Take(KeptFile* out) {
        std::lock_guard lock(mutex_);
        if (kept_.fd < 0) return false;
        *out = std::move(kept_);
        kept_.fd = -1;
        return true;
    }
    // False when there is one already: the caller closes its file.
    bool Keep(KeptFile* file);

  private:
    friend void LockSpare();
    friend void UnlockSpare();
    friend void ForgetSpare();
    std::mutex mutex_;
    KeptFile kept_;
};

// Ready before any engine, whatever the order of the process's start.
constinit SpareFile spareFile;

// A fork waits for the spare to be free; the child does not share the parent's file.
void LockSpare() {
    spareFile.mutex_.lock();
}
void UnlockSpare() {
    spareFile.mutex_.unlock();
}
void ForgetSpare() {
    if (spareFile.kept_.fd >= 0) close(spareFile.kept_.fd);
    spareFile.kept_.fd = -1;
    spareFile.mutex_.unlock();
}

bool SpareFile::Keep(KeptFile* file) {
    static const bool forkSafe = pthread_atfork(LockSpare, UnlockSpare, ForgetSpare) == 0;
    std::lock_guard lock(mutex_);
    if (!forkSafe || kept_.fd >= 0) return false;
    kept_ = std::move(*file);
    return true;
}

}  // namespace

std::unique_ptr<BackingFile> BackingFile::Create() {
    if (KeptFile kept; spareFile.Take(&kept)) {
        std::unique_ptr<BackingFile> file(new BackingFile(kept.fd));
        file->fileBytes_ = kept.bytes;
        file->tail_ = std::move(kept.tail);
        file->window_ = std::move(kept.window);
        return file;
    }
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string name = (dir / "SPCXXXXXX").string();
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(name.c_str());  // deleted when closed
    return std::unique_ptr<BackingFile>(new BackingFile(fd));
}

BackingFile::~BackingFile() {
    KeptFile kept{fd_, fileBytes_, std::move(tail_), std::move(window_)};
    if (fileBytes_ > kKeptBytes || !spareFile.Keep(&kept)) close(fd_);
}

bool BackingFile::FileRead(uint64_t position, void* dst, uint64_t bytes) const {
    auto* p = static_cast<char*>(dst);
    while (bytes > 0) {
        ssize_t n = pread(fd_, p, bytes, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        position += n;
        bytes -= n;
    }
    return true;
}

void BackingFile::SetMemoryCopy(std::weak_ptr<const LargeBuffer> copy, uint64_t size) {
    memoryCopy_ = std::move(copy);
    memoryCopySize_ = size;
}

bool BackingFile::Read(uint64_t position, void* dst, uint64_t bytes) const {
    if (position > end_ || bytes > end_ - position) return false;
    auto* p = static_cast<uint8_t*>(dst);
    if (position + bytes <= memoryCopySize_) {
        // One copy from memory instead of a read of the file into the window and a copy out of it.
        if (const auto copy = memoryCopy_.lock()) {
            std::memcpy(p, copy->data() + position, bytes);
            return true;
        }
    }
    const uint64_t fileEnd = FileEnd();
    if (position + bytes > fileEnd) {
        // The part in the tail.
        const uint64_t from = std::max(position, fileEnd);
        std::memcpy(p + (from - position), tail_.data() + (from - fileEnd), position + bytes - from);
        if (position >= fileEnd) return true;
        bytes = fileEnd - position;
    }
    // Subfiles of a read image lie in place, their values apart by the subfile headers between them: reads a
    // little ahead of the last count as following it.
    const bool sequential = position >= lastReadEnd_ && position - lastReadEnd_ <= kReadGapBytes;
    lastReadEnd_ = position + bytes;
    if (windowSize_ != 0 && position >= windowAt_ && position + bytes <= windowAt_ + windowSize_) {
        std::memcpy(p, window_.data() + (position - windowAt_), bytes);
        return true;
    }
    if (!sequential || bytes >= kWindowBytes / 2) return FileRead(position, p, bytes);
    // Reads that follow each other (subfile after subfile) take the next stretch of the file at once.
    // No larger than the file, so that a small one takes no megabytes.
    const uint64_t want = std::min<uint64_t>(kWindowBytes, fileEnd - position);
    if (window_.size() < want) window_ = LargeBuffer(std::min<uint64_t>(kWindowBytes, fileEnd));
    if (!window_.data()) return FileRead(position, p, bytes);
    windowAt_ = position;
    windowSize_ = want;
    if (!FileRead(windowAt_, window_.data(), windowSize_)) {
        windowSize_ = 0;
        return false;
    }
    std::memcpy(p, window_.data(), bytes);
    return true;
}

bool BackingFile::ReadMany(const std::vector<Piece>& pieces) const {
    const uint64_t fileEnd = FileEnd();
    std::vector<iovec> iov;
    size_t i = 0;
    while (i < pieces.size()) {
        if (pieces[i].position + pieces[i].bytes > fileEnd) {
            if (!Read(pieces[i].position, pieces[i].dst, pieces[i].bytes)) return false;
            ++i;
            continue;
        }
        // One run: pieces contiguous in the file, at most IOV_MAX of them.
        size_t j = i;
        uint64_t total = 0;
        iov.clear();
        while (j < pieces.size() && iov.size() < IOV_MAX && total < (1ull << 30) &&
               pieces[j].position == pieces[i].position + total &&
               pieces[j].position + pieces[j].bytes <= fileEnd) {
            iov.push_back({pieces[j].dst, static_cast<size_t>(pieces[j].bytes)});
            total += pieces[j].bytes;
            ++j;
        }
        ssize_t n;
        do {
            n = preadv(fd_, iov.data(), static_cast<int>(iov.size()), static_cast<off_t>(pieces[i].position));
        } while (n < 0 && errno == EINTR);
        if (n < 0 || static_cast<uint64_t>(n) != total) {
            // A short read: finish piece by piece.
            for (size_t k = i; k < j; ++k)
                if (!FileRead(pieces[k].position, pieces[k].dst, pieces[k].bytes)) return false;
        }
        i = j;
    }
    return true;
}

bool BackingFile::FileWrite(uint64_t position, const void* src, uint64_t bytes) {
    if (windowSize_ != 0 && position < windowAt_ + windowSize_ && windowAt_ < position + bytes)
        windowSize_ = 0;
    const auto* p = static_cast<const char*>(src);
    while (bytes > 0) {
        ssize_t n = pwrite(fd_, p, bytes, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        position += n;
        bytes -= n;
        // Counted as it grows, so that a write failing half-way still leaves the file to be truncated.
        end_ = std::max(end_, position);
        fileBytes_ = std::max(fileBytes_, position);
    }
    return true;
}

bool BackingFile::FlushTail() {
    if (tailSize_ == 0) return true;
    const uint64_t at = FileEnd();
    const uint64_t held = end_;
    // end_ counts the tail already; the file write must not move it.
    end_ = at;
    const bool ok = FileWrite(at, tail_.data(), tailSize_);
    if (!ok) {
        // Whatever reached the file is written again with the next flush.
        end_ = held;
        return false;
    }
    tailSize_ = 0;
    return true;
}

bool BackingFile::Write(uint64_t position, const void* src, uint64_t bytes) {
    if (bytes == 0) return true;
    if (position < memoryCopySize_) DropMemoryCopy();
    const uint64_t fileEnd = FileEnd();
    if (position >= fileEnd && position <= end_ && bytes < kTailBytes) {
        // Into the tail: an append, or an overwrite of bytes still in memory.
        const uint64_t need = position - fileEnd + bytes;
        if (need > tail_.size() && tail_.size() < kHeldBytes) {
            // A small tail first, so that a small spectrum takes no megabytes; a larger one once it fills,
            // taking over what the smaller one holds. Only the pages written to count.
            LargeBuffer larger(need <= kFirstTailBytes ? kFirstTailBytes
                               : need <= kTailBytes    ? kTailBytes
                                                       : kHeldBytes);
            if (larger.data()) {
                if (tailSize_ != 0) std::memcpy(larger.data(), tail_.data(), tailSize_);
                tail_ = std::move(larger);
            }
        }
        if (need > tail_.size()) {
            if (!FlushTail()) return false;
            // Without room in memory the bytes go straight to the file.
            if (position < FileEnd() || position - FileEnd() + bytes > tail_.size())
                return FileWrite(position, src, bytes);
        }
        const uint64_t into = position - FileEnd();
        std::memcpy(tail_.data() + into, src, bytes);
        tailSize_ = std::max(tailSize_, into + bytes);
        end_ = std::max(end_, position + bytes);
        return true;
    }
    return FlushTail() && FileWrite(position, src, bytes);
}

void BackingFile::DropMemoryCopy() {
    memoryCopy_.reset();
    memoryCopySize_ = 0;
}

const uint8_t* BackingFile::View(uint64_t position, uint64_t bytes) const {
    if (position > end_ || bytes > end_ - position) return nullptr;
    const uint64_t fileEnd = FileEnd();
    return position >= fileEnd ? tail_.data() + (position - fileEnd) : nullptr;
}

bool BackingFile::Truncate() {
    DropMemoryCopy();
    tailSize_ = 0;
    windowSize_ = 0;
    lastReadEnd_ = UINT64_MAX;
    end_ = 0;
    // The pages of a file of moderate size are kept to be written over; a large one gives its room back.
    if (fileBytes_ <= kKeptBytes) return true;
    fileBytes_ = 0;
    return ftruncate(fd_, 0) == 0;
}

}  // namespace datrix
