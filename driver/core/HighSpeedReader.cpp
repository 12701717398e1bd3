#include "vrn32/HighSpeedReader.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/Clock.h"
#include "plat/Events.h"
#include "plat/Prompt.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/UnitKind.h"
#include "vrn32/UsbFrameConversion.h"

namespace vrn32 {
namespace {

constexpr uint32_t kEndSettleMs = 100;
constexpr int kEndWaitMs = 1000;
constexpr int kEndTries = 3;
// Words in the 1 KiB FIFO block of the units without the high-speed pipe.
constexpr int kBlockWords = 1024;
// Detach waits this long for a cancelled read; the channel's own time-out is 2 s.
constexpr uint32_t kRetryPauseMs = 10;

// What a worker shares with the copy that started it. Its transfer lands in its own buffer; the conversion
// into the unit's arrays runs under the guard that a stop takes to cut the read off, so a read cut off
// converts nothing.
struct WorkerShare {
    std::mutex guard;
    std::atomic<bool> abandoned{false};
    std::vector<uint8_t> transfer = std::vector<uint8_t>(kTransferBufferBytes);

    // Reads one frame (or block) as ReadUsbFrame does; 0 also when the read was cut off meanwhile.
    uint32_t Read(UnitState& unit) {
        UsbFrameRead read;
        if (!PlanUsbFrameRead(unit, read)) return 0;
        const bool ok = TransferUsbFrames(unit, read, transfer.data(), transfer.size());
        std::lock_guard lock(guard);
        if (abandoned || !ok) return 0;
        return ConvertUsbTransfer(unit, read.frames, transfer.data());
    }
    void Abandon() {
        std::lock_guard lock(guard);
        abandoned = true;
    }
};

// A read that outlasts a stop's wait is ended through the channel so that its worker can be joined: a
// network channel is shut down (the unit is going away, its channel is closed next), which ends a receive at
// once; a pipe read ends on its own time-out. A worker never outlives the stop: it would go on using the
// unit's channel and lock, and the library's code.
void CutOffExchange(const UnitState& unit) {
    if (!unit.IsNetworkUnit) return;
    for (const plat::HANDLE channel : unit.ChannelHandles) {
        if (channel != -1) ::shutdown(static_cast<int>(channel), SHUT_RDWR);
    }
}

// One worker thread that reads a frame whenever it is handed one. Each start creates the read's done event,
// which the worker sets when the read ends and which lives until the poll or the end takes it.
class HighSpeedReader {
  public:
    ~HighSpeedReader() { Stop(nullptr); }

    int Start(UnitState& unit) {
        std::unique_lock lock(mutex_);
        if (phase_ == Phase::Reading) return -1;
        CloseDone();
        if (unit.Usb2DoneEvent) unit.Usb2DoneEvent->Reset();
        done_ = plat::CreateEvent(nullptr, 1, 0, nullptr);
        if (!done_) {
            lock.unlock();
            plat::MessageBox("CreateEvent(hUSB2_DoneEvent) Failed.", "StartUSB2Thread", plat::MB_TASKMODAL);
            return -2;
        }
        if (!worker_.joinable()) {
            quit_ = false;
            // Without its transfer buffer or its thread there is no worker: nothing starts.
            try {
                share_ = std::make_shared<WorkerShare>();
                worker_ = std::thread([this, share = share_] { Run(share); });
            } catch (const std::exception&) {
                share_.reset();
                return -1;
            }
        }
        unit_ = &unit;
        phase_ = Phase::Reading;
        result_ = 0;
        unit.Usb2ReadRunning = 1;
        changed_.notify_all();
        return 0;
    }

    bool Reading() {
        std::lock_guard lock(mutex_);
        return phase_ == Phase::Reading;
    }

    bool Held() {
        std::lock_guard lock(mutex_);
        return phase_ != Phase::Idle;
    }

    int Poll(uint32_t* frames) {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::Finished || !done_ ||
            plat::WaitForSingleObject(done_, 0) != plat::WAIT_OBJECT_0) {
            return 0;
        }
        if (frames) *frames = result_;
        phase_ = Phase::Idle;
        CloseDone();
        return kUsb2ReadFinished;
    }

