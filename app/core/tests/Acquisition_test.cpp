// The acquisition loop of the main frame and the spectrum view it feeds, over a configuration opened the way
// start-up opens it, with the device's acquisition entry points replaced by a scripted unit: single and
// continuous scans, the saturation scan and signal bar, the temperature panes, the trace set and its graph,
// the zoom ring and pan modes, and the window as drawn.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "AcquisitionSettingDlgs.h"
#include "AmplitudeCalDlg.h"
#include "DeviceSettingsCommands.h"
#include "DialogBar.h"
#include "DriverTable.h"
#include "HeaderPages.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "ProcessingDlgs.h"
#include "ProgramFixture.h"
#include "ProgramRooms.h"
#include "ProgressDlg.h"
#include "RefBgPromptDlg.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "WriterRule.h"
#include "SerialTitle.h"
#include "TempHome.h"
#include "TriggerModeDlg.h"
#include "ValueDialogTable.h"
#include "ValueDlg.h"
#include "ViewOptionDlgs.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/OsVersion.h"
#include "plat/Paths.h"
#include "ui/QtPrompt.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// The unit the scripted entry points stand for: a spectrum is ready on every `readyEvery`-th conversion.
struct ScriptedUnit {
    std::vector<float> y, raw;
    int readyEvery = 1;
    int converts = 0;
    float cycle = 0.1f;
    float arrayC = 21.0f, boardC = 30.5f;
    int bgStored = 1, refStored = 1;
    std::vector<std::string> calls;

    void Spectrum(int points, float base) {
        y.resize(points);
        raw.resize(points);
        for (int i = 0; i < points; ++i) {
            y[i] = base + static_cast<float>(i % 97);
            raw[i] = 1000.0f + static_cast<float>(i);
        }
    }
    int Count(const std::string& name) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), name));
    }
};
ScriptedUnit g_Unit;

float AxisAt(int i) {
    return 400.0f + 0.5f * static_cast<float>(i);
}

int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    g_Unit.calls.push_back("VRN_Convert");
    const bool done = ++g_Unit.converts % g_Unit.readyEvery == 0;
    *ready = done ? 1 : 0;
    std::strcpy(status, done ? "Integrating ...  0.1000" : "Sampling...");
    *cycle = g_Unit.cycle;
    if (!done) return 0;
    const int n = static_cast<int>(g_Unit.y.size());
    for (int i = 0; i < n; ++i) {
        y[i] = g_Unit.y[i];
        x[i] = AxisAt(i);
    }
    *count = n;
    return 1;
}
int GetInternalArray(int* out, int* count, int selector, int*) {
    g_Unit.calls.push_back("VRN_GetInternalArray " + std::to_string(selector));
    const int n = std::min(*count, static_cast<int>(g_Unit.raw.size()));
    if (selector == 2) std::memcpy(out, g_Unit.raw.data(), n * sizeof(float));
    *count = n;
    return 0;
}
void Read8bitMuxADC(float* array, float* board, float* teca, float* optic) {
    g_Unit.calls.push_back("VRN_Read8bitMuxADC");
    *array = g_Unit.arrayC, *board = g_Unit.boardC, *teca = 1.25f, *optic = 22.5f;
}
void GetRefBgStatus(float*, float*, int16_t* refStored, float*, float*, int16_t* bgStored) {
    g_Unit.calls.push_back("VRN_GetRefBgStatus");
    *refStored = static_cast<int16_t>(g_Unit.refStored);
    *bgStored = static_cast<int16_t>(g_Unit.bgStored);
}
#define LOGGED(name, result, ...)                \
    result name(__VA_ARGS__) {                   \
        g_Unit.calls.push_back(#name);           \
        if constexpr (!std::is_void_v<result>) { \
            return result{};                     \
        }                                        \
    }
LOGGED(VRN_Retrigger, int)
LOGGED(VRN_ResetAverage, void)
LOGGED(VRN_USB2_EndThread, int)
LOGGED(VRN_Acqbg, void)
LOGGED(VRN_Acqref, void)
LOGGED(VRN_SaveSetupFile, void, char*)
#undef LOGGED

void Script(DriverTable& t) {
    t.VRN_Convert = Convert;
    t.VRN_GetInternalArray = GetInternalArray;
    t.VRN_Read8bitMuxADC = Read8bitMuxADC;
    t.VRN_GetRefBgStatus = GetRefBgStatus;
    t.VRN_Retrigger = VRN_Retrigger;
    t.VRN_ResetAverage = VRN_ResetAverage;
    t.VRN_USB2_EndThread = VRN_USB2_EndThread;
    t.VRN_Acqbg = VRN_Acqbg;
    t.VRN_Acqref = VRN_Acqref;
    t.VRN_SaveSetupFile = VRN_SaveSetupFile;
}

class Acquisition : public ProgramFixture {
  protected:
    void PrepareHome() override {
        g_Unit = ScriptedUnit{};
        g_Unit.Spectrum(512, 3000.0f);
    }
    void Started() override {
        frame->resize(900, 600);
        QApplication::processEvents();
        Script(Driver(0));
    }
    // Ticks of the scan timer until it stops, at most `limit`.
    int TickUntilStopped(int limit = 20) {
        int ticks = 0;
        while (frame->ScanTimer() && ticks < limit) {
            frame->OnTimer(kScanTimer);
            ++ticks;
        }
        return ticks;
    }
    std::vector<float> ChartData(int property) {
        std::vector<float> data(ChartGetArray(view->Chart(), property, nullptr));
        ChartGetArray(view->Chart(), property, data.data());
        return data;
    }
    DeviceState& Device() { return *view->GetDocument()->Device(0); }
    // `devices` scan; the live trace 0 then holds `livePoints` points.
    void StoredTraceLongerThanTheLiveOnesKeepsEveryPoint(int devices, int livePoints);
};

// A trace opened from a file longer than the live traces, on an axis of its own, keeps every point and its
// axis through the scans that follow, in the chart and in what Save Trace writes; the live traces keep their
// own length.
void Acquisition::StoredTraceLongerThanTheLiveOnesKeepsEveryPoint(int devices, int livePoints) {
    const int live = view->TraceCount();
    const int points = view->PointsPerTrace() + 2488;
    std::string text;
    std::vector<float> x(points), y(points);
    for (int i = 0; i < points; ++i) {
        x[i] = 150.0f + 0.25f * float(i), y[i] = 20.0f + float(i % 113);
        text += plat::CrtFormat("%.7g\t%.7g\t\n", double(x[i]), double(y[i]));
    }
    const std::string file = home / "long.dat";
    WriteTextFile(file, text);
    const std::vector<std::string> names{file, ""};
    int last = -1;
    ASSERT_EQ(view->ManualFileOpenTrace(&names, &last), 1);
    ASSERT_EQ(last, live);
    for (int k = 0; k < devices; ++k) Script(Driver(k));
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        TickUntilStopped();
        ASSERT_EQ(view->TraceCount(), live + 1);
        EXPECT_EQ(view->CountTracePoints(0), livePoints);
        ASSERT_EQ(view->CountTracePoints(live), points);
        EXPECT_TRUE(std::equal(x.begin(), x.end(), view->GetTraceX(live)));
        EXPECT_TRUE(std::equal(y.begin(), y.end(), view->GetTraceY(live)));
        const int stride = ChartGetInt(view->Chart(), chartprop::Points);
        ASSERT_EQ(stride, view->PointsPerTrace());
        const std::vector<float> chartX = ChartData(chartprop::XData), chartY = ChartData(chartprop::YData);
        ASSERT_GE(chartX.size(), size_t(live + 1) * stride);
        EXPECT_TRUE(std::equal(x.begin(), x.end(), chartX.begin() + ptrdiff_t(live) * stride));
        EXPECT_TRUE(std::equal(y.begin(), y.end(), chartY.begin() + ptrdiff_t(live) * stride));
        // The chart stays current: the next scan sends the live data only.
        EXPECT_EQ(view->IsChartCurrent(), 1);
    }
    const std::string saved = home / "saved.dat";
    view->SaveTraceFile(saved, live, 1, TraceSections{}, "", false);
    const std::string written = plat::testing::ReadTextFile(saved);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), points);
}

TEST_F(Acquisition, AStoredTraceLongerThanTheLiveOneKeepsEveryPoint) {
    StoredTraceLongerThanTheLiveOnesKeepsEveryPoint(1, 512);
}

TEST_F(Acquisition, SingleScanPutsTheDriversSpectrumIntoTheTraceAndTheGraph) {
    g_Unit.readyEvery = 3;
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
    EXPECT_TRUE(frame->HasTimer(kScanTimer));
    EXPECT_TRUE(frame->HasTimer(kStatusTimer));
    // The start: the frame thread ends, one conversion, averaging restarts.
    EXPECT_EQ(g_Unit.calls,
              (std::vector<std::string>{"VRN_USB2_EndThread", "VRN_Convert", "VRN_ResetAverage"}));

    EXPECT_EQ(TickUntilStopped(), 2);
    EXPECT_FALSE(frame->HasTimer(kScanTimer));
    EXPECT_EQ(frame->SingleScan(), 0);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "Sample Complete");

    ASSERT_EQ(view->PointsPerTrace(), 512);
    ASSERT_EQ(view->CountTracePoints(0), 512);
    EXPECT_TRUE(std::equal(g_Unit.y.begin(), g_Unit.y.end(), view->GetTraceY(0)));
    EXPECT_EQ(view->GetTraceX(0)[511], AxisAt(511));
    // The graph holds the same trace as its subset 0.
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), 1);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Points), 512);
    const std::vector<float> y = ChartData(chartprop::YData), x = ChartData(chartprop::XData);
    ASSERT_EQ(y.size(), 512u);
    EXPECT_TRUE(std::equal(g_Unit.y.begin(), g_Unit.y.end(), y.begin()));
    EXPECT_EQ(x[0], AxisAt(0));
    EXPECT_EQ(Device().NewSample, 0);
}

// A single scan aborted before its sample came is gone: the continuous scan after it keeps running.
TEST_F(Acquisition, AbortedSingleScanLeavesTheNextContinuousScanRunning) {
    g_Unit.readyEvery = 3;
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    frame->OnTimer(kScanTimer);
    ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));
    EXPECT_EQ(frame->SingleScan(), 0);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    EXPECT_EQ(TickUntilStopped(12), 12) << "the continuous scan ended after a sample";
    EXPECT_TRUE(frame->HasTimer(kScanTimer));
}

TEST_F(Acquisition, ContinuousScanFollowsTheUnitUntilStopped) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    EXPECT_EQ(frame->QueryCommandUI(ID_SCAN_CONTINUOUS).checked, 1);
    for (float base : {100.0f, 2000.0f, 500.0f}) {
        g_Unit.Spectrum(512, base);
        frame->OnTimer(kScanTimer);
        EXPECT_EQ(view->GetTraceY(0)[0], base);
        EXPECT_EQ(ChartData(chartprop::YData)[10], base + 10.0f);
        EXPECT_TRUE(frame->HasTimer(kScanTimer));
    }
    // The command again stops scanning and ends the frame thread.
    g_Unit.calls.clear();
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    EXPECT_EQ(frame->ScanTimer(), 0u);
    EXPECT_FALSE(frame->HasTimer(kScanTimer));
    EXPECT_EQ(g_Unit.calls, std::vector<std::string>{"VRN_USB2_EndThread"});
    EXPECT_EQ(frame->QueryCommandUI(ID_SCAN_CONTINUOUS).checked, 0);

    // Abort Scan stops a running scan as well.
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));
    EXPECT_EQ(frame->ScanTimer(), 0u);
    EXPECT_FALSE(frame->HasTimer(kScanTimer));
}

TEST_F(Acquisition, ContinuousWhileASingleScanIsPendingRestartsTheTimers) {
    g_Unit.readyEvery = 5;
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    frame->OnTimer(kScanTimer);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
    EXPECT_TRUE(frame->HasTimer(kScanTimer));
    // Its conversion was the third: the fifth completes the single scan.
    EXPECT_EQ(TickUntilStopped(), 2);
}

TEST_F(Acquisition, InternallyTimedModesRetriggerAfterEachSpectrumOfAContinuousScan) {
    Device().TriggerMode = 2;
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    EXPECT_EQ(g_Unit.Count("VRN_Retrigger"), 1);
    frame->OnTimer(kScanTimer);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(g_Unit.Count("VRN_Retrigger"), 3);
}

TEST(SaturationScan, HighLowAndTheLastMessage) {
    struct Case {
        std::vector<float> counts;
        bool high, low;
        uint16_t maximum;
        const char* message;
    };
    const Case cases[] = {
        {{10.0f, 65000.0f, 3.0f}, false, false, 65000, ""},
        {{10.0f, 65000.5f, 3.0f}, true, false, 65000, "Device 2 Saturated HIGH"},
        {{60000.0f, 0.0f, 40000.0f}, false, true, 60000, "Device 2 Saturated LOW"},
        {{0.0f, 70000.0f}, true, true, 65000, "Device 2 Saturated HIGH"},
        {{70000.0f, 0.0f}, true, true, 65000, "Device 2 Saturated LOW"},
        {{32768.0f}, false, false, 32768, ""},
    };
    for (const Case& c : cases) {
        const SaturationScan scan = ScanRawCounts(c.counts.data(), static_cast<int>(c.counts.size()), 2);
        EXPECT_EQ(scan.high, c.high) << c.message;
        EXPECT_EQ(scan.low, c.low) << c.message;
        EXPECT_EQ(scan.maximum, c.maximum) << c.message;
        EXPECT_EQ(scan.message, c.message);
    }
}

TEST(SignalBar, GreenThroughYellowToRed) {
    struct Case {
        uint16_t maximum;
        int position, red, green;
    };
    const Case cases[] = {
        {0, 0, 0, 255}, {32768, 256, 255, 254}, {65000, 507, 255, 3}, {16384, 128, 128, 255}};
    for (const Case& c : cases) {
        const SignalLevel level = SignalBarLevel(c.maximum);
        EXPECT_EQ(level.position, c.position) << c.maximum;
        EXPECT_EQ(level.colour & 0xFF, c.red) << c.maximum;
        EXPECT_EQ((level.colour >> 8) & 0xFF, c.green) << c.maximum;
        EXPECT_EQ(level.colour >> 16, 0) << c.maximum;
    }
}

