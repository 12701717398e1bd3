// Profile settings with their defaults, the writers, and the configuration counts start-up refuses.
#include <gtest/gtest.h>

#include "AppSettings.h"
#include "ConfigurationCheck.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Registry.h"
#include "ui/WinApp.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;

// The application's settings key, as Lumo32 sets it.
struct LumoApp : ui::CWinApp {
    // Setting the key in the constructor lets separate instances address the same stored profile,
    // so a value written through one object or by a free function can be read back through a fresh
    // LumoApp().
    LumoApp() : ui::CWinApp("Lumo32") { SetRegistryKey("VRN Lumo32"); }
};

TEST(AppSettingsRead, EmptyRegistryGivesTheBuiltInDefaults) {
    // Declared before anything reads the profile. Nothing is written to it here, so each value
    // below has to come from the reader's own fallback.
    TempHome home;
    AppSettings s = ReadAppSettings(LumoApp());
    EXPECT_EQ(s.Basis, "");
    EXPECT_EQ(s.Calversion, 0);
    EXPECT_EQ(s.AutoCal, 0);
    EXPECT_FLOAT_EQ(s.Xmax, 0.0f);
    EXPECT_FLOAT_EQ(s.IntTimeMaxRatio, 1.5f);
    EXPECT_FLOAT_EQ(s.IntTimeMinRatio, 0.5f);
    EXPECT_FLOAT_EQ(s.TECAmax, 1.4f);
    EXPECT_FLOAT_EQ(s.WavelengthMax, 1.5f);
    EXPECT_FLOAT_EQ(s.NoiseMax, 1.4f);
    EXPECT_EQ(s.LocalSpcLogDir, "c:\\Vrn32\\Log\\");
    EXPECT_EQ(s.MinLampCounts, 5000);
    EXPECT_FLOAT_EQ(s.IntTimeMax, 0.2f);
    EXPECT_FLOAT_EQ(s.RefCkMinWL, 1000.0f);
    EXPECT_FLOAT_EQ(s.RefCkMaxWL, 1600.0f);
    EXPECT_FLOAT_EQ(s.RefCkRawAuMin, 0.1f);
    EXPECT_EQ(s.MaxDarkCounts, 5000);
}

TEST(AppSettingsRead, StoredValuesWinAndFloatTextParsesLikeAtof) {
    TempHome home;
    LumoApp app;
    app.WriteProfileInt("Settings", "m_fShowDualbeamMenu", 1);
    app.WriteProfileInt("Settings", "InitRef", 2);
    // Parsing stops at the first character that cannot belong to a number, so "350.5nm" reads as
    // 350.5.
    app.WriteProfileString("Settings", "Xmin", "350.5nm");
    // Text with no leading number reads as 0 and raises no error.
    app.WriteProfileString("Settings", "Ymax", "abc");
    app.WriteProfileString("Probe", "LocalSpcLogDir", "d:\\logs\\");
    // 100 differs from the built-in 5000, so the check below passes only if the stored value is
    // really used.
    app.WriteProfileInt("Probe", "MaxDarkCounts", 100);
    AppSettings s = ReadAppSettings(app);
    EXPECT_EQ(s.ShowDualbeamMenu, 1);
    EXPECT_EQ(s.InitRef, 2);
    EXPECT_FLOAT_EQ(s.Xmin, 350.5f);
    EXPECT_FLOAT_EQ(s.Ymax, 0.0f);
    EXPECT_EQ(s.LocalSpcLogDir, "d:\\logs\\");
    EXPECT_EQ(s.MaxDarkCounts, 100);
}

TEST(AppSettingsWrite, WritersStoreSingleValues) {
    TempHome home;
    LumoApp app;
    AppSettings s;
    WriteBasisSetting(app, s, "c:\\basis\\a.bas");
    WriteHideGraph(app, s, 1);
    // The four values probe the text form: 200 gets no trailing zeros, 1100.25 keeps all six
    // significant digits, and 1e9 turns to an exponent of three digits, "1e+009". The same call
    // also sets the InitialScaleSaved flag.
    WriteInitialScale(app, s, 200.0f, 1100.25f, -0.5f, 1e9f);
    EXPECT_EQ(app.GetProfileString("Settings", "Basis"), "c:\\basis\\a.bas");
    EXPECT_EQ(app.GetProfileInt("Settings", "HideGraph", 0), 1);
    EXPECT_EQ(app.GetProfileString("Settings", "Xmin"), "200");
    EXPECT_EQ(app.GetProfileString("Settings", "Xmax"), "1100.25");
    EXPECT_EQ(app.GetProfileString("Settings", "Ymin"), "-0.5");
    EXPECT_EQ(app.GetProfileString("Settings", "Ymax"), "1e+009");
    EXPECT_EQ(app.GetProfileInt("Settings", "InitialScaleSaved", 0), 1);
    // Reading back through ReadAppSettings shows that writer and reader agree on section and value
    // name.
    EXPECT_EQ(ReadAppSettings(app).Basis, "c:\\basis\\a.bas");
}

