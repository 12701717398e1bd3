#include "vrn32/AcquisitionStep.h"

#include <algorithm>
#include <cstdio>

#include "Compensation.h"
#include "ProcessingPipeline.h"
#include "vrn32/AcquisitionCycle.h"
#include "vrn32/AutoConfigure.h"
#include "vrn32/AutoSave.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/GraphPageTexts.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/MuxReadings.h"
#include "vrn32/TriggerModes.h"
#include "vrn32/UnitKind.h"
#include "vrn32/UnitReconnect.h"
#include "vrn32/VrnExports.h"

namespace vrn32 {

namespace {

constexpr int kAutoStepEvery = 4;

bool CaptureOrAdjustmentOn(const UnitState& unit) {
    return unit.BgRequest || unit.RefRequest || unit.ReRefRequest || unit.AutoConfigureOn || unit.AutoDacBaselineOn;
}

bool InternallyTimedMode(int mode) {
    switch (mode) {
        case 2: case 4: case 6: case 23: case 24: case 25: case 26:
            return true;
        default:
            return false;
    }
}

// Clears the detector and writes control A, or on a USB unit with io16 starts the next integration by command.
void RearmTriggered(UnitState& unit) {
    if (!unit.IsUsbUnit || unit.io16 == 0) {
        ClearDetector(unit);
        WriteRegister(unit, kRegControlA, unit.SAMode);
    } else if (!unit.NoBoard) {
        SendShortCommand(unit, kCmdSoftwareTrigger, 0);
    }
}

void PulseIntegrateEnable(UnitState& unit) {
    WriteRegister(unit, kRegControlA, static_cast<uint8_t>(unit.SAMode & ~kAIntegrateEnable));
    WriteRegister(unit, kRegControlA, static_cast<uint8_t>(unit.SAMode | kAIntegrateEnable));
}

void RearmInternal(UnitState& unit) {
    if (!unit.IsUsbUnit || unit.io16 == 0) {
        ClearDetector(unit);
        WriteRegister(unit, kRegControlA, unit.SAMode);
    }
    // Within an average the caller hears of no sample until the last: only the step can trigger the next
    // one, free-running or not, or the average never completes.
    const bool withinAverage = unit.AverageFlag && unit.AvgN <= unit.AvgSamples;
    if (CaptureOrAdjustmentOn(unit) || withinAverage || (unit.FreeRunning && !unit.AverageFlag)) {
        WriteRegister(unit, kRegTimerLoad, kTimerLoadStrobe);
    }
}

// Modes whose timing the board keeps take the automatic limits, as do the dual-read layouts.
bool UsesAutoLimits(const UnitState& unit) { return unit.BoardTimed || (unit.SAMode2 & 0x03); }

float ClampIntegrationTime(UnitState& unit, float requested) {
    const bool autoLimits = UsesAutoLimits(unit);
    const float lo = autoLimits ? unit.MIN_INT_TIME_IN_AUTO : unit.MIN_INT_TIME_IN_MAN;
    const float hi = autoLimits ? unit.MAX_INT_TIME_IN_AUTO : unit.MAX_INT_TIME_IN_MAN;
    if (!(requested >= lo)) return lo;  // also a NaN request
    return requested > hi ? hi : requested;
}

void FinishIntegrationChange(UnitState& unit, float* pollOut) {
    if (pollOut) *pollOut = unit.PollInterval;
    ComputeOffsetCompensation(unit, IntegrationCounterOf);
    unit.IntegrationTime = ComputeIntegrationRegister(unit, unit.IntegrationTime);
}

}  // namespace

float ReadDetectorTemperature(UnitState& unit) {
    float array = 0.0f, board = 0.0f, r2 = 0.0f, r3 = 0.0f;
    Read8bitMuxAdc(unit, &array, &board, &r2, &r3);
    unit.CurrentCcdTemp = unit.ArrayDegC;
    return unit.ArrayDegC;
}

int16_t ConvertStep(UnitState& unit, float* yOut, float* temperatureOut, char* status, float* pollOut, int* ready,
                    float* xOut, int* countOut, int16_t force) {
    auto reportWaiting = [&]() -> int16_t {
        // A unit whose connection was lost says so, instead of the waiting text of its last answer.
        if (unit.IsUsbUnit && IsUnitDisconnected(unit) && !unit.NoBoard) Status(status, "No Hardware Connected.");
        if (pollOut) *pollOut = unit.PollInterval;
        return 0;
    };
    if (ready) *ready = 0;
    // While the reading thread runs it owns the unit's transfers and frame buffers: a step beside it would
    // clear the detector and read the same frame from a second thread, so it leaves the unit alone.
    if (UsbReadingThreadRunning()) return reportWaiting();
    // A unit that stopped answering is looked for now and then; until it answers the step waits on nothing.
    if (unit.IsUsbUnit && !unit.NoBoard && !TakeUpLostUnit(unit)) return reportWaiting();

    bool processed = false;
    if (unit.ReadoutKind == kReadoutTriggered) {
        if (!ExternalTriggerWait(unit, status)) return reportWaiting();
        if (unit.BoardTimed && (unit.AverageFrames || unit.MultiFrameRead)) {
            if (!AcquireSingle(unit, status, yOut, ready, xOut, countOut)) return reportWaiting();
            processed = true;
        } else if (!IsHighSpeedUnit(unit)) {
            // On the high-speed pipe the wait above has taken the frame.
            const int frames = ReadTriggeredFrame(unit);
            if (!unit.BoardTimed) {
                RearmTriggered(unit);
                if (frames <= 0) return reportWaiting();
            } else {
                // Only the family-4 board-timed and the family-5 readouts count their frames.
                const int counted = (unit.DetectorFamily == 4 || unit.DetectorFamily == 5) ? frames : 0;
                if (counted == 0) return reportWaiting();
                PulseIntegrateEnable(unit);
            }
        }
    } else if (!RunAcquisitionCycle(unit, status, force) && !unit.NoBoard) {
        UpdateIntegrationTimer(unit);
        return reportWaiting();
    }

    if (!processed) {
        ProcessSpectrum(unit, xOut, yOut, countOut, 0);
        if (InternallyTimedMode(unit.TriggerMode)) RearmInternal(unit);
    }
    // The page's data fields that the result marked (colour, rendering, band area) show the new values.
    UpdateDataFields(unit, unit.CurrentDocument, 0);

    AutoSaveStep(unit);
    BackgroundReferenceStep(unit);

    if (unit.AutoConfigureOn || unit.AutoDacBaselineOn) {
        if (++unit.AutoStepCounter % kAutoStepEvery == 0) {
            if (unit.AutoDacBaselineOn) {
                AutoDacBaselineStep(unit);
            } else {
                AutoConfigureStep(unit);
                ResetIntegrationTime(unit, unit.IntegrationTime, pollOut);
            }
        }
    }

    if (temperatureOut) *temperatureOut = ReadDetectorTemperature(unit);

    ComputeCycleTime(unit);
    ComputeTimerStep(unit);
    if (!unit.AverageFlag) {
        if (ready) *ready = 1;
        if (CaptureOrAdjustmentOn(unit) || unit.FreeRunning || unit.ReadoutKind == kReadoutTriggered) {
            Status(status, "Integrating ...  %4.4f", static_cast<double>(unit.RemainingTime));
        }
    } else if (unit.AvgN > unit.AvgSamples) {
        if (ready) *ready = 1;
        Status(status, "Integrating Sample 1 of %2.0f... %4.4f", static_cast<double>(unit.AvgSamples),
               static_cast<double>(unit.RemainingTime));
    } else {
        if (ready) *ready = 0;
        Status(status, "Integrating Sample %2.0f of %2.0f... %4.4f", static_cast<double>(unit.AvgN),
               static_cast<double>(unit.AvgSamples), static_cast<double>(unit.RemainingTime));
    }
    if (pollOut) *pollOut = unit.PollInterval;
    return 0;
}

void ChangeIntegrationTime(UnitState& unit, float requested, float* pollOut) {
    unit.IntegrationTime = ClampIntegrationTime(unit, requested);
    unit.ContSweepTime = unit.IntegrationTime;
    if (unit.BoardTimed) {
        ConfigureAcquisitionMode(unit, unit.TriggerMode);
    } else {
        RestoreBoardState(unit);
        ComputeCycleTime(unit);
        ComputeTimerStep(unit);
    }
    FinishIntegrationChange(unit, pollOut);
}

void ResetIntegrationTime(UnitState& unit, float requested, float* pollOut) {
    unit.IntegrationTime = ClampIntegrationTime(unit, requested);
    unit.ContSweepTime = unit.IntegrationTime;
    ApplyIntegrationTime(unit);
    FinishIntegrationChange(unit, pollOut);
}

int Retrigger(UnitState& unit) {
    const bool triggered = unit.ReadoutKind == kReadoutTriggered;
    if (unit.BoardTimed) {
        if (triggered) {
            ResetIntegrationTime(unit, unit.IntegrationTime, nullptr);
        } else {
            FlushDetector(unit);
        }
    } else if (IsHighSpeedUnit(unit)) {
        if (!unit.NoBoard) SendShortCommand(unit, triggered ? kCmdSoftwareTrigger : kCmdRetrigger, 0);
    } else {
        WriteRegister(unit, kRegControlA, unit.SAMode);
        if (!triggered) WriteRegister(unit, kRegTimerLoad, kTimerLoadStrobe);
    }
    ComputeCycleTime(unit);
    ComputeTimerStep(unit);
    return 1;
}

}  // namespace vrn32
