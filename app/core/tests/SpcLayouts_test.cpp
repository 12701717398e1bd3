// SPC files of every layout another program may write (several subfiles on one even axis, on one stored
// uneven axis, each subfile on its own axis, one uneven subfile) taken through every SPC command of the
// program; what comes back is checked against the library's own read of the file through its C interface.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DeviceState.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "ProgramFixture.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "SpcFixtures.h"
#include "SpcToolDlgs.h"
#include "SpcTraceFile.h"
#include "SpectrumResampling.h"
#include "TempHome.h"
#include "datrix/DatrixApi.h"
#include "plat/Module.h"
#include "plat/NumberText.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::ReadTextFile;

constexpr int kPoints = 64;

// The axis of the next scan; tests make it uneven.
std::vector<float> g_Axis;

int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    *ready = 1;
    std::strcpy(status, "Integrating ...  0.1000");
    *cycle = 0.1f;
    for (int i = 0; i < kPoints; ++i) {
        y[i] = 100.0f + static_cast<float>(i);
        x[i] = g_Axis[static_cast<size_t>(i)];
    }
    *count = kPoints;
    return 1;
}

std::vector<float> Ramp(size_t n, float from, float step) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = from + step * static_cast<float>(i);
    return v;
}

struct Layout {
    const char* name;
    int fileType;
    std::vector<SpcSubfile> subfiles;
};

std::vector<Layout> Layouts() {
    const std::vector<float> even = Ramp(kPoints, 400, 2);
    const std::vector<float> uneven{400, 401, 402, 410, 411, 412};
    return {
        {"even3",
         0,
         {{even, Ramp(kPoints, 100, 1), 1, 2},
          {even, Ramp(kPoints, 200, 3), 2, 3},
          {even, Ramp(kPoints, 300, -1), 3, 4}}},
        {"shared3",
         1,
         {{uneven, Ramp(6, 10, 1), 0, 1}, {uneven, Ramp(6, 20, 2), 1, 2}, {uneven, Ramp(6, 30, 5), 2, 3}}},
        {"xyxy3",
         2,
         {{{400, 401, 410}, {1, 2, 3}, 0, 1},
          {{405, 406, 407, 408}, {4, 5, 6, 7}, 1, 2},
          {Ramp(5, 400, 50), Ramp(5, 9, 1), 2, 3}}},
        {"uneven1", 1, {{uneven, Ramp(6, 50, 0.5f), 0, 0}}},
    };
}

// The library's C interface, loaded the way a program that reads SPC files without COM loads it.
class DatrixC {
  public:
    DatrixC() {
        lib_ = plat::LoadLibrary("DATRIXLIB.DLL");
        EXPECT_NE(lib_, nullptr);
        handle_ = Fn<decltype(&DATRIX_Create)>("DATRIX_Create")();
    }
    ~DatrixC() {
        Fn<decltype(&DATRIX_Destroy)>("DATRIX_Destroy")(handle_);
        plat::FreeLibrary(lib_);
    }
    DatrixC(const DatrixC&) = delete;
    DatrixC& operator=(const DatrixC&) = delete;

    void Write(const std::string& path, const Layout& layout, const std::vector<std::string>& log = {}) {
        ASSERT_EQ(Fn<decltype(&DATRIX_CreateSpc)>("DATRIX_CreateSpc")(handle_, layout.fileType), 0);
        auto append = Fn<decltype(&DATRIX_AppendLogLine)>("DATRIX_AppendLogLine");
        for (const std::string& line : log) append(handle_, line.c_str());
        const std::vector<float>& x0 = layout.subfiles.front().x;
        Fn<decltype(&DATRIX_SetFirstPoint)>("DATRIX_SetFirstPoint")(handle_, x0.front());
        Fn<decltype(&DATRIX_SetLastPoint)>("DATRIX_SetLastPoint")(handle_, x0.back());
        for (size_t k = 0; k < layout.subfiles.size(); ++k) {
            const SpcSubfile& f = layout.subfiles[k];
            const bool withX = layout.fileType == 2 || (layout.fileType == 1 && k == 0);
            ASSERT_EQ(Fn<decltype(&DATRIX_AddSubFile)>("DATRIX_AddSubFile")(
                          handle_, f.y.data(), withX ? f.x.data() : nullptr, static_cast<int>(f.y.size()),
                          f.zStart, f.zEnd),
                      0);
        }
        ASSERT_GT(Fn<decltype(&DATRIX_SaveFile)>("DATRIX_SaveFile")(handle_, path.c_str(), -1), 0);
    }

