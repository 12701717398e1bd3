// The amplitude-calibration sampling's frame on the first run's simulated unit: the tests' fake frame beside the
// program's own, the SMART sampling from the menu checked against the unit's dark, and on the unit as installed
// the sampling and its set taken straight into the linearization, as a user runs them.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "AmpCalSetFiles.h"
#include "CalibrationDialogs.h"
#include "CalibrationMenu.h"
#include "DeviceState.h"
#include "DialogBar.h"
#include "DisplayWindowDlg.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "FrameAmpCal.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProgramOnSimulatedUnit.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "SimFrame.h"
#include "WriterRule.h"
#include "plat/NumberText.h"
#include "sim/Instruments.h"
#include "ui/QtPrompt.h"

namespace {

double Mean(const std::vector<float>& v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// The program on the first run's unit with the amplitude-calibration commands as a user reaches them; `extra`
// lines describe the unit further.
class AmpCalProgram : public ProgramOnSimulatedUnit {
  protected:
    void StartOn(const std::string& extra, bool withoutLight = false) {
        InstallUnit();
        if (HasFatalFailure()) return;
        if (withoutLight) plat::testing::WriteTextFile(home / "sim/units.ini", UnitWithoutLight());
        if (!extra.empty() || withoutLight) {
            std::ofstream(home / "sim/units.ini", std::ios::app) << extra;
            sim::Instruments::Get().Reload();
        }
        StartProgram();
        if (HasFatalFailure()) return;
        // The background and reference prompts are the user's; these runs take them unasked.
        frame->SetAutoShutter(1);
    }
    const DriverTable& Driver() const { return *view->ViewDriver(0); }
    // Calibration > SMART Sample Linear Amplitude Cal... with `levels` levels into the set "$ampcal$.000", and
    // the messages it is to show.
    void RunSmartSampling(const char* levels, const std::vector<std::string>& messages = {}) {
        prompts.ExpectFile(home / "$ampcal$.000");
        for (const std::string& m : messages) prompts.ExpectMessage(m);
        QTimer::singleShot(0, [levels] {
            auto* dlg = dynamic_cast<CAmpCalDataDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->Levels()->setText(levels);
            dlg->OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SMART_SAMPLE_AMP_CAL));
        prompts.VerifyAllShown();
    }
};

class AmpCalFrameOnUnit : public AmpCalProgram {
  protected:
    // The level check took a background-subtracted count of exactly 0 for "Saturated LOW"; the unit's unlit
    // pixels read with the read noise of a shallow well, two counts an electron, to stay clear of it.
    void SetUp() override { StartOn("CountsPerElectron=2\r\n"); }
    amptest::SimFrame::Driver FakeDriver() const {
        const DriverTable& t = Driver();
        return {t.VRN_Convert, t.VRN_Acqbg, t.VRN_Acqref, t.VRN_Retrigger, t.VRN_GetInternalArray};
    }
    std::vector<float> Axis() const {
        const DeviceState& d = *view->ViewDevice(0);
        return {d.LiveSpectrum().data(), d.LiveSpectrum().data() + d.NumPoints};
    }
    // One sample through a host with the shutter and amplitude unit given; the real frame sets them, as the
    // fake only records them.
    std::vector<float> Sample(::AmpCalFrame& host, int shutter, int unit) {
        CFrameAmpCal real(*frame, *view);
        real.SetShutter(shutter);
        real.SetCalUnits(unit);
        EXPECT_TRUE(host.SampleSignalLevel(0));
        return host.LiveSpectrum();
    }
    std::vector<float> RawCounts(::AmpCalFrame& host, int shutter, int unit) {
        Sample(host, shutter, unit);
        return host.RawCounts();
    }
};

TEST_F(AmpCalFrameOnUnit, TheTestsFakeAnswersAsTheProgramsFrame) {
    CFrameAmpCal real(*frame, *view);
    amptest::SimFrame fake(FakeDriver(), Axis());
    const std::vector<float> axis = Axis();
    ASSERT_GT(axis.size(), 1000u);

    float range[2][3];
    real.XRange(range[0][0], range[0][1], range[0][2]);
    fake.XRange(range[1][0], range[1][1], range[1][2]);
    // Both the device's axis span and step (the fake keeps one step inside each end).
    const float step = range[0][2];
    EXPECT_FLOAT_EQ(range[0][0], axis.front());
    EXPECT_NEAR(range[1][0], range[0][0], 1.5f * step);
    EXPECT_NEAR(range[1][1], range[0][1], 1.5f * step);
    EXPECT_NEAR(range[1][2], step, 0.01f * step);

    // The live spectrum is the unit's counts, the dark with the shutter closed and more with it open.
    const struct {
        const char* what;
        int shutter;
        int unit;
    } steps[] = {{"dark", 0, 0}, {"light", 1, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<float> seen[] = {Sample(real, step.shutter, step.unit),
                                           Sample(fake, step.shutter, step.unit)};
        ASSERT_EQ(seen[0].size(), axis.size());
        ASSERT_EQ(seen[1].size(), axis.size());
        EXPECT_NE(seen[0], axis);
        EXPECT_NE(seen[1], axis);
        EXPECT_NEAR(Mean(seen[0]), Mean(seen[1]), 0.02 * Mean(seen[1]));
    }
    // The raw counts are the unit's own whatever the amplitude unit: with the background taken off, the
    // dark's raw counts still stand at the dark level.
    const std::vector<float> raw[] = {RawCounts(real, 0, 1), RawCounts(fake, 0, 1)};
    const std::vector<float> dark = Sample(real, 0, 0);
    for (const std::vector<float>& counts : raw) {
        ASSERT_FALSE(counts.empty());
        EXPECT_NEAR(Mean(counts), Mean(dark), 0.02 * Mean(dark));
    }
}

// The sampling from the menu, two levels: each level file is the light alone once its own dark is taken off.
TEST_F(AmpCalFrameOnUnit, SmartSamplingFromTheMenuTakesTheDarkAsEachLevelsBackground) {
    CFrameAmpCal measure(*frame, *view);
    const std::vector<float> dark = Sample(measure, 0, 0);
    const std::vector<float> lit = Sample(measure, 1, 0);
    ASSERT_EQ(dark.size(), lit.size());
    std::vector<float> light(dark.size());
    for (size_t i = 0; i < dark.size(); ++i) light[i] = lit[i] - dark[i];
    ASSERT_GT(Mean(light), 100.0) << "the unit's scene lights it";

    RunSmartSampling("2");

    // Level 0 and its reference are both at the full time over background 0.
    for (const char* name : {"$ampcal$.000", "$ampcal$.001"}) {
        SCOPED_TRACE(name);
        const auto file = ReadAmpCalTrace(home / name, 4096);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->y.size(), light.size());
        double error = 0;
        for (size_t i = 0; i < light.size(); ++i) error += std::fabs(file->y[i] - light[i]) / double(light.size());
        EXPECT_LT(error, 0.05 * Mean(light));
    }
    // What the driver was left with as its background is the dark, not the X axis.
    std::vector<float> background(16384);
    int count = 0;
    Driver().VRN_GetInternalArray(reinterpret_cast<int*>(background.data()), &count, 0, nullptr);
    background.resize(size_t(std::clamp(count, 0, 16384)));
    ASSERT_EQ(background.size(), dark.size());
    EXPECT_NEAR(Mean(background), Mean(dark), 0.02 * Mean(dark));
}

// The sampling runs at the time auto-configuration chose, not at one typed into the dialog bar since.
TEST_F(AmpCalFrameOnUnit, SmartSamplingRunsAtTheAutoConfiguredTime) {
    ASSERT_EQ(frame->RunAutoConfigure(false), 1);
    const float chosen = view->ViewDevice(0)->IntegrationTime;
    ASSERT_GT(chosen, 0.0f);
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    bar->TimeEdit()->setText(QString::number(double(chosen) / 2));
    bar->ApplyIntegrationTime();
    float now = 0, second = 0;
    Driver().VRN_GetIntegrateTime(&now, &second);
    ASSERT_LT(now, 0.75f * chosen);

    RunSmartSampling("1");
    // One level: its background, level and reference all at the full time, where the driver is left.
    Driver().VRN_GetIntegrateTime(&now, &second);
    EXPECT_NEAR(now, chosen, 0.01f * chosen);
}

// The unit as the first run installs it, its unlit pixels and room light as they come: SMART sampling from the
// menu as a user runs it, and its set taken straight into "Save Linear Amplitude Cal Data...".
class InstalledUnitAmpCal : public AmpCalProgram {
  protected:
    void SetUp() override { StartOn(""); }
    bool SetFile(int n) const { return std::filesystem::exists(home / plat::CrtFormat("$ampcal$.%03d", n)); }
    int SetFiles() const {
        int n = 0;
        while (SetFile(n)) ++n;
        return n;
    }
    // Calibration > Save Linear Amplitude Cal Data... on "$ampcal$.000", the pixel settings and the level
    // table's review taken as they come, and the messages it is to show.
    // With `oddEven` the pixel dialog's "odd/even files" is checked; `reviewed` gets the number of rows each
    // review of a level table showed.
    void RunSaveLinear(const std::vector<std::string>& messages, bool oddEven = false,
                       std::vector<size_t>* reviewed = nullptr) {
        prompts.ExpectFile(home / "$ampcal$.000");
        for (const std::string& m : messages) prompts.ExpectMessage(m);
        QTimer::singleShot(0, [oddEven] {
            auto* dlg = dynamic_cast<CLinearizationPixelsDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->OddEven()->setChecked(oddEven);
            dlg->OnOK();
        });
        QTimer review;
        QObject::connect(&review, &QTimer::timeout, [reviewed] {
            if (auto* dlg = dynamic_cast<CDisplayWindowDlg*>(QApplication::activeModalWidget())) {
                if (reviewed) reviewed->push_back(dlg->X().size());
                dlg->OnOK();
            }
        });
        review.start(0);
        ASSERT_TRUE(frame->SendCommand(ID_SAVE_LINEAR_AMP_CAL));
        review.stop();
        prompts.VerifyAllShown();
    }
    // The even coefficients the driver holds and their equation's name.
    std::pair<std::vector<double>, std::string> EvenCoefficients() const {
        std::vector<double> even(22), odd(22);
        int evenModel = 0, oddModel = 0;
        char evenName[256] = {}, oddName[256] = {};
        Driver().VRN_GetAmpCalVars(even.data(), &evenModel, evenName, odd.data(), &oddModel, oddName);
        return {even, evenName};
    }
};

// The unlit pixels' background-subtracted counts are 0 now and then; the unit is not saturated for that.
TEST_F(InstalledUnitAmpCal, SmartSamplingCompletesEveryLevel) {
    RunSmartSampling("3");
    EXPECT_EQ(SetFiles(), 6);
}

// A second, smaller run into the same set name asks first; Yes replaces the earlier set whole, so that none of
// its files is read as a level of the new one; No keeps it and samples nothing.
TEST_F(InstalledUnitAmpCal, ASmallerSetIntoTheSameNameReplacesTheEarlierSetWhole) {
    RunSmartSampling("3");
    ASSERT_EQ(SetFiles(), 6);
    const std::string last = plat::testing::ReadTextFile(AmpCalSetFileName(home / "$ampcal$", 5));
    for (const int answer : {plat::IDNO, plat::IDYES}) {
        SCOPED_TRACE(answer == plat::IDYES ? "yes" : "no");
        prompts.ExpectFile(home / "$ampcal$.000");
        prompts.ExpectMessage(home / "$ampcal$.000 already exists.", answer);
        QTimer::singleShot(0, [] {
            auto* dlg = dynamic_cast<CAmpCalDataDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->Levels()->setText("2");
            dlg->OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SMART_SAMPLE_AMP_CAL));
        prompts.VerifyAllShown();
        EXPECT_EQ(SetFiles(), answer == plat::IDYES ? 4 : 6);
        if (answer == plat::IDNO) {
            EXPECT_EQ(plat::testing::ReadTextFile(AmpCalSetFileName(home / "$ampcal$", 5)), last);
        }
    }
}

// Esc in the program's own "Save Amp Cal BG" file dialog, after the levels were given: nothing is sampled, no
// file of the set is written and the scan that was running goes on.
TEST_F(InstalledUnitAmpCal, EscOnTheSetsFileDialogSamplesNothing) {
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    ASSERT_NE(frame->ScanTimer(), 0u);
    ui::QtPromptProvider real;
    plat::PromptProvider* scripted = plat::SetPromptProvider(&real);
    bool escaped = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dlg = dynamic_cast<CAmpCalDataDlg*>(modal)) {
            dlg->Levels()->setText("2");
            dlg->OnOK();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal); files && !escaped) {
            EXPECT_EQ(files->windowTitle(), "Save Amp Cal BG");
            escaped = true;
            QWidget* focus = QApplication::focusWidget();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focus && files->isAncestorOf(focus) ? focus : files, &escape);
        }
    });
    user.start(10);
    const bool sent = frame->SendCommand(ID_SMART_SAMPLE_AMP_CAL);
    user.stop();
    plat::SetPromptProvider(scripted);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(escaped);
    EXPECT_EQ(SetFiles(), 0);
    EXPECT_NE(frame->ScanTimer(), 0u);
    EXPECT_EQ(frame->AmpCalSampling(), 0);
}

