// The peaks of the first run's unit's room light through Peak Detection: the widths in the saved trace's peak
// section against a half-height measurement of the saved spectrum written out here, the peak table while
// some of the lines saturate, and the peaks the table lists with the search's defaults: the lines, not the
// noise.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <cstdint>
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
#include "plat/NumberText.h"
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

// Normal deviates of the test's own (xorshift64 and Box-Muller), the same on every standard library.
class Deviates {
  public:
    double Next() {
        const double u1 = (double(Bits() >> 11) + 0.5) / 9007199254740992.0;
        const double u2 = (double(Bits() >> 11) + 0.5) / 9007199254740992.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

  private:
    uint64_t Bits() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    uint64_t state = 0x9E3779B97F4A7C15ull;
};

struct TableRow {
    double nm = 0, amplitude = 0;
};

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
    // "Peak Detection..." on `trace` as it comes (no dead band, no threshold), with a table of `rows` peaks
    // at their maxima ("Peak Wavelength").
    void DetectPeaksWithItsDefaults(int trace, int rows) {
        answer = [trace, rows](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CPeakDetectionDlg&>(d);
            dialog.InitDialog();
            dialog.m_LabelSizeEdit->setText("50");
            dialog.m_TableRowsEdit->setText(QString::number(rows));
            dialog.m_TraceEdit->setText(QString::number(trace));
            dialog.m_Method->setCurrentIndex(0);
            dialog.OnOK();
            return dialog.Result();
        };
        ASSERT_TRUE(view->OnCmdMsg(ID_PEAK_DETECTION));
    }
    // The filled rows of the peak table: wavelength and amplitude.
    std::vector<TableRow> Listed(int rows) const {
        const ChartHandle chart = view->Chart();
        ChartSetInt(chart, chartprop::TableSelector, 0);
        std::vector<TableRow> listed;
        for (int row = 1; row <= rows; ++row) {
            const std::string nm = ChartGetCell(chart, chartprop::TableCells, row, 0);
            if (nm.find_first_not_of(' ') == std::string::npos) continue;
            listed.push_back({std::stod(nm), std::stod(ChartGetCell(chart, chartprop::TableCells, row, 1))});
        }
        return listed;
    }
    // Opens a trace of `y` on the live trace's axis into the view, as a saved file; its trace number.
    int OpenTrace(const std::vector<double>& y, const std::string& name) {
        const float* x = view->GetTraceX(0);
        std::string text;
        for (size_t i = 0; i < y.size(); ++i) text += plat::CrtFormat("%.9g\t%.9g\n", double(x[i]), y[i]);
        const std::string path = home / name;
        plat::testing::WriteTextFile(path, text);
        const std::vector<std::string> names{path};
        int last = 0;
        EXPECT_TRUE(view->ManualFileOpenTrace(&names, &last));
        const int traces = ChartGetInt(view->Chart(), chartprop::Subsets);
        view->CountTracesUpTo(traces);
        return traces - 1;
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

// The unit's axis is uneven, so the search reads the spectrum drawn as straight lines between its points on
// 16,380 evenly spaced points from its first wavelength to its last: the highest of those within 1 nm of
// `nm`.
double HighestOnTheGrid(const std::vector<float>& x, const std::vector<double>& y, double nm) {
    // The grid in single precision, as the axis is held.
    const float step = (x.back() - x.front()) / 16379.0f;
    double highest = -1e30;
    size_t i = 0;
    for (int g = 0; g < 16380; ++g) {
        const double at = g == 16379 ? x.back() : x.front() + float(g) * step;
        if (std::fabs(at - nm) > 1.0) continue;
        while (i + 2 < x.size() && x[i + 1] < at) ++i;
        const double value = y[i] + (y[i + 1] - y[i]) * (at - x[i]) / (double(x[i + 1]) - x[i]);
        highest = std::max(highest, value);
    }
    return highest;
}

// With the search's defaults (no dead band, no threshold) every rise of the noise is a candidate; the table
// lists the peaks that rise out of the trace's noise, highest first. One table: the room light (its ten lines
// listed, not the wiggles of about 15 counts on its continuum of 39,400 counts at 929-931 nm, which had taken
// the rows after the five highest lines), a lone line on flat noise, the noise alone, and a weak line of ten
// times the noise (on flat noise the search's 150 places are taken by 387 nm, before the line at 550 nm: the
// search goes on past them). Each listed amplitude is the spectrum's highest value within 1 nm of the row,
// read here.
TEST_F(RoomLightPeaks, TheTableListsTheLinesThatRiseOutOfTheNoise) {
    if (HasFatalFailure()) return;
    ScanSingle();
    if (HasFatalFailure()) return;
    const int points = view->CountTracePoints(0);
    ASSERT_GT(points, 2000);
    const std::vector<float> axis(view->GetTraceX(0), view->GetTraceX(0) + points);
    // Flat 1,000 counts with the unit's read noise (6 counts rms); a Gaussian line of the room light's width
    // (2.5 nm at half height) at 550 nm.
    constexpr double kFlat = 1000, kNoise = 6, kAt = 550;
    const auto synthetic = [&](double height) {
        Deviates deviates;
        std::vector<double> y(size_t(points), 0.0);
        const double sigma = kLineFwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
        for (int i = 0; i < points; ++i) {
            const double d = (axis[size_t(i)] - kAt) / sigma;
            // As the trace holds it, in single precision.
            y[size_t(i)] = float(kFlat + height * std::exp(-0.5 * d * d) + kNoise * deviates.Next());
        }
        return y;
    };
    const struct {
        const char* name;
        double height;  // of the synthetic line; below 0 the room light
        std::vector<double> lines;
    } cases[] = {
        {"the room light", -1, kRoomLines},
        {"a lone line on flat noise", 2000, {kAt}},
        {"flat noise", 0, {}},
        {"a weak line, ten times the noise", 10 * kNoise, {kAt}},
    };
    constexpr int kRows = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int trace = 0;
        std::vector<double> y(view->GetTraceY(0), view->GetTraceY(0) + points);
        if (c.height >= 0) {
            y = synthetic(c.height);
            trace = OpenTrace(y, std::string("synthetic") + std::to_string(int(c.height)) + ".dat");
        }
        DetectPeaksWithItsDefaults(trace, kRows);
        if (HasFatalFailure()) return;
        const std::vector<TableRow> listed = Listed(kRows);
        EXPECT_EQ(listed.size(), c.lines.size());
        for (double nm : c.lines) {
            EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                                    [&](const TableRow& r) { return std::fabs(r.nm - nm) < 1.0; }),
                      1)
                << nm;
        }
        for (size_t k = 0; k < listed.size(); ++k) {
            SCOPED_TRACE(listed[k].nm);
            EXPECT_TRUE(std::any_of(c.lines.begin(), c.lines.end(),
                                    [&](double nm) { return std::fabs(listed[k].nm - nm) < 1.0; }));
            EXPECT_NEAR(listed[k].amplitude, HighestOnTheGrid(axis, y, listed[k].nm),
                        5e-6 * std::fabs(listed[k].amplitude));
            if (k > 0) {
                EXPECT_LE(listed[k].amplitude, listed[k - 1].amplitude);
            }
        }
    }
}

}  // namespace

#endif
