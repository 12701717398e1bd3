// The writer table: a row for every command of the tree that writes a user's file, each driven through its
// export or the program's command, over the situations a user's file meets - a file already there, one the
// user protected, a link, a folder the user may not change, a series with no name left, a name that collides
// with one of the set's own files. In every row the user's file and its set are kept or the user is asked,
// and every failure is said naming the file. The table's own check finds, through the source scan, every
// source that states a save plan or uses the platform's writer, and fails on one that no row drives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CalibratedProgram.h"
#include "CalibrationCommands.h"
#include "CalibrationDialogs.h"
#include "ContourView.h"
#include "DeviceSheet.h"
#include "DialogScript.h"
#include "DisplayWindowDlg.h"
#include "DriverTable.h"
#include "InstalledCard.h"
#include "InstrumentTestReport.h"
#include "KineticFile.h"
#include "KineticView.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ManualCalDlg.h"
#include "ManualCalibrationWalk.h"
#include "NextDialog.h"
#include "NumberedFileName.h"
#include "PlsExperimentDlg.h"
#include "PlsPredictDlg.h"
#include "ProgramFixture.h"
#include "ProgramOnSimulatedUnit.h"
#include "ProgramRooms.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "SecondaryViews.h"
#include "SimulatedProgram.h"
#include "SourceScan.h"
#include "SpcToolDlgs.h"
#include "TempHome.h"
#include "TraceLogging.h"
#include "VerificationCommands.h"
#include "ViewOptionDlgs.h"
#include "WriterRule.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "ui/CommandBoundary.h"
#include "vrn32/SetupCompanionNames.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::PromptRecord;
using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::WriteTextFile;

// What a user's file meets.
enum class Situation {
    Existing,        // a file of the user's at the name (and the rest of its set beside it)
    Protected,       // the file at the name is the user's, mode 0444
    Link,            // the name is a symbolic link to the user's file in another folder
    ReadOnlyFolder,  // a new name in a folder the user may not change
    FullSeries,      // every name of the command's numbered series is taken
    CompanionName,   // the name is one the set gives to a file of its own
    EarlierSet,      // an earlier set of the command's at the name, with more files than the new one writes
};

const char* Named(Situation s) {
    switch (s) {
        case Situation::Existing:
            return "an existing file";
        case Situation::Protected:
            return "a protected file";
        case Situation::Link:
            return "a link";
        case Situation::ReadOnlyFolder:
            return "a read-only folder";
        case Situation::FullSeries:
            return "a full series";
        case Situation::CompanionName:
            return "a name colliding with a companion";
        case Situation::EarlierSet:
            return "an earlier, larger set";
    }
    return "";
}

// How a command treats a file of the user's already at the name.
enum class WhenThere {
    Chosen,    // the name came from a file dialog, which asked: the set is replaced whole
    Asked,     // the command asks (answered No here): the set is kept
    Appended,  // the command adds to the file, keeping what it holds
    Passed,    // the command passes over a taken name to its next one: the file is kept
};

// Where a row runs: the program on a stand-in driver, on the simulated unit's real driver, or on a card
// served by the board library.
enum class Road { Program, Unit, Card };

// A row: a command that writes a user's file.
struct Writer {
    const char* command;
    std::vector<const char*> sources;  // the sources whose plan (or writer) it reaches, relative to the root
    Road road;
    std::string extension;  // of the user's file
    WhenThere there;
    std::vector<Situation> situations;
    // Runs the command so that it writes the user's file at `path`, its dialogs scripted on `prompts` (every
    // message box the row does not expect is answered by the table).
    std::function<void(const std::string& path, ScriptedPrompt& prompts)> run;
    // For a full series: makes the series taken beside `path` and gives the file whose name the message says.
    std::function<std::string(const std::string& path)> fillSeries = {};
    // For a command that writes a file of its own at a place of its own (a log): that file, else none.
    std::function<std::string()> ownFile = {};
    // The files the command reads beside the user's file, which it puts there itself: no part of the set.
    std::set<std::string> inputs = {};
    // For an earlier set: makes a set of the command's at `path` with more files than it writes, and gives
    // their names.
    std::function<std::set<std::string>(const std::string& path)> fillEarlierSet = {};
};

// Save Setup through the program's command, on a unit of either library: the chooser answered with the path,
// and with Cancel when it comes again after a companion's name is refused.
template <class FrameOf>
Writer SaveSetupRow(const char* command, std::vector<const char*> sources, Road road, FrameOf frame) {
    using S = Situation;
    return {command,
            std::move(sources),
            road,
            ".stp",
            WhenThere::Chosen,
            {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder, S::CompanionName},
            [frame](const std::string& path, ScriptedPrompt& said) {
                said.ExpectFile(path);
                if (vrn32::CompanionNamedLike(path)) said.ExpectFile(std::nullopt);
                ASSERT_TRUE(frame()->SendCommand(ID_SAVE_SETUP));
            }};
}

// The sources that write files that are no user's, with the reason; every other source that states a plan or
// uses the platform's writer needs a row.
struct NoRow {
    const char* source;
    const char* why;
};
constexpr NoRow kNoUsersFile[] = {
    {"app/devices/FirstRun.cpp", "the first start's own files below the data root"},
    {"setup/install/src/DeviceInstall.cpp", "the installer's driver copies below the data root"},
    {"driver/persistence/IniHelpers.cpp",
     "the document file, which only the build step of the shipped setups writes"},
    {"boarddriver/BoardDataFiles.cpp", "the DF1 writer, which no export or command reaches"},
    // Written key by key through the profile API.
    {"driver/persistence/DocumentFile.cpp",
     "the page document file, which only the build step of the shipped setups writes"},
    {"app/devices/tools/DefaultSetupFiles.cpp",
     "the build step writing the shipped default setups into the build"},
    {"app/core/UnitOwnSetup.cpp",
     "a unit's own setup, made once in the program folder under its serial where the unit has none"},
};

// The sources whose commands have no row yet, with what the row needs.
constexpr NoRow kNoRowYet[] = {
    {"app/amplitude/SetupPatch.cpp",
     "Patch Setup File changes entries of a whole setup where it lies, which no situation of the table makes "
     "(its setup kept whole, said by name, written through a link: in its own tests)"},
};

// ---- The profile writers: files written key by key.
// The key writers over the profile API, each in the source that defines it, and the row of the command whose
// edit gathers the keys they write: a call of one is a write of the caller's file, as the profile write is.
struct KeyWriter {
    const char* source;
    const char* functions;  // an alternation of the names it defines
    const char* reachedBy;  // the row whose command calls it
};
constexpr KeyWriter kKeyWriters[] = {
    {"driver/persistence/IniHelpers.cpp",
     "WriteToIniFile|WritePreciseToIniFile|WriteGraphRange|WriteIniFileWhole", "Save Setup"},
    {"driver/persistence/SetupKeyTable.cpp", "WriteSetupKey", "Save Setup"},
    {"app/traces/IniReaders.cpp", "WriteConfigString|WriteConfigInt|WriteConfigDouble|EditConfigFile",
     "PLS Predict, VEV file"},
    {"ident/src/IniFile.cpp", "WriteToIniFile", "REXID_SaveBasis"},
};

