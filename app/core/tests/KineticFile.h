#pragma once
// A kinetic data file made by a test, for the views that read one.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// A kinetic data file as the board driver writes it.
inline void WriteKinetic(const std::string& path, int32_t frames, int32_t points, float interval,
                         const std::vector<float>& axis, const std::vector<float>& values, size_t cut = 0) {
    std::string bytes;
    auto put = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const uint32_t low = 0x256D4000u, high = 0x01BF53EBu;  // 2000-01-01 00:00:00.000
    put(&frames, 4);
    put(&frames, 4);
    put(&points, 4);
    put(&low, 4);
    put(&high, 4);
    put(&interval, 4);
    put(axis.data(), axis.size() * 4);
    put(values.data(), values.size() * 4);
    bytes.resize(bytes.size() - cut);
    std::ofstream(path, std::ios::binary) << bytes;
}
