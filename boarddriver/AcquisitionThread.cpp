#include "AcquisitionThread.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <cmath>
#include <cstring>

#include "AcquisitionModes.h"
#include "AutoConfigure.h"
#include "BoardConversions.h"
#include "BoardRequests.h"
#include "ProcessPriority.h"
#include "ProcessingPipeline.h"
#include "RingReadout.h"
#include "SharedBlock.h"
#include "StoredSpectrum.h"
#include "varneldrv.h"
#include "vrn32/AutoSave.h"

namespace vrn32nt {

namespace {

constexpr uint32_t kMinTickPeriod = 10000;
constexpr double kShortExposure = 0.4;
// Longest wait for the service to acknowledge a stop, and for the thread to end.
constexpr uint32_t kStopWaitMs = 2000;

int PointsOfTrace0(vrn32::UnitState& unit) {
    const auto& doc = unit.Documents[unit.CurrentDocument];
    return doc ? doc->Traces[0].Points : 0;
}

// The frame's pixel words that fit both the unit's arrays and the slot.
int UsableWords(const AcqContext& ctx, const vrn32::UnitState& unit) {
    const int slotWords = static_cast<int>((ctx.slotBytes - varnel::kTrailerBytes) / 2);
    return std::clamp(unit.NumPix, 0, std::min(slotWords, vrn32::kArrayElements - 2));
}

bool SpectrumComplete(const vrn32::UnitState& unit) {
    return !(unit.AverageFlag && unit.AvgN <= unit.AvgSamples);
}

void Sleep1() {
    plat::Sleep(1);
}

struct ThreadState {
    RingCursor cursor;
    bool synchronised = false;
    bool held = false;
    bool writeSeen = false;
    uint32_t lastWrite = 0;
    int32_t lastReadMode = -1;
    // The stop whose frames the thread still has to drain (0: none).
    uint32_t draining = 0;
    ReadoutCopy readout;
};

// Accumulate the frames of one readout from the cursor on and process them (under the device lock). Empty
// when the readout could not be taken whole: then nothing the callers see has changed.
std::optional<bool> AccumulateAndProcess(BoardState& board, ThreadState& t) {
    AcqContext& ctx = board.ctx;
    AcqContext::GuardedPart& held = ctx.Guarded();
    const AcquisitionMode& acq = board.Guarded().acq;
    vrn32::UnitState& unit = HeldUnit();
    const int n = std::clamp<int>(ctx.framesPerReadout, 1, kMaxFramesPerReadout);
    const int words = UsableWords(ctx, unit);
    const bool summing = acq.summing && !acq.halfFull;
    ReadoutPlan plan;
    plan.frames = n;
    plan.words = words;
    plan.summed = summing;
    // A synchronous buffer (without the FIFO) or a readout of one frame ends with its first frame.
    plan.single = !summing && ((acq.syncBuffer && !acq.fifo) || n == 1);
    plan.buffered = acq.fifoBuffering && !plan.single;
    ReadoutCopy& copy = t.readout;
    if (!CopyReadout(ctx, t.cursor, plan, copy)) return std::nullopt;
    for (int i = 0; i < copy.frames; ++i) {
        held.stamps[i] = copy.stamps[i];
        held.triggers[i] = copy.triggers[i];
        held.sequences[i] = copy.sequences[i] & 0xFFFF;
    }
    // A readout after a completed spectrum begins the next one.
    if (SpectrumComplete(unit)) held.spectrumFirstFrame = copy.sequences[0];
    if (plan.single) ConvertFrameWords(unit, copy.words.data(), words, unit.Arrays.RawFrame.get());
    if (plan.buffered) held.fifoWords.swap(copy.fifo);
    if (summing) {
        // The averaged frame takes the single-frame placement; the words carry the mean as floats.
        float* raw = unit.Arrays.RawFrame.get();
        const bool interleave = unit.DetectorFamily == 1 && unit.GroupAvgFlag;
        for (int j = 0; j < words; ++j) {
            int index = j;
            if (unit.DetectorFamily == 1) index = interleave ? (j < words / 2 ? 2 * j + 1 : 2 * (j - words / 2) + 2) : j + 1;
            raw[index] = static_cast<float>(copy.sums[j]) / static_cast<float>(n);
        }
    }
    vrn32::ProcessSpectrum(unit, nullptr, nullptr, nullptr, 0);
    const bool complete = SpectrumComplete(unit);
    if ((unit.SAMode & 0x01) && !(unit.SAMode & 0x04) && acq.freeRunningManual) Retrigger(board);
    return complete;
}

// A capture under way takes its step; else, while a search is on, every fourth spectrum steps it: the
// baseline search first.
// An auto-save file is made here and written by the caller once it has released the device lock.
void AfterSpectrum(BoardState& board, vrn32::UnitState& unit, std::optional<vrn32::MadeFile>& autoSave) {
    if (CaptureRequested(unit)) {
        CaptureStep(board, unit);
        plat::Sleep(10);
        return;
    }
    // Auto-save numbers a file for every completed spectrum its interval lets through.
    vrn32::TakeAutoSave(unit, autoSave);
    if (!unit.AutoConfigureOn && !unit.AutoDacBaselineOn) return;
    int32_t& counter = board.Guarded().autoCounter;
    if (++counter >= 4) {
        counter = 0;
        if (unit.AutoDacBaselineOn) {
            AutoDacBaselineStep(board, unit);
            PushSettingsToAcqThread(board, kChangeOffset);
            plat::Sleep(500);
        } else {
            AutoConfigureStep(board, unit);
            IntegrationCounts(board, unit, unit.IntegrationTime);
            PushSettingsToAcqThread(board, kChangeTiming);
            unit.CycleTime = static_cast<float>(board.ctx.Guarded().tickPeriod * 1e-7);
        }
    }
    plat::Sleep(10);
}

// Where the next readout starts; false when none is there yet (the caller has slept).
bool FindReadout(BoardState& board, ThreadState& t) {
    AcqContext& ctx = board.ctx;
    const int32_t mode = ctx.readMode.load();
    const int n = ctx.framesPerReadout.load();
    if (mode != t.lastReadMode) {
        t.lastReadMode = mode;
        t.writeSeen = false;
    }
    if (ctx.timeBaseReset.exchange(false)) t.synchronised = false;
    if (mode == 0) {
        if (!t.synchronised) {
            const uint32_t newest = HeaderWord(ctx, varnel::kRhNewestSlot);
            if (newest == varnel::kNoFrameYet || !t.cursor.SetSlot(newest)) {
                Sleep1();
                return false;
            }
            ctx.timeBase = t.cursor.FileTime();
            t.synchronised = true;
        }
        RingCursor ahead = t.cursor;
        for (int i = 1; i < n; ++i) ahead.Advance();
        const uint64_t last = ahead.FileTime();
        if (last < ctx.timeBase.load()) {
            Sleep1();
            return false;
        }
        ctx.timeBase = last;
        return true;
    }
    const uint32_t write = HeaderWord(ctx, varnel::kRhWriteIndex);
    if (!t.writeSeen || write == t.lastWrite) {
        t.writeSeen = true;
        t.lastWrite = write;
        Sleep1();
        return false;
    }
    t.lastWrite = write;
    if (!t.cursor.SetSlot(HeaderWord(ctx, varnel::kRhNewestComplete)) || t.cursor.Sequence() != write) {
        Sleep1();
        return false;
    }
    // A readout of several frames ends at the newest one: the slots after it still hold the previous lap. Its
    // first frame must be there already (a ring just started holds fewer frames).
    for (int i = 1; i < n; ++i) t.cursor.StepBack();
    if (t.cursor.Sequence() != write - uint32_t(n - 1)) {
        Sleep1();
        return false;
    }
    return true;
}

// Returns false when no readout was there to take.
bool FrameStep(BoardState& board, ThreadState& t) {
    if (!FindReadout(board, t)) return false;
    AcqContext& ctx = board.ctx;
    bool complete = false;
    std::optional<vrn32::MadeFile> autoSave;
    {
        std::lock_guard lock(ctx.lock);
        if (ctx.Guarded().setupLoads > 0) {
            // A setup is being loaded (and showing a prompt): the readout waits for none, it is dropped. The
            // frames are there, so a drain after a stop goes on looking.
            t.synchronised = false;
            Sleep1();
            return true;
        }
        ctx.Guarded().inputWord = HeaderWord(ctx, varnel::kRhInput);
        const std::optional<bool> taken = AccumulateAndProcess(board, t);
        if (!taken) {
            // The ring lapped the thread while it read: the readout is dropped. Reading every frame in order
            // starts again at the newest frame, as at a run start; the newest-only reading finds it anyway.
            // The ring did hold frames, so a drain after a stop goes on looking.
            t.synchronised = false;
            return true;
        }
        complete = *taken;
        ++ctx.frameCounter;
        if (complete) {
            ctx.newSpectrum = 1;
            AfterSpectrum(board, HeldUnit(), autoSave);
            ReadDeviceStatus(board);
        }
    }
    // No export waits for the disk.
    if (!vrn32::WriteAutoSaveFile(autoSave)) vrn32::StopAutoSave(*LockedUnit());
    if (board.sharedBlock.Word(varnel::kDmbDeviceFlags + 4 * board.device) & 0x08) {
        // The second optic switch alternates after every frame; its control byte is the exports' as well.
        LockedUnit unit;
        ctx.secondSwitch = ctx.secondSwitch ? 0 : 1;
        unit->SAMode2 = static_cast<uint8_t>(ctx.secondSwitch ? unit->SAMode2 | 0x10 : unit->SAMode2 & ~0x10);
        PushSettingsToAcqThread(board, kChangeControl);
    }
    ShowPendingMessages(board);
    if (complete && board.frameEvent) board.frameEvent->Set();
    return true;
}

bool SettingsWaiting(AcqContext& ctx) {
    std::lock_guard lock(ctx.lock);
    const AcqContext::GuardedPart& held = ctx.Guarded();
    return held.settingsSent != held.settingsPushed;
}

// Returns false when the thread is to end.
bool RunLoop(BoardState& board, ThreadState& t) {
    AcqContext& ctx = board.ctx;
    t.cursor = CursorAtBase(ctx);
    ctx.timeBase = plat::CurrentClock().FileTimeNow();
    t.synchronised = false;
    if (!SendStart(board)) return false;
    ctx.started = true;
    while (!ctx.threadExit.load()) {
        int32_t command;
        {
            std::lock_guard lock(ctx.lock);
            command = ctx.command.exchange(kCmdIdle);
        }
        bool take = !t.held;
        switch (command) {
            case kCmdRestart: SendStart(board); break;
            case kCmdEnd: return false;
            case kCmdStop:
                SendStop(board);
                take = false;
                break;
            case kCmdStopAndEnd: SendStop(board); return false;
            case kCmdUpdate: SendUpdate(board); break;
            case kCmdHold:
                t.held = true;
                take = false;
                break;
            case kCmdResume:
                t.held = false;
                take = true;
                break;
            default:
                // A push refused while another command waited goes now: the board keeps no old settings.
                if (SettingsWaiting(ctx)) SendUpdate(board);
                break;
        }
        bool stepped = false;
        if (take)
            stepped = FrameStep(board, t);
        else
            Sleep1();
        if (command == kCmdStop) {
            t.draining = ++ctx.stopsSent;
        } else if (t.draining && !stepped) {
            ctx.stopsDrained = t.draining;
            t.draining = 0;
        }
    }
    return false;
}

void AcqThreadProc(BoardState* board) {
    AcqContext& ctx = board->ctx;
    ThreadState t;
    while (!ctx.threadExit.load()) {
        int32_t command;
        {
            std::lock_guard lock(ctx.lock);
            command = ctx.command.exchange(kCmdIdle);
        }
        if (command == kCmdEnd || command == kCmdStopAndEnd) break;
        if (command == kCmdRestart) SendStart(*board);
        if (command == kCmdStop) SendStop(*board);
        if (command == kCmdUpdate || command == kCmdRun) {
            RunLoop(*board, t);
            break;
        }
        Sleep1();
    }
    ctx.threadRunning = false;
}

}  // namespace

bool RingCursor::SetSlot(uint32_t slot) {
    if (slotBytes == 0) return false;
    uint8_t* start = base + size_t(slot) * slotBytes;
    if (start > lastSlotStart) return false;
    frameStart = start;
    return true;
}

uint64_t RingCursor::FileTime() const {
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(FrameEnd() - varnel::kTrailerFileTime)).load();
}

