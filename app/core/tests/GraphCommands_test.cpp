// The spectrum view's graph, processing and printing commands driven through the frame's command route over
// a configuration opened the way start-up opens it, and the graph files a saved configuration brings back.
#include <gtest/gtest.h>

#include <zlib.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "GraphFile.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "MainToolbar.h"
#include "NextDialog.h"
#include "ProcessingDlgs.h"
#include "ProgramFixture.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "SerialTitle.h"
#include "TraceDisplayDlg.h"
#include "TracePreview.h"
#include "ViewOptionDlgs.h"
#include "chart/ChartProperties.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::WriteTextFile;
namespace fs = std::filesystem;

constexpr int kPoints = 512;
constexpr float kFirstX = 400.0f, kStepX = 0.5f;

float AxisAt(int i) {
    return kFirstX + kStepX * static_cast<float>(i);
}
// A spectrum that changes with each reading so that a reprocess is seen.
float g_Offset = 0.0f;
float ValueAt(int i) {
    return 3000.0f + static_cast<float>(i % 97) + g_Offset;
}

int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    *ready = 1;
    std::strcpy(status, "Integrating ...  0.1000");
    *cycle = 0.1f;
    for (int i = 0; i < kPoints; ++i) y[i] = ValueAt(i), x[i] = AxisAt(i);
    *count = kPoints;
    return 1;
}
void ReadData(float* y, float* x, int* count) {
    for (int i = 0; i < kPoints; ++i) y[i] = ValueAt(i), x[i] = AxisAt(i);
    *count = kPoints;
}
void NoBoard(int) {}
void Averaging(int16_t) {}
int LoadArray(int*, int, int*) {
    return 1;
}

// What the filter and the linearisation were given.
struct DriverLog {
    int kind = -99, points = 0, count = 0;
    float xStep = 0;
    std::vector<float> in;
    int16_t linearizeMode = -1;
    float step = 0, stop = 0, start = 0;
} g_Log;

int SavGolay(int kind, int points, float* in, float* out, int count, float xStep) {
    g_Log.kind = kind, g_Log.points = points, g_Log.count = count, g_Log.xStep = xStep;
    g_Log.in.assign(in, in + count);
    for (int i = 0; i < count; ++i) out[i] = 1.0f;
    return 1;
}
void LinearizeLive(int16_t mode, float* step, float* stop, float* start, int) {
    g_Log.linearizeMode = mode, g_Log.step = *step, g_Log.stop = *stop, g_Log.start = *start;
}

int g_Xunits = -1;
// The driver takes the Raman shift's base as a wavenumber.
float g_BaseWavenumber = 0;
void GetXunits(int* units, float* base) {
    *units = 0;
    *base = 0;
}
void ChangeXunits(int units, float base) {
    g_Xunits = units;
    g_BaseWavenumber = base;
}

class GraphCommands : public ProgramFixture {
  protected:
    void PrepareHome() override {
        g_Offset = 0.0f;
        g_Log = DriverLog{};
    }
    void Started() override {
        for (int device = 0; device < Devices(); ++device) Script(Driver(device));
    }
    static void Script(DriverTable& t) {
        t.VRN_Convert = Convert;
        IdleEntries(t);
        t.VRN_ReadData = ReadData;
        t.VRN_ChangeNoBoard = NoBoard;
        t.VRN_SetupAveraging = Averaging;
        t.VRN_LoadInternalArray = LoadArray;
        t.VRN_CalcSavGolayEx = SavGolay;
        t.VRN_LinearizeLive = LinearizeLive;
        t.VRN_GetXunits = GetXunits;
        t.VRN_ChangeXunits = ChangeXunits;
    }
    void Scan() {
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int i = 0; frame->ScanTimer() && i < 5; ++i) frame->OnTimer(kScanTimer);
    }
    // Traces 1 and 2 as copies of the live trace, with header names.
    void AddTwoTraces() {
        Scan();
        view->CopyTraces(0, 1, 1, false);
        view->CopyTraces(0, 2, 1, false);
        ASSERT_EQ(view->TraceCount(), 3);
        view->EditHeader(1).name = "alpha.dat";
        view->EditHeader(2).name = "beta.dat";
    }
    std::vector<float> Trace(int t, bool y) const {
        const float* data = y ? view->GetTraceY(t) : view->GetTraceX(t);
        return std::vector<float>(data, data + view->PointsPerTrace());
    }
    double ChartDouble(int property) const {
        double v = 0;
        ChartGetDouble(view->Chart(), property, 0, &v);
        return v;
    }
    int RedPixels() const {
        QWidget* plot = ChartWidget(view->Chart());
        plot->resize(640, 400);
        view->Redraw();
        const QImage image = plot->grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
            }
        return red;
    }
};

TEST_F(GraphCommands, DeleteAllTracesKeepsOnlyTheLiveTraceAndRefillsIt) {
    AddTwoTraces();
    ASSERT_TRUE(frame->SendCommand(ID_DELETE_ALL_TRACES));
    EXPECT_EQ(view->TraceCount(), 1);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), 1);
    // The full rebuild that follows brings the live spectrum back into trace 0.
    EXPECT_EQ(view->CountTracePoints(0), kPoints);
    EXPECT_EQ(view->GetTraceY(0)[5], ValueAt(5));
}

TEST_F(GraphCommands, DeleteTracesTakesTraceOneOfOneDevice) {
    AddTwoTraces();
    // One device: trace 1 is a stored trace and goes.
    view->DeleteTraces(1, 1);
    EXPECT_EQ(view->TraceCount(), 2);
    EXPECT_EQ(view->Headers()[1].name, "beta.dat");
}

TEST_F(GraphCommands, RevertRunsTheLastRawSpectrumAgainAndRedraws) {
    Scan();
    g_Offset = 100.0f;
    ASSERT_TRUE(frame->SendCommand(ID_REVERT));
    EXPECT_EQ(view->GetTraceY(0)[3], ValueAt(3));
    std::vector<float> chartY(static_cast<size_t>(ChartGetArray(view->Chart(), chartprop::YData, nullptr)));
    ChartGetArray(view->Chart(), chartprop::YData, chartY.data());
    EXPECT_EQ(chartY[3], ValueAt(3));
}