TEST(TemperatureFilter, StepsTowardTheReadingUnlessSmallOrAJump) {
    EXPECT_FLOAT_EQ(FilterTemperature(25.50f, 25.00f, 0.02f, 1.0f), 25.02f);
    EXPECT_FLOAT_EQ(FilterTemperature(24.50f, 25.00f, 0.02f, 1.0f), 24.98f);
    EXPECT_FLOAT_EQ(FilterTemperature(25.01f, 25.00f, 0.02f, 1.0f), 25.01f);
    EXPECT_FLOAT_EQ(FilterTemperature(27.0f, 25.00f, 0.02f, 1.0f), 27.0f);
    EXPECT_FLOAT_EQ(FilterTemperature(25.0f, 25.0f, 0.02f, 1.0f), 25.0f);
}

TEST_F(Acquisition, SaturatedSpectrumShowsItsMessageAndTheSignalBar) {
    g_Unit.raw.assign(512, 32768.0f);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(frame->SignalBar()->value(), 256);
    EXPECT_EQ(frame->SignalText()->text().toStdString(), "Signal: 50.412%");
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "Sample Complete");

    g_Unit.raw[100] = 65535.0f;
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(frame->SaturatedHigh(), 1);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "Device 0 Saturated HIGH");
    EXPECT_EQ(frame->SignalBar()->value(), 507);
}

TEST_F(Acquisition, ScanTimerRefreshesTheTemperaturesOncePerSecondOfCycles) {
    // A unit without the listed properties shows BoardC only.
    Device().DetectorID = 0;
    Device().SetupInfo.unitClass = 2;
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    g_Unit.calls.clear();
    for (int i = 0; i < 20; ++i) frame->OnTimer(kScanTimer);
    EXPECT_EQ(g_Unit.Count("VRN_Read8bitMuxADC"), 2);
    EXPECT_EQ(frame->GetPaneText(1), "BoardC: 30.5");
    EXPECT_EQ(frame->GetPaneText(2), "");

    // Unit class 0 shows all four, the status timer refreshes them at once.
    Device().SetupInfo.unitClass = 0;
    frame->OnTimer(kStatusTimer);
    EXPECT_EQ(frame->GetPaneText(2), "ArrayC: 21.0");
    EXPECT_EQ(frame->GetPaneText(3), "TECA: 1.25");
    EXPECT_EQ(frame->GetPaneText(4), "OpticC: 22.50");

    // Unit class 4 without them empties the panes.
    Device().SetupInfo.unitClass = 4;
    frame->OnTimer(kStatusTimer);
    for (int pane = 1; pane <= 4; ++pane) EXPECT_EQ(frame->GetPaneText(pane), "") << pane;
}

// The firmware pane names the board of the unit in the active window, read again each second: a port or card
// unit's window never says "USB 1.0/1.1" because device 0 is a USB unit.
TEST_F(Acquisition, StatusTimerNamesTheActiveUnitsBoard) {
    RegistryDevice& registered = app->m_DeviceRegistry.Devices[Device().DeviceNum];
    const struct {
        plat::DWORD interfaceType;
        int hiSpeed;
        const char* pane;
    } cases[] = {
        {kInterfaceUsb, 0, "Firmware: USB 1.0/1.1"},
        {kInterfaceUsb, 1, "Firmware: USB 2.0 HiSpeed"},
        {kInterfaceDio24, 0, "Firmware: DIO-24"},
        {kInterfacePcmcia, 1, "Firmware: PCMCIA"},
        {0, 0, "Firmware: "},  // a plug-in board
    };
    for (const auto& c : cases) {
        registered.InterfaceType = c.interfaceType;
        Device().HiSpeed = c.hiSpeed;
        frame->OnTimer(kStatusTimer);
        EXPECT_EQ(frame->GetPaneText(6), c.pane);
    }
    registered.InterfaceType = kInterfaceUsb;
}

TEST_F(Acquisition, FillBufferTakesEachSpectrumAndWrapsWhenFull) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    frame->OnTimer(kScanTimer);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(Device().FillCount, 2);
    EXPECT_EQ(Device().FillBuffer()[512 + 5], g_Unit.y[5]);
    // The position that reaches the limit marks the buffer full and, with the wrap flag, starts again.
    Device().FillCount = static_cast<int>(kSpectrumPoints / 512);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(Device().BufferFull[0], 1);
    EXPECT_EQ(Device().FillCount, 1);

    // A unit without a line size has no on-board buffer to leave room for; the last spectrum that does not
    // fit whole is not copied past the end of the buffer, the buffer counts as full and starts again.
    Device().SetupInfo.lineSize = 0;
    Device().FillCount = static_cast<int>(kSpectrumPoints / 512) - 1;
    Device().FillBuffer()[kSpectrumPoints - 1] = -5.0f;
    Device().NumPoints = 512;
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(Device().FillCount, static_cast<int>(kSpectrumPoints / 512));
    EXPECT_EQ(Device().FillBuffer()[kSpectrumPoints - 1], g_Unit.y[511]);
    g_Unit.Spectrum(600, 1.0f);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(Device().FillCount, 1);
    EXPECT_EQ(Device().FillBuffer()[0], 1.0f);
}

TEST_F(Acquisition, BackgroundStopsScanningTakesItAndScansAgain) {
    frame->SetAutoShutter(1);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    g_Unit.calls.clear();
    ASSERT_EQ(frame->OnAcquireBackground(), 1);
    EXPECT_EQ(g_Unit.Count("VRN_Acqbg"), 1);
    EXPECT_GE(g_Unit.Count("VRN_GetRefBgStatus"), 1);
    EXPECT_EQ(g_Unit.Count("VRN_GetInternalArray 0"), 1);
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
}

TEST_F(Acquisition, AutoIntegrateAndDacBaselineAskFirstAndScanAgainAfterwards) {
    struct Case {
        plat::UINT command;
        const char* prompt;
        int answer;
        const char* start;
        bool started;
    };
    const Case cases[] = {
        {ID_AUTO_INTEGRATE, "Connect input to the maximum signal intensity", plat::IDOK,
         "VRN_AutoConfigure 1", true},
        {ID_AUTO_INTEGRATE, "Connect input to the maximum signal intensity", plat::IDCANCEL,
         "VRN_AutoConfigure 1", false},
        {ID_SET_DAC_BASELINE, "Connect Input to Dark Signal", plat::IDOK, "VRN_AutoDacBaseline 1", true},
        {ID_SET_DAC_BASELINE, "Connect Input to Dark Signal", plat::IDCANCEL, "VRN_AutoDacBaseline 1", false},
    };
    // The dialog bar's button runs the same procedure.
    ASSERT_EQ(frame->QueryCommandUI(IDC_AUTO_CONFIGURE).enabled, true);
    auto* button = frame->findChild<QPushButton*>(QString("control%1").arg(IDC_AUTO_CONFIGURE));
    ASSERT_NE(button, nullptr);
    prompts.ExpectMessage("Connect input to the maximum signal intensity", plat::IDCANCEL);
    button->click();
    EXPECT_EQ(prompts.Seen().size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt + std::string(c.answer == plat::IDOK ? " OK" : " Cancel"));
        if (!frame->ScanTimer()) {
            ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
        }
        WriteTextFile(home / "fakedriver.log", "");
        prompts.ExpectMessage(c.prompt, c.answer);
        ASSERT_TRUE(frame->SendCommand(c.command));
        const std::string log = plat::testing::ReadTextFile(home / "fakedriver.log");
        // Confirmed, it runs and scanning starts again; cancelled, nothing runs and the scan goes on.
        EXPECT_EQ(log.find(c.start) != std::string::npos, c.started) << log;
        EXPECT_EQ(frame->ScanTimer(), kScanTimer);
        EXPECT_EQ(frame->AutoIntegrateRunning(), 0);
        EXPECT_EQ(frame->DacBaselineRunning(), 0);
    }
}

// Answers the prompt that opens next, once.
void AnswerRefBgPrompt(QTimer& timer, bool ok, bool autoShutter, std::string* caption) {
    QObject::connect(&timer, &QTimer::timeout, [&timer, ok, autoShutter, caption] {
        auto* prompt = dynamic_cast<CRefBgPromptDlg*>(QApplication::activeModalWidget());
        if (!prompt) return;
        timer.stop();
        *caption = prompt->windowTitle().toStdString();
        prompt->AutoShutterBox()->setChecked(autoShutter);
        if (ok) {
            prompt->OnOK();
        } else {
            prompt->OnCancel();
        }
    });
    timer.start(10);
}

TEST_F(Acquisition, BackgroundPromptCancelledLeavesTheScanRunningAndOkMayEndTheQuestion) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    std::string caption;
    {
        QTimer timer;
        AnswerRefBgPrompt(timer, false, true, &caption);
        EXPECT_EQ(frame->OnAcquireBackground(), 0) << "a cancel is not a background taken";
    }
    EXPECT_EQ(caption, "Setup Background");
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
    EXPECT_EQ(g_Unit.Count("VRN_Acqbg"), 0);
    EXPECT_EQ(frame->AutoShutter(), 0);
    {
        QTimer timer;
        AnswerRefBgPrompt(timer, true, true, &caption);
        EXPECT_EQ(frame->OnAcquireReference(), 1);
    }
    EXPECT_EQ(caption, "Setup Reference");
    EXPECT_EQ(g_Unit.Count("VRN_Acqref"), 1);
    EXPECT_EQ(frame->AutoShutter(), 1);
    // Asked no more.
    EXPECT_EQ(frame->OnAcquireBackground(), 1);
    EXPECT_EQ(g_Unit.Count("VRN_Acqbg"), 1);
}

// The light source settles for the view's reference wait before a reference; with the extended menu shown the
// frame's longer wait holds, and hiding the menu gives the view's wait back.
TEST_F(Acquisition, ReferenceWaitsTheViewsTimeOrTheExtendedMenusLongerOne) {
    view->SetStabilisationWaits(view->BgWaitMsec(), 5000);
    const auto waited = [&] {
        frame->SetShutter(0);
        const uint64_t start = clock.MonotonicMs();
        QTimer timer;
        std::string caption;
        AnswerRefBgPrompt(timer, true, false, &caption);
        EXPECT_EQ(frame->OnAcquireReference(), 1);
        return clock.MonotonicMs() - start;
    };
    const uint64_t normal = waited();
    EXPECT_GE(normal, 5000u);
    EXPECT_LT(normal, 10000u);
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_SUBMENU));
    const uint64_t extended = waited();
    EXPECT_GE(extended, 30000u);
    EXPECT_LT(extended, 35000u);
    ASSERT_TRUE(frame->SendCommand(ID_HIDE_SUBMENU));
    EXPECT_EQ(waited(), normal);
}

// Acquire Ref and BG cancelled at either prompt: what was not confirmed is not taken, no later prompt comes,
// and the command says which spectrum was not stored.
TEST_F(Acquisition, AcquireRefAndBgCancelledAtEitherPromptTakesNothingMore) {
    const struct {
        bool backgroundOk;
        const char* message;
        int backgrounds;
    } cases[] = {{false, "Background not stored.", 0}, {true, "Reference not stored.", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        g_Unit.calls.clear();
        frame->SetAutoShutter(0);
        prompts.ExpectMessage(c.message);
        std::vector<std::string> captions;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* prompt = dynamic_cast<CRefBgPromptDlg*>(QApplication::activeModalWidget());
            if (!prompt || prompt->property("answered").toBool()) return;
            prompt->setProperty("answered", true);
            captions.push_back(prompt->windowTitle().toStdString());
            if (c.backgroundOk && captions.size() == 1)
                prompt->OnOK();
            else
                prompt->OnCancel();
        });
        timer.start(5);
        ASSERT_TRUE(frame->SendCommand(ID_ACQUIRE_REF_AND_BG));
        timer.stop();
        prompts.VerifyAllShown();
        EXPECT_EQ(captions.size(), c.backgroundOk ? 2u : 1u);
        EXPECT_EQ(g_Unit.Count("VRN_Acqbg"), c.backgrounds);
        EXPECT_EQ(g_Unit.Count("VRN_Acqref"), 0);
    }
}

