// The auto-calibration routines on the library's own acquisition road: the acquisition step, the board
// controls, the probe and gain switches and the high-speed stream of the library's unit.
#include <mutex>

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

// The worker steps the acquisition on its own thread while the caller's thread calls the exports: every step
// and control runs under the unit's lock, which the exports the worker meets take too (UnitBetweenFrames).
// Nothing here waits for another thread that takes the lock.
class LibraryUnit final : public AutoCalUnit {
  public:
    bool Convert() override {
        Held held(lock_);
        char status[kStatusTextBytes] = {};
        float poll = 0.0f;
        int ready = 0;
        ConvertStep(Unit(), nullptr, nullptr, status, &poll, &ready, nullptr, nullptr, 0);
        return ready != 0;
    }
    void ResetIntTime(float seconds) override {
        Held held(lock_);
        float poll = 0.0f;
        ResetIntegrationTime(Unit(), seconds, &poll);
    }
    void SetupAveraging(float samples) override {
        Held held(lock_);
        vrn32::SetupAveraging(Unit(), samples);
    }
    void ResetAveraging() override {
        Held held(lock_);
        vrn32::ResetAveraging(Unit());
    }
    void ConfigureAcquisitionMode(int mode) override {
        Held held(lock_);
        vrn32::ConfigureAcquisitionMode(Unit(), mode);
    }
    void SetOffsetDac(float volts) override {
        Held held(lock_);
        vrn32::SetOffsetDac(Unit(), volts);
    }
    bool NoPixelData() override {
        Held held(lock_);
        return vrn32::NoPixelData(Unit()) != 0;
    }
    void FlushDetector() override {
        Held held(lock_);
        vrn32::FlushDetector(Unit());
    }
    void OpticSwitch2(int on) override {
        Held held(lock_);
        OpticSwitch2ByProbeMode(Unit(), on);
    }
    void ProbeReference(int on) override {
        Held held(lock_);
        vrn32::ProbeReference(Unit(), on);
    }
    void ChangeGain(int flag) override {
        Held held(lock_);
        vrn32::ChangeGain(Unit(), flag);
    }
    void ChangeDetectorMuxSettings(int decode) override {
        Held held(lock_);
        vrn32::ChangeDetectorMuxSettings(Unit(), decode);
    }
    int DetectorMuxDecode() override {
        Held held(lock_);
        return vrn32::DetectorMuxDecode(Unit().SAMode2, Unit().SAMode3);
    }
    void ChangeProgrammableGain(float gain) override {
        Held held(lock_);
        vrn32::ChangeProgrammableGain(Unit(), gain);
    }
    float ProgrammableGain() override {
        Held held(lock_);
        return EpldNames(Unit(), "KTUSB1") ? Unit().PgaGain : 0.0f;
    }
    void Usb2SkipPacket() override {
        Held held(lock_);
        if (IsHighSpeedUnit(Unit())) SendShortCommand(Unit(), kCmdSkipPacket, 0);
    }
    void Usb2EndThread() override {
        Held held(lock_);
        EndUsb2Stream(Unit());
    }
    void WriteCalSourceFile(const PeakTable& peaks, const float* x, const float* y, int count) override {
        Held held(lock_);
        const std::string file = SetupFolderFile(Unit(), "calsource", "dat");
        if (!WriteHeader3(Unit(), peaks, file.c_str(), kCalSourceNote, 1)) return;
        WriteHeaderEnd(file.c_str());
        AppendXYColumns(x, y, &count, file.c_str());
    }
    void HoldFrames() override { lock_.lock(); }
    void ReleaseFrames() override { lock_.unlock(); }

  private:
    using Held = std::lock_guard<std::recursive_mutex>;
    // Recursive: an export that holds it calls the steps and controls above.
    std::recursive_mutex lock_;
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