TEST_F(GraphCommands, DerivativeFiltersTheTraceValuesWithTheirXSpacing) {
    AddTwoTraces();
    NextDialog<CSavGolDlg> answer([](CSavGolDlg& d) {
        d.MethodBox()->setCurrentIndex(3);  // shown 3: the first derivative of kind 2
        d.PointsEdit()->setText("7");
        d.TraceEdit()->setText("2");
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    ASSERT_TRUE(answer.Shown());
    EXPECT_EQ(g_Log.kind, 2);
    EXPECT_EQ(g_Log.points, 7);
    EXPECT_EQ(g_Log.count, kPoints);
    EXPECT_FLOAT_EQ(g_Log.xStep, kStepX);
    // The filter reads the trace's y values, never its axis.
    ASSERT_EQ(g_Log.in.size(), static_cast<size_t>(kPoints));
    EXPECT_EQ(g_Log.in[4], ValueAt(4));
    EXPECT_EQ(view->GetTraceY(2)[10], 1.0f);
    EXPECT_EQ(view->GetTraceY(1)[10], ValueAt(10));
    std::vector<float> chartY(static_cast<size_t>(ChartGetArray(view->Chart(), chartprop::YData, nullptr)));
    ChartGetArray(view->Chart(), chartprop::YData, chartY.data());
    EXPECT_EQ(chartY[2 * kPoints + 10], 1.0f);
    EXPECT_EQ(view->DerivativeOrder(), 2);

    // Order 0 switches it off and reverts.
    NextDialog<CSavGolDlg> off([](CSavGolDlg& d) {
        d.MethodBox()->setCurrentIndex(0);
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    EXPECT_EQ(view->DerivativeOrder(), -1);
}

// With the view's processing on, every new spectrum is shown through it: the live trace is the filter's
// output of the device's values; the stored traces stay as they are.
TEST_F(GraphCommands, ProcessingStaysOnForTheSpectraThatFollow) {
    AddTwoTraces();
    NextDialog<CSavGolDlg> answer([](CSavGolDlg& d) {
        d.MethodBox()->setCurrentIndex(1);  // smoothing of degree 2 or 3
        d.PointsEdit()->setText("9");
        d.TraceEdit()->setText("2");
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    ASSERT_TRUE(answer.Shown());
    g_Log = DriverLog{};
    g_Offset = 20.0f;
    Scan();
    EXPECT_EQ(g_Log.kind, 0);
    EXPECT_EQ(g_Log.points, 9);
    EXPECT_FLOAT_EQ(g_Log.xStep, kStepX);
    ASSERT_EQ(g_Log.in.size(), static_cast<size_t>(kPoints));
    EXPECT_EQ(g_Log.in[4], ValueAt(4));
    EXPECT_EQ(view->GetTraceY(0)[10], 1.0f);
    std::vector<float> chartY(static_cast<size_t>(ChartGetArray(view->Chart(), chartprop::YData, nullptr)));
    ChartGetArray(view->Chart(), chartprop::YData, chartY.data());
    EXPECT_EQ(chartY[10], 1.0f);
    EXPECT_EQ(view->GetTraceY(1)[10], ValueAt(10) - g_Offset);

    // Switched off, the spectra are shown as they come.
    NextDialog<CSavGolDlg> off([](CSavGolDlg& d) {
        d.MethodBox()->setCurrentIndex(0);
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    Scan();
    EXPECT_EQ(view->GetTraceY(0)[10], ValueAt(10));
}

// The interpolated axis climbs from start to end inside the unit's wavelengths, or the dialog says the range
// and stays open; then its point count is checked, unless the raw calibration is chosen, which uses none of the
// numbers.
TEST_F(GraphCommands, WavelengthInterpolationChecksTheAxisUnlessTheRawCalibrationIsChosen) {
    Scan();
    view->CurrentDevice()->WavelengthStart = 300.4f;
    view->CurrentDevice()->WavelengthStop = 2100.2f;
    struct Case {
        const char* start;
        const char* end;
        const char* step;
        int mode;             // 0 linear, 1 raw
        const char* message;  // none: accepted
    };
    // 400 .. 2038.4 in steps of 0.1 is 16385 points, one more than a trace holds: the step must be at least
    // 1638.4 / 16383 = 0.1000061, shown rounded up as 0.1001 (16368 points).
    const char* const kStepRange = "Step Size (nm) must be between 0.1001 and 1638.4.";
    const Case cases[] = {
        {"400", "2038.4", "0.1", 0, kStepRange},
        {"400", "2038.4", "0.1001", 0, nullptr},
        {"400", "2038.4", "0.1", 1, nullptr},
        {"400", "2038.4", "0.2", 0, nullptr},
        {"400", "2038.4", "0", 0, kStepRange},
        {"400", "2038.4", "-1", 0, kStepRange},
        {"900", "500", "1", 0, "Please enter a number of at least 300 and below 500."},
        {"-500", "2000", "1", 0, "Please enter a number of at least 300 and below 2000."},
        {"400", "5000", "1", 0, "Please enter a number between 300 and 2101."},
        {"-500", "5000", "-1", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + ".." + c.end + " by " + c.step + " mode " + std::to_string(c.mode));
        g_Log.linearizeMode = -1;
        const char status = view->CurrentDevice()->LinearizeStatus[0];
        if (c.message) prompts.ExpectMessage(c.message);
        bool keptOpen = false;
        NextDialog<CInterpolationDlg> answer([&c, &keptOpen](CInterpolationDlg& d) {
            d.findChild<QLineEdit*>("1046")->setText(c.start);
            d.findChild<QLineEdit*>("1047")->setText(c.end);
            d.findChild<QLineEdit*>("1048")->setText(c.step);
            d.findChild<QRadioButton*>(c.mode ? "1056" : "1055")->setChecked(true);
            d.OnOK();
            keptOpen = d.isVisible();
            if (keptOpen) d.OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_INTERPOLATION));
        ASSERT_TRUE(answer.Shown());
        prompts.VerifyAllShown();
        // Every refusal keeps the dialog open with what was typed.
        EXPECT_EQ(keptOpen, c.message != nullptr);
        EXPECT_EQ(g_Log.linearizeMode, c.message ? -1 : c.mode);
        if (c.message) {
            EXPECT_EQ(view->CurrentDevice()->LinearizeStatus[0], status);
        } else {
            EXPECT_EQ(view->CurrentDevice()->LinearizeStatus[0], c.mode);
        }
        if (!c.message && c.mode == 0) {
            EXPECT_FLOAT_EQ(g_Log.start, 400.0f);
            EXPECT_FLOAT_EQ(g_Log.stop, 2038.4f);
        }
    }
}

TEST_F(GraphCommands, RangeDialogsApplyAndRememberTheirOwnRanges) {
    Scan();
    struct Case {
        plat::UINT id;
        const AxisRange& (CLumo32View::*remembered)() const;
        AxisRange range;
    };
    const Case cases[] = {{ID_ZOOM_SETTINGS, &CLumo32View::ZoomSettingsRange, {410, 450, 10, 4000}},
                          {ID_ZOOM_IN, &CLumo32View::ZoomInRange, {420, 430, 2000, 3500}},
                          {ID_ZOOM_OUT, &CLumo32View::ZoomOutRange, {300, 700, -100, 9000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const int ring = view->Ring().current;
        std::string shownXMin;
        NextDialog<CAxisRangeDlg> answer([&](CAxisRangeDlg& d) {
            shownXMin = d.m_XMinEdit->text().toStdString();
            d.m_XMinEdit->setText(QString::number(c.range.xmin));
            d.m_XMaxEdit->setText(QString::number(c.range.xmax));
            d.m_YMinEdit->setText(QString::number(c.range.ymin));
            d.m_YMaxEdit->setText(QString::number(c.range.ymax));
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(c.id));
        ASSERT_TRUE(answer.Shown());
        // A command never used before opens on the view's current ranges.
        EXPECT_EQ(shownXMin, QString::asprintf("%.4f", view->Ring().entries[ring].xmin).toStdString());
        EXPECT_EQ(ChartDouble(chartprop::XMin), c.range.xmin);
        EXPECT_EQ(ChartDouble(chartprop::XMax), c.range.xmax);
        EXPECT_EQ(ChartDouble(chartprop::YMin), c.range.ymin);
        EXPECT_EQ(ChartDouble(chartprop::YMax), c.range.ymax);
        EXPECT_EQ((view->*c.remembered)().xmax, c.range.xmax);
        EXPECT_EQ(view->Ring().current, (ring + 1) % kZoomRingEntries);
    }
    // Opened again, Zoom In shows its own range; Cancel changes nothing.
    std::string shownXMin;
    NextDialog<CAxisRangeDlg> cancel([&](CAxisRangeDlg& d) {
        shownXMin = d.m_XMinEdit->text().toStdString();
        d.OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_ZOOM_IN));
    EXPECT_EQ(shownXMin, "420.0000");
    EXPECT_EQ(ChartDouble(chartprop::XMin), 300);
}

// Zoom Settings refuses a range that is empty or, for wavelengths, below zero: the dialog says the range,
// stays open for a correction, and the chart keeps its ranges; a Raman shift may go below zero.
TEST_F(GraphCommands, RangeDialogRefusesAnEmptyRangeAndNegativeWavelengths) {
    Scan();
    struct Case {
        int xUnits;
        AxisRange range;
        const char* message;  // none: taken
    };
    const Case cases[] = {
        {0, {500, 500, 10, 4000}, "Please enter a number of at least 0 and below 500."},
        {0, {600, 500, 10, 4000}, "Please enter a number of at least 0 and below 500."},
        {0, {420, 450, 30, 30}, "Please enter a number of at least -1000000000 and below 30."},
        {0, {-500, 5000, 10, 4000}, "Please enter a number of at least 0 and below 5000."},
        {0, {-900, -100, 10, 4000}, "Please enter a number between 0 and 1000000000."},
        {2, {-500, 3000, 10, 4000}, nullptr},
        {0, {0, 1100, 10, 4000}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::CrtFormat("%g..%g, %g..%g", c.range.xmin, c.range.xmax, c.range.ymin, c.range.ymax));
        view->CurrentDevice()->Xunits = c.xUnits;
        const double xminBefore = ChartDouble(chartprop::XMin), ymaxBefore = ChartDouble(chartprop::YMax);
        if (c.message) prompts.ExpectMessage(c.message);
        bool keptOpen = false;
        NextDialog<CAxisRangeDlg> answer([&](CAxisRangeDlg& d) {
            d.m_XMinEdit->setText(QString::number(c.range.xmin));
            d.m_XMaxEdit->setText(QString::number(c.range.xmax));
            d.m_YMinEdit->setText(QString::number(c.range.ymin));
            d.m_YMaxEdit->setText(QString::number(c.range.ymax));
            d.OnOK();
            keptOpen = d.isVisible();
            if (keptOpen) d.OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_ZOOM_SETTINGS));
        prompts.VerifyAllShown();
        EXPECT_EQ(keptOpen, c.message != nullptr);
        if (c.message) {
            EXPECT_EQ(ChartDouble(chartprop::XMin), xminBefore);
            EXPECT_EQ(ChartDouble(chartprop::YMax), ymaxBefore);
        } else {
            EXPECT_EQ(ChartDouble(chartprop::XMin), c.range.xmin);
        }
    }
    view->CurrentDevice()->Xunits = 0;
}

TEST_F(GraphCommands, DataCursorIsDrawnAndCheckedWhileOn) {
    Scan();
    view->CurrentDevice()->LinearizeStatus[0] = 0;
    ASSERT_TRUE(frame->SendCommand(ID_DATA_CURSOR_ON));
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::CursorMode), 2);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::CursorPromptTracking), 1);
    EXPECT_EQ(frame->QueryCommandUI(ID_DATA_CURSOR_ON).checked, 1);
    // The chart draws its red crosshair; no trace is drawn in red.
    EXPECT_GT(RedPixels(), 100);
    ASSERT_TRUE(frame->SendCommand(ID_DATA_CURSOR_ON));
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::CursorMode), 0);
    EXPECT_EQ(frame->QueryCommandUI(ID_DATA_CURSOR_ON).checked, 0);
    EXPECT_EQ(RedPixels(), 0);

    // On the raw calibration the cursor stays off.
    view->CurrentDevice()->LinearizeStatus[0] = 1;
    prompts.ExpectMessage("Wavelength Interpolation must be ON to use Cursor function.");
    ASSERT_TRUE(frame->SendCommand(ID_DATA_CURSOR_ON));
    EXPECT_EQ(view->DataCursor(), 0);
    prompts.VerifyAllShown();
}

TEST_F(GraphCommands, GraphSettingsOpenTheChartsOwnDialog) {
    Scan();
    NextDialog<QDialog> answer([](QDialog& d) {
        ASSERT_EQ(d.objectName(), "chartcustomize");
        d.findChild<QLineEdit*>("title")->setText("Lamp check");
        d.findChild<QLineEdit*>("ylabel")->setText("Signal");
        d.accept();
    });
    ASSERT_TRUE(frame->SendCommand(ID_GRAPH_SETTINGS));
    ASSERT_TRUE(answer.Shown());
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::Title), "Lamp check");
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::YLabel), "Signal");
}

// The page content streams of a PDF, inflated.
std::vector<std::string> PdfStreams(const std::string& pdf) {
    std::vector<std::string> streams;
    size_t pos = 0;
    while ((pos = pdf.find("stream\n", pos)) != std::string::npos) {
        const size_t start = pos + 7;
        const size_t end = pdf.find("endstream", start);
        if (end == std::string::npos) break;
        const std::string packed = pdf.substr(start, end - start);
        std::string out(packed.size() * 40 + 4096, '\0');
        uLongf size = out.size();
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()) == Z_OK) {
            out.resize(size);
            streams.push_back(out);
        } else {
            streams.push_back(packed);
        }
        pos = end;
    }
    return streams;
}

