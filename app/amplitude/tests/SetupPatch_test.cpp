#include "SetupPatch.h"

#include <gtest/gtest.h>

#include <map>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/NumberText.h"
#include "plat/Profile.h"

namespace {

// A setup file with every constant off its corrected value, and keys the patch must leave alone.
const char* const kSetup =
    "[Document]\r\nTitle=unit 7\r\n[Page]\r\nPage0=spectra.r$$\r\n"
    "[Board]\r\nTitle=unit 7\r\nOffsetVoltage=1.5\r\nVoltsPerCount=0.0001\r\nSecPerCountLow=0.00002\r\n"
    "SecPerCountHigh=0.003\r\nBaseAddress=768\r\n"
    "[Setup]\r\nDllVersion=4.07\r\nMIN_OFFSET_VOLTAGE=-2\r\nMAX_OFFSET_VOLTAGE=2\r\nMIN_INT_TIME_IN_AUTO=0."
    "002\r\n"
    "MAX_INT_TIME_IN_AUTO=100\r\nMIN_INT_TIME_IN_MAN=0.00004\r\nMAX_INT_TIME_IN_MAN=100\r\nAD_Cts_Per_DA_Ct="
    "2\r\n"
    "DA_VOLTS_PER_CT=0.0001\r\nDA_GAIN=-10000\r\nDA_INTCPT=1.5\r\nMax_Int_No_Prescale=0.5\r\nIntegrationTime="
    "0.1\r\n"
    "[ReadOnly]\r\nSerialNo=7\r\n";

std::string Written(float v) {
    return plat::CrtFormat("%.10g", double(v));
}

const std::map<std::string, std::string> kCorrected = {
    {"Board/VoltsPerCount", Written(0.000076293945f)},
    {"Board/SecPerCountLow", Written(0.00001f)},
    {"Board/SecPerCountHigh", Written(0.00256f)},
    {"Setup/MIN_OFFSET_VOLTAGE", Written(-2.5f)},
    {"Setup/MAX_OFFSET_VOLTAGE", Written(2.5f)},
    {"Setup/MIN_INT_TIME_IN_AUTO", Written(0.001572f)},
    {"Setup/MAX_INT_TIME_IN_AUTO", Written(167.77475f)},
    {"Setup/MIN_INT_TIME_IN_MAN", Written(0.00003f)},
    {"Setup/MAX_INT_TIME_IN_MAN", Written(167.77475f)},
    {"Setup/AD_Cts_Per_DA_Ct", Written(1.0f)},
    {"Setup/DA_VOLTS_PER_CT", Written(0.000076293945f)},
    {"Setup/DA_GAIN", Written(-13107.2f)},
    {"Setup/DA_INTCPT", Written(1.675f)},
    {"Setup/Max_Int_No_Prescale", Written(0.65536f)},
};

std::string Value(const std::string& file, const std::string& sectionKey) {
    const size_t slash = sectionKey.find('/');
    return plat::ReadProfileValue(file, sectionKey.substr(0, slash), sectionKey.substr(slash + 1))
        .value_or("<none>");
}

TEST(SetupPatch, AnswerDecidesWhichKeysAreWritten) {
    struct Case {
        int answer;
        bool corrected;      // the table is written
        const char* offset;  // OffsetVoltage afterwards
    };
    const Case cases[] = {
        {plat::IDYES, true, "2.171398878"},
        {plat::IDNO, true, "1.5"},
        {plat::IDCANCEL, false, "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        plat::testing::TempHome home;
        const std::string file = home / "unit.stp";
        plat::testing::WriteTextFile(file, kSetup);
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectFile(file).ExpectMessage("DllVersion = 4.07\r\nOffsetVoltage = 1.500000\r\n", c.answer);
        EXPECT_EQ(PatchSetupFile(), c.answer);
        prompts.VerifyAllShown();
        ASSERT_EQ(prompts.Seen().size(), 2u);
        EXPECT_EQ(prompts.Seen()[0].caption, "Open Setup File");
        EXPECT_EQ(prompts.Seen()[0].text, "Setup (*.stp)|*.stp|All Files (*.*)|*.*||");
        EXPECT_EQ(prompts.Seen()[1].caption, "Correct Setup Variables");
        EXPECT_EQ(prompts.Seen()[1].type & plat::MB_TYPEMASK, plat::MB_YESNOCANCEL);

        if (!c.corrected) {
            EXPECT_EQ(plat::testing::ReadTextFile(file), kSetup);
            continue;
        }
        EXPECT_EQ(Value(file, "Board/OffsetVoltage"), c.offset);
        for (const auto& [key, value] : kCorrected) EXPECT_EQ(Value(file, key), value) << key;
        // Everything else stays as it was.
        EXPECT_EQ(Value(file, "Board/Title"), "unit 7");
        EXPECT_EQ(Value(file, "Board/BaseAddress"), "768");
        EXPECT_EQ(Value(file, "Setup/DllVersion"), "4.07");
        EXPECT_EQ(Value(file, "Setup/IntegrationTime"), "0.1");
        EXPECT_EQ(plat::ProfileKeyNames(file, "Board").size(), 6u);
        EXPECT_EQ(plat::ProfileKeyNames(file, "Setup").size(), 13u);
    }
}

TEST(SetupPatch, ShowsEveryValueAtItsPrecision) {
    plat::testing::TempHome home;
    const std::string file = home / "unit.stp";
    plat::testing::WriteTextFile(file, kSetup);
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("", plat::IDCANCEL);
    PatchSetupFile(file);
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_EQ(
        prompts.Seen()[0].text,
        "DllVersion = 4.07\r\nOffsetVoltage = 1.500000\r\nVoltsPerCount = 0.000100\r\n"
        "MIN_OFFSET_VOLTAGE = -2.000\r\nMAX_OFFSET_VOLTAGE = 2.000\r\nMIN_INT_TIME_IN_AUTO = 0.002000\r\n"
        "MAX_INT_TIME_IN_AUTO = 100.000000\r\nMIN_INT_TIME_IN_MAN = 0.000040\r\n"
        "MAX_INT_TIME_IN_MAN = 100.000000\r\nAD_Cts_Per_DA_Ct = 2.000000\r\nDA_VOLTS_PER_CT = 0.000100\r\n"
        "DA_GAIN = -10000.000000\r\nDA_INTCPT = 1.500000\r\nMax_Int_No_Prescale = 0.500000\r\n\r\n"
        "Select YES to write ALL corrected values, including OffsetVoltage (estimate).\r\n"
        "Select NO to write corrected values EXCEPT OffsetVoltage (keep existing value).\r\n"
        "Select CANCEL to exit without writing any values\r\n\r\n");
}

// Yes at the question goes on to the values; No ends the patch, showing nothing as read and writing nothing.
TEST(SetupPatch, MissingEntryIsAskedAboutBeforeTheValuesAreShown) {
    plat::testing::TempHome home;
    const std::string file = home / "unit.stp";
    std::string setup = kSetup;
    setup.erase(setup.find("DA_GAIN=-10000\r\n"), 16);
    {
        plat::testing::WriteTextFile(file, setup);
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Section: Setup\nEntry: DA_GAIN\nNot found", plat::IDYES)
            .ExpectMessage("DA_GAIN = 0.000000\r\n", plat::IDNO);
        EXPECT_EQ(PatchSetupFile(file), plat::IDNO);
        prompts.VerifyAllShown();
        EXPECT_EQ(Value(file, "Setup/DA_GAIN"), Written(-13107.2f));
    }
    plat::testing::WriteTextFile(file, setup);
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Entry: DA_GAIN\nNot found", plat::IDNO);
    EXPECT_EQ(PatchSetupFile(file), plat::IDCANCEL);
    prompts.VerifyAllShown();
    EXPECT_EQ(plat::testing::ReadTextFile(file), setup);
}

// A file that is no setup is refused as Open Setup refuses it, before any entry is asked about, and is not
// written: the patch once appended a setup's sections to it.
TEST(SetupPatch, FileThatIsNoSetupIsRefusedAndNotWritten) {
    plat::testing::TempHome home;
    const std::string file = home / "noise.stp";
    std::string noise;
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 131 + 7) % 251);
    plat::testing::WriteTextFile(file, noise);
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage(file + " holds no [Setup] or [Board] section: it is not a setup file.");
    EXPECT_EQ(PatchSetupFile(file), plat::IDCANCEL);
    prompts.VerifyAllShown();
    EXPECT_EQ(plat::testing::ReadTextFile(file), noise);
}

