// The SPC file-set commands against the registered TDatrix object, with their dialogs scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "FakeProgress.h"
#include "ScriptedPrompt.h"
#include "SpcFileSet.h"
#include "SpcFixture.h"
#include "SpcTraceFile.h"
#include "SpectrumResampling.h"
#include "TraceFile.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::WriteTextFile;

// One device with default settings is enough here, since these tests look at points, file names,
// messages and comments, not at what the sampling puts in the log.
TraceSampling Sampling() {
    TraceSampling s;
    s.devices = {DeviceSampling{}};
    return s;
}

class SpcFileSet : public SpcFixture {
  protected:
    // The point count comes from x, so y must hold at least as many values. A failed ASSERT leaves
    // only this helper, not the calling test, which then runs on without the file.
    void Spc(const std::string& name, const std::vector<float>& x, const std::vector<float>& y) {
        ASSERT_EQ(WriteSpcFile(*datrix_, Sampling(), x.data(), y.data(), static_cast<int>(x.size()), File(name),
                               "fixture", {}, {}, {}, {}),
                  1);
    }
    // The point count that ReadSpcPoints returns is dropped; tests that depend on it call
    // ReadSpcPoints themselves.
    std::vector<float> Y(const std::string& name) {
        std::vector<float> x, y;
        ReadSpcPoints(*datrix_, File(name), x, y);
        return y;
    }
    // Stands in for the file dialog. The names are copied into the closure, but the paths are
    // built only when the command calls it, through the captured fixture, so the result must not
    // outlive the test.
    SelectSpcFiles Selection(std::vector<std::string> names) {
        return [this, names] {
            std::vector<std::string> paths;
            for (const auto& n : names) paths.push_back(File(n));
            return std::optional(paths);
        };
    }
};

