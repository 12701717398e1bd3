#include "vrn32/AcquisitionCycle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Compensation.h"
#include "ProcessingPipeline.h"
#include "plat/Prompt.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/FrameReadout.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/ProbeModes.h"
#include "vrn32/TriggerModes.h"
#include "vrn32/UnitKind.h"
#include "vrn32/VrnExports.h"

namespace vrn32 {

namespace {

constexpr float kBoardSetupFrameSlack = 0.055f;
constexpr plat::UINT kInfoBox = plat::MB_SYSTEMMODAL | plat::MB_ICONINFORMATION;  // 0x1040
constexpr uint16_t kProbeReferenceBit = 0x0004;

enum class Column { Polled, BoardTimed, Triggered, Single };

// "Averaging Sample n of N..." while the average runs, "... Sample 1 of N..." once it is complete.
void AveragingStatus(const UnitState& unit, char* status, const char* sampleFormat, const char* firstFormat,
                     float remaining) {
    if (unit.AvgN <= unit.AvgSamples) {
        Status(status, sampleFormat, static_cast<double>(unit.AvgN), static_cast<double>(unit.AvgSamples),
               static_cast<double>(remaining));
    } else {
        Status(status, firstFormat, static_cast<double>(unit.AvgSamples), static_cast<double>(remaining));
    }
}

bool ClearsAfterRead(const UnitState& unit) { return !unit.IsUsbUnit || unit.io16 == 0; }

// Starts the high-speed read unless one runs, then polls it without waiting. True once a read has finished;
// `frames` is what it brought (0 when it failed).
bool PollHighSpeedRead(UnitState& unit, uint32_t& frames) {
    if (!unit.Usb2ReadRunning) StartUsb2Read(unit);
    frames = 0;
    if (PollUsb2Read(unit, &frames) != kUsb2ReadFinished) return false;
    unit.Usb2ReadRunning = 0;
    return true;
}

// A finished read that brought nothing counts as no frame: the step must not process stale arrays.
int HighSpeedFrame(UnitState& unit) {
    uint32_t frames = 0;
    return PollHighSpeedRead(unit, frames) && frames > 0 ? 1 : 0;
}

float BlockTime(const UnitState& unit) {
    const float t = unit.IntegrationTime;
    const float frames = FramesPerStore(unit);
    switch (unit.DetectorFamily) {
        case 2:
            return (t + unit.MIN_INT_TIME_IN_AUTO + kFrameOverhead) * frames;
        case 0:
            return frames * t;
        default:
            return (t + kFrameOverhead) * frames;
    }
}

// The reading thread fills the frame buffers while it runs: a step's read beside it would write the same
// frame from two threads while the pipeline reads it, so the step takes no frame then.
int ReadUsb(UnitState& unit) {
    if (UsbReadingThreadRunning()) return 0;
    return static_cast<int>(ReadUsbFrame(unit));
}

// A frame whose start was not found, or a path without that readout, brings no frame: nothing stale is
// processed.
int ReadPolled(UnitState& unit, ReadoutPath path) { return ReadPolledFrame(unit, path) ? 1 : 0; }

// The readout of the unit's path and family for one kind of cycle.
int ReadFrame(UnitState& unit, Column column) {
    const int family = unit.DetectorFamily;
    // A USB or network unit has no board on the ports (they float at 0xFF): every family and every column
    // reads through the unit's frame packets.
    if (unit.IsUsbUnit) return ReadUsb(unit);
    const ReadoutPath path = PathOf(unit);
    if (path == ReadoutPath::Adapter && family == 3) return 0;
    switch (column) {
        case Column::Polled:
            return ReadPolled(unit, path);
        case Column::BoardTimed:
            return ReadBoardTimedFrames(unit, path);
        // A board behind the card is not on the ports: family 1 reads through the card in both single-shot
        // columns too.
        case Column::Single:
            return ReadBoardTimedFrames(unit, path);
        case Column::Triggered:
            if (family == 4) return ReadBoardTimedFrames(unit, path);
            return ReadPolled(unit, path);
    }
    return 0;
}

int HighSpeedPolledCycle(UnitState& unit, char* status) {
    if (HighSpeedFrame(unit)) return 1;
    if (unit.AverageFlag) {
        AveragingStatus(unit, status, "Averaging Sample %2.0f of %2.0f... %4.6f", "Averaging Sample 1 of %2.0f... %4.6f",
                        unit.IntegrationTime);
    } else {
        Status(status, "Integrating ...  %4.6f", static_cast<double>(unit.IntegrationTime));
    }
    return 0;
}

int PolledCycle(UnitState& unit, char* status, int16_t force) {
    if (IsHighSpeedUnit(unit)) return HighSpeedPolledCycle(unit, status);
    const std::optional<uint8_t> read = ReadStatusRegister(unit);
    // A unit that does not answer has no frame to give; a forced read would only fail too.
    if (!read) return 0;
    const uint8_t s = *read;
    // A completion whose frame the FIFO no longer holds (the detector clear's own integration, flushed) has
    // nothing to give: a USB unit asked for it would answer only when the reply time-out has passed.
    const bool frameGone = unit.IsUsbUnit && (s & kStatusNoFrames);
    if (((s & kStatusComplete) && !frameGone) || force > 0) {
        // A read that failed (short reply, lost sync) brings no frame: nothing stale is processed.
        const int frames = ReadFrame(unit, Column::Polled);
        ComputeCycleTime(unit);
        ComputeTimerStep(unit);
        unit.RemainingTime -= unit.PollInterval;
        return frames > 0 ? 1 : 0;
    }
    if (!(s & kStatusIntegrating)) {
        if (unit.AverageFlag) {
            AveragingStatus(unit, status, "Waiting for software to trigger sample %2.0f of %2.0f... %4.4f",
                            "Waiting for software to trigger sample 1 of %2.0f... %4.4f", unit.RemainingTime);
        } else {
            Status(status, "Waiting for software to trigger ...");
        }
        ComputeCycleTime(unit);
        ComputeTimerStep(unit);
        unit.RemainingTime -= unit.PollInterval;
        return 0;
    }
    if (unit.AverageFlag) {
        AveragingStatus(unit, status, "Averaging Sample %2.0f of %2.0f... %4.4f", "Averaging Sample 1 of %2.0f... %4.4f",
                        unit.RemainingTime);
    } else {
        Status(status, "Trigger Rec'd - Integrating ...  %4.4f", static_cast<double>(unit.RemainingTime));
    }
    return 0;
}

int HighSpeedSingleCycle(UnitState& unit, char* status) {
    const int read = HighSpeedFrame(unit);
    unit.FrameCountdown = unit.IntegrationTime;
    if (unit.AverageFlag) {
        AveragingStatus(unit, status, "Averaging Sample %2.0f of %2.0f... %4.6f", "Averaging Sample 1 of %2.0f... %4.6f",
                        unit.FrameCountdown);
    } else {
        Status(status, "Integrating ...  %4.6f", static_cast<double>(unit.FrameCountdown));
    }
    return read;
}

int BoardTimedSingleCycle(UnitState& unit, char* status) {
    unit.FrameCountdown -= unit.PollInterval;
    if (IsHighSpeedUnit(unit)) return HighSpeedSingleCycle(unit, status);
    int read = 0;
    const std::optional<uint8_t> s = ReadStatusRegister(unit);
    if (s && (*s & kStatusPixelData) && !unit.NoBoard) {
        read = ReadFrame(unit, Column::BoardTimed) > 0 ? 1 : 0;
        unit.FrameCountdown = unit.DetectorFamily == 5
                                  ? unit.IntegrationTime
                                  : unit.IntegrationTime + 2.0f * (unit.MIN_INT_TIME_IN_AUTO + kFrameOverhead);
        if (ClearsAfterRead(unit)) ClearDetector(unit);
    }
    if (unit.AverageFlag) {
        AveragingStatus(unit, status, "Averaging Sample %2.0f of %2.0f... %4.4f", "Averaging Sample 1 of %2.0f... %4.4f",
                        unit.FrameCountdown);
    } else {
        Status(status, "Integrating ...  %4.4f", static_cast<double>(unit.FrameCountdown));
    }
    return read;
}

int HighSpeedBlockCycle(UnitState& unit, char* status) {
    const int read = HighSpeedFrame(unit);
    unit.FramesRead = static_cast<int32_t>(unit.FramesPerBuffer + 0.5f);
    unit.BlockCountdown = unit.FramesPerBuffer * unit.IntegrationTime;
    if (unit.AverageFlag) {
        AveragingStatus(unit, status, "Averaging Sample %4.0f of %4.0f... %4.6f", "Averaging Sample 1 of %4.0f... %4.6f",
                        unit.BlockCountdown);
    } else if (unit.AverageFrames) {
        Status(status, "Integrating %i samples...  %4.6f", unit.FramesRead, static_cast<double>(unit.BlockCountdown));
    } else {
        Status(status, "Integrating ...  %4.6f", static_cast<double>(unit.BlockCountdown));
    }
    return read;
}

int BoardTimedBlockCycle(UnitState& unit, char* status) {
    unit.BlockCountdown -= unit.PollInterval;
    if (IsHighSpeedUnit(unit)) return HighSpeedBlockCycle(unit, status);
    int read = 0;
    const std::optional<uint8_t> s = ReadStatusRegister(unit);
    // A failed status read is no block: it must not read as the cleared "no frames" bit.
    if (s && !(*s & kStatusNoFrames) && !unit.NoBoard) {
        unit.FramesRead = ReadFrame(unit, Column::BoardTimed);
        read = unit.FramesRead > 0 ? 1 : 0;
        unit.BlockCountdown = BlockTime(unit);
        if (ClearsAfterRead(unit)) ClearDetector(unit);
    }
    if (unit.AverageFlag) {
        AveragingStatus(unit, status, "Averaging Sample %2.0f of %2.0f... %4.4f", "Averaging Sample 1 of %2.0f... %4.4f",
                        unit.BlockCountdown);
    } else if (unit.AverageFrames) {
        Status(status, "Integrating %i samples...  %4.4f", unit.FramesRead, static_cast<double>(unit.BlockCountdown));
    } else {
        Status(status, "Integrating ...  %4.4f", static_cast<double>(unit.BlockCountdown));
    }
    return read;
}

float MeanOf(const float* data, int count) {
    if (!data || count <= 0) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += data[i];
    return static_cast<float>(sum / count);
}

void ShowStoredMeans(float before, float after, const char* caption) {
    char text[kStatusTextBytes];
    std::snprintf(text, sizeof text, "mean=%f  delta mean =%f", static_cast<double>(after),
                  static_cast<double>(after - before));
    plat::MessageBox(text, caption, kInfoBox);
}

bool PromptsAllowed(const UnitState& unit) { return unit.ShowMessages || !unit.SetupLoaded; }

// A new request starts its settling steps afresh, whatever a cancelled one left behind.
void StartRequest(UnitState& unit, int32_t& request) {
    unit.BgRequest = unit.RefRequest = unit.ReRefRequest = 0;
    request = 1;
    unit.CaptureArmed = 0;
    unit.CaptureSkipCount = 0;
}

void CancelRequests(UnitState& unit) {
    unit.BgRequest = unit.RefRequest = unit.ReRefRequest = 0;
    SwitchLamp(unit, 1);
    if (unit.ProbeMode) ProbeReference(unit, 0);
}

void NoteProbeReferenceState(UnitState& unit) {
    unit.ProbeRefSkip = (unit.ProbeCommandRegister & kProbeReferenceBit) ? 0 : 1;
}

}  // namespace

uint16_t IntegrationCounterOf(UnitState& unit, float seconds) {
    // The counter also picks the clock bit; the shadow stays as the board has it.
    const uint8_t a = unit.SAMode;
    uint16_t count = 0;
    ComputeIntegrationCounts(unit, seconds, count);
    unit.SAMode = a;
    return count;
}

int RunAcquisitionCycle(UnitState& unit, char* status, int16_t force) {
    if (unit.AcquisitionState == kStateBoardTimedCycle && unit.SingleFrameRead) return BoardTimedSingleCycle(unit, status);
    if (unit.AcquisitionState == kStateBoardTimedCycle && unit.MultiFrameRead) return BoardTimedBlockCycle(unit, status);
    return PolledCycle(unit, status, force);
}

int ExternalTriggerWait(UnitState& unit, char* status) {
    if (IsHighSpeedUnit(unit)) {
        // The pipe's frame is taken and dropped: on this path the triggered shot never completes.
        uint32_t frames = 0;
        PollHighSpeedRead(unit, frames);
        Status(status, "Waiting for external trigger ...");
        ComputeCycleTime(unit);
        ComputeTimerStep(unit);
        unit.RemainingTime = unit.CycleTime;
        return 0;
    }
    const std::optional<uint8_t> read = ReadStatusRegister(unit);
    // No answer is no completed integration, whatever a status of 0 would mean.
    if (!read) return 0;
    const uint8_t s = *read;
    const bool byBit0 = !unit.BoardTimed || (!unit.AverageFrames && !unit.MultiFrameRead) || unit.DetectorFamily == 0;
    const bool complete = byBit0 ? (s & kStatusComplete) != 0 : (s & kStatusNoFrames) == 0;
    if (complete && !unit.NoBoard) {
        Status(status, "Integration complete.");
        return 1;
    }
    if (!(s & kStatusIntegrating)) {
        Status(status, "Waiting for external trigger ...");
        ComputeCycleTime(unit);
        ComputeTimerStep(unit);
        unit.RemainingTime = unit.CycleTime;
        return 0;
    }
    UpdateIntegrationTimer(unit);
    Status(status, "Trigger Rec'd - Integrating ...  %4.4f", static_cast<double>(unit.RemainingTime));
    return 0;
}

int ReadTriggeredFrame(UnitState& unit) { return ReadFrame(unit, Column::Triggered); }

bool AcquireSingle(UnitState& unit, char* status, float* yOut, int* ready, float* xOut, int* countOut) {
    // A read that brought nothing leaves the last frame where it was: it is no new result.
    const bool read = ReadFrame(unit, Column::Single) > 0;
    if (read) {
        ProcessSpectrum(unit, xOut, yOut, countOut, 0);
        if (ready) *ready = 1;
    }
    WriteRegister(unit, kRegControlA, static_cast<uint8_t>(unit.SAMode & ~kAIntegrateEnable));
    WriteRegister(unit, kRegControlA, static_cast<uint8_t>(unit.SAMode | kAIntegrateEnable));
    ClearDetector(unit);
    if (!read) return false;
    Status(status, "Integration Complete. Retriggering...");
    if (auto& doc = unit.Documents[static_cast<size_t>(unit.CurrentDocument) % unit.Documents.size()]) doc->Modified = 1;
    return true;
}

void BackgroundReferenceStep(UnitState& unit) {
    if (!unit.ReRefRequest && !unit.BgRequest && !unit.RefRequest) return;
    if (!unit.CaptureArmed) {
        if (++unit.CaptureSkipCount > 1) {
            unit.CaptureSkipCount = 0;
            unit.CaptureArmed = 1;
            if (unit.AverageFlag) ResetAveraging(unit);
        }
        return;
    }
    if (unit.AverageFlag && !(unit.AvgN > unit.AvgSamples)) return;

    const int points = std::min(std::max(unit.NumPtsUsed, 0), kArrayElements);
    bool backgroundStored = false;
    if (!unit.LampOn) {
        const float before = MeanOf(unit.Arrays.BackgroundData.get(), points);
        StoreBackgroundCopy(unit);
        if (unit.ShowMessages) ShowStoredMeans(before, MeanOf(unit.Arrays.BackgroundData.get(), points), "Background Stored");
        unit.BgStored = 1;
        unit.BgMean = unit.BgDeltaMean = 0.0f;
        backgroundStored = true;
    } else {
        if (unit.DualBeamMode && unit.DoubleFiberUnit) {
            StoreScaledReferenceCopy(unit, 0);
        } else if (unit.DualBeamMode) {
            // One detector carries both channels: both are stored, and their ratio is what turns the live
            // reference channel into the reference.
            StoreLiveCopy(unit, 0);
        } else {
            StoreReferenceCopy(unit, 0, IntegrationCounterOf);
        }
        unit.RefStored = 1;
        unit.RefMean = unit.RefDeltaMean = 0.0f;
    }

    if (unit.BgRequest) {
        unit.BgRequest = unit.RefRequest = unit.ReRefRequest = 0;
        unit.CaptureArmed = 0;
        if (unit.ProbeMode && !unit.ProbeRefSkip) ProbeReference(unit, 0);
        SwitchLamp(unit, unit.SavedLampOn);
    } else if (unit.ReRefRequest && backgroundStored) {
        SwitchLamp(unit, 1);
        if (unit.ProbeMode) ProbeReference(unit, 1);
        unit.CaptureArmed = 0;
        if (!(unit.SetupLoaded && !unit.ShowMessages)) {
            plat::MessageBox("Connect Input to Reference and Press OK", "Setup Reference", kInfoBox);
        }
    } else {
        const float before = MeanOf(unit.Arrays.ReferenceData.get(), points);
        ComputeOffsetCompensation(unit, IntegrationCounterOf);
        if (unit.ShowMessages) {
            ShowStoredMeans(before, MeanOf(unit.Arrays.ReferenceData.get(), points),
                            "Reference Stored - Connect Input to Sample");
        }
        unit.RefStored = 1;
        unit.RefMean = unit.RefDeltaMean = 0.0f;
        unit.BgRequest = unit.RefRequest = unit.ReRefRequest = 0;
        unit.CaptureArmed = 0;
        if (unit.ProbeMode && !unit.ProbeRefSkip) ProbeReference(unit, 0);
    }
}

void ApplyAcquisitionMode(UnitState& unit) {
    // A frame streamed under the old timing must not arrive under the new one.
    EndHeldUsb2Read(unit);
    const bool usbSetup = unit.IsUsbUnit && IsUsbDetectorType(unit);
    if (usbSetup) {
        unit.SAMode |= kAIntegrateEnable;
        unit.SAMode3 &= static_cast<uint8_t>(~kCReadoutDisable);
        unit.AcquisitionState = kStateBoardTimedCycle;
        unit.BoardTimed = 1;
        ComputeCycleTime(unit);
        ComputeTimerStep(unit);
        ReprogramIntegration(unit);
        SetCCDTempCommand(unit, unit.TempCommand);
        SetOffsetDac(unit, unit.OffsetVoltage);
    } else {
        ClearDetector(unit);
        SetIntegrateEnable(unit);
        unit.AcquisitionState = kStateBoardTimedCycle;
        unit.BoardTimed = 1;
        ComputeCycleTime(unit);
        ComputeTimerStep(unit);
        ClearDetector(unit);
        SetCCDTempCommand(unit, unit.TempCommand);
        ReprogramIntegrationAndC(unit);
        SetOffsetDac(unit, unit.OffsetVoltage);
    }
    const float t = unit.IntegrationTime;
    unit.FrameCountdown = unit.DetectorFamily == 5 ? t : t + kBoardSetupFrameSlack;
    switch (unit.DetectorFamily) {
        case 2:
            unit.BlockCountdown = (t + unit.MIN_INT_TIME_IN_AUTO + kFrameOverhead) * FramesPerStore(unit);
            break;
        case 1:
        case 3:
            unit.BlockCountdown = (t + kFrameOverhead) * FramesPerStore(unit);
            break;
        case 5:
            unit.BlockCountdown = t;
            break;
        default:
            unit.BlockCountdown = FramesPerStore(unit) * t;
            break;
    }
}

void ConfigureAcquisitionMode(UnitState& unit, int mode) {
    // The read in flight uses the readout flags the new mode rewrites.
    EndHeldUsb2Read(unit);
    switch (ApplyTriggerModeRow(unit, mode)) {
        case ModeFollowUp::Apply:
            ApplyAcquisitionMode(unit);
            break;
        case ModeFollowUp::ClearThenApply:
            ClearDetector(unit);
            ApplyAcquisitionMode(unit);
            break;
        case ModeFollowUp::Triggered:
            unit.ReadoutKind = kReadoutTriggered;
            RestoreBoardState(unit);
            break;
        case ModeFollowUp::Restore:
            RestoreBoardState(unit);
            ComputeCycleTime(unit);
            ComputeTimerStep(unit);
            break;
        case ModeFollowUp::Nothing:
            break;
    }
    ApplyAreaReadoutFlags(unit);
}

void ToggleBackgroundRequest(UnitState& unit) {
    if (unit.BgRequest) {
        unit.BgStored = 1;
        unit.BgMean = unit.BgDeltaMean = 0.0f;
        CancelRequests(unit);
        return;
    }
    unit.BgStored = 0;
    unit.BgMean = unit.BgDeltaMean = 0.0f;
    StartRequest(unit, unit.BgRequest);
    unit.SavedLampOn = unit.LampOn;
    if (unit.ProbeMode) {
        NoteProbeReferenceState(unit);
        if (!unit.ProbeRefSkip) ProbeReference(unit, 1);
    }
    SwitchLamp(unit, 0);
    if (PromptsAllowed(unit)) plat::MessageBox("Connect Input to Dark Signal and Press OK", "Setup Background", kInfoBox);
}

void ToggleReferenceRequest(UnitState& unit) {
    if (unit.RefRequest) {
        unit.RefStored = 1;
        unit.RefMean = unit.RefDeltaMean = 0.0f;
        CancelRequests(unit);
        return;
    }
    unit.RefStored = 0;
    unit.RefMean = unit.RefDeltaMean = 0.0f;
    StartRequest(unit, unit.RefRequest);
    unit.SavedLampOn = unit.LampOn;
    if (unit.ProbeMode) NoteProbeReferenceState(unit);
    SwitchLamp(unit, 1);
    if (unit.ProbeMode && !unit.ProbeRefSkip) ProbeReference(unit, 1);
    if (PromptsAllowed(unit)) {
        plat::MessageBox("Connect Input to Reference Signal and Press OK", "Setup Reference", kInfoBox);
    }
}

void ToggleRereferenceRequest(UnitState& unit) {
    if (unit.ReRefRequest) {
        unit.RefStored = unit.BgStored = 1;
        unit.RefMean = unit.RefDeltaMean = unit.BgMean = unit.BgDeltaMean = 0.0f;
        CancelRequests(unit);
        return;
    }
    unit.RefStored = unit.BgStored = 0;
    unit.RefMean = unit.RefDeltaMean = unit.BgMean = unit.BgDeltaMean = 0.0f;
    StartRequest(unit, unit.ReRefRequest);
    SwitchLamp(unit, 0);
    if (unit.ProbeMode) ProbeReference(unit, 1);
    if (PromptsAllowed(unit)) plat::MessageBox("Connect Input to Dark Signal and Press OK", "Setup Background", kInfoBox);
}

}  // namespace vrn32
