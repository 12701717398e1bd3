// Profile settings in the registry store, the recent-file list, and the Qt prompt provider's conversions.
#include <gtest/gtest.h>

#include "TempHome.h"
#include "plat/Registry.h"
#include "ui/QtPrompt.h"
#include "ui/WinApp.h"

namespace ui {
namespace {

using plat::testing::TempHome;

TEST(ProfileSettings, DefaultsWhenMissingOrOfAnotherType) {
    TempHome home;
    CWinApp app("Lumo32");
    app.SetRegistryKey("VRN Lumo32");
    EXPECT_EQ(app.ProfileKeyPath("Settings"), "Software\\VRN Lumo32\\Lumo32\\Settings");
    EXPECT_EQ(app.GetProfileInt("Settings", "AutoCal", 3), 3);
    EXPECT_EQ(app.GetProfileString("Probe", "NoiseMax", "1.40"), "1.40");

    ASSERT_TRUE(app.WriteProfileInt("Settings", "AutoCal", 1));
    ASSERT_TRUE(app.WriteProfileString("Settings", "Basis", "c:\\basis.bas"));
    // Each lookup uses a different case from the write, so a store that compared names exactly
    // would return the presets, 0 and an empty string.
    EXPECT_EQ(app.GetProfileInt("SETTINGS", "autocal", 0), 1) << "sections and entries ignore case";
    EXPECT_EQ(app.GetProfileString("settings", "BASIS"), "c:\\basis.bas");
    EXPECT_EQ(app.GetProfileInt("Settings", "Basis", 9), 9) << "text is not an integer setting";
    EXPECT_EQ(app.GetProfileString("Settings", "AutoCal", "none"), "none");

    // An empty text that was stored counts as present; only a missing entry or one of another type
    // yields the caller's default.
    ASSERT_TRUE(app.WriteProfileString("Settings", "Empty", ""));
    EXPECT_EQ(app.GetProfileString("Settings", "Empty", "default"), "");
}

TEST(ProfileSettings, RecentFileListKeepsFourNewestFirst) {
    TempHome home;
    {
        // The inner scope destroys the first app before the second one loads, so the list checked
        // below must have come through the store.
        CWinApp app("Lumo32");
        app.SetRegistryKey("VRN Lumo32");
        app.LoadStdProfileSettings(4);
        // With room for four, /e.txt pushes out /a.txt and leaves e, d, c, b. /B.TXT then takes
        // the front and /b.txt is gone.
        for (const char* path : {"/a.txt", "/b.txt", "/c.txt", "/d.txt", "/e.txt", "/B.TXT"}) {
            app.AddToRecentFileList(path);
        }
        EXPECT_EQ(app.RecentFiles(), (std::vector<std::string>{"/B.TXT", "/e.txt", "/d.txt", "/c.txt"}));
    }
    CWinApp again("Lumo32");
    again.SetRegistryKey("VRN Lumo32");
    again.LoadStdProfileSettings(4);
    // Stored entries are numbered from 1, and File1 is the newest.
    EXPECT_EQ(again.GetProfileString("Recent File List", "File1"), "/B.TXT");
    EXPECT_EQ(again.RecentFiles().size(), 4u);
}

TEST(QtPrompts, FiltersBecomeQtFilters) {
    struct Case {
        const char* original;
        const char* qt;
    };
    // Each letter of a pattern becomes a two-case set, so *.txt also finds RUN.TXT. *.* turns into
    // *, which matches names without a dot too. A description without a pattern in parentheses,
    // such as Traces, gets one, with semicolons turned into spaces.
    const Case cases[] = {
        {"Configuration (*.txt)|*.txt|All Files (*.*)|*.*||",
         "Configuration (*.[tT][xX][tT]);;All Files (*)"},
        {"Setup (*.stp)|*.stp||", "Setup (*.[sS][tT][pP])"},
        {"Traces|*.asc;*.spc||", "Traces (*.[aA][sS][cC] *.[sS][pP][cC])"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertFileFilter(c.original), c.qt) << c.original;
}

TEST(QtPrompts, MessageTextsLoseCarriageReturns) {
    // Only the carriage returns go; the line feeds stay, so the blank line before c survives.
    EXPECT_EQ(PromptText("a\r\nb\r\n\nc"), "a\nb\n\nc");
}

}  // namespace
}  // namespace ui