TEST_F(Acquisition, TemperatureLogTakesOneLinePerIntervalScanningOrNot) {
    // The interval typed is the interval kept, also below a minute.
    {
        NextDialog<CValueDlg> answer([](CValueDlg& d) {
            d.Edit()->setText("2");
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_LOG_TIME_INTERVAL));
    }
    ASSERT_TRUE(frame->SendCommand(ID_LOG_TEMPERATURES));
    EXPECT_EQ(frame->QueryCommandUI(ID_LOG_TEMPERATURES).checked, 1);
    Device().ArrayC = 21.5f, Device().BoardC = 30.25f, Device().TECA = 1.5f, Device().OpticC = 22.0f;
    // No scan runs: the log timer writes the first line at once, then one per interval.
    for (int second = 0; second < 4; ++second) {
        frame->OnTimer(kLogTimer);
        clock.Advance(1'000);
    }
    // Scanning, every complete sample checks the interval: many samples, one line per 2 s.
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    for (int tick = 0; tick < 20; ++tick) {
        frame->OnTimer(kScanTimer);
        frame->OnTimer(kLogTimer);  // the scan writes the log while it runs
        clock.Advance(100);
    }
    const std::string log = plat::testing::ReadTextFile(home / "temperaturelog.asc");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    // A header, then a line every two seconds: two without a scan, one or two more with the scan's twenty
    // samples.
    ASSERT_GE(lines.size(), 1u + 2 + 1) << log;
    ASSERT_LE(lines.size(), 1u + 2 + 2) << log;
    EXPECT_EQ(lines[0], "Time\tArrayC\tBoardC\tTECA\tOpticC\t");
    int previous = -1;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // "mm/dd/yyyy hh:mm:ss", then the four temperatures, each followed by a tab.
        ASSERT_GT(line.size(), 19u) << line;
        EXPECT_EQ(line.substr(2, 1), "/");
        EXPECT_EQ(line.substr(5, 1), "/");
        // The readings in force (the unit's, read again for the log when no scan runs).
        const DeviceState& shown = *view->ViewDevice(0);
        EXPECT_EQ(line.substr(19), plat::CrtFormat("\t%g\t%g\t%g\t%g\t", double(shown.ArrayC),
                                                   double(shown.BoardC), double(shown.TECA), double(shown.OpticC)));
        const int seconds = std::stoi(line.substr(11, 2)) * 3600 + std::stoi(line.substr(14, 2)) * 60 +
                            std::stoi(line.substr(17, 2));
        if (previous >= 0) {
            EXPECT_GE(seconds - previous, 2) << log;
        }
        previous = seconds;
    }

    // Switched off, nothing more is written.
    ASSERT_TRUE(frame->SendCommand(ID_LOG_TEMPERATURES));
    clock.Advance(10'000);
    frame->OnTimer(kLogTimer);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(plat::testing::ReadTextFile(home / "temperaturelog.asc"), log);
}

// A log the user may not write is said once, naming it, and the menu shows the logging switched off; a log the
// user may write takes its line.
TEST_F(Acquisition, TemperatureLogThatCannotBeWrittenIsSaidAndStops) {
    const std::string path = home / "temperaturelog.asc";
    const struct {
        const char* what;
        mode_t mode;
        bool written;
    } cases[] = {{"a writable log", 0644, true}, {"a protected log", 0444, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string header = "Time\tArrayC\tBoardC\tTECA\tOpticC\t\n";
        WriteTextFile(path, header);
        chmod(path.c_str(), c.mode);
        if (!c.written) prompts.ExpectMessage("Unable to save " + path + ": ");
        ASSERT_TRUE(frame->SendCommand(ID_LOG_TEMPERATURES));
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            frame->OnTimer(kLogTimer);
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(frame->QueryCommandUI(ID_LOG_TEMPERATURES).checked, c.written ? 1 : 0);
        EXPECT_EQ(plat::testing::ReadTextFile(path).size() > header.size(), c.written);
        if (c.written) {
            ASSERT_TRUE(frame->SendCommand(ID_LOG_TEMPERATURES));
        }
        chmod(path.c_str(), 0644);
        clock.Advance(10'000);
    }
}

TEST_F(Acquisition, ZoomRingWrapsAndUndoRedoStayInside) {
    view->InitZoomRing();
    for (int i = 0; i < 8; ++i) view->PushZoomState();
    EXPECT_EQ(view->Ring().current, 0);
    EXPECT_EQ(view->Ring().newest, 0);
    view->ZoomRedo();
    EXPECT_EQ(view->Ring().current, 0);

    view->InitZoomRing();
    const AxisRange first = view->ScaleRange();
    view->SetRanges(AxisRange{500, 520, 10, 20});
    view->PushZoomState();
    view->ZoomUndo();
    EXPECT_EQ(view->Ring().current, 0);
    view->ZoomUndo();
    EXPECT_EQ(view->Ring().current, 0);
    EXPECT_EQ(view->ScaleRange().xmin, first.xmin);
    double xmin = 0;
    ChartGetDouble(view->Chart(), chartprop::XMin, 0, &xmin);
    EXPECT_EQ(xmin, first.xmin);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::XScaleMode), chartprop::ManualScale);
    EXPECT_TRUE(frame->QueryCommandUI(ID_ZOOM_REDO).enabled);
    EXPECT_FALSE(frame->QueryCommandUI(ID_ZOOM_UNDO).enabled);
}
}  // namespace

namespace {

TEST_F(Acquisition, GraphIsSetUpWithTheViewsAxesCaptionsAndColours) {
    ChartHandle chart = view->Chart();
    ASSERT_NE(chart, nullptr);
    // The set-up replaces the creation title "VRN Lumo32" with the device's serial number.
    EXPECT_EQ(ChartGetString(chart, chartprop::Title),
              DeviceSerialText(view->GetDocument()->Device(0)->SetupInfo));
    EXPECT_EQ(ChartGetString(chart, chartprop::XLabel), "nanometers");
    // The creation label "Counts" gives way to the unit's amplitude unit, raw counts on a fresh unit.
    EXPECT_EQ(ChartGetString(chart, chartprop::YLabel), "Raw A/D Counts");
    EXPECT_EQ(ChartGetIndexedString(chart, chartprop::SubsetLabel, 255), "Trace 255");
    std::vector<int> colours(ChartGetArray(chart, chartprop::SubsetColours, nullptr));
    ChartGetArray(chart, chartprop::SubsetColours, colours.data());
    ASSERT_EQ(colours.size(), 53u);
    EXPECT_EQ(colours[0], 0xFAFA00);
    EXPECT_EQ(colours[52], 0x000000);
    // Subset 0 shown, nothing in the legend.
    std::vector<int> shown(ChartGetArray(chart, chartprop::ShownSubsets, nullptr));
    ChartGetArray(chart, chartprop::ShownSubsets, shown.data());
    EXPECT_EQ(shown, std::vector<int>{0});
    int legend[256] = {};
    EXPECT_EQ(ChartGetArray(chart, chartprop::LegendSubsets, legend), 1);
    EXPECT_EQ(legend[0], -1);
    EXPECT_EQ(view->GetParentFrame()->windowTitle().toStdString(), "Device 0");

    // Zoom Default for counts: the unit reports an information word, so the full 0..69632 range; x fitted.
    double value = 0;
    ChartGetDouble(chart, chartprop::YMax, 0, &value);
    EXPECT_EQ(value, 69632.0);
    ChartGetDouble(chart, chartprop::XMin, 0, &value);
    EXPECT_EQ(value, 0.0);
    ChartGetDouble(chart, chartprop::XMax, 0, &value);
    EXPECT_EQ(value, 511.0);
}

TEST_F(Acquisition, FitsFollowTheTraceSet) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    TickUntilStopped();
    ASSERT_TRUE(frame->SendCommand(ID_ZOOM_FIT_XY));
    EXPECT_EQ(view->ScaleRange().xmin, AxisAt(0));
    EXPECT_EQ(view->ScaleRange().xmax, AxisAt(511));
    EXPECT_EQ(view->ScaleRange().ymin, 3000.0);
    EXPECT_EQ(view->ScaleRange().ymax, 3096.0);
    double value = 0;
    ChartGetDouble(view->Chart(), chartprop::YMax, 0, &value);
    EXPECT_EQ(value, 3096.0);

    // An x range that holds no point keeps y[0] and the last y of trace 0.
    view->SetRanges(AxisRange{10, 20, view->ScaleRange().ymin, view->ScaleRange().ymax});
    view->FitYAxis();
    EXPECT_EQ(view->ScaleRange().ymin, g_Unit.y[0]);
    EXPECT_EQ(view->ScaleRange().ymax, g_Unit.y[511]);

    // Autoscale Y refits after each scan and is checked in the menu.
    ASSERT_TRUE(frame->SendCommand(ID_ZOOM_FIT_X));
    ASSERT_TRUE(frame->SendCommand(ID_ZOOM_AUTOSCALE_Y));
    EXPECT_EQ(frame->QueryCommandUI(ID_ZOOM_AUTOSCALE_Y).checked, 1);
    g_Unit.Spectrum(512, 100.0f);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    TickUntilStopped();
    EXPECT_EQ(view->ScaleRange().ymin, 100.0);
    EXPECT_EQ(view->ScaleRange().ymax, 196.0);

    // A flat trace (percent with no reference stored reads 0) is fitted into a range around its value that
    // the graph takes, not left on the edge of the old one.
    ASSERT_TRUE(frame->SendCommand(ID_ZOOM_AUTOSCALE_Y));
    std::fill(g_Unit.y.begin(), g_Unit.y.end(), 0.0f);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    TickUntilStopped();
    ASSERT_TRUE(frame->SendCommand(ID_ZOOM_FIT_Y));
    EXPECT_LT(view->ScaleRange().ymin, 0.0);
    EXPECT_GT(view->ScaleRange().ymax, 0.0);
    ChartGetDouble(view->Chart(), chartprop::YMin, 0, &value);
    EXPECT_EQ(value, view->ScaleRange().ymin);
}

TEST_F(Acquisition, PanModesToggleTheGraphsMouseMode) {
    struct Case {
        plat::UINT command;
        int mode;
    };
    const Case cases[] = {{ID_PAN_X, 1}, {ID_PAN_Y, 2}, {ID_PAN_XY, 3}};
    for (const Case& c : cases) {
        ASSERT_TRUE(frame->SendCommand(c.command));
        EXPECT_EQ(view->PanMode(), c.mode);
        EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::PanActive), 1);
        EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::MouseMode), chartprop::MousePan);
        EXPECT_EQ(frame->QueryCommandUI(c.command).checked, 1);
        EXPECT_EQ(frame->QueryCommandUI(ID_ZOOM_WINDOW).checked, 0);
    }
    // Another pan mode resets first; the same one again switches panning off.
    ASSERT_TRUE(frame->SendCommand(ID_PAN_XY));
    EXPECT_EQ(view->PanMode(), 0);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::MouseMode), chartprop::MouseZoomBox);
    EXPECT_EQ(frame->QueryCommandUI(ID_ZOOM_WINDOW).checked, 1);
}

TEST_F(Acquisition, DraggingInPanModeMovesTheRangeByTheMouseOffset) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    TickUntilStopped();
    ASSERT_TRUE(frame->SendCommand(ID_PAN_X));
    QWidget* chart = ChartWidget(view->Chart());
    const QPoint start = chart->rect().center();
    double x0 = 0, x1 = 0, y = 0;
    ChartDeviceToGraph(view->Chart(), start.x(), start.y(), &x0, &y);
    ChartDeviceToGraph(view->Chart(), start.x() + 40, start.y(), &x1, &y);
    const AxisRange before = view->ScaleRange();
    QMouseEvent press(QEvent::MouseButtonPress, start, chart->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &press);
    ASSERT_EQ(view->Dragging(), 1);
    const QPoint to = start + QPoint(40, 0);
    QMouseEvent move(QEvent::MouseMove, to, chart->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    EXPECT_NEAR(view->ScaleRange().xmin, before.xmin - (x1 - x0), 1e-6);
    EXPECT_NEAR(view->ScaleRange().xmax, before.xmax - (x1 - x0), 1e-6);
    EXPECT_EQ(view->ScaleRange().ymin, before.ymin);
    QMouseEvent release(QEvent::MouseButtonRelease, to, chart->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(chart, &release);
    EXPECT_EQ(view->Dragging(), 0);
}

TEST_F(Acquisition, ZoomBoxFromTheGraphSetsTheRangesAndPushesThem) {
    ChartHandle chart = view->Chart();
    const double box[4] = {420, 440, 100, 900};
    const int ids[4] = {chartprop::ZoomXMin, chartprop::ZoomXMax, chartprop::ZoomYMin, chartprop::ZoomYMax};
    for (int i = 0; i < 4; ++i) ChartSetArray(chart, ids[i], &box[i], 1);
    const int before = view->Ring().current;
    view->OnChartNotify(kChartZoomBox);
    EXPECT_EQ(view->ScaleRange().xmin, 420);
    EXPECT_EQ(view->ScaleRange().ymax, 900);
    EXPECT_EQ(view->Ring().current, (before + 1) % kZoomRingEntries);
    double value = 0;
    ChartGetDouble(chart, chartprop::XMax, 0, &value);
    EXPECT_EQ(value, 440);
    EXPECT_EQ(ChartGetInt(chart, chartprop::YScaleMode), chartprop::ManualScale);
}

TEST_F(Acquisition, LegendListsTheNamedSubsets) {
    view->SetTraceLegend(0, std::string(60, 'n'), 1);
    EXPECT_EQ(view->UpdateLegend(0), 1);
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::SubsetLabel, 0), std::string(48, 'n'));
    int legend[256] = {};
    ASSERT_EQ(ChartGetArray(view->Chart(), chartprop::LegendSubsets, legend), 1);
    EXPECT_EQ(legend[0], 0);
    view->SetLegendStyle(7);
    ASSERT_EQ(ChartGetArray(view->Chart(), chartprop::LegendSubsets, legend), 1);
    EXPECT_EQ(legend[0], -1);
}

TEST_F(Acquisition, TraceAccessorsStopAtTheTraceSet) {
    EXPECT_EQ(view->GetTraceY(256), nullptr);
    EXPECT_EQ(view->GetTraceX(256), nullptr);
    EXPECT_NE(view->GetTraceY(255), nullptr);
    EXPECT_EQ(view->CountTracePoints(1), 0);
}

TEST_F(Acquisition, AShrunkAxisForcesAFullRebuild) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    TickUntilStopped();
    EXPECT_EQ(view->IsChartCurrent(), 1);
    g_Unit.Spectrum(300, 50.0f);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    TickUntilStopped();
    EXPECT_EQ(view->PointsPerTrace(), 300);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Points), 300);
    EXPECT_EQ(view->CountTracePoints(0), 300);
}

TEST_F(Acquisition, LiveSpectrumIsDrawnInThePlotArea) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    TickUntilStopped();
    QApplication::processEvents();
    QImage image = frame->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(home.Picture("lumo32_live_spectrum.png"))));
    // Subset 0 is drawn in 0xFAFA00 (blue-green-red words): cyan.
    QImage plot = ChartWidget(view->Chart())->grab().toImage();
    int traced = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x)
            if (QColor c = plot.pixelColor(x, y); c.red() < 120 && c.green() > 180 && c.blue() > 180)
                ++traced;
    EXPECT_GT(traced, 50) << "the trace is drawn";
}

TEST_F(Acquisition, ClosingTheMainWindowStopsScanningAndSavesSetup1) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    std::remove((home / "setup$1.txt").c_str());
    frame->OnClose();
    EXPECT_EQ(frame->ScanTimer(), 0u);
    EXPECT_EQ(plat::testing::ReadTextFile(home / "setup$1.txt").rfind("[Lumo32]", 0), 0u);
}