// Ten levels: the bar of each stage moves one step a background, and two a level (its level and its
// reference), so it is a third of the way at level 3 of 10 and full only at the stage's end.
TEST_F(InstalledUnitAmpCal, SmartProgressFollowsTheLevels) {
    struct Seen {
        std::string stage;
        int position, upper;
    };
    std::vector<Seen> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = dynamic_cast<CProgressDlg*>(w);
            if (!progress || !progress->WindowExists()) continue;
            for (const char* stage : {"Sampling Background 3,", "Sampling Level 3,"})
                if (progress->Status().rfind(stage, 0) == 0)
                    seen.push_back({stage, progress->Position(), progress->RangeUpper()});
        }
    });
    watch.start(0);
    RunSmartSampling("10");
    watch.stop();
    EXPECT_EQ(SetFiles(), 20);
    // Shown before its own step: background 3 after three steps of ten, level 3 after six of twenty.
    const struct {
        const char* stage;
        int lowest, highest, upper;
    } expected[] = {{"Sampling Background 3,", 3, 4, 10}, {"Sampling Level 3,", 6, 7, 20}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.stage);
        int looks = 0;
        for (const Seen& s : seen) {
            if (s.stage != e.stage) continue;
            ++looks;
            EXPECT_EQ(s.upper, e.upper);
            EXPECT_GE(s.position, e.lowest);
            EXPECT_LE(s.position, e.highest);
        }
        EXPECT_GT(looks, 0) << "the stage was seen";
    }
}

