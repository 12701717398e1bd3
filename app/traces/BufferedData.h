#pragma once
// A buffered data file (*.sdt, and the logged buffer files of the calibration menu): three 32-bit floats, the
// first and last wavelength and the step, then 32-bit float values to the end of the file, the spectra one
// after another.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct BufferedData {
    float start = 0, end = 0, step = 0;
    std::vector<float> values;
    bool longer = false;  // more values followed the most the buffer holds: they were not read
    size_t cutBytes = 0;  // the bytes of a last value the file's end cut (1 to 3), not read as one
};
// Most values the buffer holds.
constexpr size_t kBufferedDataMaxValues = 6553600;
// The longest spectrum a buffered data file may hold.
constexpr size_t kBufferedSpectrumMaxPoints = 16384;

std::optional<BufferedData> ReadBufferFile(const std::string& path);

// Points per spectrum by the header: (end - start) / step truncated, plus 1; 0 when that is no count of 1 to
// kBufferedSpectrumMaxPoints (a step of 0, a value that is not a number).
size_t BufferedSpectrumPoints(float start, float end, float step);

// Why a file is not buffered data, in words that follow its name: its header gives no spectrum of at most the
// longest, or one of its values is not a number (random bytes read as floats give both). Nothing for sound data.
std::optional<std::string> BufferedDataFault(float start, float end, float step, const float* values,
                                             size_t count);