// File > Exit asks one question about every change the setup keeps unsaved, whose Cancel (Esc's answer) keeps
// the program as it is: scanning, nothing saved, nothing forgotten. Yes saves the setup; then the program's
// state goes into the configuration that is open, as File > Save writes it, not into setup$1.txt beside it
// (the next start took that one from the recent list and lost the layout and setup names of the open one).
TEST_F(Acquisition, ExitAsksOnceAboutTheUnsavedSetupAndSavesTheOpenConfiguration) {
    CLumo32Doc* doc = view->GetDocument();
    const std::string lab = home / "lab.txt";
    ASSERT_TRUE(doc->OnSaveDocument(lab));  // a configuration the user made and opened
    std::remove(lab.c_str());
    std::remove((home / "setup$1.txt").c_str());
    frame->SetAutoShutter(1);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    ASSERT_EQ(frame->OnAcquireBackground(), 1);
    SetCalUnits(*view, 2, true);
    ASSERT_EQ(Device().UnsavedSetup, unsigned(kSetupChangeRefBg | kSetupChangeUnit));
    const std::string question = "Device 0 (" + plat::ResolvePath(doc->SetupFileInUse(0)) +
                                 "): the amplitude unit, a background or reference.";
    const struct {
        int answer;
        bool closed;
        int setupsSaved;
    } steps[] = {{plat::IDCANCEL, false, 0}, {plat::IDYES, true, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.answer);
        ScriptedPrompt prompts;
        prompts.ExpectMessage(question, step.answer);
        g_Unit.calls.clear();
        frame->OnClose();
        prompts.VerifyAllShown();
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].caption, "Close Configuration");
        EXPECT_EQ(prompts.Seen()[0].type & 0xF, unsigned(plat::MB_YESNOCANCEL));
        EXPECT_EQ(g_Unit.Count("VRN_SaveSetupFile"), step.setupsSaved);
        EXPECT_EQ(plat::FileExists(lab), step.closed);
        EXPECT_FALSE(plat::FileExists(home / "setup$1.txt"));
        if (step.closed) break;
        EXPECT_EQ(frame->ScanTimer(), kScanTimer);
        EXPECT_EQ(Device().UnsavedSetup, unsigned(kSetupChangeRefBg | kSetupChangeUnit));
    }
    EXPECT_EQ(frame->ScanTimer(), 0u);
    EXPECT_EQ(plat::testing::ReadTextFile(lab).rfind("[Lumo32]", 0), 0u);
}

}  // namespace

namespace {

TEST_F(Acquisition, InitialScaleIsKeptAndAppliedToTheNextView) {
    view->SetRanges(AxisRange{500, 600, 10, 20});
    ASSERT_TRUE(frame->SendCommand(ID_SET_INITIAL_SCALE));
    EXPECT_EQ(app->m_Settings.InitialScaleSaved, 1);
    EXPECT_EQ(app->GetProfileInt("Settings", "InitialScaleSaved", 0), 1);
    EXPECT_EQ(frame->QueryCommandUI(ID_SET_INITIAL_SCALE).checked, 1);
    ASSERT_TRUE(frame->SendCommand(ID_SPECTRUM_GRAPH));
    ASSERT_EQ(frame->Children().size(), 2u);
    auto* second = dynamic_cast<CLumo32View*>(frame->Children().back()->View());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ScaleRange().xmin, 500);
    EXPECT_EQ(second->ScaleRange().ymax, 20);
    EXPECT_EQ(second->Ring().entries[0].xmax, 600);
    // Again: forgotten.
    ASSERT_TRUE(frame->SendCommand(ID_SET_INITIAL_SCALE));
    EXPECT_EQ(app->GetProfileInt("Settings", "InitialScaleSaved", 1), 0);
}

// Graph > Spectrum Graph opens a further window on the same document: its close box and Ctrl+F4 close it, while
// the last spectrum window of the document still refuses them.
TEST_F(Acquisition, AFurtherSpectrumWindowClosesTheLastOneStays) {
    ASSERT_TRUE(frame->SendCommand(ID_SPECTRUM_GRAPH));
    ASSERT_EQ(frame->Children().size(), 2u);
    ui::CMDIChildWnd* second = frame->Children().back();
    ASSERT_NE(dynamic_cast<CLumo32View*>(second->View()), nullptr);
    second->close();  // the close box and Ctrl+F4 arrive as a close
    QApplication::processEvents();
    ASSERT_EQ(frame->Children().size(), 1u);
    frame->Children().front()->OnSysCommand(ui::SC_CLOSE, 0);
    EXPECT_EQ(frame->Children().size(), 1u);
    EXPECT_NE(frame->GetActiveLumo32View(), nullptr);
    // The frame's commands reach the remaining view.
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
}

TEST_F(Acquisition, ReferenceThatNeverCompletesIsCancelledFromItsProgress) {
    frame->SetAutoShutter(1);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    g_Unit.refStored = 0;
    // Shutter open and light stable: no stabilisation wait, straight to sampling.
    app->m_ShutterState = 1;
    frame->SetLightStabilised(1);
    // The progress loop pumps events: a Cancel press arrives while it waits.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = dynamic_cast<CProgressDlg*>(w); progress && progress->WindowExists())
                progress->OnCancel();
    });
    cancel.start(0);
    prompts.ExpectMessage("Are you sure you want to Cancel?", plat::IDYES);
    EXPECT_EQ(frame->OnAcquireReference(), 0);
    cancel.stop();
    EXPECT_EQ(g_Unit.Count("VRN_Acqref"), 1);
    // The scan that ran before goes on scanning continuously.
    EXPECT_EQ(frame->SingleScan(), 0);
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
    EXPECT_EQ(TickUntilStopped(), 20);

    // While an amplitude-calibration sampling runs, Cancel ends it: the single-scan flag makes the scan
    // stop at its next complete sample.
    frame->SetAmpCalSampling(1);
    prompts.ExpectMessage("Are you sure you want to Cancel?", plat::IDYES);
    cancel.start(0);
    EXPECT_EQ(frame->OnAcquireReference(), 0);
    cancel.stop();
    EXPECT_EQ(frame->AmpCalSampling(), 0);
    EXPECT_EQ(frame->SingleScan(), 1);
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
    EXPECT_EQ(TickUntilStopped(), 1);
    app->m_ShutterState = 0;
}

// A setup's stabilisation wait of minutes is slept in short slices: a Cancel pressed as the wait begins is
// answered within a second of it, for the background's quarters and the reference's tenths alike.
TEST_F(Acquisition, LongStabilisationWaitAnswersCancelWithinASecond) {
    frame->SetAutoShutter(1);
    view->SetStabilisationWaits(400000, 400000);
    QTimer cancel;
    uint64_t pressedAt = 0;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = dynamic_cast<CProgressDlg*>(w); progress && progress->WindowExists() && !pressedAt) {
                progress->OnCancel();
                pressedAt = clock.MonotonicMs();
            }
    });
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference" : "background");
        frame->SetShutter(0);
        frame->SetLightStabilised(0);
        pressedAt = 0;
        prompts.ExpectMessage("Are you sure you want to Cancel?", plat::IDYES);
        cancel.start(0);
        EXPECT_EQ(reference ? frame->OnAcquireReference() : frame->OnAcquireBackground(), 0);
        cancel.stop();
        ASSERT_GT(pressedAt, 0u);
        EXPECT_LT(clock.MonotonicMs() - pressedAt, 2000u) << "the wait went on after Cancel";
    }
}

// Two devices joined into one trace by ascending wavelength start; equal starts take the later entry first.
class JoinedView : public Acquisition {
  protected:
    int Devices() const override { return 2; }
    std::string ConfigText() const override {
        return "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum="
               "1\r\n"
               "[View0]\r\nGrCode=2\r\nSourceListSize=2\r\nndxSource0=0\r\nWavelenStart0=0\r\n"
               "WavelenStop0=100\r\nndxSource1=1\r\nWavelenStart1=0\r\nWavelenStop1=50\r\n";
    }
    void StoredTraceSurvivesEverySettingsChange();
};

// A stored trace behind the live ones survives each settings change, with its data and its header. Every
// change below rebuilds the graph at the next redraw, which used to cut a joined or overlaid view back to its
// live traces.
void JoinedView::StoredTraceSurvivesEverySettingsChange() {
    const int live = view->TraceCount();
    const int points = view->PointsPerTrace();
    ASSERT_GT(points, 10);
    std::vector<float> x(points), y(points);
    for (int i = 0; i < points; ++i) x[i] = 10.0f + float(i), y[i] = 7000.0f + float(i);
    ASSERT_EQ(view->CreateTrace(x.data(), y.data(), points, live), 1);
    view->EditHeader(live).name = "stored";
    auto typeValue = [this](ui::UINT command, const char* value) {
        NextDialog<CValueDlg> answer([value](CValueDlg& d) {
            d.Edit()->setText(value);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(command));
    };
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"Sample Averaging", [&] { typeValue(ID_SAMPLE_AVERAGING, "4"); }},
        {"Integration Time", [&] { typeValue(ID_INTEGRATION_TIME, "0.1"); }},
        {"Trigger Mode",
         [&] {
             NextDialog<CLinearTriggerModeDlg> ok([](CLinearTriggerModeDlg& d) { d.OnOK(); });
             ASSERT_TRUE(frame->SendCommand(ID_TRIGGER_MODE));
         }},
        {"Amplitude Calibration",
         [&] {
             NextDialog<CAmplitudeCalDlg> ok([](CAmplitudeCalDlg& d) { d.OnOK(); });
             ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
         }},
        {"Read Single",
         [&] {
             bar->ReadSingleBox()->setChecked(true);
             bar->OnReadSingle();
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        // The redraw after the next sample.
        view->GetDocument()->UpdateAllViews(nullptr, 0);
        ASSERT_EQ(view->TraceCount(), live + 1);
        EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), live + 1);
        EXPECT_EQ(view->GetTraceX(live)[5], 15.0f);
        EXPECT_EQ(view->GetTraceY(live)[5], 7005.0f);
        ASSERT_GT(view->Headers().size(), size_t(live));
        EXPECT_EQ(view->Headers()[live].name, "stored");
    }
}

TEST_F(JoinedView, AStoredTraceSurvivesEverySettingsChange) {
    StoredTraceSurvivesEverySettingsChange();
}

// The units' axes (400 to 655.5 nm) joined at 500 nm.
class JoinedAcrossTheAxis : public JoinedView {
  protected:
    std::string ConfigText() const override {
        return "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum="
               "1\r\n"
               "[View0]\r\nGrCode=2\r\nSourceListSize=2\r\nndxSource0=0\r\nWavelenStart0=400\r\n"
               "WavelenStop0=500\r\nndxSource1=1\r\nWavelenStart1=500.5\r\nWavelenStop1=655.5\r\n";
    }
};

TEST_F(JoinedAcrossTheAxis, AStoredTraceLongerThanTheJoinedOneKeepsEveryPoint) {
    // Device 0's points 0..200, device 1's 201..511.
    StoredTraceLongerThanTheLiveOnesKeepsEveryPoint(2, 512);
}

TEST_F(JoinedView, LaterEntryWithTheSameStartIsJoinedFirst) {
    EXPECT_EQ(view->ViewKind(), 2);
    EXPECT_EQ(view->JoinOrder(0), 1);
    EXPECT_EQ(view->JoinOrder(1), 0);
    // Device 1's points 0..50, then device 0's points 0..100.
    EXPECT_EQ(view->PointsPerTrace(), 51 + 101);
    EXPECT_EQ(view->GetTraceX(0)[50], 50.0f);
    EXPECT_EQ(view->GetTraceX(0)[51], 0.0f);
    EXPECT_EQ(view->GetTraceX(0)[151], 100.0f);
    EXPECT_EQ(view->Caption(), "Devices(0,1,)");
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Points), 152);
}

class OverlaidView : public JoinedView {
  protected:
    std::string ConfigText() const override {
        return "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum="
               "1\r\n"
               "[View0]\r\nGrCode=3\r\nSourceListSize=2\r\nndxSource0=0\r\nndxSource1=1\r\n";
    }
};

TEST_F(OverlaidView, AStoredTraceSurvivesEverySettingsChange) {
    StoredTraceSurvivesEverySettingsChange();
}

TEST_F(OverlaidView, AStoredTraceLongerThanTheLiveOnesKeepsEveryPoint) {
    StoredTraceLongerThanTheLiveOnesKeepsEveryPoint(2, 512);
}

TEST_F(OverlaidView, EachDeviceGetsItsOwnSubset) {
    EXPECT_EQ(view->TraceCount(), 2);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::Subsets), 2);
    EXPECT_EQ(view->Caption(), "Devices(0+1+)");
    Script(Driver(1));
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    TickUntilStopped();
    EXPECT_EQ(view->GetTraceY(1)[7], g_Unit.y[7]);
    std::vector<float> y = ChartData(chartprop::YData);
    ASSERT_EQ(y.size(), 1024u);
    EXPECT_EQ(y[512 + 7], g_Unit.y[7]);
}

}  // namespace

#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG) && defined(LUMO_DEFAULT_SETUP_DIR)
#include "DriverInstall.h"
#include "FirstRun.h"
#include "SimulatedProgram.h"
#include "install/DeviceInstall.h"
#include "plat/Registry.h"
#include "sim/Instruments.h"

namespace {

// The program over what the first run installs: the real driver copy and the simulated unit.
TEST(SimulatedUnit, SingleScanShowsTheSpectrumTheDriverReturned) {
    TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
    ScriptedPrompt prompts;
    plat::SetOsVersionForTest(plat::OsVersionInfo{true, true, plat::VER_PLATFORM_WIN32_NT, 5, 0});
    ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
    {
        CLumo32App app(WithProgramRooms());
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        CLumo32View* view = frame->GetActiveLumo32View();
        ASSERT_NE(view, nullptr);
        const DeviceState& d = *view->GetDocument()->Device(0);
        // 2048 words a frame, the first the dark word: 2047 pixels.
        constexpr int kPixels = 2047;
        ASSERT_EQ(d.NumPoints, kPixels);

        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int tick = 0; tick < 50 && frame->ScanTimer(); ++tick) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
        }
        EXPECT_EQ(frame->ScanTimer(), 0u) << frame->GetPaneText(kMessagePane);
        // Every pixel holds light or dark counts: nothing reads as saturated.
        EXPECT_EQ(frame->GetPaneText(kMessagePane).find("Saturated"), std::string::npos)
            << frame->GetPaneText(kMessagePane);
        ASSERT_EQ(view->PointsPerTrace(), kPixels);
        // The trace is the device's spectrum as its driver copy wrote it, on the unit's wavelength axis.
        EXPECT_TRUE(std::equal(d.Spectrum().data(), d.Spectrum().data() + kPixels, view->GetTraceY(0)));
        EXPECT_NEAR(view->GetTraceX(0)[0], 200.44f, 0.01f);
        double sum = 0;
        for (int i = 0; i < kPixels; ++i) sum += view->GetTraceY(0)[i];
        EXPECT_GT(sum / kPixels, 100.0);
        EXPECT_LT(sum / kPixels, 65535.0);
        // With the lamp off the unit still shows the room's light: its lines stand far above the rest.
        std::vector<float> sorted(view->GetTraceY(0), view->GetTraceY(0) + kPixels);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_GT(sorted.back() - sorted[kPixels / 2], 10000.0f);

