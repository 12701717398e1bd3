/*
 * Loads a buffered data file into memory and judges whether its contents can be spectra. The
 * reader checks only that header and values can be read, so random bytes pass it; the plausibility
 * checks run separately on the loaded numbers. The fault check builds on the point count, where 0
 * stands for an unusable header.
 */
#include "BufferedData.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/UniqueFile.h"
#include "plat/UserFileOpen.h"

std::optional<BufferedData> ReadBufferFile(const std::string& path) {
    plat::UniqueFile file = plat::OpenUserFile(plat::ResolvePath(path));
    if (!file) return std::nullopt;
    float head[3];
    if (std::fread(head, sizeof(float), 3, file.get()) != 3) return std::nullopt;
    BufferedData data{head[0], head[1], head[2], {}};
    data.values.resize(kBufferedDataMaxValues);
    // The count fread returns becomes the vector's size, so a short file leaves no zero padding
    // behind the values read.
    data.values.resize(std::fread(data.values.data(), sizeof(float), data.values.size(), file.get()));
    if (std::ferror(file.get())) return std::nullopt;
    // What follows the values kept, by the file's size: more values than the buffer holds, or the bytes of a
    // value the file's end cut.
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0) return std::nullopt;
    const uint64_t bytes = status.st_size > 12 ? uint64_t(status.st_size) - 12 : 0;
    // A 23-byte file has 11 bytes after the header: two values, not longer, and 3 cut bytes.
    data.longer = bytes / sizeof(float) > data.values.size();
    data.cutBytes = data.longer ? 0 : bytes % sizeof(float);
    return data;
}

size_t BufferedSpectrumPoints(float start, float end, float step) {
    if (step == 0 || !std::isfinite(step)) return 0;
    // 400 to 700 by 0.5 gives 600 + 1 = 601 points.
    const double points = std::trunc((static_cast<double>(end) - start) / step) + 1;
    return std::isfinite(points) && points >= 1 && points <= double(kBufferedSpectrumMaxPoints)
               ? static_cast<size_t>(points)
               : 0;
}

std::optional<std::string> BufferedDataFault(float start, float end, float step, const float* values,
                                             size_t count) {
    if (BufferedSpectrumPoints(start, end, step) == 0)
        return std::string("holds no whole spectrum by its start, end and step");
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return plat::CrtFormat("holds a value that is not a number (value %zu)", i + 1);
    return std::nullopt;
}
