/*
 * Runs PatchSetupFile on setup files in a temporary home and checks both what it asks and what it
 * leaves on disk. The tests write kSetup or a damaged form of it, script the answers before the
 * call, then read the keys back through Value and compare them with kCorrected, or compare the
 * whole text where nothing may change. The answer steers the write: Yes writes the table and
 * OffsetVoltage, No writes the table alone, and Cancel writes nothing. File modes, links and a
 * fault hook then vary how the write can land.
 */
#include "SetupPatch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "WriterRule.h"
#include "plat/FileReplacement.h"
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

// Expected text for a corrected value: the float is widened to double and printed with ten
// significant digits, so its rounding shows. 0.1f would give 0.1000000015, while -2.5f gives plain
// -2.5.
std::string Written(float v) {
    return plat::CrtFormat("%.10g", double(v));
}

// Keyed as section/entry, the form Value takes apart. OffsetVoltage is left out because whether it
// is written depends on the answer, so the tests check it separately.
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
        // Each case needs a fresh home, because a patch changes the file the next case would start
        // from.
        plat::testing::TempHome home;
        const std::string file = home / "unit.stp";
        plat::testing::WriteTextFile(file, kSetup);
        plat::testing::ScriptedPrompt prompts;
        // The scripted text is only a part of the real message, which goes on with the other
        // values and the instructions.
        prompts.ExpectFile(file).ExpectMessage("DllVersion = 4.07\r\nOffsetVoltage = 1.500000\r\n", c.answer);
        EXPECT_EQ(PatchSetupFile(), c.answer);
        prompts.VerifyAllShown();
        ASSERT_EQ(prompts.Seen().size(), 2u);
        EXPECT_EQ(prompts.Seen()[0].caption, "Open Setup File");
        EXPECT_EQ(prompts.Seen()[0].text, "Setup (*.stp)|*.stp|All Files (*.*)|*.*||");
        EXPECT_EQ(prompts.Seen()[1].caption, "Correct Setup Variables");
        // The mask keeps just the button-set bits, so an icon or default-button flag in the type
        // does not affect the comparison.
        EXPECT_EQ(prompts.Seen()[1].type & plat::MB_TYPEMASK, plat::MB_YESNOCANCEL);

        // After Cancel the file must match its old text exactly. The checks further down expect
        // corrected values, so they are skipped.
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
        // kSetup has 6 entries in [Board] and 13 in [Setup]. The same counts afterwards show that
        // values were replaced where they stood and no entry was added.
        EXPECT_EQ(plat::ProfileKeyNames(file, "Board").size(), 6u);
        EXPECT_EQ(plat::ProfileKeyNames(file, "Setup").size(), 13u);
    }
}

TEST(SetupPatch, ShowsEveryValueAtItsPrecision) {
    plat::testing::TempHome home;
    const std::string file = home / "unit.stp";
    plat::testing::WriteTextFile(file, kSetup);
    plat::testing::ScriptedPrompt prompts;
    // The empty text matches whatever message comes, so the full wording can be compared below;
    // Cancel ends the patch there.
    prompts.ExpectMessage("", plat::IDCANCEL);
    PatchSetupFile(file);
    ASSERT_EQ(prompts.Seen().size(), 1u);
    // The two offset limits show three decimals and the other numbers six, while DllVersion
    // appears as the file has it. The SecPerCount entries are corrected too but are not part of
    // this text.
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
    // 16 is the length of the whole line: 8 characters for "DA_GAIN=", 6 for "-10000" and 2 for
    // the line end. Erasing fewer would leave a stray fragment in the section.
    setup.erase(setup.find("DA_GAIN=-10000\r\n"), 16);
    {
        plat::testing::WriteTextFile(file, setup);
        plat::testing::ScriptedPrompt prompts;
        // Going on without the entry shows it as 0.000000. No at the second question holds back
        // OffsetVoltage only, so DA_GAIN is still added with its corrected value.
        prompts.ExpectMessage("Section: Setup\nEntry: DA_GAIN\nNot found", plat::IDYES)
            .ExpectMessage("DA_GAIN = 0.000000\r\n", plat::IDNO);
        EXPECT_EQ(PatchSetupFile(file), plat::IDNO);
        prompts.VerifyAllShown();
        EXPECT_EQ(Value(file, "Setup/DA_GAIN"), Written(-13107.2f));
    }
    // The first run added the entry, so the file is written again without it.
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
    // Makes a repeatable byte pattern, starting 7, 138, 18. As 251 is prime, each run of 251 bytes
    // holds every value from 0 to 250 once, zero bytes and line ends included.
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
    // Both cuts at the end lose only the [ReadOnly] heading, so they get the same message even
    // though the first also loses entries of [Setup]. The whole file is the control: it must get
    // as far as the question about the values.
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
        // Cancel matters for the whole file, which reaches the real question and must also stay
        // unchanged.
        prompts.ExpectMessage(c.says, plat::IDCANCEL);
        EXPECT_EQ(PatchSetupFile(file), plat::IDCANCEL);
        prompts.VerifyAllShown();
        ASSERT_EQ(prompts.Seen().size(), 1u) << prompts.Seen().back().text;
        // For a refused file the text is exact, the path followed by the reason. For the whole
        // file, says is only the start of a longer message.
        if (c.text != whole) {
            EXPECT_EQ(prompts.Seen()[0].text, file + c.says);
            EXPECT_EQ(prompts.Seen()[0].caption, "Setup File Error");
        }
        EXPECT_EQ(plat::testing::ReadTextFile(file), c.text);
    }
}

