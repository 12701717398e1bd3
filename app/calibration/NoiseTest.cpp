/*
 * Measures the random noise of a device's spectrum with light and without it. RunNoiseTest checks
 * that a view, device, driver and spectrum exist, stops a running scan and hands over to a
 * NoiseRun, which lives for one run. Run first tunes time_ in Adjust, then calls Samples twice,
 * with Restart before each set so that both use the tuned time. Spectra come through NextSpectrum,
 * the one place that notices a cancel or a unit that stays silent. A failed step leaves through
 * Finish with completed still false.
 */
#include "NoiseTest.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ConvertStep.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverIntegrationTime.h"
#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProcedureRun.h"
#include "ProgressDlg.h"
#include "RawSaturation.h"
#include "TestCommandSteps.h"
#include "UnitStateSnapshot.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

using namespace calibration;

namespace {

constexpr int kRawCounts = 0;
constexpr int kCountsLessBackground = 1;
constexpr int kSamples = 128;
constexpr float kTargetCounts = 60000.0f;
constexpr float kTargetWithin = 500.0f;
// Polls of a millisecond before a unit that delivers no spectrum ends the test instead of hanging it.
constexpr int kReadyPolls = 5000;
// Adjusting rounds before a light that cannot reach the target ends the test.
constexpr int kAdjustRounds = 2000;

// Callers only compare with Spectrum. What separates Cancelled from Nothing later on is
// cancelled_, which Finish reads for the status pane.
enum class Got { Spectrum, Cancelled, Nothing };

// Holds references to the frame, view, device and driver, so these must outlive the run.
class NoiseRun {
  public:
    NoiseRun(CMainFrame& frame, CLumo32View& view, DeviceState& d, const DriverTable& t, NoiseTestKind kind)
        : frame_(frame), view_(view), d_(d), t_(t), kind_(kind) {}

    NoiseTestResult Run() {
        NoiseTestResult result;
        // A local of Run, so it is destroyed on every return, after Finish has closed the progress
        // window.
        UnitStateSnapshot saved(frame_, true);
        progress_ = &run_.ShowProgress("Adjusting signal to 60000 counts", 0, kSamples, 1);
        progress_->setWindowTitle(Title());
        SetCalUnits(view_, kRawCounts, true);
        saved.Averaging(1);
        t_.Call(&DriverTable::VRN_ResetAverage);
        t_.Call(&DriverTable::VRN_OpticSwitch, 1);
        // Adjust changes the time only by multiplying it, so a start of zero could never grow; a
        // record without a positive time starts at 0.01 s.
        time_ = d_.IntegrationTime > 0 ? d_.IntegrationTime : 0.01f;
        Convert(d_, t_);
        if (!Adjust()) return Finish(result);

        // Only now, because Adjust compares the spectrum's maximum with a target in raw counts,
        // and the units change on the next line.
        t_.Call(&DriverTable::VRN_LinearizeResponse, 0);
        SetCalUnits(view_, kCountsLessBackground, true);
        if (!Restart() || !Samples(result.light)) return Finish(result);
        const std::string light = plat::CrtFormat("light noise: %f", result.light);
        // The light result is shown before the dark set is taken, so a light test cancelled during
        // the dark set has already reported it. The dark test keeps this text until both sets are
        // done.
        if (kind_ == NoiseTestKind::Light) plat::MessageBox(light, "result", plat::MB_OK);

        t_.Call(&DriverTable::VRN_OpticSwitch, 0);
        // If this fails, the result already carries the light noise although completed is false,
        // so callers must look at completed first.
        if (!Restart() || !Samples(result.dark)) return Finish(result);
        plat::MessageBox(plat::CrtFormat("dark noise: %f", result.dark), "result", plat::MB_OK);
        // The light is measured first either way; the dark test reports its own noise first.
        if (kind_ == NoiseTestKind::Dark) plat::MessageBox(light, "result", plat::MB_OK);
        result.completed = true;
        return Finish(result);
    }

  private:
    const char* Title() const {
        return kind_ == NoiseTestKind::Dark ? "Dark Noise Test" : "Light Noise Test";
    }

    // The shared way out once the progress window is open. Only a cancel writes to the status
    // pane.
    NoiseTestResult Finish(const NoiseTestResult& result) {
        run_.CloseProgress();
        if (CLumo32Doc* doc = view_.GetDocument()) doc->ReadDeviceSettings(view_.ViewDeviceIndex(0));
        if (cancelled_) frame_.SetPaneText(kMessagePane, std::string(Title()) + " cancelled.");
        return result;
    }

