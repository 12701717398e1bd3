#pragma once
// A logged buffer file: three 32-bit header words, then 32-bit values to the end of the file; the buffered
// data format, so the header is a start, end and step and the values are floats.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace calibration {

// The values a read keeps; a longer file is read up to here.
constexpr size_t kLoggedBufferValues = 16384;

struct LoggedBuffer {
    std::array<uint32_t, 3> header{};
    std::vector<uint32_t> values;
    bool cut = false;  // the file held more values than the buffer keeps
};

// Nothing, with `error` naming the file and why, for a file that cannot be read, is shorter than its header,
// ends inside a value, or is not buffered data (a header that gives no spectrum, a value that is no number).
std::optional<LoggedBuffer> ReadLoggedBuffer(const std::string& path, std::string& error);

}  // namespace calibration