uint32_t RingCursor::Sequence() const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(FrameEnd() - varnel::kTrailerSequence)).load();
}

uint16_t RingCursor::Trigger() const {
    uint16_t v = 0;
    std::memcpy(&v, FrameEnd() - varnel::kTrailerTrigger, 2);
    return v;
}

bool RingFitsArea(uint32_t base, uint32_t header, uint32_t ringBytes, uint32_t slotBytes, uint64_t areaBytes) {
    // A ring that cannot hold one frame and its trailer is not read at all.
    if (slotBytes <= varnel::kTrailerBytes || ringBytes < slotBytes) return false;
    // The trailer's time stamp and the header's words are read whole, as the service writes them.
    if (base % 8 != 0 || slotBytes % 8 != 0 || header % 4 != 0) return false;
    const uint64_t slots = ringBytes / slotBytes;
    return uint64_t(header) + varnel::kRingHeaderBytes <= areaBytes && uint64_t(base) + slots * slotBytes <= areaBytes;
}

bool InitAcqContext(BoardState& board, int device) {
    const std::vector<uint8_t> block = board.sharedBlock.Fetch();
    const int32_t service = SharedBlock::Field<int32_t>(block, varnel::kDmbServiceHandle);
    if (service == 0 || service == -1) return false;
    AcqContext& ctx = board.ctx;
    ctx.deviceIndex = device;
    ctx.deviceNumber = static_cast<uint16_t>(device);
    ctx.service = service;
    ctx.ringBytes = SharedBlock::Field<uint32_t>(block, varnel::kDmbRingBytes);
    ctx.slotBytes = SharedBlock::Field<uint32_t>(block, varnel::kDmbSlotBytes + 4 * device);
    auto ringArea = board.serviceModule
                        ? plat::GetProc<varnel::RingAreaFn>(board.serviceModule, "VARNEL_RingArea")
                        : nullptr;
    auto ringAreaBytes = board.serviceModule
                             ? plat::GetProc<varnel::RingAreaBytesFn>(board.serviceModule, "VARNEL_RingAreaBytes")
                             : nullptr;
    uint8_t* area = ringArea ? ringArea() : nullptr;
    const uint64_t areaBytes = ringAreaBytes ? ringAreaBytes() : 0;
    const uint32_t base = SharedBlock::Field<uint32_t>(block, varnel::kDmbRingBase + 4 * device);
    const uint32_t header = SharedBlock::Field<uint32_t>(block, varnel::kDmbRingHeader + 4 * device);
    if (!area || !RingFitsArea(base, header, ctx.ringBytes, ctx.slotBytes, areaBytes)) return false;
    ctx.ringBase = area + base;
    ctx.ringHeader = area + header;
    std::array<uint32_t, 32> record{};
    if (ReadHardwareTable(board, record))
        ctx.boardFifoK = vrn32::ClampFifoSizeK(record[varnel::kHwFifoSizeK]);
    ctx.frameCounter = 0;
    ctx.initialised = true;
    return true;
}