// A setup cut short (a copy that stopped part way) is refused once, by name, as the load refuses it: it was
// asked about each entry it lost and then given the corrected values, and still could not be opened.
TEST(SetupPatch, SetupCutShortIsRefusedOnceAndLeftAsItWas) {
    const std::string whole = kSetup;
    const struct {
        const char* name;
        std::string text;
        const char* says;  // the one message
    } cases[] = {
        {"cut in [Setup]", whole.substr(0, whole.find("MAX_INT_TIME_IN_MAN")),
         " lacks the sections [ReadOnly]: it is not a setup file. File not changed."},
        {"cut before [ReadOnly]", whole.substr(0, whole.find("[ReadOnly]")),
         " lacks the sections [ReadOnly]: it is not a setup file. File not changed."},
        {"without its head", whole.substr(whole.find("[Board]")),
         " lacks the sections [Document], [Page]: it is not a setup file. File not changed."},
        {"whole", whole, "DllVersion = 4.07\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::testing::TempHome home;
        const std::string file = home / "unit.stp";
        plat::testing::WriteTextFile(file, c.text);
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(c.says, plat::IDCANCEL);
        EXPECT_EQ(PatchSetupFile(file), plat::IDCANCEL);
        prompts.VerifyAllShown();
        ASSERT_EQ(prompts.Seen().size(), 1u) << prompts.Seen().back().text;
        if (c.text != whole) {
            EXPECT_EQ(prompts.Seen()[0].text, file + c.says);
            EXPECT_EQ(prompts.Seen()[0].caption, "Setup File Error");
        }
        EXPECT_EQ(plat::testing::ReadTextFile(file), c.text);
    }
}

TEST(SetupPatch, NoFileChosenWritesNothing) {
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectFile(std::nullopt);
    EXPECT_EQ(PatchSetupFile(), plat::IDCANCEL);
}

}  // namespace