// Three levels leave three rows in the level table: no polynomial of order 4 is determined by them (the
// unit's pixels lag, so the origin row lies off the levels and is no row of the fit), and the driver keeps
// the linearization it had.
TEST_F(InstalledUnitAmpCal, TooFewLevelsForAFitAreRefusedAndNothingReachesTheDriver) {
    RunSmartSampling("3");
    ASSERT_EQ(SetFiles(), 6);
    const auto before = EvenCoefficients();
    RunSaveLinear({"The level table holds 3 different levels; a polynomial of order 4 needs at least 6."});
    ASSERT_FALSE(prompts.Seen().empty());
    EXPECT_EQ(prompts.Seen().back().caption, "error");
    EXPECT_EQ(EvenCoefficients(), before);
    EXPECT_FALSE(std::filesystem::exists(home / "$ampcal$_coeff.log"));
}

// The even polynomial the driver was handed, at `counts`.
double Corrected(const DriverTable& driver, double counts) {
    std::vector<double> even(22), odd(22);
    int evenModel = 0, oddModel = 0;
    char evenName[256] = {}, oddName[256] = {};
    driver.VRN_GetAmpCalVars(even.data(), &evenModel, evenName, odd.data(), &oddModel, oddName);
    double corrected = 0;
    for (size_t j = even.size(); j-- > 0;) corrected = corrected * counts + even[j];
    return corrected;
}

