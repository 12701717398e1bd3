// "Manual" calibration on the unit a first run installs, its room light seen on the calibrated nm axis: the user
// finds the peaks, names the 404.66 nm mercury line, and lets the dialog pair the HgAr table with the other
// peaks. The light has lines the table does not hold (487.7, 542.4, 707 nm...), so some pairs are wrong; the
// fit says so before anything is written or applied.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "CalibrationMenu.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ManualCalDlg.h"
#include "PeakDetectionDlg.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"

namespace {

using namespace calibration;

class ManualCalibrationOnUnit : public ScannedInstalledUnit {
  protected:
    // Analysis > Peak Detection... with a slope search that finds the lines, not the noise.
    void DetectPeaks() {
        QTimer::singleShot(0, [] {
            auto* dlg = dynamic_cast<CPeakDetectionDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->m_BaselineGroup[0]->setChecked(true);
            dlg->m_DyDxEdit->setText("2000");
            dlg->m_PeakThresholdEdit->setText("5000");
            dlg->m_LabelSizeEdit->setText("20");
            dlg->OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_PEAK_DETECTION));
    }
    std::vector<float> DriverAxis() const {
        std::vector<float> axis(16384);
        int count = 0;
        view->ViewDriver(0)->VRN_GetInternalArray(reinterpret_cast<int*>(axis.data()), &count, 3, nullptr);
        axis.resize(size_t(std::clamp(count, 0, 16384)));
        return axis;
    }
};

// The index of the combo entry "%i - %.6f" whose value lies nearest `value`.
int Nearest(const QComboBox& combo, double value) {
    int best = -1;
    double distance = 1e9;
    for (int i = 0; i < combo.count(); ++i) {
        const std::string text = combo.itemText(i).toStdString();
        const double v = std::atof(text.c_str() + text.find(" - ") + 3);
        if (std::fabs(v - value) < distance) {
            distance = std::fabs(v - value);
            best = i;
        }
    }
    return best;
}

TEST_F(ManualCalibrationOnUnit, WrongPairsOfTheRoomLightAreReportedBeforeAnythingIsWritten) {
    DetectPeaks();
    const std::vector<float> axisBefore = DriverAxis();
    ASSERT_FALSE(axisBefore.empty());
    ManualKept() = ManualCalKept{};
    prompts.ExpectMessage("These lines lie more than a pixel from the fit:\n", plat::IDNO);
    std::string pairs;
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CManualCalDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->showText = [&](const std::string& caption, std::string& text) {
            if (caption == "View / Edit Lines") pairs = text;
            return true;
        };
        ASSERT_EQ(dlg->Sources()->currentIndex(), 0) << "HgAr";
        const int peak = Nearest(*dlg->Peaks(), 404.66), line = Nearest(*dlg->Lines(), 404.66);
        dlg->Peaks()->setCurrentIndex(peak);
        dlg->OnSelectPeak(peak);
        dlg->Lines()->setCurrentIndex(line);
        dlg->OnSelectLine(line);
        dlg->OnGetLines();
        dlg->OnCalibrate();
        dlg->OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
    prompts.VerifyAllShown();
    // The walk pairs lines of the light that the table lacks (706.9 nm with argon's 696.54, 763.6 with 750.39);
    // with so few pairs the fit bends towards them, so which line lands beyond a pixel depends on the light's
    // noise - but some line does, and nothing is written or applied before the user says so.
    EXPECT_NE(pairs.find("\t696.539978\tUsed"), std::string::npos) << pairs;
    ASSERT_FALSE(prompts.Seen().empty());
    const std::string warning = prompts.Seen().back().text;
    EXPECT_NE(warning.find(" nm: error "), std::string::npos) << warning << pairs;
    EXPECT_EQ(DriverAxis(), axisBefore);
    EXPECT_FALSE(std::filesystem::exists(home / "defaulta.out"));
    EXPECT_FALSE(std::filesystem::exists(home / "defaulta.cal"));
}

}  // namespace
#endif