    int End(UnitState& unit) {
        int outcome;
        {
            std::lock_guard lock(mutex_);
            if (phase_ == Phase::Idle) {
                unit.Usb2ReadRunning = 0;
                return 2;
            }
        }
        plat::Sleep(kEndSettleMs);
        {
            std::unique_lock lock(mutex_);
            // Real time bounds this wait whatever clock is in force: the read ends on its own channel
            // time-out.
            changed_.wait_for(lock, std::chrono::milliseconds(kEndWaitMs),
                              [this] { return phase_ != Phase::Reading; });
            CloseDone();
            if (phase_ == Phase::Reading) {
                outcome = -1;
            } else {
                phase_ = Phase::Idle;
                outcome = 1;
            }
        }
        unit.Usb2ReadRunning = 0;
        return outcome;
    }

    // unit null: only the worker is ended (the library goes away); otherwise a running read is cancelled
    // first. False when the read had to be cut off.
    bool Stop(UnitState* unit, int waitMs = kReaderStopWaitMs) {
        std::unique_lock lock(mutex_);
        if (!worker_.joinable()) return true;
        quit_ = true;
        changed_.notify_all();
        if (phase_ == Phase::Reading && unit && IsHighSpeedUnit(*unit)) {
            lock.unlock();
            SendShortCommand(*unit, kCmdSkipPacket, 0);
            lock.lock();
        }
        const bool ended = changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                                             [this] { return phase_ != Phase::Reading; });
        if (!ended) share_->Abandon();
        lock.unlock();
        if (!ended && unit) CutOffExchange(*unit);
        worker_.join();
        lock.lock();
        phase_ = Phase::Idle;
        CloseDone();
        busy_ = false;
        unit_ = nullptr;
        share_.reset();
        return ended;
    }

  private:
    enum class Phase { Idle, Reading, Finished };

    // Under mutex_.
    void CloseDone() {
        if (done_) plat::CloseHandle(done_);
        done_ = 0;
    }

    void Run(std::shared_ptr<WorkerShare> share) {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || (phase_ == Phase::Reading && !busy_); });
            if (quit_) return;
            busy_ = true;
            UnitState& unit = *unit_;
            lock.unlock();
            if (unit.Usb2DoneEvent) unit.Usb2DoneEvent->Reset();
            const uint32_t frames = share->Read(unit);
            lock.lock();
            if (share->abandoned) return;
            busy_ = false;
            result_ = frames;
            phase_ = Phase::Finished;
            if (done_) plat::SetEvent(done_);
            if (unit.Usb2DoneEvent) unit.Usb2DoneEvent->Set();
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
    std::shared_ptr<WorkerShare> share_;
    UnitState* unit_ = nullptr;
    Phase phase_ = Phase::Idle;
    plat::HANDLE done_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    uint32_t result_ = 0;
};

// Reads frames back to back for callers that take them from the frame buffers themselves.
class UsbReadingThread {
  public:
    ~UsbReadingThread() { Stop(nullptr); }

    bool Running() {
        std::lock_guard lock(mutex_);
        return running_;
    }

    intptr_t Start(UnitState& unit) {
        std::lock_guard lock(mutex_);
        unit.UsbThreadStop = 0;
        if (running_ && worker_.joinable()) return kHandle;
        if (worker_.joinable()) worker_.join();  // ended on its own stop flag
        running_ = true;
        try {
            share_ = std::make_shared<WorkerShare>();
            worker_ = std::thread([this, &unit, share = share_] { Run(unit, share); });
        } catch (const std::exception&) {
            share_.reset();
            running_ = false;
            return -1;
        }
        return kHandle;
    }