TEST_F(SpcFileSet, AverageOfSelectedFilesTakesTheLastFilesAxis) {
    Spc("a.spc", {1, 2, 3}, {1, 10, 0});
    Spc("b.spc", {1, 2, 3}, {2, 20, 0});
    Spc("c.spc", {1, 2, 3}, {6, 30, 3});
    ScriptedPrompt prompts;
    prompts.ExpectFile(File("avg.spc"));
    // notes.txt is never created, so it has to be dropped by its name before anything tries to
    // open it; the message therefore counts 3 files, not 4.
    EXPECT_EQ(AverageSpcFiles(*datrix_, Sampling(), Selection({"a.spc", "notes.txt", "b.spc", "c.spc"})),
              "Average of 3 SPC files written to " + File("avg.spc") + ".");
    std::vector<float> x, y;
    ASSERT_EQ(ReadSpcPoints(*datrix_, File("avg.spc"), x, y), 3);
    // Point by point over the three files: (1+2+6)/3 = 3, (10+20+30)/3 = 20, (0+0+3)/3 = 1.
    EXPECT_EQ(y, (std::vector<float>{3, 20, 1}));
    EXPECT_EQ(x, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(datrix_->GetComment(), "averaged spc files");
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_EQ(prompts.Seen()[0].caption, "Save Average");
}

// Values are added point by point: files on other axes are named and nothing is averaged or saved.
TEST_F(SpcFileSet, AveragesRefuseFilesOnAnotherAxis) {
    Spc("a.spc", {1, 2, 3}, {1, 10, 0});
    Spc("b.spc", {5, 6, 7}, {6, 30, 3});
    {
        ScriptedPrompt prompts;
        // The expected text need only be a part of the message shown, so the wording around it may
        // change without breaking this.
        prompts.ExpectMessage("The x axes of " + File("a.spc") + " and " + File("b.spc") + " differ");
        EXPECT_EQ(AverageSpcFiles(*datrix_, Sampling(), Selection({"a.spc", "b.spc"})), "");
    }
    // These axes share their length and first two points and differ only at the last, 3 against 4,
    // so comparing the count and the start would not tell them apart.
    Spc("s001.spc", {1, 2, 3}, {1, 1, 1});
    Spc("s002.spc", {1, 2, 4}, {2, 2, 2});
    {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("The x axes of " + File("s001.spc") + " and " + File("s002.spc") + " differ");
        // The settings go by position: files per average, first input, output name to count up
        // from, most outputs with 0 for no limit, files skipped after each block, and a flag that
        // stays false in these tests.
        AverageNumberedFiles(*datrix_, Sampling(), {2, File("s001.spc"), File("avg000.spc"), 0, 0, false});
    }
    // Numbering starts one above the given name, so the first average from avg000.spc would have
    // been avg001.spc.
    EXPECT_FALSE(plat::FileExists(File("avg001.spc")));
}

TEST_F(SpcFileSet, AverageEndsWithTheObjectsErrorOnAMissingFile) {
    Spc("a.spc", {1, 2}, {1, 1});
    ScriptedPrompt prompts;
    // Unlike differing axes, which give a message and an empty result, a file the object cannot
    // open leaves the command as an exception that the caller has to catch.
    EXPECT_THROW(AverageSpcFiles(*datrix_, Sampling(), Selection({"a.spc", "missing.spc"})), DatrixDispatchError);
    EXPECT_FALSE(plat::FileExists(File("avg.spc")));
}

TEST_F(SpcFileSet, NumberedBlocksBecomeNumberedAverages) {
    // File i holds {i, 10i}, so each average shows which files went into it: s001 and s002 give
    // 1.5 and 15, s003 and s004 give 3.5 and 35, s005 and s006 give 5.5 and 55.
    for (int i = 1; i <= 6; ++i) Spc(plat::CrtFormat("s%03d.spc", i), {1, 2}, {float(i), float(10 * i)});
    ScriptedPrompt prompts;
    EXPECT_EQ(AverageNumberedFiles(*datrix_, Sampling(), {2, File("s001.spc"), File("avg000.spc"), 0, 0, false}),
              "3 averages written, " + File("avg001.spc") + " to " + File("avg003.spc") + ".");
    EXPECT_EQ(Y("avg001.spc"), (std::vector<float>{1.5f, 15}));
    EXPECT_EQ(Y("avg002.spc"), (std::vector<float>{3.5f, 35}));
    EXPECT_EQ(Y("avg003.spc"), (std::vector<float>{5.5f, 55}));
    // The inputs end at the first missing number, s007, and no empty fourth average is written for
    // it.
    EXPECT_FALSE(plat::FileExists(File("avg004.spc")));
}

TEST_F(SpcFileSet, NumberedBlocksSkipAndStop) {
    for (int i = 1; i <= 7; ++i) Spc(plat::CrtFormat("s%03d.spc", i), {1, 2}, {float(i), 0});
    ScriptedPrompt prompts;
    // Blocks of two with one file skipped: s1-s2, s4-s5, then s7 alone, the mean of what it holds.
    AverageNumberedFiles(*datrix_, Sampling(), {2, File("s001.spc"), File("k.spc"), 0, 1, false});
    // k.spc has no digits to count up, so a six-digit number is appended, while avg000 keeps its
    // three digits. The mean is (1+2)/2 = 1.5.
    EXPECT_EQ(Y("k000001.spc")[0], 1.5f);
    EXPECT_EQ(Y("k000002.spc")[0], 4.5f);
    // The short last block is divided by the one file it holds; dividing by the block size of 2
    // would give 3.5.
    EXPECT_EQ(Y("k000003.spc")[0], 7.0f);
    // At most one output.
    AverageNumberedFiles(*datrix_, Sampling(), {2, File("s001.spc"), File("one00.spc"), 1, 0, false});
    // Without the limit of 1, seven inputs in blocks of two would have made four averages.
    EXPECT_TRUE(plat::FileExists(File("one01.spc")));
    EXPECT_FALSE(plat::FileExists(File("one02.spc")));
}

// Settings that can write nothing are said as such, never taken as a run that wrote nothing without a word.
TEST_F(SpcFileSet, NumberedAverageRefusesAnExistingOutputAndEmptySettings) {
    Spc("s001.spc", {1, 2}, {1, 1});
    // This is the first name that out00.spc leads to. Its values of 9 show at the end that the
    // refused run left the file as it was.
    Spc("out01.spc", {1, 2}, {9, 9});
    const struct {
        AverageNumberedSettings settings;
        std::string message;
    } cases[] = {
        {{1, File("s001.spc"), File("out00.spc"), 0, 0, false},
         "Output file exists.\r\n" + File("out01.spc") + " is there already"},
        {{1, File("s001.spc"), "", 0, 0, false}, "needs a start file, an output file and at least one"},
        {{-5, File("s001.spc"), File("new00.spc"), 0, 0, false}, "needs a start file"},
        {{2, "", File("new00.spc"), 0, 0, false}, "needs a start file"},
    };
    for (const auto& c : cases) {
        // A new script for each case, so that a message left over from one case cannot satisfy the
        // next.
        ScriptedPrompt prompts;
        prompts.ExpectMessage(c.message);
        // An empty result means nothing was written; the reason has already been given in the
        // message.
        EXPECT_EQ(AverageNumberedFiles(*datrix_, Sampling(), c.settings), "");
        prompts.VerifyAllShown();
    }
    EXPECT_EQ(Y("out01.spc"), (std::vector<float>{9, 9}));
    EXPECT_FALSE(plat::FileExists(File("new01.spc")));
}

TEST_F(SpcFileSet, TimestampsAreAppendedOneLineEach) {
    Spc("a.spc", {1, 2}, {1, 1});
    // A line that is there beforehand tells appending from overwriting.
    WriteTextFile(File("stamps.txt"), "earlier\n");
    ScriptedPrompt prompts;
    prompts.ExpectFile(File("stamps.txt"));
    EXPECT_EQ(SaveSpcTimestamps(*datrix_, File("graph.g01"), Selection({"a.spc"})),
              "1 time stamp appended to " + File("stamps.txt") + ".");
    const std::string text = ReadTextFile(File("stamps.txt"));
    // rfind with position 0 tests only the start of the text, so the old line must come first and
    // the new one directly after it, beginning with the full path.
    ASSERT_EQ(text.rfind("earlier\n" + File("a.spc") + "\t", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Two tabs make three columns: the path and two more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 2);
    EXPECT_EQ(prompts.Seen()[0].text, "Text (*.txt)|*.txt|All Files (*.*)|*.*||");
}

// A file that cannot take the lines is named with the reason, before any file is asked for.
TEST_F(SpcFileSet, TimestampsAFileThatCannotTakeThemIsNamed) {
    // A directory under the chosen name makes opening it for writing fail whatever rights the test
    // runs with.
    ASSERT_TRUE(std::filesystem::create_directory(File("stamps.txt")));
    ScriptedPrompt prompts;
    prompts.ExpectFile(File("stamps.txt")).ExpectMessage("The time stamps could not be appended.");
    bool asked = false;
    // The selection only records that it was called. The output is tried first, so that nobody
    // picks files for a run that cannot store its lines.
    const SelectSpcFiles select = [&asked] {
        asked = true;
        return std::optional<std::vector<std::string>>();
    };
    EXPECT_EQ(SaveSpcTimestamps(*datrix_, "", select), "");
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().back().text,
              "The time stamps could not be appended.\r\n" + File("stamps.txt") + ": Is a directory");
    EXPECT_FALSE(asked);
}

TEST_F(SpcFileSet, InterpolationReplacesEachFileByItsResampledVersion) {
    Spc("a.spc", {400, 500, 600}, {1, 2, 3});
    // Five values are passed, but only the three before the marker become the new axis; the marker
    // and the 0 after it are not points.
    const float trace0[] = {350, 450, 650, kNoValueMarker, 0};
    ScriptedPrompt prompts;
    InterpolateSpcFiles(*datrix_, Sampling(), trace0, 5, Selection({"a.spc"}));
    std::vector<float> x, y;
    // The old and the new file both have three points, so only the x values show that a.spc was
    // replaced.
    ASSERT_EQ(ReadSpcPoints(*datrix_, File("a.spc"), x, y), 3);
    EXPECT_EQ(x, (std::vector<float>{350, 450, 650}));
    // 450 lies halfway between 400 and 500 and gets 1.5; 350 and 650 lie outside the measured
    // range and get 0.
    EXPECT_EQ(y, (std::vector<float>{0, 1.5f, 0}));
    EXPECT_EQ(datrix_->GetComment(), "reinterpolated");
}

// Builds a buffered data file: start, end and step as three floats in 12 bytes, then the values at
// 4 bytes each, so nine values make 48 bytes.
std::string BufferFile(float s, float e, float d, const std::vector<float>& values) {
    std::string bytes(12 + 4 * values.size(), '\0');
    const float head[3] = {s, e, d};
    std::memcpy(bytes.data(), head, 12);
    // An empty vector may return a null data pointer, which memcpy must not be given even for a
    // length of 0.
    if (!values.empty()) std::memcpy(bytes.data() + 12, values.data(), 4 * values.size());
    return bytes;
}

TEST_F(SpcFileSet, BufferedDataBecomesNumberedAbsorbanceFiles) {
    // 400 to 500 in steps of 1 is 101 points, both ends included, so 303 values are exactly three
    // spectra.
    std::vector<float> values(303, 50.0f);
    // Percent values become absorbance, 2 - log10(v): 100 gives 0 and 10 gives 1. 0 has no
    // logarithm and is stored as 0.
    values[0] = 100;
    values[1] = 10;
    values[2] = 0;
    WriteTextFile(File("buf.sdt"), BufferFile(400, 500, 1, values));
    Spc("base000001", {1, 2}, {0, 0});  // an existing name is skipped
    ScriptedPrompt prompts;
    prompts.ExpectFile(File("buf.sdt")).ExpectFile(File("base"));
    ConvertBinaryToSpcs(*datrix_, Sampling());
    std::vector<float> x, y;
    // The first spectrum takes the chosen name unchanged; only the later ones get a number.
    ASSERT_EQ(ReadSpcPoints(*datrix_, File("base"), x, y), 101);
    EXPECT_EQ(x.front(), 400);
    EXPECT_EQ(x.back(), 500);
    EXPECT_EQ(y[0], 0);
    EXPECT_FLOAT_EQ(y[1], 1);
    EXPECT_EQ(y[2], 0);
    EXPECT_EQ(datrix_->GetComment(), "buffer");
    // base000001 was taken, so the second and third spectra move on to 000002 and 000003.
    EXPECT_EQ(ReadSpcPoints(*datrix_, File("base000002"), x, y), 101);
    EXPECT_EQ(ReadSpcPoints(*datrix_, File("base000003"), x, y), 101);
    EXPECT_FALSE(plat::FileExists(File("base000004")));
}

// Convert Binary to SPCs converts the whole spectra a buffered data file holds and says, naming the file, what
// it holds beyond them - values short of a spectrum, a value its end cuts - before a name is asked for.
TEST_F(SpcFileSet, BinaryConversionSaysWhatItDoesNotConvert) {
    // 400 to 402 in steps of 1 is 3 points, so nine values are three whole spectra.
    const std::string whole = BufferFile(400, 402, 1, std::vector<float>(9, 10.0f));
    // With 3 points to a spectrum, 10 values leave 1 over and 8 values leave 2 over after two
    // spectra. Two extra bytes are half of a 4-byte float and are reported as bytes, not as a
    // value.
    const struct {
        const char* what;
        std::string bytes;
        const char* said;  // after "<file> holds 3 whole spectra; these are not converted: "; nullptr: no word
    } cases[] = {
        {"whole spectra", whole, nullptr},
        {"a value after them", BufferFile(400, 402, 1, std::vector<float>(10, 10.0f)),
         "the 1 values after its last whole spectrum of 3 points."},
        {"two spectra and a value short", BufferFile(400, 402, 1, std::vector<float>(8, 10.0f)),
         "the 2 values after its last whole spectrum of 3 points."},
        {"cut in a value", whole + std::string(2, '\x41'), "the 2 bytes of a value its end cuts."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Existing names are skipped, so files left by the case before would shift the numbering
        // of this one.
        for (const char* name : {"base", "base000001", "base000002"}) std::filesystem::remove(File(name));
        WriteTextFile(File("buf.sdt"), c.bytes);
        ScriptedPrompt prompts;
        prompts.ExpectFile(File("buf.sdt"));
        // The expected count hangs on the word "short" in the label, so relabelling a case can
        // change what it expects.
        const int spectra = std::string(c.what).find("short") != std::string::npos ? 2 : 3;
        if (c.said)
            prompts.ExpectMessage(File("buf.sdt") + plat::CrtFormat(" holds %d whole spectra; these are not converted: ",
                                                                    spectra) + c.said);
        prompts.ExpectFile(File("base"));
        ConvertBinaryToSpcs(*datrix_, Sampling());
        prompts.VerifyAllShown();
        EXPECT_EQ(Y("base"), (std::vector<float>{1, 1, 1}));
        // Three spectra use base, base000001 and base000002; two stop at base000001.
        EXPECT_EQ(plat::FileExists(File("base000002")), spectra == 3);
    }
}

TEST_F(SpcFileSet, UnusableBufferFilesAreRefusedBeforeAnOutputNameIsAsked) {
    // Each case breaks one condition: a step that never reaches the end, 20001 points, a reversed
    // range, 8 bytes where the header needs 12, and 3 values where one spectrum needs 101.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"step 0", BufferFile(400, 500, 0, {1, 2, 3})},
        {"over 16384 points", BufferFile(0, 20000, 1, {1, 2, 3})},
        {"end before start", BufferFile(500, 400, 1, {1, 2, 3})},
        {"short header", std::string(8, '\0')},
        {"no whole spectrum", BufferFile(400, 500, 1, {1, 2, 3})},
    };
    for (const Case& c : cases) {
        WriteTextFile(File("bad.sdt"), c.bytes);
        ScriptedPrompt prompts;
        // No output name is asked for a file that gives nothing to write.
        prompts.ExpectFile(File("bad.sdt"))
            .ExpectMessage("Invalid buffered data file.\r\n" + File("bad.sdt"));
        ConvertBinaryToSpcs(*datrix_, Sampling());
        prompts.VerifyAllShown();
        EXPECT_FALSE(plat::FileExists(File("out.spc"))) << c.what;
    }
}

// Cancel on the progress dialog ends the tool before the next file: what was written is whole, the block
// or spectrum in hand is not written.
TEST_F(SpcFileSet, CancelEndsNumberedAverageAndBinaryConversionBetweenFiles) {
    for (int i = 1; i <= 6; ++i) Spc(plat::CrtFormat("s%03d.spc", i), {1, 2}, {float(i), 0});
    {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("Operation Cancelled");
        FakeProgress progress;
        progress.cancelAfter = 3;  // s001, s002 averaged and written, s003 read, then Cancel
        AverageNumberedFiles(*datrix_, Sampling(), {2, File("s001.spc"), File("avg000.spc"), 0, 0, false}, &progress);
        prompts.VerifyAllShown();
        EXPECT_EQ(Y("avg001.spc")[0], 1.5f);
        // s003 is already read but its block is not full. A lone file is averaged when the inputs
        // run out, but not after a Cancel.
        EXPECT_FALSE(plat::FileExists(File("avg002.spc")));
        // The progress total counts input files here, six, while the conversion below counts the
        // spectra to write, three.
        EXPECT_EQ(progress.log.front(), "start 6 Reading Files...");
    }
    WriteTextFile(File("buf.sdt"), BufferFile(400, 402, 1, std::vector<float>(9, 10.0f)));
    ScriptedPrompt prompts;
    prompts.ExpectFile(File("buf.sdt")).ExpectFile(File("base")).ExpectMessage("Operation Cancelled");
    FakeProgress progress;
    // One step is one written spectrum, so Cancel after two leaves base and base000001 and drops
    // the third.
    progress.cancelAfter = 2;
    ConvertBinaryToSpcs(*datrix_, Sampling(), &progress);
    prompts.VerifyAllShown();
    EXPECT_EQ(Y("base"), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(Y("base000001"), (std::vector<float>{1, 1, 1}));
    EXPECT_FALSE(plat::FileExists(File("base000002")));
    EXPECT_EQ(progress.log.front(), "start 3 Writing Files...");
    // The finish entry comes last on a cancelled run too.
    EXPECT_EQ(progress.log.back(), "finish File output complete.");
}

TEST(SpectrumResampling, LinearBetweenPointsAndZeroOutside) {
    std::vector<float> ox, oy;
    ASSERT_TRUE(InterpolateSpectrum({400, 500, 600}, {1, 2, 3}, {350, 450, 650}, ox, oy));
    EXPECT_EQ(oy, (std::vector<float>{0, 1.5f, 0}));
    // A target axis wholly outside the source still succeeds, with 0 at each point.
    ASSERT_TRUE(InterpolateSpectrum({400, 500, 600}, {1, 2, 3}, {700, 800}, ox, oy));
    EXPECT_EQ(oy, (std::vector<float>{0, 0}));
    EXPECT_EQ(ox, (std::vector<float>{700, 800}));
    // The end points belong to the range: 400 and 600 give the measured 1 and 3, not the 0 used
    // outside.
    ASSERT_TRUE(InterpolateSpectrum({400, 500, 600}, {1, 2, 3}, {400, 600}, ox, oy));
    EXPECT_EQ(oy, (std::vector<float>{1, 3}));
    // The 7 shows that a refusal, here for a source axis that runs 400, 300, 600, leaves the
    // output as it was.
    oy = {7};
    EXPECT_FALSE(InterpolateSpectrum({400, 300, 600}, {1, 2, 3}, {450}, ox, oy));
    EXPECT_EQ(oy, std::vector<float>{7});
}

}  // namespace
