// The program over a card device: the board service stand-in runs the simulated board, the board driver
// library is installed the way the installer installs it, and the program binds, opens and scans it.
#if defined(LUMO_WITH_VRN32NT) && defined(LUMO_WITH_VRNREG) && defined(LUMO_DEFAULT_SETUP_DIR)
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "DriverTable.h"
#include "InstalledCard.h"
#include "InstrumentProcedures.h"
#include "KineticDataFile.h"
#include "KineticDialogs.h"
#include "KineticSampleDlg.h"
#include "KineticView.h"
#include "NextDialog.h"
#include "chart/ChartProperties.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProgramRooms.h"
#include "Resource.h"
#include "ScriptedPrompt.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::ScriptedPrompt;

using card::InstalledCard;

// The program started on the installed card. Any message box fails the test: the program comes up on the
// board without one.
class SimulatedBoard : public ::testing::Test {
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
    InstalledCard card;
    ScriptedPrompt prompts;
    std::optional<CLumo32App> app;
    CMainFrame* frame = nullptr;
    CLumo32View* view = nullptr;
};

TEST_F(SimulatedBoard, CardDeviceBindsOpensItsFrameEventAndScans) {
    const DriverTable& table = *view->GetDocument()->Driver(0);
    ASSERT_NE(table.module, nullptr);
    for (const char* name : kCommonEntryPoints) EXPECT_NE(table.Find(name), nullptr) << name;
    for (const char* name : kBoardLibraryEntryPoints) EXPECT_NE(table.Find(name), nullptr) << name;
    EXPECT_NE(table.event, 0);

    const DeviceState& d = *view->GetDocument()->Device(0);
    ASSERT_GT(d.NumPoints, 0);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
    for (int tick = 0; tick < 200 && frame->ScanTimer(); ++tick) {
        card.clock.Advance(100);
        frame->OnTimer(kScanTimer);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(frame->ScanTimer(), 0u) << frame->GetPaneText(kMessagePane);
    ASSERT_EQ(view->PointsPerTrace(), d.NumPoints);
    EXPECT_TRUE(std::equal(d.Spectrum().data(), d.Spectrum().data() + d.NumPoints, view->GetTraceY(0)));
    // Dark level and light of the simulated board, not an empty trace.
    const float* y = view->GetTraceY(0);
    EXPECT_GT(*std::max_element(y, y + d.NumPoints), 100.0f);
}

// A card whose board service does not run, or is held by another program: the start-up message says it is
// the board service, not the spectrograph's cable or power, and YES goes on without it.
TEST(SimulatedBoardService, WithoutItsBoardServiceACardSaysSo) {
    const struct {
        const char* name;
        bool started, heldElsewhere;
    } cases[] = {{"service not running", false, false}, {"service in use by another program", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledCard card;
        if (!c.started) {
            plat::SC_HANDLE manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
            plat::SC_HANDLE service = plat::OpenService(manager, "VarnelDrv", plat::SERVICE_ALL_ACCESS);
            plat::SERVICE_STATUS status;
            plat::ControlService(service, plat::SERVICE_CONTROL_STOP, &status);
            plat::CloseServiceHandle(service);
            plat::CloseServiceHandle(manager);
        }
        const int held = c.heldElsewhere ? plat::OpenServiceDevice("\\\\.\\VarnelDrv") : -1;
        if (c.heldElsewhere) {
            ASSERT_GE(held, 0);
        }
        ScriptedPrompt prompts;
        prompts.ExpectMessage("board service VarnelDrv", plat::IDYES);
        {
            CLumo32App app(WithProgramRooms());
            EXPECT_TRUE(app.InitInstance());
            prompts.VerifyAllShown();
            for (const auto& shown : prompts.Seen())
                EXPECT_EQ(shown.text.find("plugged in"), std::string::npos);
            app.CloseAllDocuments(true);
        }
        if (held >= 0) plat::CloseServiceDevice(held);
    }
}

// Kinetic Sample Settings reach the board library: the collection it sizes covers the pre-trigger interval
// and the sample length at the unit's integration time; switched off, the collector is let go.
TEST_F(SimulatedBoard, KineticSampleSettingsSizeTheBoardsCollection) {
    EXPECT_TRUE(frame->QueryCommandUI(ID_KINETIC_MODE).enabled) << "a card device";
    using Status = int (*)(int*, int*);
    auto status = reinterpret_cast<Status>(view->GetDocument()->Driver(0)->VRN_GetKineticStatus);
    ASSERT_NE(status, nullptr);
    const float seconds = view->GetDocument()->Device(0)->IntegrationTime;
    ASSERT_GT(seconds, 0.0f);
    const auto set = [&](bool enable, const char* length, const char* preTrigger) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<CKineticSampleDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            timer.stop();
            d->FileEdit()->setText(QString::fromStdString(card.home / "kinetic.dat"));
            d->EnableBox()->setChecked(enable);
            d->SampleLengthEdit()->setText(length);
            d->PreTriggerEdit()->setText(preTrigger);
            d->OnOK();
        });
        timer.start(1);
        ASSERT_TRUE(frame->SendCommand(ID_KINETIC_MODE));
    };
    set(true, "2", "500");
    int limit = 0, collected = -1;
    EXPECT_EQ(status(&limit, &collected), 0) << "set up, not yet started";
    EXPECT_NEAR(limit, (2.0 + 0.5) / seconds, 2.0);
    EXPECT_EQ(collected, 0);
    EXPECT_TRUE(frame->QueryCommandUI(ID_START_KINETIC_SAMPLE).enabled);
    set(false, "2", "500");
    EXPECT_EQ(dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()).m_Kinetic[0], 0);
    EXPECT_FALSE(frame->QueryCommandUI(ID_START_KINETIC_SAMPLE).enabled);
}

