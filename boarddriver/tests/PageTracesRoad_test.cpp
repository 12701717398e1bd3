#include <gtest/gtest.h>

#include <string>

#include "BoardCopy.h"
#include "plat/Profile.h"

// The page document a setup names brings the trace files it lists into their traces when VRN_Init loads it.
namespace vrn32nt::testing {
namespace {

std::string Columns(int points) {
    std::string text;
    for (int i = 0; i < points; ++i) text += std::to_string(500 + i) + "\t" + std::to_string(i % 97) + "\r\n";
    return text;
}

TEST_F(BoardCopy, PageTraceFileBeyondTheBufferIsReported) {
    WriteBoardSetup();
    const std::string page = home_ / "c/vrn32/Default1.r$$";
    ASSERT_TRUE(plat::WritePrivateProfileString("Data1", "File", "small.txt", page.c_str()));
    ASSERT_TRUE(plat::WritePrivateProfileString("Data2", "File", "large.txt", page.c_str()));
    plat::testing::WriteTextFile(home_ / "c/vrn32/small.txt", Columns(5));
    plat::testing::WriteTextFile(home_ / "c/vrn32/large.txt", Columns(16400));
    prompts_.ExpectMessage("Too many points.\nbuffer size = 16383,\npoints read = 16400");
    ASSERT_EQ(BringUp({}, false), 0);
    EXPECT_EQ(prompts_.Seen().size(), 1u);
}

}  // namespace
}  // namespace vrn32nt::testing
