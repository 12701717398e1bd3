// Peak labels and the peak table in the program over the first run's simulated unit: they stand on the trace
// whose peaks they name, found again when its data changes, and go when the trace does.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "PeakDetectionDlg.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"
#include "ViewAnalysis.h"
#include "ViewOptionDlgs.h"
#include "chart/ChartProperties.h"
#include "ui/Dialog.h"

namespace {

constexpr int kLabels = 8, kTableRows = 5;

class PeakLabels : public ProgramOnSimulatedUnit {
  protected:
    void Assemble(ProgramParts& parts) override {
        AnalysisSeams seams;
        seams.runDialog = [this](ui::CDialog& d) { return answer(d); };
        AddCalibrationParts(parts, std::move(seams));
    }
    void SetUp() override { StartOnInstalledUnit(); }
    // "Peak Detection..." on `trace`: labels and a table of the highest peaks, placed by `method` (0 the
    // peak, 3 the Gaussian top).
    void DetectPeaks(int trace, int method = 0) {
        answer = [trace, method](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CPeakDetectionDlg&>(d);
            dialog.InitDialog();
            dialog.m_TraceEdit->setText(QString::number(trace));
            dialog.m_Method->setCurrentIndex(method);
            dialog.m_PeakThresholdEdit->setText("2000");
            dialog.m_LabelCountEdit->setText(QString::number(kLabels));
            dialog.m_LabelSizeEdit->setText("50");
            dialog.m_TableRowsEdit->setText(QString::number(kTableRows));
            dialog.OnOK();
            return dialog.Result();
        };
        ASSERT_TRUE(view->OnCmdMsg(ID_PEAK_DETECTION));
    }
    // The labels and table rows shown; each must be a point of `trace` as it is now.
    int ShownOn(int trace) {
        const ChartHandle c = view->Chart();
        const float* x = view->GetTraceX(trace);
        const float* y = view->GetTraceY(trace);
        const int points = view->CountTracePoints(trace);
        // A label stands at a peak of the trace: the trace's highest point within a nanometre is as high,
        // within what the peak search's fit moves it.
        const auto onTrace = [&](double wx, double wy) {
            double top = -1e30;
            for (int i = 0; i < points; ++i)
                if (std::fabs(x[i] - wx) <= 1.0) top = std::max(top, static_cast<double>(y[i]));
            return std::fabs(top - wy) <= 0.03 * std::fabs(wy);
        };
        int shown = 0;
        for (int i = 0; i < kLabels; ++i) {
            if (ChartGetIndexedString(c, chartprop::LabelText, i).empty()) continue;
            ++shown;
            EXPECT_TRUE(onTrace(ChartGetIndexedDouble(c, chartprop::LabelX, i),
                                ChartGetIndexedDouble(c, chartprop::LabelY, i)))
                << "label " << i << ": " << ChartGetIndexedString(c, chartprop::LabelText, i);
        }
        ChartSetInt(c, chartprop::TableSelector, 0);
        const auto cell = [&](int row, int column) { return ChartGetCell(c, chartprop::TableCells, row, column); };
        for (int row = 1; row <= kTableRows; ++row) {
            if (cell(row, 0).find_first_not_of(' ') == std::string::npos) continue;
            ++shown;
            EXPECT_TRUE(onTrace(std::stod(cell(row, 0)), std::stod(cell(row, 1))))
                << "table row " << row << ": " << cell(row, 0) << ", " << cell(row, 1);
        }
        return shown;
    }
    std::function<int(ui::CDialog&)> answer;
};

TEST_F(PeakLabels, FollowTheTraceTheyWereFoundIn) {
    const struct {
        const char* what;
        int trace;                  // the trace whose peaks are labelled
        std::function<void()> act;  // what the user does next
        bool kept;                  // the labels still stand on their trace
    } cases[] = {
        {"the labelled live trace scanned again at half the time", 0,
         [this] {
             SetIntegrationTime(*view, view->CurrentDevice()->IntegrationTime / 2);
             ScanSingle();
         },
         true},
        {"a new scan beside a labelled stored trace", 1,
         [this] {
             SetIntegrationTime(*view, view->CurrentDevice()->IntegrationTime / 2);
             ScanSingle();
         },
         true},
        {"the labelled stored trace deleted", 1, [this] { ASSERT_TRUE(view->OnCmdMsg(ID_DELETE_ALL_TRACES)); },
         false},
    };
    if (HasFatalFailure()) return;
    const float time = view->CurrentDevice()->IntegrationTime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetIntegrationTime(*view, time);
        ScanSingle();
        if (HasFatalFailure()) return;
        if (c.trace == 1) view->CopyTraces(0, 1, 1, false);
        DetectPeaks(c.trace);
        ASSERT_GT(ShownOn(c.trace), 0) << "peaks labelled at first";
        c.act();
        const int shown = ShownOn(c.trace);
        if (c.kept) {
            EXPECT_GT(shown, 0);
        } else {
            EXPECT_EQ(shown, 0);
        }
        ASSERT_TRUE(view->OnCmdMsg(ID_DELETE_ALL_TRACES));
    }
}

