// The spectrum view's table and file tools over a configuration opened the way start-up opens it: the data
// table on the grid, the trace-open dialog, the SPC tools on files the program wrote itself (outputs compared
// with the texts the tools must give), and damaged files given to every SPC command, which end the command
// with the spectrum-file object's message while the program goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <random>
#include <functional>
#include <mutex>
#include <thread>
#include <sstream>

#include "ChartTransfer.h"
#include "DataTableDlg.h"
#include "DriverTable.h"
#include "GraphFile.h"
#include "GridInPlaceEdit.h"
#include "HeaderPages.h"
#include "Lumo32App.h"
#include "Lumo32Prompts.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "ProgramFixture.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "SpcToolDlgs.h"
#include "SpcTraceFile.h"
#include "TempHome.h"
#include "TraceFile.h"
#include "TraceOpenDlg.h"
#include "ViewDialogs.h"
#include "WriterRule.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "ui/FolderDialog.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::ReadTextFile;
using plat::testing::WriteTextFile;
namespace fs = std::filesystem;

constexpr int kPoints = 64;

float AxisAt(int i) {
    return 400.0f + 2.0f * static_cast<float>(i);
}

// The live trace of the next scan: a level the test sets.
float g_Level = 100.0f;

int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    *ready = 1;
    std::strcpy(status, "Integrating ...  0.1000");
    *cycle = 0.1f;
    for (int i = 0; i < kPoints; ++i) {
        y[i] = g_Level + static_cast<float>(i);
        x[i] = AxisAt(i);
    }
    *count = kPoints;
    return 1;
}

plat::TraceOpenResult Chosen(std::vector<std::string> paths) {
    plat::TraceOpenResult r;
    r.paths = std::move(paths);
    return r;
}

class TraceTools : public ProgramFixture {
  protected:
    TraceTools() {
        clearQuitRequest = true;
        spectrumFiles = true;
    }
    std::string DriverAnswers() const override { return "[Device0]\r\nNumPts=64\r\nIntTimeMs=100\r\nCycleMs=100\r\n"; }
    void Started() override {
        DriverTable& t = Driver(0);
        t.VRN_Convert = Convert;
        FixedTemperatures(t);
        IdleEntries(t);
        g_Level = 100.0f;
    }
    void Scan(float level) {
        g_Level = level;
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int i = 0; frame->ScanTimer() && i < 5; ++i) frame->OnTimer(kScanTimer);
    }
    // Scans at `level` and saves the live trace as an SPC file.
    std::string SpcAt(const std::string& name, float level) {
        Scan(level);
        view->SaveTraceFile(File(name), 0, 1, {}, "set", true);
        EXPECT_TRUE(fs::exists(File(name))) << name;
        return File(name);
    }
    // Copies of the live trace in slots 1 .. count.
    void AddTraces(int count) {
        for (int k = 0; k < count; ++k) view->CopyTraces(0, 0, 1, true);
    }
};

// The table as "Trace Data Table" opens it, read while it is up.
void WithTraceTable(CLumo32View* view, const std::function<void(CDataTableDlg&)>& check) {
    NextDialog<CDataTableDlg> table([&](CDataTableDlg& d) {
        check(d);
        d.close();
    });
    ShowTraceDataTable(*view);
    EXPECT_TRUE(table.Shown());
}

TEST_F(TraceTools, TraceTableSharesOneAxisUntilATraceDiffers) {
    Scan(100.0f);
    AddTraces(2);
    ASSERT_EQ(view->TraceCount(), 3);
    view->SetTraceName(1, "second");
    view->GetTraceX(2)[5] = kNoValueMarker;  // a point without value in trace 2 only

    // Trace 2 now differs at point 5: two columns per trace.
    WithTraceTable(view, [&](CDataTableDlg& d) {
        CGridCtrl& g = d.Grid();
        EXPECT_EQ(g.GetColumnCount(), 6);
        EXPECT_EQ(g.GetRowCount(), kPoints + 1);
        EXPECT_EQ(g.GetItemText(0, 2).toStdString(), "Nm(second)");
        EXPECT_EQ(g.GetItemText(0, 3).toStdString(), "second");
        EXPECT_EQ(g.GetItemText(6, 4).toStdString(), "");
        EXPECT_EQ(g.GetItemText(6, 5).toStdString(), "");
        EXPECT_EQ(g.GetItemText(7, 4).toStdString(), "412");
        EXPECT_EQ(g.GetItemText(7, 5).toStdString(), "106");
    });

    // All three on one axis: "Nm" and one column per trace; a point without X is an empty cell.
    view->GetTraceX(2)[5] = view->GetTraceX(0)[5];
    view->GetTraceX(0)[5] = view->GetTraceX(1)[5] = view->GetTraceX(2)[5] = kNoValueMarker;
    WithTraceTable(view, [&](CDataTableDlg& d) {
        CGridCtrl& g = d.Grid();
        EXPECT_EQ(g.GetColumnCount(), 4);
        EXPECT_EQ(g.GetRowCount(), kPoints + 1);
        EXPECT_EQ(g.GetFixedRowCount(), 1);
        EXPECT_EQ(g.GetFixedColumnCount(), 0);
        EXPECT_EQ(g.GetItemText(0, 0).toStdString(), "Nm");
        EXPECT_EQ(g.GetItemText(0, 2).toStdString(), "second");
        EXPECT_EQ(g.GetItemText(1, 0).toStdString(), "400");
        EXPECT_EQ(g.GetItemText(1, 3).toStdString(), "100");
        EXPECT_EQ(g.GetItemText(6, 0).toStdString(), "");
        EXPECT_EQ(g.GetItemText(6, 1).toStdString(), "");
        EXPECT_EQ(g.GetItemText(7, 2).toStdString(), "106");
    });
}

TEST_F(TraceTools, TableOpensWithItsOptionsEnterLeavesItOpenEscOrCloseEndIt) {
    Scan(100.0f);
    WithTraceTable(view, [&](CDataTableDlg& d) {
        // The flags after opening.
        struct Flag {
            plat::UINT id;
            int checked;
        };
        const Flag flags[] = {
            {tablecmd::AllowEditing, 1}, {tablecmd::HorizontalLines, 1}, {tablecmd::VerticalLines, 1},
            {tablecmd::ListMode, 0},     {tablecmd::AllowSelection, 1},  {tablecmd::ColumnResize, 1},
            {tablecmd::RowResize, 1},    {tablecmd::HeaderSort, 0},      {tablecmd::FixedItalic, 0},
            {tablecmd::SingleColumn, 0}, {tablecmd::TrackFocus, 1},      {tablecmd::FrameFocus, 1},
            {tablecmd::VirtualMode, 0},  {tablecmd::Callback, 0},        {tablecmd::VerticalText, 0},
            {tablecmd::ResizeFixed, 1},  {tablecmd::RejectAttempts, 1},  {tablecmd::RejectChanges, 1}};
        for (const Flag& f : flags) EXPECT_EQ(d.CommandState(f.id).checked, f.checked) << f.id;
        EXPECT_FALSE(d.CommandState(tablecmd::Callback).enabled);
        EXPECT_FALSE(d.CommandState(tablecmd::SingleSelection).enabled);
        EXPECT_EQ(d.Grid().GetGridLines(), 3);
        const QString before = d.Grid().GetItemText(3, 1);
        d.RunCommand(tablecmd::VirtualMode);
        EXPECT_EQ(d.Grid().GetItemText(3, 1), before);
        EXPECT_FALSE(d.Grid().IsVirtualMode());

        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            d.Grid().setFocus();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&d.Grid(), &press);
            QKeyEvent pressDialog(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&d, &pressDialog);
            EXPECT_TRUE(d.isVisible()) << key;
        }
        // Esc in a cell being edited ends the edit only.
        d.RunCommand(tablecmd::RejectAttempts);
        d.Grid().OnEditCell(3, 1, QPoint(-1, -1), 0);
        auto* edit = d.Grid().findChild<CGridInPlaceEdit*>();
        ASSERT_NE(edit, nullptr);
        QKeyEvent escapeEdit(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(edit, &escapeEdit);
        EXPECT_TRUE(d.isVisible());
        d.RunCommand(tablecmd::RejectAttempts);
        d.Grid().SetFocusCell(2, 1);
        d.RunCommand(tablecmd::InsertRow);
        EXPECT_EQ(d.Grid().GetRowCount(), kPoints + 2);
        EXPECT_EQ(d.Grid().GetItemText(2, 0).toStdString(), "Newest Row");
        // Inserting a row leaves no focus cell: Delete Row needs one again.
        d.RunCommand(tablecmd::DeleteRow);
        EXPECT_EQ(d.Grid().GetRowCount(), kPoints + 2);
        d.Grid().SetFocusCell(2, 1);
        d.RunCommand(tablecmd::DeleteRow);
        EXPECT_EQ(d.Grid().GetRowCount(), kPoints + 1);
        EXPECT_EQ(d.Grid().GetItemText(2, 1).toStdString(), "101");

        // Printing to a PDF file.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(home / "table.pdf"));
        EXPECT_TRUE(d.Grid().Print(&printer));

        // The table has a Close button, and Esc on the grid closes it as well.
        auto* close = d.findChild<QPushButton*>();
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->text().toStdString(), "Close");
        EXPECT_TRUE(close->isVisibleTo(&d));
        d.Grid().setFocus();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d.Grid(), &escape);
        EXPECT_FALSE(d.isVisible());
    });
    const std::string pdf = ReadTextFile(home / "table.pdf");
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
}

