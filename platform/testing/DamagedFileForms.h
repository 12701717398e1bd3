#pragma once
// The damaged forms a file takes in a lab - emptied, cut short, overwritten with other bytes, a value that is
// no number, two points out of order, gone - made from the good file in place, and the checks that what a
// reader then hands out is still an axis and finite values (written out here, not borrowed from the readers).
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ScriptedPrompt.h"

namespace vrn32::testing {

enum class DamagedForm {
    Empty,
    CutInFirstLine,    // the first three bytes
    CutAtHalfALine,    // text cut at the line end nearest its middle
    CutAtHalf,         // the first half of the bytes
    CutOneByteShort,
    OneValueLonger,    // four bytes more
    RandomBytes,       // as many bytes as the file held
    NotANumber,        // float32 value 100 (the 101st) a NaN
    TwoPointsSwapped,  // float32 values 100 and 101 swapped
    Missing,
};

inline const char* FormName(DamagedForm form) {
    static const char* const names[] = {"empty",        "cut in its first line", "cut at half a line",
                                        "cut at half",  "one byte short",        "one value longer",
                                        "random bytes", "a value no number",     "two points swapped",
                                        "missing"};
    return names[static_cast<int>(form)];
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Damages the file at `path` and returns the bytes it then holds (empty when it was removed).
inline std::string Damage(const std::filesystem::path& path, DamagedForm form) {
    std::string bytes = ReadBytes(path);
    auto setFloat = [&bytes](size_t index, float value) {
        if (bytes.size() >= (index + 1) * 4) std::memcpy(&bytes[index * 4], &value, 4);
    };
    auto getFloat = [&bytes](size_t index) {
        float value = 0.0f;
        if (bytes.size() >= (index + 1) * 4) std::memcpy(&value, &bytes[index * 4], 4);
        return value;
    };
    switch (form) {
        case DamagedForm::Empty: bytes.clear(); break;
        case DamagedForm::CutInFirstLine: bytes.resize(std::min<size_t>(bytes.size(), 3)); break;
        case DamagedForm::CutAtHalfALine: {
            const size_t end = bytes.find('\n', bytes.size() / 2);
            if (end != std::string::npos) bytes.resize(end + 1);
            break;
        }
        case DamagedForm::CutAtHalf: bytes.resize(bytes.size() / 2); break;
        case DamagedForm::CutOneByteShort: bytes.resize(bytes.empty() ? 0 : bytes.size() - 1); break;
        case DamagedForm::OneValueLonger: bytes.append(4, '\x01'); break;
        case DamagedForm::RandomBytes: {
            std::mt19937 rng(20261213);
            for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
            break;
        }
        case DamagedForm::NotANumber: setFloat(100, std::numeric_limits<float>::quiet_NaN()); break;
        case DamagedForm::TwoPointsSwapped: {
            const float a = getFloat(100), b = getFloat(101);
            setFloat(100, b);
            setFloat(101, a);
            break;
        }
        case DamagedForm::Missing: std::filesystem::remove(path); return std::string();
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// "" when every value is finite; else which one is not.
inline std::string FiniteFault(const std::vector<float>& values) {
    for (size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i])) return "value " + std::to_string(i) + " is not finite";
    return "";
}

// "" when the axis is finite and strictly rising or strictly falling.
inline std::string AxisFault(const float* x, size_t count) {
    if (std::string fault = FiniteFault(std::vector<float>(x, x + count)); !fault.empty()) return fault;
    for (size_t i = 2; i < count; ++i)
        if ((x[i] - x[i - 1] > 0) != (x[1] - x[0] > 0) || x[i] == x[i - 1])
            return "out of order at " + std::to_string(i);
    if (count >= 2 && x[1] == x[0]) return "out of order at 1";
    return "";
}

// "" when the messages seen that name `file` are as expected: one of them tells `fault`, or, with no fault,
// there is none. Otherwise what was wrong.
inline std::string ToldAbout(const std::vector<plat::testing::PromptRecord>& seen, const std::string& file,
                             const char* fault) {
    bool told = false;
    for (const auto& record : seen) {
        if (record.text.find(file) == std::string::npos) continue;
        if (!fault) return "unexpected message: " + record.text;
        told = told || record.text.find(fault) != std::string::npos;
    }
    return fault && !told ? "no message naming " + file + " that it " + fault : "";
}

}  // namespace vrn32::testing
