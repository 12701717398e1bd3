#pragma once
// The main frame as the amplitude-sampling tests see it, over a driver copy's own entry points. The contract
// test runs it beside the program's real frame on the simulated unit.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "AmplitudeSampling.h"
#include "ScriptedPrompt.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "vrn32/VrnExports.h"

namespace amptest {

// The main frame's part, done the way the frame does it: acquisitions are driver requests completed by
// VRN_Convert steps; samples are the next ready spectrum.
class SimFrame : public AmpCalFrame {
  public:
    // The driver's entry points the frame reaches.
    struct Driver {
        decltype(&::VRN_Convert) convert = nullptr;
        decltype(&::VRN_Acqbg) acqbg = nullptr;
        decltype(&::VRN_Acqref) acqref = nullptr;
        decltype(&::VRN_Retrigger) retrigger = nullptr;
        decltype(&::VRN_GetInternalArray) getInternalArray = nullptr;

        static Driver FromModule(plat::HMODULE module) {
            return {plat::GetProc<decltype(convert)>(module, "VRN_Convert"),
                    plat::GetProc<decltype(acqbg)>(module, "VRN_Acqbg"),
                    plat::GetProc<decltype(acqref)>(module, "VRN_Acqref"),
                    plat::GetProc<decltype(retrigger)>(module, "VRN_Retrigger"),
                    plat::GetProc<decltype(getInternalArray)>(module, "VRN_GetInternalArray")};
        }
    };
    static constexpr float kIntTime = 0.1f;

    // `axis` is the X axis VRN_Init gave.
    SimFrame(const Driver& driver, std::vector<float> axis) : driver_(driver), axis_(std::move(axis)), y_(4096), x_(4096) {}
    SimFrame(plat::HMODULE module, std::vector<float> axis) : SimFrame(Driver::FromModule(module), std::move(axis)) {}

    std::optional<AmpCalSamplingSettings> settings = AmpCalSamplingSettings{};
    std::vector<int> shutter, units;
    std::vector<std::string> statuses;
    int backgroundCopies = 0;
    // The raw counts of saturation check number `spoilAt` (counting every check) get `spoilValue` at one point.
    int spoilAt = -1;
    float spoilValue = 0.0f;
    // Cancel is pressed while the status starts with this text.
    std::string cancelOn;

    std::optional<AmpCalSamplingSettings> AskSamplingSettings() override { return settings; }
    std::string ConfigurationFolder() override { return "c:\\vrn32\\"; }
    float AutoConfiguredIntTime() override { return kIntTime; }
    // The device's X axis from VRN_Init, pulled in one point at each end: the driver's linear axis then
    // lies inside the detector's range.
    void XRange(float& start, float& stop, float& increment) override {
        start = stop = increment = 0.0f;
        if (axis_.size() < 4) return;
        start = axis_[1];
        stop = axis_[axis_.size() - 2];
        increment = (stop - start) / float(axis_.size() - 3);
    }
    void UpdateAllViews() override {}
    void StopScanTimer() override {}
    void AbortScan() override {}
    // The shutter and the amplitude unit are recorded only: the sampling tests' unit has no dark offset, so
    // a closed shutter in raw counts reads 0 there. The contract test sets them through the real frame.
    void SetShutter(int mode) override { shutter.push_back(mode); }
    void ClearLightSourceStable() override {}
    // The driver's own set-up prompts are the frame's business; they are answered here.
    bool AcquireBackground() override {
        plat::testing::ScriptedPrompt driverPrompts;
        driverPrompts.AnswerAllMessages(plat::IDOK);
        driver_.acqbg();
        return Ready();
    }
    bool AcquireReference() override {
        plat::testing::ScriptedPrompt driverPrompts;
        driverPrompts.AnswerAllMessages(plat::IDOK);
        driver_.acqref();
        return Ready();
    }
    bool SampleSignalLevel(int) override { return Ready(); }
    void SetCalUnits(int unit) override { units.push_back(unit); }
    std::vector<float> LiveSpectrum() override {
        return std::vector<float>(y_.begin(), y_.begin() + std::clamp(count_, 0, int(y_.size())));
    }
    std::vector<float> RawCounts() override {
        std::vector<float> raw(16385);
        int count = 0;
        if (driver_.getInternalArray)
            driver_.getInternalArray(reinterpret_cast<int*>(raw.data()), &count, 2, nullptr);
        raw.resize(size_t(std::clamp(count, 0, 16384)));
        if (rawCalls_++ == spoilAt && !raw.empty()) raw[raw.size() / 2] = spoilValue;
        return raw;
    }
    void SetBackgroundCopy(const std::vector<float>&) override { ++backgroundCopies; }
    void ProgressOpen(int, int, const std::string& status) override { statuses.push_back(status); }
    void ProgressStatus(const std::string& status) override { statuses.push_back(status); }
    void ProgressStep() override {}
    void ProgressPos(int) override {}
    bool ProgressCancelPressed() override {
        return !cancelOn.empty() && statuses.back().rfind(cancelOn, 0) == 0;
    }
    void ProgressClose() override {}

  private:
    // Steps the driver as the scan timer would, letting (manual) time pass between steps. A unit that is not
    // scanning makes one frame per re-arm, so it is re-armed first, as the frame's sample does.
    bool Ready() {
        driver_.retrigger();
        for (int i = 0; i < 200; ++i) {
            char status[256] = {};
            float poll = 0.0f;
            int ready = 0;
            driver_.convert(y_.data(), nullptr, status, &poll, &ready, x_.data(), &count_, 0);
            if (ready == 1) return count_ > 0;
            plat::Sleep(10);
        }
        return false;
    }
    Driver driver_;
    std::vector<float> axis_;
    std::vector<float> y_, x_;
    int count_ = 0;
    int rawCalls_ = 0;
};

}  // namespace amptest
