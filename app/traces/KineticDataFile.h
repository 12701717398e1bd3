#pragma once
// The binary kinetic data file the board driver's kinetic sampling writes, read as it streams: the header and
// the wavelength axis when it is opened, then one frame at a time, so a long run needs no more memory than
// one frame. Little-endian 32-bit words: frame count, the frame count again, point count N, start time
// (FILETIME, low word first), mean frame interval (float seconds); then N axis floats and the frames of N
// floats each, oldest first.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FileText.h"

constexpr size_t kKineticHeaderBytes = 24;

class KineticDataReader {
  public:
    // False, with nothing read and `fault` saying why, when the file cannot be opened, its counts are
    // negative or disagree, or it is shorter than its counts promise.
    bool Open(const std::string& path);
    // The next frame's N values into `frame`; false after the last frame or when the read fails.
    bool NextFrame(float* frame);

    int32_t frames = 0, secondFrames = 0, points = 0;
    uint32_t startLow = 0, startHigh = 0;
    float interval = 0;
    std::vector<float> axis;
    std::string fault;

  private:
    bool Read(float* values, size_t count);

    UniqueFile file_;
    std::vector<unsigned char> bytes_;
    int32_t next_ = 0;
};
