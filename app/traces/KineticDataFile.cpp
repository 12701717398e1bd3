/*
 * Streams a binary kinetic data file. Open checks the header against the file's size, loads the
 * axis and keeps the file open; each NextFrame then decodes the frame that starts where the last
 * read stopped, so it gives nothing until Open has succeeded.
 */
#include "KineticDataFile.h"

#include <cstring>

#include "plat/Paths.h"
#include "plat/UserFileOpen.h"

namespace {

uint32_t Word(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The bits are copied, not converted: a cast would turn the word 0x3F800000 into 1065353216
// instead of 1.0.
float Float(const unsigned char* b) {
    const uint32_t w = Word(b);
    float value;
    std::memcpy(&value, &w, sizeof value);
    return value;
}

// Large sequential reads; the file is read once from front to back.
constexpr size_t kReadBuffer = 1 << 20;

}  // namespace

bool KineticDataReader::Open(const std::string& path) {
    *this = KineticDataReader();
    UniqueFile in = plat::OpenUserFile(plat::ResolvePath(path));
    if (!in) {
        fault = "cannot be opened";
        return false;
    }
    std::setvbuf(in.get(), nullptr, _IOFBF, kReadBuffer);
    unsigned char header[kKineticHeaderBytes];
    if (std::fread(header, 1, sizeof header, in.get()) != sizeof header) {
        fault = "is shorter than the header of a kinetic data file";
        return false;
    }
    const int32_t count = static_cast<int32_t>(Word(header));
    const int32_t n = static_cast<int32_t>(Word(header + 8));
    // The writer puts the frame count twice: two that differ are no kinetic data file's.
    if (count < 0 || n < 0 || static_cast<int32_t>(Word(header + 4)) != count) {
        fault = "is not a kinetic data file: its header holds no frame and point counts";
        return false;
    }
    // The counts are the writer's; the file must hold all they promise.
    const long size = std::fseek(in.get(), 0, SEEK_END) == 0 ? std::ftell(in.get()) : -1;
    // In 64 bits even the largest counts cannot wrap. 1000 points and 10 frames give 11000 floats,
    // so the file must hold at least 24 + 44000 bytes; bytes beyond that are accepted.
    const uint64_t floats = uint64_t(n) + uint64_t(count) * uint64_t(n);
    if (size < 0 || uint64_t(size) < kKineticHeaderBytes + 4 * floats ||
        std::fseek(in.get(), kKineticHeaderBytes, SEEK_SET) != 0) {
        fault = "is shorter than the " + std::to_string(count) + " frames of " + std::to_string(n) +
                " points its header promises";
        return false;
    }
    // Read works on file_, so the member takes the file before the axis is read and drops it if
    // that fails.
    file_ = std::move(in);
    std::vector<float> values(static_cast<size_t>(n));
    if (!Read(values.data(), values.size())) {
        file_.reset();
        fault = "cannot be read";
        return false;
    }
    axis = std::move(values);
    frames = count;
    secondFrames = count;
    points = n;
    startLow = Word(header + 12);
    startHigh = Word(header + 16);
    interval = Float(header + 20);
    return true;
}

bool KineticDataReader::NextFrame(float* frame) {
    if (!file_ || next_ >= frames) return false;
    if (!Read(frame, static_cast<size_t>(points))) return false;
    ++next_;
    return true;
}

// Values are decoded only once the whole block has arrived, so a short read leaves the caller's
// array untouched.
bool KineticDataReader::Read(float* values, size_t count) {
    bytes_.resize(4 * count);
    if (count && std::fread(bytes_.data(), 4, count, file_.get()) != count) return false;
    for (size_t i = 0; i < count; ++i) values[i] = Float(&bytes_[4 * i]);
    return true;
}
