#include "AutoCalThread.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "AnalysisProfile.h"
#include "AutoCalibration.h"
#include "plat/Clock.h"
#include "plat/Prompt.h"

namespace vrn32 {

namespace {

constexpr uint32_t kEndSettleMs = 100;
// AutoCalRunning: no worker or its results were read; the routine runs; the routine has ended and its
// results are (about to be) signalled.
constexpr int32_t kWorkerIdle = 0, kWorkerRunning = 1, kWorkerEnded = 2;

void RunRoutine(UnitState& unit, AutoCalUnit& hw, int mode, int reserved, SyncEvent* done) {
    int code;
    switch (mode) {
        case kAutoCalInitialise:
            code = AdjustCalSourceIntegration(unit, hw);
            break;
        case kAutoCalBackground:
            code = SampleCalSourceBackground(unit, hw);
            break;
        case kAutoCalSpectrum:
            code = SampleAutoCalSpectrum(unit, hw);
            break;
        default: {
            auto& r = unit.AutoCalResults;
            code = CalibrateToInternalSource(unit, hw, &r[0], &r[1], &r[2], &r[3], &r[4], reserved);
            break;
        }
    }
    unit.AutoCalCode.store(code);
    // A stop that outlived the caller's wait ends with the routine.
    unit.AutoCalStop.store(0);
    {
        // The layout is the caller's again before the end is seen.
        BetweenFrames hold(hw);
        --unit.AutoCalHolds;
    }
    // Marked before the event is set: a caller that saw the event may start the next worker at once.
    unit.AutoCalRunning.store(kWorkerEnded);
    done->Set();
}

// Joins a worker whose routine has ended (it has only the event left to set).
void JoinEnded(UnitState& unit) {
    if (unit.AutoCalThread.joinable() && unit.AutoCalRunning.load() != kWorkerRunning)
        unit.AutoCalThread.join();
}

// A second worker on the same state would race the first and leave it signalling a closed event. Under
// AutoCalControl.
bool WorkerRuns(UnitState& unit) {
    JoinEnded(unit);
    return unit.AutoCalThread.joinable();
}

int BetweenFramesReserved(const UnitState& unit, AutoCalUnit& hw) {
    BetweenFrames hold(hw);
    return unit.AutoCalReserved;
}

// Under AutoCalControl, with no worker running.
int StartWorker(UnitState& unit, AutoCalUnit& hw, int mode, int reserved) {
    unit.AutoCalStop.store(0);
    unit.AutoCalProgress.store(0);
    unit.AutoCalResults = {};
    unit.AutoCalCode.store(0);
    unit.AutoCalEvent.reset();
    try {
        unit.AutoCalEvent = std::make_unique<SyncEvent>("hAutoCalEvent");
    } catch (const std::bad_alloc&) {
        plat::MessageBox("CreateEvent(hAutoCalEvent) Failed.", "StartAutoCalThread",
                         plat::MB_OK | plat::MB_TASKMODAL);
        return -2;
    }
    SyncEvent* done = unit.AutoCalEvent.get();
    {
        // From the start on: a change of layout or compensation after the caller was told 0 is refused.
        BetweenFrames hold(hw);
        ++unit.AutoCalHolds;
    }
    unit.AutoCalRunning.store(kWorkerRunning);
    try {
        unit.AutoCalThread = std::thread(RunRoutine, std::ref(unit), std::ref(hw), mode, reserved, done);
    } catch (const std::system_error&) {
        unit.AutoCalRunning.store(kWorkerIdle);
        BetweenFrames hold(hw);
        --unit.AutoCalHolds;
        return -1;
    }
    return 0;
}

}  // namespace

int StartAutoCalThread(UnitState& unit, AutoCalUnit& hw, int mode) {
    std::lock_guard control(unit.AutoCalControl);
    if (WorkerRuns(unit)) return -1;
    return StartWorker(unit, hw, mode, BetweenFramesReserved(unit, hw));
}

int InitCalSourceThreaded(UnitState& unit, AutoCalUnit& hw, int mode) {
    std::lock_guard control(unit.AutoCalControl);
    // Refused before anything is written: the running routine's mode and stored background stay.
    if (WorkerRuns(unit)) return -1;
    int start;
    {
        BetweenFrames hold(hw);
        if (mode == kAutoCalInitialise) {
            unit.AutoCalMode = kAutoCalInitialise;
            unit.AutoCalInitialised = 1;
        } else if (mode == kAutoCalBackground || mode == kAutoCalSpectrum) {
            unit.AutoCalMode = mode;
        } else {
            unit.AutoCalMode = kAutoCalCalibrate;
            unit.AutoCalInitialised = 0;
        }
        unit.AutoCalReserved = 0;
        start = unit.AutoCalMode;
    }
    unit.AutoCalProgress.store(0);
    if (start == kAutoCalCalibrate) return 0;
    return StartWorker(unit, hw, start, 0);
}

int CalSourceThreaded(UnitState& unit, AutoCalUnit& hw, int reserved) {
    std::lock_guard control(unit.AutoCalControl);
    if (WorkerRuns(unit)) return -1;
    {
        BetweenFrames hold(hw);
        unit.AutoCalReserved = reserved;
    }
    return StartWorker(unit, hw, kAutoCalCalibrate, reserved);
}

int CalSourceThreadStatus(UnitState& unit, float* out1, float* out2, float* out3, float* out4, float* out5,
                          int* code) {
    std::lock_guard control(unit.AutoCalControl);
    SyncEvent* done = unit.AutoCalEvent.get();
    if (!done || !done->IsSet()) {
        // The routine reaches 100 before it signals: 100 comes only with the results.
        const int progress = unit.AutoCalProgress.load();
        return unit.AutoCalRunning.load() != kWorkerIdle ? std::min(progress, kAutoCalFinished - 1)
                                                         : progress;
    }
    float* outs[] = {out1, out2, out3, out4, out5};
    for (int i = 0; i < 5; ++i) {
        if (outs[i]) *outs[i] = unit.AutoCalResults[i];
    }
    if (code) *code = unit.AutoCalCode.load();
    done->Reset();
    unit.AutoCalRunning.store(kWorkerIdle);
    return kAutoCalFinished;
}

int EndCalSourceThread(UnitState& unit) {
    std::lock_guard control(unit.AutoCalControl);
    if (!unit.AutoCalThread.joinable() || !unit.AutoCalEvent) return -2;
    unit.AutoCalStop.store(1);
    plat::Sleep(kEndSettleMs);
    // A hand-over between threads: real time, whatever clock the routines run on.
    const bool ended =
        unit.AutoCalRunning.load() != kWorkerRunning || unit.AutoCalEvent->Wait(kAutoCalEndWaitMs);
    if (!ended) {
        // Withdrawn, the routine would go on changing settings after the caller was told it failed to stop.
        if (!LibraryAnalysis().stopHeldUntilEnd) unit.AutoCalStop.store(0);
        return -1;
    }
    unit.AutoCalStop.store(0);
    unit.AutoCalThread.join();
    return 0;
}

void StopAutoCalThread(UnitState& unit) {
    std::lock_guard control(unit.AutoCalControl);
    if (!unit.AutoCalThread.joinable()) return;
    unit.AutoCalStop.store(1);
    unit.AutoCalThread.join();
    unit.AutoCalStop.store(0);
}

}  // namespace vrn32
