/*
 * Steers two settings by feedback, one step per call: the integration time until the highest count
 * falls in a window, and the offset voltage until the lowest count nears a baseline. Each step
 * measures the unit's arrays, corrects the setting in the unit and returns. A started flag and a
 * falling budget in the unit carry a search from call to call, while a guarded status tells
 * whether the step still changed something. The integration time a step arrives at is finally
 * replaced by the one the board's counter gives for it.
 */
#include "AutoConfigure.h"

#include <algorithm>

#include "AcquisitionModes.h"
#include "BoardConversions.h"
#include "Compensation.h"
#include "DeviceBringUp.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/UnitKind.h"

namespace vrn32nt {

namespace {

constexpr int kConfigurePhases = 50;
constexpr int kCoarseAbove = 40;
constexpr int kDacSteps = 50000;
constexpr float kNoPeak = 0.001f;
constexpr int kCalVersionMinimumFactor = 102;

struct Limits {
    float minimum, maximum;
};

// The sync buffer setting picks the pair. Each end falls back on its own, so a unit's own minimum
// can stand beside a built-in maximum.
Limits IntegrationLimits(const BoardState& board, const vrn32::UnitState& unit) {
    // Built-in values stand until the detector type sets its own.
    if (board.Guarded().acq.syncBuffer)
        return {unit.MIN_INT_TIME_IN_AUTO > 0 ? unit.MIN_INT_TIME_IN_AUTO : 0.001754f,
                unit.MAX_INT_TIME_IN_AUTO > 0 ? unit.MAX_INT_TIME_IN_AUTO : 134.2f};
    return {unit.MIN_INT_TIME_IN_MAN > 0 ? unit.MIN_INT_TIME_IN_MAN : 0.000877f,
            unit.MAX_INT_TIME_IN_MAN > 0 ? unit.MAX_INT_TIME_IN_MAN : 67.1088f};
}

// Family 0 searches the raw pixels of its window, the others the mapped frame.
template <typename Pick>
float Search(const vrn32::UnitState& unit, float start, Pick pick) {
    // An empty range returns the start value: 0 for the peak search, 75000 for the minimum search.
    float best = start;
    if (unit.DetectorFamily == 0) {
        const float* raw = unit.Arrays.RawFrame.get();
        const int first = std::max(unit.PeakWindowStart > 0 ? unit.PeakWindowStart : 17, 0);
        const int end = std::min(unit.PeakWindowEnd > 0 ? unit.PeakWindowEnd : 1744, vrn32::kArrayElements);
        for (int p = first; p < end; ++p) best = pick(best, raw[p]);
    } else {
        const float* mapped = unit.Arrays.LiveData.get();
        const int n = std::clamp(unit.NumPtsUsed, 0, vrn32::kArrayElements);
        for (int i = 0; i < n; ++i) best = pick(best, mapped[i]);
    }
    return best;
}

// Must not return 0: the offset step divides by it to turn counts back into volts.
float DacScale(const vrn32::UnitState& unit) {
    return unit.DA_GAIN != 0 ? unit.DA_GAIN : 8192.0f;
}

float DacZero(const vrn32::UnitState& unit) {
    return unit.DA_INTCPT;
}

// With the started flag cleared, the next AutoConfigureStep begins a new search.
void EndConfigure(vrn32::UnitState& unit) {
    unit.AutoConfigureOn = 0;
    unit.AutoConfigureStarted = 0;
    unit.AutoConfigureBudget = 0;
    vrn32::ResetAveraging(unit);
    const bool single = unit.AvgSamples == 1.0f;
    unit.AverageFlag = single ? 0 : 1;
    unit.LiveFlag = single ? 1 : 0;
}

}  // namespace

// Family 0 gets level 14750 and window 14676.25 to 15045 with a cal version, 11000 and 9900 to
// 12100 without. The others get 65000 and 64675 to 65000, the top being capped, or 50500 and 45450
// to 55550.
CountWindow ConfigureWindow(int family, int calVersion) {
    const float target = calVersion ? 14750.0f : 11000.0f;
    const float hi = calVersion ? 1.02f : 1.1f;
    const float lo = calVersion ? 0.995f : 0.9f;
    const float base = calVersion ? 65000.0f : 50500.0f;
    CountWindow w{};
    if (family == 0) {
        w.level = target;
        w.upper = target * hi > 16383.0f ? 15000.0f : target * hi;
    } else {
        w.level = base;
        w.upper = std::min(base * hi, 65000.0f);
    }
    w.lower = w.level * lo;
    return w;
}

void AutoConfigureStep(BoardState& board, vrn32::UnitState& unit) {
    BoardState::GuardedPart& held = board.Guarded();
    const CountWindow w = ConfigureWindow(unit.DetectorFamily, unit.CalVersion);
    // Fine step factors, equal to the window's ratios. If the peak follows the time, a step from
    // just outside an uncapped window lands inside: 0.9 x 1.1 = 0.99 of the level.
    const float hi = unit.CalVersion ? 1.02f : 1.1f;
    const float lo = unit.CalVersion ? 0.995f : 0.9f;
    unit.AutoTargetLevel = w.level;
    Limits limits = IntegrationLimits(board, unit);
    if (unit.CalVersion) limits.minimum *= kCalVersionMinimumFactor;
    float peak = Search(unit, 0.0f, [](float best, float v) { return std::max(best, v); });
    // Keeps the division by the peak finite; a dark frame then asks for a huge time, which the
    // maximum cuts off.
    if (peak <= 0) peak = kNoPeak;
    // -1 means settled and ends the search below; a step that starts the search or corrects the
    // time sets 0.
    held.configureStatus = -1;
    int phase = unit.AutoConfigureBudget;
    float& T = unit.IntegrationTime;
    if (!unit.AutoConfigureStarted) {
        if (unit.CalVersion) T = limits.minimum;
        held.savedIntegrationTime = T;
        held.savedAverages = static_cast<int32_t>(unit.AvgSamples);
        held.savedTriggerMode = unit.TriggerMode;
        held.configureStatus = 0;
        unit.AutoConfigureStarted = 1;
        // Stored as 49 below, so later calls see 49 to 41 as coarse steps and 40 to 1 as fine
        // ones.
        phase = kConfigurePhases;
    } else {
        if (phase > kCoarseAbove && phase < kConfigurePhases) {
            if (!(peak > w.lower && peak < w.upper)) {
                // Too high halves the time; too low scales it in proportion, so a peak of 5500
                // against a level of 11000 doubles it.
                T = peak > w.upper ? T * 0.5f : w.level / peak * T;
                held.configureStatus = 0;
            }
        } else if (phase <= kCoarseAbove) {
            if (peak > w.upper && T > limits.minimum) {
                T *= lo;
                held.configureStatus = 0;
            } else if (peak < w.lower && T < limits.maximum) {
                T *= hi;
                held.configureStatus = 0;
            }
        }
        // Reaching a limit ends the search: phase 0 leaves a budget of -1, even though the status
        // may still be 0.
        if (T > limits.maximum) {
            T = limits.maximum;
            phase = 0;
        } else if (T < limits.minimum) {
            T = limits.minimum;
            phase = 0;
        }
    }
    unit.AutoConfigureBudget = phase - 1;
    if (held.configureStatus != 0 || unit.AutoConfigureBudget <= 0)
        EndConfigure(unit);
    else
        unit.AutoConfigureOn = 1;
    // Done before the compensation, so that the unit already holds the final time, and the next
    // step scales from it too.
    T = QuantizeIntegrationTime(board, unit, T);
    vrn32::ComputeOffsetCompensation(unit, BoardIntegrationCounter);
}

void AutoDacBaselineStep(BoardState& board, vrn32::UnitState& unit) {
    BoardState::GuardedPart& held = board.Guarded();
    if (unit.NoBoard) return;
    held.dacStatus = -1;
    if (!unit.AutoDacStarted) {
        unit.AutoDacStarted = 1;
        unit.AutoDacBudget = kDacSteps;
        unit.OffsetCounts = (unit.OffsetVoltage - DacZero(unit)) * DacScale(unit);
    }
    if (unit.DetectorFamily == 0)
        unit.AutoTargetLevel = 500.0f;
    else if (unit.DetectorFamily == 1 || unit.DetectorFamily == 2)
        unit.AutoTargetLevel = 2000.0f;
    // Families other than 0, 1 and 2 keep the level already stored, and AutoConfigureStep writes
    // that same field.
    const float level = unit.AutoTargetLevel;
    float minimum = Search(unit, 75000.0f, [](float best, float v) { return std::min(best, v); });
    if (minimum < 0) minimum = 0;
    float counts = (unit.OffsetVoltage - DacZero(unit)) * DacScale(unit);
    if (!(minimum > 0.9f * level && minimum < 1.1f * level)) {
        // Shifts the offset by the whole error: level 500, minimum 800 and 1000 counts give 700.
        counts = minimum == 0 ? level + counts : level - minimum + counts;
        held.dacStatus = 0;
    }
    const float top = unit.MAX_OFFSET_VOLTAGE > unit.MIN_OFFSET_VOLTAGE ? unit.MAX_OFFSET_VOLTAGE : 10.0f;
    // If this clamp keeps the baseline out of reach, the status stays 0 and the search runs until
    // its budget is spent.
    unit.OffsetVoltage = std::clamp(counts / DacScale(unit) + DacZero(unit), unit.MIN_OFFSET_VOLTAGE, top);
    OffsetDacWord(board, unit, unit.OffsetVoltage);
    // Here too a nonzero status means settled. Either ending turns the lamp on, whatever its state
    // was before.
    if (--unit.AutoDacBudget <= 0 || held.dacStatus != 0) {
        unit.AutoDacBaselineOn = 0;
        unit.AutoDacStarted = 0;
        unit.AutoDacBudget = 0;
        unit.LampOn = 1;
        SetLampSwitch(board, unit, 1);
        vrn32::ResetAveraging(unit);
    } else {
        unit.AutoDacBaselineOn = 1;
    }
}

// The time the board really integrates for t: its counts on the clock that t selects, plus the readout the
// counts leave out, by the same timing constants the counts were taken with.
float QuantizeIntegrationTime(BoardState& board, vrn32::UnitState& unit, float t) {
    if (t == 0) return 0;
    const AcquisitionMode& a = board.Guarded().acq;
    const uint16_t n = CountsFor(board, unit, t);
    // Must pick the same clock as CountsFor did for this t, or counts and period would not belong
    // together.
    const double P = t >= a.tr ? unit.SecPerCountHigh : unit.SecPerCountLow;
    const double nP = n * P;
    const bool flag = a.modeFlag == 1;
    const double pixels = (a.k + unit.NumPix) * a.tp;
    const int64_t date = BoardDate(unit.EPLDRev.data());
    double result;
    switch (unit.DetectorFamily) {
        case 5: result = flag ? nP + a.t1 : a.t0 + (a.m * a.tm + nP); break;
        case 4:
        case 2:
            if (unit.DetectorFamily == 4 && date > 29971028)
                result = flag ? pixels + nP + a.t1 : a.t0 + nP;
            else
                result = date >= 19970210 && flag ? pixels + nP + a.t1 : a.t0 + nP;
            break;
        default:
            if (unit.DetectorFamily == 1 &&
                (vrn32::EpldNames(unit, "NIRMUX1") || vrn32::EpldNames(unit, "HPDA2000") ||
                 vrn32::EpldNames(unit, "TCHIP"))) {
                result = nP + a.t1;
            } else {
                // Type 0 counts on the low clock below the threshold; the doubled modes count half as fast.
                const bool doubled = unit.DetectorFamily == 0 && ((unit.SAMode2 & 3) || (unit.SAMode & 0x84));
                // For example, 1000 counts of 1 microsecond give 0.002 s when doubled, otherwise
                // 0.001 s.
                result = (doubled ? 2 : 1) * nP;
            }
            break;
    }
    return static_cast<float>(result);
}

}  // namespace vrn32nt
