// Stored traces through the view's conversions on the unit as installed, as a user picks them: their values
// stay those of the light they hold, whatever axis or unit they are taken through.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <vector>

#include "AmplitudeCalDlg.h"
#include "DriverArrays.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProcessingDlgs.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"
#include "ViewOptionDlgs.h"

namespace {

class StoredTraceConversion : public ScannedInstalledUnit {
  protected:
    // View > Wavelength Units with `units` (its button's text) and a 785 nm laser; the interpolation dialog
    // nanometres open is accepted as it comes. Whether that dialog was shown.
    bool ChooseWavelengthUnits(const char* units) {
        bool interpolation = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* d = dynamic_cast<CWavelengthUnitsDlg*>(modal)) {
                for (QRadioButton* r : d->findChildren<QRadioButton*>())
                    if (r->text() == units) r->setChecked(true);
                d->m_WavelengthEdit->setText("785");
                d->OnChangeWavelength();
                d->OnOK();
            } else if (auto* d = dynamic_cast<CInterpolationDlg*>(modal)) {
                interpolation = true;
                d->OnOK();
            }
        });
        user.start(0);
        EXPECT_TRUE(frame->SendCommand(ID_WAVELENGTH_UNITS));
        user.stop();
        return interpolation;
    }
    // Analysis > Derivative: the first derivative of a line fitted over 7 points, on trace `trace` alone.
    void FirstDerivativeOn(int trace) {
        QTimer::singleShot(0, [trace] {
            auto* d = dynamic_cast<CSavGolDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->MethodBox()->setCurrentIndex(3);
            d->PointsEdit()->setText("7");
            d->TraceEdit()->setText(QString::number(trace));
            d->AllBox()->setChecked(false);
            d->OnlineBox()->setChecked(false);
            d->OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    }
    // Amplitude Calibration to `unit`, every trace converted.
    void AmplitudeUnit(int unit) {
        QTimer::singleShot(0, [unit] {
            auto* d = dynamic_cast<CAmplitudeCalDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->UnitRadio(unit)->setChecked(true);
            d->ConvertBox()->setChecked(true);
            d->OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
    }
    std::vector<float> X(int t) const {
        return std::vector<float>(view->GetTraceX(t), view->GetTraceX(t) + view->CountTracePoints(t));
    }
    std::vector<float> Y(int t) const {
        return std::vector<float>(view->GetTraceY(t), view->GetTraceY(t) + view->CountTracePoints(t));
    }
    // Trace `trace`, after a change to "A/D Counts, Subtract Background", holds `counts` less the background;
    // under the first derivative over 7 points the derivative of those, by its closed form: the weights
    // j / 28 for j = -3..3 over the trace's x step, on every point the window covers.
    void ExpectCountsLessBackground(int trace, bool derivative, const std::vector<float>& x,
                                    const std::vector<float>& counts) {
        const std::vector<float> background = DriverArray(*view->ViewDriver(0), 0);
        ASSERT_GE(background.size(), x.size());
        const std::vector<float> y = Y(trace);
        ASSERT_EQ(y.size(), x.size());
        const double step = double(x[1]) - x[0];
        double worst = 0, scale = 0;
        size_t worstAt = 0;
        for (size_t i = 3; i + 3 < x.size(); ++i) {
            double expected = double(counts[i]) - background[i];
            if (derivative) {
                expected = 0;
                for (int j = -3; j <= 3; ++j) expected += j * (double(counts[i + j]) - background[i + j]);
                expected /= 28.0 * step;
            }
            scale = std::max(scale, std::fabs(expected));
            if (std::fabs(y[i] - expected) > worst) worst = std::fabs(y[i] - expected), worstAt = i;
        }
        EXPECT_LT(worst, 1e-3 * scale) << "at point " << worstAt << ": " << y[worstAt];
    }
};

// A stored copy of the scan goes to wavenumbers or Raman shift (its x by hand: 1e7 / nm, 1e7 / 785 - 1e7 /
// nm) and back to nanometres through the interpolation dialog as it comes ("Revert to raw Non-linear
// Calibration"): its values are those it held, on the wavelengths it had.
TEST_F(StoredTraceConversion, AStoredTraceKeepsItsValuesThroughWavenumbersAndBack) {
    view->CopyTraces(0, 1, 1, false);
    const std::vector<float> x0 = X(1), y0 = Y(1);
    ASSERT_GT(x0.size(), 100u);
    const struct {
        const char* what;
        const char* units;
        bool raman;
    } cases[] = {{"wavenumbers", "Wavenumbers", false}, {"Raman shift", "Raman Shift (cm-1)", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ChooseWavelengthUnits(c.units));
        const std::vector<float> x1 = X(1), y1 = Y(1);
        ASSERT_EQ(x1.size(), x0.size());
        for (size_t i : {size_t(0), x0.size() / 2, x0.size() - 1}) {
            const double expected = c.raman ? 1e7 / 785.0 - 1e7 / x0[i] : 1e7 / x0[i];
            EXPECT_NEAR(x1[i], expected, 1e-5 * std::fabs(1e7 / x0[i]) + 0.01) << i;
        }
        size_t changed = 0, first = y0.size();
        for (size_t i = 0; i < y0.size(); ++i)
            if (std::fabs(double(y1[i]) - y0[i]) > 1e-4 * std::max(1.0, std::fabs(double(y0[i]))))
                ++changed, first = std::min(first, i);
        EXPECT_EQ(changed, 0u) << "a new axis does not change the values; from point " << first << ": "
                               << (first < y0.size() ? y1[first] : 0.0f) << " for "
                               << (first < y0.size() ? y0[first] : 0.0f);

        EXPECT_TRUE(ChooseWavelengthUnits("Nanometers (nm)"));
        const std::vector<float> x2 = X(1), y2 = Y(1);
        ASSERT_EQ(x2.size(), x0.size());
        double worstX = 0, worstY = 0;
        for (size_t i = 0; i < x0.size(); ++i) {
            worstX = std::max(worstX, std::fabs(double(x2[i]) - x0[i]));
            worstY =
                std::max(worstY, std::fabs(double(y2[i]) - y0[i]) / std::max(1.0, std::fabs(double(y0[i]))));
        }
        EXPECT_LT(worstX, 0.01) << "nm";
        EXPECT_LT(worstY, 1e-3) << "the values back as they were (" << y0[x0.size() / 2]
                                << " at the middle, now " << y2[x0.size() / 2] << ")";
    }
}

// Two stored copies of a scan in raw counts, one under the first derivative, taken to "A/D Counts, Subtract
// Background": the copy without it holds counts less the background; the one under it the derivative of
// those.
TEST_F(StoredTraceConversion, AStoredTraceUnderADerivativeIsConvertedAsTheCountsItWasTakenFrom) {
    frame->SetAutoShutter(1);
    ASSERT_NE(frame->OnAcquireBackground(), 0);
    if (view->CurrentDevice()->AmplitudeUnit != 0) AmplitudeUnit(0);
    ScanSingle();
    view->CopyTraces(0, 1, 1, false);
    view->CopyTraces(0, 2, 1, false);
    const std::vector<float> x = X(1), counts = Y(1);
    ASSERT_GT(x.size(), 100u);
    FirstDerivativeOn(2);
    ASSERT_NE(Y(2), counts) << "the derivative is shown";
    AmplitudeUnit(1);

    const struct {
        const char* what;
        int trace;
        bool derivative;
    } cases[] = {{"no processing", 1, false}, {"the first derivative", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectCountsLessBackground(c.trace, c.derivative, x, counts);
    }
}

// Three stored copies of a scan, the middle one under the first derivative; Delete Trace on the first moves
// the other two down a place, and the derivative goes with its trace: taken to "A/D Counts, Subtract
// Background", the derivative's trace (now 1) is the derivative of the converted counts and the plain copy
// after it (now 2) the counts alone. Before, the derivative stayed with the place: trace 1 lost it and
// trace 2 took it.
TEST_F(StoredTraceConversion, DeleteTraceMovesTheDerivativeWithItsTrace) {
    frame->SetAutoShutter(1);
    ASSERT_NE(frame->OnAcquireBackground(), 0);
    if (view->CurrentDevice()->AmplitudeUnit != 0) AmplitudeUnit(0);
    ScanSingle();
    for (int t : {1, 2, 3}) view->CopyTraces(0, t, 1, false);
    const std::vector<float> x = X(1), counts = Y(1);
    ASSERT_GT(x.size(), 100u);
    FirstDerivativeOn(2);
    view->SetClickedSubset(1);
    prompts.ExpectMessage("Delete Trace 1", plat::IDYES);
    ASSERT_TRUE(frame->SendCommand(ID_DELETE_TRACE));
    prompts.VerifyAllShown();
    ASSERT_EQ(view->TraceCount(), 3);
    AmplitudeUnit(1);
    const struct {
        const char* what;
        int trace;
        bool derivative;
    } cases[] = {{"the derivative's trace, moved down", 1, true}, {"the plain copy after it", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectCountsLessBackground(c.trace, c.derivative, x, counts);
    }
}

}  // namespace
#endif