// A command of the table as its menu runs it.
void Trigger(CDataTableDlg& d, const char* menuText, const char* commandText) {
    for (QAction* menu : d.MenuBar()->actions()) {
        if (menu->text() != menuText || !menu->menu()) continue;
        // Opened first, as the user opens it: the menu's states follow the table then.
        emit menu->menu()->aboutToShow();
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() != commandText) continue;
            EXPECT_TRUE(action->isEnabled()) << commandText;
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no command " << menuText << " > " << commandText;
}

// A click on the cell as the mouse gives it.
void ClickCell(CGridCtrl& g, int row, int col) {
    GridRect r;
    ASSERT_TRUE(g.CellRect(row, col, r));
    const QPointF at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, g.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(g.viewport(), &event);
    }
}

std::string Column(CGridCtrl& g, int col, int rows) {
    std::string text;
    for (int r = 1; r <= rows; ++r) text += g.GetItemText(r, col).toStdString() + " ";
    return text;
}

TEST_F(TraceTools, TableMenuCommandsCopyCutPasteSortAndPrint) {
    Scan(100.0f);
    WithTraceTable(view, [&](CDataTableDlg& d) {
        d.show();
        CGridCtrl& g = d.Grid();
        ASSERT_EQ(g.GetColumnCount(), 2);
        QClipboard* clipboard = QGuiApplication::clipboard();

        // Copy: the selected cells as tab- and line-separated text; the table keeps them.
        g.SetSelectedRange(1, 0, 2, 1);
        Trigger(d, "&Edit", "&Copy");
        EXPECT_EQ(clipboard->text().toStdString(), "400\t100\n402\t101");
        EXPECT_EQ(g.GetItemText(1, 1).toStdString(), "100");

        // As the table opens it refuses edits: Paste changes nothing, Cut only copies.
        g.SetFocusCell(5, 0);
        Trigger(d, "&Edit", "&Paste");
        EXPECT_EQ(g.GetItemText(5, 0).toStdString(), "408");
        g.SetSelectedRange(10, 1, 11, 1);
        Trigger(d, "&Edit", "Cu&t");
        EXPECT_EQ(clipboard->text().toStdString(), "109\n110");
        EXPECT_EQ(g.GetItemText(10, 1).toStdString(), "109");

        // With edits allowed: Paste at the focus cell over as many cells as the text holds, Cut empties.
        Trigger(d, "&Edit", "Reject Edit &Attempts");
        Trigger(d, "&Edit", "Reject Editing &Changes");
        g.SetSelectedRange(1, 0, 2, 1);
        Trigger(d, "&Edit", "&Copy");
        g.SetFocusCell(5, 0);
        Trigger(d, "&Edit", "&Paste");
        EXPECT_EQ(g.GetItemText(5, 0).toStdString(), "400");
        EXPECT_EQ(g.GetItemText(6, 1).toStdString(), "101");
        EXPECT_EQ(g.GetItemText(7, 1).toStdString(), "106");
        g.SetSelectedRange(10, 1, 11, 1);
        Trigger(d, "&Edit", "Cu&t");
        EXPECT_EQ(clipboard->text().toStdString(), "109\n110");
        EXPECT_EQ(g.GetItemText(10, 1).toStdString(), "");
        EXPECT_EQ(g.GetItemText(11, 1).toStdString(), "");

        // A heading click sorts only once the option is on: ascending, then descending, as text.
        const std::string unsorted = Column(g, 1, 4);
        ClickCell(g, 0, 1);
        EXPECT_EQ(Column(g, 1, 4), unsorted);
        Trigger(d, "&Options", "&Sort on Header Click");
        EXPECT_TRUE(d.CommandState(tablecmd::HeaderSort).checked);
        ClickCell(g, 0, 1);
        EXPECT_EQ(Column(g, 1, 4), "  100 100 ");
        ClickCell(g, 0, 1);
        EXPECT_EQ(Column(g, 1, 4), "163 162 161 160 ");

        // Print asks for the printer first; cancelled, nothing is printed and the table stays.
        NextDialog<QPrintDialog> printDialog([](QPrintDialog& p) { p.reject(); });
        Trigger(d, "&File", "&Print...");
        EXPECT_TRUE(printDialog.Shown());
        EXPECT_TRUE(d.isVisible());
    });
}

TEST_F(TraceTools, TableShowsAFullViewOf256TracesOf16384Points) {
    constexpr int kFullPoints = 16384, kFullTraces = 256;
    ChartHandle chart = view->Chart();
    float *x = nullptr, *y = nullptr;
    view->ReplaceTraceSet([&](float* xs, float* ys) { return x = xs, y = ys, 1; });
    ASSERT_EQ(OnResizeTraces(chart, x, y, kFullPoints), 1);
    ASSERT_TRUE(SetChartSubsets(chart, x, y, kFullTraces));
    for (int t = 0; t < kFullTraces; ++t) {
        for (int i = 0; i < kFullPoints; ++i) {
            x[static_cast<size_t>(t) * kFullPoints + i] = 200.0f + 0.125f * static_cast<float>(i);
            y[static_cast<size_t>(t) * kFullPoints + i] = static_cast<float>(t) + 0.5f;
        }
        view->SetTraceName(t, "t" + std::to_string(t));
    }
    view->TakeCountsFromChart();
    CDataTableDlg d(view);
    d.ShowTraces(*view, kFullTraces, kFullPoints);
    d.InitDialog();
    CGridCtrl& g = d.Grid();
    ASSERT_EQ(g.GetRowCount(), kFullPoints + 1);
    ASSERT_EQ(g.GetColumnCount(), kFullTraces + 1);
    EXPECT_EQ(g.GetItemText(0, kFullTraces).toStdString(), "t255");
    EXPECT_EQ(g.GetItemText(kFullPoints, 0).toStdString(), "2247.875");
    EXPECT_EQ(g.GetItemText(kFullPoints, kFullTraces).toStdString(), "255.5");
    EXPECT_GT(g.ColumnWidth(0), 0);
    // The end of the table is reached and drawn.
    d.resize(800, 600);
    d.show();
    g.EnsureVisible(kFullPoints, kFullTraces);
    EXPECT_TRUE(g.IsCellVisible(kFullPoints, kFullTraces));
    const QImage picture = g.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    d.close();
}