// How far the worst of `ratios` lies from their mean, as a fraction of it.
double Spread(const std::vector<double>& ratios) {
    const double mean = std::accumulate(ratios.begin(), ratios.end(), 0.0) / double(ratios.size());
    double worst = 0;
    for (double r : ratios) worst = std::max(worst, std::fabs(r / mean - 1.0));
    return worst;
}

// Twelve levels, enough for fits up to order 10: the set goes straight into the linearization, which finishes.
// The unit's pixels lag (each collects light a little longer than the timer's time), so the levels' counts
// carry a share that does not shrink with the integration time. With "Linearize Detector Response" on, the
// driver's correction of the brightest pixels' counts stands in proportion to the integration time over scans
// from a tenth of the sampling's time to nearly full scale: between the levels and above the top one, where
// the fit has no row.
TEST_F(InstalledUnitAmpCal, SmartSamplingStraightIntoTheLinearizationStraightensTheLevels) {
    RunSmartSampling("12");
    ASSERT_EQ(SetFiles(), 24);
    RunSaveLinear({"Processing complete"});
    const auto table = ReadAmpCalTrace(home / "$ampcal$.evn", 500);
    ASSERT_TRUE(table);
    const double top = *std::max_element(table->x.begin(), table->x.end());
    prompts.ExpectMessage("Response Linearization is active.");
    ASSERT_TRUE(frame->SendCommand(ID_LINEARIZE_RESPONSE));
    prompts.VerifyAllShown();

    CFrameAmpCal measure(*frame, *view);
    measure.SetCalUnits(0);
    float sampled = 0, second = 0;
    Driver().VRN_GetIntegrateTime(&sampled, &second);
    ASSERT_GT(sampled, 0.0f);
    const auto counts = [&](int shutter) {
        measure.SetShutter(shutter);
        EXPECT_TRUE(measure.SampleSignalLevel(0));
        return measure.RawCounts();
    };
    std::vector<size_t> brightest;
    std::vector<double> raw, corrected;
    double highest = 0;
    // The last scan as near full scale as the unit's dark, which grows with the time, leaves room for.
    std::vector<double> shares = {0.1, 0.25, 0.5, 0.75, 1.0};
    for (size_t k = 0; k < shares.size(); ++k) {
        const double share = shares[k];
        SCOPED_TRACE(share);
        float requested = float(share * sampled);
        float poll = 0;
        Driver().VRN_ResetIntTime(&requested, &poll);
        float t = 0;
        Driver().VRN_GetIntegrateTime(&t, &second);
        const std::vector<float> dark = counts(0), lit = counts(1);
        ASSERT_EQ(dark.size(), lit.size());
        ASSERT_LT(*std::max_element(lit.begin(), lit.end()), 65000.0f) << "the scan is not saturated";
        if (brightest.empty()) {
            std::vector<size_t> order(lit.size());
            std::iota(order.begin(), order.end(), size_t(0));
            std::partial_sort(order.begin(), order.begin() + 5, order.end(),
                              [&](size_t a, size_t b) { return lit[a] - dark[a] > lit[b] - dark[b]; });
            brightest.assign(order.begin(), order.begin() + 5);
        }
        // The driver's correction of the net counts, point by point in its own order.
        std::vector<int> net(lit.size());
        for (size_t i = 0; i < lit.size(); ++i) net[i] = int(std::lround(lit[i] - dark[i]));
        const std::vector<int> before = net;
        ASSERT_GT(Driver().VRN_GetInternalArray(net.data(), nullptr, 17, nullptr), 0);
        double r = 0, c = 0;
        for (size_t i : brightest) {
            float v = 0;
            std::memcpy(&v, &net[i], sizeof v);
            r += before[i] / 5.0;
            c += v / 5.0;
        }
        highest = std::max(highest, r);
        raw.push_back(r / t);
        corrected.push_back(c / t);
        if (share == 1.0) shares.push_back(62000.0 / *std::max_element(lit.begin(), lit.end()));
    }
    EXPECT_GT(highest, 1.1 * top) << "the scans reach past the brightest level";
    EXPECT_GT(Spread(raw), 0.1);
    EXPECT_LT(Spread(corrected), 0.035) << ::testing::PrintToString(corrected);
}