// A source (without its comments) writes a profile file: through the profile API or one of its key writers.
bool WritesAProfile(const std::string& text) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {"WritePrivateProfileString"};
        for (const KeyWriter& k : kKeyWriters) {
            std::istringstream alternation(k.functions);
            for (std::string name; std::getline(alternation, name, '|');) all.push_back(name);
        }
        return all;
    }();
    for (const std::string& name : names) {
        // The name first, the call only where it stands: the scan walks every source.
        if (text.find(name) == std::string::npos) continue;
        if (std::regex_search(text, std::regex("\\b" + name + "\\s*\\("))) return true;
    }
    return false;
}
// ---- End of the profile writers.

// A source states a plan, uses the platform's writer, or writes a profile file key by key.
bool WritesThroughTheWriter(const std::string& source) {
    static const std::regex writer(
        R"re(\bSavePlan\b|\b(WriteFileAtomic|AppendFileAtomic)\s*\(|\bFileReplacement\b|\bProfileFileEdit\b)re");
    const std::string text = plat::testing::WithoutComments(source);
    return std::regex_search(text, writer) || WritesAProfile(text);
}

std::string Bytes(const std::string& path) {
    return ReadTextFile(path);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether this thread may write the file, judged with its effective credentials (root's lowered overrides).
bool Writable(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Every file below `dir`, relative to it.
std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (!e.is_directory(ec)) files.insert(fs::relative(e.path(), dir).string());
    return files;
}

// The messages that name `path` as a file not written ("<path>: ..." or "<path> ..." in a failure).
bool Named(const ScriptedPrompt& said, const std::string& path) {
    for (const PromptRecord& m : said.Seen())
        if (m.kind == PromptRecord::Kind::Message && m.text.find(path) != std::string::npos) return true;
    return false;
}
bool AskedAbout(const ScriptedPrompt& said, const std::string& path) {
    for (const PromptRecord& m : said.Seen()) {
        const plat::UINT buttons = m.type & 0xF;
        if (m.kind == PromptRecord::Kind::Message && m.text.find(path) != std::string::npos &&
            (buttons == plat::MB_YESNO || buttons == plat::MB_YESNOCANCEL))
            return true;
    }
    return false;
}

// A message that is no question and names a file in `where` (a folder, or a file): a failure said. A
// command's summary of what it did names no file it could not write.
bool SaidAFailure(const ScriptedPrompt& said, const std::string& where) {
    for (const PromptRecord& m : said.Seen()) {
        const plat::UINT buttons = m.type & 0xF;
        if (m.kind == PromptRecord::Kind::Message && buttons != plat::MB_YESNO &&
            buttons != plat::MB_YESNOCANCEL && m.text.find(where) != std::string::npos)
            return true;
    }
    return false;
}

constexpr const char* kOld = "the user's own";

template <typename View>
View* FindView(CMainFrame* frame) {
    for (ui::CMDIChildWnd* child : frame->Children())
        if (auto* view = dynamic_cast<View*>(child->View())) return view;
    return nullptr;
}

// Walks one row through its situations, each in a folder of its own below `base`. The user's file is named
// "user" with the row's extension; its set is every other file the command makes beside it.
void WalkRow(const Writer& w, const std::string& base) {
    SCOPED_TRACE(w.command);
    const std::string x = w.extension;
    const std::string name = "user" + x;
    // A new file first: the command writes it without a failure, and the files it makes beside it are its
    // set.
    const std::string fresh = base + "/fresh";
    fs::create_directories(fresh);
    const std::string freshFile = w.ownFile ? w.ownFile() : fresh + "/" + name;
    std::set<std::string> set;
    {
        ScriptedPrompt said;
        said.AnswerAllMessages(plat::IDYES);
        std::error_code ec;
        fs::remove(freshFile, ec);
        w.run(freshFile, said);
        said.VerifyAllShown();
        std::string seen;
        for (const PromptRecord& m : said.Seen()) seen += "\n  " + m.caption + ": " + m.text;
        ASSERT_TRUE(fs::exists(freshFile)) << "the command wrote no new file; it showed:" << seen;
        EXPECT_FALSE(SaidAFailure(said, fresh)) << said.Seen().back().text;
        for (const std::string& f : FilesIn(fresh))
            if (f != name && !w.inputs.count(f)) set.insert(f);
    }
    ASSERT_NE(Bytes(freshFile), kOld);
    if (w.ownFile) fs::remove(freshFile);

    int index = 0;
    for (Situation s : w.situations) {
        SCOPED_TRACE(Named(s));
        const std::string dir = base + "/" + std::to_string(index++);
        fs::create_directories(dir);
        const std::string own = w.ownFile ? w.ownFile() : "";
        const std::string path = own.empty() ? dir + "/" + name : own;
        // The command's own file is taken away after each situation, for the next to make its own.
        struct TakeAway {
            std::string path;
            ~TakeAway() {
                if (path.empty()) return;
                std::error_code ec;
                fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
                fs::remove(path, ec);
            }
        } takeAway{own};
        ScriptedPrompt said;
        switch (s) {
            case Situation::Existing: {
                WriteTextFile(path, kOld);
                for (const std::string& c : set) WriteTextFile(dir + "/" + c, kOld);
                said.AnswerAllMessages(plat::IDNO);
                w.run(path, said);
                said.VerifyAllShown();
                const bool asked = AskedAbout(said, path);
                if (w.there == WhenThere::Asked || asked) {
                    EXPECT_TRUE(asked) << "the user's file was not asked about";
                    EXPECT_TRUE(Bytes(path) == kOld) << "declined, yet written";
                    for (const std::string& c : set)
                        EXPECT_TRUE(Bytes(dir + "/" + c) == kOld) << c << " of the set";
                    break;
                }
                if (w.there == WhenThere::Passed) {
                    EXPECT_TRUE(Bytes(path) == kOld) << "a taken name was written over";
                    EXPECT_FALSE(SaidAFailure(said, dir));
                } else if (w.there == WhenThere::Appended) {
                    EXPECT_EQ(Bytes(path).rfind(kOld, 0), 0u) << "what the file held is lost";
                    EXPECT_GT(Bytes(path).size(), std::string(kOld).size()) << "nothing was added";
                } else {
                    // The file dialog asked about the file; the rest of the set is replaced with it, or asked
                    // about and kept.
                    EXPECT_FALSE(SaidAFailure(said, dir));
                    EXPECT_NE(Bytes(path), kOld);
                    for (const std::string& c : set) {
                        if (AskedAbout(said, dir + "/" + c)) {
                            EXPECT_TRUE(Bytes(dir + "/" + c) == kOld) << c << " declined, yet written";
                        } else {
                            EXPECT_NE(Bytes(dir + "/" + c), kOld) << c << " is left from before";
                        }
                    }
                }
                break;
            }
            case Situation::Protected: {
                WriteTextFile(path, kOld);
                for (const std::string& c : set) WriteTextFile(dir + "/" + c, kOld);
                chmod(path.c_str(), 0444);
                said.AnswerAllMessages(plat::IDYES);
                {
                    plat::testing::WithoutFileOverride lowered;
                    ASSERT_TRUE(lowered.Lowered());
                    ASSERT_FALSE(Writable(path)) << "the file is writable: the row means nothing";
                    w.run(path, said);
                }
                said.VerifyAllShown();
                EXPECT_TRUE(Bytes(path) == kOld) << "the protected file was written";
                EXPECT_EQ(ModeOf(path), 0444u);
                for (const std::string& c : set)
                    EXPECT_TRUE(Bytes(dir + "/" + c) == kOld) << c << " of the set";
                EXPECT_TRUE(Named(said, path)) << "no message named the file";
                break;
            }
            case Situation::Link: {
                fs::create_directories(dir + "/real");
                WriteTextFile(dir + "/real/" + name, kOld);
                fs::create_symlink(own.empty() ? "real/" + name : dir + "/real/" + name, path);
                said.AnswerAllMessages(plat::IDYES);
                w.run(path, said);
                said.VerifyAllShown();
                EXPECT_FALSE(SaidAFailure(said, dir));
                EXPECT_TRUE(fs::is_symlink(path)) << "the link was replaced";
                if (w.there == WhenThere::Appended) {
                    EXPECT_EQ(Bytes(dir + "/real/" + name).rfind(kOld, 0), 0u);
                } else {
                    EXPECT_NE(Bytes(dir + "/real/" + name), kOld) << "the link's file keeps the old content";
                }
                for (const std::string& c : set) {
                    EXPECT_TRUE(fs::exists(dir + "/real/" + c))
                        << c << " is not beside the file it belongs to";
                    EXPECT_FALSE(fs::exists(dir + "/" + c)) << c << " was put beside the link";
                }
                break;
            }
            case Situation::ReadOnlyFolder: {
                fs::create_directories(dir + "/shut");
                const std::string shut = dir + "/shut/" + name;
                chmod((dir + "/shut").c_str(), 0555);
                said.AnswerAllMessages(plat::IDYES);
                {
                    plat::testing::WithoutFileOverride lowered;
                    ASSERT_TRUE(lowered.Lowered());
                    ASSERT_FALSE(Writable(dir + "/shut"));
                    w.run(shut, said);
                }
                chmod((dir + "/shut").c_str(), 0755);
                said.VerifyAllShown();
                for (const std::string& f : FilesIn(dir + "/shut"))
                    EXPECT_TRUE(w.inputs.count(f)) << f << " was made in the read-only folder";
                EXPECT_TRUE(Named(said, shut) || Named(said, dir + "/shut/")) << "no message named the file";
                break;
            }
            case Situation::FullSeries: {
                const std::string first = w.fillSeries(path);
                const std::set<std::string> before = FilesIn(dir);
                said.AnswerAllMessages(plat::IDOK);
                w.run(path, said);
                said.VerifyAllShown();
                EXPECT_TRUE(Named(said, first)) << "no message named the series";
                EXPECT_EQ(FilesIn(dir), before);
                for (const std::string& f : before)
                    EXPECT_TRUE(Bytes(dir + "/" + f) == kOld) << f << " was written";
                break;
            }
            case Situation::CompanionName: {
                // Saved under the name of one of its own files, the set would put two files into one.
                ASSERT_FALSE(set.empty()) << "the command writes no set";
                for (const std::string& c : set) {
                    if (c.rfind("user.", 0) != 0) continue;
                    SCOPED_TRACE(c);
                    const std::string collides = dir + "/a" + c.substr(4);
                    WriteTextFile(collides, kOld);
                    said.AnswerAllMessages(plat::IDYES);
                    w.run(collides, said);
                    EXPECT_TRUE(Bytes(collides) == kOld) << "the file and one of its set were put into one";
                    EXPECT_TRUE(Named(said, collides)) << "no message named the file";
                }
                said.VerifyAllShown();
                break;
            }
            case Situation::EarlierSet: {
                // Asked about: declined, the earlier set is kept whole; agreed, it is replaced whole, and
                // none of its files is left to be read as one of the new set.
                for (const int answer : {plat::IDNO, plat::IDYES}) {
                    SCOPED_TRACE(answer == plat::IDYES ? "replaced" : "kept");
                    const std::set<std::string> earlier = w.fillEarlierSet(path);
                    ScriptedPrompt asked;
                    asked.AnswerAllMessages(answer);
                    w.run(path, asked);
                    asked.VerifyAllShown();
                    EXPECT_TRUE(AskedAbout(asked, path)) << "the earlier set was not asked about";
                    EXPECT_FALSE(SaidAFailure(asked, dir));
                    if (answer == plat::IDNO) {
                        EXPECT_EQ(FilesIn(dir), earlier);
                        for (const std::string& f : earlier)
                            EXPECT_TRUE(Bytes(dir + "/" + f) == kOld) << f << " declined, yet written";
                        continue;
                    }
                    std::set<std::string> written = set;
                    written.insert(name);
                    EXPECT_EQ(FilesIn(dir), written) << "files of the earlier set are left";
                    for (const std::string& f : written) EXPECT_NE(Bytes(dir + "/" + f), kOld) << f;
                }
                break;
            }
        }
    }
}

// Writes `text` where `path` names, whatever the mode of its folder (an input a command names its file
// after).
void PutInput(const std::string& path, const std::string& text) {
    plat::testing::PutInCaseFolder(path, text);
}

// ---- The rows on the program with a stand-in driver.

constexpr int kPoints = 64;

int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    *ready = 1;
    std::strcpy(status, "Integrating ...  0.1000");
    *cycle = 0.1f;
    for (int i = 0; i < kPoints; ++i) {
        y[i] = 100.0f + static_cast<float>(i);
        x[i] = 400.0f + 2.0f * static_cast<float>(i);
    }
    *count = kPoints;
    return 1;
}

plat::TraceOpenResult Chosen(std::vector<std::string> paths) {
    plat::TraceOpenResult r;
    r.paths = std::move(paths);
    return r;
}

class WriterTable : public ProgramFixture {
  protected:
    WriterTable() {
        clearQuitRequest = true;
        spectrumFiles = true;
    }
    std::string DriverAnswers() const override {
        return "[Device0]\r\nNumPts=64\r\nIntTimeMs=100\r\nCycleMs=100\r\n";
    }
    void Started() override {
        DriverTable& t = Driver(0);
        t.VRN_Convert = Convert;
        FixedTemperatures(t);
        IdleEntries(t);
    }
    void Scan() {
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int i = 0; frame->ScanTimer() && i < 5; ++i) frame->OnTimer(kScanTimer);
    }
    // The live trace saved as an SPC file, for the commands that read one.
    std::string SpcInput() {
        const std::string path = File("input.spc");
        if (!fs::exists(path)) view->SaveTraceFile(path, 0, 1, {}, "set", true);
        return path;
    }

    void TearDown() override {
        if (rexid_.module) plat::FreeLibrary(rexid_.module);
        ProgramFixture::TearDown();
    }
    // The identification library, loaded once, with one target: the live trace saved as src/sample.dat.
    struct Rexid {
        plat::HMODULE module = nullptr;
        int (*saveBasis)(const char*) = nullptr;
        int (*addTraceToBasis)(const char*, const char*) = nullptr;
        int (*deleteTraceFromBasis)(int) = nullptr;
    };
    const Rexid& RexidWithATarget() {
        if (rexid_.module) return rexid_;
        rexid_.module = plat::LoadLibrary(REXID_FILE);
        EXPECT_NE(rexid_.module, nullptr) << plat::LastLoadError();
        rexid_.saveBasis = plat::GetProc<int (*)(const char*)>(rexid_.module, "REXID_SaveBasis");
        rexid_.addTraceToBasis =
            plat::GetProc<int (*)(const char*, const char*)>(rexid_.module, "REXID_AddTraceToBasis");
        rexid_.deleteTraceFromBasis = plat::GetProc<int (*)(int)>(rexid_.module, "REXID_DeleteTraceFromBasis");
        fs::create_directories(File("src"));
        view->SaveTraceFile(File("src/sample.dat"), 0, 1, {}, "", false);
        EXPECT_EQ(rexid_.addTraceToBasis(File("src/sample.dat").c_str(), "sample"), 1);
        return rexid_;
    }

  public:
    // The rows of this road; with no fixture, only to be read (the table's check).
    static std::vector<Writer> Rows(WriterTable* t);

  private:
    Rexid rexid_;
};

