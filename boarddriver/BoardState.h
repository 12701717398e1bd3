#pragma once
// What a loaded copy of the board library keeps beside the unit state it shares with the other driver, in one
// record: the shared block it is bound to, the acquisition context of its thread, the board service, the
// device's events and windows, and its kinetic series. The library is loaded with RTLD_LOCAL and built with
// -fno-gnu-unique, so every copy has a record of its own.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KineticState.h"
#include "SharedBlock.h"
#include "plat/Handles.h"
#include "plat/MessageQueue.h"
#include "plat/Module.h"
#include "vrn32/SyncEvent.h"
#include "vrn32/UnitState.h"

namespace vrn32nt {

constexpr int kBoardDevices = 12;
constexpr int kMaxFramesPerReadout = 512;
constexpr int kSequenceWordsOut = 256;
constexpr int kFileTimesOut = 512;
// Every hand-over passes this divider of the frame period.
constexpr uint32_t kDivider = 10;

enum AcqCommand : int32_t {
    kCmdIdle = 10,
    kCmdRestart = 11,
    kCmdEnd = 12,
    kCmdStop = 13,
    kCmdStopAndEnd = 14,
    kCmdUpdate = 20,
    kCmdRun = 21,
    kCmdHold = 22,
    kCmdResume = 23,
};

// What the last settings hand-over changed.
enum ChangeCode : uint16_t { kChangeTiming = 0, kChangeControl = 1, kChangeOffset = 2, kChangeTemperature = 3,
                             kChangeAll = 4 };

// A read position in a device's frame ring.
struct RingCursor {
    uint8_t* base = nullptr;
    uint8_t* lastSlotStart = nullptr;
    uint8_t* frameStart = nullptr;
    uint32_t slotBytes = 0;

    uint8_t* FrameEnd() const { return frameStart + slotBytes; }
    void Reset() { frameStart = base; }
    void Advance() { frameStart = FrameEnd() > lastSlotStart ? base : FrameEnd(); }
    void StepBack() { frameStart = frameStart <= base ? lastSlotStart : frameStart - slotBytes; }
    // false for a slot index that lies outside the ring.
    bool SetSlot(uint32_t slot);
    uint64_t FileTime() const;
    uint32_t Sequence() const;
    uint16_t Trigger() const;
    const uint16_t* Words() const { return reinterpret_cast<const uint16_t*>(frameStart); }
};

struct AcqContext {
    // The device critical section: command word, new-spectrum flag, live and per-readout arrays, status.
    std::recursive_mutex lock;
    std::atomic<int32_t> command{kCmdIdle};
    int32_t runFlag = 0;
    int32_t deviceIndex = 0;
    std::atomic<uint32_t> frameCounter{0};
    uint16_t deviceNumber = 0;
    uint16_t changeCode = kChangeControl;
    uint32_t integrationCounts = 9340;
    uint8_t clockRange = 1;
    uint16_t triggerMode = 0;
    std::atomic<uint16_t> framesPerReadout{1};  // read by the thread outside the lock
    uint8_t saMode = 7, saMode2 = 0, saMode3 = 1;
    uint16_t offsetDac = 0;
    uint32_t tempDac = 0;
    uint8_t coolerOn = 0;
    std::array<uint8_t, 4> status{};
    uint32_t divider = kDivider;
    uint32_t framePeriod = 1100000;
    uint32_t readoutDelay = 824464;
    uint32_t tickPeriod = 110000;
    uint32_t pixelTime = 65536;
    uint32_t spare = 100000;
    uint32_t inputWord = 0;

    bool initialised = false;
    plat::HANDLE service = 0;
    uint32_t ringBytes = 0;
    uint32_t slotBytes = 0;
    uint8_t* ringHeader = nullptr;
    uint8_t* ringBase = nullptr;

    std::thread thread;
    std::atomic<bool> threadExit{false};
    std::atomic<bool> threadRunning{false};
    // Set once the thread sent its start request: only a started board acknowledges a stop.
    std::atomic<bool> started{false};
    // Stops the run loop has sent, and the last of them after which it found no frame left to take: frames
    // the board wrote before it stopped are then all processed.
    std::atomic<uint32_t> stopsSent{0};
    std::atomic<uint32_t> stopsDrained{0};

    // Per readout: time stamps, trigger words, sequence low words of each frame.
    std::array<uint64_t, kMaxFramesPerReadout> stamps{};
    std::array<uint32_t, kMaxFramesPerReadout> triggers{};
    std::array<uint32_t, kMaxFramesPerReadout> sequences{};
    std::vector<uint16_t> fifoWords;

    // Shared with the exports.
    std::atomic<int32_t> newSpectrum{0};
    std::atomic<int32_t> readMode{1};
    std::atomic<uint64_t> timeBase{0};
    std::atomic<bool> timeBaseReset{false};
    std::atomic<int32_t> secondSwitch{0};

