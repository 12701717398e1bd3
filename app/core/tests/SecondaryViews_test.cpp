// The four secondary views over a configuration opened the way start-up opens it, with the device's
// acquisition entry points replaced by a scripted unit: each opens from its command, takes its data from a
// scan or a file, shows it on its chart, draws, and refuses counts its buffers cannot hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QRadioButton>
#include <QTimer>
#include <sys/stat.h>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "BufferStatsView.h"
#include "ContourView.h"
#include "DialogBar.h"
#include "DialogScript.h"
#include "DriverTable.h"
#include "KineticDialogs.h"
#include "KineticFile.h"
#include "KineticView.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProgramFixture.h"
#include "RealTimeView.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "WriterRule.h"
#include "TraceFile.h"
#include "ValueDlg.h"
#include "ViewDialogs.h"
#include "chart/ChartProperties.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::WriteTextFile;

constexpr int kPoints = 512;

// The spectrum the scripted unit returns next, and its axis.
std::vector<float> g_Spectrum;
float AxisAt(int i) {
    return 400.0f + 0.5f * static_cast<float>(i);
}
int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    *ready = 1;
    std::strcpy(status, "Integrating ...");
    *cycle = 0.1f;
    for (int i = 0; i < kPoints; ++i) {
        y[i] = g_Spectrum[i];
        x[i] = AxisAt(i);
    }
    *count = kPoints;
    return 1;
}
int GetInternalArray(int* out, int* count, int, int*) {
    std::memset(out, 0, sizeof(float) * std::min(*count, kPoints));
    return 0;
}
// Doubles every value, so a processed frame is told from a raw one.
int CalcSavGolayEx(int, int, float* in, float* out, int count, float) {
    for (int i = 0; i < count; ++i) out[i] = 2.0f * in[i];
    return 0;
}

template <typename View>
View* FindView(CMainFrame* frame) {
    for (ui::CMDIChildWnd* child : frame->Children())
        if (auto* view = dynamic_cast<View*>(child->View())) return view;
    return nullptr;
}

std::vector<float> ChartData(ChartHandle chart, int property) {
    std::vector<float> data(ChartGetArray(chart, property, nullptr));
    ChartGetArray(chart, property, data.data());
    return data;
}
double ChartDouble(ChartHandle chart, int property) {
    double value = 0;
    ChartGetDouble(chart, property, 0, &value);
    return value;
}

// More than one colour in the grabbed picture: something was drawn.
bool Drawn(QWidget* widget) {
    widget->resize(640, 480);
    QApplication::processEvents();
    const QImage image = widget->grab().toImage();
    if (image.isNull()) return false;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return colours.size() > 2;
}

class SecondaryViews : public ProgramFixture {
  protected:
    std::string DriverAnswers() const override {
        return "[Device0]\r\nNumPts=512\r\nIntTimeMs=100\r\nCycleMs=100\r\nFifoSizeK=2\r\n";
    }
    void PrepareHome() override {
        // The noise the instrument is specified for, shown beside the measured noise.
        WriteTextFile(home / "noise spec.dat", "400\t0.5\r\n600\t0.75\r\n800\t1\r\n");
        Spectrum(1000.0f);
    }
    void Started() override {
        frame->resize(900, 600);
        QApplication::processEvents();
        DriverTable& t = Driver(0);
        t.VRN_Convert = Convert;
        t.VRN_GetInternalArray = GetInternalArray;
        t.VRN_CalcSavGolayEx = CalcSavGolayEx;
    }
    // Pixel i of the next spectrum: base + i.
    static void Spectrum(float base) {
        g_Spectrum.resize(kPoints);
        for (int i = 0; i < kPoints; ++i) g_Spectrum[i] = base + static_cast<float>(i);
    }
    // One scan tick of a continuous scan per base: each spectrum goes to the fill buffer and the views update.
    void Scan(std::initializer_list<float> bases) {
        if (!frame->ScanTimer()) {
            ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
        }
        for (float base : bases) {
            Spectrum(base);
            frame->OnTimer(kScanTimer);
        }
    }
    DeviceState& Device() { return *view->GetDocument()->Device(0); }
};

TEST_F(SecondaryViews, RealTimeViewWithStatisticsAndDiagnosticsAppendsEightChannelsPerUpdate) {
    Scan({1000.0f});
    {
        DialogScript dialogs;
        dialogs.Then([](QDialog& d) {
            auto& settings = static_cast<CRealtimeSettingsDlg&>(d);
            settings.Predicted()->click();  // off: the other two become free
            settings.Statistics()->click();
            settings.Diagnostic()->click();
            EXPECT_FALSE(settings.Predicted()->isEnabled());
            settings.History()->setText("3");
            d.accept();
        });
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_REALTIME));
    }
    auto* rt = FindView<CRealTimeView>(frame);
    ASSERT_NE(rt, nullptr);
    ASSERT_NE(rt->m_Chart, nullptr);
    ChartHandle c = rt->m_Chart;
    EXPECT_EQ(ChartGetInt(c, chartprop::Subsets), 8);
    EXPECT_EQ(ChartGetInt(c, chartprop::Points), 3);
    const char* labels[] = {"Std. Dev.",    "Minimum",      "Maximum",     "Mean Value",
                            "Board Temp C", "Array Temp C", "TEC Amperes", "ExtTemp"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ChartGetIndexedString(c, chartprop::SubsetLabel, i), labels[i]);
    EXPECT_EQ(ChartDouble(c, chartprop::YMin), -15.0);
    EXPECT_EQ(ChartDouble(c, chartprop::YMax), 55.0);
    EXPECT_EQ(ChartDouble(c, chartprop::XMax), 3.0);

    // The document's readings of the device, as the status timer leaves them.
    Device().BoardC = 30.5f, Device().ArrayC = 21.0f, Device().TECA = 1.25f, Device().OpticC = 22.5f;
    Scan({2000.0f, 2000.0f});
    EXPECT_EQ(rt->m_SampleCount, 2);
    EXPECT_EQ(ChartGetInt(c, chartprop::XScaleMode), chartprop::ManualScale) << "fixed until the history is full";
    // The newest point of every channel is the last of its subset: trace statistics of base + i, i < 512.
    const std::vector<float> y = ChartData(c, chartprop::YData), x = ChartData(c, chartprop::XData);
    const float expected[] = {std::sqrt((512.0f * 512.0f - 1.0f) / 12.0f), 2000.0f, 2511.0f, 2255.5f,
                              30.5f, 21.0f, 1.25f, 22.5f};
    for (int ch = 0; ch < 8; ++ch) {
        EXPECT_NEAR(y[ch * 3 + 2], expected[ch], 1e-2) << labels[ch];
        EXPECT_EQ(x[ch * 3 + 2], 1.0f);
        EXPECT_EQ(x[ch * 3 + 1], 0.0f);
        EXPECT_EQ(x[ch * 3 + 0], static_cast<float>(kChartNoValue)) << "no sample yet";
    }
    // Readings the unit has no sensor for (an area unit's board, cooler and optics) draw no point.
    Device().BoardC = Device().TECA = Device().OpticC = kNoSensorReading;
    Scan({3000.0f});
    EXPECT_EQ(ChartGetInt(c, chartprop::XScaleMode), 0) << "the third sample fills the history and scrolls";
    const std::vector<float> last = ChartData(c, chartprop::YData);
    for (int ch : {4, 6, 7}) EXPECT_EQ(last[ch * 3 + 2], static_cast<float>(kChartNoValue)) << labels[ch];
    EXPECT_EQ(last[5 * 3 + 2], 21.0f) << labels[5];
    EXPECT_TRUE(Drawn(rt));
}

// Every extra window is titled for what it shows and listed in the Window menu, where picking its entry
// brings it up; Cascade leaves every window its graph, not a title bar; a closed window leaves the list.
TEST_F(SecondaryViews, ExtraWindowsAreTitledListedCascadedAndClosed) {
    Scan({100.0f});
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
    prompts.ExpectMessage("No prediction gives values to plot.");
    {
        DialogScript dialogs;
        dialogs.Fill({});
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_REALTIME));
    }
    QApplication::processEvents();
    const auto titles = [&] {
        std::vector<std::string> list;
        for (ui::CMDIChildWnd* child : frame->Children()) list.push_back(child->windowTitle().toStdString());
        return list;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"Device 0", "3D View", "Realtime"}));

    // The Window menu as the user opens it: its list after the last separator.
    const auto windowList = [&] {
        std::vector<QAction*> list;
        for (QAction* top : frame->menuBar()->actions()) {
            if (!top->menu() || top->text() != "&Window") continue;
            emit top->menu()->aboutToShow();
            for (QAction* a : top->menu()->actions()) {
                if (a->isSeparator()) list.clear();
                else list.push_back(a);
            }
        }
        return list;
    };
    std::vector<QAction*> listed = windowList();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]->text().toStdString(), "&1 Device 0");
    EXPECT_EQ(listed[1]->text().toStdString(), "&2 3D View");
    EXPECT_EQ(listed[2]->text().toStdString(), "&3 Realtime");
    EXPECT_TRUE(listed[2]->isChecked()) << "the window opened last is the active one";
    listed[0]->trigger();
    EXPECT_EQ(frame->MDIGetActive(), frame->Children()[0]);

    ASSERT_TRUE(frame->SendCommand(ui::ID_WINDOW_CASCADE));
    QApplication::processEvents();
    const QRect area = frame->MdiArea()->viewport()->rect();
    for (ui::CMDIChildWnd* child : frame->Children()) {
        SCOPED_TRACE(child->windowTitle().toStdString());
        EXPECT_GE(child->height(), area.height() / 2);
        EXPECT_GE(child->width(), area.width() / 2);
        EXPECT_TRUE(area.contains(child->geometry()));
    }

    frame->Children()[2]->OnSysCommand(ui::SC_CLOSE, 0);
    QApplication::processEvents();
    listed = windowList();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]->text().toStdString(), "&2 3D View");
}