// The extent of the line segments a PDF page draws, in points: x min, y min, x max, y max.
std::array<double, 4> DrawnExtent(const std::string& bytes) {
    std::array<double, 4> e = {1e9, 1e9, -1e9, -1e9};
    const std::regex point("(-?[0-9.]+) (-?[0-9.]+) [ml]\n");
    for (const std::string& stream : PdfStreams(bytes)) {
        // Page content is drawn in its own matrix: take the first "a b c d e f cm" as the scale.
        double scale = 1.0;
        std::smatch cm;
        if (std::regex_search(stream, cm, std::regex("([0-9.]+) 0 0 (-?[0-9.]+) [-0-9.]+ [-0-9.]+ cm")))
            scale = std::stod(cm[1]);
        for (auto it = std::sregex_iterator(stream.begin(), stream.end(), point); it != std::sregex_iterator();
             ++it) {
            const double x = std::stod((*it)[1]) * scale, y = std::stod((*it)[2]) * scale;
            e[0] = std::min(e[0], x), e[1] = std::min(e[1], y), e[2] = std::max(e[2], x), e[3] = std::max(e[3], y);
        }
    }
    return e;
}

TEST_F(GraphCommands, PrintGraphPrintsAPlottedPageToPdf) {
    AddTwoTraces();
    QPrinter* printer = ChartPrinter(view->Chart());
    ASSERT_NE(printer, nullptr);
    printer->setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = File("graph.pdf");
    printer->setOutputFileName(QString::fromStdString(pdf));
    // The plot area is white: nothing prints black, and YES prints with the current settings.
    prompts.ExpectMessage("Select YES to send graph to the printer using current settings", plat::IDYES);
    ASSERT_TRUE(frame->SendCommand(ID_PRINT_GRAPH));
    prompts.VerifyAllShown();
    std::ifstream in(pdf, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
    const std::regex page("/Type\\s*/Page[^s]");
    EXPECT_EQ(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()),
              1);
    // The page draws the traces: long runs of line segments.
    size_t lines = 0;
    for (const std::string& stream : PdfStreams(bytes)) {
        size_t p = 0;
        while ((p = stream.find(" l\n", p)) != std::string::npos) ++lines, ++p;
    }
    EXPECT_GT(lines, static_cast<size_t>(kPoints));
    // A landscape page that the graph fills, not a strip at its top.
    std::smatch box;
    ASSERT_TRUE(std::regex_search(bytes, box, std::regex("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")));
    const double width = std::stod(box[1]), height = std::stod(box[2]);
    EXPECT_GT(width, height);
    const std::array<double, 4> drawn = DrawnExtent(bytes);
    EXPECT_GT(drawn[2] - drawn[0], 0.7 * width) << drawn[0] << " " << drawn[2];
    EXPECT_GT(drawn[3] - drawn[1], 0.6 * height) << drawn[1] << " " << drawn[3];

    // A dark plot area prints black: YES prints in monochrome and goes back to the colour style.
    ChartSetInt(view->Chart(), chartprop::GraphColour, 0x000000);
    fs::remove(pdf);
    prompts.ExpectMessage("The graph background will print black", plat::IDYES);
    ASSERT_TRUE(frame->SendCommand(ID_PRINT_GRAPH));
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Monochrome), 0);
    // NO prints with the current (colour) settings.
    fs::remove(pdf);
    prompts.ExpectMessage("The graph background will print black", plat::IDNO);
    ASSERT_TRUE(frame->SendCommand(ID_PRINT_GRAPH));
    prompts.VerifyAllShown();
    EXPECT_TRUE(fs::exists(pdf));
}