bool StartAcqThread(BoardState& board) {
    AcqContext& ctx = board.ctx;
    if (!ctx.initialised || ctx.thread.joinable()) return false;
    ctx.command = kCmdIdle;
    {
        std::lock_guard lock(ctx.lock);
        ctx.Guarded().runFlag = 1;
    }
    ctx.frameCounter = 0;
    ctx.threadExit = false;
    ctx.threadRunning = true;
    try {
        ctx.thread = std::thread([&board] {
            RaiseThreadPriority(board);
            AcqThreadProc(&board);
        });
    } catch (...) {
        ctx.threadRunning = false;
        return false;
    }
    return true;
}

void EndAcqThread(BoardState& board) {
    AcqContext& ctx = board.ctx;
    if (!ctx.thread.joinable()) return;
    ctx.threadExit = true;
    ctx.thread.join();
}

bool SetCommand(BoardState& board, int32_t command) {
    AcqContext& ctx = board.ctx;
    std::lock_guard lock(ctx.lock);
    int32_t idle = kCmdIdle;
    return ctx.command.compare_exchange_strong(idle, command);
}

bool WaitFor(const std::function<bool()>& done, uint32_t boundMs) {
    if (Board().ctx.lock.HeldHere()) DeviceLockRuleBroken("a wait for the acquisition thread holds the device lock");
    // Another thread has to move: the bound holds on the clock in force and in real time both, so a manual
    // clock that runs ahead does not cut the wait short.
    const uint64_t start = plat::CurrentClock().MonotonicMs();
    const auto realStart = std::chrono::steady_clock::now();
    while (!done()) {
        const bool clockOver = plat::CurrentClock().MonotonicMs() - start >= boundMs;
        const bool realOver = std::chrono::steady_clock::now() - realStart >= std::chrono::milliseconds(boundMs);
        if (clockOver && realOver) return false;
        plat::Sleep(1);
        std::this_thread::yield();
    }
    return true;
}