        // Continuous scanning keeps taking new spectra (the unit's noise changes them) until stopped.
        const std::vector<float> first(view->GetTraceY(0), view->GetTraceY(0) + kPixels);
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
        int updates = 0;
        std::vector<float> last = first;
        for (int tick = 0; tick < 60; ++tick) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
            if (!std::equal(last.begin(), last.end(), view->GetTraceY(0))) {
                ++updates;
                last.assign(view->GetTraceY(0), view->GetTraceY(0) + kPixels);
            }
        }
        EXPECT_GE(updates, 3);
        EXPECT_TRUE(frame->HasTimer(kScanTimer));
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
        EXPECT_FALSE(frame->HasTimer(kScanTimer));
        app.CloseAllDocuments(true);
    }
    QApplication::processEvents();
    DiscardDeviceMemory();
    plat::SetOsVersionForTest(std::nullopt);
}

// The program over the first run's unit, for the procedures that wait on the driver: the driver takes a
// background, a reference or an integration time inside its own acquisition step, run by its timer on this
// thread while the program waits in its progress dialog.
class SimulatedProgram : public SimulatedProgramFixture {
  protected:
    void SetUp() override {
        ClearQuitRequest();
        InstallUnit();
        if (HasFatalFailure()) return;
        StartProgram();
        if (HasFatalFailure()) return;
        frame->SetAutoShutter(1);
        // A procedure that never ends is cancelled from its progress dialog, so the test fails instead of
        // hanging.
        QObject::connect(&guard, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* progress = dynamic_cast<CProgressDlg*>(w);
                if (!progress || !progress->WindowExists()) continue;
                ADD_FAILURE() << "still waiting: " << progress->Status();
                prompts.ExpectMessage("Are you sure you want to Cancel?", plat::IDYES);
                progress->OnCancel();
                guard.stop();
                return;
            }
        });
    }
    void TearDown() override {
        guard.stop();
        SimulatedProgramFixture::TearDown();
    }
    // Arms the guard for one procedure.
    void Guard(int seconds = 20) { guard.start(seconds * 1000); }
    void Ticks(int n) {
        for (int i = 0; i < n && frame->ScanTimer(); ++i) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
        }
    }
    // The simulated unit delivers in real time: a loaded machine may need more than a few ticks.
    void ScanSingleToItsEnd() {
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int i = 0; i < 1000 && frame->ScanTimer(); ++i) {
            Ticks(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(frame->ScanTimer(), 0u) << "the scan did not end";
    }
    // Setup > Amplitude Calibration... choosing `unit`, with the stored traces converted along or not.
    void ChooseUnit(int unit, bool convert) {
        NextDialog<CAmplitudeCalDlg> answer([unit, convert](CAmplitudeCalDlg& d) {
            d.UnitRadio(unit)->setChecked(true);
            d.ConvertBox()->setChecked(convert);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
        ASSERT_EQ(view->CurrentDevice()->AmplitudeUnit, unit);
    }
    // Trigger Mode... filling the buffer with every spectrum shown as a trace of its own.
    void ShowEveryBufferedSpectrum() {
        NextDialog<CLinearTriggerModeDlg> answer([](CLinearTriggerModeDlg& d) {
            d.TriggerRadio(0)->setChecked(true);
            d.BufferRadio(2)->setChecked(true);
            d.ClockingRadio(0)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_TRIGGER_MODE));
        ASSERT_EQ(view->ShowAll(), 1);
    }
    // Store Reference / Background... keeping the live spectrum as the reference.
    void StoreLiveAsReference() {
        NextDialog<CCopyLiveDlg> answer([](CCopyLiveDlg& d) {
            d.Radio(1)->setChecked(true);
            d.RecomputeBox()->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_STORE_REF_BG));
    }
    int Stored(bool reference) {
        float m = 0, d = 0, bm = 0, bd = 0;
        int16_t ref = 0, bg = 0;
        Driver(0).Call(&DriverTable::VRN_GetRefBgStatus, &m, &d, &ref, &bm, &bd, &bg);
        return reference ? ref : bg;
    }

    QTimer guard;
};

// The first spectrum of a view is seen whole, on the first start of a data root and on the next: the graph's
// ranges are the axis and the counts, not the empty chart's -1 to 1.
TEST_F(SimulatedProgram, FirstSpectrumOfEveryStartIsFitted) {
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "second start" : "first start");
        if (start) {
            app->CloseAllDocuments(true);
            app.reset();
            QApplication::processEvents();
            StartProgram();
            ASSERT_NE(view, nullptr);
        }
        ScanSingleToItsEnd();
        const DeviceState& d = *view->GetDocument()->Device(0);
        ASSERT_GT(d.NumPoints, 1);
        const auto range = [&](int property) {
            double value = 0;
            ChartGetDouble(view->Chart(), property, 0, &value);
            return value;
        };
        EXPECT_LE(range(chartprop::XMin), view->GetTraceX(0)[0] + 1.0);
        EXPECT_GE(range(chartprop::XMax), view->GetTraceX(0)[d.NumPoints - 1] - 1.0);
        EXPECT_GT(range(chartprop::YMax), 1.0);
    }
}

// The cooler dialog takes the set points the unit's cooler can hold, by the range its driver gives (the
// installed unit: 0.5 C a code from -60 C, 8 bits); nothing else reaches the unit (ValueDialogTable.h).
TEST_F(SimulatedProgram, TemperatureSetpointRefusesValuesOutsideTheUnitsRange) {
    const DriverTable& t = *view->ViewDriver(0);
    ValueDialogProbes probes;
    probes.kept = [&t](plat::UINT) {
        float setpoint = 0;
        int cooler = 0;
        t.Call(&DriverTable::VRN_GetCCDTempCommand, &setpoint, &cooler);
        return plat::CrtFormat("%g", static_cast<double>(setpoint));
    };
    const std::vector<ValueDialogRow> table = {
        {ID_TEMPERATURE_SETPOINT, {"cold", ""}, "Temperature setpoint (deg C) must be between -60 and 67.5.",
         {"-60.5", "-273", "67.6", "1e30"}, {{"-20", "-20"}, {"-60", "-60"}, {"67.5", "67.5"}}},
    };
    WalkDialogEntries<CTempSetpointDlg>(*frame, prompts, table, probes, &CTempSetpointDlg::SetpointEdit);
}

// The units that divide by the stored reference say under the graph's title that none is stored, instead of
// a flat trace (Watts/sq m drew zeros) and nothing else; the counts less background say that no background is
// stored, instead of showing the raw counts under their name. Each note goes once its spectrum is taken, and
// the raw counts never show one.
TEST_F(SimulatedProgram, UnitsThatNeedAStoredSpectrumSayWhenNoneIsStored) {
    const auto note = [&] { return ChartGetString(view->Chart(), chartprop::Subtitle); };
    const struct {
        int unit;
        const char* note;
    } units[] = {{0, ""},
                 {1, "No background stored"},
                 {2, "No reference stored"},
                 {3, "No reference stored"},
                 {4, "No reference stored"},
                 {5, "No reference stored"},
                 {7, "No reference stored"}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.unit);
        SetCalUnits(*view, u.unit, false);
        ScanSingleToItsEnd();
        if (*u.note) {
            EXPECT_NE(note().find(u.note), std::string::npos) << note();
        } else {
            EXPECT_EQ(note(), "");
        }
    }
    SetCalUnits(*view, 1, false);
    Guard();
    ASSERT_EQ(frame->OnAcquireBackground(), 1);
    ScanSingleToItsEnd();
    EXPECT_EQ(note(), "");
    SetCalUnits(*view, 7, false);
    Guard();
    ASSERT_EQ(frame->OnAcquireReference(), 1);
    ScanSingleToItsEnd();
    // With a reference Watts/sq m say which blackbody they take it for.
    EXPECT_EQ(note().rfind("Radiance if the stored reference is a blackbody at ", 0), 0u) << note();
}

// A background is subtracted as it was taken: one taken at another integration time than the scan's is said
// under the graph's title, in the counts less background and in percent, and the note goes when the time
// comes back. At the background's own time the counts less background are the raw counts less the stored
// background, point by point, as the driver holds both.
TEST_F(SimulatedProgram, ABackgroundTakenAtAnotherIntegrationTimeIsSaid) {
    const auto note = [&] { return ChartGetString(view->Chart(), chartprop::Subtitle); };
    const DriverTable& t = *view->ViewDriver(0);
    const auto driverArray = [&t](int selector) {
        std::vector<float> values(16385);
        const int n = t.Call(&DriverTable::VRN_GetInternalArray, reinterpret_cast<int*>(values.data()),
                             static_cast<int*>(nullptr), selector, static_cast<int*>(nullptr));
        values.resize(size_t(std::max(n, 0)));
        return values;
    };
    const struct {
        int unit;
        double backgroundTime, scanTime;
        const char* note;
    } rows[] = {
        {1, 0.1, 0.1, ""},
        {1, 0.1, 0.05,
         "Background taken at 0.1 s, the unit integrates for 0.05 s: acquire a background at this time"},
        {1, 0.05, 0.05, ""},
        {2, 0.05, 0.1,
         "Background taken at 0.05 s, the unit integrates for 0.1 s: acquire a background at this time"},
        {2, 0.1, 0.1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "unit " << row.unit << ", background at " << row.backgroundTime
                                          << " s, scan at " << row.scanTime << " s");
        SetCalUnits(*view, 1, false);
        ASSERT_TRUE(ApplyTypedIntegrationTime(*view, row.backgroundTime));
        Guard();
        ASSERT_EQ(frame->OnAcquireBackground(), 1);
        if (row.unit >= 2) {
            Guard();
            ASSERT_EQ(frame->OnAcquireReference(), 1);
        }
        SetCalUnits(*view, row.unit, false);
        ASSERT_TRUE(ApplyTypedIntegrationTime(*view, row.scanTime));
        EXPECT_EQ(note(), row.note) << "at once";
        ScanSingleToItsEnd();
        EXPECT_EQ(note(), row.note) << "after a scan";
        if (row.unit == 1 && !*row.note) {
            const std::vector<float> raw = driverArray(2), background = driverArray(0);
            const DeviceState& d = *view->GetDocument()->Device(0);
            ASSERT_EQ(raw.size(), background.size());
            ASSERT_GE(int(raw.size()), d.NumPoints);
            ASSERT_GT(d.NumPoints, 1000);
            for (int i : {0, 500, d.NumPoints - 1})
                EXPECT_NEAR(view->GetTraceY(0)[i], raw[size_t(i)] - background[size_t(i)], 1e-3) << i;
        }
    }
}

// A subtitle the graph file brings into the view is the user's: the note neither clears it at the next start
// nor writes over it when percent is chosen without a reference. (Two program starts: about 5 s.)
TEST_F(SimulatedProgram, GraphFileSubtitleStaysBesideTheMissingReferenceNote) {
    const auto subtitle = [&] { return ChartGetString(view->Chart(), chartprop::Subtitle); };
    ChartSetString(view->Chart(), chartprop::Subtitle, "Lamp run 7");
    view->GetDocument()->OnSaveConfiguration();
    app->CloseAllDocuments(true);
    app.reset();
    QApplication::processEvents();
    StartProgram();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(subtitle(), "Lamp run 7") << "the graph file's subtitle at the start";
    SetCalUnits(*view, 2, false);
    ScanSingleToItsEnd();
    EXPECT_EQ(subtitle(), "Lamp run 7") << "percent without a reference";
}

TEST_F(SimulatedProgram, BackgroundAndReferenceAreStoredAndTheScanGoesOn) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    Ticks(5);
    Guard();
    EXPECT_EQ(frame->OnAcquireBackground(), 1);
    EXPECT_EQ(Stored(false), 1);
    EXPECT_TRUE(frame->ScanTimer() != 0 && !frame->SingleScan());
    Guard();
    EXPECT_EQ(frame->OnAcquireReference(), 1);
    EXPECT_EQ(Stored(true), 1);
    EXPECT_TRUE(frame->ScanTimer() != 0 && !frame->SingleScan());

    // Lamp on as for the reference: the percent trace reads about 100 wherever the lamp lights the unit
    // (counts above the background there).
    SetCalUnits(*view, 1, false);
    Ticks(20);
    const int points = view->CountTracePoints(0);
    const std::vector<float> aboveBackground(view->GetTraceY(0), view->GetTraceY(0) + points);
    SetCalUnits(*view, 2, false);
    Ticks(20);
    ASSERT_NE(frame->ScanTimer(), 0u);
    ASSERT_EQ(view->CountTracePoints(0), points);
    int lit = 0, near100 = 0;
    for (int i = 0; i < points; ++i) {
        if (aboveBackground[i] < 10000.0f) continue;
        ++lit;
        if (std::abs(view->GetTraceY(0)[i] - 100.0f) < 5.0f) ++near100;
    }
    EXPECT_GT(lit, 200);
    EXPECT_GT(near100, lit * 95 / 100);
}

TEST_F(SimulatedProgram, CancelledBackgroundLeavesTheContinuousScanRunning) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    Ticks(5);
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = dynamic_cast<CProgressDlg*>(w); progress && progress->WindowExists())
                progress->OnCancel();
    });
    cancel.start(0);
    prompts.ExpectMessage("Are you sure you want to Cancel?", plat::IDYES);
    EXPECT_EQ(frame->OnAcquireBackground(), 0);
    cancel.stop();
    EXPECT_EQ(frame->SingleScan(), 0);
    Ticks(30);
    EXPECT_NE(frame->ScanTimer(), 0u);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "Sample Complete");

    // Abort leaves the driver's last status behind.
    ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "Ready");
}

