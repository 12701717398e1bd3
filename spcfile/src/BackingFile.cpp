#include "BackingFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

namespace datrix {

std::unique_ptr<BackingFile> BackingFile::Create() {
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
    close(fd_);
}

bool BackingFile::Read(uint64_t position, void* dst, uint64_t bytes) const {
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

bool BackingFile::ReadMany(const std::vector<Piece>& pieces) const {
    std::vector<iovec> iov;
    size_t i = 0;
    while (i < pieces.size()) {
        // One run: pieces contiguous in the file, at most IOV_MAX of them.
        size_t j = i;
        uint64_t total = 0;
        iov.clear();
        while (j < pieces.size() && iov.size() < IOV_MAX && total < (1ull << 30) &&
               pieces[j].position == pieces[i].position + total) {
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
                if (!Read(pieces[k].position, pieces[k].dst, pieces[k].bytes)) return false;
        }
        i = j;
    }
    return true;
}

bool BackingFile::Write(uint64_t position, const void* src, uint64_t bytes) {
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
    }
    return true;
}

bool BackingFile::Truncate() {
    // Truncating a file marks it for writing back at close on some file systems: a file that holds
    // nothing is left alone.
    if (end_ == 0) return true;
    end_ = 0;
    return ftruncate(fd_, 0) == 0;
}

}  // namespace datrix