// Kinetic Sample Settings asks before a typed name replaces a file, as the board library writes the series
// when it ends, where nobody can be asked; No shows the settings again. A new name, and a name chosen with
// Browse (whose file dialog asked), are not asked about.
TEST_F(SimulatedBoard, KineticSampleSettingsAskBeforeATypedNameReplacesAFile) {
    const std::string earlier = card.home / "earlier.dat";
    plat::testing::WriteTextFile(earlier, "an earlier series");
    auto& procedures = dynamic_cast<CInstrumentProcedures&>(*frame->Procedures());
    // Kinetic sampling switched off through the settings, as a user does between the cases.
    const auto switchOff = [&] {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<CKineticSampleDlg*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            timer.stop();
            d->EnableBox()->setChecked(false);
            d->OnOK();
        });
        timer.start(1);
        ASSERT_TRUE(frame->SendCommand(ID_KINETIC_MODE));
        ASSERT_EQ(procedures.m_Kinetic[0], 0);
    };
    const struct {
        const char* name;
        std::string file;
        bool browse;
        std::optional<int> answer;  // to the question; none: not asked
        int shown;                  // times the settings are shown (the second is cancelled)
        bool on;
    } cases[] = {
        {"typed over a file, No", earlier, false, plat::IDNO, 2, false},
        {"typed over a file, Yes", earlier, false, plat::IDYES, 1, true},
        {"typed, a new file", card.home / "new.dat", false, std::nullopt, 1, true},
        {"chosen with Browse over a file", earlier, true, std::nullopt, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        switchOff();
        if (HasFatalFailure()) return;
        if (c.browse) prompts.ExpectFile(c.file);
        if (c.answer) prompts.ExpectMessage("earlier.dat already exists", *c.answer);
        int shown = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<CKineticSampleDlg*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            if (++shown > 1) {
                d->OnCancel();
                return;
            }
            if (c.browse) {
                d->OnBrowse();
            } else {
                d->FileEdit()->setText(QString::fromStdString(c.file));
            }
            d->EnableBox()->setChecked(true);
            d->SampleLengthEdit()->setText("1");
            d->PreTriggerEdit()->setText("0");
            d->OnOK();
        });
        timer.start(1);
        ASSERT_TRUE(frame->SendCommand(ID_KINETIC_MODE));
        timer.stop();
        prompts.VerifyAllShown();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(procedures.m_Kinetic[0], c.on ? 1 : 0);
        EXPECT_EQ(plat::testing::ReadTextFile(earlier), "an earlier series");
    }
    switchOff();
}

// A kinetic sample taken on the card is charted by Open Kinetic Data: the file the board library wrote
// gives one time history per chosen wavelength, a point per collected frame, lit values. (About 7 s: the
// program starts on the card and collects a one-second sample.)
TEST_F(SimulatedBoard, KineticSampleOnTheCardIsChartedByOpenKineticData) {
    const std::string file = card.home / "kinetic.dat";
    card::EnableKineticSample(*frame, file);
    if (HasFatalFailure()) return;
    using Status = int (*)(int*, int*);
    auto status = reinterpret_cast<Status>(view->GetDocument()->Driver(0)->VRN_GetKineticStatus);
    ASSERT_TRUE(frame->SendCommand(ID_START_KINETIC_SAMPLE));
    int limit = 0, collected = 0;
    for (int tick = 0; tick < 400 && (status(&limit, &collected) || !fs::exists(file)); ++tick) {
        card.clock.Advance(50);
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(file)) << collected << " of " << limit;
    KineticDataReader written;
    ASSERT_TRUE(written.Open(file));
    ASSERT_GT(written.frames, 1);
    ASSERT_GT(written.points, 20);
    const float wavelength = 0.5f * (written.axis[10] + written.axis[11]);
    {
        NextDialog<CKineticFormatDlg> format([](CKineticFormatDlg& d) { d.OnOK(); });
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<CKineticLoadDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            timer.stop();
            d->FileName()->setText(QString::fromStdString(file));
            d->Wavelength(0)->setText(QString::number(wavelength));
            d->OnOK();
        });
        timer.start(1);
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_KINETIC_DATA));
    }
    CKineticView* kinetic = nullptr;
    for (ui::CMDIChildWnd* child : frame->Children())
        if (auto* v = dynamic_cast<CKineticView*>(child->View())) kinetic = v;
    ASSERT_NE(kinetic, nullptr);
    ASSERT_NE(kinetic->m_Chart, nullptr) << written.frames << " frames of " << written.points;
    EXPECT_EQ(ChartGetInt(kinetic->m_Chart, chartprop::Subsets), 1);
    EXPECT_EQ(ChartGetInt(kinetic->m_Chart, chartprop::Points), written.frames);
    std::vector<float> y(ChartGetArray(kinetic->m_Chart, chartprop::YData, nullptr));
    ChartGetArray(kinetic->m_Chart, chartprop::YData, y.data());
    ASSERT_GE(y.size(), size_t(written.frames));
    // The board's dark level and light in every frame, not zeros.
    for (int f = 0; f < written.frames; ++f) EXPECT_GT(y[f], 100.0f) << f;
}

}  // namespace
#endif