// A detector that reads 15 % low at the top of its range, its pixels without lag and only its lamp to see (the
// bend is of all the light a pixel collects, which a background taken apart does not undo): SMART sampling from
// the menu and its set's linearization straighten it. Counts of a signal s read s (1 - 0.15 s / 65535);
// through the driver's polynomial they come out as s times one scale across the set's range.
class BendingUnitAmpCal : public InstalledUnitAmpCal {
  protected:
    void SetUp() override { StartOn("ResponseNonlinearity=0.15\r\nPixelLagSeconds=0\r\n", true); }
};

TEST_F(BendingUnitAmpCal, SmartSamplingStraightIntoTheLinearizationStraightensTheBend) {
    RunSmartSampling("12");
    ASSERT_EQ(SetFiles(), 24);
    RunSaveLinear({"Processing complete"});
    const auto table = ReadAmpCalTrace(home / "$ampcal$.evn", 500);
    ASSERT_TRUE(table);
    const double top = *std::max_element(table->x.begin(), table->x.end());
    ASSERT_GT(top, 20000.0);
    std::vector<double> raw, corrected;
    for (int i = 0; i < 12; ++i) {
        const double s = top * (0.15 + 0.8 * i / 11), measured = s * (1.0 - 0.15 * s / 65535.0);
        raw.push_back(measured / s);
        corrected.push_back(Corrected(Driver(), measured) / s);
    }
    EXPECT_GT(Spread(raw), 0.015);
    EXPECT_LT(Spread(corrected), 0.005);
}

