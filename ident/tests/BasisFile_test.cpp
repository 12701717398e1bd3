// Basis files: save and load, target files beside the basis, the questions asked, and bad files.
#include "BasisFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Basis.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Profile.h"

namespace rexid {
namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// A trace of `points` points on 400, 401, ... whose values are exact in text (multiples of 1/8).
std::string TraceText(int points, int seed) {
    // Point j has the value (7j + 13 seed) mod 97 plus 0.125: seed 0 starts 0.125, 7.125 and seed
    // 1 starts 13.125, 20.125, so traces of different seeds cannot be mistaken for each other.
    std::string text;
    for (int j = 0; j < points; ++j) {
        // The same layout as TraceFileText writes, closing tab and CR LF included, so a saved
        // trace can be compared with this text as a whole.
        text += std::to_string(400 + j) + "\t" + std::to_string((j * 7 + seed * 13) % 97) + ".125\t\r\n";
    }
    return text;
}

// The installation's fallback: empty target entries, so the targets a basis does not have are not asked about.
std::string WriteInstalledFallback(const TempHome& home) {
    std::string text;
    // Only target sections are written. A setting missing from [Basis] is therefore missing here
    // too and still leads to a question, which the tests of the prompts rely on.
    for (int i = 0; i < kMaxTargets; ++i) text += "[Target" + std::to_string(i) + "]\r\nFilename=\r\nName=\r\n";
    WriteTextFile(home / "lib/basis.s$$", text);
    return home / "lib/basis.s$$";
}

std::string BasisText(const std::string& targets) {
    // Holds each setting a load asks about, so a test using it meets questions about targets only.
    return "[Basis]\r\nTitle=Minerals\r\nWavelenMin=400\r\nWavelenMax=450\r\nGain=1\r\nCriteria=0\r\n"
           "SignalMin=50\r\nNoiseMax=10\r\nSavitskyMethod=-1\r\nconvNumPts=25\r\n" +
           targets;
}

std::string TargetText(int index, const std::string& file, const std::string& name) {
    // The file may be a bare name, looked for beside the basis file, or a full path from another
    // machine.
    return "[Target" + std::to_string(index) + "]\r\nFilename=" + file + "\r\nName=" + name + "\r\n";
}

// Builds a basis of 50-point targets whose source files lie in src, away from the lab folder the
// tests save to. The position of a name is the seed of its trace: with {"alpha", "beta"}, beta
// holds TraceText(50, 1).
Basis MakeBasis(const TempHome& home, const std::vector<std::string>& names) {
    Basis basis;
    basis.title = "Minerals";
    // The fractions used here are exact in binary, so the tests can compare the reloaded floats
    // with EXPECT_EQ.
    basis.wavelenMin = 410.5f;
    basis.wavelenMax = 440.25f;
    basis.gain = 2;
    basis.criteria = 1;
    basis.signalMin = 50.0f;
    basis.noiseMax = 12.5f;
    basis.savitskyMethod = 3;
    basis.convNumPts = 25;
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string file = home / ("src/" + names[k] + ".dat");
        WriteTextFile(file, TraceText(50, static_cast<int>(k)));
        // EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(AddTarget(basis, file, names[k]));
    }
    return basis;
}