int StopDeviceAndWait(BoardState& board) {
    AcqContext& ctx = board.ctx;
    if (!ctx.initialised || !ctx.threadRunning.load() || !board.driverSync) return 0;
    const uint32_t before = ctx.stopsSent.load();
    if (!WaitFor([&] { return SetCommand(board, kCmdStop) || !ctx.threadRunning.load(); }, kStopWaitMs)) return 0;
    if (!ctx.started.load()) return 1;
    // The service acknowledges on the driver-sync event; a service that never does must not hang the caller.
    if (!WaitFor([&] { return board.driverSync->IsSet() || !ctx.threadRunning.load(); }, kStopWaitMs)) return 0;
    if (!board.driverSync->IsSet()) return 0;
    board.driverSync->Reset();
    // A frame the board wrote just before it stopped may not have been taken yet: the pause waits until the
    // thread found nothing left, so no spectrum comes after it. The board did stop, so a drain that outlasts
    // its bound (a ring still overflowing, a starved thread) still ends in a pause.
    WaitFor([&] { return ctx.stopsDrained.load() > before || !ctx.threadRunning.load(); }, kStopWaitMs);
    return 1;
}

void ComputeHardwareTiming(BoardState& board, vrn32::UnitState& unit) {
    AcqContext& ctx = board.ctx;
    AcqContext::GuardedPart& g = ctx.Guarded();
    const AcquisitionMode& acq = board.Guarded().acq;
    const int fpf = std::max(static_cast<int>(unit.FramesPerBuffer), 1);
    int n = 1;
    if (acq.halfFull)
        n = std::max(fpf / 2, 1);
    else if (acq.summing || acq.fifo)
        n = fpf;
    n = std::min(n, kMaxFramesPerReadout);
    // A FIFO larger than the service's ring can give whole is read out in smaller readouts: a longer one would
    // never be taken, and no spectrum would come.
    if (const int whole = LargestWholeReadout(ctx); whole > 0) n = std::min(n, whole);
    ctx.framesPerReadout = static_cast<uint16_t>(n);
    // The live pipeline divides its count threshold by the frames the board sums into one readout.
    unit.FifoAveraging = acq.summing ? 1 : 0;
    unit.Buffer_Cap = static_cast<float>(n);
    const double T = unit.IntegrationTime;
    const double P = unit.NumPix;
    const double tpix = board.Guarded().detector.pixelTime;
    const uint32_t divider = std::max<uint32_t>(g.divider, 1);
    const auto ticks = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    if (unit.DetectorFamily == 0 || unit.DetectorFamily == 1) {
        const double e = (T + P * tpix) * 1e7 + 0.5;
        g.framePeriod = ticks(n * e);
        g.tickPeriod = std::max(g.framePeriod / divider, kMinTickPeriod);
        const bool single = n == 1;
        if (unit.DetectorFamily == 1)
            g.pixelTime = (!unit.io16 && (unit.SAMode & 0x04) && single) ? ticks(P * tpix * 1e7) : 1;
        else
            g.pixelTime = single ? ticks(P * tpix * 1e7) : 1;
        if (e < kShortExposure * 1e7) {
            g.tickPeriod = kMinTickPeriod;
            g.readoutDelay = kMinTickPeriod;
        } else {
            const uint32_t f = g.tickPeriod * std::max<uint32_t>(500000 / g.tickPeriod, 1);
            g.readoutDelay = f < g.framePeriod ? g.framePeriod - f : g.tickPeriod;
        }
        return;
    }
    const double h = T * 1e7 + 0.5;
    g.framePeriod = ticks(n * h);
    g.tickPeriod = std::max(g.framePeriod / divider, kMinTickPeriod);
    const bool pixelTimed = unit.DetectorFamily != 2 && unit.DetectorFamily != 5 && (unit.SAMode & 0x04) && n == 1;
    g.pixelTime = pixelTimed ? ticks(P * tpix * 1e7) : 1;
    if (h < kShortExposure * 1e7) {
        g.tickPeriod = kMinTickPeriod;
        g.readoutDelay = kMinTickPeriod;
    } else {
        const uint32_t r = g.tickPeriod * std::max<uint32_t>(500000 / g.tickPeriod, 1);
        g.readoutDelay = uint64_t(g.pixelTime) + r < g.framePeriod ? g.framePeriod - r - g.pixelTime : g.tickPeriod;
    }
}