TEST_F(TraceTools, MenuCommandsOpenThePeakTableAndTheHeaderSheet) {
    Scan(100.0f);
    view->EditHeader(0).name = "c:\\data\\lamp.dat";
    int mode = -1, rows = -1;
    NextDialog<CDataTableDlg> table([&](CDataTableDlg& d) {
        mode = d.Mode();
        rows = d.Grid().GetRowCount();
        d.close();
    });
    ASSERT_TRUE(frame->SendCommand(ID_VIEW_ALL_PEAK_DATA));
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(rows, 1);
    std::string caption;
    NextDialog<CTraceHeaderSheet> sheet([&](CTraceHeaderSheet& d) {
        caption = d.windowTitle().toStdString();
        d.OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_TRACE_HEADER_DISPLAY));
    EXPECT_EQ(caption, "Trace 0, File:\"lamp.dat\"");
}

// Without peaks the table has its headings only, and says why it lists none.
TEST_F(TraceTools, PeakTableWithoutPeaksHasItsHeadingsOnly) {
    PeakBlock peaks;
    CDataTableDlg d;
    d.ShowPeaks(*view, &peaks);
    d.InitDialog();
    EXPECT_EQ(d.Grid().GetRowCount(), 1);
    EXPECT_EQ(d.Grid().GetColumnCount(), 4);
    const char* headings[] = {"Peak Number", "FWHM Ctr Wav", "Centroid Wav", "Peak Wav"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(d.Grid().GetItemText(0, c).toStdString(), headings[c]);
    EXPECT_EQ(d.NothingShown(), "No peaks to list: Analysis > Peak Detection... has found none.");

    peaks.NumPeaks = 2;
    peaks.peaks[1].values[0] = 546.0743f;
    peaks.peaks[1].values[11] = 546.1f;
    peaks.peaks[1].values[15] = 1.234567e+12f;
    d.FillTable();
    ASSERT_EQ(d.Grid().GetRowCount(), 3);
    EXPECT_EQ(d.Grid().GetItemText(2, 0).toStdString(), "1");
    EXPECT_EQ(d.Grid().GetItemText(2, 1).toStdString(), "546.1");
    EXPECT_EQ(d.Grid().GetItemText(2, 2).toStdString(), "1.234567e+012");
    EXPECT_EQ(d.Grid().GetItemText(2, 3).toStdString(), "546.0743");
    EXPECT_EQ(d.NothingShown(), "");
}

TEST_F(TraceTools, OpenTraceTakesEverySelectedFileFromTheDestinationSlot) {
    Scan(100.0f);
    view->SaveTraceFile(File("a.dat"), 0, 1, {}, "", false);
    view->SaveTraceFile(File("b.000"), 0, 1, {}, "", false);
    view->SaveTraceFile(File("c.spc"), 0, 1, {}, "", true);
    WriteTextFile(home / "notes.txt", "not a trace");
    plat::TraceOpenResult r = Chosen({File("a.dat"), File("notes.txt"), File("b.000"), File("c.spc")});
    r.destinationTrace = 1;
    // A file of another kind, chosen through All Files, is named with what the view opens; the rest are read.
    prompts.ExpectTraceFiles(r).ExpectMessage(File("notes.txt") + " was not opened: a trace is .dat, .spc");
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.LastTraceOpenRequest().files.title, "Open Trace");
    EXPECT_EQ(prompts.LastTraceOpenRequest().destinationLimit, 1);
    EXPECT_EQ(view->TraceCount(), 4);
    for (int t = 1; t < 4; ++t) {
        EXPECT_EQ(view->Slot(t).shown, 1);
        EXPECT_EQ(std::vector<float>(view->GetTraceY(t), view->GetTraceY(t) + kPoints),
                  std::vector<float>(view->GetTraceY(0), view->GetTraceY(0) + kPoints));
    }
    EXPECT_EQ(view->LastTraceFolder() + "a.dat", File("a.dat"));

    // Cancel changes nothing.
    prompts.ExpectTraceFiles(std::nullopt);
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    EXPECT_EQ(view->TraceCount(), 4);
}

// A key's name inside a value is no key: a trace saved into the folder "Time series" with the comment
// "IntTime doubled after lunch", as ASCII and as SPC, opens with the header a plain name and comment give.
TEST_F(TraceTools, KeyNamesInsideTheCommentOrTheFolderLeaveTheHeaderAlone) {
    Scan(100.0f);
    std::filesystem::create_directory(home / "Time series");
    const std::string comment = "IntTime doubled after lunch";
    for (const char* ext : {"dat", "spc"}) {
        SCOPED_TRACE(ext);
        const bool spc = std::string(ext) == "spc";
        const std::string plain = File(std::string("plain.") + ext);
        const std::string named = File(std::string("Time series/run.") + ext);
        view->SaveTraceFile(plain, 0, 1, {true, false, false, false}, "plain", spc);
        view->SaveTraceFile(named, 0, 1, {true, false, false, false}, comment, spc);
        const int first = view->TraceCount();
        const std::vector<std::string> names{plain, named, ""};
        int last = -1;
        ASSERT_EQ(view->ManualFileOpenTrace(&names, &last), 1);
        ASSERT_EQ(last, first + 1);
        const TraceHeader& expected = view->Headers()[first];
        const TraceHeader& h = view->Headers()[first + 1];
        EXPECT_NE(expected.acquisition.IntTime, 0.0f);
        EXPECT_EQ(h.acquisition.IntTime, expected.acquisition.IntTime);
        EXPECT_EQ(h.acquisition.SetupFile, expected.acquisition.SetupFile);
        EXPECT_EQ(h.identity.Comment, comment);
        // hh:mm:ss, not the rest of the folder name.
        EXPECT_EQ(h.identity.Time.find("series"), std::string::npos) << h.identity.Time;
        EXPECT_EQ(h.identity.Time.size(), expected.identity.Time.size()) << h.identity.Time;
    }
}

// A file that holds no data row is said and adds no trace; the traces before it stay, and a good file opens
// after it.
TEST_F(TraceTools, OpenTraceRefusesAFileWithoutADataRow) {
    Scan(100.0f);
    view->SaveTraceFile(File("good.dat"), 0, 1, {}, "", false);
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty.dat", ""},
        {"header.dat", "**Header1 Sampling Data**\r\nComment\tnone\t\r\n**HeaderEnd**\r\n"},
        {"unended.dat", "**Header1 Sampling Data**\r\nComment\tnone\t\r\n"},
        {"words.dat", "no points: n/a\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(home / c.name, c.text);
        const int before = view->TraceCount();
        prompts.ExpectTraceFiles(Chosen({File(c.name)}));
        prompts.ExpectMessage(std::string(c.name) + " holds no trace data.");
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
        prompts.VerifyAllShown();
        EXPECT_EQ(view->TraceCount(), before);
        EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), before);
    }
    prompts.ExpectTraceFiles(Chosen({File("good.dat")}));
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    EXPECT_EQ(view->TraceCount(), 2);
}

// Bytes of another kind of file, in which a few happen to read as numbers, are no trace: refused with a message
// that names the file, and the traces shown stay as they were.
TEST_F(TraceTools, OpenTraceRefusesRandomBytesAndReplacesNothing) {
    Scan(100.0f);
    std::string bytes;
    std::mt19937 random(7);
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>(random() & 0xFF));
    // Two rows of numbers inside, as random bytes sometimes hold.
    bytes.replace(100, 16, "\n400 12\n401 13\n");
    WriteTextFile(home / "random.dat", bytes);
    const int before = view->TraceCount();
    const std::vector<float> shown(view->GetTraceY(0), view->GetTraceY(0) + kPoints);
    for (int slot : {1, before}) {
        SCOPED_TRACE(slot);
        plat::TraceOpenResult chosen = Chosen({File("random.dat")});
        chosen.destinationTrace = slot;
        prompts.ExpectTraceFiles(chosen)
            .ExpectMessage(File("random.dat") + " is not a trace file: it holds binary data.");
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
        prompts.VerifyAllShown();
        EXPECT_EQ(view->TraceCount(), before);
        EXPECT_EQ(std::vector<float>(view->GetTraceY(0), view->GetTraceY(0) + kPoints), shown);
    }
}