TEST_F(GraphCommands, RightClickOnATraceOffersItsPopupAndDeletesIt) {
    AddTwoTraces();
    const int hotSpot[2] = {kChartHotSpotSubset, 1};
    ChartSetArray(view->Chart(), chartprop::HotSpot, hotSpot, 2);
    std::vector<std::string> entries;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* popup = dynamic_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) return;
        timer.stop();
        for (QAction* a : popup->actions()) entries.push_back(a->text().toStdString());
        popup->setActiveAction(popup->actions().back());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(popup, &enter);
    });
    timer.start(1);
    // Deleting asks first.
    prompts.ExpectMessage("Delete Trace 1", plat::IDYES);
    view->OnChartNotify(kChartRightButton);
    prompts.VerifyAllShown();
    EXPECT_EQ(entries, (std::vector<std::string>{"Show (Retrieved) Trace Data", "Add Trace to PLS Experiment",
                                                  "Delete Trace"}));
    EXPECT_EQ(view->ClickedSubset(), 1);
    EXPECT_EQ(view->TraceCount(), 2);
    EXPECT_EQ(view->Headers()[1].name, "beta.dat");
}

// The mouse's right button on the graph: on a trace the trace popup comes up; on the plot away from every
// trace none does.
TEST_F(GraphCommands, RightButtonOnATraceOpensTheTracePopupAndNowhereElse) {
    AddTwoTraces();
    QWidget* plot = ChartWidget(view->Chart());
    plot->resize(640, 400);
    view->Redraw();
    QApplication::processEvents();
    // The pixel of a graph point, from the graph's own device-to-graph mapping at two pixels.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(ChartDeviceToGraph(view->Chart(), 100, 100, &x0, &y0));
    ASSERT_TRUE(ChartDeviceToGraph(view->Chart(), 300, 300, &x1, &y1));
    const auto pixel = [&](double x, double y) {
        return QPoint(static_cast<int>(std::lround(100 + (x - x0) * 200 / (x1 - x0))),
                      static_cast<int>(std::lround(100 + (y - y0) * 200 / (y1 - y0))));
    };
    const int middle = view->CountTracePoints(2) / 2;
    const QPoint onTrace = pixel(view->GetTraceX(2)[middle], view->GetTraceY(2)[middle]);
    ASSERT_TRUE(plot->rect().contains(onTrace));
    const auto rightClick = [&](QPoint at) {
        std::vector<std::string> entries;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* popup = dynamic_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup) return;
            for (QAction* a : popup->actions()) entries.push_back(a->text().toStdString());
            popup->close();
        });
        timer.start(1);
        QMouseEvent press(QEvent::MouseButtonPress, at, plot->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QApplication::sendEvent(plot, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, plot->mapToGlobal(at), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &release);
        QApplication::processEvents();
        return entries;
    };
    EXPECT_EQ(rightClick(onTrace), (std::vector<std::string>{"Show (Retrieved) Trace Data",
                                                             "Add Trace to PLS Experiment", "Delete Trace"}));
    EXPECT_GE(view->ClickedSubset(), 0);
    const double topOfRange = ChartDouble(chartprop::YMax);
    EXPECT_EQ(rightClick(pixel(view->GetTraceX(2)[middle], topOfRange)), std::vector<std::string>{});
}

