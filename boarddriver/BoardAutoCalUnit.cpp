// The shared auto-calibration routines on this library's road: a spectrum is a completed readout of the
// acquisition thread, the settings reach the board by hand-overs, and the switches are this library's exports.
#include <algorithm>
#include <mutex>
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

constexpr const char* kCalSourceNote = "original cal to internal source";
constexpr int kMuxDecodeValues = 8;

// A calibration step must not run on frames made with the settings it just replaced: wait until the
// acquisition thread has sent the latest settings to the board (a hand-over while another is pending would be
// dropped), bounded as the stop is.
constexpr uint32_t kHandOverWaitMs = 2000;

void SettingsTaken(vrn32nt::BoardState& board) {
    if (!board.ctx.threadRunning.load()) return;
    vrn32nt::WaitFor([&] { return vrn32nt::SetCommand(board, vrn32nt::kCmdUpdate); }, kHandOverWaitMs);
    vrn32nt::WaitFor([&] { return board.ctx.command.load() == vrn32nt::kCmdIdle; }, kHandOverWaitMs);
}

class BoardUnit final : public AutoCalUnit {
  public:
    // The board makes frames on its own: wait for the acquisition thread's next spectrum on the frame event
    // (at most two frame periods and a little), then take it as VRN_Convert does.
    bool Convert() override {
        vrn32nt::BoardState& board = vrn32nt::Board();
        if (board.frameEvent && !board.ctx.newSpectrum.load()) {
            board.frameEvent->Reset();
            uint64_t periodMs;
            {
                // The thread itself hands settings over (auto steps, the alternating switch).
                std::lock_guard lock(board.ctx.lock);
                periodMs = board.ctx.Guarded().framePeriod / 10000;
            }
            if (!board.ctx.newSpectrum.load())
                board.frameEvent->Wait(static_cast<uint32_t>(std::clamp<uint64_t>(2 * periodMs + 50, 50, 5000)));
        }
        float cycle = 0.0f;
        int ready = 0, points = 0;
        // A calibration on the caller's thread may step beside the worker.
        std::lock_guard scratch(scratchLock_);
        VRN_ConvertEx(y_.data(), nullptr, nullptr, &cycle, &ready, x_.data(), &points, 0, nullptr, 0);
        return ready != 0;
    }
    void ResetIntTime(float seconds) override {
        {
            vrn32nt::LockedUnit unit;
            vrn32nt::ChangeIntegrationTime(vrn32nt::Board(), *unit, seconds, vrn32nt::kChangeAll);
        }
        SettingsTaken(vrn32nt::Board());
    }
    // The acquisition thread counts the averaged samples under the device lock.
    void SetupAveraging(float samples) override { vrn32::SetupAveraging(*vrn32nt::LockedUnit(), samples); }
    void ResetAveraging() override { vrn32::ResetAveraging(*vrn32nt::LockedUnit()); }
    void ConfigureAcquisitionMode(int mode) override {
        {
            vrn32nt::LockedUnit unit;
            vrn32nt::SetAcquisitionMode(vrn32nt::Board(), *unit, mode);
        }
        vrn32nt::PushSettingsToAcqThread(vrn32nt::Board(), vrn32nt::kChangeTiming);
        SettingsTaken(vrn32nt::Board());
    }
    void SetOffsetDac(float volts) override {
        {
            vrn32nt::LockedUnit unit;
            vrn32nt::OffsetDacWord(vrn32nt::Board(), *unit, volts);
        }
        vrn32nt::PushSettingsToAcqThread(vrn32nt::Board(), vrn32nt::kChangeOffset);
        SettingsTaken(vrn32nt::Board());
    }
    // Without the board service no frame ever arrives.
    bool NoPixelData() override { return !vrn32nt::Board().ctx.initialised; }
    // The spectrum in the making may hold frames from before a change: drop it and the next completed one.
    void FlushDetector() override {
        vrn32nt::BoardState& board = vrn32nt::Board();
        board.ctx.newSpectrum = 0;
        Convert();
        board.ctx.newSpectrum = 0;
    }
    void OpticSwitch2(int on) override {
        VRN_OpticSwitch2(on);
        SettingsTaken(vrn32nt::Board());
    }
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
        const std::string file = SetupFolderFile(*vrn32nt::LockedUnit(), "calsource", "dat");
        if (!WriteHeader3(*vrn32nt::LockedUnit(), peaks, file.c_str(), kCalSourceNote, 1)) return;
        WriteHeaderEnd(file.c_str());
        AppendXYColumns(x, y, &count, file.c_str());
    }
    // The acquisition thread runs a whole frame step under the device lock.
    void HoldFrames() override { vrn32nt::Board().ctx.lock.lock(); }
    void ReleaseFrames() override { vrn32nt::Board().ctx.lock.unlock(); }

  private:
    // The spectrum a step takes, kept: a routine steps hundreds of times.
    std::mutex scratchLock_;
    std::vector<float> x_ = std::vector<float>(kArrayElements), y_ = std::vector<float>(kArrayElements);
};

}  // namespace

AutoCalUnit& LibraryAutoCalUnit() {
    static BoardUnit unit;
    return unit;
}

// Only the unit's place escapes the lock: the routines hold the frames for what they touch.
UnitState& LibraryUnitState() {
    return *vrn32nt::LockedUnit();
}

}  // namespace vrn32
