// The folder picker's decisions: what Enter and "Open" do with a typed folder, and folder-name completion.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "ui/FolderDialog.h"

namespace ui {
namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
namespace fs = std::filesystem;

// The rows share one folder tree and run in order: the missing folder is first refused with No and
// must still be missing when the last row answers Yes.
TEST(FolderDialog, OpenTakesFoldersAndExplainsTheRest) {
    TempHome home;
    fs::create_directories(home / "data");
    plat::testing::WriteTextFile(home / "file.txt", "x");
    const std::string missing = home / "new/deeper";
    struct Case {
        std::string typed;
        std::string message;  // empty: no message
        // What the scripted prompt answers; it has no effect in rows without a message.
        int answer;
        // No value means that the typed folder was not accepted. That differs from an empty
        // string, which is an accepted answer to empty input.
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {home / "data", "", 0, home / "data"},
        {home / "data" + "/", "", 0, home / "data"},
        {"", "", 0, ""},
        {"\\\\", "\\\\\nThis is not a valid folder.", plat::IDOK, std::nullopt},
        {home / "file.txt", "\nThis is a file not a directory.", plat::IDOK, std::nullopt},
        {missing, missing + "\nThis folder does not exist.\n\nDo you want to create it?", plat::IDNO,
         std::nullopt},
        {missing, "This folder does not exist.", plat::IDYES, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScriptedPrompt prompts;
        if (!c.message.empty()) prompts.ExpectMessage(c.message, c.answer);
        EXPECT_EQ(AcceptFolder(c.typed), c.result);
        prompts.VerifyAllShown();
    }
    EXPECT_TRUE(fs::is_directory(missing));
}

// The answers are used in the order given. No leaves the disk untouched; the second call then
// creates the folder and returns its name without the typed trailing slash.
TEST(FolderDialog, EnterCreatesAMissingFolderOnYes) {
    TempHome home;
    const std::string missing = home / "made";
    ScriptedPrompt prompts;
    prompts.ExpectMessage(missing + "\nThis folder does not exist.", plat::IDNO)
        .ExpectMessage("This folder does not exist.", plat::IDYES);
    EXPECT_EQ(EnterFolder(missing), std::nullopt);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(EnterFolder(missing + "/"), missing);
    EXPECT_TRUE(fs::is_directory(missing));
    prompts.VerifyAllShown();
}

TEST(FolderDialog, TheOnlyMatchingFolderCompletesInTheTypedCase) {
    TempHome home;
    fs::create_directories(home / "Spectra");
    fs::create_directories(home / "setups");
    plat::testing::WriteTextFile(home / "spare.txt", "x");
    const std::string base = home.path() + "/";
    EXPECT_EQ(CompleteFolderName(base + "Sp"), std::nullopt) << "a file matches too";
    EXPECT_EQ(CompleteFolderName(base + "Spe"), base + "Spectra");
    EXPECT_EQ(CompleteFolderName(base + "SPE"), base + "SPECTRA");
    EXPECT_EQ(CompleteFolderName(base + "se"), base + "setups");
    EXPECT_EQ(CompleteFolderName(base + "x"), std::nullopt);

    // Typing in the dialog's edit completes and selects the completed part.
    CFolderDialog dialog(base, "");
    QLineEdit* edit = dialog.FolderEdit();
    edit->setText(QString::fromStdString(base + "Sp"));
    edit->setCursorPosition(edit->text().size());
    // Adding "e" at the end turns "Sp" into "Spe", the first prefix with a single match. The added
    // "ctra" stays selected, so the next key typed replaces it.
    edit->insert("e");
    EXPECT_EQ(edit->text().toStdString(), base + "Spectra");
    EXPECT_EQ(edit->selectedText().toStdString(), "ctra");
}

}  // namespace
}  // namespace ui