// Every window opens maximised, which restores the one maximised before it behind: a cancelled or closed
// window hands the whole area back to the spectrum view, and a spectrum view restored by hand is a window
// of a usable size, not a title bar.
TEST_F(SecondaryViews, ACancelledOrClosedWindowLeavesTheSpectrumViewAsItWas) {
    frame->show();
    QApplication::processEvents();
    ui::CMDIChildWnd* spectrum = view->GetParentFrame();
    spectrum->ActivateFrame();
    QApplication::processEvents();
    ASSERT_TRUE(spectrum->isMaximized());
    const QRect area = frame->MdiArea()->viewport()->rect();
    {
        DialogScript dialogs;
        dialogs.Cancel();
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_REALTIME));
    }
    QApplication::processEvents();
    EXPECT_TRUE(spectrum->isMaximized()) << "after a cancel";
    EXPECT_EQ(frame->MDIGetActive(), spectrum);

    prompts.ExpectMessage("No prediction gives values to plot.");
    {
        DialogScript dialogs;
        dialogs.Fill({});
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_REALTIME));
    }
    QApplication::processEvents();
    ASSERT_EQ(frame->Children().size(), 2u);
    ui::CMDIChildWnd* realtime = frame->Children()[1];
    EXPECT_TRUE(realtime->isMaximized());
    EXPECT_FALSE(spectrum->isMaximized());
    EXPECT_GE(spectrum->height(), area.height() / 2) << "restored behind the new window";
    EXPECT_GE(spectrum->width(), area.width() / 2);
    realtime->OnSysCommand(ui::SC_CLOSE, 0);
    QApplication::processEvents();
    EXPECT_TRUE(spectrum->isMaximized()) << "after a close";
    EXPECT_EQ(frame->MDIGetActive(), spectrum);
}

// The settings as they come ask for predicted values; with no prediction to give any, the time history says so
// and shows the unit's readings instead of an empty chart.
TEST_F(SecondaryViews, RealTimeSettingsAsTheyComeWithoutAPredictionShowTheUnitsReadings) {
    prompts.ExpectMessage("No prediction gives values to plot. The time history shows the unit's temperatures");
    {
        DialogScript dialogs;
        dialogs.Fill({});
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_REALTIME));
    }
    prompts.VerifyAllShown();
    auto* rt = FindView<CRealTimeView>(frame);
    ASSERT_TRUE(rt && rt->m_Chart);
    EXPECT_EQ(rt->m_ShowPredicted, 0);
    EXPECT_EQ(ChartGetInt(rt->m_Chart, chartprop::Subsets), 4);
    EXPECT_EQ(ChartGetInt(rt->m_Chart, chartprop::Points), 100);
    EXPECT_EQ(ChartDouble(rt->m_Chart, chartprop::YMin), -15.0);
    EXPECT_EQ(ChartDouble(rt->m_Chart, chartprop::YMax), 55.0);
    Device().BoardC = 30.5f;
    Scan({5.0f});
    EXPECT_EQ(rt->m_SampleCount, 1);
}

// Cancel (or No) at any prompt of a command that opens or loads a view ends the command: no window is left,
// no later prompt comes, and the files, limits and modes stay as they were.
TEST_F(SecondaryViews, CancelAtAnyPromptOfAViewCommandLeavesEverythingAsItWas) {
    Scan({100.0f});
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
    auto* cv = FindView<CContourView>(frame);
    ASSERT_NE(cv, nullptr);
    cv->m_MatrixFile = "old.asc";
    cv->m_DifferenceFiles[0] = "old1.mat", cv->m_DifferenceFiles[1] = "old2.mat";
    cv->m_MaxDifference = 7.0f, cv->m_MinDifference = -7.0f;
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    const auto openWindows = [&] {
        QApplication::processEvents();
        int n = 0;
        for (ui::CMDIChildWnd* child : frame->Children()) n += child->IsDestroyed() ? 0 : 1;
        return n;
    };
    const int windows = openWindows();
    const auto ascii = [](QDialog& d) {
        static_cast<CKineticFormatDlg&>(d).Radio(1)->setChecked(true);
        d.accept();
    };
    const auto ok = [](QDialog& d) { d.accept(); };
    const auto cancel = [](QDialog& d) { d.reject(); };
    using Act = std::function<void(QDialog&)>;
    const struct {
        const char* name;
        ui::UINT command;
        std::vector<Act> dialogs;
        int files;  // file prompts, the last of them cancelled
    } cases[] = {
        {"kinetic format", ID_OPEN_KINETIC_DATA, {cancel}, 0},
        {"kinetic binary settings", ID_OPEN_KINETIC_DATA, {ok, cancel}, 0},
        {"kinetic ASCII settings", ID_OPEN_KINETIC_DATA, {ascii, cancel}, 0},
        {"realtime settings", ID_VIEW_REALTIME, {cancel}, 0},
        {"statistics settings", ID_VIEW_STATISTICS, {cancel}, 0},
        {"bandwidth scan file", ID_OPEN_BANDWIDTH_SCAN, {}, 1},
        {"bandwidth scan spectra", ID_OPEN_BANDWIDTH_SCAN, {cancel}, -1},
        {"difference file 1", ID_SHOW_DIFFERENCE_MATRIX, {}, 1},
        {"difference file 2", ID_SHOW_DIFFERENCE_MATRIX, {}, 2},
        {"difference maximum", ID_SHOW_DIFFERENCE_MATRIX, {cancel}, -2},
        {"difference minimum", ID_SHOW_DIFFERENCE_MATRIX, {ok, cancel}, -2},
    };
    // A file that may be a matrix, so the count is asked for before the cancel.
    WriteTextFile(home / "new.mat", "nm\tc0\n500\t1\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative count: that many files chosen, then the dialogs.
        for (int f = 0; f < std::abs(c.files); ++f)
            prompts.ExpectFile(c.files > 0 && f == c.files - 1 ? std::nullopt
                                                               : std::optional<std::string>(home / "new.mat"));
        {
            DialogScript dialogs;
            for (const Act& act : c.dialogs) dialogs.Then(act);
            const bool contour = c.command == ID_OPEN_BANDWIDTH_SCAN || c.command == ID_SHOW_DIFFERENCE_MATRIX;
            (contour ? static_cast<ui::CView*>(cv) : view)->GetParentFrame()->ActivateFrame();
            QApplication::processEvents();
            ASSERT_TRUE(frame->SendCommand(c.command));
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(openWindows(), windows);
        EXPECT_EQ(cv->m_MatrixFile, "old.asc");
        EXPECT_EQ(cv->m_DifferenceFiles[0], "old1.mat");
        EXPECT_EQ(cv->m_DifferenceFiles[1], "old2.mat");
        EXPECT_EQ(cv->m_MaxDifference, 7.0f);
        EXPECT_EQ(cv->m_MinDifference, -7.0f);
    }
    view->GetParentFrame()->ActivateFrame();

    // No at the buffer-mode question of View Statistics: no buffer view, the bar and the view's mode kept.
    Device().SetupInfo.unitClass = 0;
    Device().TriggerMode = 4;
    const int fill = view->FillValue(), barFill = bar->Shown().fillMode;
    prompts.ExpectMessage("Multiple spectra buffering not allowed in Asynchronous Clocking Mode.", plat::IDNO);
    {
        DialogScript dialogs;
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_STATISTICS));
    }
    prompts.VerifyAllShown();
    EXPECT_EQ(openWindows(), windows);
    EXPECT_EQ(FindView<CBufferView>(frame), nullptr);
    EXPECT_EQ(view->FillValue(), fill);
    EXPECT_EQ(bar->Shown().fillMode, barFill);
}

TEST_F(SecondaryViews, BufferViewPlotsThePopulationStandardDeviationOfTheNewestSpectra) {
    {
        DialogScript dialogs;
        dialogs.Fill({{"1088", "2"}});
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_STATISTICS));
    }
    auto* bv = FindView<CBufferView>(frame);
    ASSERT_TRUE(bv && bv->m_Chart);
    ChartHandle c = bv->m_Chart;
    Scan({7.0f});
    EXPECT_EQ(ChartGetString(c, chartprop::Subtitle), "2");
    EXPECT_EQ(ChartGetString(c, chartprop::YLabel), "rms");
    EXPECT_EQ(ChartGetInt(c, chartprop::Points), kPoints);
    EXPECT_EQ(ChartData(c, chartprop::YData)[0], static_cast<float>(kChartNoValue)) << "one spectrum is not two";

    // Then a spectrum 2 apart at every pixel: the deviation divides by n, so it is 1.
    Scan({9.0f});
    std::vector<float> y = ChartData(c, chartprop::YData), x = ChartData(c, chartprop::XData);
    for (int i : {0, 200, 511}) {
        EXPECT_FLOAT_EQ(y[i], 1.0f);
        EXPECT_EQ(x[i], AxisAt(i));
    }
    // One more is not enough for a new curve.
    Scan({500.0f});
    EXPECT_FLOAT_EQ(ChartData(c, chartprop::YData)[0], 1.0f);
    Scan({500.0f});
    EXPECT_FLOAT_EQ(ChartData(c, chartprop::YData)[0], 0.0f) << "equal values have no deviation";

    // A restarted buffer waits for N new spectra.
    Device().FillCount = 0;
    Scan({10.0f});
    EXPECT_EQ(bv->m_LastCount, 1);
    EXPECT_FLOAT_EQ(ChartData(c, chartprop::YData)[0], 0.0f);
    Scan({16.0f, 20.0f});
    EXPECT_FLOAT_EQ(ChartData(c, chartprop::YData)[0], 2.0f);

    ASSERT_TRUE(frame->SendCommand(ID_RESET_STATS));
    EXPECT_EQ(ChartData(c, chartprop::YData)[5], 0.0f);
    EXPECT_TRUE(Drawn(bv));
}

