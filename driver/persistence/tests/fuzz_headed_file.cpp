// Fuzz target of the headed data-file reader and the header lookup: the input becomes a file that is read as
// two columns and searched for header keys.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HeadedTextReader.h"
#include "vrn32/DataFile.h"

namespace {

// One instance serves the whole run, so x and y keep values from earlier inputs; the folder is
// removed at normal exit but stays after an abort.
struct Fixture {
    std::string folder;
    // The reader gets bare pointers and no capacity, so both columns must hold the full point
    // limit.
    std::vector<float> x = std::vector<float>(vrn32::kHeadedFileMaxPoints);
    std::vector<float> y = std::vector<float>(vrn32::kHeadedFileMaxPoints);
    Fixture() {
        // mkdtemp overwrites the X's in place, which needs a writable array.
        char pattern[] = "/tmp/fuzz_headed_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        folder = made;
    }
    ~Fixture() {
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    const std::string path = f.folder + "/fuzz.dat";
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    int count = 0;
    vrn32::ReadHeaderedTextFile(f.x.data(), f.y.data(), path.c_str(), &count);
    if (count < 0 || count > vrn32::kHeadedFileMaxPoints) std::abort();
    char value[61];
    for (const char* key : {"Units", "IntTime", "Integration Time", "=", "\t"})
        vrn32::GetHeaderValue(path.c_str(), key, value, sizeof value);
    // One byte leaves room for a terminator only.
    char tiny[1];
    vrn32::GetHeaderValue(path.c_str(), "Units", tiny, sizeof tiny);
    return 0;
}
