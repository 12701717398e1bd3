// Differential fuzz target of the SPC reader: the same bytes read from a file (the image goes into the
// backing file and its float values stay where they lie), from memory into the backing file, and by an engine
// without a temporary file (from the file and from memory) must give the same spectrum, or the same failure.
// Any difference ends the process with the two accounts of what was read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datrix/SpcEngine.h"

namespace {

using namespace datrix;

// Everything a caller can learn of a read.
std::string Account(SpcEngine& e, int result) {
    std::string a = "result " + std::to_string(result) + "\n";
    if (result != kSpcOk) return a;
    auto bytes = [&a](const char* what, const void* data, size_t size) {
        a += what;
        a += ' ';
        const auto* p = static_cast<const uint8_t*>(data);
        static const char* const kHex = "0123456789abcdef";
        for (size_t i = 0; i < size; ++i) {
            a += kHex[p[i] >> 4];
            a += kHex[p[i] & 15];
        }
        a += '\n';
    };
    bytes("header", e.Header().bytes.data(), e.Header().bytes.size());
    bytes("log header", e.LogHeaderRecord().bytes.data(), e.LogHeaderRecord().bytes.size());
    bytes("log binary", e.LogBinary().data(), e.LogBinary().size());
    bytes("log disk", e.LogDisk().data(), e.LogDisk().size());
    const std::string text = e.LogText(false);
    bytes("log text", text.data(), text.size());
    bytes("shared x", e.SharedX().data(), 4 * e.SharedX().size());
    for (int i = 0; i < e.WarningCount(); ++i) a += "warning " + std::to_string(e.WarningCode(i)) + "\n";
    a += "integrity " + std::to_string(e.IntegrityResult()) + "\n";
    a += "largest " + std::to_string(e.LargestPointCount()) + "\n";
    a += "current " + std::to_string(e.CurrentSubfile()) + "\n";
    for (uint32_t i = 0; i < e.SubfileCount(); ++i) {
        const SubfileEntry& s = *e.Subfile(i);
        const float fields[] = {s.zStart, s.zEnd, s.wLevel, s.firstX, s.lastX};
        bytes("subfile", fields, sizeof fields);
        a += std::to_string(s.pointCount) + " " + std::to_string(s.scanCount) + " " +
             std::to_string(s.flags & kEntryXNotMonotonic) + "\n";
        e.SpcSetSubfileIndex(i, 0);
        std::vector<float> x, y;
        e.SpcGetXYArrays(&x, &y);
        bytes("x", x.data(), 4 * x.size());
        bytes("y", y.data(), 4 * y.size());
    }
    return a;
}

const std::string& FilePath() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("lumo-fuzz-spc-paths-" + std::to_string(getpid()) + ".spc"))
                                  .string();
        static const std::string removed = p;
        std::atexit([] { std::remove(removed.c_str()); });
        return p;
    }();
    return path;
}

bool PutFile(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(FilePath().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SpcEngine fromFile(true), fromBlob(true), noTemporary(false);
    if (!PutFile(data, size)) return 0;
    for (unsigned options : {kReadEverything, unsigned(kReadFirstSubfile | kReadLog)}) {
        const std::string file = Account(fromFile, fromFile.SpcReadFile(FilePath().c_str(), options));
        const std::string blob = Account(fromBlob, fromBlob.SpcReadImage(data, size, options));
        const std::string fileInMemory = Account(noTemporary, noTemporary.SpcReadFile(FilePath().c_str(), options));
        const std::string blobInMemory = Account(noTemporary, noTemporary.SpcReadImage(data, size, options));
        const std::string* const others[] = {&blob, &fileInMemory, &blobInMemory};
        const char* const names[] = {"blob", "file without temporary file", "blob without temporary file"};
        for (size_t i = 0; i < 3; ++i) {
            if (*others[i] == file) continue;
            std::fprintf(stderr, "options %u: the file read and the %s read differ\n--- file\n%s--- %s\n%s", options,
                         names[i], file.c_str(), names[i], others[i]->c_str());
            std::abort();
        }
    }
    return 0;
}