// Opens the writing end of a FIFO whenever a reader still waits on it once the command had time to end, so a
// reader that blocks ends (reading nothing) instead of hanging the test; Released() says whether one had to.
class BlockedReaderRelease {
  public:
    explicit BlockedReaderRelease(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { Run(); }) {}
    ~BlockedReaderRelease() { Stop(); }
    bool Released() {
        Stop();
        return released_;
    }

  private:
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        // A reader that does not block has long returned; only a blocked one is still there after this.
        if (wake_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; })) return;
        while (!done_) {
            // Succeeds only while a reader has the FIFO open or waits in its open.
            const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released_ = true;
                close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
        }
    }
    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// Open Trace of something that is not a file - a FIFO or a folder with a trace file's name - is refused at once
// with the message a file that cannot be read gets; it never waits for a writer.
TEST_F(TraceTools, OpenTraceRefusesAFifoOrAFolderWithoutWaiting) {
    Scan(100.0f);
    const int before = view->TraceCount();
    for (const char* name : {"pipe.dat", "pipe.001", "folder.dat"}) {
        SCOPED_TRACE(name);
        const std::string path = File(name);
        if (std::string(name).rfind("pipe", 0) == 0) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(path);
        }
        BlockedReaderRelease release(path);
        prompts.ExpectTraceFiles(Chosen({path})).ExpectMessage("ReadAsciiFile failed.\r\n" + path + ": ");
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
        EXPECT_FALSE(release.Released()) << "Open Trace waited for a writer";
        prompts.VerifyAllShown();
        EXPECT_EQ(view->TraceCount(), before);
    }
}

// Open Trace with the program's own dialog, answered as a user answers it: files typed into its file list,
// the destination slot set, Open; then Cancel.
TEST_F(TraceTools, OpenTraceThroughTheProgramsDialog) {
    Scan(100.0f);
    AddTraces(2);
    view->SaveTraceFile(File("a.dat"), 0, 1, {}, "", false);
    view->SaveTraceFile(File("c.spc"), 0, 1, {}, "", true);
    ScopedLumo32Prompts real;
    int limit = 0;
    NextDialog<CCustomFileDialog> open([&](CCustomFileDialog& d) {
        limit = d.m_Destination->maximum();
        d.m_Files->setDirectory(QString::fromStdString(home.path()));
        auto* name = d.m_Files->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText("\"a.dat\" \"c.spc\"");
        d.m_Destination->setValue(1);
        QMetaObject::invokeMethod(d.m_Files, "accept");  // the Open button
    });
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    ASSERT_TRUE(open.Shown());
    EXPECT_EQ(limit, 3);
    EXPECT_EQ(view->TraceCount(), 3);
    for (int t = 1; t < 3; ++t)
        EXPECT_EQ(std::vector<float>(view->GetTraceY(t), view->GetTraceY(t) + kPoints),
                  std::vector<float>(view->GetTraceY(0), view->GetTraceY(0) + kPoints))
            << t;
    EXPECT_EQ(view->LastTraceFolder() + "a.dat", File("a.dat"));

    const float before = view->GetTraceY(1)[0];
    g_Level = 5.0f;
    NextDialog<CCustomFileDialog> cancel([](CCustomFileDialog& d) { d.m_Files->reject(); });
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    EXPECT_TRUE(cancel.Shown());
    EXPECT_EQ(view->TraceCount(), 3);
    EXPECT_EQ(view->GetTraceY(1)[0], before);
}

// The folder picker as the program's prompts show it: a typed folder taken with Open, and Cancel.
TEST_F(TraceTools, FolderPickerThroughTheProgramsPrompts) {
    ScopedLumo32Prompts real;
    const std::string runs = home / "runs";
    fs::create_directories(runs);
    NextDialog<ui::CFolderDialog> take([&](ui::CFolderDialog& d) {
        d.FolderEdit()->setText(QString::fromStdString(runs));
        d.OnOpen();
    });
    const std::optional<std::string> chosen = plat::Prompts().ChooseFolder({home.path(), {}});
    EXPECT_TRUE(take.Shown());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, runs);

    NextDialog<ui::CFolderDialog> cancel([](ui::CFolderDialog& d) { d.reject(); });
    EXPECT_FALSE(plat::Prompts().ChooseFolder({home.path(), {}}).has_value());
    EXPECT_TRUE(cancel.Shown());
}

TEST_F(TraceTools, OpenDialogPanelFollowsTheSelectedFiles) {
    Scan(100.0f);
    AddTraces(4);
    ASSERT_EQ(view->TraceCount(), 5);
    WriteGraphFile(view->Chart(), File("five.g01"), 5, view->Headers());
    view->SaveTraceFile(File("one.000"), 0, 1, {}, "", false);
    view->SaveTraceFile(File("two.dat"), 0, 1, {}, "", false);
    WriteTextFile(home / "notes.txt", "text");

    plat::TraceOpenRequest request;
    request.files.title = "Open Trace";
    request.destinationLimit = 5;
    CCustomFileDialog d(request);
    EXPECT_EQ(d.m_Destination->value(), 5);
    EXPECT_EQ(d.m_Destination->maximum(), 5);
    d.OnSelectionChanged({File("one.000"), File("two.dat"), File("notes.txt")});
    ASSERT_EQ(d.m_List->count(), 3);
    EXPECT_EQ(d.m_List->item(0)->text().toStdString(), File("one.000"));
    EXPECT_EQ(d.m_List->item(1)->text().toStdString(), File("two.dat"));
    EXPECT_EQ(d.TracesInFile(), 1);

    d.OnSelectionChanged({File("five.g01")});
    EXPECT_EQ(d.TracesInFile(), 5);
    EXPECT_EQ(d.m_Source->maximum(), 4);
    EXPECT_EQ(d.m_Number->maximum(), 5);
    EXPECT_FALSE(d.m_Source->isEnabled());
    EXPECT_FALSE(d.m_Number->isEnabled());
    d.m_OpenAll->setChecked(false);
    EXPECT_TRUE(d.m_Source->isEnabled());
    d.m_Number->setValue(4);
    d.m_Source->setValue(3);
    EXPECT_EQ(d.m_Number->value(), 2);

    // The preview imports the graph file's chosen traces.
    d.m_ShowPreview->setChecked(true);
    ASSERT_NE(d.PreviewChart(), nullptr);
    EXPECT_EQ(ChartGetInt(d.PreviewChart(), chartprop::Subsets), 2);
    d.m_OpenAll->setChecked(true);
    EXPECT_EQ(ChartGetInt(d.PreviewChart(), chartprop::Subsets), 5);
    const plat::TraceOpenResult r = d.Result();
    EXPECT_TRUE(r.allTraces);
    EXPECT_EQ(r.paths, std::vector<std::string>{File("five.g01")});

    // Opening traces 2..4 of the graph file from the dialog fills three slots from the destination on.
    plat::TraceOpenResult chosen = Chosen({File("five.g01")});
    chosen.allTraces = false;
    chosen.sourceTrace = 2;
    chosen.numberOfTraces = 3;
    chosen.destinationTrace = 5;
    prompts.ExpectTraceFiles(chosen);
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    EXPECT_EQ(view->TraceCount(), 8);
    for (int t = 5; t < 8; ++t) EXPECT_EQ(view->Slot(t).shown, 1) << t;
}