// Two devices in one view, joined into one trace (2) or each with its own subset (3): a device's live trace
// is never deleted, and deleting it never takes a stored trace in its place.
class TwoDeviceTraces : public GraphCommands, public ::testing::WithParamInterface<int> {
  protected:
    int Devices() const override { return 2; }
    std::string ConfigText() const override {
        return "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum=1\r\n"
               "[View0]\r\nGrCode=" + std::to_string(GetParam()) +
               "\r\nSourceListSize=2\r\nndxSource0=0\r\nWavelenStart0=400\r\nWavelenStop0=500\r\n"
               "ndxSource1=1\r\nWavelenStart1=500.5\r\nWavelenStop1=655\r\n";
    }
    int LiveTraces() const { return GetParam() == 3 ? 2 : 1; }
    // The live traces, then "stored.dat" as the next trace.
    void AddStoredTrace() {
        Scan();
        ASSERT_EQ(view->TraceCount(), LiveTraces());
        view->CopyTraces(0, LiveTraces(), 1, false);
        view->EditHeader(LiveTraces()).name = "stored.dat";
        ASSERT_EQ(view->TraceCount(), LiveTraces() + 1);
    }
    // Trace 1 after the deletion: the stored trace stays unless it was trace 1 itself.
    void ExpectTraceOneDeletedOnlyWhenStored() {
        if (GetParam() == 3) {
            EXPECT_EQ(view->TraceCount(), 3);
            EXPECT_EQ(view->Headers()[2].name, "stored.dat");
        } else {
            EXPECT_EQ(view->TraceCount(), 1);
        }
    }
};

TEST_P(TwoDeviceTraces, DeleteTraceFromThePopupOfTraceOne) {
    AddStoredTrace();
    const int hotSpot[2] = {kChartHotSpotSubset, 1};
    ChartSetArray(view->Chart(), chartprop::HotSpot, hotSpot, 2);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* popup = dynamic_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) return;
        timer.stop();
        popup->setActiveAction(popup->actions().back());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(popup, &enter);
    });
    timer.start(1);
    // The second device's live trace is refused as trace 0 is; a stored trace 1 is asked for.
    if (GetParam() == 3)
        prompts.ExpectMessage("Can't Delete Trace 1");
    else
        prompts.ExpectMessage("Delete Trace 1", plat::IDYES);
    view->OnChartNotify(kChartRightButton);
    prompts.VerifyAllShown();
    ExpectTraceOneDeletedOnlyWhenStored();
}

TEST_P(TwoDeviceTraces, TraceDisplayDeletesTraceOne) {
    AddStoredTrace();
    NextDialog<CTraceDisplayDlg> answer([](CTraceDisplayDlg& d) {
        d.m_StartEdit->setText("1");
        d.OnChangeStart();
        d.m_NumberEdit->setText("1");
        d.OnChangeNumber();
        d.OnDelete();
        d.OnCancel();
    });
    prompts.ExpectMessage("could not be accessed - SPC file format unavailable");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_GRAPH));
    ASSERT_TRUE(answer.Shown());
    ExpectTraceOneDeletedOnlyWhenStored();
}

// Deleting from trace 1 on takes the stored trace and keeps every device's live trace.
TEST_P(TwoDeviceTraces, DeleteTracesKeepsEveryLiveTrace) {
    AddStoredTrace();
    view->DeleteTraces(1, LiveTraces());
    EXPECT_EQ(view->TraceCount(), LiveTraces());
    for (int t = 0; t < view->TraceCount(); ++t) EXPECT_NE(view->Headers()[t].name, "stored.dat") << t;
}

TEST_P(TwoDeviceTraces, WavelengthUnitsAreRefusedInAViewOfTwoDevices) {
    Scan();
    prompts.ExpectMessage("Changing X Units in a multi-spectrograph view is unsupported.");
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
    prompts.VerifyAllShown();
}

// The chart title joins the serial numbers of the view's devices: "," when joined, "+" with a subset each.
TEST_P(TwoDeviceTraces, SerialTitleJoinsTheDevicesOfTheView) {
    CLumo32Doc& doc = *view->GetDocument();
    doc.Device(0)->SetupInfo.serial = 7, doc.Device(0)->SetupInfo.unitClass = 4;
    doc.Device(1)->SetupInfo.serial = 8, doc.Device(1)->SetupInfo.unitClass = 5;
    UpdateSerialTitle(*view);
    const std::string title = GetParam() == 2 ? "SNKT0007 , SNGM0008" : "SNKT0007 + SNGM0008";
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::Title), title);
    EXPECT_EQ(view->SerialText(), title);
}

INSTANTIATE_TEST_SUITE_P(JoinedModes, TwoDeviceTraces, ::testing::Values(2, 3));

TEST_F(GraphCommands, SerializePartialWritesTheLookWithoutTheData) {
    AddTwoTraces();
    const std::string path = File("look.peg");
    prompts.ExpectFile(path);
    ASSERT_TRUE(frame->SendCommand(ID_SERIALIZE_PARTIAL));
    prompts.VerifyAllShown();
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    ASSERT_GT(bytes.size(), 4u);
    const uint32_t size = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
                          static_cast<unsigned char>(bytes[2]) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
    EXPECT_EQ(size + 4, bytes.size());
    // The image loads into another chart with the look and without points.
    ChartHandle other = ChartCreate(304, QRect(0, 0, 100, 100), nullptr, 1002);
    ASSERT_TRUE(ChartLoadImage(other, bytes.data() + 4, size));
    EXPECT_EQ(ChartGetString(other, chartprop::Title), ChartGetString(view->Chart(), chartprop::Title));
    EXPECT_EQ(ChartGetInt(other, chartprop::Subsets), 0);
    ChartDestroy(other);
}