    // Waits for the next spectrum by converting and then looking at Ready, up to 5000 times with a
    // 1 ms sleep between, so at least about five seconds. Cancel is checked before each
    // conversion. The message for a silent unit is shown here, so callers just return.
    Got NextSpectrum() {
        for (int poll = 0; poll < kReadyPolls; ++poll) {
            if (run_.Cancelled()) {
                cancelled_ = true;
                return Got::Cancelled;
            }
            Convert(d_, t_);
            if (d_.Ready) {
                view_.RefreshGraph();
                return Got::Spectrum;
            }
            plat::Sleep(1);
        }
        plat::MessageBox("The unit delivers no spectrum.", Title(), plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return Got::Nothing;
    }

    std::vector<float> Spectrum() const {
        const std::span<const float> values = d_.SpectrumPoints();
        return std::vector<float>(values.begin(), values.end());
    }

    // Puts the driver back to single spectra with an empty average before time_ is applied. The
    // callback can only report success or failure; a cancel during it is remembered in cancelled_.
    bool Restart() {
        t_.Call(&DriverTable::VRN_SetupAveraging, static_cast<int16_t>(1));
        t_.Call(&DriverTable::VRN_ResetAverage);
        return ResetIntTimeDroppingFrame(t_, time_, [this] { return NextSpectrum() == Got::Spectrum; });
    }

    // The integration time toward 60,000 counts at the spectrum's maximum.
    bool Adjust() {
        // A round measures at time_ and then either accepts it or changes it for the next round.
        // On success time_ is left untouched after the accepted spectrum, so the samples are taken
        // at the time that was judged.
        for (int round = 0; round < kAdjustRounds; ++round) {
            if (!Restart()) return false;
            // Seconds to milliseconds: 0.01 s waits 10 ms before polling starts.
            plat::Sleep(static_cast<plat::DWORD>(std::lround(time_ * 1000.0f)));
            if (NextSpectrum() != Got::Spectrum) return false;
            const std::vector<float> y = Spectrum();
            if (y.empty()) return false;
            const float top = *std::max_element(y.begin(), y.end());
            const RawCountsScan saturation = ScanRawSaturation(DriverArray(t_, 2));
            // Saturation is dealt with before the distance to the target, since a clipped maximum
            // says little about how far off the time is; fixed steps of 2 percent are used
            // instead.
            if (saturation.low) {
                progress_->SetStatus("Device is saturating low.");
                time_ *= 1.02f;
            } else if (saturation.high) {
                progress_->SetStatus("Device is saturating high.");
                time_ *= 0.98f;
            } else if (std::fabs(top - kTargetCounts) > kTargetWithin) {
                progress_->SetStatus(plat::CrtFormat("%.1f counts. Adjusting integration time",
                                                     std::fabs(top - kTargetCounts)));
                // The factor depends on the distance in counts, not on the ratio. A top of 30,000
                // gives 1.0000051517 to the power 30,000, about 1.17, and a top of 59,000 about
                // 1.005, so steps shrink near the target and a dim light takes several rounds. A
                // top above the target gives a factor below 1.
                time_ = static_cast<float>(time_ * std::pow(1.0000051517, kTargetCounts - top));
            } else {
                return true;
            }
        }
        plat::MessageBox("The signal could not be brought to 60000 counts.", Title(), plat::MB_OK);
        return false;
    }

    // 128 samples into the even and odd sums; the noise of their difference.
    bool Samples(double& noise) {
        // A negative point count becomes 0, which leaves both sums empty and the noise at 0.
        const int n = std::clamp(d_.NumPoints, 0, static_cast<int>(kSpectrumPoints));
        std::vector<float> even(n, 0.0f), odd(n, 0.0f);
        for (unsigned i = 0; i < kSamples; ++i) {
            progress_->SetStatus(plat::CrtFormat("Taking Sample %u", i / 2));
            progress_->SetPos(static_cast<int>(i));
            t_.Call(&DriverTable::VRN_Retrigger);
            // One millisecond more than the integration time, so 0.01 s waits 11 ms.
            plat::Sleep(static_cast<plat::DWORD>(std::lround(time_ * 1000.0f)) + 1);
            if (NextSpectrum() != Got::Spectrum) return false;
            const std::vector<float> y = Spectrum();
            // Judged on the raw counts: the samples are taken with the background off, where an unlit pixel
            // reads 0 without being saturated.
            if (ScanRawSaturation(DriverArray(t_, 2)).first != Saturation::None)
                plat::MessageBox("unexpected saturation", Title(), plat::MB_OK);
            std::vector<float>& sum = i % 2 == 0 ? even : odd;
            // Each sum receives 64 of the 128 samples, so dividing by 64 while adding makes it a
            // mean. A spectrum shorter than n adds nothing to the remaining points.
            for (int p = 0; p < n && p < static_cast<int>(y.size()); ++p) sum[p] += y[p] / 64.0f;
        }
        noise = AlternatingSampleNoise(even, odd);
        return true;
    }

    CMainFrame& frame_;
    CLumo32View& view_;
    DeviceState& d_;
    const DriverTable& t_;
    NoiseTestKind kind_;
    bool cancelled_ = false;
    // Built from frame_, so it has to stay declared after it: members are initialised in
    // declaration order.
    CProcedureRun run_{&frame_};
    // Null until Run opens the window; Adjust and Samples use it unchecked and must be called
    // after that.
    CProgressDlg* progress_ = nullptr;
    float time_ = 0.01f;
};

}  // namespace

NoiseTestResult RunNoiseTest(CMainFrame& frame, NoiseTestKind kind) {
    CLumo32View* view = frame.GetActiveLumo32View();
    if (!view || !view->GetDocument()) return {};
    DeviceState* d = view->ViewDevice(0);
    const DriverTable* driver = view->ViewDriver(0);
    if (!d || !driver || d->Spectrum().empty()) return {};
    // The run triggers and polls the unit itself, so a scan still on its timer is stopped first.
    if (frame.ScanTimer()) frame.OnAbortScan();
    NoiseRun run(frame, *view, *d, *driver, kind);
    return run.Run();
}
