// The amplitude-calibration sampling's frame on the first run's simulated unit: the tests' fake frame beside the
// program's own, and the SMART sampling from the menu checked against the unit's dark.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <fstream>
#include <numeric>

#include "AmpCalSetFiles.h"
#include "CalibrationDialogs.h"
#include "CalibrationMenu.h"
#include "DeviceState.h"
#include "DialogBar.h"
#include "DriverTable.h"
#include "FrameAmpCal.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"
#include "SimFrame.h"
#include "sim/Instruments.h"

namespace {

double Mean(const std::vector<float>& v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

class AmpCalFrameOnUnit : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override {
        InstallUnit();
        if (HasFatalFailure()) return;
        // The level check takes a background-subtracted count of exactly 0 for "Saturated LOW"; the unit's
        // unlit pixels read with the read noise of a shallow well, two counts an electron, to stay clear of it.
        std::ofstream(home / "sim/units.ini", std::ios::app) << "CountsPerElectron=2\r\n";
        sim::Instruments::Get().Reload();
        StartProgram();
        if (HasFatalFailure()) return;
        // The background and reference prompts are the user's; these runs take them unasked.
        frame->SetAutoShutter(1);
    }
    const DriverTable& Driver() const { return *view->ViewDriver(0); }
    amptest::SimFrame::Driver FakeDriver() const {
        const DriverTable& t = Driver();
        return {t.VRN_Convert, t.VRN_Acqbg, t.VRN_Acqref, t.VRN_Retrigger};
    }
    std::vector<float> Axis() const {
        const DeviceState& d = *view->ViewDevice(0);
        return {d.LiveSpectrum.get(), d.LiveSpectrum.get() + d.NumPoints};
    }
    // Calibration > SMART Sample Linear Amplitude Cal... with `levels` levels into the set "$ampcal$.000".
    void RunSmartSampling(const char* levels) {
        prompts.ExpectFile(home / "$ampcal$.000");
        QTimer::singleShot(0, [levels] {
            auto* dlg = dynamic_cast<CAmpCalDataDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->Levels()->setText(levels);
            dlg->OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SMART_SAMPLE_AMP_CAL));
        prompts.VerifyAllShown();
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

}  // namespace
#endif