TEST_F(GraphCommands, SavedConfigurationBringsBackItsGraph) {
    AddTwoTraces();
    // A peak label, a legend name and a zoomed range.
    ChartSetInt(view->Chart(), chartprop::LabelsShown, 1);
    ChartSetIndexedDouble(view->Chart(), chartprop::LabelX, 0, 420.0);
    ChartSetIndexedDouble(view->Chart(), chartprop::LabelY, 0, 3050.0);
    ChartSetIndexedString(view->Chart(), chartprop::LabelText, 0, "420.0 nm");
    view->SetTraceLegend(2, "second copy", 1);
    view->UpdateLegend(0);
    view->SetRanges(AxisRange{410, 470, 100, 3200});
    view->ApplyScaleRange();
    const std::vector<float> y2 = Trace(2, true), x2 = Trace(2, false);

    ASSERT_TRUE(frame->SendCommand(ID_FILE_SAVE_CONFIGURATION));
    const std::string graph = File("setup$1.g00");
    ASSERT_TRUE(fs::exists(graph));
    EXPECT_EQ(ReadGraphFileNames(graph)[2], "beta.dat");

    StopProgram();
    StartProgram();
    ASSERT_EQ(view->GraphFilePath(), graph);
    EXPECT_EQ(view->TraceCount(), 3);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), 3);
    EXPECT_EQ(Trace(2, true), y2);
    EXPECT_EQ(Trace(2, false), x2);
    EXPECT_EQ(view->Headers()[1].name, "alpha.dat");
    EXPECT_EQ(view->Headers()[2].name, "beta.dat");
    EXPECT_EQ(view->Slot(2).name, "second copy");
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0), "420.0 nm");
    EXPECT_EQ(ChartGetIndexedDouble(view->Chart(), chartprop::LabelX, 0), 420.0);
    EXPECT_EQ(view->ScaleRange().xmin, 410);
    EXPECT_EQ(view->ScaleRange().ymax, 3200);
    EXPECT_EQ(ChartDouble(chartprop::XMax), 470);
    EXPECT_EQ(view->Ring().entries[0].xmax, 470);
    EXPECT_EQ(view->Caption(), "Device 0");

    // The next scan refreshes the live trace and keeps the stored ones.
    g_Offset = 5.0f;
    Scan();
    EXPECT_EQ(view->GetTraceY(0)[1], ValueAt(1));
    EXPECT_EQ(Trace(2, true), y2);
}

TEST_F(GraphCommands, AGraphFileThatCannotBeReadLeavesTheLiveView) {
    WriteTextFile(home / "setup$1.txt", "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n[View0]\r\nGraphFilename=" +
                                            File("short.g00") + "\r\n");
    // A size field larger than the file.
    WriteTextFile(home / "short.g00", std::string{'\x40', '\0', '\0', '\0', 'a', 'b', 'c'});
    StopProgram();
    // The message names the file and why it was not read.
    prompts.ExpectMessage("Could not read graph file.\r\n" + File("short.g00") +
                          ": it ends before its chart image.");
    StartProgram();
    prompts.VerifyAllShown();
    EXPECT_EQ(view->TraceCount(), 1);
    ASSERT_NE(view->Chart(), nullptr);
    Scan();
    EXPECT_EQ(view->CountTracePoints(0), kPoints);
}

TEST_F(GraphCommands, FillBufferShowAllSurvivesTheNextScan) {
    Scan();
    ApplyTriggerSettings(*view, 2, 0, 1);
    EXPECT_EQ(view->CurrentDevice()->FifoBuffering, 1);
    EXPECT_EQ(view->CurrentDevice()->FifoAveraging, 0);
    Scan();
    EXPECT_EQ(view->FillValue(), 2);
    EXPECT_EQ(view->ShowAll(), 1);
    ApplyTriggerSettings(*view, 1, 0, 0);
    Scan();
    EXPECT_EQ(view->FillValue(), 1);
    EXPECT_EQ(view->ShowAll(), 0);
}

TEST_F(GraphCommands, ToolbarButtonsRunTheirCommandsAndToolbarVisibleToggles) {
    auto* toolbar = frame->findChild<QToolBar*>("toolbar163");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->isVisibleTo(frame));
    ASSERT_TRUE(frame->SendCommand(ID_VIEW_TOOLBAR));
    EXPECT_FALSE(toolbar->isVisibleTo(frame));
    EXPECT_EQ(frame->QueryCommandUI(ID_VIEW_TOOLBAR).checked, 0);
    ASSERT_TRUE(frame->SendCommand(ID_VIEW_TOOLBAR));
    EXPECT_EQ(frame->QueryCommandUI(ID_VIEW_TOOLBAR).checked, 1);

    AddTwoTraces();
    QAction* close = nullptr;
    QAction* cursor = nullptr;
    for (QAction* a : toolbar->actions()) {
        if (a->data().toUInt() == ID_CLOSE_LAST_TRACE) close = a;
        if (a->data().toUInt() == ID_DATA_CURSOR_ON) cursor = a;
    }
    ASSERT_NE(close, nullptr);
    ASSERT_NE(cursor, nullptr);
    close->trigger();
    EXPECT_EQ(view->TraceCount(), 2);
    cursor->trigger();
    UpdateMainToolbar(*frame, *toolbar);
    EXPECT_TRUE(cursor->isChecked());
}

TEST_F(GraphCommands, StdPaneShowsTheSpreadOfTrace0InTheCalibrationEdition) {
    app->m_Settings.Calversion = kCalibrationEdition;
    view->SetStatisticsDisplay(1);
    Scan();
    const float* y = view->GetTraceY(0);
    double mean = 0, squares = 0;
    for (int i = 0; i < kPoints; ++i) mean += y[i];
    mean /= kPoints;
    for (int i = 0; i < kPoints; ++i) squares += (y[i] - mean) * (y[i] - mean);
    const double expected = std::sqrt(squares / kPoints);
    EXPECT_NEAR(view->StdDev(), expected, 1e-3);
    EXPECT_EQ(frame->GetPaneText(kStdPane),
              plat::CrtFormat("Std: %.6f", static_cast<double>(view->StdDev())));
}