std::vector<Writer> WriterTable::Rows(WriterTable* t) {
    using S = Situation;
    const std::vector<S> all = {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder};
    std::vector<Writer> rows;
    rows.push_back({"Save Trace, ASCII",
                    {"app/traces/TraceFile.cpp"},
                    Road::Program,
                    ".dat",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt&) {
                        t->view->SaveTraceFile(path, 0, 1, {}, "", false);
                    }});
    rows.push_back({"Save Trace, SPC",
                    {"spcfile/src/SpcWriter.cpp"},
                    Road::Program,
                    ".spc",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt&) {
                        ui::RunGuarded([&] { t->view->SaveTraceFile(path, 0, 1, {}, "", true); });
                    }});
    rows.push_back({"Create Spreadsheet",
                    {"app/traces/Spreadsheet.cpp"},
                    Road::Program,
                    ".asc",
                    WhenThere::Asked,
                    all,
                    [t](const std::string& path, ScriptedPrompt&) {
                        const std::string input = t->SpcInput();
                        NextDialog<CSpreadsheetDlg> sheet([&](CSpreadsheetDlg& d) {
                            d.m_InputEdit->setText(QString::fromStdString(input));
                            d.m_OutputEdit->setText(QString::fromStdString(path));
                            d.m_SelectionRadios[0]->setChecked(true);
                            d.m_FormatRadios[3]->setChecked(true);
                            d.OnOK();
                        });
                        t->frame->SendCommand(ID_CREATE_SPREADSHEET);
                        EXPECT_TRUE(sheet.Shown());
                    }});
    rows.push_back({"Convert SPC Files to ASCII",
                    {},
                    Road::Program,
                    ".dat",
                    WhenThere::Asked,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        const std::string spc = path.substr(0, path.size() - 4) + ".spc";
                        if (!fs::exists(spc)) PutInput(spc, ReadTextFile(t->SpcInput()));
                        // Declined, it offers to write the text under another name: declined too.
                        said.ExpectTraceFiles(Chosen({spc})).ExpectFile(std::nullopt);
                        t->frame->SendCommand(ID_CONVERT_SPC_TO_ASCII);
                        said.DropUnshown();
                    }});
    rows.back().inputs = {"user.spc"};
    rows.push_back({"Average SPC Files",
                    {},
                    Road::Program,
                    ".spc",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        said.ExpectTraceFiles(Chosen({t->SpcInput()})).ExpectFile(path);
                        t->frame->SendCommand(ID_AVERAGE_SPC_FILES);
                    }});
    rows.push_back({"Save SPC Timestamps",
                    {"app/traces/FileText.cpp"},
                    Road::Program,
                    ".txt",
                    WhenThere::Appended,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        said.ExpectFile(path).ExpectTraceFiles(Chosen({t->SpcInput()}));
                        t->frame->SendCommand(ID_SAVE_SPC_TIMESTAMPS);
                        said.DropUnshown();
                    }});
    rows.push_back(
        {"Log Temperatures",
         {"app/core/MainFrame.cpp"},
         Road::Program,
         ".asc",
         WhenThere::Appended,
         {S::Existing, S::Protected, S::Link},
         [t](const std::string&, ScriptedPrompt&) {
             ASSERT_TRUE(t->frame->SendCommand(ID_LOG_TEMPERATURES));
             t->frame->OnTimer(kLogTimer);
             if (t->frame->QueryCommandUI(ID_LOG_TEMPERATURES).checked)
                 t->frame->SendCommand(ID_LOG_TEMPERATURES);
             t->clock.Advance(10'000);
         },
         {},
         [] { return plat::ResolvePath(plat::MakePath("", ProgramFolder(), "temperaturelog", ".asc")); }});
    // Trace Logging numbers its files after the root: the root user000000.dat gives user000001.dat first.
    rows.push_back({"Trace Logging",
                    {},
                    Road::Program,
                    "000001.dat",
                    WhenThere::Passed,
                    {S::Existing, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt&) {
                        TraceLoggingSettings logging = t->view->Logger().settings;
                        logging.on = true;
                        logging.rootPath = path.substr(0, path.size() - 10) + "000000.dat";
                        logging.intervalMode = 0;
                        logging.skipCounter = 0;
                        logging.maxFiles = 0;
                        logging.bufferedTraces = false;
                        t->view->SetTraceLogging(logging);
                        t->Scan();
                        logging.on = false;
                        t->view->SetTraceLogging(logging);
                    }});
    rows.push_back({"Export, data",
                    {"outside/chart/src/Chart.cpp"},
                    Road::Program,
                    ".txt",
                    WhenThere::Asked,
                    all,
                    [t](const std::string& path, ScriptedPrompt&) {
                        DialogScript dialogs;
                        dialogs.Then([path](QDialog& d) {
                            d.findChild<QRadioButton*>("data")->setChecked(true);
                            d.findChild<QLineEdit*>("path")->setText(QString::fromStdString(path));
                            d.accept();
                            // A declined question leaves the dialog up for another name.
                            if (d.isVisible()) d.reject();
                        });
                        ASSERT_TRUE(t->frame->SendCommand(ID_CHART_EXPORT));
                    }});
    rows.push_back({"Serialize Partial",
                    {"app/core/GraphFile.cpp"},
                    Road::Program,
                    ".peg",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        said.ExpectFile(path);
                        ASSERT_TRUE(t->frame->SendCommand(ID_SERIALIZE_PARTIAL));
                    }});
    rows.push_back({"Real-time view, Save Trace",
                    {"app/views/SecondaryViews.cpp"},
                    Road::Program,
                    ".txt",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        said.ExpectFile(path);
                        ExportChartData(t->view->Chart());
                    }});
    // The configuration and the graph of its view, beside it.
    rows.push_back({"Save Configuration As",
                    {"app/core/Lumo32Doc.cpp"},
                    Road::Program,
                    ".txt",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        said.ExpectFile(path);
                        ASSERT_TRUE(t->frame->SendCommand(ID_FILE_SAVE_CONFIGURATION_AS));
                    }});
    rows.push_back({"Save Line Wavelength Check Data",
                    {"app/wavelength/VerificationCommands.cpp"},
                    Road::Program,
                    ".txt",
                    WhenThere::Chosen,
                    all,
                    [](const std::string& path, ScriptedPrompt& said) {
                        said.ExpectFile(path);
                        calibration::ReportSourceVerification(
                            "HgAr", {{435.84, 3, 436.0, 0.16, 0.32, 4.0}},
                            [](const std::string&, std::string&) { return true; });
                    }});
    // The instrument tests' reports go to the next free number of their series in the test log folder.
    rows.push_back({"Instrument test report",
                    {"app/calibration/InstrumentTestReport.cpp"},
                    Road::Program,
                    "000001.txt",
                    WhenThere::Passed,
                    {S::Existing, S::ReadOnlyFolder},
                    [](const std::string& path, ScriptedPrompt&) {
                        const fs::path file(path);
                        const std::string name = file.filename().string();
                        calibration::WriteNumberedResult(file.parent_path().string() + "/",
                                                         name.substr(0, name.size() - 10) + "0.txt",
                                                         "Aborted");
                    }});
    // The CSV file is named in the experiment's settings, then written by Save CSV.
    rows.push_back({"PLS experiment, Save CSV",
                    {"app/analysis/PlsExperiment.cpp"},
                    Road::Program,
                    ".csv",
                    WhenThere::Asked,
                    all,
                    [](const std::string& path, ScriptedPrompt&) {
                        CPlsExperimentDlg dialog;
                        dialog.m_Experiment.CsvFilename = path;
                        dialog.m_Experiment.Constituents = {"water"};
                        dialog.m_Experiment.Rows = {{"a.spc", "1"}};
                        dialog.OnSaveCsv();
                    }});
    // The identification library's basis, through its exports as a program outside the suite reaches them:
    // the basis file and the trace file of each target, written beside it under the name of its source, as
    // one set.
    rows.push_back({"REXID_SaveBasis",
                    {"ident/src/BasisFile.cpp", "ident/src/TraceFile.cpp"},
                    Road::Program,
                    ".bas",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt&) {
                        const Rexid& rexid = t->RexidWithATarget();
                        // Each save starts from the target as added: a trace file kept aside under another
                        // name by an earlier run (No to replacing it) stays that target's name.
                        rexid.deleteTraceFromBasis(0);
                        EXPECT_EQ(rexid.addTraceToBasis(t->File("src/sample.dat").c_str(), "sample"), 1);
                        rexid.saveBasis(path.c_str());
                    }});
    // The views these open take the commands after them: they come last.
    rows.push_back({"Contour view, Save Square Matrix",
                    {"app/views/ContourView.cpp"},
                    Road::Program,
                    ".txt",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        if (!FindView<CContourView>(t->frame)) {
                            ASSERT_TRUE(t->frame->SendCommand(ID_OPEN_3D_VIEW));
                        }
                        said.ExpectFile(path);
                        ASSERT_TRUE(t->frame->SendCommand(ID_SAVE_SQUARE_MATRIX));
                    }});
    rows.push_back({"Open Kinetic Data, export",
                    {"app/views/KineticView.cpp"},
                    Road::Program,
                    ".asc",
                    WhenThere::Asked,
                    all,
                    [t](const std::string& path, ScriptedPrompt&) {
                        const std::string kinetic = t->File("k.dat");
                        if (!fs::exists(kinetic)) WriteKinetic(kinetic, 2, 2, 0.5f, {400, 401}, {1, 2, 3, 4});
                        DialogScript dialogs;
                        dialogs.Fill({});
                        dialogs.Fill({{"1067", kinetic}, {"1069", "400"}, {"1071", path}});
                        ASSERT_TRUE(t->frame->SendCommand(ID_OPEN_KINETIC_DATA));
                    }});
    rows.push_back({"Kinetic view, Save Trace",
                    {},
                    Road::Program,
                    ".dat",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        ASSERT_NE(FindView<CKineticView>(t->frame), nullptr);
                        DialogScript dialogs;
                        dialogs.Value(0.0f);
                        said.ExpectFile(path);
                        ASSERT_TRUE(t->frame->SendCommand(ID_SAVE_TRACE));
                    }});
    return rows;
}