// On the trace as measured the unit's lines stand on its dark level. The driver fits the Gaussian to a line
// above the continuum under it, for the line's own width; the label must still stand on the trace's peak,
// not below it by the continuum's height.
TEST_F(PeakLabels, GaussianPlacementOnTheMeasuredTraceStandsOnItsPeaksAboveTheContinuum) {
    if (HasFatalFailure()) return;
    ScanSingle();
    if (HasFatalFailure()) return;
    ASSERT_NE(view->CurrentDevice()->LinearizeStatus[0], 0) << "interpolation off";
    const float* y = view->GetTraceY(0);
    ASSERT_GT(*std::min_element(y, y + view->CountTracePoints(0)), 500.0f) << "the lines stand on a continuum";
    DetectPeaks(0, 3);
    EXPECT_GT(ShownOn(0), 0);
}

// The "Gaussian" placement reads the fitted top the driver's search leaves in the record. With Wavelength
// Interpolation on, the program names the grid's step and the driver fits no top: those fields hold the
// maximum's value and the centroid height, and the label goes to the maximum. Read as a position, the labels
// would stand tens of thousands of nanometres away, at the line's height in counts.
TEST_F(PeakLabels, GaussianPlacementOnTheInterpolatedTraceStandsOnItsPeaks) {
    if (HasFatalFailure()) return;
    ScanSingle();
    if (HasFatalFailure()) return;
    const float* x = view->GetTraceX(0);
    const int points = view->CountTracePoints(0);
    ASSERT_GT(points, 1);
    const QString first = QString::number(std::ceil(x[0])), last = QString::number(std::floor(x[points - 1]));
    NextDialog<CInterpolationDlg> interpolate([&](CInterpolationDlg& d) {
        d.findChild<QLineEdit*>("1046")->setText(first);
        d.findChild<QLineEdit*>("1047")->setText(last);
        d.findChild<QLineEdit*>("1048")->setText("0.5");
        d.findChild<QRadioButton*>("1055")->setChecked(true);
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_WAVELENGTH_INTERPOLATION));
    ASSERT_TRUE(interpolate.Shown());
    ASSERT_EQ(view->CurrentDevice()->LinearizeStatus[0], 0) << "interpolation on";
    ScanSingle();
    if (HasFatalFailure()) return;
    ASSERT_NEAR(view->GetTraceX(0)[1] - view->GetTraceX(0)[0], 0.5f, 1e-4f) << "the grid's step";
    for (int method : {0, 3}) {
        SCOPED_TRACE(method);
        DetectPeaks(0, method);
        EXPECT_GT(ShownOn(0), 0);
    }
}

}  // namespace

#endif