TEST_F(SimulatedProgram, AutoIntegrateFindsATimeAndScansAgain) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    Ticks(5);
    prompts.ExpectMessage("Connect input to the maximum signal intensity", plat::IDOK);
    Guard();
    EXPECT_EQ(frame->RunAutoConfigure(true), 1);
    EXPECT_EQ(frame->AutoIntegrateRunning(), 0);
    EXPECT_TRUE(frame->ScanTimer() != 0 && !frame->SingleScan());
}

TEST_F(SimulatedProgram, AutoIntegrateShowsTheTimeInForceInTheDialogBar) {
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    // A time far too short for the lamp: the unit finds a longer one.
    bar->TimeEdit()->setText("0.002");
    bar->OnEnter();
    prompts.ExpectMessage("Connect input to the maximum signal intensity", plat::IDOK);
    Guard();
    ASSERT_EQ(frame->RunAutoConfigure(true), 1);
    float time = 0.0f, second = 0.0f;
    view->GetDocument()->Driver(0)->Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
    EXPECT_NE(time, 0.002f);
    EXPECT_EQ(bar->TimeEdit()->text().toStdString(), plat::CrtFormat("%.6f", static_cast<double>(time)));
}

// Entries typed into the dialog bar and applied with Enter, with the program's real message boxes: a box
// takes the focus from the field, which must not apply the entry again; a time above the unit's longest is
// held to it, never wrapped to a short one by the unit's 16-bit timer.
TEST_F(SimulatedProgram, DialogBarEntriesAreRefusedOrHeldOnceWithTheirRange) {
    struct Case {
        bool time;  // else the averages field
        const char* entry;
        const char* message;
    };
    const char* const kNotATime = "The integration time must be a number of seconds greater than 0.";
    const char* const kOutside = "s is outside the unit's integration time range.";
    const Case cases[] = {
        {true, "abc", kNotATime},   {true, "-1", kNotATime},     {true, "200", kOutside},
        {true, "1000", kOutside},   {true, "1e9", kOutside},     {false, "99999999", "between 1 and 32767."},
        {false, "x", "between 1 and 32767."},
    };
    frame->show();
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    ui::ScopedQtPrompts realBoxes;
    std::vector<std::string> shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&shown] {
        auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown.push_back(box->text().toStdString());
        box->accept();
    });
    answer.start(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        shown.clear();
        QLineEdit* edit = c.time ? bar->TimeEdit() : bar->AveragesEdit();
        QApplication::setActiveWindow(frame);
        edit->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(edit->hasFocus());
        edit->setText(c.entry);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        QApplication::processEvents();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(c.message), std::string::npos) << shown[0];
        if (!c.time) continue;
        float time = 0.0f, second = 0.0f;
        view->GetDocument()->Driver(0)->Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
        EXPECT_EQ(bar->TimeEdit()->text().toStdString(), plat::CrtFormat("%.6f", static_cast<double>(time)));
        if (c.message == kOutside) {
            EXPECT_GT(time, 167.0f);
        }
    }
}

// The integration time and the sample count typed into the dialog bar and into their Setup dialogs: an entry
// is taken as the same value, or refused with the same message, whichever way it came; a time the unit cannot
// take is said with the time it keeps, a count is made whole as the dialog makes it.
TEST_F(SimulatedProgram, TheDialogBarAndTheSetupDialogsTakeAValueAlike) {
    struct Case {
        bool time;  // else the sample count
        const char* entry;
        const char* message;  // part of what is said, or none
        const char* kept;     // what the unit keeps then, as the bar shows it
    };
    const Case cases[] = {
        {true, "1e-7", "outside the unit's integration time range", nullptr},
        {true, "0.25", nullptr, "0.250000"},
        {false, "-5", "Samples to average must be between 1 and 32767.", "4"},
        {false, "0", "Samples to average must be between 1 and 32767.", "4"},
        {false, "2.5", nullptr, "3"},
        {false, "1.4", nullptr, "1"},
    };
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    prompts.AnswerAllMessages(plat::IDOK);
    const auto start = [&] {
        SetIntegrationTime(*view, 0.1f);
        SetAveraging(*view, 4);
        bar->TimeEdit()->setText("0.1");
        bar->AveragesEdit()->setText("4");
    };
    const auto kept = [&](bool time) {
        float t = 0.0f, second = 0.0f;
        Driver(0).Call(&DriverTable::VRN_GetIntegrateTime, &t, &second);
        return time ? plat::CrtFormat("%.6f", static_cast<double>(t))
                    : std::to_string(Driver(0).Call(&DriverTable::VRN_GetAvgSamples));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::vector<std::string> said[2];
        std::string result[2];
        for (int way = 0; way < 2; ++way) {
            start();
            const size_t before = prompts.Seen().size();
            if (way == 0) {
                (c.time ? bar->TimeEdit() : bar->AveragesEdit())->setText(c.entry);
                bar->OnEnter();
            } else {
                NextDialog<CValueDlg> answer([&c](CValueDlg& d) {
                    d.Edit()->setText(c.entry);
                    d.OnOK();
                    if (d.isVisible()) d.OnCancel();
                });
                ASSERT_TRUE(frame->SendCommand(c.time ? ID_INTEGRATION_TIME : ID_SAMPLE_AVERAGING));
            }
            for (size_t i = before; i < prompts.Seen().size(); ++i) said[way].push_back(prompts.Seen()[i].text);
            result[way] = kept(c.time);
            if (way == 0) {
                EXPECT_EQ((c.time ? bar->TimeEdit() : bar->AveragesEdit())->text().toStdString(), result[way]);
            }
        }
        EXPECT_EQ(said[0], said[1]) << "the bar and the dialog say the same";
        EXPECT_EQ(result[0], result[1]) << "the bar and the dialog keep the same";
        ASSERT_EQ(said[0].size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_NE(said[0][0].find(c.message), std::string::npos) << said[0][0];
        }
        if (c.kept) {
            EXPECT_EQ(result[0], c.kept);
        }
    }
}

// Back from a Raman shift to nanometres the program asks how to lay the axis out; "Revert to raw" there leaves
// the unit on its raw calibration, as the same choice from the Process menu does.
TEST_F(SimulatedProgram, RevertToRawOnTheWayBackToNanometresLeavesTheRawCalibration) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    NextDialog<CWavelengthUnitsDlg> raman([](CWavelengthUnitsDlg& d) {
        for (QRadioButton* r : d.findChildren<QRadioButton*>())
            if (r->text() == "Raman Shift (cm-1)") r->setChecked(true);
        d.m_WavelengthEdit->setText("785");
        d.OnChangeWavelength();
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
    ASSERT_TRUE(raman.Shown());
    bool asked = false;
    NextDialog<CWavelengthUnitsDlg> nanometres([](CWavelengthUnitsDlg& d) {
        for (QRadioButton* r : d.findChildren<QRadioButton*>())
            if (r->text() == "Nanometers (nm)") r->setChecked(true);
        d.OnOK();
    });
    NextDialog<CInterpolationDlg> raw([&asked](CInterpolationDlg& i) {
        asked = true;
        i.findChild<QRadioButton*>("1056")->setChecked(true);
        i.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
    ASSERT_TRUE(nanometres.Shown());
    EXPECT_TRUE(asked);
    char status[2] = {-1, -1};
    float step = 0, stop = 0, start = 0;
    int points = 0;
    Driver(0).Call(&DriverTable::VRN_GetLinearizeLive, status, &step, &stop, &start, &points);
    EXPECT_EQ(status[0], 1) << "the unit is on its raw calibration";
    EXPECT_EQ(view->CurrentDevice()->LinearizeStatus[0], 1);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    Driver(0).Call(&DriverTable::VRN_GetLinearizeLive, status, &step, &stop, &start, &points);
    EXPECT_EQ(status[0], 1) << "and stays there for the next spectrum";
}

// A setup saved from the program, in a folder of the user's, opens again without a question; a file that is no
// setup is refused once and loads nothing.
TEST_F(SimulatedProgram, ASavedSetupOpensAgainAndAForeignFileIsRefusedOnce) {
    std::filesystem::create_directories(home / "mine");
    const std::string mine = home / "mine/mine.stp";
    prompts.ExpectFile(mine);
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_SETUP));
    prompts.VerifyAllShown();
    ASSERT_TRUE(std::filesystem::exists(mine));
    prompts.ExpectFile(mine);
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_SETUP));
    prompts.VerifyAllShown();
    EXPECT_EQ(view->GetDocument()->Device(0)->SetupFilename, mine);
    ScanSingleToItsEnd();

    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
    const std::string foreign = home / "random.stp";
    plat::testing::WriteTextFile(foreign, bytes);
    prompts.ExpectFile(foreign).ExpectMessage(foreign + " holds no [Setup] or [Board] section: it is not a setup file.");
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_SETUP));
    prompts.VerifyAllShown();
    EXPECT_EQ(view->GetDocument()->Device(0)->SetupFilename, mine);
}

// Save Setup takes only a name a setup may have: one that is also the name of one of the setup's own
// companion files is refused as it is typed, saying why, and asked again; a name is the device's setup file
// only once the setup was saved under it.
TEST_F(SimulatedProgram, SaveSetupRefusesANameItsCompanionFilesHaveAndRecordsOnlyASavedOne) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::vector<std::string> typed;  // the names typed, one chooser each; the last may be "" (Cancel)
        const char* refusedAs;           // what the refusal names ("" = none)
        std::string saved;               // the file saved and recorded ("" = none, the old name stays)
        bool protectedFile = false;      // the last name is a setup the user may not write
    };
    const Case cases[] = {
        {"named like its wavelength file, then Cancel", {"a.wc", ""}, "wavelength calibration", ""},
        {"named like its reference file, then a setup name", {"b.ref", "b.stp"}, "reference", "b.stp"},
        {"named like its trace file, then Cancel", {"c.0", ""}, "trace", ""},
        {"a setup name", {"d.stp"}, "", "d.stp"},
        {"a protected setup is said and not recorded", {"e.stp"}, "", "", true},
    };
    DeviceState& device = *view->GetDocument()->Device(0);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = home / ("names" + std::to_string(index++));
        fs::create_directories(dir);
        const std::string before = device.SetupFilename;
        device.UnsavedSetup = 1;
        if (c.protectedFile) {
            plat::testing::WriteTextFile(dir / c.typed.back(), "[Setup]\n");
            chmod((dir / c.typed.back()).c_str(), 0444);
        }
        for (size_t i = 0; i < c.typed.size(); ++i) {
            const std::string path = (dir / c.typed[i]).string();
            prompts.ExpectFile(c.typed[i].empty() ? std::nullopt : std::optional<std::string>(path));
            if (i == 0 && *c.refusedAs)
                prompts.ExpectMessage(path + " cannot be the name of a setup: the setup's " + c.refusedAs +
                                      " file is saved beside it under that name.");
        }
        if (c.protectedFile)
            prompts.ExpectMessage("Unable to save " + (dir / c.typed.back()).string() + ": ");
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            ASSERT_TRUE(frame->SendCommand(ID_SAVE_SETUP));
        }
        prompts.VerifyAllShown();
        if (c.saved.empty()) {
            EXPECT_EQ(device.SetupFilename, before);
            EXPECT_EQ(device.UnsavedSetup, 1) << "the setup is still unsaved";
            // Nothing is written under a refused name, nor beside it.
            if (!c.protectedFile) {
                EXPECT_TRUE(fs::is_empty(dir));
            }
        } else {
            EXPECT_TRUE(fs::exists(dir / c.saved));
            EXPECT_EQ(device.SetupFilename, (dir / c.saved).string());
            EXPECT_EQ(device.UnsavedSetup, 0);
        }
    }
}

// Initialize Reference on a unit whose trigger mode cannot read single spectra: No at the mode question ends
// the procedure there, not after asking twice more.
TEST_F(SimulatedProgram, InitializeReferenceEndsAtTheFirstDeclinedModeQuestion) {
    int16_t mode = 8;
    Driver(0).Call(&DriverTable::VRN_ChangeTriggerMode, &mode);
    view->GetDocument()->Device(0)->TriggerMode = mode;
    const int autoShutter = frame->AutoShutter();
    prompts.ExpectMessage("Ready to initialize the reference.", plat::IDOK)
        .ExpectMessage("Single spectrum sampling not allowed in Synchronous Clocking Mode.", plat::IDNO);
    ASSERT_TRUE(frame->SendCommand(ID_INITIALIZE_REFERENCE));
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().size(), 2u);
    EXPECT_EQ(frame->AutoShutter(), autoShutter);
}