// Until the population is in, the window says how much of it is: an empty frame looked broken. Save Trace
// before the first curve says why it saves nothing; after it, it saves and says where.
TEST_F(SecondaryViews, BufferViewSaysHowMuchOfThePopulationIsInUntilItsCurveComes) {
    {
        DialogScript dialogs;
        dialogs.Fill({{"1088", "3"}});
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_STATISTICS));
    }
    auto* bv = FindView<CBufferView>(frame);
    ASSERT_TRUE(bv && bv->m_Chart);
    const struct {
        float scan;        // the base of the spectrum scanned first, none when 0
        const char* says;  // empty once the curve is drawn
    } steps[] = {
        {0.0f, "0 of 3 spectra in"},
        {7.0f, "1 of 3 spectra in"},
        {9.0f, "2 of 3 spectra in"},
        {11.0f, ""},
        {500.0f, ""},  // the curve stays while the next population comes in
    };
    for (const auto& step : steps) {
        if (step.scan != 0.0f) Scan({step.scan});
        SCOPED_TRACE(step.says);
        if (*step.says) {
            EXPECT_NE(bv->WaitingFor().find(step.says), std::string::npos) << bv->WaitingFor();
            EXPECT_NE(bv->WaitingFor().find("drawn when all 3 are in"), std::string::npos)
                << bv->WaitingFor();
            // Saving now would write no curve.
            prompts.ExpectMessage("There is no standard deviation curve to save yet.\r\nCollecting");
            ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
            prompts.VerifyAllShown();
        } else {
            EXPECT_EQ(bv->WaitingFor(), "");
        }
    }
    // 7, 9, 11: population deviation sqrt(8/3) by hand.
    EXPECT_NEAR(ChartData(bv->m_Chart, chartprop::YData)[10], std::sqrt(8.0 / 3.0), 1e-5);
    EXPECT_FALSE(plat::FileExists(home / "Trace 0.dat"));
    prompts.ExpectFile(home / "curve");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    prompts.VerifyAllShown();
    EXPECT_TRUE(plat::FileExists(home / "curve.dat"));
    EXPECT_EQ(frame->GetPaneText(kMessagePane),
              "Standard deviation curve saved to " + home / "curve.dat" + ".");
    // Reset Stats starts a new population: the window waits again.
    ASSERT_TRUE(frame->SendCommand(ID_RESET_STATS));
    EXPECT_NE(bv->WaitingFor().find("0 of 3 spectra in"), std::string::npos) << bv->WaitingFor();
}

TEST_F(SecondaryViews, BufferViewShowsTheNoiseSpecAndOpensClosesAndSavesTraces) {
    {
        DialogScript dialogs;
        dialogs.Fill({{"1088", "2"}});
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_STATISTICS));
    }
    auto* bv = FindView<CBufferView>(frame);
    ASSERT_TRUE(bv && bv->m_Chart);
    ChartHandle c = bv->m_Chart;
    ASSERT_EQ(bv->m_SubsetCount, 2) << "measured curve and the noise spec";
    EXPECT_EQ(bv->m_Points, kPoints);
    EXPECT_EQ(ChartData(c, chartprop::YData)[kPoints + 1], 0.75f);
    Scan({7.0f, 9.0f});
    EXPECT_FLOAT_EQ(ChartData(c, chartprop::YData)[0], 1.0f);

    // An added trace comes after the reference; closing takes the last one and never the measured curve.
    WriteTextFile(home / "other.dat", "400\t5\r\n500\t6\r\n");
    plat::TraceOpenResult open;
    open.paths = {home / "other.dat", home / "skipped.txt"};
    open.destinationTrace = 2;
    // A file of another extension is not taken, and said so with the extensions that are.
    prompts.ExpectTraceFiles(open).ExpectMessage(home / "skipped.txt" + " was not opened: a trace is .dat");
    ASSERT_TRUE(frame->SendCommand(ID_STATS_OPEN_TRACE));
    ASSERT_EQ(bv->m_SubsetCount, 3);
    EXPECT_EQ(ChartData(c, chartprop::YData)[2 * kPoints + 1], 6.0f);
    for (int expected : {2, 1, 1}) {
        ASSERT_TRUE(frame->SendCommand(ID_STATS_CLOSE_TRACE));
        EXPECT_EQ(bv->m_SubsetCount, expected);
    }
    EXPECT_FLOAT_EQ(ChartData(c, chartprop::YData)[0], 1.0f);

    // Saving: a foreign extension is refused, none becomes ".dat", an existing file is asked about.
    prompts.ExpectFile(home / "noise.txt")
        .ExpectMessage("Illegal extension.\r\n" + home / "noise.txt" + ": a trace");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    EXPECT_FALSE(plat::FileExists(home / "noise.txt"));
    prompts.ExpectFile(home / "noise");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    std::vector<float> x, y;
    int n = 0;
    std::string header;
    ASSERT_EQ(ReadTraceFile(x, y, home / "noise.dat", n, &header), 1);
    ASSERT_EQ(n, kPoints);
    EXPECT_FLOAT_EQ(y[100], 1.0f);
    EXPECT_EQ(x[100], AxisAt(100));
    EXPECT_NE(header.find("**HeaderEnd**"), std::string::npos);
    prompts.ExpectFile(home / "noise").ExpectMessage("exists. Do you wish to overwrite?", plat::IDCANCEL);
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    EXPECT_EQ(prompts.Seen().back().caption, "File Exists");
    prompts.ExpectFile(home / "noise.g01");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    EXPECT_TRUE(plat::FileExists(home / "noise.g01"));
    prompts.VerifyAllShown();
}

// The reference curve is the user's to put beside the program: without it (a fresh data root) the window says
// so in its own words and no box comes; a file that is there but cannot be read is named in a box. Either way
// the measured curve comes.
TEST_F(SecondaryViews, BufferViewWithoutItsNoiseSpecNamesItAndKeepsTheMeasuredCurve) {
    const std::string spec = home / "noise spec.dat";
    const struct {
        const char* what;
        const char* file;  // the reference file's text; none: no file
        bool box;          // a box names the file
    } cases[] = {{"missing", nullptr, true},
                 {"unreadable", "no numbers here\r\n", true},
                 {"there", "400\t0.5\r\n800\t1\r\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(spec.c_str());
        if (c.file) WriteTextFile(spec, c.file);
        if (c.box) prompts.ExpectMessage(spec);
        {
            DialogScript dialogs;
            dialogs.Fill({{"1088", "2"}});
            ASSERT_TRUE(frame->SendCommand(ID_VIEW_STATISTICS));
        }
        prompts.VerifyAllShown();
        CBufferView* bv = nullptr;
        for (ui::CMDIChildWnd* child : frame->Children())
            if (auto* b = dynamic_cast<CBufferView*>(child->View()); b && !child->IsDestroyed()) bv = b;
        ASSERT_TRUE(bv && bv->m_Chart);
        if (c.box) {
            EXPECT_EQ(prompts.Seen().back().caption, "file error");
        }
        const bool shown = c.file && !c.box;
        EXPECT_EQ(bv->m_SubsetCount, shown ? 2 : 1);
        Scan({7.0f, 9.0f});
        EXPECT_FLOAT_EQ(ChartData(bv->m_Chart, chartprop::YData)[0], 1.0f);
        // Reset Stats reads the reference again, and says again what it cannot read.
        if (c.box) prompts.ExpectMessage(spec);
        ASSERT_TRUE(frame->SendCommand(ID_RESET_STATS));
        prompts.VerifyAllShown();
        bv->GetParentFrame()->OnSysCommand(ui::SC_CLOSE, 0);
        QApplication::processEvents();
        ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));
    }
}

// A history length no chart can keep is refused with the field's name and range; the dialog stays for a better
// one, and the view takes the one that passes.
TEST_F(SecondaryViews, RealTimeViewRefusesAHistoryLengthItCannotKeep) {
    const char* const kRange = "Chart History Length (samples) must be between 1 and 100000.";
    std::vector<bool> stayed;
    {
        DialogScript dialogs;
        dialogs.Then([&stayed](QDialog& d) {
            auto& settings = static_cast<CRealtimeSettingsDlg&>(d);
            settings.Predicted()->click();
            settings.Diagnostic()->click();
            for (const char* typed : {"-5", "0", "100001"}) {
                settings.History()->setText(typed);
                d.accept();
                stayed.push_back(d.isVisible());
            }
            settings.History()->setText("7");
            d.accept();
        });
        prompts.ExpectMessage(kRange).ExpectMessage(kRange).ExpectMessage(kRange);
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_REALTIME));
    }
    prompts.VerifyAllShown();
    EXPECT_EQ(stayed, (std::vector<bool>{true, true, true}));
    auto* rt = FindView<CRealTimeView>(frame);
    ASSERT_TRUE(rt && rt->m_Chart);
    EXPECT_EQ(ChartGetInt(rt->m_Chart, chartprop::Points), 7);
}

