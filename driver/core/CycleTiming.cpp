/*
 * Works out how long an acquisition cycle lasts, picks the timer interval that polls it and counts
 * the remaining time down. ComputeCycleTime has to run before ComputeTimerStep, which derives
 * PollInterval from CycleTime. UpdateIntegrationTimer then measures cycles over 0.5 s by the
 * system tick and takes one poll interval per call off shorter ones.
 */
#include <algorithm>

#include "plat/Clock.h"
#include "vrn32/AcquisitionCycle.h"

namespace vrn32 {

namespace {
constexpr uint8_t kDualReadB1 = 0x02;
constexpr float kLongCycle = 0.5f;
constexpr double kPollQuantum = 0.01;
constexpr float kLongestPoll = 1.485f;
}  // namespace

float FramesPerStore(const UnitState& unit) {
    if (unit.SyncSearchLimit <= 0 || unit.FifoSizeK <= 0) return 0.0f;
    // The division is done in integers, so a partial frame is dropped: a clamped size of 8 with a
    // limit of 1000 gives 8192 / 1000 = 8 frames.
    return static_cast<float>(int64_t{ClampFifoSizeK(unit.FifoSizeK)} * 1024 / unit.SyncSearchLimit);
}

void ComputeCycleTime(UnitState& unit) {
    const float t = unit.IntegrationTime;
    // Stands only without board timing; both board-timed branches below overwrite it.
    unit.CycleTime = (unit.SAMode2 & kDualReadB1) ? 2.0f * t : t;
    if (unit.BoardTimed && unit.SingleFrameRead) {
        unit.CycleTime = unit.DetectorFamily == 2 ? 2.0f * unit.MIN_INT_TIME_IN_AUTO + t : t;
    } else if (unit.BoardTimed) {
        const float frames = FramesPerStore(unit);
        switch (unit.DetectorFamily) {
            case 2:
                unit.CycleTime = (t + unit.MIN_INT_TIME_IN_AUTO + kFrameOverhead) * frames;
                break;
            case 0:
                unit.CycleTime = frames * t;
                break;
            default:
                unit.CycleTime = (t + kFrameOverhead) * frames;
                break;
        }
    }
    unit.RemainingTime = unit.CycleTime;
    if (unit.CycleTime > kLongCycle) unit.NowTick = unit.LastTick = plat::GetTickCount();
    unit.RemainingTime -= unit.PollInterval;
}

void ComputeTimerStep(UnitState& unit) {
    double poll = kPollQuantum;
    if (unit.CycleTime > kPollQuantum) {
        const double steps = static_cast<double>(unit.CycleTime) / kPollQuantum;
        // Far beyond the longest interval anyway; keeps the integer conversion defined.
        const long n = steps < 1e9 ? static_cast<long>(steps) : 1'000'000'000L;
        // Polls at a little over a quarter of the cycle: 0.2 s is 20 steps, 20 / 4 + 1 = 6, so
        // 0.06 s.
        poll = static_cast<double>(n / 4 + 1) * kPollQuantum;
    }
    unit.PollInterval = std::clamp(static_cast<float>(poll), static_cast<float>(kPollQuantum), kLongestPoll);
}

void UpdateIntegrationTimer(UnitState& unit) {
    if (unit.CycleTime <= kLongCycle) {
        unit.RemainingTime -= unit.PollInterval;
        return;
    }
    unit.NowTick = plat::GetTickCount();
    // Unsigned subtraction keeps the span right when the tick count wraps between two calls.
    const uint32_t elapsed = unit.NowTick - unit.LastTick;
    if (elapsed < 1) {
        unit.RemainingTime -= unit.PollInterval;
    } else {
        unit.RemainingTime = (unit.RemainingTime * 1000.0f - static_cast<float>(elapsed)) / 1000.0f;
        unit.LastTick = unit.NowTick;
    }
}

}  // namespace vrn32
