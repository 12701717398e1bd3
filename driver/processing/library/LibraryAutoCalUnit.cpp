// The auto-calibration routines on the library's own acquisition road: the acquisition step, the board
// controls, the probe and gain switches and the high-speed stream of the library's unit.
#include "AutoCalUnit.h"
#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AcquisitionStep.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/DataFile.h"
#include "vrn32/DetectorMux.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/ProbeModes.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

constexpr const char* kCalSourceNote = "original cal to internal source";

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
    void OpticSwitch2(int on) override { OpticSwitch2ByProbeMode(Unit(), on); }
    void ProbeReference(int on) override { vrn32::ProbeReference(Unit(), on); }
    void ChangeGain(int flag) override { vrn32::ChangeGain(Unit(), flag); }
    void ChangeDetectorMuxSettings(int decode) override { vrn32::ChangeDetectorMuxSettings(Unit(), decode); }
    int DetectorMuxDecode() override { return vrn32::DetectorMuxDecode(Unit().SAMode2, Unit().SAMode3); }
    void ChangeProgrammableGain(float gain) override { vrn32::ChangeProgrammableGain(Unit(), gain); }
    float ProgrammableGain() override { return EpldNames(Unit(), "KTUSB1") ? Unit().PgaGain : 0.0f; }
    void Usb2SkipPacket() override {
        if (IsHighSpeedUnit(Unit())) SendShortCommand(Unit(), kCmdSkipPacket, 0);
    }
    void Usb2EndThread() override { EndUsb2Stream(Unit()); }
    void WriteCalSourceFile(const PeakTable& peaks, const float* x, const float* y, int count) override {
        const std::string file = SetupFolderFile(Unit(), "calsource", "dat");
        if (!WriteHeader3(Unit(), peaks, file.c_str(), kCalSourceNote, 1)) return;
        WriteHeaderEnd(file.c_str());
        AppendXYColumns(x, y, &count, file.c_str());
    }
};

}  // namespace

AutoCalUnit& LibraryAutoCalUnit() {
    static LibraryUnit unit;
    return unit;
}

UnitState& LibraryUnitState() {
    return Unit();
}

}  // namespace vrn32
