// A trace saved with its peak and colour sections from the program over the first run's simulated unit: Peak
// Detection and CIE Colorimetry are turned on through their dialogs, the view scans the unit's room light,
// and the saved file holds the peaks the driver found on the saved spectrum and the light's colour values.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AnalysisBlocks.h"
#include "CalibrationEdition.h"
#include "ColorimetryDlgs.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "PeakDetectionDlg.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"
#include "TraceFile.h"
#include "ViewAnalysis.h"
#include "ui/Dialog.h"

namespace {

using plat::testing::ReadTextFile;

class SavedAnalysisSections : public ProgramOnSimulatedUnit {
  protected:
    void Assemble(ProgramParts& parts) override {
        AnalysisSeams seams;
        seams.runDialog = [this](ui::CDialog& d) { return answer(d); };
        AddCalibrationParts(parts, std::move(seams));
    }
    std::function<int(ui::CDialog&)> answer;
};

// The value after `key` and a tab on the line that starts with it.
double KeyedValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "\t");
    return at == std::string::npos ? NAN : std::stod(text.substr(at + key.size() + 2));
}

TEST_F(SavedAnalysisSections, PeaksAndColourOfTheUnitsLightAreWritten) {
    InstallUnit();
    if (HasFatalFailure()) return;
    StartProgram();
    if (HasFatalFailure()) return;
    answer = [](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CPeakDetectionDlg&>(d);
        dialog.InitDialog();
        dialog.m_OnlineBox->setChecked(true);
        dialog.OnOK();
        return dialog.Result();
    };
    ASSERT_TRUE(view->OnCmdMsg(ID_PEAK_DETECTION));
    answer = [](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CColorimetryDlg&>(d);
        dialog.InitDialog();
        dialog.m_OnlineBox->setChecked(true);
        dialog.OnOK();
        return dialog.Result();
    };
    ASSERT_TRUE(view->OnCmdMsg(ID_CIE_COLORIMETRY));

    ScanSingle();
    if (HasFatalFailure()) return;
    const std::string path = home / "lit.dat";
    view->SaveTraceFile(path, 0, 1, TraceSections{false, true, true, false}, "room light", false);
    const std::string text = ReadTextFile(path);

    // The saved spectrum, by wavelength as written.
    std::map<double, double> spectrum;
    {
        std::istringstream data(text.substr(text.find("**HeaderEnd**")));
        std::string line;
        std::getline(data, line);
        while (std::getline(data, line)) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos)
                spectrum[std::stod(line.substr(0, tab))] = std::stod(line.substr(tab + 1));
        }
    }
    ASSERT_GT(spectrum.size(), 1000u);

    // The peak table: the driver's peaks, each as high as the saved spectrum around it and above both its
    // boundaries.
    const size_t table = text.find("**Header3 Peak Table Data**");
    ASSERT_NE(table, std::string::npos) << text;
    const double count = KeyedValue(text.substr(table), "NumPeaks");
    ASSERT_GE(count, 1.0) << text.substr(table, 600);
    std::istringstream rows(text.substr(text.find("Peak No.", table)));
    std::string row;
    std::getline(rows, row);
    for (int i = 0; i < count && std::getline(rows, row); ++i) {
        std::istringstream cells(row);
        int number = -1;
        double wavelength = 0, value = 0, baseWav1 = 0, baseAmp1 = 0, baseWav2 = 0, baseAmp2 = 0;
        cells >> number >> wavelength >> value >> baseWav1 >> baseAmp1 >> baseWav2 >> baseAmp2;
        EXPECT_EQ(number, i);
        double low = INFINITY, high = -INFINITY;
        for (auto at = spectrum.lower_bound(wavelength - 0.5); at != spectrum.upper_bound(wavelength + 0.5);
             ++at) {
            low = std::min(low, at->second);
            high = std::max(high, at->second);
        }
        EXPECT_LE(value, high * 1.001) << row;
        EXPECT_GE(value, low) << row;
        EXPECT_GE(value, baseAmp1) << row;
        EXPECT_GE(value, baseAmp2) << row;
    }

    // The colour section: the light's chromaticity, a point inside the diagram.
    const size_t colour = text.find("**Header2 Colorimery Data**");
    ASSERT_NE(colour, std::string::npos) << text;
    const std::string section = text.substr(colour);
    const double x = KeyedValue(section, "chr_x"), y = KeyedValue(section, "chr_y");
    EXPECT_GT(x, 0.05) << section.substr(0, 800);
    EXPECT_GT(y, 0.05);
    EXPECT_LT(x + y, 1.0);
    EXPECT_GT(KeyedValue(section, "cie_Y"), 0.0);
}

// Peak Detection with a Peak Threshold and the default derivative search of slope 0: the unit's counts are
// whole numbers, so its noise has flat steps where two pixels read the same; the search goes on past them to
// the room light's lines, and keeps the peaks above the threshold.
TEST_F(SavedAnalysisSections, PeakThresholdKeepsThePeaksAboveItAcrossTheSpectrum) {
    InstallUnit();
    if (HasFatalFailure()) return;
    StartProgram();
    if (HasFatalFailure()) return;
    ScanSingle();
    if (HasFatalFailure()) return;
    struct Case {
        float threshold;
        std::vector<double> lines;  // mercury lines of the room light that stand above it
    };
    const Case cases[] = {{2000.0f, {}}, {10000.0f, {404.66, 435.83}}};
    for (const Case& c : cases) {
        answer = [&c](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CPeakDetectionDlg&>(d);
            dialog.InitDialog();
            dialog.m_PeakThresholdEdit->setText(QString::number(c.threshold));
            dialog.OnOK();
            return dialog.Result();
        };
        ASSERT_TRUE(view->OnCmdMsg(ID_PEAK_DETECTION));
        const PeakBlock& block = *view->Extension()->Peaks();
        ASSERT_EQ(block.BaseType, 0) << "the derivative search";
        ASSERT_GT(block.NumPeaks, 0) << c.threshold;
        for (int k = 0; k < block.NumPeaks; ++k)
            EXPECT_GT(block.peaks[k].values[peakfield::PeakValue], c.threshold) << c.threshold << " peak " << k;
        for (double line : c.lines) {
            const bool found = std::any_of(block.peaks.begin(), block.peaks.begin() + block.NumPeaks, [&](auto& p) {
                return std::fabs(p.values[peakfield::WaveLength] - line) < 0.5;
            });
            EXPECT_TRUE(found) << c.threshold << ": the line at " << line;
        }
    }
}

}  // namespace
#endif