// Every row on the program with a stand-in driver.
TEST_F(WriterTable, EveryCommandOnTheProgramKeepsTheUsersFiles) {
    Scan();
    for (const Writer& w : Rows(this)) {
        if (w.road != Road::Program) continue;
        WalkRow(w, File(std::string("rows/") + w.command));
    }
}

// ---- The rows on the simulated unit's real driver, through the program's commands and the driver's exports.

// A headed linearization input of 20 rows, as the linearization command reads one.
std::string LinearizationInput() {
    std::string text = "**Header\r\nIntegration Time\t0.5\r\n**HeaderEnd**\r\n";
    for (int i = 1; i <= 20; ++i) text += std::to_string(i) + "\t" + std::to_string(100 * i) + "\r\n";
    return text;
}

class WriterTableOnUnit : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override {
        ClearQuitRequest();
        if (StartOnInstalledUnit()) ScanSingle();
    }

  public:
    static std::vector<Writer> Rows(WriterTableOnUnit* t);
};

std::vector<Writer> WriterTableOnUnit::Rows(WriterTableOnUnit* t) {
    using S = Situation;
    std::vector<Writer> rows;
    rows.push_back(SaveSetupRow("Save Setup",
                                {"driver/persistence/SetupFile.cpp", "driver/persistence/TableSetupFile.cpp",
                                 "driver/persistence/SetupCompanionFiles.cpp", "driver/core/ExportsCalibration.cpp"},
                                Road::Unit, [t] { return t->frame; }));
    rows.push_back({"VRN_SaveDataFile",
                    {"driver/persistence/DataFile.cpp"},
                    Road::Unit,
                    ".dat",
                    WhenThere::Chosen,
                    {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt&) {
                        std::string name = path;
                        t->Driver(0).Call(&DriverTable::VRN_SaveDataFile, name.data(),
                                          static_cast<float*>(nullptr), 1, 0, 1);
                    }});
    // The normalised file is named after its input: the command's own file beside the user's.
    rows.push_back({"VRN_OnSaveLinNorm",
                    {"driver/core/LinearizationFiles.cpp"},
                    Road::Unit,
                    ".lin",
                    WhenThere::Chosen,
                    {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt&) {
                        std::string input = path.substr(0, path.size() - 4) + ".dat";
                        if (!fs::exists(input)) PutInput(input, LinearizationInput());
                        t->Driver(0).Call(&DriverTable::VRN_OnSaveLinNorm, input.data());
                    }});
    rows.back().inputs = {"user.dat"};
    // Auto-save is switched on by the setup's keys: a setup saved with them, opened again, then a scan.
    rows.push_back(
        {"Auto-save",
         {"driver/persistence/AutoSave.cpp"},
         Road::Unit,
         ".000",
         WhenThere::Passed,
         {S::Existing, S::FullSeries},
         [t](const std::string& path, ScriptedPrompt& said) {
             const std::string base = path.substr(0, path.size() - 4);
             const std::string setup = t->home / "autosave.stp";
             if (!fs::exists(setup)) {
                 ScriptedPrompt saving;
                 saving.ExpectFile(setup);
                 ASSERT_TRUE(t->frame->SendCommand(ID_SAVE_SETUP));
             }
             ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "AutoSaveFlag", "1", setup.c_str()));
             ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "SaveFileIntvl", "0", setup.c_str()));
             ASSERT_TRUE(
                 plat::WritePrivateProfileString("Setup", "SaveFileBegin", base.c_str(), setup.c_str()));
             said.ExpectFile(setup);
             ASSERT_TRUE(t->frame->SendCommand(ID_OPEN_SETUP));
             t->ScanSingle();
         },
         [](const std::string& path) {
             const std::string base = path.substr(0, path.size() - 4);
             for (int i = 0; i < 999; ++i) WriteTextFile(base + plat::CrtFormat(".%03i", i), kOld);
             return path;
         }});
    // Verify Hg Lines shows its report, then adds the check to the file chosen.
    rows.push_back({"Verify Hg Lines, save",
                    {"app/wavelength/LineVerification.cpp", "app/calibration/AutoCalCommands.cpp"},
                    Road::Unit,
                    ".txt",
                    WhenThere::Appended,
                    {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt& said) {
                        NextDialog<CReportDlg> report([](CReportDlg& d) { d.OnOK(); });
                        said.ExpectFile(path);
                        ASSERT_TRUE(t->frame->SendCommand(ID_VERIFY_HG_LINES));
                        EXPECT_TRUE(report.Shown());
                    }});
    // Verify Cal Source keeps its spectrum and its check log in the log folder, each at the next free number
    // of its series: the log folder is the user's file's, its report closed unsaved.
    rows.push_back({"Verify Cal Source, check log",
                    {"app/calibration/AutoCalCommands.cpp"},
                    Road::Unit,
                    ".log",
                    WhenThere::Passed,
                    {S::Existing, S::ReadOnlyFolder, S::FullSeries},
                    [t](const std::string& path, ScriptedPrompt&) {
                        t->app->m_Settings.LocalSpcLogDir = fs::path(path).parent_path().string() + "/";
                        NextDialog<CReportDlg> report([](CReportDlg& d) { d.OnCancel(); });
                        ASSERT_TRUE(t->frame->SendCommand(ID_VERIFY_CAL_SOURCE));
                        EXPECT_TRUE(report.Shown());
                    },
                    [](const std::string& path) {
                        // The first name, then the thousand numbered names after it that a run tries.
                        std::string name = path;
                        WriteTextFile(name, kOld);
                        for (int k = 0; k < 1000; ++k) {
                            MakeNumberedFileName(name);
                            WriteTextFile(name, kOld);
                        }
                        return path;
                    },
                    [t] { return t->home / "c/Vrn32/Log/WavelengthCalCheck0.log"; }});
    return rows;
}

