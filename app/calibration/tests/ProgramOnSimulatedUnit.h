#pragma once
// The whole program on the first run's simulated unit, with its calibration and analysis parts assembled the
// way main() assembles them and its calibration version set.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CalibrateDlg.h"
#include "CalibrationEdition.h"
#include "CalibrationMenu.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "PeakRecords.h"
#include "Resource.h"
#include "SimulatedProgram.h"
#include "TraceFile.h"
#include "ViewAnalysis.h"
#include "plat/Profile.h"

class ProgramOnSimulatedUnit : public SimulatedProgramFixture {
  protected:
    void Assemble(ProgramParts& parts) override { AddCalibrationParts(parts); }
    void Configure() override {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "Calversion", 100);
    }
    // Installs the first run's unit as it comes and starts the program on it; false on a fatal failure.
    bool StartOnInstalledUnit() {
        InstallUnit();
        if (HasFatalFailure()) return false;
        StartProgram();
        return !HasFatalFailure();
    }
    // Scan Single, its timer run on the manual clock until the spectrum is in.
    void ScanSingle() {
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int tick = 0; tick < 50 && frame->ScanTimer(); ++tick) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
        }
        ASSERT_EQ(frame->ScanTimer(), 0u);
    }
    // The device's wavelength of each pixel.
    std::vector<float> DriverAxis() const {
        std::vector<float> axis(16384);
        int count = 0;
        view->ViewDriver(0)->VRN_GetInternalArray(reinterpret_cast<int*>(axis.data()), &count, 3, nullptr);
        axis.resize(size_t(std::clamp(count, 0, 16384)));
        return axis;
    }
    // Automatic calibration from the menu, `act` done in its dialog as a user does; Cancel after it when the
    // dialog is still open.
    void InAutomaticCalibration(const std::function<void(CCalibrateDlg&)>& act) {
        QTimer::singleShot(0, [&] {
            auto* dlg = dynamic_cast<CCalibrateDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            act(*dlg);
            if (dlg->isVisible()) dlg->OnCancel();
        });
        EXPECT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
    }
    // Automatic calibration from the menu, its dialog walked as a user does with the source's lines: Get Lines
    // from Source (each text it shows confirmed), then Calibrate, or Cancel. The number of lines it got.
    size_t AutomaticCalibrationFromLines(bool calibrate = true) {
        size_t points = 0;
        InAutomaticCalibration([&](CCalibrateDlg& dlg) {
            dlg.showText = [](const std::string&, std::string&) { return true; };
            dlg.OnGetLines();
            points = CalibrateKept().lines.points.size();
            if (calibrate) dlg.OnCalibrate();
        });
        return points;
    }
    // Automatic calibration from the menu with the unit type `unitType` chosen in its dialog, then Revert to
    // Pixels: the unit's axis becomes its pixel numbers. `descriptor` answers the chooser that comes while no
    // descriptor folder is remembered. The assembly the dialog showed for the unit type.
    std::string RevertToPixels(const std::string& descriptor, const char* unitType) {
        CalibrateKept() = CalibrateDlgKept{};
        prompts.ExpectFile(descriptor).ExpectMessage(CCalibrateDlg::kRevertQuestion, plat::IDYES);
        std::string assem;
        InAutomaticCalibration([&](CCalibrateDlg& dlg) {
            const int type = dlg.UnitTypes()->findText(unitType);
            ASSERT_GE(type, 0);
            dlg.UnitTypes()->setCurrentIndex(type);
            dlg.OnSelectUnitType(type);
            assem = dlg.Assem()->text().toStdString();
            dlg.OnRevert();
        });
        prompts.VerifyAllShown();
        return assem;
    }
    // The internal source on, its spectrum under the room light scanned and saved as the unit's mercury-argon
    // trace beside its setup, with the peak search it is read with: Get Lines from Source finds its lines.
    void SaveInternalSourceTrace() {
        auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
        ASSERT_NE(analysis, nullptr);
        ASSERT_TRUE(frame->SendCommand(ID_AUTOCAL_SOURCE_ON));
        ScanSingle();
        analysis->m_PeakPositionMode = int(calibration::PeakPositionMode::FwhmCentre);
        view->SaveTraceFile(home / "defaulthg.0", 0, 1, TraceSections{}, "HgAr", false);
        const std::string setup = home / "defaulthg.stp";
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "BaseLevel", "2000", setup.c_str()));
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "BaselineType", "0", setup.c_str()));
    }
};

// The same program, started on the unit as installed, with one spectrum of its room light scanned.
class ScannedInstalledUnit : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override {
        if (!StartOnInstalledUnit()) return;
        ScanSingle();
    }
};
