// A benchmark's folder for its files, on an ordinary file system as a user's files are: the temporary folder
// (TMPDIR, else /tmp) unless it is held in memory, else the folder of the benchmark program, which lies in the
// build tree. The folder and what it holds go at the end of the benchmark.
#pragma once

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline bool InMemory(const std::string& folder) {
    struct statfs fs;
    return statfs(folder.c_str(), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

// Where the folders are made; the benchmarks name it in their label.
inline const std::string& Base() {
    static const std::string base = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string temp = tmp && *tmp ? tmp : "/tmp";
        if (access(temp.c_str(), W_OK) == 0 && !InMemory(temp)) return temp;
        std::error_code ec;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? temp : program.parent_path().string();
    }();
    return base;
}

struct Folder {
    // Without a folder of its own the writes fail and the benchmarks say so.
    explicit Folder(const char* name) {
        std::string pattern = Base() + "/lumo-bench-" + name + "-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

}  // namespace bench