    // Settings hand-overs (under the lock): counted as they are pushed, and the count the thread last sent to
    // the board. The first frame of the last spectrum.
    uint32_t settingsPushed = 0;
    uint32_t settingsSent = 0;
    uint32_t spectrumFirstFrame = 0;
};

// Acquisition-mode outputs (SetAcquisitionMode) and the detector timing constants they fix.
struct AcquisitionMode {
    int32_t modeFlag = 0;
    int32_t syncBuffer = 0;
    int32_t summing = 0;
    int32_t fifo = 0;
    int32_t fifoBuffering = 0;  // VRN_BufferFifoData
    int32_t halfFull = 0;       // VRN_SelectHalfFullFlag
    int32_t freeRunningManual = 0;
    int32_t readoutKind = 1;
    int32_t fifoControl = 32797;
    double tr = 0, t0 = 0, t1 = 0, tp = 0, tm = 0;
    int32_t k = 0, m = 0;
    float wideMin = 0, wideMax = 0, narrowMin = 0, narrowMax = 0;
    float expectedReadout = 0;
    float timerCycle = 0.055f;
};

// The detector's timing as its family and board fix it (ConfigureForDetectorType): limits A apply in the
// alternate (buffered) timing, limits B otherwise; at or above the threshold the high clock counts.
struct DetectorTiming {
    struct Range {
        double min = 0, max = 0;
    };
    Range limitsA, limitsB;
    double threshold = 0;
    double overhead = 0.00001, alternate = 0.00002;
    double rowTimeA = 0.0000128, rowTimeB = 0.0000128;
    int32_t extraPixels = 2;
    double pixelTime = 0.0000128;  // readout time per point, for the board service's frame timing
    // The row last chosen and the NumPix it left: NumPix found unchanged was not read anew.
    int laidOutRow = 0;
    int32_t laidOutPixels = 0;
};

// Arrays of one frame read back by time stamp: its placed raw words, mapped and working values and the
// processed trace, apart from the live ones.
struct StoredScratch {
    std::vector<float> raw, mapped, working, y;
    // Sized once for the largest detector; later calls allocate nothing.
    void Allocate();
};

// The device window made at load and the timer window of VRN_TimerEnable.
struct TimerState {
    std::string deviceClass;
    plat::HWND deviceWindow = nullptr;
    plat::HWND timerWindow = nullptr;
    std::atomic<int16_t*> counter{nullptr};
    bool timerClassRegistered = false;
};

struct BoardState {
    // Declared first, so that it is unbound last.
    SharedBlock sharedBlock;
    int device = 0;
    // The address given to VRN_Init (kept only to be reported back).
    int16_t boardAddress = 0;
    AcqContext ctx;
    DetectorTiming detector;
    AcquisitionMode acq;
    plat::HMODULE serviceModule = nullptr;
    plat::HMODULE paddleModule = nullptr;
    // Every fourth completed spectrum steps the automatic searches; their last outcome (-1 settled or no
    // change, 0 changed).
    int32_t autoCounter = 0;
    int32_t configureStatus = -1;
    int32_t dacStatus = -1;
    float savedIntegrationTime = 0;
    int32_t savedAverages = 0, savedTriggerMode = 0;
    std::unique_ptr<vrn32::SyncEvent> frameEvent;
    std::shared_ptr<vrn32::SyncEvent> driverSync;
    plat::HANDLE driverSyncHandle = 0;
    uint8_t systemFlags = 0;  // the shared block's system flags, read at attach
    StoredScratch stored;  // under the device lock
    // Messages of the capture step, shown by the acquisition thread once it left the device lock: a prompt
    // that waits for the program's window thread must not hold the lock that thread's VRN_Convert waits for.
    struct Message {
        std::string text, caption;
    };
    std::vector<Message> pendingMessages;  // under the device lock
    float capturePreviousMean = 0;          // the settling test's previous mean
    // The settings hand-over that last switched the lamp and, once the board took it, the first frame it
    // took wholly after it (under the device lock).
    uint32_t lampSwitchSettings = 0;
    std::optional<uint32_t> lampFirstFrame;
    // The four housekeeping values as last converted.
    float arrayC = 0, boardC = 0, tecA = 0, opticC = 0;
    TimerState timers;
    // After the context: a collector still running at unload ends before the context it reads goes.
    KineticState kinetic;
};

// The record of this copy.
BoardState& Board();
// The device lock: every export that reads or changes what the acquisition thread uses holds it.
inline std::recursive_mutex& DeviceLock() {
    return Board().ctx.lock;
}

// System flags of the shared block (set by the installer).
constexpr uint8_t kNoRealTimePriorities = 0x10;
constexpr uint8_t kNoTimerResolution = 0x20;
constexpr uint8_t kNoPauseAtDetach = 0x80;

}  // namespace vrn32nt