TEST_F(SecondaryViews, RealTimeViewSavesItsChannelsAsATable) {
    {
        DialogScript dialogs;
        dialogs.Then([](QDialog& d) {
            auto& settings = static_cast<CRealtimeSettingsDlg&>(d);
            settings.Predicted()->click();
            settings.Diagnostic()->click();
            settings.History()->setText("5");
            d.accept();
        });
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_REALTIME));
    }
    auto* rt = FindView<CRealTimeView>(frame);
    ASSERT_TRUE(rt && rt->m_Chart);
    Device().BoardC = 30.5f, Device().ArrayC = 21.0f, Device().TECA = 1.25f, Device().OpticC = 22.5f;
    Scan({1.0f, 2.0f});
    prompts.ExpectFile(std::nullopt);
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    prompts.ExpectFile(home / "history.txt");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    std::ifstream in(std::string(home / "history.txt"));
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "x\tBoard Temp C\tArray Temp C\tTEC Amperes\tExtTemp\r");
    EXPECT_EQ(second, "0\t30.5\t21\t1.25\t22.5\r");
    // A write that fails names the file and the reason, once.
    const std::string unwritable = home / "folder.txt";
    std::filesystem::create_directory(unwritable);
    prompts.ExpectFile(unwritable).ExpectMessage("Error. Could not write trace data.");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().back().text,
              "Error. Could not write trace data.\r\n" + unwritable + ": Is a directory");
}

TEST_F(SecondaryViews, BufferViewRefusesCountsTheFillBufferCannotHold) {
    Scan({1.0f, 2.0f});
    {
        DialogScript dialogs;
        dialogs.Fill({{"1088", "2"}});
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_STATISTICS));
    }
    auto* bv = FindView<CBufferView>(frame);
    ASSERT_TRUE(bv && bv->m_Chart);
    const std::vector<float> before = ChartData(bv->m_Chart, chartprop::YData);
    struct Case {
        int points, count;
    };
    for (Case bad : {Case{kPoints, 9000}, Case{-5, 4}, Case{int(kSpectrumPoints) + 1, 1}, Case{kPoints, -3}}) {
        Device().NumPoints = bad.points;
        Device().FillCount = bad.count;
        view->GetDocument()->UpdateAllViews(nullptr);
        ASSERT_TRUE(frame->SendCommand(ID_RESET_STATS));
        EXPECT_EQ(ChartData(bv->m_Chart, chartprop::YData), before) << bad.points << " x " << bad.count;
    }
}

TEST_F(SecondaryViews, KineticViewFollowsTheFoundWavelengthsThroughTheFrames) {
    const std::vector<float> axis = {400, 401, 402, 403, 404, 405};
    std::vector<float> values;
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 6; ++k) values.push_back(10.0f * f + k);
    WriteKinetic(home / "run7.dat", 3, 6, 0.5f, axis, values);

    struct Case {
        const char* method;
        float scale;
        const char* title;
    };
    for (Case c : {Case{"-1", 1.0f, "Kinetic Data"}, Case{"2", 2.0f, "Kinetic Data - First Derivative, Degree 2"}}) {
        {
            DialogScript dialogs;
            dialogs.Fill({});  // the single binary file
            // Wavelength 1 equal to axis[2] picks 2; wavelength 2 is beyond the axis; wavelength 3 lies as near
            // to axis[0] as to axis[1] and takes the first.
            const std::string file = home / "run7.dat", output = home / "run7.txt";
            const int method = std::atoi(c.method);
            // The second run's export, typed over the first's, is asked about.
            if (c.scale != 1.0f) prompts.ExpectMessage(output + " already exists.", plat::IDYES);
            dialogs.Then([file, output, method](QDialog& d) {
                auto& load = static_cast<CKineticLoadDlg&>(d);
                load.FileName()->setText(QString::fromStdString(file));
                load.Wavelength(0)->setText("402");
                load.Wavelength(1)->setText("405.5");
                load.Wavelength(2)->setText("400.5");
                load.Method()->setCurrentIndex(method);
                load.OutputFile()->setText(QString::fromStdString(output));
                d.accept();
            });
            ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
        }
        CKineticView* kv = nullptr;
        for (ui::CMDIChildWnd* child : frame->Children())
            if (auto* v = dynamic_cast<CKineticView*>(child->View()); v && v->m_Chart) kv = v;
        ASSERT_NE(kv, nullptr);
        ChartHandle chart = kv->m_Chart;
        EXPECT_EQ(ChartGetString(chart, chartprop::Title), c.title);
        EXPECT_EQ(ChartGetString(chart, chartprop::Subtitle), "2000/1/1 0:0:0:0");
        EXPECT_EQ(kv->GetParentFrame()->windowTitle().toStdString(), "run7");
        ASSERT_EQ(ChartGetInt(chart, chartprop::Subsets), 2);
        ASSERT_EQ(ChartGetInt(chart, chartprop::Points), 3);
        const std::vector<float> x = ChartData(chart, chartprop::XData), y = ChartData(chart, chartprop::YData);
        // Subsets in wavelength order: channel 2 (index 2), then channel 3 (index 0).
        EXPECT_EQ(x, (std::vector<float>{0, 0.5f, 1, 0, 0.5f, 1}));
        EXPECT_EQ(y, (std::vector<float>{2 * c.scale, 12 * c.scale, 22 * c.scale, 0, 10 * c.scale, 20 * c.scale}));
        // Each subset is labelled with the wavelength it follows; the legend lists the two subsets.
        EXPECT_EQ(ChartGetIndexedString(chart, chartprop::SubsetLabel, 0), "Trace 0, 402.000 nm");
        EXPECT_EQ(ChartGetIndexedString(chart, chartprop::SubsetLabel, 1), "Trace 1, 400.500 nm");
        int legend[256] = {};
        EXPECT_EQ(ChartGetArray(chart, chartprop::LegendSubsets, legend), 2);
        EXPECT_TRUE(Drawn(kv));

        std::ifstream text(home / "run7.txt");
        std::string first, second;
        std::getline(text, first);
        std::getline(text, second);
        EXPECT_EQ(first, "2000/1/1 0:0:0:0\t400\t401\t402\t403\t404\t405\t");
        EXPECT_EQ(second, c.scale == 1.0f ? "0.000000\t0\t1\t2\t3\t4\t5\t" : "0.000000\t0\t2\t4\t6\t8\t10\t");

        // Subset 1 saved as x-y lines; a subset the chart does not have is refused.
        prompts.ExpectFile(home / "history.dat");
        {
            DialogScript dialogs;
            dialogs.Value(0.6f);
            kv->OnSaveTrace();
        }
        EXPECT_EQ(plat::testing::ReadTextFile(home / "history.dat"),
                  c.scale == 1.0f ? "0\t0\t\n0.5\t10\t\n1\t20\t\n" : "0\t0\t\n0.5\t20\t\n1\t40\t\n");
        EXPECT_EQ(prompts.Seen().back().text, "Trace (*.dat)|*.dat|All Files (*.*)|*.*||");
        for (float bad : {2.0f, -0.6f, 1e9f}) {
            prompts.ExpectMessage("Select a trace from 0 to 1.");
            DialogScript dialogs;
            dialogs.Value(bad);
            kv->OnSaveTrace();
        }

        kv->OnDataCursor();
        EXPECT_EQ(ChartGetInt(chart, chartprop::CursorPromptStyle), 3);
        kv->OnDataCursor();
        for (int property : {chartprop::CursorMode, chartprop::CursorMarker, chartprop::CursorSetup,
                             chartprop::CursorPromptTracking, chartprop::CursorPromptStyle})
            EXPECT_EQ(ChartGetInt(chart, property), 0);
    }
}

// The kinetic view that holds a chart, the newest first; null when none does.
CKineticView* ShownKineticView(CMainFrame* frame) {
    CKineticView* found = nullptr;
    for (ui::CMDIChildWnd* child : frame->Children())
        if (auto* v = dynamic_cast<CKineticView*>(child->View()); v && v->m_Chart) found = v;
    return found;
}

