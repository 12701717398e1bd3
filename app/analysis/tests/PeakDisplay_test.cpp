// Peak labels and the peak table show what the driver's peak search returned.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <cstring>
#include <sstream>

#include "AnalysisFixture.h"
#include "PeakDetectionDlg.h"
#include "Resource.h"
#include "chart/ChartProperties.h"

namespace {

// The driver's table: ten header words, then records of 29 values.
constexpr int kHeaderWords = 10, kRecordValues = 29;

struct PeakCall {
    int mode = -1;
    float a = 0, b = 0, threshold = 0, slope = 0;
    int online = 0;
    int computes = 0;
    float step = 0;
} g_Peak;

// Three peaks, not in value order: 500 nm / 40, 450 nm / 90, 600 nm / 60.
void ComputePeakData(void* table, float*, float* x, float step, int count) {
    ++g_Peak.computes;
    g_Peak.step = step;
    auto* f = static_cast<float*>(table);
    int32_t three = 3;
    // The table is addressed as floats but the peak count is an integer in its fourth word, so its
    // bytes are copied instead of being converted to a float.
    std::memcpy(&f[3], &three, 4);
    const float peaks[3][2] = {{500.0f, 40.0f}, {450.0f, 90.0f}, {600.0f, 60.0f}};
    for (int p = 0; p < 3; ++p) {
        // Records follow the header without gaps: peak 0 starts at word 10, peak 1 at 39 and peak
        // 2 at 68.
        float* r = f + kHeaderWords + p * kRecordValues;
        r[peakfield::WaveLength] = peaks[p][0];
        r[peakfield::PeakValue] = peaks[p][1];
        // The fields differ from peak to peak, so a mixed-up record shows in the text: the 450 nm
        // peak has width 2.5, area 20 and its centroid at 450.25 with height 89.
        r[peakfield::FWHM] = 1.5f + p;
        r[peakfield::Area] = 10.0f * (p + 1);
        r[peakfield::CentroidWav] = peaks[p][0] + 0.25f;
        r[peakfield::CentroidAmp] = peaks[p][1] - 1;
    }
    (void)x, (void)count;
}
int SetupPeakData(int mode, float a, float b, float threshold, float slope, int online) {
    g_Peak.mode = mode, g_Peak.a = a, g_Peak.b = b, g_Peak.threshold = threshold, g_Peak.slope = slope;
    g_Peak.online = online;
    return 0;
}

class Peaks : public AnalysisView {
  protected:
    void SetUp() override {
        AnalysisView::SetUp();
        // The record is global, so it is cleared here to keep one test's calls out of the next.
        g_Peak = PeakCall{};
        doc.Driver(0)->VRN_ComputePeakData = ComputePeakData;
        doc.Driver(0)->VRN_SetupPeakData = SetupPeakData;
    }
};

TEST_F(Peaks, LabelsAndTableShowThePeaksInDescendingOrderWithBlankRowsBeyond) {
    analysis->m_PeakLabelCount = 5;
    analysis->m_PeakTableRows = 5;
    analysis->m_BaselineMode = 1;
    analysis->m_SecondThreshold = 12.5f;
    analysis->m_MinSlope = 0.25f;
    analysis->BuildPeakTable();

    EXPECT_EQ(g_Peak.mode, 1);
    EXPECT_EQ(g_Peak.b, 12.5f);
    EXPECT_EQ(g_Peak.slope, 0.25f);
    EXPECT_EQ(g_Peak.step, 1.0f) << "the x step of the trace";
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::LabelsShown), 1);
    // Labels are ranked by height, 90, 60, 40, while the search returned the peaks as 40, 90, 60.
    EXPECT_EQ(Label(0), "450.000, 90.0");
    EXPECT_EQ(Label(1), "600.000, 60.0");
    EXPECT_EQ(Label(2), "500.000, 40.0");
    EXPECT_EQ(Label(3), "") << "only the peaks found are labelled";
    EXPECT_EQ(ChartGetIndexedDouble(view->Chart(), chartprop::LabelX, 0), 450.0);

    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::TableShown), 1);
    // Five peak rows plus the heading row.
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::TableRows), 6);
    EXPECT_EQ(Cell(0, 0, 0), "Wavelength");
    EXPECT_EQ(Cell(0, 0, 3), "Area");
    EXPECT_EQ(Cell(0, 1, 0), "450");
    // The width and area must move with their peak when the rows are sorted: row 1 is the search's
    // second peak with width 2.5, and row 3 its first with area 10.
    EXPECT_EQ(Cell(0, 1, 2), "2.5");
    EXPECT_EQ(Cell(0, 3, 3), "10");
    // Unused rows hold twelve spaces, not empty strings.
    for (int row : {4, 5})
        for (int col = 0; col < 4; ++col) EXPECT_EQ(Cell(0, row, col), std::string(12, ' '));
}