TEST(BasisFile, SaveLoadSaveRoundTrips) {
    TempHome home;
    ScriptedPrompt prompts;
    const std::string fallback = WriteInstalledFallback(home);
    Basis saved = MakeBasis(home, {"alpha", "beta"});
    const std::string basisFile = home / "lab/min.bas";
    // Writing an empty file first brings the lab folder into being, as a save makes none.
    WriteTextFile(basisFile, "");

    // The result is the number of targets saved, not a plain success flag.
    EXPECT_EQ(SaveBasisFile(basisFile, saved), 2);
    const std::string text = ReadTextFile(basisFile);
    EXPECT_NE(text.find("WavelenMin=410.5\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NoiseMax=12.5\r\n"), std::string::npos) << text;
    // A whole number is written with its point and no zero behind it, a form IsNumberText has to
    // accept for the reload to work.
    EXPECT_NE(text.find("SignalMin=50.\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SavitskyMethod=3\r\n"), std::string::npos) << text;
    // The entry keeps the path the target was added from, although the trace itself is copied
    // beside the basis.
    EXPECT_NE(text.find("Filename=" + home / "src/beta.dat"), std::string::npos) << text;
    EXPECT_EQ(ReadTextFile(home / "lab/alpha.dat"), TraceText(50, 0));

    Basis loaded;
    ASSERT_TRUE(LoadBasisFile(basisFile, loaded, fallback));
    EXPECT_EQ(loaded.title, "Minerals");
    EXPECT_EQ(loaded.wavelenMin, 410.5f);
    EXPECT_EQ(loaded.wavelenMax, 440.25f);
    EXPECT_EQ(loaded.gain, 2);
    EXPECT_EQ(loaded.criteria, 1);
    EXPECT_EQ(loaded.signalMin, 50.0f);
    EXPECT_EQ(loaded.noiseMax, 12.5f);
    EXPECT_EQ(loaded.savitskyMethod, 3);
    EXPECT_EQ(loaded.convNumPts, 25);
    // The best index belongs to a match, and none has been made on a freshly loaded basis.
    EXPECT_EQ(loaded.bestIndex, -1);
    ASSERT_EQ(loaded.targetCount, 2);
    EXPECT_EQ(loaded.pointCount, 50);
    EXPECT_EQ(loaded.targets[1].name, "beta");
    // The load took the copy beside the basis and not the source file named in the entry, although
    // both exist.
    EXPECT_EQ(loaded.targets[1].fileName, home / "lab/beta.dat");
    for (int j = 0; j < 50; ++j) {
        EXPECT_EQ(loaded.axis[j], saved.axis[j]);
        EXPECT_EQ(loaded.targets[0].data[j], saved.targets[0].data[j]);
        EXPECT_EQ(loaded.targets[1].data[j], saved.targets[1].data[j]);
    }

    // Saving what was loaded asks before replacing each trace file and writes the same files again.
    prompts.ExpectMessage("Replace existing file " + home / "lab/alpha.dat" + "?", plat::IDYES)
        .ExpectMessage("Replace existing file " + home / "lab/beta.dat" + "?", plat::IDYES);
    EXPECT_EQ(SaveBasisFile(basisFile, loaded), 2);
    prompts.VerifyAllShown();
    EXPECT_EQ(ReadTextFile(home / "lab/alpha.dat"), TraceText(50, 0));
    EXPECT_EQ(ReadTextFile(home / "lab/beta.dat"), TraceText(50, 1));
    EXPECT_EQ(prompts.Seen()[0].caption, "Replace File");
}

// Answering No must cost neither the user's file nor the target: the save still counts one target
// and puts its trace under the next free name.
TEST(BasisFile, ReplaceAnsweredNoKeepsTheTraceFile) {
    TempHome home;
    ScriptedPrompt prompts;
    Basis basis = MakeBasis(home, {"alpha"});
    WriteTextFile(home / "lab/alpha.dat", "kept");
    prompts.ExpectMessage("Replace existing file", plat::IDNO);
    EXPECT_EQ(SaveBasisFile(home / "lab/min.bas", basis), 1);
    EXPECT_EQ(ReadTextFile(home / "lab/alpha.dat"), "kept");
    EXPECT_EQ(plat::ReadProfileValue(home / "lab/min.bas", "Target0", "Name"), "alpha");
    // The kept file holds no trace of the target: the basis names one that does.
    EXPECT_EQ(plat::ReadProfileValue(home / "lab/min.bas", "Target0", "Filename"), home / "lab/alpha_1.dat");
    EXPECT_EQ(ReadTextFile(home / "lab/alpha_1.dat"), TraceText(50, 0));
}

// Targets added from files of one name in two folders: saved beside neither of them or beside one, each
// reloads with its own data and the user's files stay as they were.
TEST(BasisFile, TargetsOfOneFileNameEachKeepTheirOwnFile) {
    // With "lab" both targets are saved away from their sources; with "c" the basis lands beside
    // the first target's own file, whose name the second target shares.
    for (const char* folder : {"lab", "c"}) {
        SCOPED_TRACE(folder);
        TempHome home;
        ScriptedPrompt prompts;
        const std::string fallback = WriteInstalledFallback(home);
        Basis basis;
        for (int k = 0; k < 2; ++k) {
            const std::string file = home / (k == 0 ? "c/sample.dat" : "b/sample.dat");
            // The seed follows k, so swapped or overwritten traces show up in the comparisons of
            // the data.
            WriteTextFile(file, TraceText(30, k));
            ASSERT_TRUE(AddTarget(basis, file, k == 0 ? "c" : "b", true));
        }
        const std::string basisFile = home / (std::string(folder) + "/set.bas");
        // A save makes no folder: the user's is there.
        std::filesystem::create_directories(home / folder);
        EXPECT_EQ(SaveBasisFile(basisFile, basis), 2);
        prompts.VerifyAllShown();
        EXPECT_EQ(ReadTextFile(home / "c/sample.dat"), TraceText(30, 0));
        EXPECT_EQ(ReadTextFile(home / "b/sample.dat"), TraceText(30, 1));

        Basis loaded;
        ASSERT_TRUE(LoadBasisFile(basisFile, loaded, fallback));
        ASSERT_EQ(loaded.targetCount, 2);
        // With one name for both, the trace written second would have replaced the first.
        EXPECT_NE(loaded.targets[0].fileName, loaded.targets[1].fileName);
        for (int k = 0; k < 2; ++k) {
            for (int j = 0; j < 30; ++j) EXPECT_EQ(loaded.targets[k].data[j], basis.targets[k].data[j]) << k;
        }
    }
}