TEST_F(SecondaryViews, KineticRunReadsTheSameAsBinaryFileAndAsAsciiSeries) {
    const std::vector<float> axis = {400, 401, 402, 403, 404, 405};
    std::vector<float> values;
    for (int f = 0; f < 3; ++f) {
        std::string text;
        for (int k = 0; k < 6; ++k) {
            values.push_back(10.0f * f + k);
            text += plat::CrtFormat("%g\t%g\r\n", axis[k], values.back());
        }
        WriteTextFile(home / plat::CrtFormat("run%06d.dat", 17 + f), text);
    }
    WriteKinetic(home / "run.bin", 3, 6, 0.5f, axis, values);
    {
        DialogScript dialogs;
        dialogs.Fill({});
        dialogs.Fill({{"1067", home / "run.bin"}, {"1069", "402"}, {"1070", "400.5"}});
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }
    CKineticView* binary = ShownKineticView(frame);
    ASSERT_NE(binary, nullptr);
    {
        DialogScript dialogs;
        dialogs.Then([](QDialog& d) {
            static_cast<CKineticFormatDlg&>(d).Radio(1)->setChecked(true);
            d.accept();
        });
        // Chosen through the first file with count 0: the whole series.
        dialogs.Fill({{"1067", home / "run000017.dat"},
                      {"1114", "0"},
                      {"1115", "0.5"},
                      {"1069", "402"},
                      {"1070", "400.5"}});
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }
    CKineticView* series = ShownKineticView(frame);
    ASSERT_TRUE(series && series != binary);
    EXPECT_EQ(series->m_FileName, home / "run.dat");
    for (int property : {chartprop::Subsets, chartprop::Points})
        EXPECT_EQ(ChartGetInt(series->m_Chart, property), ChartGetInt(binary->m_Chart, property));
    EXPECT_EQ(ChartGetInt(series->m_Chart, chartprop::Points), 3);
    EXPECT_EQ(ChartData(series->m_Chart, chartprop::XData), ChartData(binary->m_Chart, chartprop::XData));
    EXPECT_EQ(ChartData(series->m_Chart, chartprop::YData), ChartData(binary->m_Chart, chartprop::YData));
    EXPECT_EQ(ChartData(series->m_Chart, chartprop::YData), (std::vector<float>{2, 12, 22, 0, 10, 20}));

    // Save Trace writes the trace's history; a write that fails names the file and the reason, once.
    const std::string saved = home / "trace0.dat", unwritable = home / "folder.dat";
    std::filesystem::create_directory(unwritable);
    for (const std::string& path : {saved, unwritable}) {
        SCOPED_TRACE(path);
        DialogScript dialogs;
        dialogs.Value(0);
        prompts.ExpectFile(path);
        if (path == unwritable) prompts.ExpectMessage("Error. Could not write trace data.");
        ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
        prompts.VerifyAllShown();
    }
    EXPECT_TRUE(plat::FileExists(saved));
    EXPECT_EQ(prompts.Seen().back().text,
              "Error. Could not write trace data.\r\n" + unwritable + ": Is a directory");
}