// ---- The rows on a card served by the board library.

class WriterTableOnCard : public ::testing::Test {
  protected:
    void SetUp() override {
        app.emplace(WithProgramRooms());
        ASSERT_TRUE(app->InitInstance());
        frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        view = frame->GetActiveLumo32View();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        if (frame) app->CloseAllDocuments(true);
    }
    // A kinetic sample into `path` through the board library's exports: a second's window set up and started,
    // the board's time run until the collector holds two frames (or has filled the window and ended), then
    // stopped with saving. The collector thread is made here, with this thread's credentials.
    void KineticSample(const std::string& path) {
        const DriverTable& driver = *view->GetDocument()->Driver(0);
        ASSERT_EQ(driver.Call(&DriverTable::VRN_SetKineticMode, path.c_str(), 1, 0), 0);
        ASSERT_EQ(driver.Call(&DriverTable::VRN_StartKineticSampling), 1);
        int limit = 0, collected = 0;
        for (int tick = 0; tick < 4000 && collected < 2 &&
                           driver.Call(&DriverTable::VRN_GetKineticStatus, &limit, &collected) == 1;
             ++tick) {
            card.clock.Advance(50);
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(driver.Call(&DriverTable::VRN_EndKineticSampling, 1), 0);
        EXPECT_GT(collected, 0) << "no frame collected of " << limit;
    }
    card::InstalledCard card;
    ScriptedPrompt prompts;
    std::optional<CLumo32App> app;
    CMainFrame* frame = nullptr;
    CLumo32View* view = nullptr;

  public:
    static std::vector<Writer> Rows(WriterTableOnCard* t);
};

std::vector<Writer> WriterTableOnCard::Rows(WriterTableOnCard* t) {
    using S = Situation;
    std::vector<Writer> rows;
    rows.push_back(SaveSetupRow("Save Setup, board library", {"boarddriver/ExportsCalibration.cpp"}, Road::Card,
                                [t] { return t->frame; }));
    rows.push_back({"VRN_SaveDataFile, board library",
                    {},
                    Road::Card,
                    ".dat",
                    WhenThere::Chosen,
                    {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt&) {
                        std::string name = path;
                        t->view->GetDocument()->Driver(0)->Call(&DriverTable::VRN_SaveDataFile, name.data(),
                                                                static_cast<float*>(nullptr), 1, 0, 1);
                    }});
    // ---- The card's kinetic file: a one-second sample set up, started, and stopped with its frames saved.
    rows.push_back({"VRN_EndKineticSampling, kinetic data file",
                    {"boarddriver/KineticSampling.cpp"},
                    Road::Card,
                    ".dat",
                    WhenThere::Chosen,
                    {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt&) { t->KineticSample(path); }});
    // ---- End of the card's kinetic file.
    return rows;
}

TEST_F(WriterTableOnCard, EveryCommandOnTheCardKeepsTheUsersFiles) {
    if (HasFatalFailure()) return;
    for (const Writer& w : Rows(this)) WalkRow(w, card.home / (std::string("rows/") + w.command));
}

TEST_F(WriterTableOnUnit, EveryCommandOnTheUnitKeepsTheUsersFiles) {
    if (HasFatalFailure()) return;
    for (const Writer& w : Rows(this)) WalkRow(w, home / (std::string("rows/") + w.command));
}

// ---- The rows of Automatic Calibration, on the simulated unit: its files are written after a unit type is
// chosen and the unit's lines are found. Each file has a save dialog of its own, and a file the user cancels
// is skipped alone: each row writes one of them, the others cancelled.

class WriterTableOnAutomaticCalibration : public ProgramOnSimulatedUnit {
  protected:
    // The first run's unit on its pixels, and the lines of its internal source found with its installed
    // descriptor: they are kept for every calibration of the program run.
    void SetUp() override {
        ClearQuitRequest();
        if (!StartOnInstalledUnit()) return;
        EXPECT_EQ(RevertToPixels(InstalledDescriptorFolder() + "QZSIM2048_usb.hd", "QZSIM2048"),
                  "SIM-USB2048");
        SaveInternalSourceTrace();
        CalibrateKept().lines = {};
        ASSERT_GE(AutomaticCalibrationFromLines(false), 4u);
    }