void PushSettingsToAcqThread(BoardState& board, uint16_t changeCode) {
    AcqContext& ctx = board.ctx;
    {
        std::lock_guard lock(ctx.lock);
        vrn32::UnitState& unit = HeldUnit();
        AcqContext::GuardedPart& g = ctx.Guarded();
        g.saMode = unit.SAMode;
        g.saMode2 = unit.SAMode2;
        g.saMode3 = unit.SAMode3;
        g.triggerMode = static_cast<uint16_t>(unit.TriggerMode);
        g.changeCode = changeCode;
        ++g.settingsPushed;
        g.divider = kDivider;
        g.spare = 1;
        ctx.framesPerReadout = 1;
        ComputeHardwareTiming(board, unit);
    }
    SetCommand(board, kCmdUpdate);
}

bool Trace0OnAxis(const vrn32::UnitState& unit, const std::vector<float>& axis) {
    const auto& doc = unit.Documents[unit.CurrentDocument];
    if (!doc || !doc->Traces[0].x || doc->Traces[0].Points != static_cast<int>(axis.size())) return false;
    return std::equal(axis.begin(), axis.end(), doc->Traces[0].x.get());
}

void SelectHalfFull(BoardState& board, int on) {
    std::lock_guard lock(board.ctx.lock);
    board.Guarded().acq.halfFull = on;
    PushSettingsToAcqThread(board, kChangeTiming);
}

