/*
 * Turns a trigger mode number into control bytes, buffering flags and timing values, and runs dark
 * and reference capture as a small state machine. A mode change starts from the detector's own
 * timing, lets the area modes replace parts of it, applies a table row and then publishes the
 * result to the unit's settings. A capture request sets flags and switches the lamp; the
 * acquisition thread then calls the capture step per completed spectrum until the signal settles
 * and is stored. Both halves share the unit state and the board's guarded part, so they need the
 * device lock.
 */
#include "AcquisitionModes.h"

#include <algorithm>
#include <mutex>
#include <climits>
#include <cstdio>
#include <cstring>

#include "AcquisitionThread.h"
#include "BoardConversions.h"
#include "DetectorTypes.h"
#include "Compensation.h"
#include "DeviceBringUp.h"
#include "plat/Module.h"
#include "plat/Prompt.h"
#include "paddle.h"
#include "vrn32/LiveDataTitles.h"

namespace vrn32nt {

namespace {

constexpr double kAreaPixelTime = 1.28e-5;
constexpr double kAreaRowTime = 0.0133938;
// Boards with a serial value from this on read the area detector faster.
constexpr int32_t kAreaBoardId = 20;
constexpr float kTimerTick = 0.055f;
// Equals 27 ticks of 0.055 s, so the cap is itself a whole number of ticks.
constexpr float kLongestTimerCycle = 1.485f;
constexpr plat::UINT kInfoBox = plat::MB_SYSTEMMODAL | plat::MB_ICONINFORMATION;

// Selects what ExpectedTimes fills in: Estimate sets only the expected readout, Single sets the
// readout and the timer cycle, Triggered leaves both as they were. None makes SetAcquisitionMode
// return before it touches the control bytes.
enum class Timing { None, Estimate, Single, Triggered };

// One table row per trigger mode. SAMode is first masked with aAnd and then gets the aOr bits: in
// mode 0 a value of 0xFF becomes 0x7A and then 0x7F. Bits that are set in aAnd and clear in aOr
// survive a mode change.
struct ModeRow {
    uint8_t aAnd, aOr;
    bool bSet;       // SAMode2 bit 1
    bool bit0Set;    // SAMode2 bit 0 on detector type 0
    bool cSet;       // SAMode3 bit 0
    int8_t flags[4]; // mode, sync, sum, FIFO
    int readoutKind;
    // Zero means that the FIFO control word in force is kept, not that 0 is written.
    int fifoWord;
    Timing timing;
};

// Index by trigger mode 0..30; mode 14 changes nothing.
const ModeRow* RowFor(int mode) {
    static const ModeRow rows[] = {
        /*0*/ {0x7A, 0x05, false, false, true, {1, 1, 0, 0}, 1, 0, Timing::Estimate},
        /*1*/ {0x7A, 0x05, false, false, true, {1, 0, 1, 1}, 1, 0, Timing::Estimate},
        /*2*/ {0xFB, 0x81, false, true, false, {0, 0, 0, 0}, 1, 32797, Timing::Single},
        /*3*/ {0x7A, 0x00, false, true, false, {0, 0, 0, 0}, 3, 32798, Timing::Triggered},
        /*4*/ {0x7A, 0x01, false, false, false, {0, 0, 0, 0}, 1, 32797, Timing::Single},
        /*5*/ {0x7A, 0x00, false, false, false, {0, 0, 0, 0}, 3, 32798, Timing::Triggered},
        /*6*/ {0xFB, 0x81, true, true, false, {0, 0, 0, 0}, 1, 32797, Timing::Single},
        /*7*/ {0xFA, 0x80, true, true, false, {0, 0, 0, 0}, 3, 32798, Timing::Triggered},
        /*8*/ {0x62, 0x04, false, false, false, {1, 0, 0, 1}, 3, 32798, Timing::Estimate},
        /*9*/ {0x62, 0x0C, false, false, false, {1, 0, 0, 1}, 3, 32798, Timing::Estimate},
        /*10*/ {0x66, 0x10, false, false, false, {1, 0, 0, 1}, 3, 32798, Timing::Estimate},
        /*11*/ {0x62, 0x04, false, false, false, {1, 0, 1, 1}, 3, 32798, Timing::Estimate},
        /*12*/ {0x62, 0x0C, false, false, false, {1, 0, 1, 1}, 3, 32798, Timing::Estimate},
        /*13*/ {0x66, 0x10, false, false, false, {1, 0, 1, 1}, 3, 32798, Timing::Estimate},
        /*14*/ {0xFF, 0x00, false, false, false, {-1, -1, -1, -1}, 0, 0, Timing::None},
        /*15*/ {0x7A, 0x05, false, false, true, {1, 1, 0, 0}, 1, 0, Timing::Estimate},
        /*16*/ {0x7A, 0x05, false, false, true, {1, 1, 0, 0}, 1, 0, Timing::Estimate},
        /*17*/ {0x7A, 0x05, false, false, true, {1, 0, 1, 1}, 1, 0, Timing::Estimate},
        /*18*/ {0x7A, 0x05, false, false, true, {1, 0, 1, 1}, 1, 0, Timing::Estimate},
        /*19*/ {0x62, 0x04, false, false, false, {1, 1, 0, 0}, 3, 32798, Timing::Estimate},
        /*20*/ {0x62, 0x04, false, false, false, {1, 1, 0, 0}, 3, 32798, Timing::Estimate},
        /*21*/ {0x62, 0x04, false, false, false, {1, 0, 1, 1}, 3, 32798, Timing::Estimate},
        /*22*/ {0x62, 0x04, false, false, false, {1, 1, 0, 0}, 3, 32798, Timing::Estimate},
        /*23*/ {0x7A, 0x01, false, false, false, {0, 1, 0, 0}, 1, 32797, Timing::Single},
        /*24*/ {0x7A, 0x01, false, false, false, {0, 1, 0, 0}, 1, 32797, Timing::Single},
        /*25*/ {0x7A, 0x01, false, false, false, {0, 0, 1, 1}, 1, 32797, Timing::Single},
        /*26*/ {0x7A, 0x01, false, false, false, {0, 0, 1, 1}, 1, 32797, Timing::Single},
        /*27*/ {0x7A, 0x00, false, false, false, {0, 0, 0, 0}, 3, 32798, Timing::Triggered},
        /*28*/ {0x7A, 0x00, false, false, false, {0, 0, 0, 0}, 3, 32798, Timing::Triggered},
        /*29*/ {0x7A, 0x00, false, false, false, {0, 0, 0, 0}, 3, 32798, Timing::Triggered},
        /*30*/ {0x7A, 0x00, false, false, false, {0, 0, 0, 0}, 3, 32798, Timing::Triggered},
    };
    // Any number outside the table gives null, so callers must test the result before using it.
    return mode >= 0 && mode <= 30 ? &rows[mode] : nullptr;
}

// Every mode starts from the detector's own timing; the area modes then set theirs.
void LoadDetectorTiming(AcquisitionMode& a, const DetectorTiming& t) {
    a.tr = t.threshold;
    a.t0 = t.overhead;
    a.t1 = t.alternate;
    a.tp = t.rowTimeA;
    a.tm = t.rowTimeB;
    a.k = t.extraPixels;
    a.wideMin = static_cast<float>(t.limitsA.min), a.wideMax = static_cast<float>(t.limitsA.max);
    a.narrowMin = static_cast<float>(t.limitsB.min), a.narrowMax = static_cast<float>(t.limitsB.max);
}

// The shared compensation code reads the timing in force from the unit's settings.
void PublishTiming(const AcquisitionMode& a, vrn32::UnitState& unit) {
    // Only a mode flag of exactly 1 counts as board timed.
    unit.BoardTimed = a.modeFlag == 1 ? 1 : 0;
    unit.Max_Int_No_Prescale = static_cast<float>(a.tr);
    unit.ManIntTimeOffset = static_cast<float>(a.t0);
    unit.AutoIntTimeOffset = static_cast<float>(a.t1);
    unit.PixelReadTime = static_cast<float>(a.tp);
    unit.PixelLagTime = static_cast<float>(a.tm);
    unit.ExtraReadPixels = a.k;
    unit.ModeDelayPixels = a.m;
    unit.MIN_INT_TIME_IN_AUTO = a.wideMin, unit.MAX_INT_TIME_IN_AUTO = a.wideMax;
    unit.MIN_INT_TIME_IN_MAN = a.narrowMin, unit.MAX_INT_TIME_IN_MAN = a.narrowMax;
    // The date is held at INT32_MAX before the narrowing, so a larger value cannot wrap to a
    // negative one.
    unit.BoardDateCode = static_cast<int32_t>(std::min<int64_t>(BoardDate(unit.EPLDRev.data()), INT32_MAX));
}

// Has to run after LoadDetectorTiming, whose values it overwrites, and before SetAcquisitionMode
// copies SAMode2, because it changes bit 7 there. Modes 15, 19, 23 and 27 compute their limits
// from the unit's counter scale; the other area modes use fixed numbers.
void SetAreaTiming(AcquisitionMode& a, vrn32::UnitState& unit, int mode) {
    a.tp = kAreaPixelTime;
    a.tm = kAreaRowTime;
    a.k = 2;
    if (mode == 15 || mode == 19 || mode == 23 || mode == 27) {
        unit.SAMode2 |= 0x80;
        a.m = 0;
        // The board generation shows in the serial number's value.
        const int32_t boardId = SerialNumberValue(unit.SerialNo.data());
        // SetAcquisitionMode changes only bit 0 of SAMode3, so this bit holds whatever was chosen
        // before the mode change.
        const bool binning = (unit.SAMode3 & 0x02) != 0;
        const AreaOverheads t = AreaModelOverheads(unit, boardId, binning);
        if (boardId >= kAreaBoardId) unit.AreaBinning = binning ? 1 : 0;
        a.t0 = t.overhead;
        a.t1 = t.alternate;
        // The wide limits go with the overhead t1 and the narrow ones with t0, so both overheads
        // must be assigned first. The upper limits are 65535 counts, the most a 16-bit counter
        // holds, at the coarse scale.
        a.wideMin = static_cast<float>(unit.SecPerCountLow + a.t1);
        a.wideMax = static_cast<float>(unit.SecPerCountHigh * 65535 + a.t1);
        a.narrowMin = static_cast<float>(unit.SecPerCountLow + a.t0);
        a.narrowMax = static_cast<float>(unit.SecPerCountHigh * 65535 + a.t0);
        // The longest time the fine scale reaches in 65535 counts, on top of the smaller of the
        // two overheads.
        a.tr = std::min(a.t0, a.t1) + unit.SecPerCountLow * 65535.0;
        return;
    }
    unit.SAMode2 &= static_cast<uint8_t>(~0x80);
    a.wideMin = 0.569999f, a.wideMax = 168.2389f;
    a.narrowMin = 0.122996f, a.narrowMax = 167.79205f;
    a.t0 = 0.022456;
    a.t1 = 0.469309;
    // Both numbers are an overhead plus 0.65535: from mode 24 on t0 is used, 0.022456 + 0.65535 =
    // 0.677806, and below that t1, 0.469309 + 0.65535 = 1.124659. A change to either overhead must
    // be carried over here.
    a.tr = (mode >= 24) ? 0.677806 : 1.124659;
    const int sub = (mode - 16) % 4;  // 16: 0, 17: 1, 18: 2
    if (sub == 1 || sub == 2) a.m = 0;
    if (sub == 2) a.fifoBuffering = 1;
}

// Reads SAMode2 and wideMin, so it must follow the steps of SetAcquisitionMode that set them.
void ExpectedTimes(AcquisitionMode& a, const vrn32::UnitState& unit, Timing timing) {
    const double T = unit.IntegrationTime;
    if (timing == Timing::Single) {
        // With SAMode2 bit 1 set, the readout is reckoned as two integration times.
        a.expectedReadout = static_cast<float>((unit.SAMode2 & 0x02) ? 2 * T : T);
        if (a.expectedReadout <= kTimerTick) {
            a.timerCycle = kTimerTick;
        } else {
            const int ticks = static_cast<int>(a.expectedReadout / kTimerTick);
            // The cycle is about a quarter of the readout, in whole ticks. A readout of 1.0 s
            // holds 18 ticks, 1 + 18 / 4 is 5 in integer division, and the cycle is 0.275 s. From
            // 104 ticks on, the cap of 1.485 s applies.
            a.timerCycle = std::clamp((1 + ticks / 4) * kTimerTick, kTimerTick, kLongestTimerCycle);
        }
        return;
    }
    if (timing != Timing::Estimate) return;
    // The number of frames that fill the FIFO: 8 K with 1024 words per frame gives 8, and family 1
    // at T = 0.1 then expects 8 * 0.1035 = 0.828 s. An unset frame length gives 0 frames rather
    // than a division by zero.
    const double frames = unit.FrameWords > 0 ? unit.FifoSizeK * 1024.0 / unit.FrameWords : 0.0;
    switch (unit.DetectorFamily) {
        case 5: a.expectedReadout = static_cast<float>(T); break;
        case 1:
        case 3: a.expectedReadout = static_cast<float>(frames * (T + 0.0035)); break;
        case 2: a.expectedReadout = static_cast<float>(frames * (T + a.wideMin + 0.0035)); break;
        default: a.expectedReadout = static_cast<float>(frames * T); break;
    }
}

}  // namespace

// When the library or an entry point is not found, the later calls test the pointer and return 0,
// so a board without the paddle needs no special case.
void BindPaddle(BoardState& board) {
    board.paddleModule = plat::LoadLibrary("paddle");
    if (!board.paddleModule) return;
    board.paddleOutput =
        reinterpret_cast<PaddleOutputFn>(plat::GetProcAddressByOrdinal(board.paddleModule, kOrdinalPaddleOutput));
    board.paddleInit =
        reinterpret_cast<PaddleInitFn>(plat::GetProcAddressByOrdinal(board.paddleModule, kOrdinalPaddleInit));
}

int PaddleOutput(BoardState& board, const char* command) {
    return board.paddleOutput ? board.paddleOutput(command) : 0;
}

int InitPaddle(BoardState& board, vrn32::UnitState& unit, int port) {
    const int result = board.paddleInit ? board.paddleInit(port) : 0;
    unit.PaddleEnabled = result != 0 ? 1 : 0;
    return result;
}

namespace {

// Prompts are left out only when the optic switch is enabled and messages are off.
bool PromptsWanted(const vrn32::UnitState& unit) {
    return !unit.OpticSwitchEnabled || unit.ShowMessages;
}

// Shown by a caller that holds the device lock: the lock's prompt fence lets it go while the prompt is up, so
// the acquisition thread goes on meanwhile.
void Prompt(bool wanted, const char* text, const char* caption) {
    if (wanted) plat::MessageBox(text, caption, kInfoBox);
}

// With all three requests cleared, CaptureRequested turns false and the thread goes back to its
// normal work after a spectrum.
void EndCapture(vrn32::UnitState& unit) {
    unit.BgRequest = unit.RefRequest = unit.ReRefRequest = 0;
    unit.CaptureArmed = 0;
    unit.CaptureSkipCount = 0;
}

// The sum is kept in double so that thousands of small differences do not lose precision. With no
// live points the mean is 0, which avoids dividing by zero.
float MeanOfDifference(const vrn32::UnitState& unit, const float* live, const float* stored) {
    const int n = std::clamp(unit.NumPtsLive, 0, vrn32::kArrayElements);
    if (n == 0) return 0.0f;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += live[i] - stored[i];
    return static_cast<float>(sum / n);
}

// The spectrum began with a frame the board took after it took the last lamp switch.
bool SpectrumAfterLampSwitch(const BoardState& board) {
    const std::optional<uint32_t>& first = board.Guarded().lampFirstFrame;
    // The signed difference keeps the order right when the frame number wraps: first 0xFFFFFFFE
    // and spectrum 2 give 4, which counts as later. Without a recorded first frame the answer is
    // false, so a capture waits.
    return first && static_cast<int32_t>(board.ctx.Guarded().spectrumFirstFrame - *first) >= 0;
}

}  // namespace

void SetAcquisitionMode(BoardState& board, vrn32::UnitState& unit, int mode) {
    BoardState::GuardedPart& held = board.Guarded();
    AcquisitionMode& a = held.acq;
    // The number is stored even when the table has no row for it or the row changes nothing.
    unit.TriggerMode = mode;
    const ModeRow* row = RowFor(mode);
    if (!row || row->timing == Timing::None) return;
    LoadDetectorTiming(a, held.detector);
    if (mode >= 15 && mode <= 30) SetAreaTiming(a, unit, mode);
    unit.SAMode = static_cast<uint8_t>((unit.SAMode & row->aAnd) | row->aOr);
    // Read only now because SetAreaTiming may have changed bit 7; an earlier copy would write the
    // old bit back.
    uint8_t b = unit.SAMode2;
    b = static_cast<uint8_t>(row->bSet ? b | 0x02 : b & ~0x02);
    if (unit.DetectorFamily == 0) b = static_cast<uint8_t>(row->bit0Set ? b | 0x01 : b & ~0x01);
    unit.SAMode2 = b;
    unit.SAMode3 = static_cast<uint8_t>(row->cSet ? unit.SAMode3 | 0x01 : unit.SAMode3 & ~0x01);
    a.modeFlag = row->flags[0];
    a.syncBuffer = row->flags[1];
    a.summing = row->flags[2];
    a.fifo = row->flags[3];
    a.readoutKind = row->readoutKind;
    if (row->fifoWord) a.fifoControl = row->fifoWord;
    // Family 5 overrides the row's buffering flags. DisplayBufferAvg chooses between summing
    // through the FIFO and a synchronous buffer, while FIFO buffering rules out both.
    if (unit.DetectorFamily == 5) {
        if (!a.fifoBuffering) {
            a.syncBuffer = unit.DisplayBufferAvg ? 0 : 1;
            a.summing = unit.DisplayBufferAvg ? 1 : 0;
            a.fifo = unit.DisplayBufferAvg ? 1 : 0;
        } else {
            a.syncBuffer = 0, a.summing = 0, a.fifo = 1;
        }
    }
    ExpectedTimes(a, unit, row->timing);
    PublishTiming(a, unit);
}

int SetLampSwitch(BoardState& board, vrn32::UnitState& unit, int on) {
    // True means that bit 3 must be clear: lamp on with an active-low switch, or lamp off with an
    // active-high one. The other two combinations set the bit.
    const bool activeLevel = (on != 0) == (unit.Sw1ActvLo != 0);
    unit.SAMode2 = static_cast<uint8_t>(activeLevel ? unit.SAMode2 & ~0x08 : unit.SAMode2 | 0x08);
    PushSettingsToAcqThread(board, kChangeControl);
    BoardState::GuardedPart& held = board.Guarded();
    // Taken after the push, which raises the counter, so it names the very settings that carry
    // this lamp state. Clearing the first frame then holds CaptureStep back until a new one is
    // recorded.
    held.lampSwitchSettings = board.ctx.Guarded().settingsPushed;
    held.lampFirstFrame.reset();
    if (!unit.PaddleEnabled) return 0;
    return PaddleOutput(board, on ? "5" : "6");
}

// Works as a toggle: a second call while the request is pending cancels it, marks the background
// as stored and turns the lamp on.
void RequestBackground(BoardState& board, vrn32::UnitState& unit) {
    if (unit.BgRequest) {
        unit.BgStored = 1;
        unit.LampOn = 1;
    } else {
        // The lock is free while the prompt is up, so the request is set only after the answer;
        // otherwise the thread could capture before the input is dark.
        Prompt(PromptsWanted(unit), "Connect Input to Dark Signal and Press OK", "Setup Background");
        unit.SavedLampOn = unit.LampOn;
        unit.BgStored = 0;
        unit.BgRequest = 1;
        unit.LampOn = 0;
    }
    unit.RefRequest = unit.ReRefRequest = 0;
    unit.BgMean = unit.BgDeltaMean = 0;
    unit.CaptureArmed = 0;
    unit.CaptureSkipCount = 0;
    SetLampSwitch(board, unit, unit.LampOn);
}

// Toggles like RequestBackground, but the lamp ends up on whether the request is made or
// cancelled.
void RequestReference(BoardState& board, vrn32::UnitState& unit) {
    if (unit.RefRequest) {
        unit.RefStored = 1;
    } else {
        Prompt(PromptsWanted(unit), "Connect Input to Reference Signal and Press OK", "Setup Reference");
        unit.SavedLampOn = unit.LampOn;
        unit.RefStored = 0;
        unit.RefRequest = 1;
    }
    unit.LampOn = 1;
    unit.BgRequest = unit.ReRefRequest = 0;
    unit.RefMean = unit.RefDeltaMean = 0;
    unit.CaptureArmed = 0;
    unit.CaptureSkipCount = 0;
    SetLampSwitch(board, unit, 1);
}

// Runs the dark half first with the lamp off; CaptureStep turns the lamp on for the reference
// half. A second call while it is pending cancels both halves and marks both as stored.
void RequestBoth(BoardState& board, vrn32::UnitState& unit) {
    unit.BgRequest = unit.RefRequest = 0;
    unit.BgMean = unit.BgDeltaMean = unit.RefMean = unit.RefDeltaMean = 0;
    unit.CaptureArmed = 0;
    unit.CaptureSkipCount = 0;
    if (unit.ReRefRequest) {
        unit.ReRefRequest = 0;
        unit.RefStored = unit.BgStored = 1;
        unit.LampOn = 1;
        SetLampSwitch(board, unit, 1);
        return;
    }
    unit.RefStored = unit.BgStored = 0;
    unit.ReRefRequest = 1;
    unit.LampOn = 0;
    SetLampSwitch(board, unit, 0);
    Prompt(PromptsWanted(unit), "Connect Input to Dark Signal and Press OK", "Setup Background");
}

bool CaptureRequested(const vrn32::UnitState& unit) {
    return unit.BgRequest || unit.RefRequest || unit.ReRefRequest;
}

// Works in two phases. Unarmed, it compares each spectrum with the one before until the change is
// small enough, then arms; a later call stores the result. LampOn, not the request flag, decides
// whether the reference or the background is meant, since a combined request passes through both.
void CaptureStep(BoardState& board, vrn32::UnitState& unit) {
    // Frames the ring still holds from before the board took the lamp switch show the old light: they neither
    // settle a capture nor are stored by it.
    if (!SpectrumAfterLampSwitch(board)) return;
    float* live = unit.Arrays.WorkingData.get();
    if (!unit.CaptureArmed) {
        float* stored = unit.LampOn ? unit.Arrays.ReferenceData.get() : unit.Arrays.BackgroundData.get();
        const int n = std::clamp(unit.NumPtsLive, 0, vrn32::kArrayElements);
        // Must come before the copy, which makes the stored array equal to the live one. The next
        // call thus measures the change from this spectrum.
        const float mean = MeanOfDifference(unit, live, stored);
        std::copy_n(live, n, stored);
        if (!unit.LampOn) std::copy_n(live, n, unit.StoredBackgroundTrace.data());
        float& previous = board.Guarded().capturePreviousMean;
        const float drift = mean - previous;
        previous = mean;
        if (unit.LampOn) {
            unit.RefMean = mean, unit.RefDeltaMean = drift;
        } else {
            unit.BgMean = mean, unit.BgDeltaMean = drift;
        }
        // The tolerance grows with the integration time but does not fall below NoiseLimit. The
        // test is strict, so with a limit of 0 even a drift of 0 does not arm the capture.
        const float limit = std::max(unit.NoiseFactor * unit.IntegrationTime, unit.NoiseLimit);
        if (-limit < drift && drift < limit) {
            unit.CaptureArmed = 1;
            if (unit.AverageFlag) vrn32::ResetAveraging(unit);
        } else if (unit.CaptureSkipCount < 3) {
            // The count stops at 3, and reaching it does not arm the capture; only a small drift
            // does.
            ++unit.CaptureSkipCount;
        }
        return;
    }
    if (unit.AverageFlag && unit.AvgN <= unit.AvgSamples) return;
    // Two floats near their limits print longer than this; snprintf then cuts the text instead of
    // overrunning the buffer.
    char text[96];
    if (unit.LampOn) {
        if (unit.DualBeamMode && unit.DoubleFiberUnit)
            vrn32::StoreScaledReferenceCopy(unit, 0);
        else
            vrn32::StoreLiveCopy(unit, 0);
        unit.RefStored = 1;
    } else {
        vrn32::StoreBackgroundCopy(unit);
        if (unit.ShowMessages) {
            std::snprintf(text, sizeof text, "mean=%f  delta mean =%f", unit.BgMean, unit.BgDeltaMean);
            board.Guarded().pendingMessages.push_back({text, "Background Stored"});
        }
        unit.BgStored = 1;
    }
    // A background request alone puts the lamp back to its state from before the request. The
    // flags are cleared first, so the switch does not start another capture.
    if (unit.BgRequest) {
        EndCapture(unit);
        unit.LampOn = unit.SavedLampOn;
        SetLampSwitch(board, unit, unit.LampOn);
        return;
    }
    if (unit.RefRequest || (unit.ReRefRequest && unit.LampOn)) {
        // Runs after the reference has been stored, and in a combined request after the background
        // as well.
        vrn32::ComputeOffsetCompensation(unit, BoardIntegrationCounter);
        if (unit.ShowMessages) {
            std::snprintf(text, sizeof text, "mean=%f  delta mean =%f", unit.RefMean, unit.RefDeltaMean);
            board.Guarded().pendingMessages.push_back({text, "Reference Stored - Connect Input to Sample"});
        }
        EndCapture(unit);
        return;
    }
    // Both in turn, the background done: the reference follows.
    unit.LampOn = 1;
    // This also clears the recorded first frame, so dark spectra still in the ring cannot settle
    // the reference.
    SetLampSwitch(board, unit, 1);
    unit.CaptureArmed = 0;
    unit.CaptureSkipCount = 0;
    if (PromptsWanted(unit))
        board.Guarded().pendingMessages.push_back({"Connect Input to Reference and Press OK", "Setup Reference"});
}

void ShowPendingMessages(BoardState& board) {
    std::vector<BoardState::GuardedPart::Message> messages;
    {
        std::lock_guard lock(board.ctx.lock);
        // The swap empties the queue under the lock, and the boxes are shown without it, so a
        // message box left open does not block the device lock.
        messages.swap(board.Guarded().pendingMessages);
    }
    for (const BoardState::GuardedPart::Message& m : messages) plat::MessageBox(m.text, m.caption, kInfoBox);
}

}  // namespace vrn32nt