// Peak resident memory of the process since the last reset, in bytes (0 where the system does not say).
size_t PeakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A long run goes through the view frame by frame and its text export streams to disk: the whole command
// needs far less memory than the file holds.
TEST_F(SecondaryViews, ALongKineticRunIsReadAndExportedWithFlatMemory) {
    const int32_t points = 256, frames = 102400;  // 100 MiB of values
    {
        std::FILE* out = std::fopen((home / "long.dat").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const uint32_t header[6] = {uint32_t(frames), uint32_t(frames), uint32_t(points), 0x256D4000u,
                                    0x01BF53EBu, 0x3DCCCCCDu /* 0.1 s */};
        std::fwrite(header, sizeof header, 1, out);
        std::vector<float> row(points);
        for (int k = 0; k < points; ++k) row[k] = 400.0f + k;
        std::fwrite(row.data(), sizeof(float), row.size(), out);
        for (int f = 0; f < frames; ++f) {
            for (int k = 0; k < points; ++k) row[k] = static_cast<float>((f + k) % 1000);
            std::fwrite(row.data(), sizeof(float), row.size(), out);
        }
        ASSERT_EQ(std::fclose(out), 0);
    }
    std::ofstream("/proc/self/clear_refs") << "5";
    const size_t before = PeakResident();
    {
        DialogScript dialogs;
        dialogs.Fill({});
        dialogs.Fill({{"1067", home / "long.dat"}, {"1069", "410"}, {"1071", home / "long.asc"}});
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }
    const size_t peak = PeakResident();
    CKineticView* kv = ShownKineticView(frame);
    ASSERT_NE(kv, nullptr);
    ASSERT_EQ(ChartGetInt(kv->m_Chart, chartprop::Points), frames);
    const std::vector<float> y = ChartData(kv->m_Chart, chartprop::YData);
    ASSERT_EQ(y.size(), size_t(frames));
    EXPECT_EQ(y[frames - 1], static_cast<float>((frames - 1 + 10) % 1000));
    // The view's own arrays and the chart take about 60 MiB; the file alone would be 100 more.
    if (before > 0) {
        EXPECT_LT(peak - before, size_t(90) << 20);
    }

    // The export has the axis line and one line per frame.
    std::ifstream text(home / "long.asc");
    std::string line, last;
    std::getline(text, line);
    EXPECT_EQ(line.substr(0, 21), "2000/1/1 0:0:0:0\t400\t");
    int lines = 0;
    while (std::getline(text, line)) ++lines, last.swap(line);
    EXPECT_EQ(lines, frames);
    EXPECT_EQ(last.rfind(plat::CrtFormat("%.6f\t%d\t", (frames - 1) * 0.1f, (frames - 1) % 1000), 0), 0u) << last;
}

TEST_F(SecondaryViews, KineticAsciiSeriesWithAMissingOrBrokenFileIsRefusedNamingTheFile) {
    WriteTextFile(home / "gap000000.dat", "400\t1\r\n401\t2\r\n402\t3\r\n");
    WriteTextFile(home / "gap000002.dat", "400\t1\r\n401\t2\r\n402\t3\r\n");
    WriteTextFile(home / "short000000.dat", "400\t1\r\n401\t2\r\n402\t3\r\n");
    WriteTextFile(home / "short000001.dat", "garbage\r\n");
    struct Case {
        const char* first;
        const char* count;
    };
    for (Case c : {Case{"gap000000.dat", "3"}, Case{"short000000.dat", "0"}, Case{"none000000.dat", "0"}}) {
        DialogScript dialogs;
        dialogs.Then([](QDialog& d) {
            static_cast<CKineticFormatDlg&>(d).Radio(1)->setChecked(true);
            d.accept();
        });
        dialogs.Fill({{"1067", home / c.first}, {"1114", c.count}, {"1115", "1"}, {"1069", "400.5"}});
        // Said once, naming the file chosen; no empty window is left.
        prompts.ExpectMessage(home / c.first + " starts ");
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
        prompts.VerifyAllShown();
        EXPECT_EQ(ShownKineticView(frame), nullptr) << c.first;
    }
    // Cancelling the format choice opens nothing either.
    DialogScript dialogs;
    dialogs.Cancel();
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    EXPECT_EQ(ShownKineticView(frame), nullptr);
}

TEST_F(SecondaryViews, ViewKineticAsciiShowsTheAskedSamplesAsTraces) {
    WriteTextFile(
        home / "run.asc",
        "2000/1/1 0:0:0:0\t400\t401\t402\t\n0.000000\t1\t2\t3\t\n0.500000\t4\t5\t6\t\n1.000000\t7\t8\t9\t\n");
    WriteTextFile(home / "bad.asc", "label\t400\t401\t\n0\t1\tx\t\n");
    const int traces = view->TraceCount();
    // Cancel at the second question changes nothing.
    prompts.ExpectFile(home / "run.asc");
    {
        DialogScript dialogs;
        dialogs.Value(1.0f).Cancel();
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_KINETIC_ASCII));
    }
    EXPECT_EQ(view->TraceCount(), traces);
    // A file that is no kinetic export is told and changes nothing.
    prompts.ExpectFile(home / "bad.asc").ExpectMessage("Could not read kinetic ASCII file.");
    {
        DialogScript dialogs;
        dialogs.Value(0.0f).Value(2.0f);
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_KINETIC_ASCII));
    }
    EXPECT_EQ(view->TraceCount(), traces);
    prompts.ExpectFile(home / "run.asc");
    {
        DialogScript dialogs;
        dialogs.Value(0.6f).Value(3.0f);
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_KINETIC_ASCII));
    }
    ASSERT_EQ(view->TraceCount(), 3);
    ASSERT_EQ(view->PointsPerTrace(), 3);
    EXPECT_EQ(std::vector<float>(view->GetTraceY(0), view->GetTraceY(0) + 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(std::vector<float>(view->GetTraceX(1), view->GetTraceX(1) + 3),
              (std::vector<float>{400, 401, 402}));
    EXPECT_EQ(view->GetTraceY(2)[0], kNoValueMarker) << "the file has no third sample from there";
    prompts.VerifyAllShown();
}

// A file View Kinetic ASCII cannot show whole is named, with what it holds, before either question is asked;
// the traces shown stay.
TEST_F(SecondaryViews, ViewKineticAsciiNamesADamagedFileBeforeItsQuestions) {
    std::string random(600, '\0');
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
    const struct {
        const char* name;
        std::string text;
        const char* said;
    } cases[] = {
        {"cut.dat", "400\t1\t\n401\t2\t\n402\t3", ": it ends in the middle of a line"},
        {"nan.dat", "400\t1\t\n401\tnan\t\n", ": line 2 holds \"401 nan \" where a pair of numbers belongs"},
        {"random.asc", random, ""},
        {"empty.asc", "", ""},
    };
    const int traces = view->TraceCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(home / c.name, c.text);
        prompts.ExpectFile(home / c.name)
            .ExpectMessage("Could not read kinetic ASCII file.\r\n" + (home / c.name) + c.said);
        {
            DialogScript dialogs;  // no question is answered: none may be asked
            ASSERT_TRUE(frame->SendCommand(ID_VIEW_KINETIC_ASCII));
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(view->TraceCount(), traces);
    }
}

TEST_F(SecondaryViews, KineticTraceTakesThePixelNearestItsWavelength) {
    // A unit's axis steps by 0.44 nm: 763.5 nm lies nearer to 763.64 than to 763.20.
    const std::vector<float> axis = {762.76f, 763.20f, 763.64f, 764.08f};
    WriteKinetic(home / "near.dat", 2, 4, 1.0f, axis, {1, 2, 3, 4, 5, 6, 7, 8});
    {
        DialogScript dialogs;
        dialogs.Fill({});
        dialogs.Fill({{"1067", home / "near.dat"}, {"1069", "763.5"}});
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }
    CKineticView* kv = ShownKineticView(frame);
    ASSERT_NE(kv, nullptr);
    EXPECT_EQ(ChartData(kv->m_Chart, chartprop::YData), (std::vector<float>{3, 7}));
    EXPECT_EQ(ChartGetIndexedString(kv->m_Chart, chartprop::SubsetLabel, 0), "Trace 0, 763.500 nm");
}

// Every time history is in sight with room above and below, the one that stays at the lowest value too, and
// Fit XY and Auto Y bring them back after the scales were set by hand.
TEST_F(SecondaryViews, KineticScalesShowEveryTraceAndFitAgain) {
    const std::vector<float> axis = {400, 401, 402, 403, 404};
    std::vector<float> values;
    for (int f = 0; f < 10; ++f)
        for (float v : {23918.0f, 23918.0f, 40000.0f + 1500.0f * f, 0.0f, 0.0f}) values.push_back(v);
    WriteKinetic(home / "low.dat", 10, 5, 0.5f, axis, values);
    {
        DialogScript dialogs;
        dialogs.Fill({});
        dialogs.Fill({{"1067", home / "low.dat"}, {"1069", "400"}, {"1070", "402"}});
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }
    CKineticView* kv = ShownKineticView(frame);
    ASSERT_NE(kv, nullptr);
    ChartHandle chart = kv->m_Chart;
    ASSERT_EQ(ChartGetInt(chart, chartprop::Subsets), 2);
    const auto range = [chart](int low, int high) {
        double lo = 0, hi = 0;
        ChartGetDouble(chart, low, 0, &lo);
        ChartGetDouble(chart, high, 0, &hi);
        return std::pair{lo, hi};
    };
    const auto expectFitted = [&](const char* when) {
        const auto [lo, hi] = range(chartprop::YMin, chartprop::YMax);
        const double span = 53500.0 - 23918.0;
        EXPECT_NEAR(lo, 23918.0 - 0.05 * span, 1.0) << when;
        EXPECT_NEAR(hi, 53500.0 + 0.05 * span, 1.0) << when;
        EXPECT_EQ(range(chartprop::XMin, chartprop::XMax), (std::pair{0.0, 4.5})) << when;
    };
    expectFitted("opened");
    for (ui::UINT id : {ID_ZOOM_FIT_XY, ID_ZOOM_AUTOSCALE_Y}) {
        EXPECT_TRUE(frame->QueryCommandUI(id).enabled) << id;
        const double ylo = 25000, yhi = 55000;
        ChartSetArray(chart, chartprop::YMin, &ylo, 1);
        ChartSetArray(chart, chartprop::YMax, &yhi, 1);
        ASSERT_TRUE(frame->SendCommand(id));
        expectFitted(id == ID_ZOOM_FIT_XY ? "Fit XY" : "Auto Y");
    }
}

TEST_F(SecondaryViews, KineticExportNeverReplacesAFileTheUserMayNotWrite) {
    WriteKinetic(home / "k.dat", 2, 2, 0.5f, {400, 401}, {1, 2, 3, 4});
    WriteTextFile(home / "kept.asc", "the user's own");
    ASSERT_EQ(chmod((home / "kept.asc").c_str(), 0444), 0);
    // A typed name over an existing file is asked about first.
    prompts.ExpectMessage(home / "kept.asc" + " already exists.", plat::IDYES);
    prompts.ExpectMessage("Could not write the kinetic data to " + home / "kept.asc");
    {
        plat::testing::WithoutFileOverride lowered;
        ASSERT_TRUE(lowered.Lowered());
        DialogScript dialogs;
        dialogs.Fill({});
        dialogs.Fill({{"1067", home / "k.dat"}, {"1069", "400"}, {"1071", home / "kept.asc"}});
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }
    prompts.VerifyAllShown();
    EXPECT_EQ(plat::testing::ReadTextFile(home / "kept.asc"), "the user's own");
    // The plot does not depend on the text file.
    CKineticView* kv = ShownKineticView(frame);
    ASSERT_NE(kv, nullptr);
    EXPECT_EQ(ChartData(kv->m_Chart, chartprop::YData), (std::vector<float>{1, 3}));
}

// The kinetic export asks once before it replaces a file typed into its output field; a No keeps the file and
// says nothing was written. One its Browse button chose was asked about by the file dialog, and a new file is
// not asked about. The plot is shown in every case.
TEST_F(SecondaryViews, KineticExportAsksBeforeReplacingATypedFile) {
    WriteKinetic(home / "k.dat", 2, 2, 0.5f, {400, 401}, {1, 2, 3, 4});
    const struct {
        const char* what;
        std::string output;
        bool browse;
        std::optional<int> answer;  // the question's, when one comes
        bool written;
    } cases[] = {
        {"an existing file typed, No", home / "no.asc", false, plat::IDNO, false},
        {"an existing file typed, Yes", home / "yes.asc", false, plat::IDYES, true},
        {"an existing file chosen with Browse", home / "chosen.asc", true, std::nullopt, true},
        {"a new file typed", home / "new.asc", false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.output != home / "new.asc") WriteTextFile(c.output, "the user's own");
        if (c.browse) prompts.ExpectFile(c.output);
        if (c.answer) prompts.ExpectMessage(c.output + " already exists.", *c.answer);
        if (!c.written) prompts.ExpectMessage("Nothing was written: " + c.output + " is kept as it was.");
        {
            DialogScript dialogs;
            dialogs.Fill({});
            const std::string kinetic = home / "k.dat", output = c.output;
            const bool browse = c.browse;
            dialogs.Then([kinetic, output, browse](QDialog& d) {
                auto& load = static_cast<CKineticLoadDlg&>(d);
                load.FileName()->setText(QString::fromStdString(kinetic));
                load.Wavelength(0)->setText("400");
                if (browse) {
                    load.OnBrowseOutput();
                } else {
                    load.OutputFile()->setText(QString::fromStdString(output));
                }
                d.accept();
            });
            ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
        }
        prompts.VerifyAllShown();
        const std::string text = plat::testing::ReadTextFile(c.output);
        if (c.written) {
            EXPECT_EQ(text.rfind("2000/1/1 0:0:0:0\t400\t401\t\n", 0), 0u) << text;
        } else {
            EXPECT_EQ(text, "the user's own");
        }
        CKineticView* kv = ShownKineticView(frame);
        ASSERT_NE(kv, nullptr);
        EXPECT_EQ(ChartData(kv->m_Chart, chartprop::YData), (std::vector<float>{1, 3}));
    }
}

// The exports of the kinetic and contour views, each walked through the rule of the user's files by its
// command; a file one cannot write is said, naming it.
TEST_F(SecondaryViews, KineticAndContourExportsKeepTheUsersFileRule) {
    using plat::testing::ChosenThenSaidInAMessage;
    using plat::testing::SaidInAMessage;
    WriteKinetic(home / "k.dat", 2, 2, 0.5f, {400, 401}, {1, 2, 3, 4});
    plat::testing::ExpectWriterRule("kinetic export", SaidInAMessage([&](const std::string& path) {
        DialogScript dialogs;
        dialogs.Fill({});
        dialogs.Fill({{"1067", home / "k.dat"}, {"1069", "400"}, {"1071", path}});
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }));
    // The kinetic view opened last is the active one.
    plat::testing::ExpectWriterRule("kinetic view, Save Trace", ChosenThenSaidInAMessage([&] {
        DialogScript dialogs;
        dialogs.Value(0.0f);
        ASSERT_TRUE(frame->SendCommand(ID_SAVE_TRACE));
    }));
    Scan({100.0f});
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
    ASSERT_NE(FindView<CContourView>(frame), nullptr);
    plat::testing::ExpectWriterRule("contour view, Save Square Matrix", ChosenThenSaidInAMessage([&] {
        ASSERT_TRUE(frame->SendCommand(ID_SAVE_SQUARE_MATRIX));
    }));
}

TEST_F(SecondaryViews, ViewKineticAsciiReadsTheProgramsOwnFiles) {
    // The kinetic view's export of a unit of 8,000 points, with lines of some 80,000 characters.
    constexpr int32_t kWide = 8000;
    std::vector<float> axis(kWide), values;
    for (int k = 0; k < kWide; ++k) axis[k] = 200.0f + 0.17f * k;
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < kWide; ++k) values.push_back(-1.234567e-3f * (f * kWide + k + 1));
    WriteKinetic(home / "wide.dat", 2, kWide, 0.5f, axis, values);
    {
        DialogScript dialogs;
        dialogs.Fill({});
        dialogs.Fill({{"1067", home / "wide.dat"}, {"1069", "300"}, {"1071", home / "wide.asc"}});
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }
    ASSERT_TRUE(std::filesystem::exists(home / "wide.asc"));
    view->GetParentFrame()->ActivateFrame();
    prompts.ExpectFile(home / "wide.asc");
    {
        DialogScript dialogs;
        dialogs.Value(0.0f).Value(2.0f);
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_KINETIC_ASCII));
    }
    ASSERT_EQ(view->TraceCount(), 2);
    ASSERT_EQ(view->PointsPerTrace(), kWide);
    EXPECT_FLOAT_EQ(view->GetTraceX(1)[kWide - 1], axis.back());
    EXPECT_FLOAT_EQ(view->GetTraceY(1)[kWide - 1], values.back());

    // The files Trace Logging writes, read from the one chosen on.
    TraceLoggingSettings s = view->Logger().settings;
    s.on = true;
    s.rootPath = home / "log.dat";
    s.maxFiles = 3;
    view->SetTraceLogging(s);
    Scan({100.0f, 200.0f, 300.0f});
    ASSERT_TRUE(std::filesystem::exists(home / "log000003.dat"));
    prompts.ExpectFile(home / "log000002.dat");
    {
        DialogScript dialogs;
        dialogs.Value(0.0f).Value(4.0f);
        ASSERT_TRUE(frame->SendCommand(ID_VIEW_KINETIC_ASCII));
    }
    ASSERT_EQ(view->TraceCount(), 4);
    ASSERT_EQ(view->PointsPerTrace(), kPoints);
    EXPECT_EQ(view->GetTraceX(0)[1], AxisAt(1));
    EXPECT_EQ(view->GetTraceY(0)[1], 201.0f);
    EXPECT_EQ(view->GetTraceY(1)[1], 301.0f);
    EXPECT_EQ(view->GetTraceY(2)[0], kNoValueMarker) << "the run ends after the third file";
    prompts.VerifyAllShown();
}

