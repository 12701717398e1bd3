// The auto-calibration routines on the library's own acquisition road: the acquisition step, the board
// controls and the exports that switch the source, the probe and the gains.
#include "AutoCalUnit.h"
#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AcquisitionStep.h"
#include "vrn32/BoardControls.h"
#include "vrn32/DataFile.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/VrnExports.h"

namespace vrn32 {

namespace {

constexpr const char* kCalSourceFile = "calsource.dat";
constexpr const char* kCalSourceNote = "original cal to internal source";
constexpr int kMuxDecodeValues = 8;

class LibraryUnit final : public AutoCalUnit {
  public:
    bool Convert() override {
        char status[kStatusTextBytes] = {};
        float poll = 0.0f;
        int ready = 0;
        ConvertStep(Unit(), nullptr, nullptr, status, &poll, &ready, nullptr, nullptr, 0);
        return ready != 0;
    }
    void ResetIntTime(float seconds) override {
        float poll = 0.0f;
        ResetIntegrationTime(Unit(), seconds, &poll);
    }
    void SetupAveraging(float samples) override { vrn32::SetupAveraging(Unit(), samples); }
    void ResetAveraging() override { vrn32::ResetAveraging(Unit()); }
    void ConfigureAcquisitionMode(int mode) override { vrn32::ConfigureAcquisitionMode(Unit(), mode); }
    void SetOffsetDac(float volts) override { vrn32::SetOffsetDac(Unit(), volts); }
    bool NoPixelData() override { return vrn32::NoPixelData(Unit()) != 0; }
    void FlushDetector() override { vrn32::FlushDetector(Unit()); }
    void OpticSwitch2(int on) override { VRN_OpticSwitch2(on); }
    void ProbeReference(int on) override { VRN_ProbeReference(on); }
    void ChangeGain(int flag) override { VRN_ChangeGain(flag); }
    void ChangeDetectorMuxSettings(int decode) override { VRN_ChangeDetectorMuxSettings(decode); }
    int DetectorMuxDecode() override {
        float values[kMuxDecodeValues] = {};
        int decode = 0;
        VRN_GetDetectorMuxDecode(values, &decode);
        return decode;
    }
    void ChangeProgrammableGain(float gain) override { VRN_ChangeProgrammableGain(gain); }
    float ProgrammableGain() override {
        float gain = 0.0f;
        VRN_GetProgrammableGain(&gain);
        return gain;
    }
    void Usb2SkipPacket() override { VRN_USB2_SkipPacket(); }
    void Usb2EndThread() override { VRN_USB2_EndThread(); }
    void WriteCalSourceFile(const PeakTable& peaks, const float* x, const float* y, int count) override {
        if (!WriteHeader3(Unit(), peaks, kCalSourceFile, kCalSourceNote, 1)) return;
        WriteHeaderEnd(kCalSourceFile);
        AppendXYColumns(x, y, &count, kCalSourceFile);
    }
};

}  // namespace

AutoCalUnit& LibraryAutoCalUnit() {
    static LibraryUnit unit;
    return unit;
}

}  // namespace vrn32
