// The one open of the files users name: a regular file only, never a wait. And the source scan that keeps it
// the one: a reader that opens a file any other way fails the scan until it uses the shared open or is listed
// below with the reason it may not.
#include "plat/UserFileOpen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "TempHome.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

TEST(UserFileOpen, OpensRegularFilesOnlyAndNeverWaits) {
    TempHome home;
    WriteTextFile(home / "trace.dat", "400\t1\t\n");
    ASSERT_EQ(mkfifo((home / "pipe.dat").c_str(), 0600), 0);
    fs::create_directory(home / "folder.dat");
    fs::create_symlink(home / "trace.dat", home / "link.dat");
    const struct {
        std::string path;
        int error;  // 0: opens
    } cases[] = {
        {home / "trace.dat", 0},  {home / "link.dat", 0},         {home / "pipe.dat", EINVAL},
        {"/dev/zero", EINVAL},    {home / "folder.dat", EISDIR}, {home / "missing.dat", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        plat::UniqueFile f = plat::OpenUserFile(c.path);
        EXPECT_EQ(f != nullptr, c.error == 0);
        if (c.error) {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(plat::ReadUserFile(c.path).has_value(), c.error == 0);
    }
    EXPECT_EQ(plat::ReadUserFile(home / "link.dat"), "400\t1\t\n");
}

// Files that may open files for reading on their own, and why.
const char* const kOwnOpens[] = {
    "platform/src/UserFileOpen.cpp",        // the shared open itself
    "platform/src/Profile.cpp",             // INI files: the same open, kept on the descriptor for the cache stamp
    "platform/src/Registry.cpp",            // the registry store, the suite's own state
    "platform/src/FileReplacement.cpp",     // the writer, on the folder it writes in
    "platform/src/Paths.cpp",               // the appending writer's read of the file it appends to
    "spcfile/src/SpcReader.cpp",            // SPC images: the same open, read by offset in stretches
    "spcfile/src/SpcWriter.cpp",            // the file an SPC save replaces, opened without blocking
    "outside/vrndevicemem/src/vrndevicemem.cpp",  // shared memory of the device copies
    "app/devices/FirstRun.cpp",             // the package's installed setup files
    "setup/install/src/DeviceInstall.cpp",  // the driver library the package installed, copied per device
    "app/script/UserScript.cpp",            // the test runner's own script
};

TEST(UserFileOpen, EveryReaderOutsideTheListOpensThroughIt) {
    const fs::path root = LUMO_PROJECT_SOURCE_DIR;
    const std::regex opensForReading(
        R"(std::ifstream|std::fstream|\bifstream\s*\(|\bfopen\s*\([^;]*"r|\bopen(at)?\s*\([^;]*O_RDONLY)");
    std::string found;
    for (const char* folder : {"app", "boarddriver", "driver", "ident", "loader", "outside", "platform", "reg",
                               "setup", "spcfile"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            if (relative.find("/tests/") != std::string::npos || relative.find("/testing/") != std::string::npos ||
                relative.find("/fuzz/") != std::string::npos)
                continue;
            if (std::find(std::begin(kOwnOpens), std::end(kOwnOpens), relative) != std::end(kOwnOpens)) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                if ((line.find("fstream") != std::string::npos || line.find("open") != std::string::npos) &&
                    std::regex_search(line, opensForReading))
                    found += relative + ":" + std::to_string(number) + ": " + line + "\n";
        }
    }
    EXPECT_EQ(found, "") << "open the user's files with plat::OpenUserFile or plat::ReadUserFile";
}

}  // namespace
