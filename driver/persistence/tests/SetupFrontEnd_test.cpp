/*
 * Tests the steps around a setup load: finding the file, reading it, setting the board's offset
 * and loading the page document the setup names. FindFile tries the path as given, then the folder
 * of the current setup, the unit folder and the working folder, and the page is looked for in a
 * similar way. The front end fails when the setup or a page of its own cannot be loaded, but goes
 * on when just the unit's default page is absent. The setup and page texts are made once by Files
 * and adapted by each test.
 */
#include "vrn32/SetupFrontEnd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "vrn32/DocumentFile.h"
#include "vrn32/SetupFile.h"

namespace vrn32 {
namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

constexpr int kPoints = 16;

std::unique_ptr<UnitState> NewUnit() {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    u->UnitFolderDrive = "c:";
    u->UnitFolderDir = "\\vrn32\\";
    // This path marks the unit's default setup; a load of it must not keep the name for later
    // saves.
    SetText(u->DefaultSetupPath, "c:\\vrn32\\setup$1.s$$");
    for (int i = 0; i < kPoints; ++i) u->Arrays.WavelengthTable[i] = 500.0f + float(i);
    return u;
}

// The texts of a whole setup file (naming the page "spectra.r$$") and of a whole page document, made once:
// every entry is its own whole-file write.
struct Fixtures {
    std::string setup, page;
};
// The texts are made on the first call and kept for the whole process. Page and setup come from
// the same unit, so they agree on the number of points.
const Fixtures& Files() {
    static Fixtures files;
    if (files.setup.empty()) {
        TempHome scratch;
        ScriptedPrompt quiet;
        auto u = NewUnit();
        u->NumPtsLive = u->NumPtsUsed = kPoints;
        // These three give the offset counts checked later: (2.5 - 0.5) * 100 = 200.
        u->OffsetVoltage = 2.5f, u->DA_INTCPT = 0.5f, u->DA_GAIN = 100.0f;
        SetText(u->PageFileName, "c:\\vrn32\\spectra.r$$");
        WriteSetupFile(*u, "c:\\vrn32\\lamp.stp");
        files.setup = ReadTextFile(scratch / "c/vrn32/lamp.stp");
        SetText(u->Documents[0]->Layout.Title.Str, "Spectra page");
        SaveDocumentFile(*u, "c:\\vrn32\\spectra.r$$", 0);
        files.page = ReadTextFile(scratch / "c/vrn32/spectra.r$$");
    }
    return files;
}

class SetupFrontEndTest : public ::testing::Test {
  protected:
    // Makes the texts before the test body runs, so that the scratch home and the quiet prompt of
    // the first call are gone when the body sets up its own.
    void SetUp() override { Files(); }
    // Returns a copy of the setup in which the Page0 line, up to its line end, names another page.
    // The shared text is not changed.
    std::string SetupNaming(const std::string& page) {
        std::string text = Files().setup;
        const size_t at = text.find("Page0=");
        text.replace(at, text.find("\r\n", at) - at, "Page0=" + page);
        return text;
    }
    TempHome home;
};

TEST_F(SetupFrontEndTest, FindFileLooksBesideTheSetupInTheUnitFolderAndTheWorkingFolder) {
    struct Case {
        const char* present;
        const char* setupPath;
        const char* given;
        const char* found;
    };
    // Each case makes one file, so the name that comes back tells which folder was hit. A path
    // that exists as given keeps its own letter case, and an empty setup path leads on to the unit
    // folder.
    const Case cases[] = {
        {"c/data/a.stp", "c:\\vrn32\\moved\\x.stp", "C:\\DATA\\A.STP", "C:\\DATA\\A.STP"},
        {"c/vrn32/moved/a.stp", "c:\\vrn32\\moved\\x.stp", "c:\\old\\a.stp", "c:\\vrn32\\moved\\a.stp"},
        {"c/vrn32/a.stp", "", "c:\\old\\a.stp", "c:\\vrn32\\a.stp"},
        {"c/vrn32/a.stp", "c:\\vrn32\\moved\\x.stp", "c:\\old\\a.stp", "c:\\vrn32\\a.stp"},
    };
    for (const Case& c : cases) {
        TempHome scratch;
        ScriptedPrompt prompts;
        WriteTextFile(scratch / c.present, "x");
        auto u = NewUnit();
        SetText(u->SetupPath, c.setupPath);
        std::string name = c.given;
        EXPECT_EQ(FindFile(*u, name, 1), 1) << c.present;
        EXPECT_EQ(name, c.found) << c.present;
    }
}

TEST_F(SetupFrontEndTest, FindFileInTheWorkingFolderGivesTheFullPath) {
    ScriptedPrompt prompts;
    WriteTextFile(home / "work/here.stp", "x");
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir((home / "work").c_str()), 0);
    auto u = NewUnit();
    std::string name = "c:\\nowhere\\here.stp";
    const int found = FindFile(*u, name, 1);
    // The old folder is restored before the results are checked, so a failed check does not leave
    // later tests in a folder that TempHome owns.
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(found, 1);
    // A hit in the working folder gives a native path, where the other folders give Windows names.
    EXPECT_EQ(name, home / "work/here.stp");
}