  public:
    // Calibrate on the kept lines (cropped to 400-800 nm, or not), the question about the fit's ends answered
    // Yes, and its save dialogs - the calibration file, the output file, the cropped calibration file -
    // answered with `files` in turn.
    void Calibrate(ScriptedPrompt& said, const std::vector<std::optional<std::string>>& files, bool crop) {
        said.ExpectMessage("The fit may be off by more than a pixel where no line holds it", plat::IDYES);
        for (const std::optional<std::string>& f : files) said.ExpectFile(f);
        InAutomaticCalibration([&](CCalibrateDlg& dlg) {
            dlg.Crop()->setChecked(crop);
            dlg.CropStart()->setText("400");
            dlg.CropEnd()->setText("800");
            dlg.OnCalibrate();
        });
    }
    static std::vector<Writer> Rows(WriterTableOnAutomaticCalibration* t);
};

std::vector<Writer> WriterTableOnAutomaticCalibration::Rows(WriterTableOnAutomaticCalibration* t) {
    using S = Situation;
    const std::vector<S> all = {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder};
    std::vector<Writer> rows;
    rows.push_back({"Automatic Calibration, Save Calibration File",
                    {"app/wavelength/AutomaticCalibration.cpp", "app/wavelength/CalibrationFile.cpp"},
                    Road::Unit,
                    ".cal",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        t->Calibrate(said, {path, std::nullopt}, false);
                    }});
    rows.push_back({"Automatic Calibration, Save Output File",
                    {"app/wavelength/AutomaticCalibration.cpp"},
                    Road::Unit,
                    ".out",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        t->Calibrate(said, {std::nullopt, path}, false);
                    }});
    // Last: the cropped calibration is applied to the unit.
    rows.push_back({"Automatic Calibration, cropped calibration file",
                    {"app/wavelength/CalibrationFile.cpp"},
                    Road::Unit,
                    ".cal",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        t->Calibrate(said, {std::nullopt, std::nullopt, path}, true);
                    }});
    return rows;
}