TEST(BasisFile, SavingFewerTargetsDropsTheSectionsOfTheOthers) {
    TempHome home;
    ScriptedPrompt prompts;
    // The second save meets the trace files written by the first and asks about replacing them.
    prompts.AnswerAllMessages(plat::IDYES);
    const std::string fallback = WriteInstalledFallback(home);
    Basis basis = MakeBasis(home, {"a", "b", "c"});
    const std::string basisFile = home / "lab/min.bas";
    std::filesystem::create_directories(home / "lab");
    SaveBasisFile(basisFile, basis);
    // Removing "b" moves "c" from index 2 to 1. A [Target2] section left by the first save would
    // bring "c" back as a third target.
    ASSERT_TRUE(DeleteTarget(basis, 1));
    EXPECT_EQ(SaveBasisFile(basisFile, basis), 2);

    // The entry has to be gone and not just empty, as an empty one would still hide the
    // fallback's.
    EXPECT_FALSE(plat::ReadProfileValue(basisFile, "Target2", "Filename"));
    Basis loaded;
    ASSERT_TRUE(LoadBasisFile(basisFile, loaded, fallback));
    ASSERT_EQ(loaded.targetCount, 2);
    EXPECT_EQ(loaded.targets[0].name, "a");
    EXPECT_EQ(loaded.targets[1].name, "c");
}

TEST(BasisFile, TargetIsTakenFromBesideTheBasisFile) {
    TempHome home;
    ScriptedPrompt prompts;
    const std::string fallback = WriteInstalledFallback(home);
    // The d folder of the temporary home stands for drive D:. The path in the entry leads nowhere,
    // so only its last part, target1.txt, can find the trace.
    WriteTextFile(home / "d/lab/set.bas", BasisText(TargetText(0, "C:\\old\\target1.txt", "One")));
    WriteTextFile(home / "d/lab/target1.txt", TraceText(20, 0));
    Basis basis;
    ASSERT_TRUE(LoadBasisFile("D:\\lab\\set.bas", basis, fallback));
    ASSERT_EQ(basis.targetCount, 1);
    // The name is built in the notation the basis path was given in, not as the resolved path.
    EXPECT_EQ(basis.targets[0].fileName, "D:\\lab\\target1.txt");
    EXPECT_EQ(basis.targets[0].name, "One");
    EXPECT_EQ(basis.pointCount, 20);
}

TEST(BasisFile, MissingTraceFileFailsTheLoad) {
    TempHome home;
    ScriptedPrompt prompts;
    const std::string fallback = WriteInstalledFallback(home);
    // The first target is good and the second has no file, so the load fails halfway through the
    // list.
    WriteTextFile(home / "lab/set.bas",
                  BasisText(TargetText(0, "a.dat", "A") + TargetText(1, "C:\\old\\target1.txt", "One")));
    WriteTextFile(home / "lab/a.dat", TraceText(20, 0));
    prompts.ExpectMessage("target1.txt not found.");
    Basis basis;
    EXPECT_FALSE(LoadBasisFile(home / "lab/set.bas", basis, fallback));
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen()[0].text, "target1.txt not found.");
    EXPECT_EQ(prompts.Seen()[0].caption, "Basis File Error");
    // A failed load leaves what it had read so far in the basis. This is why REXID_LoadBasis loads
    // into other objects before it touches the live one.
    EXPECT_EQ(basis.targetCount, 1);
}