    // Every subfile with its x values, as the library reads them; the file type in `fileType`.
    std::vector<SpcSubfile> Read(const std::string& path, int* fileType = nullptr) {
        std::vector<SpcSubfile> out;
        if (Fn<decltype(&DATRIX_OpenFile)>("DATRIX_OpenFile")(handle_, path.c_str()) < 0) return out;
        if (fileType) Fn<decltype(&DATRIX_GetFileType)>("DATRIX_GetFileType")(handle_, fileType);
        int count = 0;
        Fn<decltype(&DATRIX_GetNumSubfiles)>("DATRIX_GetNumSubfiles")(handle_, &count);
        auto setIndex = Fn<decltype(&DATRIX_SetSubFileIndex)>("DATRIX_SetSubFileIndex");
        for (int k = 0; k < std::max(count, 1); ++k) {
            SpcSubfile f;
            setIndex(handle_, k);
            int n = 0;
            Fn<decltype(&DATRIX_GetNumPoints)>("DATRIX_GetNumPoints")(handle_, &n);
            Fn<decltype(&DATRIX_GetZStart)>("DATRIX_GetZStart")(handle_, &f.zStart);
            Fn<decltype(&DATRIX_GetZEnd)>("DATRIX_GetZEnd")(handle_, &f.zEnd);
            f.x.resize(static_cast<size_t>(n));
            f.y.resize(static_cast<size_t>(n));
            EXPECT_EQ(Fn<decltype(&DATRIX_GetXPoints)>("DATRIX_GetXPoints")(handle_, f.x.data(), n), 0);
            setIndex(handle_, k);
            EXPECT_EQ(Fn<decltype(&DATRIX_GetYPoints)>("DATRIX_GetYPoints")(handle_, f.y.data(), n), 0);
            out.push_back(std::move(f));
        }
        return out;
    }

  private:
    template <class F>
    F Fn(const char* name) {
        F f = plat::GetProc<F>(lib_, name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    plat::HMODULE lib_ = nullptr;
    DATRIX_HANDLE handle_ = nullptr;
};

plat::TraceOpenResult Chosen(std::vector<std::string> paths) {
    plat::TraceOpenResult r;
    r.paths = std::move(paths);
    return r;
}

// The points of a plain two-column file.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> PairLines(const SpcSubfile& f) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < f.x.size(); ++i)
        lines.push_back(plat::CrtFormat("%.7g\t%.7g\t\r", f.x[i], f.y[i]));
    return lines;
}

class SpcLayouts : public ProgramFixture {
  protected:
    SpcLayouts() {
        clearQuitRequest = true;
        spectrumFiles = true;
    }
    std::string DriverAnswers() const override {
        return "[Device0]\r\nNumPts=64\r\nIntTimeMs=100\r\nCycleMs=100\r\n";
    }
    void Started() override {
        g_Axis = Ramp(kPoints, 400, 2);
        DriverTable& t = Driver(0);
        t.VRN_Convert = Convert;
        FixedTemperatures(t);
        IdleEntries(t);
    }
    void Scan() {
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int i = 0; frame->ScanTimer() && i < 5; ++i) frame->OnTimer(kScanTimer);
    }
    std::vector<float> TraceX(int t, size_t n) const { return {view->GetTraceX(t), view->GetTraceX(t) + n}; }
    std::vector<float> TraceY(int t, size_t n) const { return {view->GetTraceY(t), view->GetTraceY(t) + n}; }
};