TEST(AppSettingsWrite, RecentFileWriterCutsAt256AndReportsFailure) {
    TempHome home;
    std::string longPath(300, 'a');
    EXPECT_EQ(WriteRecentFile(longPath), 1);
    EXPECT_EQ(LumoApp().GetProfileString("Recent File List", "File1"), longPath.substr(0, 256));
    // The hook answers true for every key and value, which makes the next write fail and return 0
    // instead of 1.
    plat::SetRegistryFaultHook([](const std::string&, const std::string&) { return true; });
    EXPECT_EQ(WriteRecentFile("c:\\x.txt"), 0);
    // The hook outlives the test body, so it must be cleared or later registry writes in this
    // process would fail too. The check above is an EXPECT, so a failure there still reaches this
    // line.
    plat::SetRegistryFaultHook(nullptr);
}

TEST(ConfigurationCounts, OutOfRangeCountsAndIndicesAreRefused) {
    struct Case {
        const char* text;
        bool usable;
    };
    // Accepted are 1 to 16 sources and 1 to 32 views, and absent counts pass. A view's list of 17
    // is refused, and its indices must lie between 0 and nSources - 1: with two sources,
    // ndxSource1=1 passes and ndxSource1=2 does not.
    const Case cases[] = {
        {"[LUMO32]\nnSources=2\nnViews=1\n[View0]\nSourceListSize=2\nndxSource0=0\nndxSource1=1\n", true},
        {"[LUMO32]\n", true},
        {"[LUMO32]\nnSources=16\nnViews=32\n", true},
        {"[LUMO32]\nnSources=0\n", false},
        {"[LUMO32]\nnSources=-1\n", false},
        {"[LUMO32]\nnSources=17\n", false},
        {"[LUMO32]\nnViews=0\n", false},
        {"[LUMO32]\nnViews=33\n", false},
        {"[LUMO32]\nnSources=2\n[View0]\nSourceListSize=17\n", false},
        {"[LUMO32]\nnSources=2\n[View0]\nSourceListSize=2\nndxSource1=2\n", false},
        {"[LUMO32]\nnSources=2\n[View0]\nndxSource0=-1\n", false},
    };
    for (const Case& c : cases) {
        TempHome home;
        std::string path = home / "config.txt";
        plat::testing::WriteTextFile(path, c.text);
        ScriptedPrompt prompts;
        // The message is scripted only for refused cases, before the check that raises it.
        if (!c.usable) prompts.ExpectMessage(kIllegalConfigurationMessage);
        EXPECT_EQ(CheckConfigurationCounts(path), c.usable) << c.text;
    }
}

// A configuration emptied or overwritten with something else is named and refused, not read as all defaults
// (one device on the default setup); the file stays as it was.
TEST(ConfigurationCounts, AFileThatIsNoConfigurationIsNamed) {
    std::string garbage;
    // 131 is odd, so the low byte takes all 256 values, zero included, before repeating: 7, 138,
    // 13 and so on. The garbage is the same on every run.
    for (int i = 0; i < 600; ++i) garbage += char((i * 131 + 7) & 0xFF);
    const struct {
        // A std::string, because the garbage contains zero bytes that would cut a C string short.
        std::string text;
        const char* fault;
    } cases[] = {
        {"", "is empty"},
        {garbage, "holds no [Lumo32] section"},
        {"[Source0]\nSetupFilename=unit.stp\n", "holds no [Lumo32] section"},
    };
    for (const auto& c : cases) {
        TempHome home;
        const std::string path = home / "config.txt";
        plat::testing::WriteTextFile(path, c.text);
        ScriptedPrompt prompts;
        prompts.ExpectMessage("Configuration file " + path + " " + c.fault);
        EXPECT_FALSE(CheckConfigurationCounts(path)) << c.fault;
        EXPECT_EQ(plat::testing::ReadTextFile(path), c.text);
    }
}

}  // namespace
