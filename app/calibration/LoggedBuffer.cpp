#include "LoggedBuffer.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "plat/Paths.h"

namespace calibration {

std::optional<LoggedBuffer> ReadLoggedBuffer(const std::string& path, std::string& error) {
    std::ifstream in(plat::ResolvePath(path), std::ios::binary);
    if (!in) {
        error = "Could not open " + path + ".";
        return std::nullopt;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        error = "Could not read " + path + ".";
        return std::nullopt;
    }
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