TEST_F(SpcLayouts, EveryLayoutComesBackWholeThroughEverySpcCommand) {
    Scan();
    const std::vector<float> target(view->GetTraceX(0), view->GetTraceX(0) + kPoints);
    DatrixC c;
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        const std::string path = File(std::string(layout.name) + ".spc");
        c.Write(path, layout);
        int fileType = -1;
        const std::vector<SpcSubfile> written = c.Read(path, &fileType);
        ASSERT_EQ(written.size(), layout.subfiles.size());
        ASSERT_EQ(fileType, layout.fileType);
        for (size_t k = 0; k < written.size(); ++k) {
            if (layout.fileType != 0) {
                EXPECT_EQ(written[k].x, layout.subfiles[k].x) << k;
            }
            EXPECT_EQ(written[k].y, layout.subfiles[k].y) << k;
        }

        // Open Trace: each subfile a trace of its own from the destination slot, on its own x values.
        plat::TraceOpenResult open = Chosen({path});
        open.destinationTrace = 1;
        prompts.ExpectTraceFiles(open);
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
        prompts.VerifyAllShown();
        ASSERT_GE(view->TraceCount(), static_cast<int>(written.size()) + 1);
        for (size_t k = 0; k < written.size(); ++k) {
            const int t = static_cast<int>(k) + 1;
            const size_t n = written[k].x.size();
            EXPECT_EQ(TraceX(t, n), written[k].x) << k;
            EXPECT_EQ(TraceY(t, n), written[k].y) << k;
            EXPECT_EQ(view->CountTracePoints(t), static_cast<int>(n)) << k;
        }

        // Convert to ASCII: every subfile's points, a file each when there are several.
        prompts.ExpectTraceFiles(Chosen({path})).ExpectMessage("Conversion complete.");
        ASSERT_TRUE(frame->SendCommand(ID_CONVERT_SPC_TO_ASCII));
        prompts.VerifyAllShown();
        const std::vector<std::string> names = AsciiNamesForSpc(path, static_cast<int>(written.size()));
        ASSERT_EQ(names.size(), written.size());
        for (size_t k = 0; k < written.size(); ++k)
            EXPECT_EQ(Lines(ReadTextFile(names[k])), PairLines(written[k])) << k;

        // Average of the file alone: the same subfiles, axes and layout.
        const std::string average = File(std::string("avg_") + layout.name + ".spc");
        prompts.ExpectTraceFiles(Chosen({path})).ExpectFile(average);
        ASSERT_TRUE(frame->SendCommand(ID_AVERAGE_SPC_FILES));
        prompts.VerifyAllShown();
        int averageType = -1;
        EXPECT_EQ(c.Read(average, &averageType), written);
        EXPECT_EQ(averageType, layout.fileType);

        // Spreadsheet: a column for every subfile, named as the ASCII conversion names its file, on the axis
        // of the subfile with the most points; a subfile of fewer points leaves its cells empty. Subfiles on
        // different axes are named and no sheet is written. The sheet of the layout before, typed over, is
        // asked about.
        const SpcSubfile& longest = *std::max_element(
            written.begin(), written.end(),
            [](const SpcSubfile& a, const SpcSubfile& b) { return a.x.size() < b.x.size(); });
        const bool oneAxis = std::all_of(written.begin(), written.end(), [&](const SpcSubfile& f) {
            return std::equal(f.x.begin(), f.x.end(), longest.x.begin());
        });
        if (!oneAxis)
            prompts.ExpectMessage("Spreadsheet not written: the x axes of the subfiles ");
        else if (fs::exists(File("sheet.asc")))
            prompts.ExpectMessage(File("sheet.asc") + " already exists.", plat::IDYES);
        NextDialog<CSpreadsheetDlg> sheetDialog([&](CSpreadsheetDlg& d) {
            d.m_InputEdit->setText(QString::fromStdString(path));
            d.m_OutputEdit->setText(QString::fromStdString(File("sheet.asc")));
            d.m_SelectionRadios[1]->setChecked(true);
            d.m_FormatRadios[3]->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_CREATE_SPREADSHEET));
        ASSERT_TRUE(sheetDialog.Shown());
        prompts.VerifyAllShown();
        const std::vector<std::string> sheet = Lines(ReadTextFile(File("sheet.asc")));
        std::string titles = "Filename\t";
        for (size_t k = 0; k < written.size(); ++k)
            titles += layout.name +
                      (written.size() > 1 ? plat::CrtFormat(".%03d", static_cast<int>(k)) : "") + "\t";
        const std::vector<float>& axis = longest.x;
        if (oneAxis) {
            ASSERT_EQ(sheet.size(), axis.size() + 1);
            EXPECT_EQ(sheet[0], titles);
            for (size_t i = 0; i < axis.size(); ++i) {
                std::string row = plat::CrtFormat("%g\t", axis[i]);
                for (const SpcSubfile& f : written)
                    row += i < f.y.size() ? plat::CrtFormat("%g\t", f.y[i]) : "\t";
                EXPECT_EQ(sheet[i + 1], row) << i;
            }
        }

        // Interpolate asks before it replaces the file: No leaves it as it was.
        const std::string before = ReadTextFile(path);
        prompts.ExpectTraceFiles(Chosen({path})).ExpectMessage("1 chosen files will be replaced", plat::IDNO);
        ASSERT_TRUE(frame->SendCommand(ID_INTERPOLATE_SPC_FILES));
        prompts.VerifyAllShown();
        EXPECT_EQ(ReadTextFile(path), before);
        // Yes, in place: every subfile resampled onto trace 0's axis, none lost, Z ranges kept.
        prompts.ExpectTraceFiles(Chosen({path}))
            .ExpectMessage("1 chosen files will be replaced", plat::IDYES);
        ASSERT_TRUE(frame->SendCommand(ID_INTERPOLATE_SPC_FILES));
        prompts.VerifyAllShown();
        const std::vector<SpcSubfile> resampled = c.Read(path);
        ASSERT_EQ(resampled.size(), written.size());
        for (size_t k = 0; k < written.size(); ++k) {
            SpcSubfile expected = written[k];
            ASSERT_TRUE(InterpolateSpectrum(written[k].x, written[k].y, target, expected.x, expected.y));
            EXPECT_NEAR(resampled[k].x.front(), target.front(), 1e-3) << k;
            EXPECT_NEAR(resampled[k].x.back(), target.back(), 1e-3) << k;
            EXPECT_EQ(resampled[k].y, expected.y) << k;
            EXPECT_EQ(resampled[k].zStart, written[k].zStart) << k;
            EXPECT_EQ(resampled[k].zEnd, written[k].zEnd) << k;
        }
    }
}

