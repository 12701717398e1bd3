#include "plat/ChosenName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ScriptedPrompt.h"
#include "TempHome.h"

namespace {

using plat::ChosenName;
using plat::WhenThere;
using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// The field's name at OK against what Browse returned: only the chosen file was asked about by its dialog.
TEST(ChosenName, OnlyTheNameBrowseReturnedIsReplacedWithoutAsking) {
    TempHome home;
    std::filesystem::create_directories(home / "c/data");
    const std::string chosen = home / "c/data/x.asc";
    struct Case {
        const char* what;
        std::optional<std::string> browsed;  // what Browse returned, if it was used
        std::string field;                   // the field at OK
        WhenThere expected;
    };
    const Case cases[] = {
        {"chosen, then left as it was", chosen, chosen, WhenThere::Replace},
        {"chosen, then edited", chosen, home / "c/data/y.asc", WhenThere::Ask},
        {"chosen, then cleared", chosen, "", WhenThere::Ask},
        {"typed, no Browse", std::nullopt, chosen, WhenThere::Ask},
        // The same file the dialog asked about, typed back in its Windows form: still the user's choice.
        {"chosen, then typed back as the same file", chosen, "C:\\data\\x.asc", WhenThere::Replace},
        {"chosen, then typed as another folder's file", chosen, "C:\\x.asc", WhenThere::Ask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChosenName name;
        if (c.browsed) name.Chose(*c.browsed);
        EXPECT_EQ(name.When(c.field), c.expected);
    }
}

// A file written later by one who cannot ask: a typed name over an existing file is asked about now, and only
// then; No leaves the file as it was (the caller offers the settings again).
TEST(ChosenName, ATypedNameOverAFileIsAskedAboutNowForALaterWrite) {
    struct Case {
        const char* what;
        bool browsed;
        bool exists;
        std::optional<int> answer;  // the question's answer, when one is expected
        bool mayUse;
    };
    const Case cases[] = {
        {"typed over a file, Yes", false, true, plat::IDYES, true},
        {"typed over a file, No", false, true, plat::IDNO, false},
        {"typed, no file there", false, false, std::nullopt, true},
        {"chosen over a file: its dialog asked", true, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const std::string file = home / "k.dat";
        if (c.exists) WriteTextFile(file, "series");
        ScriptedPrompt prompts;
        if (c.answer) prompts.ExpectMessage(file + " already exists.\nDo you want to replace it?", *c.answer);
        ChosenName name;
        if (c.browsed) name.Chose(file);
        EXPECT_EQ(name.MayReplaceNow(file, "Kinetic Sample Settings"), c.mayUse);
        prompts.VerifyAllShown();
        if (c.exists) {
            EXPECT_EQ(ReadTextFile(file), "series");
        }
    }
}

}  // namespace