TEST_F(GraphCommands, SaveGraphOpensTraceDisplayWithItsRangesPreviewAndPredictRule) {
    Scan();
    for (int t = 1; t < 10; ++t) view->CopyTraces(0, t, 1, false);
    ASSERT_EQ(view->TraceCount(), 10);
    view->SetPredictHeaderRestricted(1);
    NextDialog<CTraceDisplayDlg> answer([](CTraceDisplayDlg& d) {
        EXPECT_EQ(d.m_DestinationSpin->maximum(), 10);
        EXPECT_EQ(d.m_StartSpin->maximum(), 9);
        EXPECT_TRUE(d.m_PredictCheck->isEnabled());
        d.m_StartEdit->setText("8");
        d.OnChangeStart();
        d.m_NumberEdit->setText("5");
        d.OnChangeNumber();
        EXPECT_EQ(d.m_NumberOfTraces, 2);
        EXPECT_EQ(d.m_NumberEdit->text().toStdString(), "2");
        EXPECT_EQ(d.m_NumberSpin->maximum(), 2);
        // Not trace 0 alone: the restricted predict header is off.
        EXPECT_FALSE(d.m_PredictCheck->isEnabled());
        EXPECT_FALSE(d.m_PredictCheck->isChecked());
        d.m_PreviewCheck->setChecked(true);
        d.OnShowPreview();
        EXPECT_EQ(d.m_Preview->ShownCount(), 2);
        ASSERT_NE(d.m_Preview->Chart(), nullptr);
        EXPECT_EQ(ChartGetInt(d.m_Preview->Chart(), chartprop::Subsets), 2);
        // The spin writes its edit.
        d.m_StartSpin->setValue(0);
        EXPECT_EQ(d.m_StartEdit->text().toStdString(), "0");
        d.m_NumberSpin->setValue(1);
        EXPECT_TRUE(d.m_PredictCheck->isEnabled());
        EXPECT_EQ(d.m_Preview->ShownCount(), 1);
        d.OnCancel();
    });
    // Without the registered spectrum-file library the dialog offers no SPC.
    prompts.ExpectMessage("could not be accessed - SPC file format unavailable");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_GRAPH));
    EXPECT_TRUE(answer.Shown());
}

TEST_F(GraphCommands, WavelengthUnitsChangeTheAxisLabelAndTheDriversUnits) {
    Scan();
    NextDialog<CWavelengthUnitsDlg> answer([](CWavelengthUnitsDlg& d) {
        // No laser set (stored as 0): no laser is shown, rather than 0.0001 nm and 1e+11 cm-1.
        EXPECT_EQ(d.m_WavelengthEdit->text().toStdString(), "");
        EXPECT_EQ(d.m_WavenumberEdit->text().toStdString(), "");
        for (QRadioButton* r : d.findChildren<QRadioButton*>())
            if (r->text() == "Raman Shift (cm-1)") r->setChecked(true);
        d.m_WavelengthEdit->setText("785");
        d.OnChangeWavelength();
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
    ASSERT_TRUE(answer.Shown());
    EXPECT_EQ(g_Xunits, 2);
    EXPECT_NEAR(g_BaseWavenumber, 1e7 / 785.0, 0.01);
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::XLabel), "Raman Shift(cm-1)");
    EXPECT_EQ(view->CurrentDevice()->LinearizeStatus[0], 1);
}