TEST_F(TraceTools, NumberedRunKeepsAFileTheUserWouldNotOverwrite) {
    Scan(100.0f);
    AddTraces(2);
    WriteTextFile(home / "run00002.dat", "keep me");
    // No to the overwrite question, then Cancel in the save dialog: the existing file stays as it was and the
    // run goes on with the next trace.
    prompts.ExpectMessage("run00002.dat exists. Do you wish to overwrite?", plat::IDNO)
        .ExpectFile(std::nullopt);
    view->SaveTraceFile(File("run1.dat"), 0, 3, {}, "", false);
    prompts.VerifyAllShown();
    EXPECT_EQ(ReadTextFile(File("run00002.dat")), "keep me");
    EXPECT_TRUE(fs::exists(File("run00001.dat")));
    EXPECT_TRUE(fs::exists(File("run00003.dat")));

    // No, then a name chosen in the dialog: the trace goes there.
    prompts.ExpectMessage("run00002.dat exists", plat::IDNO).ExpectFile(File("other.dat"));
    prompts.AnswerAllMessages(plat::IDYES);
    view->SaveTraceFile(File("run1.dat"), 0, 2, {}, "", false);
    EXPECT_TRUE(fs::exists(File("other.dat")));
    EXPECT_EQ(ReadTextFile(File("run00002.dat")), "keep me");
}