// Cancel at the first question of a procedure changes nothing: the scan that ran goes on and its status with it.
TEST_F(SimulatedProgram, CancelAtAProceduresQuestionLeavesTheScanRunning) {
    struct Case {
        plat::UINT command;
        const char* question;
    } cases[] = {{ID_AUTO_INTEGRATE, "Connect input to the maximum signal intensity"},
                 {ID_SET_DAC_BASELINE, "Connect Input to Dark Signal"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        if (!frame->ScanTimer()) {
            ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
        }
        Ticks(5);
        prompts.ExpectMessage(c.question, plat::IDCANCEL);
        ASSERT_TRUE(frame->SendCommand(c.command));
        prompts.VerifyAllShown();
        EXPECT_EQ(frame->ScanTimer(), kScanTimer);
        for (int i = 0; i < 200 && frame->GetPaneText(kMessagePane) != "Sample Complete"; ++i) {
            Ticks(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(frame->GetPaneText(kMessagePane), "Sample Complete");
    }
}

// Closing with the focus in the integration-time field: the field loses it while the frame is torn down.
TEST_F(SimulatedProgram, ExitWithTheFocusInTheDialogBarEndsCleanly) {
    frame->show();
    QApplication::setActiveWindow(frame);
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    bar->TimeEdit()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(bar->TimeEdit()->hasFocus());
    app->CloseAllDocuments(true);
    delete app->m_pMainWnd;
    app->m_pMainWnd = nullptr;
    frame = nullptr;
}

// A stored copy of the live trace, converted along with each unit change, reads what the unit itself now
// gives for the same raw spectrum.
TEST_F(SimulatedProgram, AStoredTraceConvertedToTheNewUnitReadsAsTheLiveTraceInIt) {
    // The reference is the first scan's spectrum; the trace converted is the second scan's.
    ScanSingleToItsEnd();
    StoreLiveAsReference();
    ScanSingleToItsEnd();
    view->CopyTraces(0, 1, 1, false);
    ASSERT_EQ(view->TraceCount(), 2);
    const int n = view->CountTracePoints(0);
    ASSERT_GT(n, 100);
    for (int unit : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE(unit);
        NextDialog<CAmplitudeCalDlg> answer([unit](CAmplitudeCalDlg& d) {
            d.UnitRadio(unit)->setChecked(true);
            d.ConvertBox()->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
        ASSERT_EQ(view->CurrentDevice()->AmplitudeUnit, unit);
        int differ = 0;
        for (int i = 0; i < n; ++i) {
            const float live = view->GetTraceY(0)[i], stored = view->GetTraceY(1)[i];
            if (std::fabs(live - stored) > 1e-3f * std::max(1.0f, std::fabs(live))) ++differ;
        }
        EXPECT_EQ(differ, 0) << "points that differ of " << n;
    }
}

// In the fill-buffer display of every spectrum the view shows each buffered spectrum as a trace: Setup >
// Amplitude Calibration... converting to background-subtracted counts takes every one of them to the new unit,
// and the graph shows them so, not only the first one the driver processed again.
TEST_F(SimulatedProgram, AConversionTakesEveryBufferedTraceToTheNewUnit) {
    ChooseUnit(0, false);
    ASSERT_TRUE(frame->SendCommand(ID_ACQUIRE_BG));
    ShowEveryBufferedSpectrum();
    ASSERT_FALSE(HasFatalFailure());
    ScanSingleToItsEnd();
    const int traces = view->TraceCount(), n = view->PointsPerTrace();
    ASSERT_GE(traces, 2);
    ASSERT_GT(n, 100);
    const std::vector<float> before(view->GetTraceY(0), view->GetTraceY(0) + size_t(traces) * n);
    std::vector<float> background(16384), axis(16384);
    int count = 0;
    Driver(0).VRN_GetInternalArray(reinterpret_cast<int*>(background.data()), &count, 0, nullptr);
    Driver(0).VRN_GetInternalArray(reinterpret_cast<int*>(axis.data()), &count, 3, nullptr);
    ASSERT_EQ(count, n);
    ASSERT_EQ(std::vector<float>(axis.begin(), axis.begin() + n),
              std::vector<float>(view->GetTraceX(0), view->GetTraceX(0) + n));

    ChooseUnit(1, true);
    std::vector<float> charted(size_t(traces) * n);
    ASSERT_EQ(ChartGetArray(view->Chart(), chartprop::YData, charted.data()), static_cast<int>(charted.size()));
    for (int t = 0; t < traces; ++t) {
        SCOPED_TRACE(t);
        int differ = 0;
        for (int i = 0; i < n; ++i) {
            const float expected = before[size_t(t) * n + i] - background[i];
            const float tolerance = 1e-3f * std::max(1.0f, std::fabs(expected));
            if (std::fabs(view->GetTraceY(t)[i] - expected) > tolerance ||
                std::fabs(charted[size_t(t) * n + i] - expected) > tolerance)
                ++differ;
        }
        EXPECT_EQ(differ, 0) << "points that differ of " << n;
    }
}


// A stored raw trace taken from unit to unit and on: at every point the unit on the way holds a value, it reads
// as the trace converted straight to the last unit (the raw counts again on a way back). Where that unit holds
// none (dark pixels: no signal above the background, no reference) the message pane names how many points of
// the trace, and they come back next to the background, not at the reference's or zero counts.
TEST_F(SimulatedProgram, UnitRoundTripsOfAStoredTraceGiveBackItsValues) {
    constexpr int kRaw = 0, kNet = 1, kPercent = 2, kAbsorbance = 3, kDecibels = 4;
    const auto internalArray = [&](int k) {
        std::vector<float> values(16384);
        int count = 0;
        Driver(0).VRN_GetInternalArray(reinterpret_cast<int*>(values.data()), &count, k, nullptr);
        values.resize(size_t(std::max(count, 0)));
        return values;
    };
    // Dark background, then the lamp's spectrum as the reference; the stored trace is the next spectrum.
    ASSERT_TRUE(frame->SendCommand(ID_ACQUIRE_BG));
    ScanSingleToItsEnd();
    StoreLiveAsReference();
    ScanSingleToItsEnd();
    ChooseUnit(kRaw, false);
    view->CopyTraces(0, 1, 1, false);
    const int n = view->CountTracePoints(1);
    ASSERT_GT(n, 100);
    const std::vector<float> raw(view->GetTraceY(1), view->GetTraceY(1) + n);
    const std::vector<float> background = internalArray(0), reference = internalArray(1);
    ASSERT_GE(int(background.size()), n);
    ASSERT_GE(int(reference.size()), n);
    const auto startFromRaw = [&] {
        ChooseUnit(kRaw, false);
        std::copy(raw.begin(), raw.end(), view->TraceValuesToWrite(1));
    };
    // The points a unit holds a value for: above the background by more than a count (one sample averaged),
    // or a positive reference to scale by.
    const auto holdsValue = [&](int unit, int i) {
        if (unit == kAbsorbance || unit == kDecibels) return raw[i] - background[i] > 1.0f;
        if (unit == kPercent) return reference[i] > 0;
        return true;
    };

    const struct {
        int via, to;
    } trips[] = {{kAbsorbance, kRaw}, {kDecibels, kRaw}, {kPercent, kRaw},     {kNet, kRaw},
                 {kAbsorbance, kPercent}, {kPercent, kAbsorbance}, {kDecibels, kNet}, {kAbsorbance, kDecibels}};
    int darkPoints = 0;
    for (const auto& trip : trips) {
        SCOPED_TRACE(std::to_string(trip.via) + " then " + std::to_string(trip.to));
        startFromRaw();
        ChooseUnit(trip.to, true);
        const std::vector<float> straight(view->GetTraceY(1), view->GetTraceY(1) + n);
        startFromRaw();
        frame->SetPaneText(kMessagePane, "");
        ChooseUnit(trip.via, true);
        int without = 0;
        for (int i = 0; i < n; ++i) without += holdsValue(trip.via, i) ? 0 : 1;
        if (without) {
            EXPECT_NE(frame->GetPaneText(kMessagePane).find(std::to_string(without) + " points of trace 1"),
                      std::string::npos)
                << frame->GetPaneText(kMessagePane);
        }
        darkPoints += without;
        ChooseUnit(trip.to, true);
        int differ = 0, offTheBackground = 0;
        for (int i = 0; i < n; ++i) {
            const float y = view->GetTraceY(1)[i];
            if (!holdsValue(trip.via, i)) {
                // Nothing is known of the point but that it was not above the background.
                if (trip.to == kRaw && std::fabs(y - background[i]) > std::fabs(raw[i] - background[i]) + 2)
                    ++offTheBackground;
                continue;
            }
            if (std::fabs(y - straight[i]) > 1e-3f * std::max(1.0f, std::fabs(straight[i]))) ++differ;
        }
        EXPECT_EQ(differ, 0) << "of " << n << " points";
        EXPECT_EQ(offTheBackground, 0) << "of " << n << " points";
    }
    EXPECT_GT(darkPoints, 0) << "the unit shows no dark pixel: the table misses the points without a value";
}

// The Derivative command's smoothing follows the traces it was applied to through a unit change that converts
// them: applied to every trace, a noisy trace opened afterwards reaches the graph smoothed, once, as the
// traces smoothed before do (all three hold the same spectrum); applied to the live trace alone, the stored
// trace reaches the graph as it stands.
TEST_F(SimulatedProgram, AConvertedStoredTraceReachesTheGraphThroughTheSmoothingItIsUnder) {
    ScanSingleToItsEnd();
    const int n = view->CountTracePoints(0);
    ASSERT_GT(n, 100);
    std::string text;
    for (int i = 0; i < n; ++i)
        text += plat::CrtFormat("%.9g\t%.9g\t\n", double(view->GetTraceX(0)[i]),
                                double(view->GetTraceY(0)[i]));
    const std::string file = home / "noisy.dat";
    WriteTextFile(file, text);
    const auto open = [&] {
        const std::vector<std::string> names{file, ""};
        int last = -1;
        ASSERT_EQ(view->ManualFileOpenTrace(&names, &last), 1);
    };
    const auto smooth = [&](bool allTraces) {
        NextDialog<CSavGolDlg> answer([allTraces](CSavGolDlg& d) {
            d.MethodBox()->setCurrentIndex(1);
            d.PointsEdit()->setText("25");
            d.TraceEdit()->setText("0");
            d.AllBox()->setChecked(allTraces);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    };
    const auto charted = [&](int t) {
        std::vector<float> y(size_t(ChartGetArray(view->Chart(), chartprop::YData, nullptr)));
        ChartGetArray(view->Chart(), chartprop::YData, y.data());
        const size_t stride = size_t(ChartGetInt(view->Chart(), chartprop::Points));
        return std::vector<float>(y.begin() + ptrdiff_t(t * stride), y.begin() + ptrdiff_t(t * stride + n));
    };
    const auto pointsApart = [&](const std::vector<float>& a, const std::vector<float>& b) {
        int apart = 0;
        for (int i = 0; i < n; ++i)
            apart += std::fabs(a[i] - b[i]) > 1e-3f * std::max(1.0f, std::fabs(a[i])) ? 1 : 0;
        return apart;
    };
    const std::vector<float> raw = charted(0);

    open();
    smooth(true);
    open();
    ASSERT_EQ(view->TraceCount(), 3);
    // Without a background, raw counts and background-subtracted counts are the same values.
    ChooseUnit(1, true);
    const std::vector<float> live = charted(0);
    ASSERT_GT(pointsApart(live, raw), n / 4) << "the live trace is not smoothed";
    EXPECT_EQ(pointsApart(charted(1), live), 0) << "the trace smoothed with the live one";
    EXPECT_EQ(pointsApart(charted(2), live), 0) << "the trace opened under the smoothing";

    view->DeleteTraces(1, 2);
    smooth(false);
    open();
    ChooseUnit(0, true);
    EXPECT_EQ(pointsApart(charted(view->TraceCount() - 1), raw), 0)
        << "the stored trace outside the smoothing";
}

// A stored trace smoothed by the Derivative command stays smoothed once however long the live traces run: in the
// display of every buffered spectrum hundreds of live frames go through the smoothing, and a unit change that
// converts the traces afterwards shows the stored trace as one pass of the filter over the file's values.
TEST_F(SimulatedProgram, AStoredTraceStaysSmoothedOnceThroughHundredsOfBufferedFrames) {
    ScanSingleToItsEnd();
    const int n = view->CountTracePoints(0);
    ASSERT_GT(n, 100);
    const std::vector<float> x(view->GetTraceX(0), view->GetTraceX(0) + n);
    const std::vector<float> raw(view->GetTraceY(0), view->GetTraceY(0) + n);
    std::string text;
    for (int i = 0; i < n; ++i) text += plat::CrtFormat("%.9g\t%.9g\t\n", double(x[i]), double(raw[i]));
    const std::string file = home / "noisy.dat";
    WriteTextFile(file, text);
    const std::vector<std::string> names{file, ""};
    int last = -1;
    ASSERT_EQ(view->ManualFileOpenTrace(&names, &last), 1);
    {
        NextDialog<CSavGolDlg> answer([](CSavGolDlg& d) {
            d.MethodBox()->setCurrentIndex(1);
            d.PointsEdit()->setText("25");
            d.TraceEdit()->setText("0");
            d.AllBox()->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    }
    std::vector<float> once(static_cast<size_t>(n));
    Driver(0).Call(&DriverTable::VRN_CalcSavGolayEx, 0, 25, const_cast<float*>(raw.data()), once.data(), n,
                   x[1] - x[0]);
    ASSERT_NE(once, raw);
    ShowEveryBufferedSpectrum();
    ASSERT_FALSE(HasFatalFailure());
    int frames = 0;
    while (frames <= 600) {
        ScanSingleToItsEnd();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GT(view->TraceCount(), 1);
        frames += view->TraceCount() - 1;
    }
    const int stored = view->TraceCount() - 1;
    // Without a background, raw counts and background-subtracted counts are the same values.
    ChooseUnit(1, true);
    std::vector<float> charted(size_t(ChartGetArray(view->Chart(), chartprop::YData, nullptr)));
    ChartGetArray(view->Chart(), chartprop::YData, charted.data());
    const size_t at = size_t(stored) * size_t(ChartGetInt(view->Chart(), chartprop::Points));
    ASSERT_GE(charted.size(), at + size_t(n));
    int apart = 0;
    for (int i = 0; i < n; ++i)
        apart += std::fabs(charted[at + i] - once[i]) > 1e-3f * std::max(1.0f, std::fabs(once[i])) ? 1 : 0;
    EXPECT_EQ(apart, 0) << "points of the stored trace that are not one pass of the smoothing, of " << n;
}

// "External Calibration" chosen in the dialog bar makes the driver ask for the calibration file it cannot
// find; cancelling that question leaves the unit, the bar's choice and the y axis as they were.
TEST_F(SimulatedProgram, CancelledExternalCalibrationPickerKeepsTheUnitInForce) {
    constexpr int kExternalCalibration = 6;
    ScanSingleToItsEnd();
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    const int before = view->CurrentDevice()->AmplitudeUnit;
    ASSERT_NE(before, kExternalCalibration);
    const std::string label = ChartGetString(view->Chart(), chartprop::YLabel);
    prompts.ExpectFile(std::nullopt);
    bar->CalCombo()->setCurrentIndex(kExternalCalibration);
    emit bar->CalCombo()->activated(kExternalCalibration);
    prompts.VerifyAllShown();
    EXPECT_EQ(view->CurrentDevice()->AmplitudeUnit, before);
    EXPECT_EQ(bar->CalCombo()->currentIndex(), before);
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::YLabel), label);
    float degK = 0, multiplier = 0;
    int16_t calMode = -1, bgndMode = 0, refMode = 0;
    char refFile[kNameChars] = {}, binRefFile[kNameChars] = {};
    Driver(0).Call(&DriverTable::VRN_GetCompensation, &degK, &multiplier, &calMode, &bgndMode, &refMode,
                   refFile, binRefFile);
    EXPECT_EQ(calMode, before) << "the unit computes as before";
}

// Averaged samples: a single scan ends with its averaged spectrum, and a continuous scan keeps delivering
// them; the unit's own time limits the run, so the loops count real time.
TEST_F(SimulatedProgram, AveragedSamplesCompleteInSingleAndContinuousScans) {
    const auto tickFor = [&](int milliseconds, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            clock.Advance(10);
            frame->OnTimer(kScanTimer);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    for (int averages : {2, 4, 64, 1}) {
        SCOPED_TRACE(averages);
        SetAveraging(*view, averages);
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        EXPECT_TRUE(tickFor(20000, [&] { return frame->ScanTimer() == 0; }))
            << frame->GetPaneText(kMessagePane);
        ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));

        ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
        int samples = 0;
        const auto sampled = [&] {
            if (frame->GetPaneText(kMessagePane) == "Sample Complete") {
                ++samples;
                frame->SetPaneText(kMessagePane, "");
            }
            return samples >= 3;
        };
        EXPECT_TRUE(tickFor(30000, sampled)) << samples << " samples; " << frame->GetPaneText(kMessagePane);
        ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));
    }
}

TEST_F(SimulatedProgram, ShowInternalArrayPutsTheUnitsWavelengthArrayOnTheGraph) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    Ticks(5);
    // The wavelength array shown as a trace is the axis of the live trace.
    const int traces = view->TraceCount();
    {
        NextDialog<CInternalArrayDlg> answer([](CInternalArrayDlg& d) {
            d.Radio(3)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SHOW_INTERNAL_ARRAY));
    }
    ASSERT_EQ(view->TraceCount(), traces + 1);
    const int points = view->CountTracePoints(traces);
    ASSERT_GT(points, 100);
    for (int i : {0, points / 2, points - 1})
        EXPECT_FLOAT_EQ(view->GetTraceY(traces)[i], view->GetTraceX(traces)[i]);

    prompts.VerifyAllShown();
}

// Every trigger mode the linear dialog offers on the default unit without an external trigger: each single
// scan shows the lit spectrum, and the trace the user stored keeps its place and its data.
TEST_F(SimulatedProgram, EveryInternalTriggerModeGivesTheLitSpectrumAndKeepsStoredTraces) {
    const auto median = [&](int trace) {
        const int n = view->CountTracePoints(trace);
        std::vector<float> y(view->GetTraceY(trace), view->GetTraceY(trace) + n);
        std::nth_element(y.begin(), y.begin() + n / 2, y.end());
        return n > 0 ? y[n / 2] : 0.0f;
    };
    // The dark level of this unit is about 1,150 counts; the room light lifts the middle of the spectrum far
    // above it at the default integration time.
    constexpr float kLit = 5000.0f;
    ScanSingleToItsEnd();
    ASSERT_GT(median(0), kLit);
    view->CopyTraces(0, 1, 1, false);
    ASSERT_EQ(view->TraceCount(), 2);
    const int points = view->CountTracePoints(1);
    const std::vector<float> stored(view->GetTraceY(1), view->GetTraceY(1) + points);

    struct Case {
        const char* name;
        int buffer, clocking;
        int mode, showAll;
    };
    const Case cases[] = {
        {"Synchronous Clocking, Read Single", 0, 0, 0, 0},
        {"Fast Asynchronous Clocking, Read Single", 0, 1, 4, 0},
        {"Synchronous Clocking, Fill Buffer, Return Average", 1, 0, 1, 0},
        {"Synchronous Clocking, Fill Buffer, Return All", 2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            NextDialog<CLinearTriggerModeDlg> answer([&](CLinearTriggerModeDlg& d) {
                d.TriggerRadio(0)->setChecked(true);
                d.BufferRadio(c.buffer)->setChecked(true);
                d.ClockingRadio(c.clocking)->setChecked(true);
                d.OnOK();
            });
            ASSERT_TRUE(frame->SendCommand(ID_TRIGGER_MODE));
            ASSERT_TRUE(answer.Shown());
        }
        ASSERT_EQ(view->GetDocument()->Device(0)->TriggerMode, c.mode);
        ASSERT_EQ(view->ShowAll(), c.showAll);
        // The dialog bar shows the time and averages the unit runs with.
        if (CDialogBar* bar = FindDialogBar(*frame)) {
            const DriverTable& t = *view->GetDocument()->Driver(0);
            float time = 0.0f, second = 0.0f;
            t.Call(&DriverTable::VRN_GetIntegrateTime, &time, &second);
            EXPECT_EQ(bar->TimeEdit()->text().toStdString(), plat::CrtFormat("%.6f", static_cast<double>(time)));
            EXPECT_EQ(bar->AveragesEdit()->text().toStdString(),
                      std::to_string(t.Call(&DriverTable::VRN_GetAvgSamples)));
            EXPECT_GT(time, 0.0f);
        }
        ScanSingleToItsEnd();
        EXPECT_GT(median(0), kLit) << frame->GetPaneText(kMessagePane);
        // The stored trace is the last one, unchanged.
        const int last = view->TraceCount() - 1;
        ASSERT_GE(last, 1);
        ASSERT_EQ(view->CountTracePoints(last), points);
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), view->GetTraceY(last)));
    }
    prompts.VerifyAllShown();
}

