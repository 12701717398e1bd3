#pragma once
// Readers that take a path get the fuzz input as a file in a folder of the fuzzing process's own.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace plat::testing {

class FuzzFolder {
  public:
    FuzzFolder() {
        char pattern[] = "/tmp/fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        folder_ = made;
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Path() const { return folder_; }
    // Writes the bytes as `name` in the folder and returns the file's path.
    std::string Write(const std::string& name, const uint8_t* data, size_t size) const {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return path;
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        return Write(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

  private:
    std::string folder_;
};

}  // namespace plat::testing