TEST_F(SecondaryViews, KineticLoadDialogShowsTheHeaderOfTheChosenFile) {
    const std::vector<float> axis = {400, 401};
    WriteKinetic(home / "k.dat", 2, 2, 0.25f, axis, {1, 2, 3, 4});
    WriteTextFile(home / "empty.dat", "");
    CKineticLoadDlg d;
    EXPECT_EQ(d.m_SavGolayPoints, 25);
    DialogScript dialogs;
    dialogs.Then([this](QDialog& dialog) {
        auto& load = static_cast<CKineticLoadDlg&>(dialog);
        EXPECT_EQ(load.Method()->currentIndex(), -1) << "no processing";
        EXPECT_EQ(load.Method()->count(), 7);
        prompts.ExpectFile(home / "k.dat");
        load.OnBrowse();
        EXPECT_EQ(load.StartText()->text().toStdString(), "2000/1/1 0:0:0:0");
        EXPECT_EQ(load.IntervalText()->text().toStdString(), "Sample Period(sec): 0.2500000");
        EXPECT_EQ(load.SamplesText()->text().toStdString(), "Samples: 2");
        // An empty file and a cancelled browse leave what is shown.
        prompts.ExpectFile(home / "empty.dat");
        load.OnBrowse();
        EXPECT_EQ(load.SamplesText()->text().toStdString(), "Samples: 2");
        prompts.ExpectFile(std::nullopt);
        load.OnBrowseOutput();
        EXPECT_TRUE(load.OutputFile()->text().isEmpty());
        prompts.ExpectFile(home / "out.asc");
        load.OnBrowseOutput();
        dialog.accept();
    });
    ASSERT_EQ(d.DoModal(), plat::IDOK);
    EXPECT_EQ(d.m_FileName, home / "empty.dat");
    EXPECT_EQ(d.m_OutputFile, home / "out.asc");
    EXPECT_EQ(d.m_StartTime, "2000/1/1 0:0:0:0");
    EXPECT_EQ(d.m_SavGolayMethod, -1);
    EXPECT_EQ(prompts.Seen()[0].caption, "Open Kinetic Data File");
    EXPECT_EQ(prompts.Seen().back().caption, "Save Kinetic ASCII Data File");
    prompts.VerifyAllShown();
}

TEST_F(SecondaryViews, KineticViewRefusesFilesShorterThanTheirCounts) {
    const std::vector<float> axis = {400, 401, 402, 403};
    struct Case {
        int32_t frames, points;
        size_t cut;
    };
    const Case cases[] = {{2, 4, 4}, {-1, 4, 0}, {2, -4, 0}, {0x7FFFFFFF, 4, 0}, {3, 0x40000000, 0}};
    for (const Case& c : cases) {
        WriteKinetic(home / "bad.dat", c.frames, c.points, 1.0f, axis, std::vector<float>(8, 1.0f), c.cut);
        EXPECT_FALSE(KineticDataReader().Open(home / "bad.dat")) << c.frames << " " << c.points;
        DialogScript dialogs;
        dialogs.Fill({});
        dialogs.Fill({{"1067", (home / "bad.dat")}, {"1069", "401"}});
        // Said once, naming the file; no empty window is left.
        prompts.ExpectMessage(home / "bad.dat" + " is ");
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
        prompts.VerifyAllShown();
    }
    EXPECT_EQ(ShownKineticView(frame), nullptr);
    // Zero frames is a file, only an empty one.
    WriteKinetic(home / "empty.dat", 0, 4, 1.0f, axis, {});
    EXPECT_TRUE(KineticDataReader().Open(home / "empty.dat"));
}

// Qt's warnings while it lives, counted.
class QtWarnings {
  public:
    QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::Record); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& Seen() {
        static std::vector<std::string> seen;
        return seen;
    }

  private:
    static void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
        Seen().push_back(text.toStdString());
    }
    QtMessageHandler previous_;
};

TEST_F(SecondaryViews, ContourViewShowsTheAcquisitionMemoryAndFollowsTheScan) {
    Scan({100.0f});
    {
        // The graph is made before it has a size: nothing paints into an empty picture.
        QtWarnings warnings;
        QtWarnings::Seen().clear();
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
        QApplication::processEvents();
        for (const std::string& text : QtWarnings::Seen()) {
            EXPECT_EQ(text.find("QPainter"), std::string::npos) << text;
            EXPECT_EQ(text.find("paint buffer"), std::string::npos) << text;
        }
    }
    auto* cv = FindView<CContourView>(frame);
    ASSERT_TRUE(cv && cv->m_Chart);
    // 2 KB of values over 512 pixels: four spectra.
    EXPECT_EQ(cv->m_Rows, kPoints);
    EXPECT_EQ(cv->m_Columns, 4);
    EXPECT_EQ(ChartGetInt(cv->m_Chart, chartprop::Subsets), kPoints);
    EXPECT_EQ(ChartGetInt(cv->m_Chart, chartprop::Points), 4);
    EXPECT_EQ(ChartGetString(cv->m_Chart, chartprop::Title), "Area Plot");
    // Row j holds pixel j of every spectrum: its wavelength, the spectrum number and the value.
    const int j = 10;
    EXPECT_EQ(cv->m_Y[j * 4], AxisAt(j));
    EXPECT_EQ(cv->m_X[j * 4 + 1], 1.0f);
    EXPECT_EQ(cv->m_Z[j * 4], 110.0f);
    Scan({300.0f});
    EXPECT_EQ(cv->m_Z[j * 4 + 1], 310.0f);
    EXPECT_EQ(ChartData(cv->m_Chart, chartprop::ZData)[j * 4 + 1], 310.0f);
    EXPECT_TRUE(Drawn(cv));
}

TEST_F(SecondaryViews, ContourViewRefusesAnAcquisitionMemoryLargerThanItsBuffer) {
    Scan({100.0f});
    for (int fifo : {int(kSpectrumPoints / 1024) + 1, -2, 1 << 30}) {
        Device().SetupInfo.fifoSizeK = fifo;
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
    }
    for (ui::CMDIChildWnd* child : frame->Children())
        if (auto* cv = dynamic_cast<CContourView*>(child->View())) {
            EXPECT_EQ(cv->m_Chart, nullptr);
        }
}

std::string Matrix(int rows, int columns, float value) {
    std::string text;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) text += std::to_string(value + k) + "\t";
        text += "\n";
    }
    return text;
}

TEST_F(SecondaryViews, ContourDifferenceOfIdenticalFilesIsFlatAndExtraRowsAreNotRead) {
    Scan({100.0f});
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
    auto* cv = FindView<CContourView>(frame);
    ASSERT_NE(cv, nullptr);
    // Three more rows than the 256 the matrix holds.
    WriteTextFile(home / "a.mat", Matrix(259, 256, 3.0f));
    WriteTextFile(home / "b.mat", Matrix(259, 256, 3.0f));
    prompts.ExpectFile((home / "a.mat")).ExpectFile((home / "b.mat"));
    {
        DialogScript dialogs;
        dialogs.Value(1.0f).Value(-1.0f);
        ASSERT_TRUE(frame->SendCommand(ID_SHOW_DIFFERENCE_MATRIX));
    }
    ASSERT_NE(cv->m_Chart, nullptr);
    EXPECT_EQ(ChartGetString(cv->m_Chart, chartprop::Title), "Optical Bandwidth Scan");
    ASSERT_EQ(cv->m_Cells, 65536);
    EXPECT_EQ(std::set<float>(cv->m_Display.begin(), cv->m_Display.end()), std::set<float>{0.0f});
    EXPECT_EQ(cv->m_Y[65535], -255.0f);
    EXPECT_EQ(ChartDouble(cv->m_Chart, chartprop::ContourInterval), 0.0);
    EXPECT_TRUE(Drawn(cv));
    // The cursor toggles its five properties and the menu's check mark.
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_CURSOR));
    EXPECT_EQ(frame->QueryCommandUI(ID_SHOW_CURSOR).checked, 1);
    EXPECT_EQ(ChartGetInt(cv->m_Chart, chartprop::CursorMode), 2);
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_CURSOR));
    EXPECT_EQ(frame->QueryCommandUI(ID_SHOW_CURSOR).checked, 0);
    for (int property : {chartprop::CursorMode, chartprop::CursorMarker, chartprop::CursorSetup,
                         chartprop::CursorPromptTracking, chartprop::CursorPromptStyle})
        EXPECT_EQ(ChartGetInt(cv->m_Chart, property), 0);
    // A later scan leaves the file's plot alone.
    Scan({900.0f});
    EXPECT_EQ(cv->m_Display[0], 0.0f);

    // Cut-offs that exclude 0 show nothing.
    prompts.ExpectFile((home / "a.mat")).ExpectFile((home / "b.mat"));
    {
        DialogScript dialogs;
        dialogs.Value(5.0f).Value(1.0f);
        ASSERT_TRUE(frame->SendCommand(ID_SHOW_DIFFERENCE_MATRIX));
    }
    EXPECT_EQ(std::set<float>(cv->m_Display.begin(), cv->m_Display.end()), std::set<float>{kNoValueMarker});
}