// An analysis display that records what a save asked of it and leaves a peak in the header.
class RecordingAnalysis : public CViewExtension {
  public:
    void OnFirstUpdate() override {}
    void OnViewUpdate() override {}
    void AnalyseTraceForSave(int trace, bool peaks, bool colorimetry, TraceHeader& header) override {
        calls.push_back({trace, peaks, colorimetry});
        if (peaks) {
            header.peaks.NumPeaks = 1;
            header.peaks.peaks[0].values[0] = 500.0f + static_cast<float>(trace);
        }
        if (colorimetry) header.colorimetry.values[0] = 0.25 + trace;
    }
    struct Call {
        int trace;
        bool peaks, colorimetry;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

TEST_F(TraceTools, SavingWithAnalysisSectionsRunsTheAnalysesOnEveryTrace) {
    Scan(100.0f);
    AddTraces(1);
    auto analysis = std::make_unique<RecordingAnalysis>();
    RecordingAnalysis* recorded = analysis.get();
    view->InstallExtension(std::move(analysis));
    const TraceSections sections{false, true, true, false};
    view->SaveTraceFile(File("an.dat"), 0, 2, sections, "", false);
    const std::vector<RecordingAnalysis::Call> expected{{0, true, true}, {1, true, true}};
    EXPECT_EQ(recorded->calls, expected);
    const std::string text = ReadTextFile(File("an.001"));
    EXPECT_NE(text.find("501"), std::string::npos) << text;
    // Without those sections nothing is analysed.
    recorded->calls.clear();
    view->SaveTraceFile(File("plain.dat"), 0, 1, {true, false, false, false}, "", false);
    EXPECT_TRUE(recorded->calls.empty());
}

TEST_F(TraceTools, SpcToolsOnFilesTheProgramWrote) {
    const std::string a = SpcAt("a.spc", 100.0f), b = SpcAt("b.spc", 200.0f), c = SpcAt("c.spc", 600.0f);

    // Convert to ASCII: one two-column file beside each, then the completion message.
    prompts.ExpectTraceFiles(Chosen({a, b})).ExpectMessage("Conversion complete.");
    ASSERT_TRUE(frame->SendCommand(ID_CONVERT_SPC_TO_ASCII));
    std::string golden;
    for (int i = 0; i < kPoints; ++i) golden += plat::CrtFormat("%.7g\t%.7g\t\r\n", AxisAt(i), 200.0 + i);
    EXPECT_EQ(ReadTextFile(File("b.dat")), golden);
    EXPECT_TRUE(fs::exists(File("a.dat")));

    // Average: the mean of the three, saved where the save dialog says.
    prompts.ExpectTraceFiles(Chosen({a, b, c})).ExpectFile(File("avg.spc"));
    ASSERT_TRUE(frame->SendCommand(ID_AVERAGE_SPC_FILES));
    prompts.VerifyAllShown();
    CTDatrixDispatch* datrix = view->Datrix();
    ASSERT_NE(datrix, nullptr);
    std::vector<float> x, y;
    ASSERT_EQ(ReadSpcPoints(*datrix, File("avg.spc"), x, y), kPoints);
    for (int i = 0; i < kPoints; ++i) EXPECT_FLOAT_EQ(y[i], 300.0f + i) << i;
    EXPECT_EQ(x[kPoints - 1], AxisAt(kPoints - 1));

    // Spreadsheet of the SPC files, data rows only.
    NextDialog<CSpreadsheetDlg> sheetDialog([&](CSpreadsheetDlg& d) {
        d.m_InputEdit->setText(QString::fromStdString(home / "?.spc"));
        d.m_OutputEdit->setText(QString::fromStdString(File("sheet.asc")));
        d.m_SelectionRadios[1]->setChecked(true);
        d.m_FormatRadios[3]->setChecked(true);
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_CREATE_SPREADSHEET));
    ASSERT_TRUE(sheetDialog.Shown());
    const std::string sheet = ReadTextFile(File("sheet.asc"));
    std::vector<std::string> files;
    {
        std::istringstream lines(sheet);
        std::string first;
        std::getline(lines, first);
        EXPECT_EQ(first.rfind("Filename\t", 0), 0u) << first;
        std::string second;
        std::getline(lines, second);
        EXPECT_EQ(second.rfind(plat::CrtFormat("%g\t", AxisAt(0)), 0), 0u) << second;
    }
    EXPECT_EQ(std::count(sheet.begin(), sheet.end(), '\n'), kPoints + 1);

    // Average numbered files: s001..s004 in blocks of two into avg001, avg002.
    for (int k = 1; k <= 4; ++k) SpcAt(plat::CrtFormat("s%03d.spc", k), 100.0f * k);
    NextDialog<CAverageSpcDlg> averageDialog([&](CAverageSpcDlg& d) {
        d.m_StartEdit->setText(QString::fromStdString(File("s001.spc")));
        d.m_OutputEdit->setText(QString::fromStdString(File("avg000.spc")));
        d.m_AverageEdit->setText("2");
        d.m_OutputCountEdit->setText("0");
        d.m_SkipEdit->setText("0");
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_AVERAGE_NUMBERED_FILES));
    ASSERT_TRUE(averageDialog.Shown());
    ASSERT_EQ(ReadSpcPoints(*datrix, File("avg001.spc"), x, y), kPoints);
    EXPECT_FLOAT_EQ(y[0], 150.0f);
    ASSERT_EQ(ReadSpcPoints(*datrix, File("avg002.spc"), x, y), kPoints);
    EXPECT_FLOAT_EQ(y[0], 350.0f);
    EXPECT_FALSE(fs::exists(File("avg003.spc")));
}

// Create Spreadsheet asks before it replaces a file typed into its output field - its own input above all,
// whose header would be lost - and does not ask again for one its Browse button chose, where the file dialog
// asked. A new file is not asked about.
TEST_F(TraceTools, CreateSpreadsheetAsksBeforeReplacingATypedFile) {
    const std::string input = SpcAt("sheetin.spc", 100.0f);
    const std::string before = ReadTextFile(input);
    const struct {
        const char* what;
        std::string output;
        bool browse;
        std::optional<int> answer;  // the question's, when one comes
        bool written;
    } cases[] = {
        {"its own input typed, No", input, false, plat::IDNO, false},
        {"an existing file typed, Yes", File("typed.asc"), false, plat::IDYES, true},
        {"an existing file chosen with Browse", File("chosen.asc"), true, std::nullopt, true},
        {"a new file typed", File("new.asc"), false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.output != input) WriteTextFile(c.output == File("new.asc") ? File("unused") : c.output, "old");
        if (c.browse) prompts.ExpectFile(c.output);
        if (c.answer) prompts.ExpectMessage(c.output + " already exists.", *c.answer);
        NextDialog<CSpreadsheetDlg> sheet([&](CSpreadsheetDlg& d) {
            d.m_InputEdit->setText(QString::fromStdString(input));
            if (c.browse) {
                d.OnBrowseOutput();
            } else {
                d.m_OutputEdit->setText(QString::fromStdString(c.output));
            }
            d.m_SelectionRadios[0]->setChecked(true);
            d.m_FormatRadios[3]->setChecked(true);
            d.OnOK();
        });
        frame->SendCommand(ID_CREATE_SPREADSHEET);
        EXPECT_TRUE(sheet.Shown());
        prompts.VerifyAllShown();
        if (c.output == input) {
            EXPECT_EQ(ReadTextFile(input), before) << "the input was written over";
        } else {
            EXPECT_EQ(ReadTextFile(c.output).rfind("Filename\t", 0), c.written ? 0u : std::string::npos);
        }
    }
    // The sheet through the rule of the user's files: a question about an existing file is answered Yes, and
    // a file it cannot write is named.
    plat::testing::ExpectWriterRule(
        "Create Spreadsheet",
        plat::testing::ScriptedThenNamedIfFailed([&](const std::string& path, ScriptedPrompt&) {
            NextDialog<CSpreadsheetDlg> sheet([&](CSpreadsheetDlg& d) {
                d.m_InputEdit->setText(QString::fromStdString(input));
                d.m_OutputEdit->setText(QString::fromStdString(path));
                d.m_SelectionRadios[0]->setChecked(true);
                d.m_FormatRadios[3]->setChecked(true);
                d.OnOK();
            });
            frame->SendCommand(ID_CREATE_SPREADSHEET);
        }),
        ".asc");
}

// Trace Logging says when a failed save stops it, naming the file; a writable root logs on without a word. With
// Save All Buffered Traces a root named .spc gets SPC files, which the program reads as such.
TEST_F(TraceTools, TraceLoggingSaysItsStopAndKeepsTheRootsFormat) {
    const struct {
        const char* what;
        const char* root;
        bool buffered;
        bool shut;  // the root's folder may not be written
    } cases[] = {
        {"a root the user may write", "open/run.dat", false, false},
        {"a root in a folder the user may not write", "shut/run.dat", false, true},
        {"buffered traces to an SPC root", "spc/run.spc", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = File(c.root);
        const std::string folder = fs::path(root).parent_path().string();
        fs::create_directories(folder);
        TraceLoggingSettings logging = view->Logger().settings;
        logging.on = true;
        logging.rootPath = root;
        logging.intervalMode = 0;
        logging.skipCounter = 0;
        logging.maxFiles = 0;
        logging.bufferedTraces = c.buffered;
        view->SetTraceLogging(logging);
        if (c.shut) {
            chmod(folder.c_str(), 0555);
            prompts.ExpectMessage("Error. Could not write trace data.")
                .ExpectMessage("Trace logging is switched off: " + folder + "/");
        }
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            Scan(100.0f);
        }
        chmod(folder.c_str(), 0755);
        prompts.VerifyAllShown();
        EXPECT_EQ(view->Logger().settings.on, !c.shut);
        std::vector<std::string> written;
        for (const auto& e : fs::directory_iterator(folder)) written.push_back(e.path().string());
        ASSERT_EQ(written.size(), c.shut ? 0u : 1u);
        if (c.buffered) {
            std::vector<float> x, y;
            EXPECT_GT(ReadSpcPoints(*view->Datrix(), written.front(), x, y), 0) << written.front();
        }
        logging.on = false;
        view->SetTraceLogging(logging);
    }
}

// Convert SPC Files to ASCII changes only the file's own extension: a ".spc" in a folder's name stays and no
// folder is made (before, batch.spc/run.spc went to a new folder batch.dat/).
TEST_F(TraceTools, ConvertSpcToAsciiChangesOnlyTheExtension) {
    const std::string input = SpcAt("in.spc", 100.0f);
    const struct {
        const char* given;
        const char* written;
    } cases[] = {
        {"batch.spc/run.spc", "batch.spc/run.dat"},
        {"upper/RUN.SPC", "upper/RUN.dat"},
        {"dots.in.name/a.b.spc", "dots.in.name/a.b.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string spc = File(c.given);
        fs::create_directories(fs::path(spc).parent_path());
        fs::copy_file(input, spc);
        prompts.ExpectTraceFiles(Chosen({spc})).ExpectMessage("Conversion complete.\r\n1 text file written.");
        frame->SendCommand(ID_CONVERT_SPC_TO_ASCII);
        prompts.VerifyAllShown();
        EXPECT_TRUE(fs::exists(File(c.written)));
    }
    EXPECT_FALSE(fs::exists(File("batch.dat"))) << "a folder the user did not name was made";
}

// A tool whose file chooser is backed out of says so in the status bar under its menu name: a pick that
// ended without a word looked like one that did nothing.
TEST_F(TraceTools, SpcToolsSayTheirFileChooserWasBackedOutOf) {
    Scan(100.0f);
    const struct {
        plat::UINT command;
        const char* name;
        bool savesFirst;  // asks where to save before it asks for the files
    } cases[] = {
        {ID_CONVERT_SPC_TO_ASCII, "Convert SPC Files to ASCII", false},
        {ID_AVERAGE_SPC_FILES, "Average SPC Files", false},
        {ID_SAVE_SPC_TIMESTAMPS, "Save SPC Timestamps", true},
        {ID_INTERPOLATE_SPC_FILES, "Interpolate SPC Files", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->SetPaneText(kMessagePane, "Ready");
        if (c.savesFirst) prompts.ExpectFile(File("stamps.txt"));
        prompts.ExpectTraceFiles(std::nullopt);
        ASSERT_TRUE(frame->SendCommand(c.command));
        prompts.VerifyAllShown();
        EXPECT_EQ(frame->GetPaneText(kMessagePane), std::string(c.name) + " cancelled: no file was chosen.");
    }
}

// The SPC tools' writers, each through its command, walked through the rule of the user's files: the text
// files of Convert SPC Files to ASCII, the average of Average SPC Files, the numbered averages (which never
// write over a file), Interpolate SPC Files, which rewrites the files it is given, the files of Convert
// Binary to SPCs and the time stamps Save SPC Timestamps adds to a text file.
TEST_F(TraceTools, SpcToolsKeepTheUsersFileRule) {
    using plat::testing::ScriptedThenNamedIfFailed;
    using plat::testing::ScriptedThenSaidInAMessage;
    const std::string input = SpcAt("in.spc", 100.0f);
    plat::testing::ExpectWriterRule("Convert SPC Files to ASCII",
                                    ScriptedThenNamedIfFailed(
                                        [&](const std::string& path, ScriptedPrompt& said) {
                                            const std::string spc = path.substr(0, path.size() - 4) + ".spc";
                                            plat::testing::PutInCaseFolder(spc, ReadTextFile(input));
                                            said.ExpectTraceFiles(Chosen({spc}));
                                            frame->SendCommand(ID_CONVERT_SPC_TO_ASCII);
                                        },
                                        "Conversion complete.\r\n1 text file written."));
    plat::testing::ExpectWriterRule(
        "Average SPC Files", ScriptedThenSaidInAMessage([&](const std::string& path, ScriptedPrompt& said) {
            said.ExpectTraceFiles(Chosen({input})).ExpectFile(path);
            frame->SendCommand(ID_AVERAGE_SPC_FILES);
        }),
        ".spc");
    // The first average goes to the number after the output name's.
    plat::testing::ExpectWriterRule(
        "Average Numbered Files", ScriptedThenSaidInAMessage([&](const std::string& path, ScriptedPrompt&) {
            NextDialog<CAverageSpcDlg> average([&](CAverageSpcDlg& d) {
                d.m_StartEdit->setText(QString::fromStdString(input));
                d.m_OutputEdit->setText(QString::fromStdString(path.substr(0, path.size() - 7) + "000.spc"));
                d.m_AverageEdit->setText("1");
                d.OnOK();
            });
            frame->SendCommand(ID_AVERAGE_NUMBERED_FILES);
            EXPECT_TRUE(average.Shown());
        }),
        "001.spc", plat::testing::ExistingFile::Kept);
    // A file on another axis than trace 0's, which it is resampled onto.
    std::vector<float> x(kPoints), y(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        x[i] = AxisAt(i) + 1.0f;
        y[i] = static_cast<float>(i * i);
    }
    ASSERT_EQ(WriteSpcFile(*view->Datrix(), view->MakeTraceSampling(), x.data(), y.data(), kPoints,
                           File("shifted.spc"), "", {}, {}, {}, {}),
              1);
    plat::testing::ExpectRewriterRule(
        "Interpolate SPC Files",
        ScriptedThenNamedIfFailed([&](const std::string& path, ScriptedPrompt& said) {
            said.ExpectTraceFiles(Chosen({path}));
            frame->SendCommand(ID_INTERPOLATE_SPC_FILES);
        }),
        ReadTextFile(File("shifted.spc")), ".spc");
    // One spectrum of a buffered data file, which goes to the name chosen (a next one would take a numbered
    // name of its own).
    {
        const float head[3] = {400.0f, 403.0f, 1.0f};
        std::string buffer(sizeof head + 4 * sizeof(float), '\0');
        std::memcpy(buffer.data(), head, sizeof head);
        for (size_t i = 0; i < 4; ++i) {
            const float v = 10.0f * static_cast<float>(i + 1);
            std::memcpy(buffer.data() + sizeof head + i * sizeof v, &v, sizeof v);
        }
        WriteTextFile(File("buffer.sdt"), buffer);
    }
    plat::testing::ExpectWriterRule(
        "Convert Binary to SPCs",
        ScriptedThenSaidInAMessage([&](const std::string& path, ScriptedPrompt& said) {
            said.ExpectFile(File("buffer.sdt")).ExpectFile(path);
            frame->SendCommand(ID_CONVERT_BINARY_TO_SPCS);
        }),
        ".spc");
    // The time stamp lines are added to the text file chosen; one that cannot take them ends the command
    // before the files are asked for.
    plat::testing::ExpectAppenderRule(
        "Save SPC Timestamps", ScriptedThenSaidInAMessage([&](const std::string& path, ScriptedPrompt& said) {
            said.ExpectFile(path).ExpectTraceFiles(Chosen({input}));
            frame->SendCommand(ID_SAVE_SPC_TIMESTAMPS);
            said.DropUnshown();
        }),
        ".txt");
}

TEST_F(TraceTools, ConvertingAMultifileAsksBeforeWritingOverTheUsersFiles) {
    // The outputs of a file of three subfiles are named as a run of three saved traces is: m.000 .. m.002.
    Scan(100.0f);
    std::vector<SpcSubfile> subfiles(3);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 4; ++i) {
            subfiles[k].x.push_back(AxisAt(i));
            subfiles[k].y.push_back(10.0f * k + i);
        }
        subfiles[k].zStart = float(k);
        subfiles[k].zEnd = float(k + 1);
    }
    ASSERT_EQ(WriteSpcSubfiles(*view->Datrix(), view->MakeTraceSampling(), subfiles, File("m.spc"), "", {}, {}, {}, {}),
              1);
    WriteTextFile(File("m.001"), "a trace the user saved");
    // No, and the save dialog of another name cancelled: that subfile is not written; the others are.
    prompts.ExpectTraceFiles(Chosen({File("m.spc")}))
        .ExpectMessage("m.001 exists. Do you wish to overwrite?", plat::IDNO)
        .ExpectFile(std::nullopt)
        .ExpectMessage("Conversion complete.");
    ASSERT_TRUE(frame->SendCommand(ID_CONVERT_SPC_TO_ASCII));
    EXPECT_EQ(ReadTextFile(File("m.001")), "a trace the user saved");
    EXPECT_EQ(ReadTextFile(File("m.002")), plat::CrtFormat("%.7g\t20\t\r\n", AxisAt(0)) +
                                              plat::CrtFormat("%.7g\t21\t\r\n", AxisAt(1)) +
                                              plat::CrtFormat("%.7g\t22\t\r\n", AxisAt(2)) +
                                              plat::CrtFormat("%.7g\t23\t\r\n", AxisAt(3)));
    // Cancel ends the conversion there; Yes writes over the file.
    fs::remove(File("m.002"));
    prompts.ExpectTraceFiles(Chosen({File("m.spc")}))
        .ExpectMessage("m.000 exists. Do you wish to overwrite?", plat::IDCANCEL)
        .ExpectMessage("Conversion cancelled.\r\n0 text files written.");
    ASSERT_TRUE(frame->SendCommand(ID_CONVERT_SPC_TO_ASCII));
    EXPECT_FALSE(fs::exists(File("m.002")));
    prompts.ExpectTraceFiles(Chosen({File("m.spc")}))
        .ExpectMessage("m.000 exists.", plat::IDYES)
        .ExpectMessage("m.001 exists.", plat::IDYES)
        .ExpectMessage("Conversion complete.\r\n3 text files written.");
    ASSERT_TRUE(frame->SendCommand(ID_CONVERT_SPC_TO_ASCII));
    EXPECT_EQ(ReadTextFile(File("m.001")).rfind(plat::CrtFormat("%.7g\t10\t\r\n", AxisAt(0)), 0), 0u);
    EXPECT_TRUE(fs::exists(File("m.002")));
    prompts.VerifyAllShown();
}

TEST_F(TraceTools, AveragingRefusesFilesOnDifferentAxes) {
    const std::string a = SpcAt("a.spc", 100.0f);
    // The same values on an axis shifted by a pixel.
    std::vector<float> x(kPoints), y(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        x[i] = AxisAt(i + 1);
        y[i] = 100.0f + i;
    }
    ASSERT_EQ(WriteSpcFile(*view->Datrix(), view->MakeTraceSampling(), x.data(), y.data(), kPoints, File("b.spc"), "",
                           {}, {}, {}, {}),
              1);
    // Taken in the order the dialog gives them, the first-listed last.
    prompts.ExpectTraceFiles(Chosen({a, File("b.spc")})).ExpectMessage("The x axes of " + File("b.spc") + " and " + a +
                                                                        " differ");
    ASSERT_TRUE(frame->SendCommand(ID_AVERAGE_SPC_FILES));
    prompts.VerifyAllShown();
}

TEST_F(TraceTools, OpenTraceSaysWhichSubfilesItCouldNotOpen) {
    Scan(100.0f);
    std::vector<SpcSubfile> subfiles(300);
    for (size_t k = 0; k < subfiles.size(); ++k) {
        subfiles[k].x = {AxisAt(0), AxisAt(1)};
        subfiles[k].y = {float(k), float(k) + 1};
        subfiles[k].zStart = float(k);
        subfiles[k].zEnd = float(k + 1);
    }
    ASSERT_EQ(WriteSpcSubfiles(*view->Datrix(), view->MakeTraceSampling(), subfiles, File("many.spc"), "", {}, {}, {},
                               {}),
              1);
    plat::TraceOpenResult r = Chosen({File("many.spc")});
    r.destinationTrace = 1;
    prompts.ExpectTraceFiles(r).ExpectMessage("45 of the 300 subfiles of " + File("many.spc") + " were not opened");
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    prompts.VerifyAllShown();
    EXPECT_EQ(view->TraceCount(), 256);
    EXPECT_EQ(view->GetTraceY(255)[0], 254.0f);
}

TEST_F(TraceTools, ALongTraceSavedAsAsciiOpensWhole) {
    // 20,000 points, more than the 16,384 the headed ASCII reader once stopped at.
    constexpr int kLong = 20000;
    std::vector<float> x(kLong), y(kLong);
    for (int i = 0; i < kLong; ++i) {
        x[i] = 200.0f + 0.05f * i;
        y[i] = float(i % 1000);
    }
    ASSERT_EQ(WriteSpcFile(*view->Datrix(), view->MakeTraceSampling(), x.data(), y.data(), kLong, File("long.spc"), "",
                           {}, {}, {}, {}),
              1);
    prompts.ExpectTraceFiles(Chosen({File("long.spc")}));
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    ASSERT_EQ(view->TraceCount(), 2);
    ASSERT_EQ(view->CountTracePoints(1), kLong);
    view->SaveTraceFile(File("long.dat"), 1, 1, {}, "", false);
    plat::TraceOpenResult next = Chosen({File("long.dat")});
    next.destinationTrace = 2;
    prompts.ExpectTraceFiles(next);
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
    ASSERT_EQ(view->TraceCount(), 3);
    EXPECT_EQ(view->CountTracePoints(2), kLong);
    EXPECT_EQ(std::vector<float>(view->GetTraceY(2), view->GetTraceY(2) + kLong), y);
    // The text keeps seven digits of each x.
    for (int i : {0, 16383, 16384, kLong - 1}) EXPECT_NEAR(view->GetTraceX(2)[i], view->GetTraceX(1)[i], 1e-3) << i;
    prompts.VerifyAllShown();
}

TEST_F(TraceTools, EverySpcCommandGivenABadFileShowsAnErrorAndTheProgramGoesOn) {
    const std::string good = SpcAt("good.spc", 100.0f);
    const std::string image = ReadTextFile(good);
    // A header that names no SPC version the library reads.
    std::string damaged = image;
    damaged[1] = '\x13';
    WriteTextFile(home / "damaged.spc", damaged);
    WriteTextFile(home / "truncated.spc", image.substr(0, image.size() / 3));
    WriteTextFile(home / "text.spc", "400\t1\r\n401\t2\r\n");
    WriteTextFile(home / "empty.spc", "");
    // Each command shows at least one message; some add their own after the object's.
    prompts.AnswerAllMessages(plat::IDOK);
    for (const char* name : {"damaged.spc", "truncated.spc", "text.spc", "empty.spc"}) {
        SCOPED_TRACE(name);
        const std::string bad = File(name);
        // Opening it as a trace.
        prompts.ExpectTraceFiles(Chosen({bad})).ExpectMessage("");
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_TRACE));
        // Converting, averaging, time stamps and resampling of a set that holds it.
        prompts.ExpectTraceFiles(Chosen({bad})).ExpectMessage("");
        frame->SendCommand(ID_CONVERT_SPC_TO_ASCII);
        prompts.ExpectTraceFiles(Chosen({bad})).ExpectMessage("");
        frame->SendCommand(ID_AVERAGE_SPC_FILES);
        prompts.ExpectFile(File("stamps.txt")).ExpectTraceFiles(Chosen({bad})).ExpectMessage("");
        frame->SendCommand(ID_SAVE_SPC_TIMESTAMPS);
        prompts.ExpectTraceFiles(Chosen({bad}))
            .ExpectMessage("will be replaced", plat::IDYES)
            .ExpectMessage("");
        frame->SendCommand(ID_INTERPOLATE_SPC_FILES);
        // A numbered average starting at it.
        NextDialog<CAverageSpcDlg> average([&](CAverageSpcDlg& d) {
            d.m_StartEdit->setText(QString::fromStdString(bad));
            d.m_OutputEdit->setText(QString::fromStdString(File("out000.spc")));
            d.m_AverageEdit->setText("1");
            d.OnOK();
        });
        prompts.ExpectMessage("");
        frame->SendCommand(ID_AVERAGE_NUMBERED_FILES);
        EXPECT_TRUE(average.Shown());
        // A spreadsheet of it.
        NextDialog<CSpreadsheetDlg> sheet([&](CSpreadsheetDlg& d) {
            d.m_InputEdit->setText(QString::fromStdString(bad));
            d.m_OutputEdit->setText(QString::fromStdString(File("bad.asc")));
            d.m_SelectionRadios[0]->setChecked(true);
            d.m_FormatRadios[3]->setChecked(true);
            d.OnOK();
        });
        prompts.ExpectMessage("");
        frame->SendCommand(ID_CREATE_SPREADSHEET);
        EXPECT_TRUE(sheet.Shown());
        // Its inputs are read before the sheet is written: no sheet, not even an empty one.
        EXPECT_FALSE(fs::exists(File("bad.asc")));
        // It was never overwritten, and the program still reads a good file.
        EXPECT_TRUE(fs::exists(bad));
        prompts.VerifyAllShown();
    }
    std::vector<float> x, y;
    EXPECT_EQ(ReadSpcPoints(*view->Datrix(), good, x, y), kPoints);
    // A buffer file that is no buffer file is refused before the output is asked for or anything is written.
    prompts.ExpectFile(File("text.spc")).ExpectMessage("");
    frame->SendCommand(ID_CONVERT_BINARY_TO_SPCS);
    EXPECT_FALSE(fs::exists(File("base.spc")));
    prompts.VerifyAllShown();
}