// A valid multifile whose middle subfile holds no points (the library reads three subfiles): Open Trace takes
// the other two as traces and names the one it left out; Convert SPC Files to ASCII converts both under their
// own numbers and names the one it left out.
TEST_F(SpcLayouts, AMultifileWithASubfileOfNoPointsOpensAndConvertsTheOthers) {
    Scan();
    const std::string path = File("gap3.spc");
    {
        const datrix::testing::Bytes image = datrix::testing::XyxyWithPoints({3, 0, 2});
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.b.data()),
                  static_cast<std::streamsize>(image.b.size()));
    }
    std::vector<SpcSubfile> expected(3);
    for (uint32_t k : {0u, 2u}) {
        for (uint32_t p = 0; p < (k == 0 ? 3u : 2u); ++p) {
            expected[k].x.push_back(400.0f + static_cast<float>(p));
            expected[k].y.push_back(datrix::testing::YValue(k, p));
        }
    }

    const int first = view->TraceCount();
    plat::TraceOpenResult open = Chosen({path});
    open.destinationTrace = first;
    prompts.ExpectTraceFiles(open).ExpectMessage("subfile 1 holds no points and was not opened.");
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    prompts.VerifyAllShown();
    ASSERT_EQ(view->TraceCount(), first + 2);
    for (int j = 0; j < 2; ++j) {
        const SpcSubfile& f = expected[j == 0 ? 0 : 2];
        EXPECT_EQ(view->CountTracePoints(first + j), static_cast<int>(f.x.size())) << j;
        EXPECT_EQ(TraceX(first + j, f.x.size()), f.x) << j;
        EXPECT_EQ(TraceY(first + j, f.y.size()), f.y) << j;
    }

    prompts.ExpectTraceFiles(Chosen({path}))
        .ExpectMessage("subfile 1 holds no points and was not converted.")
        .ExpectMessage("Conversion complete.");
    ASSERT_TRUE(frame->SendCommand(ID_CONVERT_SPC_TO_ASCII));
    prompts.VerifyAllShown();
    const std::vector<std::string> names = AsciiNamesForSpc(path, 3);
    EXPECT_EQ(Lines(ReadTextFile(names[0])), PairLines(expected[0]));
    EXPECT_FALSE(fs::exists(names[1]));
    EXPECT_EQ(Lines(ReadTextFile(names[2])), PairLines(expected[2]));
}

