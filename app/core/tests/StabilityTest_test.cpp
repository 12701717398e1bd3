// The stability test: its sums at function level, and the command on the first run's simulated unit with
// the scan and the clock stepped by the test.
#include "StabilityTest.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

TEST(StabilitySums, AddOneOrEveryBufferedSpectrumAndRestartOnANewLength) {
    StabilityState s;
    StartStabilityTest(s, true, 5, 1000);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.period, 5);
    EXPECT_EQ(s.periodEndMs, 6000u);
    const std::vector<float> one = {1, 2, 3};
    EXPECT_EQ(AccumulateStabilitySpectrum(s, one.data(), 3, 1), 1);
    // A fill buffer of three spectra, one after another.
    const std::vector<float> three = {1, 1, 1, 2, 2, 2, 6, 0, -3};
    EXPECT_EQ(AccumulateStabilitySpectrum(s, three.data(), 3, 3), 4);
    EXPECT_EQ(StabilityMean(s), (std::vector<float>{2.5f, 1.25f, 0.75f}));
    // Another point count: the sums start again.
    EXPECT_EQ(AccumulateStabilitySpectrum(s, three.data(), 2, 1), 1);
    EXPECT_EQ(StabilityMean(s), (std::vector<float>{1, 1}));
    // Switched off, nothing runs and the sums are empty.
    StartStabilityTest(s, false, 5, 2000);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.summed, 0);
    EXPECT_TRUE(StabilityMean(s).empty());
}

TEST(StabilitySums, DifferenceAndItsNonCommonPart) {
    const std::vector<float> total = StabilityDifference({5, 7, 9, 11}, {1, 2, 3});
    EXPECT_EQ(total, (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(WithoutMean(total), (std::vector<float>{-1, 0, 1}));
}

}  // namespace

#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG) && defined(LUMO_DEFAULT_SETUP_DIR)
#include "DeviceState.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "Resource.h"
#include "SimulatedProgram.h"
#include "StabilitySettingsDlg.h"

namespace {

class StabilityRun : public SimulatedProgramFixture {
  protected:
    void SetUp() override {
        ClearQuitRequest();
        InstallUnit();
        if (HasFatalFailure()) return;
        StartProgram();
    }
    void Tick() {
        clock.Advance(100);
        frame->OnTimer(kScanTimer);
    }
    // "Stability Test..." answered with a sample length and the enable box.
    void AnswerSettings(int seconds, bool enable, bool ok = true) {
        NextDialog<CStabilitySettingsDlg> next([&](CStabilitySettingsDlg& d) {
            EXPECT_TRUE(d.m_RootFilenameEdit->isHidden());
            EXPECT_FALSE(d.m_RootFilenameEdit->isEnabled());
            EXPECT_TRUE(d.m_BrowseButton->isHidden());
            d.m_SampleLengthEdit->setText(QString::number(seconds));
            d.m_EnableBox->setChecked(enable);
            if (ok)
                d.OnOK();
            else
                d.OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_STABILITY_TEST));
        ASSERT_TRUE(next.Shown());
    }
    std::vector<float> Trace(int t, int n) const { return {view->GetTraceY(t), view->GetTraceY(t) + n}; }
};

TEST_F(StabilityRun, TwoPeriodsOfTheScanGiveReferenceSampleAndTheirVariation) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    for (int i = 0; i < 3; ++i) Tick();
    const int n = view->CountTracePoints(0);
    ASSERT_GT(n, 100);
    const uint64_t started = clock.MonotonicMs();
    AnswerSettings(2, true);
    ASSERT_EQ(view->Stability().state, 1);

    // The spectra each redraw adds, summed here by period; each period ends at the first redraw at or
    // after its end.
    std::vector<double> sums[2] = {std::vector<double>(n), std::vector<double>(n)};
    int counts[2] = {};
    uint64_t periodEnd = started + 2000;
    for (int tick = 0; tick < 100 && view->Stability().state != 0; ++tick) {
        const int state = view->Stability().state, before = view->Stability().summed;
        Tick();
        const uint64_t now = clock.MonotonicMs();
        if (now >= periodEnd) {
            EXPECT_NE(view->Stability().state, state) << "period " << state << " outlasted its end";
            periodEnd = now + 2000;
            continue;
        }
        ASSERT_EQ(view->Stability().summed, before + 1);
        const std::vector<float> y = Trace(0, n);
        for (int i = 0; i < n; ++i) sums[state - 1][i] += y[i];
        ++counts[state - 1];
    }
    ASSERT_EQ(view->Stability().state, 0);
    EXPECT_EQ(counts[0], 19);
    EXPECT_EQ(counts[1], 19);

    ASSERT_GE(view->TraceCount(), 5);
    const std::vector<float> reference = Trace(1, n), sample = Trace(2, n), total = Trace(3, n),
                             nonCommon = Trace(4, n);
    double totalMean = 0;
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(reference[i], sums[0][i] / counts[0],
                    1e-3 * std::max(1.0, std::fabs(double(reference[i]))))
            << i;
        ASSERT_NEAR(sample[i], sums[1][i] / counts[1], 1e-3 * std::max(1.0, std::fabs(double(sample[i]))))
            << i;
        ASSERT_FLOAT_EQ(total[i], sample[i] - reference[i]) << i;
        totalMean += total[i];
    }
    totalMean /= n;
    // The lamp is steady: the seeded noise alone separates the two means.
    EXPECT_NE(totalMean, 0.0);
    double nonCommonMean = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(nonCommon[i], total[i] - totalMean, 1e-2) << i;
        nonCommonMean += nonCommon[i];
    }
    EXPECT_NEAR(nonCommonMean / n, 0.0, 1e-3);
    const char* names[] = {"Reference", "Sample", "Total Variation", "Non-Common Variation"};
    for (int t = 1; t <= 4; ++t) {
        EXPECT_EQ(view->Slot(t).name, names[t - 1]);
        EXPECT_EQ(view->Slot(t).shown, 1);
    }
    // Done: further redraws leave the traces alone.
    Tick();
    EXPECT_EQ(Trace(1, n), reference);
}