// The straight line y = a + b x through the levels of a level table - its rows of a sampled level, not the
// origin row its writer adds - by the closed form of least squares.
struct LevelsLine {
    double a = 0, b = 0;
    double At(double x) const { return a + b * x; }
};
LevelsLine FitLevelsLine(const AmpCalTrace& table) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < table.x.size(); ++i) {
        const double x = table.x[i], y = table.y[i];
        if (x <= 0) continue;
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return {(sy * sxx - sx * sxy) / d, (n * sxy - sx * sy) / d};
}

// The driver's linearization (Linearize Detector Response on) of `counts` on the first even and the first odd
// pixel, as it corrects the net counts of a scan.
std::pair<double, double> DriverLinearizes(const DriverTable& driver, double counts) {
    const std::vector<int16_t> pixels = DriverPixelIndex(driver);
    std::vector<int> values(pixels.size(), int(std::lround(counts)));
    EXPECT_GT(driver.VRN_GetInternalArray(values.data(), nullptr, 17, nullptr), 0);
    double even = NAN, odd = NAN;
    for (size_t i = 0; i < pixels.size(); ++i) {
        float v = 0;
        std::memcpy(&v, &values[i], sizeof v);
        if (pixels[i] % 2 == 0 && std::isnan(even)) even = v;
        if (pixels[i] % 2 == 1 && std::isnan(odd)) odd = v;
    }
    return {even, odd};
}

struct LinearizedRangeCase {
    const char* name;
    const char* levels;
    bool oddEven;
};

class LinearizedRange : public InstalledUnitAmpCal,
                        public ::testing::WithParamInterface<LinearizedRangeCase> {};