// With no laser set, units that need none are taken with the laser fields empty; a Raman shift needs a laser
// line a laser gives, and its refusal names the field and its range.
TEST_F(GraphCommands, WavelengthUnitsNeedALaserOnlyForARamanShift) {
    Scan();
    const struct {
        const char* units;
        const char* laser;    // typed into the wavelength field; empty: left empty
        const char* refusal;  // none: taken
        int xunits;           // the driver's units after OK
    } cases[] = {
        {"Wavenumbers", "", nullptr, 1},
        {"Raman Shift (cm-1)", "", "Please enter a number.", 1},
        {"Raman Shift (cm-1)", "0.0001", "Laser Wavelength (nm) must be between 100 and 100000.", 1},
        {"Raman Shift (cm-1)", "532", nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.laser);
        if (c.refusal) prompts.ExpectMessage(c.refusal);
        bool stayed = false;
        NextDialog<CWavelengthUnitsDlg> answer([&c, &stayed](CWavelengthUnitsDlg& d) {
            for (QRadioButton* r : d.findChildren<QRadioButton*>())
                if (r->text() == c.units) r->setChecked(true);
            if (*c.laser) {
                d.m_WavelengthEdit->setText(c.laser);
                d.OnChangeWavelength();
            }
            d.OnOK();
            stayed = d.isVisible();
            if (stayed) d.OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
        ASSERT_TRUE(answer.Shown());
        prompts.VerifyAllShown();
        EXPECT_EQ(stayed, c.refusal != nullptr);
        EXPECT_EQ(g_Xunits, c.xunits);
    }
}

// Stored traces move to the new wavelength units with the live trace, so both stay on one axis; the live
// trace comes from the driver in the new units itself.
TEST_F(GraphCommands, WavelengthUnitsTakeTheStoredTracesAlong) {
    AddTwoTraces();
    const int n = view->CountTracePoints(1);
    ASSERT_GT(n, 2);
    for (int i = 0; i < n; ++i) view->GetTraceX(1)[i] = 800.0f + i;
    NextDialog<CWavelengthUnitsDlg> answer([](CWavelengthUnitsDlg& d) {
        for (QRadioButton* r : d.findChildren<QRadioButton*>())
            if (r->text() == "Raman Shift (cm-1)") r->setChecked(true);
        d.m_WavelengthEdit->setText("785");
        d.OnChangeWavelength();
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
    ASSERT_TRUE(answer.Shown());
    // 800 nm under a 785 nm laser: 1e7/785 - 1e7/800 = 238.85 cm-1.
    EXPECT_NEAR(view->GetTraceX(1)[0], 238.854, 0.01);
    EXPECT_NEAR(view->GetTraceX(1)[n - 1], 1e7 / 785.0 - 1e7 / (800.0 + n - 1), 0.01);
    std::vector<float> charted(static_cast<size_t>(view->TraceCount()) * view->PointsPerTrace());
    ChartGetArray(view->Chart(), chartprop::XData, charted.data());
    EXPECT_NEAR(charted[view->PointsPerTrace()], 238.854, 0.01) << "the chart shows the converted trace";

    // Cancel changes nothing.
    const std::vector<float> before = Trace(1, false);
    NextDialog<CWavelengthUnitsDlg> cancel([](CWavelengthUnitsDlg& d) { d.OnCancel(); });
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
    EXPECT_EQ(Trace(1, false), before);
}

TEST_F(GraphCommands, NoiseTraceIsTheMovingSpreadOfTrace0) {
    Scan();
    view->CurrentDevice()->LinearizeStatus[0] = 1;
    // A spectrum of no more points than the statistic spans has no noise trace: the pick says so.
    const int points = view->CurrentDevice()->NumPoints;
    view->CurrentDevice()->NumPoints = 32;
    ASSERT_TRUE(frame->SendCommand(ID_SPECTROPHOTOMETRIC_NOISE));
    EXPECT_EQ(frame->GetPaneText(kMessagePane).rfind("Spectrophotometric Noise needs a spectrum", 0), 0u)
        << frame->GetPaneText(kMessagePane);
    view->CurrentDevice()->NumPoints = points;
    const std::vector<float> y = Trace(0, true);
    ASSERT_TRUE(frame->SendCommand(ID_SPECTROPHOTOMETRIC_NOISE));
    ASSERT_EQ(view->TraceCount(), 2);
    double mean = 0, squares = 0;
    for (int i = 0; i < 32; ++i) mean += y[100 + i];
    mean /= 32;
    for (int i = 0; i < 32; ++i) squares += (y[100 + i] - mean) * (y[100 + i] - mean);
    // Point i holds the spread of the 32 points from i - 16.
    EXPECT_NEAR(view->GetTraceY(0)[116], std::sqrt(squares / 32), 1e-3);
    EXPECT_EQ(Trace(1, true), Trace(0, true));
    // The noise lies far below the spectrum on one axis: the pick says where it went and how large it is.
    EXPECT_EQ(frame->GetPaneText(kMessagePane)
                  .rfind("Spectrophotometric Noise: trace 1 holds the 32-point moving "
                         "standard deviation of trace 0, mean ",
                         0),
              0u)
        << frame->GetPaneText(kMessagePane);
}

TEST_F(GraphCommands, ExportWritesThePictureOrTheShownData) {
    AddTwoTraces();
    struct Case {
        const char* name;
        bool data;
    };
    for (const Case& c : {Case{"graph.png", false}, Case{"graph.txt", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.name);
        NextDialog<QDialog> answer([&](QDialog& d) {
            ASSERT_EQ(d.objectName(), "chartexport");
            d.findChild<QRadioButton*>(c.data ? "data" : "picture")->setChecked(true);
            d.findChild<QLineEdit*>("path")->setText(QString::fromStdString(path));
            d.accept();
        });
        ASSERT_TRUE(frame->SendCommand(ID_CHART_EXPORT));
        ASSERT_TRUE(answer.Shown());
        ASSERT_TRUE(fs::exists(path));
        if (!c.data) {
            EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
            continue;
        }
        std::ifstream in(path);
        std::string first;
        std::getline(in, first);
        // x, then the y of each of the three shown traces.
        EXPECT_EQ(std::count(first.begin(), first.end(), '\t'), 3);
        EXPECT_EQ(first.substr(0, first.find('\t')), "400");
    }
    // A file stands where the folder would be: the file cannot be made.
    ASSERT_TRUE(plat::WriteFileAtomic(File("blocked"), "x"));
    NextDialog<QDialog> bad([&](QDialog& d) {
        d.findChild<QLineEdit*>("path")->setText(QString::fromStdString(File("blocked/graph.png")));
        d.accept();
    });
    prompts.ExpectMessage("Could not create file.\r\n" + File("blocked/graph.png") + ": ");
    ASSERT_TRUE(frame->SendCommand(ID_CHART_EXPORT));
    prompts.VerifyAllShown();
}

// A typed name of a file that exists is asked about before anything is written: No keeps the user's file and
// the dialog, for another name; Yes writes it.
TEST_F(GraphCommands, ExportAsksBeforeItWritesOverATypedFile) {
    AddTwoTraces();
    const std::string path = File("mine.txt");
    ASSERT_TRUE(plat::WriteFileAtomic(path, "the user's own"));
    for (const int answer : {plat::IDNO, plat::IDYES}) {
        SCOPED_TRACE(answer == plat::IDYES ? "yes" : "no");
        bool stayed = false;
        NextDialog<QDialog> typed([&](QDialog& d) {
            d.findChild<QRadioButton*>("data")->setChecked(true);
            d.findChild<QLineEdit*>("path")->setText(QString::fromStdString(path));
            d.accept();
            stayed = d.isVisible() && d.result() != QDialog::Accepted;
            if (stayed) d.reject();
        });
        prompts.ExpectMessage("File " + path + " exists. Do you wish to overwrite?", answer);
        ASSERT_TRUE(frame->SendCommand(ID_CHART_EXPORT));
        prompts.VerifyAllShown();
        EXPECT_EQ(stayed, answer == plat::IDNO);
        const std::string now = plat::testing::ReadTextFile(path);
        if (answer == plat::IDNO)
            EXPECT_EQ(now, "the user's own");
        else
            EXPECT_EQ(now.substr(0, now.find('\t')), "400");
    }
}

TEST(SerialTitle, UnitClassChoosesTheSerialNumbersForm) {
    struct Case {
        int unitClass, pixels;
        const char* text;
    };
    const Case cases[] = {{0, 2048, "SN0042"},   {2, 2048, "SNKT0042"}, {4, 512, "SNKT0042"},
                          {5, 1024, "SNGM0042"}, {1, 128, "SNGN0042"},  {1, 256, "SNQN0042"}};
    for (const Case& c : cases) {
        UnitInfo unit;
        unit.serial = 42, unit.unitClass = c.unitClass, unit.lineSize = c.pixels;
        EXPECT_EQ(DeviceSerialText(unit), c.text) << c.unitClass << " " << c.pixels;
    }
}

TEST_F(GraphCommands, SerialTitleShowsTheViewsDevice) {
    CLumo32Doc& doc = *view->GetDocument();
    doc.Device(0)->SetupInfo.serial = 7, doc.Device(0)->SetupInfo.unitClass = 4;
    UpdateSerialTitle(*view);
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::Title), "SNKT0007");
    EXPECT_EQ(view->SerialText(), "SNKT0007");
}

}  // namespace
