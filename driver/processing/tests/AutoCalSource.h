#pragma once
// A unit whose acquisition steps see the internal calibration source: Gaussian lines at their true
// wavelengths, placed on the unit's base table with an offset and slope error, signal proportional to the
// integration time, a dark level that follows the offset voltage, clipping at full scale. Every control the
// routines use is recorded, so tests can see what was switched and whether it was given back.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#include "AutoCalUnit.h"
#include "ProcessingFixture.h"
#include "plat/Clock.h"
#include "vrn32/UnitState.h"

namespace vrn32::testing {

class AutoCalSource : public AutoCalUnit {
  public:
    explicit AutoCalSource(UnitState& unit) : unit_(unit) {}

    // Where a line of true wavelength nm appears on the base table.
    float Apparent(float nm) const { return nm + offsetNm + slope * (nm - 1000.0f); }

    float Point(int i) const {
        const float x = unit_.Arrays.BaseWavelengthTable[i];
        double value = darkCounts + darkPerVolt * (unit_.OffsetVoltage - 7.0);
        if (sourceOn) {
            const double sigma = fwhmNm / 2.3548;
            for (float nm : linesNm) {
                const double d = (x - Apparent(nm)) / sigma;
                value += countsPerSecond * unit_.IntegrationTime * std::exp(-0.5 * d * d);
            }
        }
        return static_cast<float>(std::min(value, 65535.0));
    }

    bool Convert() override {
        ++converts;
        if (onConvert) onConvert(converts);
        if (sourceOn && firstSourceFrameMs == 0) firstSourceFrameMs = plat::CurrentClock().MonotonicMs();
        for (int i = 0; i < unit_.NumPtsUsed; ++i) unit_.Arrays.AveragedLiveData[i] = Point(i);
        return framesReady;
    }
    void ResetIntTime(float seconds) override {
        unit_.IntegrationTime = seconds;
        intTimes.push_back(seconds);
    }
    void SetupAveraging(float samples) override { unit_.AvgSamples = samples; }
    void ResetAveraging() override { unit_.AvgN = unit_.AvgSamples + 1; }
    void ConfigureAcquisitionMode(int mode) override { unit_.TriggerMode = mode; }
    void SetOffsetDac(float volts) override { offsets.push_back(volts); }
    bool NoPixelData() override { return false; }
    void FlushDetector() override { ++flushes; }
    void OpticSwitch2(int on) override {
        sourceOn = on != 0;
        if (sourceOn) {
            switchedOnMs = plat::CurrentClock().MonotonicMs();
            firstSourceFrameMs = 0;
        }
    }
    void ProbeReference(int on) override { probeReferenceOn = on != 0; }
    void ChangeGain(int flag) override { gain = flag; }
    void ChangeDetectorMuxSettings(int decode) override { muxDecode = decode; }
    int DetectorMuxDecode() override {
        if (onPrepare) onPrepare();
        return muxDecode;
    }
    void ChangeProgrammableGain(float value) override { programmableGain = value; }
    float ProgrammableGain() override { return programmableGain; }
    void Usb2SkipPacket() override {}
    void Usb2EndThread() override {}
    void WriteCalSourceFile(const PeakTable& peaks, const float* x, const float* y, int count) override {
        ++calSourceFiles;
        filePeaks = peaks.setup.count;
        fileX.assign(x, x + count);
        fileY.assign(y, y + count);
    }

    std::vector<float> linesNm{1013.975f, 1128.74f, 1529.582f};
    float offsetNm = 0.0f, slope = 0.0f, fwhmNm = 2.5f;
    double countsPerSecond = 1.0e6, darkCounts = 2000.0, darkPerVolt = 1000.0;
    bool framesReady = true;
    std::function<void(int)> onConvert;
    // Called as a routine saves the settings, before it changes any.
    std::function<void()> onPrepare;

    bool sourceOn = false;
    bool probeReferenceOn = false;
    int converts = 0, flushes = 0, gain = 0, muxDecode = 5, calSourceFiles = 0;
    float programmableGain = 2.0f;
    uint64_t switchedOnMs = 0, firstSourceFrameMs = 0;
    std::vector<float> intTimes, offsets;
    int filePeaks = 0;
    std::vector<float> fileX, fileY;

  private:
    UnitState& unit_;
};

// A 1024-point near-infrared unit (950 .. 1599.6 nm) ready for the auto-calibration.
inline std::unique_ptr<UnitState> MakeAutoCalUnit() {
    auto unit = MakeUnit(1024, 950.0f, 0.635f);
    UnitState& u = *unit;
    u.wtc_WarmupMsec = 30000;
    u.wtc_Averages = 4;
    u.OffsetVoltage = 7.0f;
    u.DA_GAIN = 10000.0f;  // counts per volt
    u.DA_INTCPT = 0.0f;
    u.MIN_OFFSET_VOLTAGE = 0.0f;
    u.MAX_OFFSET_VOLTAGE = 9.0f;
    u.IntegrationTime = 0.1f;
    u.TriggerMode = 3;
    u.SAMode = 0x21;
    u.SAMode2 = 0x42;
    u.SAMode3 = 0x03;
    u.DisplayBufferLoad = 1;
    u.DisplayBufferAvg = 1;
    return unit;
}

}  // namespace vrn32::testing