// Interpolate SPC Files leaves a file it cannot resample as it was, and says so: one whose axis shares no
// point with trace 0 (it would come back as zeros) and one whose axis descends. The others are resampled.
TEST_F(SpcLayouts, InterpolateKeepsAndNamesTheFilesItCannotResample) {
    Scan();
    DatrixC c;
    const Layout layouts[] = {
        {"far", 0, {{Ramp(kPoints, 1000, 2), Ramp(kPoints, 5, 1), 0, 0}}},
        {"descending", 1, {{Ramp(6, 500, -10), Ramp(6, 1, 1), 0, 0}}},
        {"near", 0, {{Ramp(kPoints, 450, 1), Ramp(kPoints, 5, 1), 0, 0}}},
    };
    std::vector<std::string> paths, before;
    for (const Layout& layout : layouts) {
        paths.push_back(File(std::string(layout.name) + ".spc"));
        c.Write(paths.back(), layout);
        before.push_back(ReadTextFile(paths.back()));
    }
    // The tools take the first chosen file last.
    prompts.ExpectTraceFiles(Chosen({paths[2], paths[0], paths[1]}))
        .ExpectMessage("3 chosen files will be replaced", plat::IDYES)
        .ExpectMessage("These files were not resampled and stay as they were:\r\n" + paths[0] +
                       ": its axis shares no point with the axis of trace 0\r\n" + paths[1] +
                       ": its axis does not ascend");
    ASSERT_TRUE(frame->SendCommand(ID_INTERPOLATE_SPC_FILES));
    prompts.VerifyAllShown();
    EXPECT_EQ(ReadTextFile(paths[0]), before[0]);
    EXPECT_EQ(ReadTextFile(paths[1]), before[1]);
    const std::vector<SpcSubfile> resampled = c.Read(paths[2]);
    ASSERT_EQ(resampled.size(), 1u);
    EXPECT_EQ(resampled[0].x.size(), size_t(kPoints));
    EXPECT_EQ(resampled[0].y[25], 5.0f);  // 450 nm
}

TEST_F(SpcLayouts, SavedTracesKeepUnevenAxesAndEveryPoint) {
    DatrixC c;
    // Uneven axes of several shapes: each comes back from the saved file on its own x values.
    std::vector<std::vector<float>> axes;
    axes.push_back(Ramp(kPoints, 400, 2));
    axes.back()[30] += 5;  // first and last steps equal, one inner point off
    axes.push_back(Ramp(kPoints, 400, 1));
    for (int i = kPoints / 2; i < kPoints; ++i) axes.back()[i] += 8;  // one jump
    axes.emplace_back(kPoints);
    for (int i = 0; i < kPoints; ++i) axes.back()[i] = 400.0f + 0.05f * static_cast<float>(i * i);  // growing
    for (size_t a = 0; a < axes.size(); ++a) {
        SCOPED_TRACE(a);
        g_Axis = axes[a];
        Scan();
        const std::string path = File(plat::CrtFormat("u%d.spc", static_cast<int>(a)));
        view->SaveTraceFile(path, 0, 1, {}, "uneven", true);
        int fileType = -1;
        const std::vector<SpcSubfile> read = c.Read(path, &fileType);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(fileType, 1);
        EXPECT_EQ(read[0].x, axes[a]);
        EXPECT_EQ(read[0].y, TraceY(0, kPoints));
    }
}

TEST_F(SpcLayouts, AFileWithALongLogOpensWithTheHeaderItsLogBegins) {
    // 100,000 log lines: the readers take the lines a header can hold and leave the rest.
    std::vector<std::string> log{"IntTime: 0.25", "TrigMode: TM_AvgBuffer"};
    for (int i = 0; i < 100000; ++i) log.push_back(plat::CrtFormat("note%d: %d", i, i));
    const Layout layout = Layouts().back();
    DatrixC c;
    c.Write(File("long.spc"), layout, log);

    prompts.ExpectTraceFiles(Chosen({File("long.spc")}));
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    prompts.VerifyAllShown();
    ASSERT_GE(view->Headers().size(), 2u);
    EXPECT_FLOAT_EQ(view->Headers()[1].acquisition.IntTime, 0.25f);
    EXPECT_EQ(view->Headers()[1].acquisition.TrigMode, "TM_AvgBuffer");
    EXPECT_EQ(TraceY(1, layout.subfiles[0].y.size()), layout.subfiles[0].y);

    std::vector<SpcSubfile> read;
    std::string text;
    ASSERT_EQ(ReadSpcForSheet(*view->Datrix(), File("long.spc"), read, text), 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kMostLogLines + 4);
    EXPECT_EQ(text.rfind("IntTime\t 0.25\n", 0), 0u);
}