TEST_F(TraceTools, CheckSpcFileChecksTheFixedTestFile) {
    const std::string good = SpcAt("good.spc", 100.0f);
    // The fixed path c:\\vrn32\\testspc.spc, below the data root.
    fs::create_directories(home / "c/vrn32");
    fs::copy_file(good, home / "c/vrn32/testspc.spc");
    prompts.ExpectMessage("Passed Integrity Check");
    ASSERT_TRUE(frame->SendCommand(ID_CHECK_SPC_FILE));
    prompts.VerifyAllShown();
}

TEST(SettingsDialogs, PopulationSizeIsTwoTo256AndBrowseCancelKeepsTheFields) {
    ScriptedPrompt prompts;
    CStatisticsDlg statistics;
    statistics.InitDialog();
    struct Case {
        const char* text;
        bool accepted;
    };
    for (const Case& c :
         {Case{"2", true}, Case{"256", true}, Case{"1", false}, Case{"257", false}, Case{"x", false}}) {
        SCOPED_TRACE(c.text);
        if (!c.accepted) prompts.ExpectMessage("");
        statistics.Population()->setText(c.text);
        EXPECT_EQ(statistics.UpdateData(true), c.accepted);
        prompts.VerifyAllShown();
    }
    CAverageSpcDlg average;
    average.InitDialog();
    average.m_StartEdit->setText("c:\\data\\s001.spc");
    prompts.ExpectFile(std::nullopt);
    average.OnBrowse();
    EXPECT_EQ(average.m_StartEdit->text().toStdString(), "c:\\data\\s001.spc");
    EXPECT_EQ(prompts.Seen().back().caption, "Select SPC file");
    CSpreadsheetDlg sheet;
    sheet.InitDialog();
    prompts.ExpectFile(std::string("/d/first.dat")).ExpectFile(std::nullopt);
    sheet.OnBrowseInput();
    sheet.OnBrowseOutput();
    EXPECT_EQ(sheet.m_InputPath, "/d/first.dat");
    EXPECT_EQ(sheet.m_OutputEdit->text().toStdString(), "");
    EXPECT_EQ(sheet.m_FileSelection, -1);
    prompts.VerifyAllShown();
}

}  // namespace