// SMART sampling and Save Linear Amplitude Cal Data as a user runs them on the unit as installed, whose
// pixels lag (every level carries counts that do not shrink with the time): each review shows every row of
// its level table, and the driver's correction of counts from the low levels to full scale - between the
// levels and above the top one, where no row holds the fit - stays within 1 % of the levels' own line.
TEST_P(LinearizedRange, StaysOnTheLevelsLineToFullScale) {
    const LinearizedRangeCase& c = GetParam();
    RunSmartSampling(c.levels);
    std::vector<size_t> reviewed;
    RunSaveLinear({"Processing complete"}, c.oddEven, &reviewed);
    prompts.ExpectMessage("Response Linearization is active.");
    ASSERT_TRUE(frame->SendCommand(ID_LINEARIZE_RESPONSE));
    prompts.VerifyAllShown();

    const std::vector<std::string> tables =
        c.oddEven ? std::vector<std::string>{".evn", ".odd"} : std::vector<std::string>{".evn"};
    ASSERT_EQ(reviewed.size(), tables.size());
    for (size_t p = 0; p < tables.size(); ++p) {
        SCOPED_TRACE(tables[p]);
        const auto table = ReadLevelTable(home / ("$ampcal$" + tables[p]), 500);
        ASSERT_TRUE(table);
        EXPECT_EQ(reviewed[p], table->x.size()) << "every row of the table is reviewed and fitted";
        const LevelsLine line = FitLevelsLine(*table);
        double lowest = 65535, top = 0;
        for (float x : table->x)
            if (x > 0) lowest = std::min<double>(lowest, x), top = std::max<double>(top, x);
        ASSERT_LT(top, 60000.0) << "the top level leaves room above it";
        const double from = std::max(lowest, 5000.0);
        double worst = 0, worstAt = 0;
        for (int k = 0; k <= 64; ++k) {
            const double counts = from + (65535.0 - from) * k / 64;
            const auto [even, odd] = DriverLinearizes(Driver(), counts);
            const double corrected = p == 0 ? even : odd;
            const double off = std::fabs(corrected / line.At(counts) - 1.0);
            if (off > worst) worst = off, worstAt = counts;
        }
        EXPECT_LT(worst, 0.01) << "at " << worstAt << " counts (levels " << lowest << " to " << top << ")";
    }
}

const LinearizedRangeCase kLinearizedRangeCases[] = {
    {"twelve levels", "12", false},
    {"twelve levels, odd and even pixels apart", "12", true},
    {"the dialog's hundred levels", "100", false},
};

INSTANTIATE_TEST_SUITE_P(SmartAndSaveLinear, LinearizedRange, ::testing::ValuesIn(kLinearizedRangeCases),
                         [](const ::testing::TestParamInfo<LinearizedRangeCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

class BrightLampAmpCal : public InstalledUnitAmpCal {
  protected:
    void SetUp() override { StartOn("LampCountsPerSecond=5000000\r\n"); }
};

// With the lamp open most pixels read the top of the range: the first level is saturated, whatever its
// background takes off.
TEST_F(BrightLampAmpCal, ALevelAtTheTopOfTheRangeIsSaturatedHigh) {
    RunSmartSampling("3", {"Level 0 Saturated HIGH"});
    EXPECT_EQ(SetFiles(), 1);
}

// The tables Save Linear Amplitude Cal Data writes beside the set it is given (the table of every trace, the
// even, odd and level files), each walked through the rule of the user's files by the command, with the
// others of the four beside it as a user's earlier run left them; one it cannot write is named. (The
// coefficient log beside them is a debugging aid the command goes on without.)
TEST_F(InstalledUnitAmpCal, LinearizationTablesKeepTheUsersFileRule) {
    RunSmartSampling("2");
    const int files = SetFiles();
    ASSERT_EQ(files, 4);
    const char* tables[] = {".asc", ".evn", ".odd", ".lev"};
    for (const std::string extension : tables) {
        plat::testing::ExpectWriterRule(
            "Save Linear Amplitude Cal Data, " + extension,
            plat::testing::NamedIfNotWritten(
                [&](const std::string& path, plat::testing::ScriptedPrompt& said) {
                    const std::string base = path.substr(0, path.size() - extension.size());
                    for (int n = 0; n < files; ++n)
                        plat::testing::PutInCaseFolder(
                            AmpCalSetFileName(base, unsigned(n)),
                            plat::testing::ReadTextFile(AmpCalSetFileName(home / "$ampcal$", unsigned(n))));
                    for (const std::string other : tables)
                        if (other != extension && !std::filesystem::exists(base + other))
                            plat::testing::PutInCaseFolder(base + other, "an earlier run's table");
                    said.ExpectFile(base + ".000");
                    QTimer review;
                    QObject::connect(&review, &QTimer::timeout, [] {
                        QWidget* modal = QApplication::activeModalWidget();
                        if (auto* pixels = dynamic_cast<CLinearizationPixelsDlg*>(modal)) pixels->OnOK();
                        if (auto* table = dynamic_cast<CDisplayWindowDlg*>(modal)) table->OnOK();
                    });
                    review.start(0);
                    frame->SendCommand(ID_SAVE_LINEAR_AMP_CAL);
                    review.stop();
                }),
            extension);
    }
}

}  // namespace
#endif