TEST_F(WriterTableOnAutomaticCalibration, EveryFileOfAutomaticCalibrationKeepsTheUsersFiles) {
    if (HasFatalFailure()) return;
    for (const Writer& w : Rows(this)) WalkRow(w, home / (std::string("rows/") + w.command));
}

// ---- The calibration rows on the simulated unit: the amplitude set, its linearization, the manual
// calibration.

class WriterTableOnCalibration : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override {
        ClearQuitRequest();
        if (!StartOnInstalledUnit()) return;
        // The background and reference prompts of the sampling are the user's; these runs take them unasked.
        frame->SetAutoShutter(1);
        ScanSingle();
    }
    // Calibration > SMART Sample Linear Amplitude Cal... with `levels` levels, its set chosen as `path`.
    void SampleSet(const std::string& path, const char* levels, ScriptedPrompt& said) {
        NextDialog<CAmpCalDataDlg> settings([levels](CAmpCalDataDlg& d) {
            d.Levels()->setText(levels);
            d.OnOK();
        });
        said.ExpectFile(path);
        ASSERT_TRUE(frame->SendCommand(ID_SMART_SAMPLE_AMP_CAL));
        EXPECT_TRUE(settings.Shown());
    }
    // A set of kSetLevels levels sampled once, put beside `base` under its name (a folder the user may not
    // change included): the input of the linearization.
    static constexpr int kSetLevels = 12;
    void PutSampledSet(const std::string& base) {
        const std::string sampled = home / "sampled/set";
        if (!fs::exists(sampled + ".000")) {
            fs::create_directories(home / "sampled");
            ScriptedPrompt said;
            SampleSet(sampled + ".000", std::to_string(kSetLevels).c_str(), said);
            said.VerifyAllShown();
        }
        for (int k = 0; k < 2 * kSetLevels; ++k)
            PutInput(base + plat::CrtFormat(".%03i", k), ReadTextFile(sampled + plat::CrtFormat(".%03i", k)));
    }
    // Calibration > Manual Calibration... walked to Calibrate on the room light's peaks; the fit's bends are
    // accepted as a user does, and each of the dialog's save dialogs answered as `files` says.
    void CalibrateByHand(std::vector<std::optional<std::string>> files, ScriptedPrompt& said) {
        if (!peaksFound_) {
            DetectRoomLightPeaksNext();
            ASSERT_TRUE(frame->SendCommand(ID_PEAK_DETECTION));
            peaksFound_ = true;
        }
        ManualKept() = ManualCalKept{};
        said.ExpectMessage("The fit may be off by more than a pixel where no line holds it", plat::IDYES);
        for (const std::optional<std::string>& file : files) said.ExpectFile(file);
        // Not applied: each run calibrates the same axis.
        said.ExpectMessage("Would you like to apply this calibration?", plat::IDNO);
        WalkManualCalibrationNext(404.66, 404.66, [](std::string&) {});
        ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
        // No question to apply what could not be written.
        said.DropUnshown();
    }
    bool peaksFound_ = false;

  public:
    static std::vector<Writer> Rows(WriterTableOnCalibration* t);
};

std::vector<Writer> WriterTableOnCalibration::Rows(WriterTableOnCalibration* t) {
    using S = Situation;
    std::vector<Writer> rows;
    // Two levels: the level and reference files .000 to .003. An earlier set under the name goes whole with
    // the tables made from it.
    rows.push_back({"SMART Sample Linear Amplitude Cal",
                    {"app/amplitude/AmplitudeSampling.cpp", "app/amplitude/AmpCalSetOutputs.cpp"},
                    Road::Unit,
                    ".000",
                    WhenThere::Asked,
                    {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder, S::EarlierSet},
                    [t](const std::string& path, ScriptedPrompt& said) { t->SampleSet(path, "2", said); }});
    rows.back().fillEarlierSet = [](const std::string& path) {
        std::set<std::string> names;
        const fs::path base = fs::path(path).replace_extension();
        // Twelve levels, one file of them missing: the files after the gap are of the set all the same.
        for (int k = 0; k < 24; ++k)
            if (k != 9) names.insert(base.filename().string() + plat::CrtFormat(".%03i", k));
        for (const char* table : {".asc", ".evn", ".odd", ".lev"})
            names.insert(base.filename().string() + table);
        for (const std::string& n : names) WriteTextFile((base.parent_path() / n).string(), kOld);
        return names;
    };
    // The level tables and the coefficient log are named after the user's set: the command's own files beside
    // it, replaced with the linearization they come from. The tables are one set; the row's file is the third
    // of them written, the odd pixels' table.
    rows.push_back({"Save Linear Amplitude Cal Data",
                    {"app/amplitude/AmplitudeLinearization.cpp", "app/amplitude/AmpCalSetOutputs.cpp"},
                    Road::Unit,
                    ".odd",
                    WhenThere::Chosen,
                    {S::Existing, S::Protected, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt& said) {
                        const std::string base = path.substr(0, path.size() - 4);
                        t->PutSampledSet(base);
                        NextDialog<CLinearizationPixelsDlg> pixels(
                            [](CLinearizationPixelsDlg& d) { d.OnOK(); });
                        NextDialog<CDisplayWindowDlg> review([](CDisplayWindowDlg& d) { d.OnOK(); });
                        said.ExpectFile(base + ".000");
                        ASSERT_TRUE(t->frame->SendCommand(ID_SAVE_LINEAR_AMP_CAL));
                        EXPECT_TRUE(pixels.Shown());
                    }});
    for (int k = 0; k < 2 * kSetLevels; ++k) rows.back().inputs.insert(plat::CrtFormat("user.%03i", k));
    // Each file of the manual calibration has a save dialog of its own: the output file, then the calibration
    // file.
    rows.push_back({"Manual Calibration, output file",
                    {"app/caldialogs/ManualCalDlg.cpp"},
                    Road::Unit,
                    ".out",
                    WhenThere::Chosen,
                    {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt& said) {
                        t->CalibrateByHand({path, std::nullopt}, said);
                    }});
    rows.push_back({"Manual Calibration, calibration file",
                    {"app/caldialogs/ManualCalDlg.cpp"},
                    Road::Unit,
                    ".cal",
                    WhenThere::Chosen,
                    {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder},
                    [t](const std::string& path, ScriptedPrompt& said) {
                        t->CalibrateByHand({std::nullopt, path}, said);
                    }});
    return rows;
}

