// The spectrum view's trace files over a configuration opened the way start-up opens it: saving the live
// trace as a headed ASCII or SPC file and opening it back, numbered runs, the chart trace transfer, automatic
// logging on the manual clock, and the logging dialog's checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRect>
#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "GraphFile.h"
#include "LoggingDlg.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "ProgramFixture.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "TraceDisplayDlg.h"
#include "TraceFile.h"
#include "TraceLegendDlg.h"
#include "WriterRule.h"
#include "ui/CommandBoundary.h"
#include "plat/Clock.h"
#include "plat/Com.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::ReadTextFile;
using plat::testing::WriteTextFile;
namespace fs = std::filesystem;

constexpr int kPoints = 512;

float AxisAt(int i) {
    return 400.0f + 0.5f * static_cast<float>(i);
}
float ValueAt(int i) {
    return 3000.0f + static_cast<float>(i % 97);
}

int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    *ready = 1;
    std::strcpy(status, "Integrating ...  0.1000");
    *cycle = 0.1f;
    for (int i = 0; i < kPoints; ++i) {
        y[i] = ValueAt(i);
        x[i] = AxisAt(i);
    }
    *count = kPoints;
    return 1;
}

class TraceCommands : public ProgramFixture {
  protected:
    TraceCommands() { spectrumFiles = true; }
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
    std::vector<float> Trace(int t, bool y) {
        const float* data = y ? view->GetTraceY(t) : view->GetTraceX(t);
        return std::vector<float>(data, data + view->PointsPerTrace());
    }
    int Open(const std::vector<std::string>& names) {
        int last = -1;
        EXPECT_EQ(view->ManualFileOpenTrace(&names, &last), 1);
        return last;
    }
    // Open Trace of one file: refused with the reader's message naming it (refused), or read into the next
    // slot as the points x, y.
    void ExpectOpened(const std::string& name, const char* refused, const std::vector<float>& x,
                      const std::vector<float>& y) {
        const int before = view->TraceCount();
        const std::vector<std::string> names{File(name)};
        int last = -1;
        if (refused) {
            prompts.ExpectMessage("ReadAsciiFile failed.\r\n" + File(name) + ": " + refused);
            EXPECT_EQ(view->ManualFileOpenTrace(&names, &last), 0);
            EXPECT_EQ(view->TraceCount(), before);
            return;
        }
        ASSERT_EQ(view->ManualFileOpenTrace(&names, &last), 1);
        ASSERT_EQ(last, before);
        EXPECT_EQ(view->CountTracePoints(last), static_cast<int>(x.size()));
        EXPECT_EQ(std::vector<float>(view->GetTraceX(last), view->GetTraceX(last) + x.size()), x);
        EXPECT_EQ(std::vector<float>(view->GetTraceY(last), view->GetTraceY(last) + y.size()), y);
    }
};

TEST_F(TraceCommands, SavedLiveTraceOpensBackIntoTheNextSlotWithItsDataAndHeader) {
    Scan();
    ASSERT_EQ(view->CountTracePoints(0), kPoints);
    DeviceState& d = *view->CurrentDevice();
    d.ArrayC = 21.0f, d.BoardC = 30.5f;
    d.LinearizeStatus[0] = 1;  // the header states the device's own x axis
    const TraceSections sampling{true, false, false, false};
    for (const char* name : {"live.dat", "live.spc"}) {
        SCOPED_TRACE(name);
        const int slot = view->TraceCount();
        view->SaveTraceFile(File(name), 0, 1, sampling, "first light", std::strstr(name, ".spc") != nullptr);
        ASSERT_TRUE(fs::exists(File(name)));
        EXPECT_EQ(Open({File(name)}), slot);
        EXPECT_EQ(view->TraceCount(), slot + 1);
        EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), slot + 1);
        EXPECT_EQ(Trace(slot, true), Trace(0, true));
        EXPECT_EQ(Trace(slot, false), Trace(0, false));
        EXPECT_EQ(view->Slot(slot).shown, 1);
        ASSERT_EQ(view->Headers().size(), static_cast<size_t>(slot + 1));
        const TraceHeader& h = view->Headers()[slot];
        EXPECT_EQ(h.identity.Comment, "first light");
        EXPECT_EQ(h.acquisition.DeviceNum, view->CurrentDevice()->DeviceNum);
        EXPECT_EQ(h.acquisition.ArrayDegC, 21.0f);
        EXPECT_EQ(h.acquisition.BoardDegC, 30.5f);
        if (std::strstr(name, ".dat")) {
            // An SPC file states its range in its own first and last point, not in the log.
            EXPECT_EQ(h.acquisition.WaveStart, AxisAt(0));
            EXPECT_EQ(h.acquisition.WaveEnd, AxisAt(kPoints - 1));
        }
        EXPECT_EQ(h.name, File(name));
    }
}