// Two units on a fresh machine, each in a view of its own, and both joined in a third view: scanning from the
// first unit's view redraws every view that shows that unit.
class TwoUnitViews : public SimulatedProgram {
  protected:
    void InstallUnit() override {
        SimulatedProgram::InstallUnit();
        if (HasFatalFailure()) return;
        const std::string units = plat::testing::ReadTextFile(home / "sim/units.ini");
        // The same unit again under its own serial number.
        plat::testing::WriteTextFile(home / "sim/units.ini", units + "[Unit1]\r\nSerialNo=SIM1002" +
                                                                 units.substr(units.find(']') + 1));
        sim::Instruments::Get().Reload();
        // The second unit registered and given its driver copy as the installer does for every USB unit.
        plat::HKEY params = nullptr, key = nullptr;
        ASSERT_EQ(plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE,
                                     "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters", 0,
                                     plat::KEY_ALL_ACCESS, &params),
                  plat::ERROR_SUCCESS);
        ASSERT_EQ(plat::RegCreateKeyEx(params, "Device1", 0, plat::KEY_ALL_ACCESS, &key, nullptr),
                  plat::ERROR_SUCCESS);
        const plat::DWORD count = 2, usb = install::kInterfaceUsb, base = 0x300;
        plat::RegSetValueEx(params, "DeviceCount", plat::REG_DWORD, &count, 4);
        plat::RegSetValueEx(key, "InterfaceType", plat::REG_DWORD, &usb, 4);
        plat::RegSetValueEx(key, "BaseAddress", plat::REG_DWORD, &base, 4);
        plat::RegSetValueEx(key, "SerialNo", plat::REG_SZ, "SIM1002", 8);
        plat::RegCloseKey(key);
        plat::RegCloseKey(params);
        InstallDriverCopy(VRN32_FILE, 1);
        // Its own setup files: the first unit's, with its serial number.
        for (const char* extension : {".wc", ".bg", ".ref", ".pi", ".and"})
            std::filesystem::copy_file(home / (std::string("default") + extension),
                                       home / (std::string("unit1") + extension));
        std::string setup = plat::testing::ReadTextFile(home / "default.stp");
        setup.replace(setup.find("SerialNo=SNKT1001"), 17, "SerialNo=SIM1002");
        plat::testing::WriteTextFile(home / "unit1.stp", setup);
        plat::testing::WriteTextFile(
            home / "setup$1.txt",
            "[Lumo32]\r\nnSources=2\r\nnViews=3\r\n"
            "[Source0]\r\nSetupFilename=\r\nDeviceNum=0\r\nAddr=768\r\nFlashFileNum=-1\r\n"
            "[Source1]\r\nSetupFilename=" +
                (home / "unit1.stp") +
                "\r\nDeviceNum=1\r\nAddr=768\r\nFlashFileNum=-1\r\n"
                "[View0]\r\nGrCode=1\r\nSourceListSize=1\r\nndxSource0=0\r\n"
                "[View1]\r\nGrCode=1\r\nSourceListSize=1\r\nndxSource0=1\r\n"
                "[View2]\r\nGrCode=3\r\nSourceListSize=2\r\nndxSource0=0\r\nndxSource1=1\r\n");
    }
};

TEST_F(TwoUnitViews, EveryViewOfTheScanningUnitRedraws) {
    CLumo32View* own[2] = {};
    CLumo32View* joined = nullptr;
    for (ui::CView* v : view->GetDocument()->Views()) {
        auto* spectrum = dynamic_cast<CLumo32View*>(v);
        if (!spectrum) continue;
        if (spectrum->ViewKind() == 3)
            joined = spectrum;
        else if (spectrum->ViewDeviceCount() == 1)
            own[spectrum->DeviceEntry(0).device] = spectrum;
    }
    ASSERT_TRUE(own[0] && own[1] && joined);
    // The scan follows the active view: here the first unit's own.
    frame->MdiArea()->setActiveSubWindow(own[0]->GetParentFrame());
    ASSERT_EQ(frame->GetActiveLumo32View(), own[0]);

    const int points = own[0]->CountTracePoints(0);
    ASSERT_GT(points, 100);
    // Trace 0 of the unit's own view and of the joined view, as the next redraw must change them.
    const auto shown = [&](CLumo32View* v) {
        return std::vector<float>(v->GetTraceY(0), v->GetTraceY(0) + points);
    };
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    for (int redraws = 0; redraws < 3; ++redraws) {
        SCOPED_TRACE(redraws);
        const std::vector<float> before[2] = {shown(own[0]), shown(joined)};
        for (int i = 0; i < 1000 && before[0] == shown(own[0]); ++i) {
            Ticks(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_NE(shown(own[0]), before[0]) << "the active view froze";
        EXPECT_NE(shown(joined), before[1]) << "the joined view of the scanning unit froze";
        EXPECT_EQ(shown(joined), shown(own[0]));
    }
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
}

}  // namespace
#endif

namespace {
// Offset counts go to the unit as a voltage: counts whose voltage lies outside the unit's range leave its
// offset as it was, and the user is told which offset it keeps; counts inside it are taken without a word.
TEST_F(SimulatedProgram, OffsetCountsOutsideTheUnitsRangeAreSaidWithTheOffsetItKeeps) {
    const DeviceState& d = *view->CurrentDevice();
    const float kept = d.ShowoffOffset;
    auto enter = [this](const std::string& counts) {
        NextDialog<CValueDlg> answer([counts](CValueDlg& dialog) {
            dialog.Edit()->setText(QString::fromStdString(counts));
            dialog.OnOK();
        });
        EXPECT_TRUE(frame->SendCommand(ID_CHANGE_OFFSET));
        EXPECT_TRUE(answer.Shown());
    };
    prompts.ExpectMessage(
        plat::CrtFormat("2000000000 counts are outside the unit's offset range.\r\nThe offset "
                        "stays at %.0f counts.",
                        static_cast<double>(kept)));
    enter("2000000000");
    prompts.VerifyAllShown();
    EXPECT_FLOAT_EQ(d.ShowoffOffset, kept);
    const int inside = static_cast<int>(kept) + 10;
    enter(std::to_string(inside));
    EXPECT_NEAR(d.ShowoffOffset, inside, 1.0f) << "the unit took it";
}

// The live trace's header, shown after a scan, tells the unit and the settings it ran with, as a saved trace
// would: not the zeros of a header nothing filled.
TEST_F(SimulatedProgram, LiveTraceHeaderShowsTheUnitAndItsSettings) {
    ScanSingleToItsEnd();
    const DeviceState& d = *view->CurrentDevice();
    ASSERT_GT(d.SetupInfo.serial, 0);
    ASSERT_GT(d.IntegrationTime, 0.0f);
    std::string page;
    {
        NextDialog<CTraceHeaderSheet> sheet([&page](CTraceHeaderSheet& s) {
            page = s.m_Page1.Edit()->toPlainText().toStdString();
            s.OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_TRACE_HEADER_DISPLAY));
        ASSERT_TRUE(sheet.Shown());
    }
    for (const std::string& line :
         {plat::CrtFormat("Device Serial Number: %u", static_cast<unsigned>(d.SetupInfo.serial)),
          plat::CrtFormat("Integration Time: %g", static_cast<double>(d.IntegrationTime)),
          plat::CrtFormat("Sample Ave: %i", static_cast<int>(d.AvgSamples)), std::string("Trig Mode: TM_")})
        EXPECT_NE(page.find(line), std::string::npos) << line << " in\n" << page;
}

// Erase Flash belongs to the calibration edition: there the program asks, the driver asks again, and the
// unit's flash is erased, its information block with the rest; elsewhere the command does nothing.
TEST_F(SimulatedProgram, EraseFlashAsksTwiceAndErasesTheUnitsFlash) {
    auto unitSerial = [this] {
        char serial[kNameChars] = {}, revision[kNameChars] = {};
        int fifoSizeK = 0, type = 0;
        const int read = Driver(0).Call(&DriverTable::VRN_ReadUnitSerNo, serial, revision, &fifoSizeK, &type);
        return read == 0 ? std::string(serial) : std::string("unreadable");
    };
    const std::string serial = unitSerial();
    ASSERT_NE(serial, "unreadable");
    ASSERT_TRUE(frame->SendCommand(ID_ERASE_FLASH));
    app->m_Settings.Calversion = kCalibrationEdition;
    prompts.ExpectMessage("This will delete all data in the on-board flash memory.", plat::IDNO);
    ASSERT_TRUE(frame->SendCommand(ID_ERASE_FLASH));
    prompts.VerifyAllShown();
    EXPECT_EQ(unitSerial(), serial) << "nothing erased";

    prompts
        .ExpectMessage(
            "This will delete all data in the on-board flash memory. Are you sure you wish to proceed?",
            plat::IDYES)
        .ExpectMessage("This operation will erase the entire existing\nfactory calibration data", plat::IDYES)
        .ExpectMessage("Flash memory erased successfully.")
        .ExpectMessage("Flash memory erased successfully.");
    ASSERT_TRUE(frame->SendCommand(ID_ERASE_FLASH));
    prompts.VerifyAllShown();
    const std::vector<plat::testing::PromptRecord>& seen = prompts.Seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].caption, "Erase Factory Calibration");
    EXPECT_EQ(seen.back().caption, "Flash Erased");
    EXPECT_EQ(unitSerial(), "unreadable") << "the unit's flash still holds its information block";
}

}  // namespace
