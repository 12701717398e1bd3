/*
 * Runs two automatic adjustments, one of the integration time and one of the offset DAC, as single
 * corrections per call, so that new data can be acquired between them. The start functions switch
 * a run on and set the lamp; the acquisition step then calls the matching step function at
 * intervals. An On flag, a Started flag and a falling budget in the unit carry a run from call to
 * call. A run ends when a step needs no change, reaches a limit or uses up its budget.
 */
#include "vrn32/AutoConfigure.h"

#include <algorithm>
#include <cstring>

#include "Compensation.h"
#include "plat/Prompt.h"
#include "vrn32/AcquisitionCycle.h"
#include "vrn32/BoardControls.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/ProbeModes.h"
#include "vrn32/UnitKind.h"
#include "vrn32/VrnExports.h"

namespace vrn32 {

namespace {

constexpr int kConfigureBudget = 100;
constexpr int kDacBudget = 50;
constexpr int kCoarsePhaseFirst = 81, kCoarsePhaseLast = 99;
constexpr float kDarkPeak = 0.001f;
constexpr float kFloorStart = 75000.0f;
constexpr int32_t kFieldCurrent = -1, kFieldRefresh = 0;
constexpr plat::UINT kRangeBox = plat::MB_TASKMODAL | plat::MB_ICONWARNING;                       // 0x2030
constexpr plat::UINT kQuestionBox = plat::MB_TASKMODAL | plat::MB_ICONWARNING | plat::MB_YESNOCANCEL;  // 0x2033
constexpr int32_t kBoardDateFamily4 = 29971028, kBoardDateFamily2 = 19970210;

// The data field whose refresh word marks a run's progress; `spare` stands in when no document is open.
int32_t& FieldRefresh(UnitState& unit, DataFieldId field, int32_t& spare) {
    // A negative document index turns into a huge unsigned value, fails the range test and so ends
    // at the spare word like a missing document.
    const size_t d = static_cast<size_t>(unit.CurrentDocument);
    DocumentRecord* record = d < unit.Documents.size() ? unit.Documents[d].get() : nullptr;
    return record ? record->Layout.Fields[field].Refresh : spare;
}

// The data an adjustment looks at: the raw frame's peak window on family 0, else the processed points.
template <typename Visit>
void ForSearchedData(const UnitState& unit, Visit&& visit) {
    if (unit.DetectorFamily == 0) {
        const float* raw = unit.Arrays.RawFrame.get();
        // The end is clamped to no less than the start, so a reversed window visits nothing
        // instead of reading outside the frame.
        const int first = std::clamp(unit.PeakWindowStart, 0, kArrayElements);
        const int end = std::clamp(unit.PeakWindowEnd, first, kArrayElements);
        for (int i = first; raw && i < end; ++i) visit(raw[i]);
    } else {
        const float* live = unit.Arrays.LiveData.get();
        const int n = std::clamp(unit.NumPtsUsed, 0, kArrayElements);
        for (int i = 0; live && i < n; ++i) visit(live[i]);
    }
}

void LampOn(UnitState& unit) {
    unit.LampOn = 1;
    SetLampSwitch(unit, 1);
}

}  // namespace

// Returns the time the hardware counter really gives for a request: whole counts times the seconds
// per count, plus the readout time and offsets that apply to the detector family and timing mode.
// The result can therefore differ from the request. A request of 0 stays 0 and gets no offset.
float ComputeIntegrationRegister(UnitState& unit, float requested) {
    if (requested == 0.0f) return 0.0f;
    const float n = static_cast<float>(IntegrationCounterOf(unit, requested));
    const float p = requested < unit.Max_Int_No_Prescale ? unit.SecPerCountLow : unit.SecPerCountHigh;
    const int family = unit.DetectorFamily;
    const float readout = static_cast<float>(unit.NumPix + unit.ExtraReadPixels) * unit.PixelReadTime;
    if (family == 5) {
        return unit.BoardTimed ? n * p + unit.AutoIntTimeOffset
                               : n * p + static_cast<float>(unit.ModeDelayPixels) * unit.PixelLagTime + unit.ManIntTimeOffset;
    }
    if (family == 4 && unit.BoardDateCode > kBoardDateFamily4) {
        return unit.BoardTimed ? n * p + readout + unit.AutoIntTimeOffset : n * p + unit.ManIntTimeOffset;
    }
    if (family == 2 || family == 4) {
        if (unit.BoardDateCode >= kBoardDateFamily2 && unit.BoardTimed) return n * p + readout + unit.AutoIntTimeOffset;
        return n * p + unit.ManIntTimeOffset;
    }
    if ((family == 1 && (EpldNames(unit, "NIRMUX1") || EpldNames(unit, "HPDA2000") || EpldNames(unit, "TCHIP"))) ||
        EpldNames(unit, "CHILLUSB2")) {
        return n * p + unit.AutoIntTimeOffset;
    }
    // On family 0 either mode condition doubles the time per count: 100 counts of 0.001 s give 0.2
    // s instead of 0.1 s.
    const bool doubled = family == 0 && ((unit.SAMode2 & 0x03) || (unit.SAMode & kAIntegrateEnable));
    return n * (doubled ? 2.0f : 1.0f) * p;
}

void AutoConfigureStep(UnitState& unit) {
    const bool family0 = unit.DetectorFamily == 0;
    float target = family0 ? 11000.0f : 50500.0f, up = 1.1f, down = 0.9f;
    if (unit.CalVersion) target = family0 ? 14750.0f : 65000.0f, up = 1.02f, down = 0.995f;
    unit.AutoTargetLevel = target;
    float upper = up * target;
    if (family0 && upper > 16383.0f) upper = 15000.0f;
    // With CalVersion set, 1.02 * 65000 would be 66300, so the cap makes the accepted band 64675
    // to 65000. Without it the band is 45450 to 55550.
    if (!family0 && upper > 65000.0f) upper = 65000.0f;
    const float lower = down * target;

    float lo = unit.BoardTimed ? unit.MIN_INT_TIME_IN_AUTO : unit.MIN_INT_TIME_IN_MAN;
    const float hi = unit.BoardTimed ? unit.MAX_INT_TIME_IN_AUTO : unit.MAX_INT_TIME_IN_MAN;
    if (unit.CalVersion) lo *= 102.0f;

    float peak = 0.0f;
    ForSearchedData(unit, [&](float v) { peak = std::max(peak, v); });
    // Keeps the division by the peak below defined when the data is dark or absent. The huge ratio
    // then pushes the time past its maximum, where it is clamped and the run ends.
    if (!(peak > 0.0f)) peak = kDarkPeak;

    int32_t spare = 0;
    int32_t& field = FieldRefresh(unit, DIntTime, spare);
    field = kFieldCurrent;
    float& t = unit.IntegrationTime;
    // The first step only prepares the run and does not judge the peak, because that data was
    // taken before the probe and time settings made here. It marks the field for refresh so that
    // the run goes on.
    const bool first = !unit.AutoConfigureStarted;
    if (first) {
        if (unit.ProbeReferenceForAuto && unit.ProbeMode) ProbeReference(unit, 1);
        if (unit.CalVersion) t = lo;
        field = kFieldRefresh;
        unit.AutoConfigureStarted = 1;
        unit.AutoConfigureBudget = kConfigureBudget;
    } else if (unit.AutoConfigureBudget >= kCoarsePhaseFirst && unit.AutoConfigureBudget <= kCoarsePhaseLast) {
        // The coarse phase scales in proportion: a peak of 25250 against a target of 50500 doubles
        // the time. A peak above the band is halved instead of scaled. A peak inside the band
        // leaves the field unmarked, which ends the run.
        if (!(lower < peak && peak < upper)) {
            t = peak <= upper ? target / peak * t : t / 2.0f;
            field = kFieldRefresh;
        }
    } else if (peak > upper && t > lo) {
        t *= down;
        field = kFieldRefresh;
    } else if (peak < lower && t < hi) {
        t *= up;
        field = kFieldRefresh;
    }
    if (!first) {
        // At a limit no further correction is possible, so a zero budget ends the run below with
        // the limit value kept.
        if (t > hi) {
            t = hi;
            unit.AutoConfigureBudget = 0;
        } else if (t < lo) {
            t = lo;
            unit.AutoConfigureBudget = 0;
        }
    }
    // The budget starts at 100 and drops by one per step: budgets 99 to 81 use the coarse scaling,
    // lower ones the small fixed factors, and the hundredth step is the last at the latest.
    if (--unit.AutoConfigureBudget > 0 && field == kFieldRefresh) {
        unit.AutoConfigureOn = 1;
    } else {
        unit.AutoConfigureOn = 0;
        unit.AutoConfigureStarted = 0;
        unit.AutoConfigureBudget = 0;
        if (unit.ProbeReferenceForAuto && unit.ProbeMode) ProbeReference(unit, 0);
        ResetAveraging(unit);
        const bool averaging = unit.AvgSamples != 1.0f;
        unit.AverageFlag = averaging ? 1 : 0;
        unit.LiveFlag = averaging ? 0 : 1;
    }
    // Replaces the computed time with the one the counter can produce, then renews the offset
    // compensation. This step does not program the board; the acquisition step applies the time
    // afterwards.
    t = ComputeIntegrationRegister(unit, t);
    ComputeOffsetCompensation(unit, IntegrationCounterOf);
}

void AutoDacBaselineStep(UnitState& unit) {
    if (unit.NoBoard) return;
    int32_t spare = 0;
    int32_t& field = FieldRefresh(unit, DOffsetCts, spare);
    field = kFieldCurrent;
    const float gain = unit.DA_GAIN;
    if (!unit.AutoDacStarted) {
        // Kept once per run, before the first correction, so that Cancel at the end can restore
        // the starting offset.
        unit.SavedDacCounts = (unit.OffsetVoltage - unit.DA_INTCPT) * gain;
        unit.AutoDacStarted = 1;
        unit.AutoDacBudget = kDacBudget;
    }
    const float target = unit.DetectorFamily == 0 ? 500.0f : 2000.0f;
    unit.AutoTargetLevel = target;
    float floor = kFloorStart;
    ForSearchedData(unit, [&](float v) { floor = std::min(floor, v); });
    if (!(floor > 0.0f)) floor = 0.0f;

    float counts = (unit.OffsetVoltage - unit.DA_INTCPT) * gain;
    // A floor within 10 percent of the target is accepted. For a target of 2000, a floor of 1500
    // adds 500 counts, 3000 takes away 1000, and 0 adds the full 2000.
    if (floor <= 0.9f * target || floor >= 1.1f * target) {
        counts += floor > 0.0f ? target - floor : target;
        field = kFieldRefresh;
    }
    // A board without a DAC scale cannot be adjusted: the run ends where it is.
    if (gain != 0.0f) unit.OffsetVoltage = counts / gain + unit.DA_INTCPT;
    else unit.AutoDacBudget = 0;

    const char* rangeCaption = nullptr;
    if (unit.OffsetVoltage > unit.MAX_OFFSET_VOLTAGE) {
        unit.OffsetVoltage = unit.MAX_OFFSET_VOLTAGE;
        rangeCaption = "Min Range Error";
    } else if (unit.OffsetVoltage < unit.MIN_OFFSET_VOLTAGE) {
        unit.OffsetVoltage = unit.MIN_OFFSET_VOLTAGE;
        rangeCaption = "Max Range Error";
    }
    if (rangeCaption) {
        unit.AutoDacBudget = 0;
        if (unit.ShowMessages) {
            plat::MessageBox("LUMO was unable to adjust the signal into\nrange. Check board address.", rangeCaption,
                             kRangeBox);
        }
        LampOn(unit);
    }

    // The DAC is written here so that the next data shows the effect of this correction, which the
    // following step measures.
    if (--unit.AutoDacBudget > 0 && field == kFieldRefresh) {
        unit.AutoDacBaselineOn = 1;
        SetOffsetDac(unit, unit.OffsetVoltage);
        return;
    }
    unit.AutoDacBaselineOn = 0;
    unit.AutoDacStarted = 0;
    unit.AutoDacBudget = 0;
    // With messages switched off the answer counts as No: the new offset stays and no background
    // is requested.
    const int answer = unit.ShowMessages
                           ? plat::MessageBox("DAC Offset has been changed.\nAcquire new Background?\nCancel to restore "
                                              "old settings.",
                                              "Instrument Setup", kQuestionBox)
                           : plat::IDNO;
    LampOn(unit);
    if (answer == plat::IDCANCEL) {
        if (gain != 0.0f) unit.OffsetVoltage = unit.SavedDacCounts / gain + unit.DA_INTCPT;
        SetOffsetDac(unit, unit.OffsetVoltage);
    } else if (answer == plat::IDYES) {
        ToggleBackgroundRequest(unit);
    }
    ResetAveraging(unit);
}

// Mode 0 stops a run, 1 starts one with the probe reference and 3 without it; other values only
// report the current flag. Starting again during a run neither switches the lamp nor renews the
// budget.
int StartAutoConfigure(UnitState& unit, int mode) {
    if (mode == 0) {
        unit.AutoConfigureOn = 0;
        unit.AutoConfigureStarted = 0;
        unit.AutoConfigureBudget = 0;
    } else if (mode == 1 || mode == 3) {
        if (!unit.AutoConfigureOn) LampOn(unit);
        unit.ProbeReferenceForAuto = mode == 1 ? 1 : 0;
        unit.AutoConfigureOn = 1;
    }
    return unit.AutoConfigureOn;
}

// The lamp goes off at the start so that the floor is measured dark, and the step that ends the
// run switches it on again.
int StartAutoDacBaseline(UnitState& unit, int mode) {
    if (mode == 0) {
        unit.AutoDacBaselineOn = 0;
        unit.AutoDacStarted = 0;
        unit.AutoDacBudget = 0;
    } else if (mode == 1) {
        if (!unit.AutoDacBaselineOn) {
            unit.LampOn = 0;
            SetLampSwitch(unit, 0);
        }
        unit.AutoDacBaselineOn = 1;
    }
    return unit.AutoDacBaselineOn;
}

}  // namespace vrn32
