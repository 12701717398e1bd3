// A test's home goes with it, also when its process dies before it could remove it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempHome.h"
#include "plat/Home.h"

namespace fs = std::filesystem;

TEST(TempHome, RemovedWithTheTestAndLeftNowhereWhenItsProcessDies) {
    std::string kept;
    {
        plat::testing::TempHome home;
        kept = home.path();
        ASSERT_TRUE(fs::is_directory(kept));
        EXPECT_EQ(std::getenv("LUMO_HOME"), kept);
    }
    EXPECT_FALSE(fs::exists(kept));

    // A process that ends without its destructors (an abort, a kill) leaves its home behind.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::testing::TempHome home;
        const std::string& path = home.path();
        (void)!write(pipeEnds[1], path.data(), path.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    char buffer[512];
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    ASSERT_GT(n, 0);
    const std::string orphan(buffer, static_cast<size_t>(n));
    ASSERT_TRUE(fs::is_directory(orphan));

    // A live test's home stays; the ended one's goes.
    plat::testing::TempHome live;
    plat::testing::RemoveHomesOfEndedTests();
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::is_directory(live.path()));
}

TEST(TempHome, PicturesGoIntoTheHomeOrTheFolderAskedFor) {
    plat::testing::TempHome home;
    unsetenv("LUMO_TEST_PICTURES");
    EXPECT_EQ(home.Picture("window.png"), home / "window.png");
    setenv("LUMO_TEST_PICTURES", "/tmp/pictures", 1);
    EXPECT_EQ(home.Picture("window.png"), "/tmp/pictures/window.png");
    unsetenv("LUMO_TEST_PICTURES");
}

// The data root and the installed files never share a folder: the same folder, one inside the other (also
// through a link) overlap; a sibling of a longer name does not.
TEST(TempHome, ADataRootSharingTheInstalledFilesFolderIsTold) {
    plat::testing::TempHome home;
    fs::create_directories(home / "elsewhere");
    fs::create_symlink(home.path(), home / "elsewhere/link");
    const struct {
        std::string installed;
        bool overlaps;
    } cases[] = {
        {home.path(), true},
        {home.path() + "/", true},
        {home / "share/lumo-suite", true},
        {fs::path(home.path()).parent_path().string(), true},
        {home / "elsewhere/link", true},
        {home.path() + "-suite", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::HomeOverlaps(c.installed), c.overlaps) << c.installed;
    EXPECT_FALSE(plat::HomeSharesShippedData()) << "a test's home beside the build's shipped files";
}
