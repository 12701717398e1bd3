// The peaks of the first run's unit's room light through Peak Detection: the widths in the saved trace's peak
// section against a half-height measurement of the saved spectrum written out here, and the peak table while
// some of the lines saturate.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceSettingsCommands.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "PeakDetectionDlg.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"
#include "TraceFile.h"
#include "chart/ChartProperties.h"
#include "ui/Dialog.h"

namespace {

using plat::testing::ReadTextFile;

// The room light's lines (the unit's description), each 2.5 nm wide; 542.4 and 546.074 overlap.
const std::vector<double> kRoomLines{404.656, 435.833, 487.7, 542.4, 546.074,
                                     587.6,   611.6,   631.1, 707.0, 763.5};
constexpr double kLineFwhm = 2.5;

struct SavedPeak {
    double wavelength = 0, fwhm = 0, left = 0, right = 0;
};

struct SavedTrace {
    std::vector<double> x, y;
    std::vector<SavedPeak> peaks;
};

SavedTrace ReadSaved(const std::string& text) {
    SavedTrace t;
    std::istringstream data(text.substr(text.find("**HeaderEnd**")));
    std::string line;
    std::getline(data, line);
    double x = 0, y = 0;
    while (data >> x >> y) t.x.push_back(x), t.y.push_back(y);
    const size_t title = text.find("Peak No.");
    if (title == std::string::npos) return t;
    std::istringstream rows(text.substr(title));
    std::getline(rows, line);
    while (std::getline(rows, line)) {
        std::istringstream cells(line);
        std::vector<double> v;
        double value = 0;
        while (cells >> value) v.push_back(value);
        // "Peak No.", WaveLength, PeakValue, BaseWav1, BaseAmp1, BaseWav2, BaseAmp2, FWHM, FWHMWav1,
        // FWHMAmp1, FWHMWav2, ...
        if (v.size() < 11) break;
        t.peaks.push_back({v[1], v[7], v[8], v[10]});
    }
    return t;
}

// The half-height width of the line at `nm`, measured on the spectrum by hand: its top is the highest point
// within 1 nm; its feet the lowest points between the top and the neighbouring lines' tops (15 nm out where
// there is none); the level half way between the top and the higher foot; from the top outward, each crossing
// interpolated linearly between the last point at or above the level and the first below it.
SavedPeak HalfHeightByHand(const SavedTrace& t, double nm) {
    const auto index = [&](double at) {
        return static_cast<size_t>(std::lower_bound(t.x.begin(), t.x.end(), at) - t.x.begin());
    };
    size_t top = index(nm - 1.0);
    for (size_t i = top; i < index(nm + 1.0); ++i)
        if (t.y[i] > t.y[top]) top = i;
    const auto previous =
        std::find_if(kRoomLines.rbegin(), kRoomLines.rend(), [&](double l) { return l < nm; });
    const auto next = std::find_if(kRoomLines.begin(), kRoomLines.end(), [&](double l) { return l > nm; });
    const size_t from = index(previous == kRoomLines.rend() ? nm - 15.0 : *previous);
    const size_t to = std::min(index(next == kRoomLines.end() ? nm + 15.0 : *next), t.x.size() - 1);
    const double leftFoot = *std::min_element(t.y.begin() + long(from), t.y.begin() + long(top) + 1);
    const double rightFoot = *std::min_element(t.y.begin() + long(top), t.y.begin() + long(to) + 1);
    const double level = (t.y[top] + std::max(leftFoot, rightFoot)) / 2.0;
    size_t l = top, r = top;
    while (t.y[l - 1] >= level) --l;
    while (t.y[r + 1] >= level) ++r;
    const auto cross = [&](size_t above, size_t below) {
        return t.x[above] + (t.x[below] - t.x[above]) * (t.y[above] - level) / (t.y[above] - t.y[below]);
    };
    SavedPeak p;
    p.wavelength = t.x[top];
    p.left = cross(l, l - 1);
    p.right = cross(r, r + 1);
    p.fwhm = p.right - p.left;
    return p;
}

class RoomLightPeaks : public ProgramOnSimulatedUnit {
  protected:
    void Assemble(ProgramParts& parts) override {
        AnalysisSeams seams;
        seams.runDialog = [this](ui::CDialog& d) { return answer(d); };
        AddCalibrationParts(parts, std::move(seams));
    }
    void SetUp() override { StartOnInstalledUnit(); }
    // "Peak Detection..." with a threshold above the unit's dark level and a table of `rows` peaks.
    void DetectPeaks(int rows) {
        answer = [rows](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CPeakDetectionDlg&>(d);
            dialog.InitDialog();
            dialog.m_PeakThresholdEdit->setText("2000");
            dialog.m_LabelSizeEdit->setText("50");
            dialog.m_TableRowsEdit->setText(QString::number(rows));
            dialog.OnOK();
            return dialog.Result();
        };
        ASSERT_TRUE(view->OnCmdMsg(ID_PEAK_DETECTION));
    }
    std::function<int(ui::CDialog&)> answer;
};

// Each line's FWHM and its crossings FWHMWav1 and FWHMWav2 in the saved header are those measured by hand on
// the saved spectrum; a line on its own reads its 2.5 nm within the sampling (0.44 nm a pixel: linear
// interpolation at half height reads at most 0.015 nm off) and the noise. The two overlapping lines are
// measured above the valley between them, narrower, as by hand.
TEST_F(RoomLightPeaks, SavedWidthsAreTheLinesHalfHeightWidths) {
    if (HasFatalFailure()) return;
    ScanSingle();
    if (HasFatalFailure()) return;
    DetectPeaks(0);
    if (HasFatalFailure()) return;
    const std::string path = home / "room.dat";
    view->SaveTraceFile(path, 0, 1, TraceSections{false, true, false, false}, "room light", false);
    const SavedTrace saved = ReadSaved(ReadTextFile(path));
    ASSERT_GT(saved.x.size(), 2000u);
    ASSERT_FALSE(saved.peaks.empty());
    for (double nm : kRoomLines) {
        SCOPED_TRACE(nm);
        const SavedPeak expected = HalfHeightByHand(saved, nm);
        const auto found = std::find_if(saved.peaks.begin(), saved.peaks.end(), [&](const SavedPeak& p) {
            return std::fabs(p.wavelength - nm) < 1.0;
        });
        ASSERT_NE(found, saved.peaks.end());
        EXPECT_NEAR(found->fwhm, expected.fwhm, 0.02);
        EXPECT_NEAR(found->left, expected.left, 0.02);
        EXPECT_NEAR(found->right, expected.right, 0.02);
        const bool overlapped = nm == 542.4 || nm == 546.074;
        if (!overlapped) {
            EXPECT_NEAR(found->fwhm, kLineFwhm, 0.05);
        }
    }
}

// Scanned 1.36 times as long as the first spectrum, the two highest lines (707.0 and 763.5 nm) pass the top
// of the counts and the others stay below it: the table lists the lines below the limit, not the clipped
// ones. At the first spectrum's time nothing saturates and every line is listed.
TEST_F(RoomLightPeaks, APeakTableBesideSaturatedLinesListsTheOthers) {
    if (HasFatalFailure()) return;
    constexpr int kRows = 12;
    const float time = view->CurrentDevice()->IntegrationTime;
    const struct {
        float factor;
        bool saturated;
    } cases[] = {{1.0f, false}, {1.36f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        SetIntegrationTime(*view, time * c.factor);
        ScanSingle();
        if (HasFatalFailure()) return;
        ASSERT_EQ(frame->Saturated(), c.saturated);
        DetectPeaks(kRows);
        if (HasFatalFailure()) return;
        const ChartHandle chart = view->Chart();
        ChartSetInt(chart, chartprop::TableSelector, 0);
        std::vector<double> listed;
        for (int row = 1; row <= kRows; ++row) {
            const std::string cell = ChartGetCell(chart, chartprop::TableCells, row, 0);
            if (cell.find_first_not_of(' ') != std::string::npos) listed.push_back(std::stod(cell));
        }
        const auto isListed = [&](double nm) {
            return std::any_of(listed.begin(), listed.end(),
                               [&](double w) { return std::fabs(w - nm) < 1.0; });
        };
        for (double nm : {587.6, 611.6, 631.1}) EXPECT_TRUE(isListed(nm)) << nm;
        for (double nm : {707.0, 763.5}) EXPECT_EQ(isListed(nm), !c.saturated) << nm;
    }
}

}  // namespace

#endif