TEST_F(TraceCommands, RunsOfTracesGetNumberedNames) {
    Scan();
    view->SaveTraceFile(File("t.dat"), 0, 1, {}, "", false);
    Open({File("t.dat"), File("t.dat"), File("t.dat"), File("t.dat"), File("t.dat"), File("t.dat")});
    ASSERT_EQ(view->TraceCount(), 7);
    struct Case {
        const char* path;
        int first;
        std::vector<const char*> written;
    };
    const Case cases[] = {
        {"run0098.dat", 0, {"run00098.dat", "run00099.dat", "run00100.dat"}},
        {"cal.dat", 4, {"cal.004", "cal.005", "cal.006"}},
    };
    for (const Case& c : cases) {
        view->SaveTraceFile(File(c.path), c.first, 3, {}, "", false);
        for (const char* name : c.written) EXPECT_TRUE(fs::exists(File(name))) << name;
    }
    // An existing file of a run is asked about; Cancel ends the run before it.
    prompts.ExpectMessage("run00098.dat exists. Do you wish to overwrite?", plat::IDCANCEL);
    fs::remove(File("run00099.dat"));
    view->SaveTraceFile(File("run0098.dat"), 0, 3, {}, "", false);
    EXPECT_FALSE(fs::exists(File("run00099.dat")));
    // So is one of a run named by the trace index: No and a cancelled dialog keep it, Cancel ends the run.
    WriteTextFile(File("cal.005"), "the user's calibration");
    fs::remove(File("cal.006"));
    prompts.ExpectMessage("cal.004 exists. Do you wish to overwrite?", plat::IDYES)
        .ExpectMessage("cal.005 exists. Do you wish to overwrite?", plat::IDNO)
        .ExpectFile(std::nullopt);
    view->SaveTraceFile(File("cal.dat"), 4, 3, {}, "", false);
    EXPECT_EQ(ReadTextFile(File("cal.005")), "the user's calibration");
    EXPECT_TRUE(fs::exists(File("cal.006")));
    prompts.ExpectMessage("cal.004 exists. Do you wish to overwrite?", plat::IDCANCEL);
    fs::remove(File("cal.006"));
    view->SaveTraceFile(File("cal.dat"), 4, 3, {}, "", false);
    EXPECT_FALSE(fs::exists(File("cal.006")));
    prompts.VerifyAllShown();
}

TEST_F(TraceCommands, OpenShowsTheFailuresOfItsFiles) {
    WriteTextFile(home / "bad.dat", "");
    fs::remove(File("bad.dat"));
    WriteTextFile(home / "notes.txt", "400\t1\r\n");
    // Each file is named once with why it was not opened; the reader's reason is the whole word on it.
    prompts.ExpectMessage("Trace file must have an extension")
        .ExpectMessage(File("notes.txt") + " was not opened: a trace is .dat, .spc or a numbered extension")
        .ExpectMessage("ReadAsciiFile failed.\r\n" + File("bad.dat") + ": there is no such file")
        .ExpectMessage("Null input pointer in ManualFileOpenTrace");
    const std::vector<std::string> names{File("noext"), File("notes.txt"), File("bad.dat")};
    int last = -1;
    EXPECT_EQ(view->ManualFileOpenTrace(&names, &last), 0);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(view->TraceCount(), 1);
    EXPECT_EQ(view->ManualFileOpenTrace(nullptr, &last), 0);
    prompts.VerifyAllShown();
}