// A trace opened from an SPC file and saved again keeps the temperatures it was taken at, not those the unit
// shows now (none before the first scan).
TEST_F(SpcLayouts, ASavedAgainTraceKeepsItsTemperatures) {
    Scan();
    DeviceState& d = *view->GetDocument()->Device(0);
    d.BoardC = 30.5f, d.ArrayC = 21.0f, d.TECA = 1.25f, d.OpticC = 22.5f;
    view->SaveTraceFile(File("taken.spc"), 0, 1, {}, "taken", true);
    d.BoardC = d.ArrayC = d.TECA = d.OpticC = 0.0f;

    prompts.ExpectTraceFiles(Chosen({File("taken.spc")}));
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    prompts.VerifyAllShown();
    view->SaveTraceFile(File("again.spc"), 1, 1, {}, "again", true);
    std::vector<SpcSubfile> read;
    std::string text;
    ASSERT_EQ(ReadSpcForSheet(*view->Datrix(), File("again.spc"), read, text), 1);
    for (const char* line :
         {"BoardDegC\t 30.5\n", "ArrayDegC\t 21\n", "TECA\t 1.25\n", "ExtTempDegC\t 22.5\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST_F(SpcLayouts, SavedTracesKeepEveryPointAndNameTheStepThatFailed) {
    Scan();
    // A point without a value midway: every point is still written, the marker where the value is missing.
    view->TraceX()[10] = kNoValueMarker;
    view->TraceValuesToWrite(0)[10] = kNoValueMarker;
    std::vector<float> x = TraceX(0, kPoints), y = TraceY(0, kPoints);

    view->SaveTraceFile(File("gap.dat"), 0, 1, {true, false, false, false}, "gap", false);
    const std::string text = ReadTextFile(File("gap.dat"));
    const size_t end = text.find("**HeaderEnd**\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string data;
    for (int i = 0; i < kPoints; ++i) data += plat::CrtFormat("%.7g\t%.7g\t\n", x[i], y[i]);
    EXPECT_EQ(text.substr(end + 15), data);

    view->SaveTraceFile(File("gap.spc"), 0, 1, {}, "gap", true);
    DatrixC c;
    const std::vector<SpcSubfile> read = c.Read(File("gap.spc"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].x, x);
    EXPECT_EQ(read[0].y, y);

    // The plain two-column file leaves the point without a value out, and keeps the last one.
    view->SaveTraceFile(File("plain.dat"), 0, 1, {}, "", false);
    std::string plain;
    for (int i = 0; i < kPoints; ++i) {
        if (i != 10) plain += plat::CrtFormat("%.7g\t%.7g\t\r\n", x[i], y[i]);
    }
    EXPECT_EQ(ReadTextFile(File("plain.dat")), plain);

    // A write that fails names its step: the file may take only part of what is written (the limit a full
    // disk would set), and the file that was there stays as it was.
    struct Case {
        size_t limit;
        const char* message;
    };
    const std::vector<Case> cases{{end / 2, "Error. Could not write header."},
                                  {end + 5, "Error. Could not write header end marker."},
                                  {end + 40, "Error. Could not write trace data."}};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        prompts.ExpectMessage(c.message);
        rlimit limit = saved;
        limit.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        view->SaveTraceFile(File("gap.dat"), 0, 1, {true, false, false, false}, "gap", false);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        prompts.VerifyAllShown();
        ASSERT_FALSE(prompts.Seen().empty());
        // The step, then the file and the reason.
        const std::string& said = prompts.Seen().back().text;
        EXPECT_EQ(said.rfind(std::string(c.message) + "\r\n" + File("gap.dat") + ": ", 0), 0u) << said;
        EXPECT_EQ(prompts.Seen().back().caption, "file write error");
        EXPECT_EQ(ReadTextFile(File("gap.dat")), text);
    }
    std::signal(SIGXFSZ, oldHandler);
}

}  // namespace