TEST(BasisFile, TargetOfAnotherLengthIsABasisError) {
    TempHome home;
    ScriptedPrompt prompts;
    const std::string fallback = WriteInstalledFallback(home);
    // The first target fixes the point count at 20, and the second brings 21 points. All targets
    // share one axis, so the lengths have to agree.
    WriteTextFile(home / "lab/set.bas", BasisText(TargetText(0, "a.dat", "A") + TargetText(1, "b.dat", "B")));
    WriteTextFile(home / "lab/a.dat", TraceText(20, 0));
    WriteTextFile(home / "lab/b.dat", TraceText(21, 0));
    prompts.ExpectMessage("Basis Error");
    Basis basis;
    EXPECT_FALSE(LoadBasisFile(home / "lab/set.bas", basis, fallback));
    EXPECT_EQ(prompts.Seen()[0].caption, "Basis Error");
}

TEST(BasisFile, MissingBasisFileFailsWithoutAQuestion) {
    TempHome home;
    ScriptedPrompt prompts;
    Basis basis;
    // A mark to show that a load without a basis file returns before it changes anything.
    basis.title = "kept";
    EXPECT_FALSE(LoadBasisFile(home / "none.bas", basis, home / "none.s$$"));
    EXPECT_EQ(basis.title, "kept");
}

TEST(BasisFile, AsksAboutEntriesMissingFromFileAndFallback) {
    // The blocks share this home and run in order: the second uses the fallback the first wrote,
    // and the third replaces it. Each has its own script of prompts, so Seen()[0] is the first
    // message of that block.
    TempHome home;
    const std::string fallback = home / "lib/basis.s$$";
    const std::string basisFile = home / "lab/set.bas";

    {
        SCOPED_TRACE("readerror counts as missing; Yes goes on");
        ScriptedPrompt prompts;
        WriteInstalledFallback(home);
        WriteTextFile(basisFile, "[Basis]\r\nTitle=ReadError\r\nWavelenMin=400\r\nWavelenMax=450\r\nGain=1\r\n"
                                 "Criteria=0\r\nSignalMin=50\r\nNoiseMax=10\r\nSavitskyMethod=-1\r\nconvNumPts=25\r\n");
        // The question names the basis file even though the fallback was searched as well.
        prompts.ExpectMessage("File: " + basisFile + "\nSection: Basis\nEntry: Title\nNot found\n Continue ?",
                              plat::IDYES);
        Basis basis;
        EXPECT_TRUE(LoadBasisFile(basisFile, basis, fallback));
        // Yes goes on without a value: the title is empty and does not keep the "ReadError" text.
        EXPECT_EQ(basis.title, "");
        EXPECT_EQ(basis.gain, 1);
        EXPECT_EQ(prompts.Seen()[0].caption, "GetStringFromINI");
        // The mask leaves the kind of buttons and drops the icon and modality flags that
        // AskMissing adds.
        EXPECT_EQ(prompts.Seen()[0].type & plat::MB_TYPEMASK, plat::MB_YESNO);
    }
    {
        SCOPED_TRACE("No stops the load: nothing more is read or asked");
        ScriptedPrompt prompts;
        WriteTextFile(basisFile, "[Basis]\r\nTitle=T\r\nWavelenMin=400\r\n");
        // WavelenMax is the first entry that neither file has. Gain and the rest are missing too,
        // but the No keeps them from being asked about.
        prompts.ExpectMessage("Entry: WavelenMax", plat::IDNO);
        Basis basis;
        EXPECT_FALSE(LoadBasisFile(basisFile, basis, fallback));
        EXPECT_EQ(prompts.Seen()[0].caption, "GetFloatFromINI");
        // Read before the question, so it stays in the basis although the load fails.
        EXPECT_EQ(basis.wavelenMin, 400.0f);
    }
    {
        SCOPED_TRACE("the fallback file supplies what the basis file lacks");
        ScriptedPrompt prompts;
        // Gain is absent from the basis file and comes from here. The empty Filename of Target0
        // ends the list of targets without a question.
        WriteTextFile(fallback, "[Basis]\r\nGain=2\r\n[Target0]\r\nFilename=\r\n");
        WriteTextFile(basisFile, "[Basis]\r\nTitle=T\r\nWavelenMin=400\r\nWavelenMax=450\r\n"
                                 "Criteria=0\r\nSignalMin=50\r\nNoiseMax=10\r\nSavitskyMethod=-1\r\nconvNumPts=25\r\n");
        Basis basis;
        EXPECT_TRUE(LoadBasisFile(basisFile, basis, fallback));
        EXPECT_EQ(basis.gain, 2);
    }
    {
        SCOPED_TRACE("without a fallback the end of the target list is asked about");
        ScriptedPrompt prompts;
        WriteTextFile(basisFile, BasisText(""));
        // After Yes the file name is empty, which ends the list just as an empty fallback entry
        // does: the load succeeds with no targets.
        prompts.ExpectMessage("Section: Target0\nEntry: Filename", plat::IDYES);
        Basis basis;
        EXPECT_TRUE(LoadBasisFile(basisFile, basis, home / "none.s$$"));
        EXPECT_EQ(prompts.Seen()[0].caption, "GetStringFromINI");
        EXPECT_EQ(basis.targetCount, 0);
    }
}

