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
#include "plat/Prompt.h"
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

// The device critical section. Recursive, as exports call one another under it. It knows the thread that
// holds it, so code that must run under it can check that it does; and while a thread holds it, every prompt
// that thread shows is shown with the lock let go: a prompt waits for the program's window thread, which may
// itself be waiting for this lock.
class DeviceMutex : private plat::PromptFence {
public:
    void lock();
    bool try_lock();
    void unlock();
    // Held by the calling thread.
    bool HeldHere() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    void Taken();
    void Open() override;
    void Close() override;

    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;                          // levels the owner holds
    plat::PromptFence* outerFence_ = nullptr;  // the owner's fence before it took the lock
};

// Where the lock rule was broken: state shared with the acquisition thread was reached by a thread that does
// not hold the device lock, or a thread that holds it waited for the acquisition thread (which needs it). A
// fault of this library, never of its input: it stops the program at once, saying which.
[[noreturn]] void DeviceLockRuleBroken(const char* what);

struct AcqContext {
    // What the exports and the thread share beside the atomics below: reached through Guarded() only.
    struct GuardedPart {
        int32_t runFlag = 0;
        uint16_t changeCode = kChangeControl;
        uint32_t integrationCounts = 9340;
        uint8_t clockRange = 1;
        uint16_t triggerMode = 0;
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
        // Per readout: time stamps, trigger words, sequence low words of each frame.
        std::array<uint64_t, kMaxFramesPerReadout> stamps{};
        std::array<uint32_t, kMaxFramesPerReadout> triggers{};
        std::array<uint32_t, kMaxFramesPerReadout> sequences{};
        std::vector<uint16_t> fifoWords;
        // Settings hand-overs: counted as they are pushed, and the count the thread last sent to the board.
        // The first frame of the last spectrum.
        uint32_t settingsPushed = 0;
        uint32_t settingsSent = 0;
        uint32_t spectrumFirstFrame = 0;
        // Setup loads under way: the thread and the kinetic collector take no frame while one is, so none
        // is processed with half a setup (the load lets the lock go while it shows a prompt).
        int32_t setupLoads = 0;
    };
    GuardedPart& Guarded() {
        if (!lock.HeldHere()) DeviceLockRuleBroken("the acquisition context was reached without the device lock");
        return guarded_;
    }
    const GuardedPart& Guarded() const {
        if (!lock.HeldHere()) DeviceLockRuleBroken("the acquisition context was reached without the device lock");
        return guarded_;
    }

    // The device critical section: command word, new-spectrum flag, live and per-readout arrays, status.
    mutable DeviceMutex lock;

private:
    GuardedPart guarded_;

public:
    std::atomic<int32_t> command{kCmdIdle};
    int32_t deviceIndex = 0;
    std::atomic<uint32_t> frameCounter{0};
    uint16_t deviceNumber = 0;
    std::atomic<uint16_t> framesPerReadout{1};  // read by the thread outside the lock

    bool initialised = false;
    plat::HANDLE service = 0;
    uint32_t ringBytes = 0;
    uint32_t slotBytes = 0;
    uint8_t* ringHeader = nullptr;
    uint8_t* ringBase = nullptr;
    // The FIFO the board reports in its hardware record (KiB); 0 when it reports none.
    int32_t boardFifoK = 0;

    std::thread thread;
    std::atomic<bool> threadExit{false};
    std::atomic<bool> threadRunning{false};
    // Set once the thread sent its start request: only a started board acknowledges a stop.
    std::atomic<bool> started{false};
    // Stops the run loop has sent, and the last of them after which it found no frame left to take: frames
    // the board wrote before it stopped are then all processed.
    std::atomic<uint32_t> stopsSent{0};
    std::atomic<uint32_t> stopsDrained{0};

