#include "LoggedBuffer.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "plat/Paths.h"
#include "plat/UserFileOpen.h"

namespace calibration {

std::optional<LoggedBuffer> ReadLoggedBuffer(const std::string& path, std::string& error) {
    const std::string native = plat::ResolvePath(path);
    if (!plat::OpenUserFile(native)) {
        error = "Could not open " + path + ".";
        return std::nullopt;
    }
    const std::optional<std::string> file = plat::ReadUserFile(native);
    if (!file) {
        error = "Could not read " + path + ".";
        return std::nullopt;
    }
    const std::string& bytes = *file;
    constexpr size_t kWord = sizeof(uint32_t), kHeader = 3 * kWord;
    if (bytes.size() < kHeader || (bytes.size() - kHeader) % kWord != 0) {
        error = path + " is not a logged buffer file.";
        return std::nullopt;
    }
    LoggedBuffer buffer;
    std::memcpy(buffer.header.data(), bytes.data(), kHeader);
    const size_t count = (bytes.size() - kHeader) / kWord;
    buffer.cut = count > kLoggedBufferValues;
    buffer.values.resize(std::min(count, kLoggedBufferValues));
    if (!buffer.values.empty()) std::memcpy(buffer.values.data(), bytes.data() + kHeader, buffer.values.size() * kWord);
    return buffer;
}

}  // namespace calibration
