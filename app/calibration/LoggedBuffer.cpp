#include "LoggedBuffer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "BufferedData.h"
#include "plat/Paths.h"
#include "plat/UserFileOpen.h"

namespace calibration {

std::optional<LoggedBuffer> ReadLoggedBuffer(const std::string& path, std::string& error) {
    // One open: what is checked is what was read, whatever takes the name meanwhile.
    const plat::UniqueFile opened = plat::OpenUserFile(plat::ResolvePath(path));
    if (!opened) {
        error = "Could not open " + path + ".";
        return std::nullopt;
    }
    // No more than the values kept is read: a huge file chosen by mistake costs no more memory than a buffer.
    constexpr size_t kWord = sizeof(uint32_t), kHeader = 3 * kWord;
    constexpr size_t kMostBytes = kHeader + kLoggedBufferValues * kWord;
    std::string bytes(kMostBytes, '\0');
    bytes.resize(std::fread(bytes.data(), 1, kMostBytes, opened.get()));
    struct stat status {};
    if (std::ferror(opened.get()) || fstat(fileno(opened.get()), &status) != 0) {
        error = "Could not read " + path + ".";
        return std::nullopt;
    }
    const size_t fileSize = std::max(static_cast<size_t>(std::max<off_t>(status.st_size, 0)), bytes.size());
    if (bytes.size() < kHeader) {
        error = path + " is not a logged buffer file: it is shorter than its header.";
        return std::nullopt;
    }
    if ((fileSize - kHeader) % kWord != 0) {
        error = path + " is not a logged buffer file: it ends inside a value.";
        return std::nullopt;
    }
    LoggedBuffer buffer;
    std::memcpy(buffer.header.data(), bytes.data(), kHeader);
    const size_t count = (bytes.size() - kHeader) / kWord;
    buffer.cut = fileSize > bytes.size();
    buffer.values.resize(std::min(count, kLoggedBufferValues));
    if (!buffer.values.empty()) std::memcpy(buffer.values.data(), bytes.data() + kHeader, buffer.values.size() * kWord);
    // The file is buffered data: a header of start, end and step and float values. Random bytes of a whole
    // number of words are refused here rather than counted as values read.
    float head[3];
    std::memcpy(head, buffer.header.data(), kHeader);
    std::vector<float> values(buffer.values.size());
    if (!values.empty()) std::memcpy(values.data(), buffer.values.data(), values.size() * kWord);
    if (const auto fault = BufferedDataFault(head[0], head[1], head[2], values.data(), values.size())) {
        error = path + " is not a logged buffer file: it " + *fault + ".";
        return std::nullopt;
    }
    return buffer;
}

}  // namespace calibration