TEST_F(Peaks, LabelTextFollowsPositionContentAndUnit) {
    // Content 0 gives wavelength and height, 1 the wavelength alone, 2 adds the width and 3 the
    // area. The unit sets the decimals of the height: one for 0 and 1, four for 2, none for 3.
    // Position 2 reads the centroid instead of the maximum.
    struct Case {
        int position, content, unit;
        const char* text;
    } cases[] = {
        {0, 0, 0, "450.000, 90.0"}, {0, 0, 2, "450.000, 90.0000"}, {0, 0, 3, "450.000, 90"},
        {0, 1, 0, "450.000"},       {0, 2, 0, "450.000, 2.5000"},  {0, 3, 0, "450.000, 20"},
        {2, 0, 1, "450.250, 89.0"},
    };
    PeakBlock block;
    ComputePeakData(&block, nullptr, nullptr, 1, 0);
    // The index 1 counts in search order, not by rank, and picks the 450 nm peak.
    for (const Case& c : cases)
        EXPECT_EQ(PeakLabelText(block, 1, c.position, c.content, c.unit), c.text)
            << c.position << c.content << c.unit;
}

// The Gaussian position takes the fitted top where the search made one (an uneven axis); a search on an even
// axis keeps the maximum's value and the centroid height in those fields, and the label stays at the maximum.
TEST_F(Peaks, GaussianLabelTakesTheFittedTopOnlyWhereThereIsOne) {
    struct Case {
        const char* axis;
        float fittedX, fittedY;
        const char* text;
    } cases[] = {
        {"uneven", 450.4f, 91.5f, "450.400, 91.5"},
        {"even", 90.0f, 85.0f, "450.000, 90.0"},
    };
    for (const Case& c : cases) {
        PeakBlock block;
        ComputePeakData(&block, nullptr, nullptr, 1, 0);
        float* r = block.peaks[1].values.data();
        // The peak's base runs from 440 to 460. The fitted 450.4 lies inside it, while the even
        // case's 90 is a height and lies far outside, so that label keeps 450.000.
        r[peakfield::BaseWav1] = 440.0f;
        r[peakfield::BaseWav2] = 460.0f;
        r[peakfield::GaussPeakWav] = c.fittedX;
        r[peakfield::GaussPeakAmp] = c.fittedY;
        EXPECT_EQ(PeakLabelText(block, 1, 3, 0, 0), c.text) << c.axis;
    }
}

TEST_F(Peaks, NoLabelsWhenTheCountIsZeroAndATableOfBlankRowsWithoutPeaks) {
    doc.Driver(0)->VRN_ComputePeakData = [](void* table, float*, float*, float, int) {
        // An all-zero table has a peak count of 0, which stands for a search that found nothing.
        std::memset(table, 0, sizeof(PeakBlock));
    };
    analysis->m_PeakLabelCount = 3;
    analysis->m_PeakTableRows = 2;
    analysis->BuildPeakTable();
    EXPECT_EQ(Label(0), "");
    EXPECT_EQ(Cell(0, 1, 0), std::string(12, ' '));
    analysis->m_PeakLabelCount = 0;
    // With a count of zero the labels are switched off as a whole, not just left without text.
    analysis->AnnotatePeaks(-1, true);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::LabelsShown), 0);
}

