/*
 * Checks the translation between Windows and native paths and the replacement of whole files on
 * disk. Windows names are mapped below the data root, which TempHome points at a temporary folder,
 * so a TempHome must exist before a mapped path is resolved. The write tests look at the old
 * contents, the permissions and the number of folder entries afterwards, since a failed write must
 * leave no trace.
 */
#include "plat/Paths.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "TempHome.h"
#include "plat/Home.h"
#include "WriterRule.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

struct SplitCase {
    const char* path;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
};

TEST(PathsTest, SplitPathLikeTheRuntime) {
    // The extension starts at the last dot after the last separator, so the dot in Run.1 is
    // ignored and a.b.c splits into a.b and .c. Joined again, the four parts give the original
    // path.
    const SplitCase cases[] = {
        {"c:\\vrn32\\default.s$$", "c:", "\\vrn32\\", "default", ".s$$"},
        {"C:/Data/Run.1/trace.txt", "C:", "/Data/Run.1/", "trace", ".txt"},
        {"c:name", "c:", "", "name", ""},
        {"\\\\server\\share\\a.b.c", "", "\\\\server\\share\\", "a.b", ".c"},
        {"folder\\", "", "folder\\", "", ""},
        {"name.", "", "", "name", "."},
        {".profile", "", "", "", ".profile"},
        {"/home/u/setup.s$$", "", "/home/u/", "setup", ".s$$"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        plat::PathParts p = plat::SplitPath(c.path);
        EXPECT_EQ(p.drive, c.drive);
        EXPECT_EQ(p.dir, c.dir);
        EXPECT_EQ(p.fname, c.fname);
        EXPECT_EQ(p.ext, c.ext);
    }
}

TEST(PathsTest, MakePathAddsMissingSeparatorAndDot) {
    struct Case {
        const char *drive, *dir, *fname, *ext, *expected;
    };
    // The separator added matches the slashes already in the folder. An empty folder gets none, so
    // a bare name stays relative.
    const Case cases[] = {
        {"c:", "\\vrn32\\", "default", ".s$$", "c:\\vrn32\\default.s$$"},
        {"c", "\\vrn32", "default", "s$$", "c:\\vrn32\\default.s$$"},
        {"", "/home/u", "default", "s$$", "/home/u/default.s$$"},
        {"", "", "name", "", "name"},
        {"d:", "", "", "", "d:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::MakePath(c.drive, c.dir, c.fname, c.ext), c.expected);
    }
    plat::PathParts p = plat::SplitPath("c:\\vrn32\\setup1.s$$");
    EXPECT_EQ(plat::MakePath(p.drive, p.dir, "default", "s$$"), "c:\\vrn32\\default.s$$");
}

TEST(PathsTest, ResolvePathMapsWindowsPathsBelowHome) {
    TempHome home;
    const std::string h = home.path();
    struct Case {
        const char* path;
        std::string expected;
    };
    // A path with no drive goes to c, and network names go below unc. Of the three .. steps the
    // first cancels vrn32 and the others are dropped, so a path cannot climb out of its drive
    // folder. A trailing separator is kept.
    const Case cases[] = {
        {"c:\\vrn32\\default.s$$", h + "/c/vrn32/default.s$$"},
        {"D:/Data/x.txt", h + "/d/Data/x.txt"},
        {"\\vrn32\\a", h + "/c/vrn32/a"},
        {"\\\\server\\share\\a", h + "/unc/server/share/a"},
        {"c:\\vrn32\\..\\..\\..\\etc", h + "/c/etc"},
        {"c:\\a\\.\\b\\", h + "/c/a/b/"},
        {"/abs/native", "/abs/native"},
        {"rel\\a", "rel/a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::ResolvePath(c.path), c.expected) << c.path;
    }
}

TEST(PathsTest, ResolvePathFindsExistingNamesWhateverTheirCase) {
    TempHome home;
    WriteTextFile(home / "c/VRN32/Default.S$$", "x");
    EXPECT_EQ(plat::ResolvePath("C:\\vrn32\\DEFAULT.s$$"), home / "c/VRN32/Default.S$$");
    // Components below the first missing one are kept as written.
    EXPECT_EQ(plat::ResolvePath("c:\\Vrn32\\New\\File.TXT"), home / "c/VRN32/New/File.TXT");
    EXPECT_TRUE(plat::FileExists("c:\\VRN32\\default.s$$"));
    EXPECT_FALSE(plat::FileExists("c:\\vrn32\\other.s$$"));
    EXPECT_FALSE(plat::FileExists("c:\\vrn32"));  // a folder is not a file
    // A native path names the file of its exact name: a typed "run.spc" is not "RUN.SPC".
    EXPECT_FALSE(plat::FileExists(home / "c/vrn32/default.s$$"));
    EXPECT_EQ(plat::ResolvePath(home / "c/vrn32/default.s$$"), home / "c/vrn32/default.s$$");
    EXPECT_TRUE(plat::FileExists(home / "c/VRN32/Default.S$$"));
}

TEST(PathsTest, ToWindowsPathInvertsTheMapping) {
    TempHome home;
    EXPECT_EQ(plat::ToWindowsPath(home / "c/vrn32/x.s$$"), "c:\\vrn32\\x.s$$");
    EXPECT_EQ(plat::ToWindowsPath(home / "d"), "d:\\");
    EXPECT_EQ(plat::ToWindowsPath(home / "unc/server/share/a"), "\\\\server\\share\\a");
    EXPECT_EQ(plat::ToWindowsPath("/tmp/x/y"), "\\tmp\\x\\y");
    EXPECT_EQ(plat::ToWindowsPath("rel/a"), "rel\\a");
    // The round trip holds for names below the home. A native path outside it, such as /tmp/x/y
    // above, loses its slashes and would be resolved below c.
    EXPECT_EQ(plat::ResolvePath(plat::ToWindowsPath(home / "c/vrn32/x.s$$")), home / "c/vrn32/x.s$$");
}

TEST(PathsTest, WriteFileAtomicCreatesFoldersAndReplacesWholeFiles) {
    TempHome home;
    const std::string file = home / "a/b/c.txt";
    ASSERT_TRUE(plat::WriteFileAtomic(file, "first"));
    EXPECT_EQ(ReadTextFile(file), "first");
    chmod(file.c_str(), 0640);
    // The explicit length keeps the text after the zero byte, which would otherwise end the string
    // at three characters.
    ASSERT_TRUE(plat::WriteFileAtomic(file, std::string("sec\0ond", 7)));
    EXPECT_EQ(ReadTextFile(file), std::string("sec\0ond", 7));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mode set on the first file must carry over to the one that replaces it.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left beside the target.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home / "a/b")) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(PathsTest, WriteFileAtomicKeepsTheUsersFileRule) {
    plat::testing::ExpectWriterRule("WriteFileAtomic", [](const std::string& path) {
        return plat::WriteFileAtomic(path, "new content\r\n");
    });
    plat::testing::ExpectWriterRule("WriteFileAtomic in parts", [](const std::string& path) {
        return plat::WriteFileAtomic(path, {"new ", std::string(70000, 'c'), "\n"}, nullptr, false);
    });
}

TEST(PathsTest, RefusedWriteSaysWhy) {
    TempHome home;
    WriteTextFile(home / "ro.txt", "old");
    chmod((home / "ro.txt").c_str(), 0444);
    // Root may write to read-only files, so that right has to be given up before the refusal can
    // be seen. Replacing a file by rename needs permission on the folder alone, so the target's
    // own mode has to be checked.
    plat::testing::WithoutFileOverride lowered;
    ASSERT_TRUE(lowered.Lowered());
    errno = 0;
    EXPECT_FALSE(plat::WriteFileAtomic(home / "ro.txt", "new"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(plat::WriteFileAtomic(home.path(), "new"));
    EXPECT_EQ(errno, EISDIR);
}

TEST(PathsTest, WriteFileAtomicFailureLeavesTheOldFile) {
    TempHome home;
    WriteTextFile(home / "blocker", "a file where a folder should be");
    EXPECT_FALSE(plat::WriteFileAtomic(home / "blocker/x.txt", "x"));
    EXPECT_FALSE(plat::WriteFileAtomic(home / "dir/", "x"));
    EXPECT_FALSE(plat::WriteFileAtomic("", "x"));

    // A target that is a folder makes the rename fail; the temporary file goes away.
    WriteTextFile(home / "folder/inner.txt", "inner");
    EXPECT_FALSE(plat::WriteFileAtomic(home / "folder", "x"));
    EXPECT_EQ(ReadTextFile(home / "folder/inner.txt"), "inner");

    // A write cut short (file size limit) keeps the old contents, even for root.
    const std::string file = home / "keep.txt";
    WriteTextFile(file, "old");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default; ignored, it
    // lets the write fail with an error.
    auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, as an ordinary process could not raise the hard one again.
    // The 100 bytes below run into it after 8.
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is stored and checked after the limit is restored, because a failure message
    // written to a log file could hit the limit itself.
    const bool written = plat::WriteFileAtomic(file, std::string(100, 'n'));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadTextFile(file), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.path())) ++entries;
    // The count also shows that the refused "dir/" did not leave a folder behind.
    EXPECT_EQ(entries, 3u);  // blocker, folder, keep.txt
}

// What the data root keeps names its own files relative to itself, so a copy of the root names the copy's
// files; names of other places, and the Windows names that are mapped below the root already, stay.
TEST(PathsTest, NamesKeptRelativeToTheDataRoot) {
    TempHome elsewhere;
    TempHome home;  // the data root in force: the home made last
    std::filesystem::create_directory(home / "sub");
    std::filesystem::create_directory_symlink(home.path(), elsewhere / "link");
    // None of these .stp files exists, so the names are worked out without the file being there.
    // The step through sub/.. is tidied away, and a name outside the root comes back whole.
    const struct {
        std::string name;
        std::string kept;
    } cases[] = {
        {home / "d0.stp", "d0.stp"},
        {home / "sub/../sub/d1.stp", "sub/d1.stp"},
        {elsewhere / "link/d2.stp", "d2.stp"},  // the root reached through a link
        {elsewhere / "d3.stp", elsewhere / "d3.stp"},
        {"c:\\vrn32\\default.stp", "c:\\vrn32\\default.stp"},
        {"\\vrn32\\default.stp", "\\vrn32\\default.stp"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::HomeRelativeName(c.name), c.kept);
    }
    // Read back, a relative name lies below the root wherever the root is now.
    EXPECT_EQ(plat::FromHomeRelativeName("sub/d1.stp"), home / "sub/d1.stp");
    // Absolute, Windows and empty names are not relative to the root, so they must come back
    // unchanged.
    for (const char* kept : {"/abs/x.stp", "c:\\vrn32\\x.stp", ""})
        EXPECT_EQ(plat::FromHomeRelativeName(kept), kept);
}

}  // namespace
