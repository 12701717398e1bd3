/*
 * Gives a test its own home folder through the LUMO_HOME environment variable, and holds the text
 * file helpers. Folder names carry the process id, which is how a later process recognises the
 * homes of ended ones. The variable belongs to the whole process, so nested homes must end in
 * reverse order to restore it properly.
 */
#include "TempHome.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plat::testing {

namespace {
constexpr const char* kHomePrefix = "lumo-test-";
}  // namespace

void RemoveHomesOfEndedTests() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kHomePrefix, 0) != 0) continue;
        // Parsing stops at the dash after the number: lumo-test-4242-abcdef gives 4242. A name
        // without a number gives 0 and is passed over.
        const long pid = std::strtol(name.c_str() + std::strlen(kHomePrefix), nullptr, 10);
        if (pid <= 0 || pid == getpid()) continue;
        // Signal 0 only asks whether the process exists. Another error, such as EPERM for another
        // user's process, means it does, so its home stays.
        if (kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) fs::remove_all(entry.path(), ec);
    }
}

TempHome::TempHome() {
    // A static initialiser runs once per process, so later homes skip the sweep.
    static const bool swept = (RemoveHomesOfEndedTests(), true);
    (void)swept;
    if (const char* env = std::getenv("LUMO_HOME")) {
        previous_ = env;
        hadPrevious_ = true;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / (kHomePrefix + std::to_string(getpid()) + "-XXXXXX")).string();
    // Replaces the X characters in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot create a temporary LUMO_HOME";
    }
    path_ = pattern;
    setenv("LUMO_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (hadPrevious_) {
        setenv("LUMO_HOME", previous_.c_str(), 1);
    } else {
        // A variable that was unset is removed again, not left as an empty string.
        unsetenv("LUMO_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempHome::Picture(const std::string& name) const {
    const char* folder = std::getenv("LUMO_TEST_PICTURES");
    return (folder && *folder ? std::string(folder) : path_) + "/" + name;
}

void WriteTextFile(const std::string& path, const std::string& contents) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace plat::testing