TEST_F(SetupFrontEndTest, AFileFoundNowhereIsReported) {
    ScriptedPrompt prompts;
    auto u = NewUnit();
    std::string name = "c:\\vrn32\\none.stp";
    // The last argument decides whether a missing file is reported: 0 only returns the failure, 1
    // also shows the message.
    EXPECT_EQ(FindFile(*u, name, 0), 0);
    // Named where it would be, not by its Windows name.
    prompts.ExpectMessage("File " + home / "c/vrn32/none.stp not found.");
    EXPECT_EQ(FindFile(*u, name, 1), 0);
    EXPECT_EQ(LoadSetupFileFrontEnd(*u, "", NoBoardLink()), 0);
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().back().caption, "FindFile");
}

// A setup moved to another folder with its page document finds the document beside it.
TEST_F(SetupFrontEndTest, MovedSetupLoadsThePageDocumentBesideIt) {
    ScriptedPrompt prompts;
    // The setup still names the page in c:\vrn32, where no such file exists, so only the search
    // beside the setup can find it.
    WriteTextFile(home / "c/moved/lamp.stp", SetupNaming("c:\\vrn32\\spectra.r$$"));
    WriteTextFile(home / "c/moved/spectra.r$$", Files().page);
    auto u = NewUnit();
    SetText(u->SetupPath, "c:\\vrn32\\lamp.stp");
    float dacVolts = 0;
    // The lambda captures nothing, so it reaches the local variable through a static pointer. The
    // pointer is set in a statement of its own because a static initializer runs only once.
    static float* seen;
    seen = &dacVolts;
    BoardLink board;
    board.setOffsetDac = [](UnitState&, float v) { *seen = v; };
    ASSERT_EQ(LoadSetupFileFrontEnd(*u, "c:\\moved\\lamp.stp", board), 1);
    EXPECT_EQ(dacVolts, 2.5f);
    EXPECT_EQ(u->OffsetCounts, 200.0f);
    EXPECT_EQ(u->PageLoaded, 1);
    EXPECT_STREQ(u->PageFileName.data(), "");  // the page is taken, its name is not kept
    EXPECT_STREQ(u->SetupPath.data(), "c:\\moved\\lamp.stp");
    EXPECT_EQ(u->SetupChanged, 0);
    EXPECT_EQ(u->CurrentDocument, 0);
    const DocumentRecord& d = *u->Documents[0];
    EXPECT_STREQ(d.Layout.Title.Str.data(), "Spectra page");
    EXPECT_EQ(d.Modified, 1);
    EXPECT_EQ(d.Traces[2].Points, kPoints);
    // No companion files were moved along, so the axis is still that of NewUnit: 500 + 3.
    EXPECT_EQ(d.Traces[2].x[3], 503.0f);
    EXPECT_EQ(d.Traces[2].y[3], 0.001f);
}

TEST_F(SetupFrontEndTest, DefaultSetupIsSavedAsUntitled) {
    ScriptedPrompt prompts;
    WriteTextFile(home / "c/vrn32/setup$1.s$$", SetupNaming(""));
    auto u = NewUnit();
    ASSERT_EQ(LoadSetupFileFrontEnd(*u, "C:\\VRN32\\SETUP$1.S$$", NoBoardLink()), 1);
    // The folder is kept as typed and only the file name changes, so a later save cannot overwrite
    // the default setup.
    EXPECT_STREQ(u->SetupPath.data(), "C:\\VRN32\\UNTITLED.STP");
    EXPECT_EQ(u->PageLoaded, 0);
}

TEST_F(SetupFrontEndTest, MissingPageFallsBackToTheDefaultPage) {
    ScriptedPrompt prompts;
    WriteTextFile(home / "c/vrn32/lamp.stp", SetupNaming("gone.r$$"));
    WriteTextFile(home / "c/vrn32/default0.r$$", Files().page);
    // The user is told about the missing page even though the default page then takes its place
    // and the load succeeds.
    prompts.ExpectMessage("File " + home / "c/vrn32/gone.r$$ not found.");
    auto u = NewUnit();
    ASSERT_EQ(LoadSetupFileFrontEnd(*u, "c:\\vrn32\\lamp.stp", NoBoardLink()), 1);
    EXPECT_EQ(u->PageLoaded, 1);
    EXPECT_STREQ(u->Documents[0]->Layout.Title.Str.data(), "Spectra page");
    prompts.VerifyAllShown();
}