    bool Stop(UnitState* unit, int waitMs = kReaderStopWaitMs) {
        std::unique_lock lock(mutex_);
        if (!worker_.joinable()) return true;
        if (unit) {
            unit->UsbThreadStop = 1;
            if (running_ && IsHighSpeedUnit(*unit)) {
                lock.unlock();
                SendShortCommand(*unit, kCmdSkipPacket, 0);
                lock.lock();
            }
        }
        const bool ended = ended_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !running_; });
        if (!ended) {
            share_->Abandon();
            lock.unlock();
            if (unit) CutOffExchange(*unit);
            worker_.join();
            lock.lock();
            running_ = false;
        } else {
            worker_.join();
        }
        share_.reset();
        return ended;
    }

  private:
    // The handle value callers get; they only test it against -1.
    static constexpr intptr_t kHandle = 1;

    void Run(UnitState& unit, std::shared_ptr<WorkerShare> share) {
        while (!share->abandoned && !unit.UsbThreadStop) {
            // A unit that fails at once (unplugged, no board) is asked again after a pause, not in a spin.
            if (share->Read(unit) == 0 && !share->abandoned) plat::Sleep(kRetryPauseMs);
        }
        if (share->abandoned) return;
        std::lock_guard lock(mutex_);
        running_ = false;
        ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::thread worker_;
    std::shared_ptr<WorkerShare> share_;
    bool running_ = false;
};

UsbReadingThread& ReadingThread() {
    static UsbReadingThread thread;
    return thread;
}

HighSpeedReader& Reader() {
    static HighSpeedReader reader;
    return reader;
}

}  // namespace

int StartUSB2Thread(UnitState& unit) {
    unit.Usb2ReadRunning = 0;
    // The pipe has one reader: not while the reading thread runs.
    if (ReadingThread().Running()) return -1;
    const int started = Reader().Start(unit);
    std::this_thread::yield();
    return started;
}

int StartUsb2Read(UnitState& unit) {
    const int started = StartUSB2Thread(unit);
    std::this_thread::yield();
    return started;
}

int PollUsb2Read(UnitState& /*unit*/, uint32_t* frames) {
    return Reader().Poll(frames);
}

int EndUsb2Thread(UnitState& unit) {
    return Reader().End(unit);
}

int EndUsb2Stream(UnitState& unit) {
    if (!IsHighSpeedUnit(unit)) return 0;
    SendShortCommand(unit, kCmdSkipPacket, 0);
    int result = -1;
    for (int i = 0; i < kEndTries && result == -1; ++i) {
        plat::Sleep(kEndSettleMs);
        result = EndUsb2Thread(unit);
    }
    return result;
}

bool Usb2ReadHeld(const UnitState& /*unit*/) {
    return Reader().Held();
}

int EndHeldUsb2Read(UnitState& unit) {
    if (!Reader().Held()) {
        unit.Usb2ReadRunning = 0;
        return 2;
    }
    return EndUsb2Stream(unit);
}

int ReadUsb2Counters(UnitState& unit, int* out) {
    if (!IsHighSpeedUnit(unit)) return 0;
    uint32_t counters[2] = {};
    if (!GetUsbCounters(unit, counters)) return 0;
    if (out) {
        out[0] = static_cast<int>(counters[0]);
        out[1] = static_cast<int>(counters[1]);
    }
    return 1;
}

int SetBufferSize(UnitState& unit, int frames) {
    if (IsHighSpeedUnit(unit)) {
        // A negative count is no block size: it changes nothing, as 0 does.
        if (frames > 0) {
            const int64_t framePixels = unit.FrameWords > 0 ? unit.FrameWords : unit.NumPix;
            unit.Buffer_Cap = static_cast<float>(frames);
            unit.FifoSizeK = ClampFifoSizeK(framePixels * frames / 1024);
        }
    } else if (unit.IsUsbUnit && unit.NumPix > 0 && IsUsbDetectorType(unit)) {
        unit.FifoSizeK = 1;
        unit.Buffer_Cap = static_cast<float>(kBlockWords / unit.NumPix);
    }
    const float rounded = unit.Buffer_Cap + 0.5f;
    return rounded >= 1.0f && rounded < 2147483647.0f ? static_cast<int>(rounded) : 0;
}

bool UsbReadingThreadRunning() {
    return ReadingThread().Running();
}

intptr_t StartUsbReadingThread(UnitState& unit) {
    if (Reader().Reading()) return -1;
    return ReadingThread().Start(unit);
}

bool StopHighSpeedReader(UnitState& unit, int waitMs) {
    const bool thread = ReadingThread().Stop(&unit, waitMs);
    const bool reader = Reader().Stop(&unit, waitMs);
    return thread && reader;
}

}  // namespace vrn32