TEST(BasisFile, BadFilesAreRefusedWithoutHarm) {
    struct BadCase {
        const char* what;
        std::string basis;
        std::string trace;  // a.dat beside it
        // Whether the load succeeds, with every question answered No.
        bool loads;
        // The target count afterwards, checked for refused files too.
        int targets;
    };
    // Far longer than a value the reader keeps and far beyond the range of an int or a float.
    const std::string huge(100000, '9');
    const std::vector<BadCase> cases = {
        {"truncated", "[Basis]\r\nTitle=Minerals\r\nWavelenMin=40", "", false, 0},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0", 24), "", false, 0},
        {"empty", "", "", false, 0},
        {"huge numbers", "[Basis]\r\nTitle=" + std::string(5000, 'T') + "\r\nWavelenMin=1e999\r\nWavelenMax=" + huge +
                             "\r\nGain=" + huge + "\r\nCriteria=-" + huge + "\r\nSignalMin=1\r\nNoiseMax=1\r\n"
                             "SavitskyMethod=1\r\nconvNumPts=" + huge + "\r\n",
         "", false, 0},  // a setting beyond the float range is no setting: named, and the load refused
        {"binary trace", BasisText(TargetText(0, "a.dat", "A")), std::string("\0\x01\x02\r\n\xff\xfe", 7), false, 0},
        {"empty trace", BasisText(TargetText(0, "a.dat", "A")), "", false, 0},
        // A target is the whole trace or none.
        {"trace longer than any", BasisText(TargetText(0, "a.dat", "A")), TraceText(kMaxPoints + 5, 0), false, 0},
        {"target name too long for a path", BasisText(TargetText(0, std::string(300, 'n') + ".dat", "A")), "",
         false, 0},
        {"more targets than fit",
         [] {
             std::string t;
             // All twelve sections name the same good trace, so the only thing wrong is their
             // number. The load keeps the first kMaxTargets and still succeeds.
             for (int i = 0; i < 12; ++i) t += TargetText(i, "a.dat", "T" + std::to_string(i));
             return BasisText(t);
         }(),
         TraceText(10, 0), true, kMaxTargets},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        ScriptedPrompt prompts;
        // No to everything ends a load at its first missing entry. The truncated file reads
        // WavelenMin as 40 and stops at WavelenMax.
        prompts.AnswerAllMessages(plat::IDNO);
        const std::string fallback = WriteInstalledFallback(home);
        WriteTextFile(home / "lab/set.bas", c.basis);
        // Written for each case, even where no target names it, in which case its content plays no
        // part.
        WriteTextFile(home / "lab/a.dat", c.trace);
        Basis basis;
        EXPECT_EQ(LoadBasisFile(home / "lab/set.bas", basis, fallback), c.loads);
        EXPECT_EQ(basis.targetCount, c.targets);
        // Holds for refused files as well: the title of 5000 letters has to be cut to the text
        // size before the load fails on a later setting.
        EXPECT_LT(basis.title.size(), kTextSize);
        EXPECT_LE(basis.pointCount, kMaxPoints);
    }
}

TEST(BasisFile, FailedWritesAreReported) {
    TempHome home;
    ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDOK);
    // A plain file under the folder's name makes each path below it fail to open, whatever rights
    // the user running the test has.
    WriteTextFile(home / "blocked", "a file where the folder should be");
    Basis basis;
    // The basis has no targets, so 0 would also be the count of a good save. The message checked
    // below is what shows the failure.
    EXPECT_EQ(SaveBasisFile(home / "blocked/min.bas", basis), 0);
    // Stops the test here if nothing was shown, as the lines below index the first message.
    ASSERT_FALSE(prompts.Seen().empty());
    // One message for the save, naming the file.
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_EQ(prompts.Seen()[0].text,
              "Unable to save the basis.\r\n" + (home / "blocked/min.bas") + ": Not a directory");
    EXPECT_EQ(prompts.Seen()[0].caption, "WriteToIniFile");
}

}  // namespace
}  // namespace rexid
