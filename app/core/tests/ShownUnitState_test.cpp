// What the program shows of the unit on the first run's simulated unit, through its menu commands and dialogs:
// the Raman shift axis of a known line, the processing that "Revert (No Processing)" ends, and the unit of
// the stored spectra saved from it.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG) && defined(LUMO_DEFAULT_SETUP_DIR)
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <thread>

#include "AcquisitionSettingDlgs.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "NextDialog.h"
#include "ProcessingDlgs.h"
#include "Resource.h"
#include "SimulatedProgram.h"
#include "TraceFile.h"
#include "TriggerModeDlg.h"
#include "ViewOptionDlgs.h"
#include "plat/NumberText.h"
#include "plat/Com.h"
#include "sim/Instruments.h"

namespace {

constexpr const char* kWaitingForTrigger = "Waiting for external trigger sensor...";

class ShownUnitState : public SimulatedProgramFixture {
  protected:
    // The unit the first run installs, looking at `light` instead of its room light, its lamp dark.
    void StartLookingAt(const std::string& light) {
        ClearQuitRequest();
        InstallUnit();
        if (HasFatalFailure()) return;
        plat::testing::WriteTextFile(home / "sim/units.ini", UnitWithoutLight() + "LampCountsPerSecond=0\r\n" + light);
        sim::Instruments::Get().Reload();
        StartProgram();
    }
    void ScanSingle() {
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int i = 0; i < 1000 && frame->ScanTimer(); ++i) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(frame->ScanTimer(), 0u) << "the scan did not end";
    }
    void Ticks(int n) {
        for (int i = 0; i < n && frame->ScanTimer(); ++i) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
        }
    }
    // The simulated unit delivers in real time: a loaded machine may need more than a few ticks.
    bool TickUntil(const std::string& status) {
        for (int i = 0; i < 1000 && frame->ScanTimer(); ++i) {
            Ticks(1);
            if (frame->GetPaneText(kMessagePane) == status) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the status is \"" << frame->GetPaneText(kMessagePane) << "\", not \"" << status << "\"";
        return false;
    }
    // The x of trace 0's highest point.
    float PeakX() const {
        const int n = view->CountTracePoints(0);
        const float* y = view->GetTraceY(0);
        return view->GetTraceX(0)[std::max_element(y, y + n) - y];
    }
};

// A line at 550 nm under a 532 nm laser stands 1e7/532 - 1e7/550 = 615.2 cm-1 above the laser line, and the
// unit's 200.44 nm end at 1e7/532 - 1e7/200.44 = -31093.8 cm-1; the dialog shows the laser it was given.
TEST_F(ShownUnitState, RamanShiftOfALineIsItsWavenumberBelowTheLasers) {
    StartLookingAt("SceneLineCountsPerSecond=300000\r\nSceneLinesNm=550\r\n");
    if (HasFatalFailure()) return;
    ScanSingle();
    ASSERT_NEAR(PeakX(), 550.0, 0.5);
    const float firstNm = view->GetTraceX(0)[0];
    NextDialog<CWavelengthUnitsDlg> raman([](CWavelengthUnitsDlg& d) {
        for (QRadioButton* r : d.findChildren<QRadioButton*>())
            if (r->text() == "Raman Shift (cm-1)") r->setChecked(true);
        d.m_WavelengthEdit->setText("532");
        d.OnChangeWavelength();
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
    ASSERT_TRUE(raman.Shown());
    ScanSingle();
    // Half a pixel of this unit near 550 nm is some 7 cm-1.
    EXPECT_NEAR(PeakX(), 1e7 / 532.0 - 1e7 / 550.0, 8.0);
    EXPECT_NEAR(view->GetTraceX(0)[0], 1e7 / 532.0 - 1e7 / firstNm, 1.0);

    std::string shownLaser;
    NextDialog<CWavelengthUnitsDlg> look([&](CWavelengthUnitsDlg& d) {
        shownLaser = d.m_WavelengthEdit->text().toStdString();
        d.OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
    EXPECT_NEAR(std::stod(shownLaser), 532.0, 0.01);
}

// Savitzky-Golay smoothing set with Derivative... (online, in the driver, and in the view) zeroes the spectrum's
// ends; "Revert (No Processing)" ends it, so the spectra that follow come as measured.
TEST_F(ShownUnitState, RevertNoProcessingEndsTheSmoothingOfTheSpectraThatFollow) {
    StartLookingAt("SceneCountsPerSecond=100000\r\n");
    if (HasFatalFailure()) return;
    ScanSingle();
    NextDialog<CSavGolDlg> smooth([](CSavGolDlg& d) {
        d.MethodBox()->setCurrentIndex(1);
        d.PointsEdit()->setText("25");
        d.OnlineBox()->setChecked(true);
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    ASSERT_TRUE(smooth.Shown());
    const DriverTable& t = *view->ViewDriver(0);
    int kind = 0, points = 0, enable = 0;
    t.Call(&DriverTable::VRN_GetSavGolay, &kind, &points, &enable);
    ASSERT_EQ(enable, 1);
    ScanSingle();
    ASSERT_EQ(view->GetTraceY(0)[0], 0.0f) << "the smoothed spectrum's ends";

    ASSERT_TRUE(frame->SendCommand(ID_REVERT));
    t.Call(&DriverTable::VRN_GetSavGolay, &kind, &points, &enable);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(view->DerivativeOrder(), -1);
    ScanSingle();
    EXPECT_GT(view->GetTraceY(0)[0], 1000.0f);
}

// The background and the reference the unit stores are counts whatever unit the view shows: shown from the
// unit and saved as SPC files while the view shows absorbance, their y type is the counts' (raw counts, and
// counts less the background), not absorbance's (2).
TEST_F(ShownUnitState, StoredBackgroundAndReferenceAreSavedAsCounts) {
    ASSERT_TRUE(RegisterSpectrumFileLibrary());
    ASSERT_EQ(plat::CoInitialize(nullptr), plat::S_OK);
    StartLookingAt("SceneCountsPerSecond=100000\r\n");
    if (HasFatalFailure()) return;
    frame->SetAutoShutter(1);
    ScanSingle();
    ASSERT_EQ(frame->OnAcquireBackground(), 1);
    ASSERT_EQ(frame->OnAcquireReference(), 1);
    SetCalUnits(*view, 3, false);
    const struct {
        int array;
        int yType;
    } arrays[] = {{0, 0}, {1, 4}};
    for (const auto& a : arrays) {
        SCOPED_TRACE(a.array);
        NextDialog<CInternalArrayDlg> choose([&](CInternalArrayDlg& d) {
            d.Radio(a.array)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SHOW_INTERNAL_ARRAY));
        ASSERT_TRUE(choose.Shown());
        const std::string path = home / plat::CrtFormat("array%d.spc", a.array);
        view->SaveTraceFile(path, view->TraceCount() - 1, 1, TraceSections{}, "", true);
        const std::string image = plat::testing::ReadTextFile(path);
        ASSERT_GT(image.size(), 512u);
        EXPECT_EQ(image[1], 'K');
        EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(image[29])), a.yType);
    }
    ForgetTakenRefBg(*app);
    app->CloseAllDocuments(true);
    app.reset();
    plat::CoUninitialize();
}

// With the external trigger sensor on, the scan says it waits for the trigger while none came, keeps the trace
// it shows, and takes the sample the trigger brings; the next sample waits for the next trigger.
TEST_F(ShownUnitState, ScanWithTheTriggerSensorWaitsForEachTrigger) {
    StartLookingAt("SceneCountsPerSecond=100000\r\n");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->SendCommand(ID_USE_EXT_TRIGGER_SENSOR));
    ASSERT_EQ(frame->QueryCommandUI(ID_USE_EXT_TRIGGER_SENSOR).checked, 1);
    const std::vector<float> shown(view->GetTraceY(0), view->GetTraceY(0) + view->CountTracePoints(0));
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    Ticks(20);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), kWaitingForTrigger);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), view->GetTraceY(0)));

    sim::Instruments::Get().UsbUnit(0)->ExternalTrigger();
    ASSERT_TRUE(TickUntil("Sample Complete"));
    EXPECT_GT(view->GetTraceY(0)[view->CountTracePoints(0) / 2], 5000.0f) << "the lit spectrum";
    ASSERT_TRUE(TickUntil(kWaitingForTrigger));
    ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));
    // Stop says that the wait ended without a sample.
    EXPECT_EQ(frame->GetPaneText(kMessagePane),
              "Scan stopped while it waited for the trigger sensor: no sample was taken.");
}