// A setup saved with no page of its own names the unit's default page, which a fresh unit folder lacks: it
// reopens from wherever it was saved without a question, keeping the page in use.
TEST_F(SetupFrontEndTest, ASetupSavedWithoutAPageReopensWithoutAQuestion) {
    ScriptedPrompt prompts;
    auto u = NewUnit();
    u->NumPtsLive = u->NumPtsUsed = kPoints;
    // With no current document and no page name, the writer puts the unit's default page into
    // Page0.
    u->CurrentDocument = -1;
    u->PageFileName[0] = '\0';
    // The load builds the axis from the base table, which NewUnit leaves unset, so it needs the
    // same values before the write.
    for (int i = 0; i < kPoints; ++i) u->Arrays.BaseWavelengthTable[i] = u->Arrays.WavelengthTable[i];
    SetText(u->Documents[0]->Layout.Title.Str, "Page in use");
    WriteSetupFile(*u, "c:\\mine\\mine.stp");
    ASSERT_NE(ReadTextFile(home / "c/mine/mine.stp").find("Page0=c:\\vrn32\\Default0.r$$"), std::string::npos);
    ASSERT_FALSE(std::filesystem::exists(home / "c/vrn32/Default0.r$$"));
    EXPECT_EQ(LoadSetupFileFrontEnd(*u, "c:\\mine\\mine.stp", NoBoardLink()), 1);
    EXPECT_EQ(u->PageLoaded, 0);
    EXPECT_STREQ(u->Documents[0]->Layout.Title.Str.data(), "Page in use");
    prompts.VerifyAllShown();
}

// A page that is nowhere, with no default page to fall back on, is named once and read no further.
TEST_F(SetupFrontEndTest, APageFoundNowhereIsNamedOnceAndNotRead) {
    ScriptedPrompt prompts;
    WriteTextFile(home / "c/vrn32/lamp.stp", SetupNaming("gone.r$$"));
    prompts.ExpectMessage("File " + home / "c/vrn32/gone.r$$ not found.");
    auto u = NewUnit();
    // Here the absent page is one the setup names itself, so the load fails, unlike the test
    // above, where it was the default page.
    EXPECT_EQ(LoadSetupFileFrontEnd(*u, "c:\\vrn32\\lamp.stp", NoBoardLink()), 0);
    EXPECT_EQ(u->PageLoaded, 0);
    prompts.VerifyAllShown();
}

TEST_F(SetupFrontEndTest, APageThatDoesNotLoadFailsTheSetupLoad) {
    ScriptedPrompt prompts;
    std::string page = Files().page;
    // Both texts are 8 characters long, so the page differs from a good one in this single value,
    // which the page load refuses.
    page.replace(page.find("YUnits=0"), 8, "YUnits=7");
    WriteTextFile(home / "c/vrn32/lamp.stp", SetupNaming("bad.r$$"));
    WriteTextFile(home / "c/vrn32/bad.r$$", page);
    auto u = NewUnit();
    EXPECT_EQ(LoadSetupFileFrontEnd(*u, "c:\\vrn32\\lamp.stp", NoBoardLink()), 0);
    // The name is cleared after a failed page load as well as after a good one.
    EXPECT_STREQ(u->PageFileName.data(), "");
    EXPECT_EQ(u->PageLoaded, 0);
}

TEST_F(SetupFrontEndTest, PageDocumentsOnlyIntoOpenPages) {
    ScriptedPrompt prompts;
    WriteTextFile(home / "c/vrn32/spectra.r$$", Files().page);
    auto u = NewUnit();
    // Pages that are not open, numbers outside the range and a missing name are all refused
    // without marking the setup as changed. Page 0 is the one a new unit has open.
    EXPECT_EQ(LoadPageDocument(*u, "c:\\vrn32\\spectra.r$$", -1), 0);
    EXPECT_EQ(LoadPageDocument(*u, "", 0), 0);
    EXPECT_EQ(LoadPageDocument(*u, "c:\\vrn32\\spectra.r$$", 1), 0);
    EXPECT_EQ(LoadPageDocument(*u, "c:\\vrn32\\spectra.r$$", 8), 0);
    EXPECT_EQ(u->SetupChanged, 0);
    EXPECT_EQ(LoadPageDocument(*u, "c:\\vrn32\\spectra.r$$", 0), 1);
    // A page loaded on its own changes the setup, while one loaded along with its setup leaves the
    // flag at 0.
    EXPECT_EQ(u->SetupChanged, 1);
}

}  // namespace
}  // namespace vrn32