// Open Trace takes a file's values as written or names the file and the line it could not take: no "nan",
// "inf" or missing y becomes 0, and a file from another program opens past its line of column titles.
TEST_F(TraceCommands, OpenReadsValuesAsWrittenOrNamesTheLine) {
    const struct {
        const char* name;
        const char* text;
        const char* said;  // nullptr: opens
        std::vector<float> x, y;
    } cases[] = {
        {"nan.dat", "400\t1\t\n401\tnan\t\n402\t3\t\n", "line 2 holds \"401 nan \" where a pair of numbers belongs", {}, {}},
        {"inf.dat", "400\tinf\t\n401\t2\t\n", "line 1 holds \"400 inf \"", {}, {}},
        {"nanx.dat", "400\t1\t\nNaN\t2\t\n", "line 2 holds \"NaN 2 \"", {}, {}},
        {"toolarge.dat", "400\t1e40\t\n", "line 1 holds \"400 1e40 \"", {}, {}},
        {"rowshort.dat", "400\t1\t\n401\t\n402\t3\t\n", "line 2 holds \"401 \"", {}, {}},
        {"headed.dat", "**Header1 Sampling Parameters**\nIntTime\t0.1\t\n**HeaderEnd**\r\n400\t-inf\t\n",
         "line 4 holds \"400 -inf \"", {}, {}},
        {"other.dat", "Wavelength (nm),Intensity\r\n400.5,12\r\n401,13.25\r\n", nullptr, {400.5f, 401}, {12, 13.25f}},
        {"plain.dat", "400\t1\t\n401\t-2.5e-3\t\n", nullptr, {400, 401}, {1, -2.5e-3f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(home / c.name, c.text);
        ExpectOpened(c.name, c.said, c.x, c.y);
        prompts.VerifyAllShown();
    }
}

// Open Trace of a CSV file from another program (x,y a line, comma or semicolon separated, a line of column
// names first or none) reads its pairs as written; a line that is no pair is named with the file, and a last
// line the file's end cut is left out with a word.
TEST_F(TraceCommands, OpenReadsACsvFileAsWrittenOrNamesTheLine) {
    const struct {
        const char* name;
        std::string text;
        const char* said;  // the failure, or the word on a cut file; nullptr: opens without a word
        std::vector<float> x, y;
    } cases[] = {
        {"comma.csv", "Wavelength (nm),Intensity\r\n400.5,12\r\n401,13.25\r\n", nullptr, {400.5f, 401}, {12, 13.25f}},
        {"plain.CSV", "400,1\n401,-2.5e-3\n\n", nullptr, {400, 401}, {1, -2.5e-3f}},
        // Where the semicolon separates, the comma is the decimal sign; a spreadsheet's byte-order mark first.
        {"semicolon.csv", "\xEF\xBB\xBFWavelength;Counts\n400,5;1,25\n401;-2,5e-3\n", nullptr, {400.5f, 401},
         {1.25f, -2.5e-3f}},
        {"quoted.csv", "\"x\",\"y\"\r\n\"400\",\"1\"\r\n 401 , 2 ,\r\n", nullptr, {400, 401}, {1, 2}},
        {"nan.csv", "x,y\n400,1\n401,nan\n402,3\n", "line 3 holds \"401,nan\" where a pair of numbers x,y belongs",
         {}, {}},
        {"short.csv", "400,1\n401\n402,3\n", "line 2 holds \"401\" where a pair of numbers x,y belongs", {}, {}},
        {"third.csv", "400;1;7\n", "line 1 holds \"400;1;7\" where a pair of numbers x;y belongs", {}, {}},
        {"names twice.csv", "x,y\nnm,counts\n400,1\n", "line 2 holds \"nm,counts\" where a pair of numbers x,y belongs",
         {}, {}},
        {"decimal comma.csv", "400,5,1,25\n", "line 1 holds \"400,5,1,25\" where a pair of numbers x,y belongs", {}, {}},
        {"cut.csv", "x,y\n400,1\n401,2\n402,3", "ends in the middle of a line: its last point is left out, and the 2 "
                                                  "points before it were read.", {400, 401}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(home / c.name, c.text);
        const bool refused = c.said && c.x.empty();
        // A cut file opens what it holds and says what it left out.
        if (c.said && !refused) prompts.ExpectMessage(File(c.name) + " " + c.said);
        ExpectOpened(c.name, refused ? c.said : nullptr, c.x, c.y);
        prompts.VerifyAllShown();
    }
}

// A comment that begins with a key's name stays the user's words: the header read back holds the values of
// the file's own key lines.
TEST_F(TraceCommands, SavedCommentIsNeverReadBackAsAKey) {
    Scan();
    view->CurrentDevice()->LinearizeStatus[0] = 1;  // the header states the device's own x axis
    const TraceSections sections{true, true, true, false};
    for (const char* comment : {"lumens 1500 expected", "NumPeaks 3 expected", "CalUnits lux", "WaveStart 9"}) {
        SCOPED_TRACE(comment);
        view->SaveTraceFile(File("c.dat"), 0, 1, sections, comment, false);
        const std::string text = ReadTextFile(File("c.dat"));
        const auto lineValue = [&](const std::string& key) {
            const size_t at = text.find("\n" + key + "\t");
            EXPECT_NE(at, std::string::npos) << key;
            return text.substr(at + key.size() + 2, text.find('\t', at + key.size() + 2) - at - key.size() - 2);
        };
        const int slot = Open({File("c.dat")});
        ASSERT_GE(slot, 1);
        const TraceHeader& h = view->Headers()[slot];
        EXPECT_EQ(h.identity.Comment, comment);
        EXPECT_EQ(h.colorimetry.lumens(), std::stod(lineValue("lumens")));
        EXPECT_EQ(h.peaks.NumPeaks, std::stoi(lineValue("NumPeaks")));
        EXPECT_EQ(h.acquisition.CalUnits, lineValue("CalUnits"));
        EXPECT_EQ(h.acquisition.WaveStart, std::stof(lineValue("WaveStart")));
    }
}

// A header says what the file holds: the unit of its x axis, and the online filter that ran on a live trace.
TEST_F(TraceCommands, SavedHeaderStatesTheAxisUnitAndTheProcessing) {
    Scan();
    DeviceState& d = *view->CurrentDevice();
    const struct {
        int xUnits;
        int filter;
        const char* waveUnits;
        float code;
        const char* processing;
    } cases[] = {
        {0, 0, "nm", 0, "none"},
        {1, 0, "wavenumbers(cm-1)", 1, "none"},
        {2, 0, "Raman Shift(cm-1)", 2, "none"},
        {0, 1, "nm", 0, "Second Derivative, Degree 2 or 3, 7 points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waveUnits + std::string(" ") + c.processing);
        d.Xunits = c.xUnits;
        d.SavGolayEnable = c.filter;
        d.SavGolayKind = 5;
        d.SavGolayPoints = 7;
        view->SaveTraceFile(File("u.dat"), 0, 1, {true, false, false, false}, "", false);
        const std::string text = ReadTextFile(File("u.dat"));
        EXPECT_NE(text.find("\nWaveUnits\t" + std::string(c.waveUnits) + "\t\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nProcessing\t" + std::string(c.processing) + "\t\n"), std::string::npos) << text;
        const int slot = Open({File("u.dat")});
        ASSERT_GE(slot, 1);
        EXPECT_EQ(view->Headers()[slot].acquisition.WaveUnits, c.code);
        EXPECT_EQ(view->Headers()[slot].acquisition.Processing, c.processing);
    }
}

TEST_F(TraceCommands, ChartTransferGrowsShrinksAndClosesTraces) {
    ChartHandle chart = view->Chart();
    float *x = nullptr, *y = nullptr;
    view->ReplaceTraceSet([&](float* xs, float* ys) { return x = xs, y = ys, 1; });
    ASSERT_EQ(ChartGetInt(chart, chartprop::Points), kPoints);
    std::vector<float> sx(600), sy(600);
    for (int i = 0; i < 600; ++i) sx[i] = AxisAt(i), sy[i] = 7.0f;
    ASSERT_EQ(AddTraceToChart(chart, x, y, sx.data(), sy.data(), 100, 2), 1);
    EXPECT_EQ(ChartGetInt(chart, chartprop::Subsets), 3);
    EXPECT_EQ(y[2 * kPoints + 99], 7.0f);
    EXPECT_EQ(y[2 * kPoints + 100], kNoValueMarker);
    EXPECT_EQ(y[2 * kPoints + kPoints - 1], kNoValueMarker);

    // 600 points into slot 5: six traces of 600 points, slots 3 and 4 empty.
    ASSERT_EQ(AddTraceToChart(chart, x, y, sx.data(), sy.data(), 600, 5), 1);
    EXPECT_EQ(ChartGetInt(chart, chartprop::Subsets), 6);
    EXPECT_EQ(ChartGetInt(chart, chartprop::Points), 600);
    EXPECT_EQ(y[2 * 600 + 99], 7.0f);
    EXPECT_TRUE(std::all_of(y + 3 * 600, y + 5 * 600, [](float v) { return v == kNoValueMarker; }));
    EXPECT_EQ(y[5 * 600 + 599], 7.0f);

    ASSERT_EQ(OnResizeTraces(chart, x, y, 256), 1);
    EXPECT_EQ(y[5 * 256 + 255], 7.0f);
    EXPECT_EQ(y[2 * 256 + 99], 7.0f);
    // A slot past the trace arrays is refused with a message instead of writing beyond them.
    prompts.ExpectMessage("Too many points.");
    EXPECT_EQ(AddTraceToChart(chart, x, y, sx.data(), sy.data(), 10, kMaxTraces), 0);

    TraceHeaderVector headers(6);
    headers[5].name = "last";
    for (int s = 6; s > 1; --s) {
        CloseChartTrace(chart, x, y, headers);
        EXPECT_EQ(ChartGetInt(chart, chartprop::Subsets), s - 1);
    }
    EXPECT_EQ(headers.size(), 1u);
    CloseChartTrace(chart, x, y, headers);
    EXPECT_EQ(ChartGetInt(chart, chartprop::Subsets), 1);
    EXPECT_EQ(headers.size(), 1u);
    prompts.VerifyAllShown();
}

TEST_F(TraceCommands, LoggingWritesNumberedFilesOnTheClock) {
    TraceLoggingSettings s = view->Logger().settings;
    s.on = true;
    s.rootPath = File("s.spc");
    s.intervalMode = 1;
    s.intervalSeconds = 10;
    s.maxFiles = 3;
    view->SetTraceLogging(s);
    // Scans every 4 s: saved at 0, 12 and 20 s.
    for (int scan = 0; scan < 8; ++scan) {
        Scan();
        clock.Advance(4000);
    }
    for (const char* name : {"s000001.spc", "s000002.spc", "s000003.spc"})
        EXPECT_TRUE(fs::exists(File(name))) << name;
    EXPECT_FALSE(fs::exists(File("s000004.spc")));
    EXPECT_FALSE(view->Logger().settings.on);
    EXPECT_EQ(view->Logger().FilesSaved(), 3);
    EXPECT_EQ(Open({File("s000002.spc")}), 1);
    EXPECT_EQ(Trace(1, true), Trace(0, true));
}

TEST_F(TraceCommands, LoggingDialogKeepsTheFilesLoggedWhileItWasOpen) {
    TraceLoggingSettings s = view->Logger().settings;
    s.on = true;
    s.rootPath = File("s.dat");
    view->SetTraceLogging(s);
    Scan();
    Scan();
    ASSERT_TRUE(fs::exists(File("s000002.dat")));
    {
        // Scanning goes on behind the dialog: two more files are logged before its OK.
        NextDialog<CLoggingDlg> answer([this](CLoggingDlg& d) {
            Scan();
            Scan();
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_TRACE_LOGGING));
        ASSERT_TRUE(answer.Shown());
    }
    ASSERT_TRUE(fs::exists(File("s000004.dat")));
    WriteTextFile(File("s000003.dat"), "logged behind the dialog");
    WriteTextFile(File("s000004.dat"), "logged behind the dialog");
    Scan();
    EXPECT_EQ(ReadTextFile(File("s000003.dat")), "logged behind the dialog");
    EXPECT_EQ(ReadTextFile(File("s000004.dat")), "logged behind the dialog");
    EXPECT_TRUE(fs::exists(File("s000005.dat")));
    EXPECT_EQ(view->Logger().settings.rootPath, File("s000005.dat"));

    // A root the user types starts the series there, after the files an earlier run left.
    WriteTextFile(File("t000001.dat"), "an earlier run");
    {
        NextDialog<CLoggingDlg> answer([this](CLoggingDlg& d) {
            d.m_RootPath->setText(QString::fromStdString(File("t.dat")));
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_TRACE_LOGGING));
    }
    Scan();
    EXPECT_EQ(ReadTextFile(File("t000001.dat")), "an earlier run");
    EXPECT_TRUE(fs::exists(File("t000002.dat")));
}

// A file the user may not write is never replaced: logging passes over the names that are taken, and a file
// it cannot make (a folder the user may not change) is said once: logging stops and counts nothing saved.
TEST_F(TraceCommands, LoggingNeverReplacesAFileTheUserMayNotWrite) {
    struct Case {
        const char* root;
        const char* firstFile;
        const char* message;
        bool spc;
    };
    const Case cases[] = {
        {"p.dat", "p000001.dat", "Error. Could not write trace data.", false},
        {"q.spc", "q000001.spc", "Can not save file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        const std::string folder = File(std::string("shut-") + c.root);
        fs::create_directories(folder);
        WriteTextFile(folder + "/" + c.firstFile, "the user's own");
        ASSERT_EQ(chmod((folder + "/" + c.firstFile).c_str(), 0444), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        TraceLoggingSettings s = view->Logger().settings;
        s.on = true;
        s.rootPath = folder + "/" + c.root;
        s.maxFiles = 0;
        view->SetTraceLogging(s);
        prompts.ExpectMessage(c.message);
        // The stop is said as well, in the same message or the next.
        if (!c.spc) prompts.ExpectMessage("Trace logging is switched off: " + folder + "/");
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            // The scan tick as its timer runs it: a failed write ends the tick with the writer's message.
            for (int scan = 0; scan < 3; ++scan) {
                ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
                for (int i = 0; frame->ScanTimer() && i < 5; ++i)
                    ui::RunGuarded([this] { frame->OnTimer(kScanTimer); });
            }
        }
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        prompts.VerifyAllShown();
        EXPECT_NE(prompts.Seen().back().text.find("Trace logging is switched off"), std::string::npos);
        EXPECT_FALSE(view->Logger().settings.on);
        EXPECT_EQ(view->Logger().FilesSaved(), 0);
        EXPECT_EQ(view->Logger().settings.rootPath, folder + "/" + c.root);
        EXPECT_EQ(ReadTextFile(folder + "/" + c.firstFile), "the user's own");
        struct stat st;
        ASSERT_EQ(stat((folder + "/" + c.firstFile).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
}

// The view's writers of a file the user names, walked through the rule of the user's files: Save Trace as
// ASCII and as SPC, and the chart's export of its data.
TEST_F(TraceCommands, EveryTraceWriterKeepsTheUsersFileRule) {
    using plat::testing::SaidInAMessage;
    Scan();
    plat::testing::ExpectWriterRule("Save Trace, ASCII", SaidInAMessage([this](const std::string& path) {
        view->SaveTraceFile(path, 0, 1, {}, "", false);
    }));
    plat::testing::ExpectWriterRule("Save Trace, SPC", SaidInAMessage([this](const std::string& path) {
        // The object says its failure and the command ends with it.
        ui::RunGuarded([&] { view->SaveTraceFile(path, 0, 1, {}, "", true); });
    }));
    plat::testing::ExpectWriterRule("chart export, data",
                                    [this](const std::string& path) { return ChartExport(view->Chart(), path, true); });
}

TEST_F(TraceCommands, TraceDisplayCutsRangesAndCopiesAndDeletesTraces) {
    Scan();
    for (int k = 1; k < 10; ++k) view->CopyTraces(0, k, 1, false);
    ASSERT_EQ(view->TraceCount(), 10);
    for (int k = 1; k < 10; ++k) view->TraceValuesToWrite(k)[0] = static_cast<float>(k);
    ChartSetData(view->Chart(), chartprop::YData, 0, 10 * kPoints, view->TraceY(), nullptr);
    view->EditHeader(7).name = "seven";

    CTraceDisplayDlg dlg(view);
    dlg.InitDialog();
    EXPECT_EQ(dlg.m_DestinationEdit->text(), "10");
    dlg.m_StartEdit->setText("8");
    dlg.OnChangeStart();
    dlg.m_NumberEdit->setText("5");
    dlg.OnChangeNumber();
    EXPECT_EQ(dlg.m_NumberEdit->text(), "2");
    dlg.m_StartEdit->setText("40");
    dlg.OnChangeStart();
    EXPECT_EQ(dlg.m_StartEdit->text(), "40");
    EXPECT_EQ(dlg.m_NumberEdit->text(), "1");

    // Duplicate 6..7 to slot 10: the traces and their headers follow.
    dlg.m_StartEdit->setText("6");
    dlg.m_NumberEdit->setText("2");
    dlg.OnDuplicate();
    EXPECT_EQ(view->TraceCount(), 12);
    EXPECT_EQ(view->GetTraceY(11)[0], 7.0f);
    EXPECT_EQ(view->Headers()[11].name, "seven");
    EXPECT_EQ(dlg.m_DestinationEdit->text(), "12");

    // Deleting 2..4 moves the later traces down.
    dlg.m_StartEdit->setText("2");
    dlg.m_NumberEdit->setText("3");
    dlg.OnDelete();
    EXPECT_EQ(view->TraceCount(), 9);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), 9);
    EXPECT_EQ(view->GetTraceY(2)[0], 5.0f);
    EXPECT_EQ(view->GetTraceY(8)[0], 7.0f);
    EXPECT_EQ(view->Headers()[4].name, "seven");
    EXPECT_EQ(view->Headers().size(), 9u);

    // Trace 0 goes only with all the others; then it is cleared and kept.
    dlg.m_StartEdit->setText("0");
    dlg.m_NumberEdit->setText("2");
    dlg.OnDelete();
    EXPECT_EQ(view->TraceCount(), 9);
    dlg.m_SelectAllCheck->setChecked(true);
    dlg.OnSelectAll();
    dlg.OnDelete();
    EXPECT_EQ(view->TraceCount(), 1);
    EXPECT_EQ(view->CountTracePoints(0), 0);
}

// Save Trace over an existing file asks once: the file dialog's question covers the name it gave; a name the
// program completed with the extension is asked about by the program.
TEST_F(TraceCommands, TraceDisplaySaveAsksOnceAboutAnExistingFile) {
    Scan();
    const struct {
        const char* what;
        std::string given;  // the file dialog's answer
        bool asked;         // the program asks as well
    } cases[] = {
        {"the name the file dialog gave", File("mine.dat"), false},
        {"a name completed with its extension", File("mine"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::WriteTextFile(File("mine.dat"), "old");
        CTraceDisplayDlg dlg(view);
        dlg.InitDialog();
        prompts.ExpectFile(c.given);
        if (c.asked) prompts.ExpectMessage("mine.dat exists. Do you wish to overwrite?", plat::IDYES);
        dlg.OnSave();
        prompts.VerifyAllShown();
        EXPECT_NE(plat::testing::ReadTextFile(File("mine.dat")), "old");
    }
}

TEST_F(TraceCommands, TraceDisplaySavesARunUnderTheChosenName) {
    Scan();
    view->CopyTraces(0, 1, 1, false);
    CTraceDisplayDlg dlg(view);
    dlg.InitDialog();
    dlg.m_NumberEdit->setText("2");
    dlg.m_Spc->setChecked(true);
    prompts.ExpectFile(File("bad.txt")).ExpectMessage("Illegal extension.").ExpectFile(File("pair07"));
    dlg.OnSave();
    EXPECT_FALSE(fs::exists(File("bad.txt")));
    dlg.OnSave();
    EXPECT_TRUE(fs::exists(File("pair00007.spc")));
    EXPECT_TRUE(fs::exists(File("pair00008.spc")));
    prompts.VerifyAllShown();
    ASSERT_EQ(prompts.Seen().size(), 3u);
    EXPECT_EQ(prompts.Seen()[0].caption, "Save Trace(s) as SPC");
    EXPECT_EQ(prompts.Seen()[0].text, "SPC (*.spc)|*.spc|All Files (*.*)|*.*||");
}

TEST_F(TraceCommands, GraphFileKeepsTheChartAndGivesItsTracesBack) {
    Scan();
    view->CopyTraces(0, 1, 1, false);
    view->CopyTraces(0, 2, 1, false);
    view->TraceValuesToWrite(2)[5] = 42.0f;
    ChartSetData(view->Chart(), chartprop::YData, 2 * kPoints + 5, 1, &view->GetTraceY(2)[5], nullptr);
    ChartSetIndexedString(view->Chart(), chartprop::SubsetLabel, 1, "second");
    TraceHeaderVector headers(2);
    headers[0].name = "a";
    headers[1].name = std::string(300, 'n');
    WriteGraphFile(view->Chart(), File("v.g00"), 3, headers);

    // Size, image, then version 1, the trace count and the names of the traces with a header.
    const std::string bytes = ReadTextFile(File("v.g00"));
    ASSERT_GE(bytes.size(), 4u);
    uint32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    std::string tail;
    AppendArchiveString(tail, "a");
    AppendArchiveString(tail, headers[1].name);
    ASSERT_EQ(bytes.size(), 4 + n + 8 + tail.size());
    EXPECT_EQ(bytes.substr(4 + n, 8), std::string("\x01\0\0\0\x03\0\0\0", 8));
    EXPECT_EQ(bytes.substr(4 + n + 8), tail);
    EXPECT_EQ(tail.substr(2, 4), std::string("\xFF\x2C\x01n", 4));

    EXPECT_EQ(CountGraphFileTraces(File("v.g00")), 3);
    ChartHandle copy = ChartCreate(304, QRect(0, 0, 200, 200), nullptr, 1003);
    ASSERT_TRUE(ReadGraphFile(copy, File("v.g00")));
    EXPECT_EQ(ChartGetInt(copy, chartprop::Subsets), 3);
    EXPECT_EQ(ChartGetIndexedString(copy, chartprop::SubsetLabel, 1), "second");
    ChartDestroy(copy);

    // Opened by name, the whole file is appended.
    EXPECT_EQ(Open({File("v.g00")}), 5);
    EXPECT_EQ(view->TraceCount(), 6);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(Trace(3 + t, true), Trace(t, true)) << t;
    EXPECT_EQ(view->GetTraceY(5)[5], 42.0f);
}

TEST_F(TraceCommands, DamagedGraphFilesAreReportedNotRead) {
    WriteTextFile(home / "short.g01", std::string("\x64\0\0\0abcdef", 10));
    prompts.ExpectMessage("Could not read graph file.").ExpectMessage("Could not open file.");
    EXPECT_EQ(CountGraphFileTraces(File("short.g01")), 0);
    EXPECT_FALSE(ReadGraphFile(view->Chart(), File("missing.g00")));
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), 1);
    prompts.VerifyAllShown();
}

TEST_F(TraceCommands, TraceLegendNamesTracesAndPlacesTheLegend) {
    view->CopyTraces(0, 1, 1, false);
    CTraceLegendDlg dlg(view);
    dlg.InitDialog();
    // A trace that is not there is refused with the numbers there are; no legend changes.
    const std::string firstName = view->Slot(0).name, secondName = view->Slot(1).name;
    const int legendBefore = view->LegendEntry(0);
    for (const char* typed : {"7", "-5", "99"}) {
        SCOPED_TRACE(typed);
        dlg.m_TraceEdit->setText(typed);
        dlg.OnChangeTrace();
        dlg.m_LegendEdit->setText("wrong");
        prompts.ExpectMessage("Please enter an integer between 0 and 1.");
        dlg.OnShow();
        prompts.VerifyAllShown();
        EXPECT_EQ(view->Slot(0).name, firstName);
        EXPECT_EQ(view->Slot(1).name, secondName);
        EXPECT_EQ(view->LegendEntry(0), legendBefore);
    }
    dlg.m_TraceEdit->setText("1");
    dlg.OnChangeTrace();
    EXPECT_EQ(dlg.m_SelectedTrace, 1);
    dlg.m_LegendEdit->setText("lamp");
    dlg.OnShow();
    EXPECT_EQ(view->Slot(1).name, "lamp");
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::SubsetLabel, 1), "lamp");
    EXPECT_EQ(view->LegendEntry(0), 1);
    dlg.m_LocationCombo->setCurrentIndex(2);
    dlg.OnChangeLocation();
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::LegendStyle), 2);
    dlg.OnHide();
    EXPECT_EQ(view->Slot(1).legend, 0);
}

TEST(LoggingDlg, RefusesBadValuesAndKeepsTheRest) {
    ScriptedPrompt prompts;
    const std::string longComment(129, 'c');
    struct Case {
        const char* skip;
        const char* comment;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"20000", "", "Please enter an integer between 0 and 10000."},
        {"-1", "", "Please enter an integer between 0 and 10000."},
        {"x", "", "Please enter an integer."},
        {"10000", "ok", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        CLoggingDlg dlg;
        TraceLoggingSettings s;
        s.rootPath = "c:\\log\\run.dat";
        dlg.Load(s);
        dlg.InitDialog();
        dlg.m_SkipEdit->setText(c.skip);
        dlg.findChild<QLineEdit*>("1125")->setText(c.comment);
        if (*c.message) prompts.ExpectMessage(c.message);
        dlg.OnOK();
        EXPECT_EQ(dlg.Result(), *c.message ? 0 : plat::IDOK);
        if (!*c.message) {
            dlg.Store(s);
            EXPECT_EQ(s.skipCounter, 10000);
            EXPECT_EQ(s.comment, "ok");
            EXPECT_EQ(s.rootPath, "c:\\log\\run.dat");
        }
    }
    // The comment cannot grow past its 128 characters.
    CLoggingDlg dlg;
    dlg.InitDialog();
    auto* comment = dlg.findChild<QLineEdit*>("1125");
    comment->setText(QString::fromStdString(longComment));
    EXPECT_EQ(comment->text().size(), 128);
    prompts.VerifyAllShown();
}

}  // namespace

namespace {

TEST(FirstRun, RegistersTheSpectrumFileLibraryOnceSoItsObjectCanBeMade) {
    TempHome home;
    ASSERT_TRUE(RegisterSpectrumFileLibrary());
    ASSERT_TRUE(RegisterSpectrumFileLibrary());
    ASSERT_EQ(plat::CoInitialize(nullptr), plat::S_OK);
    {
        ScriptedPrompt prompts;
        CTDatrixDispatch datrix;
        EXPECT_TRUE(datrix.Create());
    }
    plat::CoUninitialize();
}

}  // namespace
