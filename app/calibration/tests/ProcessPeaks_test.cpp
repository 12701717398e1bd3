// "Process Peaks": the line matching at function level, and the command on the simulated unit over trace
// files the program wrote from it.
#include "ProcessPeaks.h"

#include <gtest/gtest.h>

#include "AnalysisBlocks.h"

namespace {

// One peak as the matching sees it: the wavelengths of its left base, its centre and its right
// base, in nm.
struct Peak {
    float left, centre, right;
};

// Fills just the three wavelength fields of each peak, in the order given. The order matters: the
// matching takes the first and last entries by their place in the block, and the cases below
// depend on that.
PeakBlock Block(const std::vector<Peak>& peaks) {
    PeakBlock block;
    block.NumPeaks = static_cast<int>(peaks.size());
    for (size_t k = 0; k < peaks.size(); ++k) {
        block.peaks[k].values[peakfield::BaseWav1] = peaks[k].left;
        block.peaks[k].values[peakfield::FWHMCtrWav] = peaks[k].centre;
        block.peaks[k].values[peakfield::BaseWav2] = peaks[k].right;
    }
    return block;
}

TEST(ProcessPeaksMatch, EachLineTakesTheNearestPeakInItsWindow) {
    // `lines` and `measured` run in parallel, one pair for each expected row, so they must have
    // the same length.
    struct Case {
        const char* what;
        std::vector<Peak> peaks;
        std::vector<double> lines, measured;
    };
    const Case cases[] = {
        {"three lines, the stop above the last peak",
         {{913, 916.3f, 919}, {989, 992.2f, 995}, {1080, 1083.9f, 1088}},
         {916.265, 992.319, 1083.837},
         {916.3, 992.2, 1083.9}},
        {"the last peak's right base ends the lines",
         {{913, 916.3f, 919}, {1265, 1270, 1275}, {989, 992.2f, 995}},
         {916.265, 992.319},
         {916.3, 992.2}},
        {"a line without a peak is left out",
         {{913, 916.3f, 919}, {1080, 1083.9f, 1088}},
         {916.265, 1083.837},
         {916.3, 1083.9}},
        // Line 0's window reaches down to the axis: the nearest peak there is taken, however far.
        {"the axis closes the first window", {{845, 850, 855}}, {916.265}, {850}},
        {"the nearest, the first of equals",
         {{900, 905, 908},
          {910, kProcessPeaksLines[0] - 2.0f, 915},
          {917, kProcessPeaksLines[0] + 2.0f, 920}},
         {916.265},
         {kProcessPeaksLines[0] - 2.0}},
        {"a first peak above the last line leaves only that line", {{2027, 2030, 2033}}, {2026.2242}, {2030}},
        {"the start line is the highest line not above the first peak",
         {{1263, 1270, 1272}, {1360, 1366, 1372}},
         {1262.339, 1365.7054},
         {1270, 1366}},
        {"no peak", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<calibration::VerifyRow> rows = MatchPeakLines(Block(c.peaks), 800.0, 2100.0);
        // Fatal, because the loop below indexes the expected values by the number of rows
        // returned.
        ASSERT_EQ(rows.size(), c.lines.size()) << c.what;
        for (size_t i = 0; i < rows.size(); ++i) {
            // Floats between 1024 and 2048 are about 1.2e-4 apart, so a value such as 1083.9f is
            // off by at most 6.1e-5 and stays inside this tolerance.
            EXPECT_NEAR(rows[i].line, c.lines[i], 1e-4) << c.what;
            EXPECT_NEAR(rows[i].measured, c.measured[i], 1e-4) << c.what;
            // The error is measured minus line: 916.3 against 916.265 gives +0.035, and 850
            // against the same line gives -66.265. The wider tolerance leaves room for the
            // rounding of both values.
            EXPECT_NEAR(rows[i].errorNm, c.measured[i] - c.lines[i], 1e-3) << c.what;
            EXPECT_GE(rows[i].peak, 0) << c.what;
        }
    }
}

TEST(ProcessPeaksFiles, RowSelectionAndOutputName) {
    // SerialNo, BoardDegC and ExtV end in a tab of their own, which must not reach the row as an
    // extra empty field.
    const std::string header =
        "**Header1 Sampling Data**\nTraceFile\tc:\\data\\a.dat\nDate\t12/01/26\nTime\t10:00:00\n"
        "SerialNo\tSN01234\t\nBoardDegC\t31.5\t\nExtV\t0.25\t\n**HeaderEnd**\n";
    calibration::VerifyRow row;
    row.measured = 916.2999;
    // Six header fields come first, then each measured wavelength with three decimals and a tab
    // after it, so 916.2999 reads 916.300. The same match given twice is written twice.
    EXPECT_EQ(PeakMatchRowText(header, {row, row}),
              "c:\\data\\a.dat\t12/01/26\t10:00:00\tSN01234\t31.5\t0.25\t916.300\t916.300\t\n");
    // Without a header the six fields stay as empty columns, so the first wavelength would still
    // be the seventh field.
    EXPECT_EQ(PeakMatchRowText("", {}), "\t\t\t\t\t\t\n");

    // The extension decides: "dat" in either case, or digits throughout. A single letter among the
    // digits, as in "1x", is enough to leave the file out.
    const std::pair<const char*, bool> files[] = {{"a.dat", true},   {"A.DAT", true}, {"a.001", true},
                                                  {"a.12345", true}, {"a.g0", false}, {"a.spc", false},
                                                  {"a", false},      {"a.1x", false}};
    for (auto [name, processed] : files) EXPECT_EQ(IsProcessedTraceFile(name), processed) << name;
    EXPECT_EQ(ProcessPeaksOutputPath("/data/run/a.001"), "/data/run/a.xe");
    // `rfind` with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(ProcessPeaksFilter().rfind("Trace (*.dat)|*.dat|Trace (*.0*)|*.0*|Trace (*.1*)|*.1*|", 0), 0u);
    EXPECT_NE(ProcessPeaksFilter().find("|Trace (*.9*)|*.9*|Trace (*.g0*)|*.g0*|"), std::string::npos);
    // The doubled bar closes the filter list.
    const std::string end = "|Trace (*.g4*)|*.g4*||", filter = ProcessPeaksFilter();
    EXPECT_EQ(filter.substr(filter.size() - end.size()), end);
}

}  // namespace

#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <filesystem>
#include <sstream>

#include "Resource.h"
#include "ViewAnalysis.h"
#include "plat/Paths.h"

namespace {

// Runs the command end to end: `Write` scans the simulated unit into a trace file, `Run` selects
// such files and issues the command, and `Fields` splits the rows it wrote.
class ProcessPeaksRun : public InstrumentProcedureRun {
  protected:
    // The unit the first run installed for, with no lamp: two scene lines always, the one between them
    // from the internal source.
    void SetUp() override {
        Start(
            "WavelengthC0=200\r\nWavelengthC1=0.44\r\nLampCountsPerSecond=0\r\n"
            "SceneLineCountsPerSecond=100000\r\nSceneLinesNm=916.265,1083.837\r\n"
            "CalLineCountsPerSecond=100000\r\nCalLinesNm=992.319\r\n");
        // A failed ASSERT inside `Start` returns from `Start` alone, so without this check the
        // set-up would go on to use a frame and view that may not be there.
        if (HasFatalFailure()) return;
        frame->HoldTimers(true);
        auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
        ASSERT_NE(analysis, nullptr);
        // The search the Peak Detection dialog would set: a fixed baseline above the dark level, peaks above
        // 5000 counts.
        analysis->m_BaselineMode = 2;
        analysis->m_BaselineThreshold = 3000.0f;
        analysis->m_PeakThreshold = 5000.0f;
        folder = home / "traces";
        std::filesystem::create_directories(folder);
    }
    // One scan with the internal source on or off, saved as a headed trace file.
    std::string Write(const std::string& name, bool source) {
        {
            // The inner block releases the unit's mutex before the scan starts, so the lock is not
            // held while the scan runs.
            auto unit = sim::Instruments::Get().UsbUnit(0);
            std::lock_guard lock(unit->Mutex());
            unit->board().SetOpticSwitch2(source);
        }
        // EXPECT here and below, since an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        // Steps the scan by hand until its timer is gone, for 50 ticks at most, so a scan that
        // never ends cannot hang the test.
        for (int tick = 0; tick < 50 && frame->ScanTimer(); ++tick) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
        }
        const std::string path = folder + "/" + name;
        TraceSections sampling;
        sampling.sampling = true;
        EXPECT_EQ(view->WriteTrace(0, path, sampling, "lines", false), 1);
        return path;
    }
    // The command on a selection; `readFailed` answers the question an unreadable file asks.
    void Run(const std::vector<std::string>& paths, std::optional<int> readFailed = std::nullopt) {
        // The answers are queued before the command is sent, because the command asks for them
        // while it runs. Without `readFailed` no question is expected.
        plat::TraceOpenResult chosen;
        chosen.paths = paths;
        prompts.ExpectTraceFiles(chosen);
        if (readFailed) prompts.ExpectMessage("ReadAsciiFile failed. Continue?", *readFailed);
        ASSERT_TRUE(frame->SendCommand(ID_PROCESS_PEAKS));
        prompts.VerifyAllShown();
    }
    // Empty fields between tabs are kept, but nothing is added after a final tab: "a\tb\t" gives
    // two fields. If a newline follows that tab, it counts as one more field.
    static std::vector<std::string> Fields(const std::string& row) {
        std::vector<std::string> fields;
        std::stringstream s(row);
        std::string field;
        while (std::getline(s, field, '\t')) fields.push_back(field);
        return fields;
    }
    std::string folder;
};

TEST_F(ProcessPeaksRun, OneRowPerTraceFileWithTheLinesItsPeaksMatch) {
    const std::string all = Write("lines.dat", true);
    const std::string two = Write("lines.001", false);
    const std::string graph = folder + "/view.g0";
    // A copy of a readable trace, so only its name can be the reason it is left out.
    std::filesystem::copy_file(all, graph);
    // The graph file stands between the two traces to show that the run goes on past it.
    Run({all, graph, two});
    const plat::TraceOpenRequest request = prompts.LastTraceOpenRequest();
    EXPECT_EQ(request.files.title, "Open Trace");
    EXPECT_EQ(request.files.defaultExt, "dat");

    std::stringstream rows(ReadFile(folder + "/lines.xe"));
    std::string first, second, extra;
    ASSERT_TRUE(std::getline(rows, first));
    ASSERT_TRUE(std::getline(rows, second));
    // The graph file wrote nothing.
    EXPECT_FALSE(std::getline(rows, extra)) << extra;
    const std::vector<std::string> a = Fields(first), b = Fields(second);
    // Six header fields plus three lines make 9. With the internal source off, 992.319 has no peak
    // and the count is 8.
    ASSERT_EQ(a.size(), 9u) << first;
    ASSERT_EQ(b.size(), 8u) << second;
    EXPECT_EQ(a[0], all);
    EXPECT_EQ(b[0], two);
    EXPECT_FALSE(a[3].empty());  // the unit's serial number
    const double lines[] = {916.265, 992.319, 1083.837};
    // Half a nanometre is little more than one pixel of the 0.44 nm axis.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::stod(a[6 + i]), lines[i], 0.5) << first;
    EXPECT_NEAR(std::stod(b[6]), lines[0], 0.5) << second;
    // A missing line leaves no empty column: 1083.837 moves up to field 7, where the first row has
    // 992.319.
    EXPECT_NEAR(std::stod(b[7]), lines[2], 0.5) << second;
    // The view keeps the last file's matches.
    auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
    ASSERT_EQ(analysis->m_LineMatches.size(), 2u);
    EXPECT_FLOAT_EQ(float(analysis->m_LineMatches[1].line), 1083.837f);

    // A second run appends.
    Run({all});
    EXPECT_EQ(ReadFile(folder + "/lines.xe"), first + "\n" + second + "\n" + first + "\n");
}

TEST_F(ProcessPeaksRun, AnUnreadableFileAsksAndNoEndsTheRun) {
    const std::string good = Write("lines.dat", true);
    const std::string bad = folder + "/broken.002";
    // The numeric extension gets the file past the name check, so it is the reading that fails.
    plat::testing::WriteTextFile(bad, "not a trace\r\n");
    // The unreadable file comes first, so after No the good one is never reached and no row is
    // written.
    Run({bad, good}, plat::IDNO);
    EXPECT_EQ(ReadFile(folder + "/broken.xe"), "");
    EXPECT_EQ(prompts.Seen().back().caption, "file error");

    // After Yes the good file gets its row, in an output file still named after the first file
    // selected.
    Run({bad, good}, plat::IDYES);
    // The whole output is split as one row, so anything left by the first run would change the
    // count: 6 header fields, 3 lines and the newline make 10.
    const std::vector<std::string> row = Fields(ReadFile(folder + "/broken.xe"));
    ASSERT_EQ(row.size(), 10u);  // the row's end follows its last tab
    EXPECT_EQ(row[0], good);
}

}  // namespace
#endif
