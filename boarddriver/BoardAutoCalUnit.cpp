// The shared auto-calibration routines on this library's road: a spectrum is a completed readout of the
// acquisition thread, the settings reach the board by hand-overs, and the switches are this library's exports.
#include <vector>

#include "AcquisitionModes.h"
#include "AcquisitionThread.h"
#include "AutoCalUnit.h"
#include "BoardConversions.h"
#include "BoardExports.h"
#include "DeviceBringUp.h"
#include "vrn32/DataFile.h"
#include "vrn32/LiveDataTitles.h"

namespace vrn32 {

namespace {

constexpr const char* kCalSourceFile = "calsource.dat";
constexpr const char* kCalSourceNote = "original cal to internal source";
constexpr int kMuxDecodeValues = 8;

class BoardUnit final : public AutoCalUnit {
  public:
    bool Convert() override {
        std::vector<float> x(kArrayElements), y(kArrayElements);
        float cycle = 0.0f;
        int ready = 0, points = 0;
        VRN_ConvertEx(y.data(), nullptr, nullptr, &cycle, &ready, x.data(), &points, 0, nullptr, 0);
        return ready != 0;
    }
    void ResetIntTime(float seconds) override {
        vrn32nt::ChangeIntegrationTime(vrn32nt::Board(), Unit(), seconds, vrn32nt::kChangeAll);
    }
    void SetupAveraging(float samples) override { vrn32::SetupAveraging(Unit(), samples); }
    void ResetAveraging() override { vrn32::ResetAveraging(Unit()); }
    void ConfigureAcquisitionMode(int mode) override {
        vrn32nt::SetAcquisitionMode(vrn32nt::Board(), Unit(), mode);
        vrn32nt::PushSettingsToAcqThread(vrn32nt::Board(), vrn32nt::kChangeTiming);
    }
    void SetOffsetDac(float volts) override {
        vrn32nt::OffsetDacWord(vrn32nt::Board(), Unit(), volts);
        vrn32nt::PushSettingsToAcqThread(vrn32nt::Board(), vrn32nt::kChangeOffset);
    }
    // Without the board service no frame ever arrives.
    bool NoPixelData() override { return !vrn32nt::Board().ctx.initialised; }
    // The board service discards the frames of a change itself.
    void FlushDetector() override {}
    void OpticSwitch2(int on) override { VRN_OpticSwitch2(on); }
    void ProbeReference(int) override {}
    void ChangeGain(int flag) override { VRN_ChangeGain(flag); }
    void ChangeDetectorMuxSettings(int decode) override { VRN_ChangeDetectorMuxSettings(decode); }
    int DetectorMuxDecode() override {
        float values[kMuxDecodeValues] = {};
        int decode = 0;
        VRN_GetDetectorMuxDecode(values, &decode);
        return decode;
    }
    // The card has no programmable gain amplifier.
    void ChangeProgrammableGain(float) override {}
    float ProgrammableGain() override { return 0.0f; }
    void Usb2SkipPacket() override {}
    void Usb2EndThread() override {}
    void WriteCalSourceFile(const PeakTable& peaks, const float* x, const float* y, int count) override {
        if (!WriteHeader3(Unit(), peaks, kCalSourceFile, kCalSourceNote, 1)) return;
        WriteHeaderEnd(kCalSourceFile);
        AppendXYColumns(x, y, &count, kCalSourceFile);
    }
};

}  // namespace

AutoCalUnit& LibraryAutoCalUnit() {
    static BoardUnit unit;
    return unit;
}

}  // namespace vrn32