// Enabled before the scan, as the message asks: half a minute of scanning shows the four traces beside the
// live one, which goes on following the unit.
TEST_F(StabilityRun, EnabledBeforeTheScanShowsItsTracesBesideTheLiveOne) {
    prompts.ExpectMessage("The stability test averages the spectra of a running scan: two periods of 5 s each");
    AnswerSettings(5, true);
    prompts.VerifyAllShown();
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    for (int i = 0; i < 300; ++i) Tick();
    EXPECT_EQ(view->Stability().state, 0);
    ASSERT_GE(view->TraceCount(), 5);
    const char* names[] = {"Reference", "Sample", "Total Variation", "Non-Common Variation"};
    for (int t = 1; t <= 4; ++t) {
        EXPECT_EQ(view->Slot(t).name, names[t - 1]);
        EXPECT_EQ(view->Slot(t).shown, 1);
    }
    const int n = view->CountTracePoints(0);
    ASSERT_GT(n, 100);
    EXPECT_EQ(view->Slot(0).shown, 1) << "the live trace stays shown";
    // The live trace follows the unit's noisy spectra; the reference stays as it was taken.
    const std::vector<float> live = Trace(0, n), reference = Trace(1, n);
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_NE(Trace(0, n), live);
    EXPECT_NE(Trace(0, n), reference);
    EXPECT_EQ(Trace(1, n), reference);
}

TEST_F(StabilityRun, CancelChangesNothingAndAPeriodWithoutASpectrumStartsAgain) {
    AnswerSettings(30, true, false);
    EXPECT_EQ(view->Stability().state, 0);
    EXPECT_EQ(view->Stability().sampleLength, 0);

    // Not scanning: the test says what it waits for; the first period ends with nothing summed and runs again
    // from the redraw that found it.
    prompts.ExpectMessage("The stability test averages the spectra of a running scan: two periods of 1 s each");
    AnswerSettings(1, true);
    prompts.VerifyAllShown();
    const int traces = view->TraceCount();
    clock.Advance(1500);
    view->ComputeStability();
    EXPECT_EQ(view->Stability().state, 1);
    EXPECT_EQ(view->Stability().periodEndMs, clock.MonotonicMs() + 1000);
    EXPECT_EQ(view->TraceCount(), traces);

    // The dialog starts from the view's values.
    NextDialog<CStabilitySettingsDlg> next([](CStabilitySettingsDlg& d) {
        EXPECT_EQ(d.m_SampleLengthEdit->text().toStdString(), "1");
        EXPECT_TRUE(d.m_EnableBox->isChecked());
        d.OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_STABILITY_TEST));
    EXPECT_TRUE(next.Shown());
}

TEST_F(StabilityRun, FillBufferDisplayAddsEveryBufferedSpectrum) {
    DeviceState* d = view->CurrentDevice();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(!d->Spectrum().empty());
    const int points = d->NumPoints;
    ASSERT_GT(points, 0);
    for (int j = 0; j < 3; ++j)
        std::fill(d->Spectrum().data() + j * points, d->Spectrum().data() + (j + 1) * points, float(j + 1));
    prompts.ExpectMessage("The stability test averages the spectra of a running scan");
    AnswerSettings(10, true);
    view->SetBufferDisplay(view->FillValue(), 1);
    view->SetBufferedTraceCount(3);
    EXPECT_EQ(view->AccumulateStabilitySpectrum(), 3);
    EXPECT_EQ(StabilityMean(view->Stability()), std::vector<float>(static_cast<size_t>(points), 2.0f));
    view->SetBufferDisplay(view->FillValue(), 0);
    EXPECT_EQ(view->AccumulateStabilitySpectrum(), 4);
}

}  // namespace
#endif
