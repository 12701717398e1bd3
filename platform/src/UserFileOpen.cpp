/*
 * Opens a path as a read-only stream, letting only regular files through, and reads a stream whole
 * from its current position, with failure shown as a null handle or an empty optional.
 */
#include "plat/UserFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

UniqueFile OpenUserFile(const std::string& nativePath) {
    // Non-blocking, so that opening a FIFO does not wait for its writer; the kind is checked on what was opened.
    const int fd = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Sets errno after close, which may itself change it.
    auto fail = [fd](int error) {
        close(fd);
        errno = error;
        return nullptr;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return UniqueFile(fail(errno));
    if (!S_ISREG(st.st_mode)) return UniqueFile(fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    const int flags = fcntl(fd, F_GETFL);
    // The flag was needed for the open alone; the stream then reads in blocking mode.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFile(fail(errno));
    std::FILE* f = fdopen(fd, "rb");
    if (!f) return UniqueFile(fail(errno));
    return UniqueFile(f);
}

std::optional<std::string> ReadUserFile(const std::string& nativePath) {
    UniqueFile f = OpenUserFile(nativePath);
    if (!f) return std::nullopt;
    return ReadRestOfFile(f.get());
}

std::optional<std::string> ReadRestOfFile(std::FILE* file) {
    std::string text;
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    // fread returns 0 at the end and on error alike; text read before an error is dropped.
    if (std::ferror(file)) return std::nullopt;
    return text;
}

}  // namespace plat
