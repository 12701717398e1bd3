#pragma once
// The whole program on the first run's simulated unit, with its calibration and analysis parts assembled the
// way main() assembles them and its calibration version set.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "CalibrateDlg.h"
#include "CalibrationEdition.h"
#include "CalibrationMenu.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "Resource.h"
#include "SimulatedProgram.h"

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
    // Automatic calibration from the menu, its dialog walked as a user does with the source's lines: Get Lines
    // from Source (each text it shows confirmed), then Calibrate, or Cancel. The number of lines it got.
    size_t AutomaticCalibrationFromLines(bool calibrate = true) {
        size_t points = 0;
        QTimer::singleShot(0, [&] {
            auto* dlg = dynamic_cast<CCalibrateDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->showText = [](const std::string&, std::string&) { return true; };
            dlg->OnGetLines();
            points = CalibrateKept().lines.points.size();
            if (calibrate) {
                dlg->OnCalibrate();
            } else {
                dlg->OnCancel();
            }
        });
        EXPECT_TRUE(frame->SendCommand(ID_AUTOMATIC_CALIBRATION));
        return points;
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
