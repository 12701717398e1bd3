/*
 * Moves charts to and from disk as a four-byte image size, the image and, in full saves, an
 * archive of version, trace count and names. Both kinds of save build the whole file in memory
 * before writing it. Reading the names skips the image without decoding it. Counting and importing
 * traces load the image into a temporary hidden chart, so the target chart changes only once the
 * source has loaded.
 */
#include "GraphFile.h"

#include <QRect>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "FileText.h"
#include "Lumo32View.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "plat/SavePlan.h"

namespace {

constexpr uint32_t kArchiveVersion = 1;
constexpr int kHiddenChartType = 304;
constexpr int kHiddenChartId = 1003;

// Writes the low byte first whatever the machine's own order, so 0x01020304 goes out as 04 03 02
// 01; the readers below put the bytes together in the same order.
void AppendU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

constexpr const char* kDamagedImage = "its chart image is damaged";

// The message's own line, then the file and why.
std::string GraphFileMessage(const char* text, const std::string& path, const std::string& why) {
    return std::string(text) + "\r\n" + plat::ResolvePath(path) + ": " + why + ".";
}

// The chart image of a graph file; false after the message.
bool ReadGraphImage(const std::string& path, std::vector<unsigned char>& image) {
    // errno is cleared first, so the message cannot give the reason of some earlier, unrelated
    // failure; if the read fails without setting it, the general text is used.
    errno = 0;
    const std::optional<std::string> file = plat::ReadUserFile(plat::ResolvePath(path));
    std::istringstream in(file.value_or(std::string()), std::ios::binary);
    if (!file) {
        plat::MessageBox(GraphFileMessage("Could not open file.", path,
                                          errno ? std::strerror(errno) : "it cannot be read"),
                         "CreateFile", plat::MB_OK);
        return false;
    }
    unsigned char size[4];
    in.seekg(0, std::ios::end);
    const auto length = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    // A file of fewer than four bytes fails here and leaves ok false, so the subtraction length -
    // 4 below is not reached and cannot wrap. In a 10-byte file the image may take at most 6
    // bytes.
    bool ok = static_cast<bool>(in.read(reinterpret_cast<char*>(size), 4));
    const uint32_t n = size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24;
    // A size field past the end of the file is a damaged file, not a request for that much memory.
    ok = ok && n <= length - 4;
    if (ok) {
        image.resize(n);
        ok = static_cast<bool>(in.read(reinterpret_cast<char*>(image.data()), n));
    }
    if (!ok)
        plat::MessageBox(
            GraphFileMessage("Could not read graph file.", path, "it ends before its chart image"),
            "ReadFile", plat::MB_OK);
    return ok;
}

struct ChartDeleter {
    void operator()(ChartWindow* chart) const { ChartDestroy(chart); }
};
using HiddenChart = std::unique_ptr<ChartWindow, ChartDeleter>;

// Gives the caller a chart it owns, destroyed through ChartDeleter when the pointer goes. Null
// means failure, after a message when the file or its image was at fault, without one when the
// chart could not be created.
HiddenChart LoadHiddenChart(const std::string& path) {
    std::vector<unsigned char> image;
    if (!ReadGraphImage(path, image)) return nullptr;
    HiddenChart chart(ChartCreate(kHiddenChartType, QRect(0, 0, 200, 200), nullptr, kHiddenChartId));
    if (!chart) return nullptr;
    if (!ChartLoadImage(chart.get(), image.data(), image.size())) {
        plat::MessageBox(GraphFileMessage("Could not read graph file.", path, kDamagedImage), "ReadFile",
                         plat::MB_OK);
        return nullptr;
    }
    ChartReinitialize(chart.get());
    return chart;
}

}  // namespace

// 0xFF and 0xFFFF are marks for a wider length, so a length equal to a mark must take the next
// form: 254 characters need one byte, 300 gives FF 2C 01, and 65535 goes to the four-byte form
// after FF FF FF.
void AppendArchiveString(std::string& out, const std::string& text) {
    const size_t n = text.size();
    if (n < 0xFF) {
        out.push_back(static_cast<char>(n));
    } else if (n < 0xFFFF) {
        out.push_back(static_cast<char>(0xFF));
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
    } else {
        out.append("\xFF\xFF\xFF", 3);
        AppendU32(out, static_cast<uint32_t>(n));
    }
    out += text;
}

std::string GraphFileBytes(ChartHandle chart, int traceCount, const TraceHeaderVector& headers) {
    const std::vector<unsigned char> image = chart ? ChartSaveImage(chart) : std::vector<unsigned char>();
    std::string bytes;
    if (!image.empty()) {
        AppendU32(bytes, static_cast<uint32_t>(image.size()));
        bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
        AppendU32(bytes, kArchiveVersion);
        AppendU32(bytes, static_cast<uint32_t>(traceCount));
        // The count above is stored as given, but names stop at the headers there are: 5 traces
        // with 3 headers store a count of 5 and three names, and the name reader then stops at the
        // end of the bytes. A negative count writes no names.
        const size_t names = std::min(headers.size(), static_cast<size_t>(std::max(traceCount, 0)));
        for (size_t i = 0; i < names; ++i) AppendArchiveString(bytes, headers[i].name);
    }
    return bytes;
}

std::optional<std::string> SaveGraphFileQuietly(ChartHandle chart, const std::string& path, int traceCount,
                                                const TraceHeaderVector& headers) {
    const std::string bytes = GraphFileBytes(chart, traceCount, headers);
    errno = 0;
    if (plat::SavePlan::WriteOne(plat::ResolvePath(path), bytes)) return std::nullopt;
    return std::string(errno ? std::strerror(errno) : "the file could not be written");
}