TEST_F(Peaks, PeakDetectionStoresTheDialogAndRefusesAPeakTableBesideThePredictTable) {
    // The prediction table already occupies the graph, so the four rows asked for below must be
    // refused.
    analysis->m_PlsTableShown = 1;
    runDialog = [](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CPeakDetectionDlg&>(d);
        dialog.InitDialog();
        dialog.m_BaselineGroup[2]->setChecked(true);
        dialog.m_BaselineEdit->setText("7.5");
        dialog.m_LabelCountEdit->setText("2");
        dialog.m_LabelSizeEdit->setText("50");
        dialog.m_TableRowsEdit->setText("4");
        dialog.OnOK();
        return dialog.Result();
    };
    prompts.ExpectMessage("Peak Display Table and Predict Table Cannot Co-Exist");
    ASSERT_TRUE(view->OnCmdMsg(ID_PEAK_DETECTION));
    EXPECT_EQ(analysis->m_BaselineMode, 2);
    EXPECT_EQ(analysis->m_BaselineThreshold, 7.5f);
    EXPECT_EQ(analysis->m_PeakLabelCount, 2);
    // Only the table rows are dropped; baseline, threshold and label count from the same dialog
    // are kept and the search still runs.
    EXPECT_EQ(analysis->m_PeakTableRows, 0);
    EXPECT_EQ(g_Peak.mode, 2);
    EXPECT_EQ(Label(1), "600.000, 60.0");
}

TEST_F(Peaks, APeakTableNeverHasMoreRowsThanPeaksCanBeFound) {
    runDialog = [](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CPeakDetectionDlg&>(d);
        dialog.InitDialog();
        dialog.m_LabelSizeEdit->setText("50");
        dialog.m_TableRowsEdit->setText("100000");
        dialog.OnOK();
        return dialog.Result();
    };
    ASSERT_TRUE(view->OnCmdMsg(ID_PEAK_DETECTION));
    // The row count is cut to 150 without a message, unlike a label count out of range, which is
    // refused. The heading makes 151 rows in the chart.
    EXPECT_EQ(analysis->m_PeakTableRows, 150);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::TableRows), 151);
}

TEST_F(Peaks, PeakDetectionRefusesALabelCountOutOfRangeAndCancelChangesNothing) {
    runDialog = [](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CPeakDetectionDlg&>(d);
        dialog.InitDialog();
        dialog.m_LabelSizeEdit->setText("50");
        // One more than the highest count allowed.
        dialog.m_LabelCountEdit->setText("151");
        dialog.OnOK();
        // This has to be checked inside the script, before the cancel below gives the dialog a
        // result.
        EXPECT_EQ(dialog.Result(), 0) << "the dialog stays open";
        dialog.OnCancel();
        return dialog.Result();
    };
    prompts.ExpectMessage("Please enter an integer between 0 and 150");
    ASSERT_TRUE(view->OnCmdMsg(ID_PEAK_DETECTION));
    EXPECT_EQ(analysis->m_PeakLabelCount, 0);
    EXPECT_EQ(g_Peak.mode, -1) << "nothing sent to the driver";
}

TEST_F(Peaks, OnlyTheLiveTraceOffersOnlineDetection) {
    // Three traces give the numbers 0 to 2, which is why the spin box ends at 2.
    CPeakDetectionDlg dialog(3);
    dialog.InitDialog();
    dialog.m_OnlineBox->setChecked(true);
    dialog.m_TraceEdit->setText("2");
    EXPECT_FALSE(dialog.m_OnlineBox->isEnabled());
    // Leaving trace 0 clears the tick as well as disabling the box, so a disabled box cannot still
    // ask for online detection.
    EXPECT_FALSE(dialog.m_OnlineBox->isChecked());
    dialog.m_TraceEdit->setText("0");
    EXPECT_TRUE(dialog.m_OnlineBox->isEnabled());
    EXPECT_EQ(dialog.m_TraceSpin->maximum(), 2);
}

}  // namespace

namespace {

// The scan stops at the first value that breaks a limit: 65001 gives 1 and 0 gives -1, whichever
// stands earlier. Without a breach the result is 0 and the maximum is written, which is 0 for an
// empty array.
TEST(CheckSaturation, ReportsWhicheverLimitComesFirst) {
    const struct {
        std::vector<float> values;
        int result;
        float maximum;
    } cases[] = {
        {{10, 65001, 0}, 1, -1},
        {{10, 0, 65001}, -1, -1},
        {{10, 64000, 5}, 0, 64000},
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows that the maximum is left untouched when a limit is broken.
        float maximum = -1;
        EXPECT_EQ(CheckSaturation(c.values.data(), int(c.values.size()), &maximum), c.result);
        EXPECT_EQ(maximum, c.maximum);
    }
    const float one = 1;
    // A missing place for the maximum has its own result, -2, even though the value itself is
    // within the limits.
    EXPECT_EQ(CheckSaturation(&one, 1, nullptr), -2);
}

}  // namespace