void ConvertFrameWords(const vrn32::UnitState& unit, const uint16_t* words, int count, float* raw) {
    if (unit.DetectorFamily == 3) return;
    if (unit.DetectorFamily != 1) {
        for (int j = 0; j < count; ++j) raw[j] = words[j];
    } else if (!unit.GroupAvgFlag) {
        for (int j = 0; j < count; ++j) raw[j + 1] = words[j];
    } else {
        const int half = count / 2;
        for (int j = 0; j < half; ++j) raw[2 * j + 1] = words[j];
        for (int j = half; j < count; ++j) raw[2 * (j - half) + 2] = words[j];
    }
}

int ReadSpectraSince(BoardState& board, uint64_t since, int frameCapacity, plat::FILETIME* stamps,
                     int64_t valueCapacity, float* values, int* pointsOut, int* newestOut,
                     const std::vector<float>* seriesAxis) {
    AcqContext& ctx = board.ctx;
    if (!ctx.initialised) return 0;
    RingCursor c = CursorAtBase(ctx);
    const uint32_t newest = HeaderWord(ctx, varnel::kRhNewestComplete);
    if (newestOut) *newestOut = static_cast<int>(newest);
    if (!c.SetSlot(newest) || c.FileTime() <= since) return 0;
    const uint32_t newestSequence = c.Sequence();
    int count = 0;
    c.StepBack();
    const uint32_t limit = (ctx.ringBytes - ctx.slotBytes) / ctx.slotBytes;
    bool older = false;
    for (uint32_t i = 0; i < limit && !older; ++i) {
        older = c.FileTime() <= since;
        if (!older) {
            ++count;
            c.StepBack();
        }
    }
    // Whether an older frame ended the walk or the whole ring is later, the cursor stands one slot before
    // the oldest frame to deliver (a full walk would otherwise start at the newest frame again).
    c.Advance();
    std::lock_guard lock(ctx.lock);
    vrn32::UnitState& unit = HeldUnit();
    const int points = std::clamp(PointsOfTrace0(unit), 0, vrn32::kArrayElements);
    if (pointsOut) *pointsOut = points;
    if (seriesAxis && !Trace0OnAxis(unit, *seriesAxis)) return -1;
    // Frames wait in the ring while a setup is being loaded.
    if (ctx.Guarded().setupLoads > 0) return 0;
    if (points <= 0 || !values || !stamps) return 0;
    // Beyond the newest frame the ring holds the previous lap: never more than the frames counted and the newest.
    int64_t frames = std::min<int64_t>(count + ctx.framesPerReadout - 1, count + 1);
    frames = std::min<int64_t>(frames, frameCapacity);
    frames = std::min<int64_t>(frames, valueCapacity / points);
    const int words = UsableWords(ctx, unit);
    // The service writes on meanwhile: a frame it wrote over, or is writing over, since the walk found it
    // is lost, not handed on with another lap's stamp or torn words.
    ReadoutPlan plan;
    plan.words = words;
    plan.single = true;
    ReadoutCopy copy;
    StoredScratch& scratch = board.Guarded().stored;
    scratch.Allocate();
    int delivered = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const uint32_t expected = newestSequence - uint32_t(count) + uint32_t(i);
        if (!CopyReadout(ctx, c, plan, copy) || copy.sequences[0] != expected) continue;
        const uint64_t t = copy.stamps[0];
        stamps[delivered].dwLowDateTime = static_cast<plat::DWORD>(t);
        stamps[delivered].dwHighDateTime = static_cast<plat::DWORD>(t >> 32);
        ConvertFrameWords(unit, copy.words.data(), words, scratch.raw.data());
        ProcessStoredSpectrum(board, unit, scratch);
        std::memcpy(values + int64_t(delivered) * points, scratch.y.data(), size_t(points) * sizeof(float));
        ++delivered;
    }
    return delivered;
}

}  // namespace vrn32nt