// The corrected values land in the setup as one, by the writer's rule: a setup the user protected is left
// whole and said once by name (it was asked about key by key, in fourteen messages naming no file); one
// behind a link is patched where it lies; one in a folder the user may not change is patched in place; and a
// setup is never left half patched (each key was put in place on its own).
TEST(SetupPatch, CorrectedValuesLandAsOneOrAreSaidOnceByName) {
    namespace fs = std::filesystem;
    enum class Meets { Plain, Protected, Link, ShutFolder, SecondPutFails };
    const struct {
        const char* name;
        Meets meets;
        bool patched;
    } cases[] = {
        {"a plain setup", Meets::Plain, true},
        {"a protected setup", Meets::Protected, false},
        {"a link to the setup", Meets::Link, true},
        {"a setup in a read-only folder", Meets::ShutFolder, true},
        {"a setup whose second replacement would fail", Meets::SecondPutFails, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::testing::TempHome home;
        fs::create_directories(home / "real");
        fs::create_directories(home / "shut");
        const std::string real =
            c.meets == Meets::ShutFolder ? home / "shut/unit.stp" : home / "real/unit.stp";
        plat::testing::WriteTextFile(real, kSetup);
        std::string chosen = real;
        // The patch is given the link while the checks read the target, so a patch that wrote a
        // new file at the link's place would be noticed.
        if (c.meets == Meets::Link) {
            chosen = home / "unit.stp";
            fs::create_symlink(real, chosen);
        }
        if (c.meets == Meets::Protected) chmod(real.c_str(), 0444);
        if (c.meets == Meets::ShutFolder) chmod((home / "shut").c_str(), 0555);
        int puts = 0;
        // Only PutInPlace steps are counted, since && skips the increment for other steps. The
        // first passes and the second would fail, so the patch succeeds only if it puts the file
        // in place once.
        if (c.meets == Meets::SecondPutFails)
            plat::SetReplacementFaultHook([&puts](const std::string&, plat::ReplacementStep step) {
                return step == plat::ReplacementStep::PutInPlace && ++puts > 1;
            });
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Select YES to write ALL", plat::IDYES);
        // Further messages are answered too, so that the checks below can count them.
        prompts.AnswerAllMessages(plat::IDOK);
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            // The return value is the user's answer, not the outcome of the write: a protected
            // setup also gives IDYES.
            EXPECT_EQ(PatchSetupFile(chosen), plat::IDYES);
        }
        // The hook holds a reference to puts, so it is removed before that variable goes out of
        // scope.
        plat::SetReplacementFaultHook(nullptr);
        // Write permission is given back so that the temporary home can be cleared.
        chmod((home / "shut").c_str(), 0755);
        prompts.VerifyAllShown();
        const std::vector<plat::testing::PromptRecord>& seen = prompts.Seen();
        ASSERT_GE(seen.size(), 1u);
        if (c.patched) {
            EXPECT_EQ(seen.size(), 1u) << seen.back().text;
            EXPECT_EQ(Value(real, "Board/OffsetVoltage"), "2.171398878");
            for (const auto& [key, value] : kCorrected) EXPECT_EQ(Value(real, key), value) << key;
            EXPECT_EQ(Value(real, "Board/BaseAddress"), "768");
        } else {
            // The two messages are the question itself and a single failure notice.
            EXPECT_EQ(seen.size(), 2u) << "one message, not one per key";
            EXPECT_EQ(seen.back().caption, "WriteToIniFile");
            EXPECT_NE(seen.back().text.find(real), std::string::npos) << seen.back().text;
            EXPECT_EQ(plat::testing::ReadTextFile(real), kSetup);
        }
        if (c.meets == Meets::Link) {
            EXPECT_TRUE(fs::is_symlink(chosen));
        }
        if (c.meets == Meets::Protected) {
            struct stat st {};
            ASSERT_EQ(stat(real.c_str(), &st), 0);
            // The mask drops the file-type bits that stat also reports; the patch must not have
            // loosened the mode.
            EXPECT_EQ(st.st_mode & 07777, 0444u);
        }
    }
}

// A setup patched already gets nothing new: protected since, it is left untouched and nothing is said.
TEST(SetupPatch, SetupPatchedAlreadyIsLeftUntouchedEvenProtected) {
    plat::testing::TempHome home;
    const std::string file = home / "unit.stp";
    plat::testing::WriteTextFile(file, kSetup);
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Select YES to write ALL", plat::IDYES);
        EXPECT_EQ(PatchSetupFile(file), plat::IDYES);
    }
    const std::string patched = plat::testing::ReadTextFile(file);
    // Shows that the first patch really changed the file; otherwise the second run would prove
    // nothing.
    ASSERT_NE(patched, kSetup);
    chmod(file.c_str(), 0444);
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Select YES to write ALL", plat::IDYES);
    {
        plat::testing::WithoutFileOverride lowered;
        ASSERT_TRUE(lowered.Lowered());
        EXPECT_EQ(PatchSetupFile(file), plat::IDYES);
    }
    prompts.VerifyAllShown();
    // The only message is the question. An attempt to write the protected file would have added a
    // failure notice.
    EXPECT_EQ(prompts.Seen().size(), 1u) << prompts.Seen().back().text;
    EXPECT_EQ(plat::testing::ReadTextFile(file), patched);
}

// Closing the file dialog without a choice counts as Cancel, and no further message is scripted.
TEST(SetupPatch, NoFileChosenWritesNothing) {
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectFile(std::nullopt);
    EXPECT_EQ(PatchSetupFile(), plat::IDCANCEL);
}

}  // namespace