// A high-speed unit is given the sensor by Trigger Mode... (external, fill buffer): the scan says it waits until
// the unit sends a frame, and the frame that comes completes a sample.
TEST_F(ShownUnitState, HighSpeedUnitWaitsForItsTriggerSensorAndTakesTheFrameItSends) {
    StartLookingAt("SceneCountsPerSecond=100000\r\nHighSpeed=1\r\n");
    if (HasFatalFailure()) return;
    NextDialog<CLinearTriggerModeDlg> external([](CLinearTriggerModeDlg& d) {
        d.TriggerRadio(1)->setChecked(true);
        d.BufferRadio(1)->setChecked(true);
        d.ClockingRadio(0)->setChecked(true);
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_TRIGGER_MODE));
    ASSERT_TRUE(external.Shown());
    ASSERT_EQ(frame->QueryCommandUI(ID_USE_EXT_TRIGGER_SENSOR).checked, 1);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    // However soon the frame comes, nothing but the wait is said before it.
    std::string said;
    for (int i = 0; i < 1000 && frame->ScanTimer() && said != "Sample Complete"; ++i) {
        Ticks(1);
        said = frame->GetPaneText(kMessagePane);
        if (said != "Sample Complete") {
            ASSERT_EQ(said, kWaitingForTrigger);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(said, "Sample Complete");
    ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));
}

// Temperatures the unit has no sensor for leave their panes empty: this area unit reads only its detector's, in
// the scan's status updates as in those of the status timer.
TEST_F(ShownUnitState, AreaUnitShowsOnlyTheTemperaturesItMeasures) {
    ClearQuitRequest();
    InstallUnit();
    if (HasFatalFailure()) return;
    const std::string area = "DetectorType=1\r\nEPLDRev=QZ20050614 AREA1024x64USB2\r\nNumPix=1024\r\n";
    std::string setup = plat::testing::ReadTextFile(home / "default.stp");
    for (const char* key : {"\nDetectorType=", "\nEPLDRev=", "\nNumPix="}) {
        const size_t at = setup.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        setup.erase(at + 1, setup.find('\n', at + 1) - at);
    }
    setup.insert(setup.find("[ReadOnly]\r\n") + 12, area);
    plat::testing::WriteTextFile(home / "default.stp", setup);
    plat::testing::WriteTextFile(home / "sim/units.ini", UnitWithoutLight() + area);
    sim::Instruments::Get().Reload();
    StartProgram();
    if (HasFatalFailure()) return;
    ScanSingle();
    frame->OnTimer(kStatusTimer);
    EXPECT_EQ(frame->GetPaneText(2).rfind("ArrayC: ", 0), 0u) << frame->GetPaneText(2);
    for (int pane : {1, 3, 4}) EXPECT_EQ(frame->GetPaneText(pane), "") << pane;
}

}  // namespace
#endif
