#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// The page a setup file names opens under its own name, with its traces: the setup saved again names that
// page. A page that is gone is reported and gives way to an untitled copy of the folder's "default1.r$$".
// Which page was read shows by the trace file beyond the buffer that only that page lists.
struct NamedPageCase {
    bool pageKept;
    std::vector<std::string> messages;
    const char* savedPage;
};

TEST_F(BoardCopy, SetupFileOpensThePageItNamesUnderItsName) {
    const NamedPageCase cases[] = {
        {true, {"Too many points.\nbuffer size = 16383,\npoints read = 16400"}, "mine.r$$"},
        {false, {"mine.r$$ not found.", "Too many points.\nbuffer size = 16383,\npoints read = 16400"},
         "UNTITLED.RAW"},
    };
    WriteBoardSetup();
    const std::string named = home_ / "c/vrn32/mine.r$$";
    const std::string fallback = home_ / "c/vrn32/Default1.r$$";
    plat::testing::WriteTextFile(home_ / "c/vrn32/large.txt", Columns(16400));
    for (const NamedPageCase& c : cases) {
        SCOPED_TRACE(c.pageKept);
        std::filesystem::copy_file(fallback, named, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(plat::WritePrivateProfileString("Page", "Page0", "mine.r$$", kSetup));
        ASSERT_TRUE(plat::WritePrivateProfileString("Data1", "File", "large.txt", c.pageKept ? named.c_str()
                                                                                            : fallback.c_str()));
        if (!c.pageKept) {
            ASSERT_TRUE(std::filesystem::remove(named));
        }
        for (const std::string& m : c.messages) prompts_.ExpectMessage(m);
        if (c.pageKept) {
            ASSERT_EQ(BringUp({}, false), 0);
        } else {
            UnloadAndDiscard();
            ASSERT_NE(Load(), nullptr);
            ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, 0, kBoardAddress), 0);
        }
        prompts_.VerifyAllShown();
        char saved[] = "c:\\vrn32\\saved.stp";
        Get<void (*)(char*)>("VRN_SaveSetupFile")(saved);
        char page[64] = "";
        plat::GetPrivateProfileString("Page", "Page0", "", page, sizeof page, saved);
        EXPECT_STREQ(page, c.savedPage);
        plat::WritePrivateProfileString("Data1", "File", nullptr, fallback.c_str());
    }
}

// A setup loaded from the board's flash opens the page it names as an untitled copy, so that saving the setup
// never names the page it came from; a page that is gone gives way to the folder's "default1.r$$". Which page
// was read shows by the trace file beyond the buffer that only that page lists.
class FlashPage : public BoardCopy, public ::testing::WithParamInterface<bool> {};

TEST_P(FlashPage, OpensAsAnUntitledCopyOfTheNamedOrDefaultPage) {
    const bool pageKept = GetParam();
    // A third-generation flash: its pages hold a whole setup.
    Describe("[Unit0]\nSerialNo=SIM1001\nNewFIFOs=3\n");
    vrn32::testing::UnitSetup setup;
    setup.newFifos = 3;
    WriteBoardSetup(setup);
    // The setup names a page of its own, which the flash's setup then names.
    const std::string named = home_ / "c/vrn32/flashed.r$$";
    const std::string fallback = home_ / "c/vrn32/Default1.r$$";
    std::filesystem::copy_file(fallback, named);
    ASSERT_TRUE(plat::WritePrivateProfileString("Page", "Page0", "flashed.r$$", kSetup));
    ASSERT_EQ(BringUp(setup, false), 0);
    prompts_.ExpectMessage("factory calibration data in FLASH", plat::IDYES);
    ASSERT_EQ(Get<int16_t (*)(int16_t)>("VRN_SaveEESetup")(1), 1);
    UnloadAndDiscard();

    plat::testing::WriteTextFile(home_ / "c/vrn32/large.txt", Columns(16400));
    if (pageKept) {
        ASSERT_TRUE(plat::WritePrivateProfileString("Data1", "File", "large.txt", named.c_str()));
    } else {
        ASSERT_TRUE(std::filesystem::remove(named));
        ASSERT_TRUE(plat::WritePrivateProfileString("Data1", "File", "large.txt", fallback.c_str()));
    }
    prompts_.ExpectMessage("Too many points.\nbuffer size = 16383,\npoints read = 16400");
    ASSERT_NE(Load(), nullptr);
    EXPECT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, 1, kBoardAddress), 1);
    prompts_.VerifyAllShown();

    char saved[] = "c:\\vrn32\\saved.stp";
    Get<void (*)(char*)>("VRN_SaveSetupFile")(saved);
    char page[64] = "";
    plat::GetPrivateProfileString("Page", "Page0", "", page, sizeof page, saved);
    EXPECT_STREQ(page, "UNTITLED.RAW");
}

INSTANTIATE_TEST_SUITE_P(BoardCopy, FlashPage, ::testing::Bool());

}  // namespace
}  // namespace vrn32nt::testing