TEST_F(WriterTableOnCalibration, EveryCalibrationCommandKeepsTheUsersFiles) {
    if (HasFatalFailure()) return;
    for (const Writer& w : Rows(this)) WalkRow(w, home / (std::string("rows/") + w.command));
}

// ---- Create Configuration and the commands that write a user's file key by key, on the program with its
// calibration and analysis parts.

class WriterTableWithAnalysis : public CalibratedProgram {
  protected:
    WriterTableWithAnalysis() { clearQuitRequest = true; }

  public:
    static std::vector<Writer> Rows(WriterTableWithAnalysis* t);
};

std::vector<Writer> WriterTableWithAnalysis::Rows(WriterTableWithAnalysis* t) {
    using S = Situation;
    const std::vector<S> all = {S::Existing, S::Protected, S::Link, S::ReadOnlyFolder};
    std::vector<Writer> rows;
    // Create Configuration: the device sheet accepted as it opens, the file named in the save dialog.
    rows.push_back({"Create Configuration",
                    {"app/devices/ConfigurationFile.cpp"},
                    Road::Program,
                    ".txt",
                    WhenThere::Chosen,
                    all,
                    [t](const std::string& path, ScriptedPrompt& said) {
                        NextDialog<CDeviceSheet> sheet([](CDeviceSheet& d) { d.OnOK(); });
                        // Saved, it offers to use the new configuration at once: declined.
                        said.ExpectFile(path).ExpectMessage("Configuration saved.", plat::IDNO);
                        ASSERT_TRUE(t->frame->SendCommand(ID_CREATE_CONFIGURATION));
                        EXPECT_TRUE(sheet.Shown());
                        said.DropUnshown();
                    }});
    // PLS Predict names the model in the prediction component's VEV file, the user's, key by key: the file
    // keeps what it holds.
    rows.push_back({"PLS Predict, VEV file",
                    {"app/analysis/PlsPredict.cpp"},
                    Road::Program,
                    ".vev",
                    WhenThere::Appended,
                    all,
                    [t](const std::string& path, ScriptedPrompt&) {
                        const PlsResults* results = t->view->Prediction();
                        ASSERT_NE(results, nullptr);
                        // The view takes the VEV file its settings name when it is built; each situation
                        // names its own.
                        const_cast<PlsResults*>(results)->VEVFilename = path;
                        NextDialog<CPlsPredictDlg> predict([](CPlsPredictDlg& d) {
                            d.m_CalEdit->setText("model.cal");
                            d.OnOK();
                        });
                        ASSERT_TRUE(t->frame->SendCommand(ID_PLS_PREDICT));
                        EXPECT_TRUE(predict.Shown());
                    }});
    return rows;
}

TEST_F(WriterTableWithAnalysis, EveryCommandWithAnalysisKeepsTheUsersFiles) {
    if (HasFatalFailure()) return;
    for (const Writer& w : Rows(this)) WalkRow(w, File(std::string("rows/") + w.command));
}

// ---- End of Create Configuration and the key-by-key writers.

// The scan sees a file written key by key: through the profile API or a key writer over it, but not a read.
TEST(WriterTableCheck, SeesAFileWrittenKeyByKey) {
    const struct {
        const char* source;
        bool writes;
    } cases[] = {
        {"plat::WritePrivateProfileString(\"Settings\", \"CalFile\", cal, vev);", true},
        {"lumo32ini::WriteConfigDouble(path, c.section, c.key, c.value);", true},
        {"vrn32::WriteToIniFile(file, \"Setup\", key, value);", true},
        {"EditConfigFile(path, \"Patch\", [&] { return true; });", true},
        {"plat::GetPrivateProfileString(\"S\", \"K\", \"\", buffer, size, file);", false},
        {"// WritePrivateProfileString(\"S\", \"K\", v, file);\nint x = 0;", false},
        {"int WriteToIniFileCount = 0;", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WritesThroughTheWriter(c.source), c.writes) << c.source;
}

// Every source that states a save plan or uses the platform's writer is reached by a row of the table (or
// writes no user's file); a row names only sources that still write.
TEST(WriterTableCheck, EveryWritingSourceHasARow) {
    std::map<std::string, std::vector<std::string>> rowsOf;
    std::set<std::string> commands;
    for (const auto& rows :
         {WriterTable::Rows(nullptr), WriterTableOnUnit::Rows(nullptr), WriterTableOnCard::Rows(nullptr),
          WriterTableOnAutomaticCalibration::Rows(nullptr), WriterTableOnCalibration::Rows(nullptr),
          WriterTableWithAnalysis::Rows(nullptr)}) {
        for (const Writer& w : rows) {
            EXPECT_TRUE(commands.insert(w.command).second) << w.command << " has two rows";
            EXPECT_FALSE(w.situations.empty()) << w.command << " meets no situation";
            for (const char* source : w.sources) rowsOf[source].push_back(w.command);
        }
    }
    // A key writer is reached by the row of the command that calls it.
    for (const KeyWriter& k : kKeyWriters) {
        EXPECT_TRUE(commands.count(k.reachedBy)) << k.source << " names no row: " << k.reachedBy;
        rowsOf[k.source].push_back(k.reachedBy);
    }
    std::set<std::string> exempt, writing;
    for (const NoRow& n : kNoUsersFile) exempt.insert(n.source);
    for (const NoRow& n : kNoRowYet) exempt.insert(n.source);
    const int scanned = plat::testing::ForEachSource(
        LUMO_PROJECT_SOURCE_DIR, [&](const std::string& relative, const std::string& text) {
            // The platform is the writer and the plan themselves; a command states its plan outside it.
            // Headers only declare what their sources do.
            if (relative.rfind("platform/", 0) == 0 || fs::path(relative).extension() != ".cpp" ||
                !WritesThroughTheWriter(text))
                return;
            writing.insert(relative);
            if (!rowsOf.count(relative) && !exempt.count(relative))
                ADD_FAILURE() << relative
                              << " writes a file through the platform's writer, and no row of the writer "
                              << "table drives the command that does: add its row";
        });
    EXPECT_GT(scanned, 500) << "the scan did not find the sources";
    for (const auto& [source, commandsOf] : rowsOf)
        EXPECT_TRUE(writing.count(source))
            << source << " (row " << commandsOf.front() << ") no longer writes";
    for (const NoRow& n : kNoUsersFile)
        EXPECT_TRUE(writing.count(n.source)) << n.source << " no longer writes";
}

}  // namespace