    // Shared with the exports.
    std::atomic<int32_t> newSpectrum{0};
    std::atomic<int32_t> readMode{1};
    std::atomic<uint64_t> timeBase{0};
    std::atomic<bool> timeBaseReset{false};
    std::atomic<int32_t> secondSwitch{0};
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
    // What the acquisition thread reads and writes under the device lock besides the unit and the context:
    // reached through Guarded() only.
    struct GuardedPart {
        DetectorTiming detector;
        AcquisitionMode acq;
        // Every fourth completed spectrum steps the automatic searches; their last outcome (-1 settled or
        // no change, 0 changed).
        int32_t autoCounter = 0;
        int32_t configureStatus = -1;
        int32_t dacStatus = -1;
        float savedIntegrationTime = 0;
        int32_t savedAverages = 0, savedTriggerMode = 0;
        StoredScratch stored;
        // Messages of the capture step, shown by the acquisition thread once it left the device lock.
        struct Message {
            std::string text, caption;
        };
        std::vector<Message> pendingMessages;
        float capturePreviousMean = 0;  // the settling test's previous mean
        // The settings hand-over that last switched the lamp and, once the board took it, the first frame it
        // took wholly after it.
        uint32_t lampSwitchSettings = 0;
        std::optional<uint32_t> lampFirstFrame;
        // The four housekeeping values as last converted.
        float arrayC = 0, boardC = 0, tecA = 0, opticC = 0;
    };
    GuardedPart& Guarded() {
        if (!ctx.lock.HeldHere()) DeviceLockRuleBroken("the board record was reached without the device lock");
        return guarded_;
    }
    const GuardedPart& Guarded() const {
        if (!ctx.lock.HeldHere()) DeviceLockRuleBroken("the board record was reached without the device lock");
        return guarded_;
    }

    // Declared first, so that it is unbound last.
    SharedBlock sharedBlock;
    int device = 0;
    // The address given to VRN_Init (kept only to be reported back).
    int16_t boardAddress = 0;
    AcqContext ctx;

private:
    GuardedPart guarded_;

public:
    plat::HMODULE serviceModule = nullptr;
    // The reference paddle, bound at load: its entries are called under the device lock, where no module may
    // be loaded (the module loader's lock is taken before the device lock at load and unload).
    plat::HMODULE paddleModule = nullptr;
    int (*paddleInit)(int port) = nullptr;
    int (*paddleOutput)(const char* command) = nullptr;
    std::unique_ptr<vrn32::SyncEvent> frameEvent;
    std::shared_ptr<vrn32::SyncEvent> driverSync;
    plat::HANDLE driverSyncHandle = 0;
    uint8_t systemFlags = 0;  // the shared block's system flags, read at attach
    TimerState timers;
    // After the context: a collector still running at unload ends before the context it reads goes.
    KineticState kinetic;
};

// The record of this copy.
BoardState& Board();

// The unit of this copy, which the acquisition thread processes under the device lock: reached only through
// a LockedUnit, which holds the lock for its life, or HeldUnit where the caller holds it already. A new
// export therefore cannot read or change the unit without the lock.
class LockedUnit {
public:
    LockedUnit();
    LockedUnit(const LockedUnit&) = delete;
    LockedUnit& operator=(const LockedUnit&) = delete;
    vrn32::UnitState& operator*() const { return unit_; }
    vrn32::UnitState* operator->() const { return &unit_; }

private:
    std::lock_guard<DeviceMutex> lock_;
    vrn32::UnitState& unit_;
};
// The unit, for code that runs under the device lock (the thread's frame step, helpers of the exports).
vrn32::UnitState& HeldUnit();
// Ends a running auto-calibration and joins its worker, called without the device lock.
void StopAutoCal();

// The only places that name the other driver's accessor of the unit.
inline LockedUnit::LockedUnit() : lock_(Board().ctx.lock), unit_(vrn32::Unit()) {}
inline vrn32::UnitState& HeldUnit() {
    if (!Board().ctx.lock.HeldHere()) DeviceLockRuleBroken("the unit was reached without the device lock");
    return vrn32::Unit();
}

// Holds the acquisition thread and the kinetic collector off the frames while a setup is loaded into the
// unit; the caller holds the device lock.
class SetupLoadHold {
public:
    explicit SetupLoadHold(BoardState& board);
    ~SetupLoadHold();
    SetupLoadHold(const SetupLoadHold&) = delete;
    SetupLoadHold& operator=(const SetupLoadHold&) = delete;

private:
    BoardState& board_;
};

// System flags of the shared block (set by the installer).
constexpr uint8_t kNoRealTimePriorities = 0x10;
constexpr uint8_t kNoTimerResolution = 0x20;
constexpr uint8_t kNoPauseAtDetach = 0x80;

}  // namespace vrn32nt

// The unit is reached through LockedUnit or HeldUnit; the other driver's accessor would bypass the device lock.
#pragma GCC poison Unit