void WriteGraphFile(ChartHandle chart, const std::string& path, int traceCount,
                    const TraceHeaderVector& headers) {
    if (const auto reason = SaveGraphFileQuietly(chart, path, traceCount, headers))
        plat::MessageBox("Could not create file.\r\n" + plat::ResolvePath(path) + ": " + *reason,
                         "CreateFile", plat::MB_OK);
}

void WritePartialGraphFile(ChartHandle chart, const std::string& path) {
    // No archive follows the partial image, so ReadGraphFileNames finds no version after it and
    // returns an empty list.
    const std::vector<unsigned char> image =
        chart ? ChartSaveImagePartial(chart) : std::vector<unsigned char>();
    std::string bytes;
    if (!image.empty()) {
        AppendU32(bytes, static_cast<uint32_t>(image.size()));
        bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
    }
    errno = 0;
    if (!plat::SavePlan::WriteOne(plat::ResolvePath(path), bytes))
        plat::MessageBox(NotWrittenMessage("Could not create file.", path, errno), "CreateFile", plat::MB_OK);
}

// pos never passes the end of the bytes: each length is compared with what is left before it is
// used, so the unsigned subtractions cannot wrap. An unreadable file counts as empty and gives no
// names, without a message. A list cut short returns the names read whole so far.
std::vector<std::string> ReadGraphFileNames(const std::string& path) {
    const std::string bytes = plat::ReadUserFile(plat::ResolvePath(path)).value_or(std::string());
    size_t pos = 0;
    auto u32 = [&](uint32_t& v) {
        if (bytes.size() - pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += 4;
        return true;
    };
    uint32_t size = 0, version = 0, count = 0;
    if (!u32(size) || bytes.size() - pos < size) return {};
    pos += size;
    if (!u32(version)) return {};
    if (version != kArchiveVersion) {
        plat::MessageBox("Unexpected file version in setup.", "ReadFile", plat::MB_OK);
        return {};
    }
    if (!u32(count)) return {};
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kMaxTraces); ++i) {
        if (bytes.size() - pos < 1) break;
        uint64_t n = static_cast<unsigned char>(bytes[pos++]);
        if (n == 0xFF) {
            if (bytes.size() - pos < 2) break;
            n = static_cast<unsigned char>(bytes[pos]) | static_cast<unsigned char>(bytes[pos + 1]) << 8;
            pos += 2;
            if (n == 0xFFFF) {
                uint32_t wide = 0;
                if (!u32(wide)) break;
                n = wide;
            }
        }
        if (bytes.size() - pos < n) break;
        names.push_back(bytes.substr(pos, n));
        pos += n;
    }
    return names;
}

bool ReadGraphFile(ChartHandle chart, const std::string& path) {
    std::vector<unsigned char> image;
    if (!chart || !ReadGraphImage(path, image)) return false;
    if (!ChartLoadImage(chart, image.data(), image.size())) {
        plat::MessageBox(GraphFileMessage("Could not read graph file.", path, kDamagedImage), "ReadFile",
                         plat::MB_OK);
        return false;
    }
    ChartReinitialize(chart);
    return true;
}

int CountGraphFileTraces(const std::string& path) {
    HiddenChart source = LoadHiddenChart(path);
    return source ? ChartGetInt(source.get(), chartprop::Subsets) : 0;
}

int ImportGraphFileTraces(ChartHandle chart, const std::string& path, float* x, float* y, int s, int c, int d,
                          bool replace) {
    HiddenChart source = LoadHiddenChart(path);
    if (!source || s < 0 || d < 0) return 0;
    const int e = ChartGetInt(source.get(), chartprop::Points);
    const int target = ChartGetInt(chart, chartprop::Subsets);
    const int points = std::max(ChartGetInt(chart, chartprop::Points), e);
    // With 5 subsets in the file and s = 2, r is 3; c = 2 lowers it to 2, and a negative c other
    // than -1 gives 0. Nothing to copy returns here before the target is touched.
    int r = std::max(ChartGetInt(source.get(), chartprop::Subsets) - s, 0);
    if (c != -1) r = std::min(r, std::max(c, 0));
    if (r == 0) return 0;
    // The points grow before the subsets, and both before the copying. For r = 3 and d = 4 on a
    // target of 6 subsets, replace leaves 7 and adding leaves 9; with d past the end, as d = 8,
    // adding leaves 11 so that the last slot exists.
    if (!OnResizeTraces(chart, x, y, points) ||
        !SetChartSubsets(chart, x, y, std::max(replace ? d + r : target + r, d + r))) {
        plat::MessageBox("Too many points.", "OnCopyTraceData", plat::MB_OK);
        return 0;
    }
    std::vector<float> fx(static_cast<size_t>(ChartGetArray(source.get(), chartprop::XData, nullptr)));
    std::vector<float> fy(fx.size());
    ChartGetArray(source.get(), chartprop::XData, fx.data());
    ChartGetArray(source.get(), chartprop::YData, fy.data());
    for (int j = 0; j < r; ++j) {
        // The subsets lie one after another, e points each: with e = 1000 and s = 2 the second
        // trace copied starts at element 3000.
        const size_t first = static_cast<size_t>(s + j) * e;
        if (!OnCopyTraceData(chart, fx.data() + first, fy.data() + first, e, d + j, x, y)) {
            plat::MessageBox("Too many points.", "OnCopyTraceData", plat::MB_OK);
            return 0;
        }
    }
    return r;
}