// A difference is drawn only from the cells both files hold: a file cut short, a row short, a value that is
// no number or a second file that is missing is named, and the plot stays as it was.
TEST_F(SecondaryViews, ContourDifferenceOfDamagedFilesIsNamedNotDrawn) {
    Scan({100.0f});
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
    auto* cv = FindView<CContourView>(frame);
    ASSERT_NE(cv, nullptr);
    WriteTextFile(home / "b.mat", Matrix(256, 256, 3.0f));
    std::string rowShort = Matrix(256, 256, 3.0f);
    rowShort.erase(rowShort.find('\n') - 11, 11);  // the first row without its last "258.000000\t"
    // A row short and the next one long hold every value: the first row's last cell is the second row's first.
    std::string shifted = rowShort;
    shifted.insert(shifted.find('\n', shifted.find('\n') + 1), "9\t");
    std::string cutInARow = Matrix(256, 256, 3.0f);
    cutInARow.resize(cutInARow.size() - 6);  // the last value loses its last digits and the line its end
    std::string nan = Matrix(256, 256, 3.0f);
    nan.replace(0, nan.find('\t'), "nan");
    const struct {
        const char* name;
        std::string text;
        std::string said;
    } cases[] = {
        {"cut.mat", Matrix(100, 256, 3.0f), home / "cut.mat" + " ends at row 101"},
        {"short.mat", rowShort, home / "short.mat" + " row 1 holds 255 values where a row holds 256"},
        {"shifted.mat", shifted, home / "shifted.mat" + " row 1 holds 255 values where a row holds 256"},
        {"cut in a row.mat", cutInARow, home / "cut in a row.mat" + " ends in the middle of row 256: the file is cut"},
        {"nan.mat", nan, home / "nan.mat" + " holds no number at row 1, value 1"},
        {"missing.mat", "", home / "missing.mat" + " cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home / c.name);
        if (!c.text.empty()) WriteTextFile(home / c.name, c.text);
        const std::vector<float> before = cv->m_Display;
        prompts.ExpectFile(home / c.name).ExpectFile(home / "b.mat")
            .ExpectMessage("Difference matrix not shown: " + c.said);
        {
            DialogScript dialogs;
            dialogs.Value(50.0f).Value(-50.0f);
            ASSERT_TRUE(frame->SendCommand(ID_SHOW_DIFFERENCE_MATRIX));
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(cv->m_Display, before);
    }
}

TEST_F(SecondaryViews, ContourBandwidthScanReadsItsRowsAndSavesThemWithoutPadding) {
    Scan({100.0f});
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
    auto* cv = FindView<CContourView>(frame);
    ASSERT_NE(cv, nullptr);
    // Saving before any file was read writes the live rows only.
    const std::string live = cv->SquareMatrixText();
    EXPECT_EQ(std::count(live.begin(), live.end(), '\n'), kPoints);

    WriteTextFile(home / "scan.asc", "nm\tc0\tc1\tc2\n500\t1\t2\t3\n501\t4\t5\t6\n");
    prompts.ExpectFile((home / "scan.asc"));
    {
        DialogScript dialogs;
        dialogs.Value(3.0f);
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_BANDWIDTH_SCAN));
    }
    EXPECT_EQ(cv->m_Rows, 2);
    EXPECT_EQ(cv->m_Cells, 6);
    EXPECT_EQ(cv->m_Y[4], 501.0f);
    EXPECT_EQ(cv->m_Z[5], 6.0f);
    prompts.ExpectFile((home / "out.mat"));
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_SQUARE_MATRIX));
    std::ifstream saved(home / "out.mat");
    std::string all((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_EQ(all, "1\t2\t3\t\n4\t5\t6\t\n");

    // A value that is not a number, a row short of its values (whose last one the next row would lend) and a
    // last row cut by the file's end end the read, say where, and keep the plot.
    const struct {
        const char* file;
        const char* text;
        float spectra;
        const char* said;
    } damaged[] = {
        {"broken.asc", "nm\tc0\n500\tx\n", 1, " row 1 does not hold a wavelength and 1 numbers."},
        {"shifted.asc", "nm\tc0\tc1\tc2\n500\t1\t2\n501\t4\t5\t6\t7\n", 3,
         " row 1 does not hold a wavelength and 3 numbers."},
        {"cut.asc", "nm\tc0\tc1\tc2\n500\t1\t2\t3\n501\t4\t5\t6", 3,
         " ends in the middle of row 2: the file is cut."},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.file);
        WriteTextFile(home / d.file, d.text);
        prompts.ExpectFile((home / d.file)).ExpectMessage("Matrix file " + home / d.file + d.said);
        {
            DialogScript dialogs;
            dialogs.Value(d.spectra);
            ASSERT_TRUE(frame->SendCommand(ID_OPEN_BANDWIDTH_SCAN));
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(cv->m_Cells, 6);
        EXPECT_EQ(cv->m_Z[5], 6.0f);
    }
}

// Random bytes, a file that is no text or has no row of numbers, and one that is not there are refused before
// the number of spectra is asked for, naming the file; the plot stays.
TEST_F(SecondaryViews, ContourBandwidthScanRefusesAFileThatIsNoMatrixFirst) {
    Scan({100.0f});
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_3D_VIEW));
    auto* cv = FindView<CContourView>(frame);
    ASSERT_NE(cv, nullptr);
    WriteTextFile(home / "scan.asc", "nm\tc0\tc1\n500\t1\t2\n");
    prompts.ExpectFile((home / "scan.asc"));
    {
        DialogScript dialogs;
        dialogs.Value(2.0f);
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_BANDWIDTH_SCAN));
    }
    ASSERT_EQ(cv->m_Cells, 2);
    std::string noise(4096, '\0');
    uint32_t seed = 74;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    WriteTextFile(home / "noise.asc", noise);
    WriteTextFile(home / "words.asc", "nm\tc0\nno numbers here\n");
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"noise.asc", " is not a text file."},
        {"words.asc", " holds no row of numbers under its header line."},
        {"missing.asc", " cannot be opened."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        prompts.ExpectFile(home / c.file).ExpectMessage("Matrix file " + home / c.file + c.why);
        {
            DialogScript none;
            ASSERT_TRUE(frame->SendCommand(ID_OPEN_BANDWIDTH_SCAN));
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(cv->m_Cells, 2);
        EXPECT_EQ(cv->m_Z[1], 2.0f);
    }
}

TEST(ValueStatistics, PopulationFormAndStride) {
    const float twoValues[] = {1.0f, 9.0f, 3.0f, 9.0f};
    const ValueStatistics s = ComputeValueStatistics(twoValues, 2, 2);
    EXPECT_FLOAT_EQ(s.stdDev, 1.0f);
    EXPECT_FLOAT_EQ(s.minimum, 1.0f);
    EXPECT_FLOAT_EQ(s.maximum, 3.0f);
    EXPECT_FLOAT_EQ(s.mean, 2.0f);
    const float equal[] = {4.0f, 4.0f, 4.0f};
    EXPECT_EQ(ComputeValueStatistics(equal, 3).stdDev, 0.0f);
}

TEST(KineticChannels, TheNearestPointOfTheAxis) {
    const float axis[] = {400, 401, 402, 403, 404};
    const float descending[] = {404, 403, 402, 401, 400};
    const float unit[] = {763.20f, 763.64f, 764.08f};
    struct Case {
        const float* axis;
        int points;
        float wavelengths[4];
        int channels[4];
    };
    const Case cases[] = {
        {axis, 5, {401, 0, 0, 0}, {1, -1, -1, -1}},
        {axis, 5, {401.4f, 401.6f, 0, 0}, {1, 2, -1, -1}},
        {axis, 5, {403, 404, 399.9f, 404.1f}, {3, 4, -1, -1}},  // the last point counts; beyond the axis not
        {axis, 5, {400, 400, 0, 0}, {0, -1, -1, -1}},           // a point is followed once: the first
        {axis, 5, {402.5f, 402, 0, 0}, {2, -1, -1, -1}},        // as near to two points: the first of them
        {descending, 5, {401.2f, 403.9f, 0, 0}, {3, 0, -1, -1}},
        {unit, 3, {763.5f, 763.3f, 0, 0}, {1, 0, -1, -1}},
        {axis, 1, {400, 0, 0, 0}, {0, -1, -1, -1}},
        {axis, 0, {400, 0, 0, 0}, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        int channels[4];
        FindKineticChannels(c.axis, c.points, c.wavelengths, channels);
        EXPECT_EQ(std::vector<int>(channels, channels + 4), std::vector<int>(c.channels, c.channels + 4))
            << c.wavelengths[0] << ", " << c.wavelengths[1];
    }
}

TEST(KineticChannels, LabelsFollowTheWavelengthsFound) {
    const float wavelengths[4] = {500, 450.25f, 763.5f, 0};
    const int channels[4] = {-1, 7, 12, -1};
    EXPECT_EQ(KineticSubsetLabels(wavelengths, channels),
              (std::vector<std::string>{"Trace 0, 450.250 nm", "Trace 1, 763.500 nm"}));
}

}  // namespace
