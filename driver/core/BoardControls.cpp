/*
 * Drives the registers of a detector board: lamp, offset voltage, gain, integration timer,
 * clearing and status. UnitState holds shadow copies of control bytes A, B and C (SAMode, SAMode2,
 * SAMode3); bits are changed in the shadow and the whole byte is then written. An integration time
 * goes through ComputeIntegrationCounts, which picks the clock and the 16-bit count, then a preset
 * with a short count, and finally the real count and control bytes. Presets and the clear borrow
 * the shadows and put them back in memory alone, so a later write must carry them to the board.
 */
#include "vrn32/BoardControls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "paddle.h"
#include "vrn32/Accessories.h"
#include "vrn32/BoardRegisters.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

// Boards from these date codes on count the readout time into the integration.
constexpr int32_t kFamily4ReadoutInTimerFrom = 29971029;
constexpr int32_t kFamily2ReadoutInTimerFrom = 19970210;
// The remote preset loads a short fixed count.
constexpr uint16_t kRemotePresetCount = 60;
// Words a packet flush reads between two looks at the status.
constexpr int32_t kFlushWordsPerStatus = 64;

void SetBits(uint8_t& shadow, uint8_t bits, bool on) { SetShadowBits<uint8_t>(shadow, bits, on); }

uint8_t HighByte(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
uint8_t LowByte(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}

// Adds half a count before truncation, so 390.62 becomes 391 where plain truncation would give
// 390.
uint16_t RoundedCount(double x) {
    return TruncateTo16(x + 0.5);
}

// What the timer presets and the detector clear change and put back.
struct SavedTiming {
    explicit SavedTiming(const UnitState& unit)
        : a(unit.SAMode),
          b(unit.SAMode2),
          c(unit.SAMode3),
          time(unit.IntegrationTime),
          state(unit.AcquisitionState) {}
    // Puts back the memory copies only; the board keeps the temporary values until a caller writes
    // the control registers again.
    void Restore(UnitState& unit) const {
        unit.SAMode = a, unit.SAMode2 = b, unit.SAMode3 = c;
        unit.IntegrationTime = time;
        unit.AcquisitionState = state;
    }
    uint8_t a, b, c;
    float time;
    int32_t state;
};

// The timer takes its count as two bytes, high first: 9999 is 0x270F and goes out as 0x27, then
// 0x0F.
void WriteCount(UnitState& unit, uint16_t count) {
    WriteRegister(unit, kRegTimerHigh, HighByte(count));
    WriteRegister(unit, kRegTimerLow, LowByte(count));
}

bool RemotePreset(const UnitState& unit) {
    return unit.IsUsbUnit && IsUsbDetectorType(unit);
}

void Preset(UnitState& unit) {
    if (RemotePreset(unit)) {
        PresetTimerRemote(unit);
    } else {
        PresetTimer(unit);
    }
}

// A failed status read counts as 0, so a bit that could not be read looks clear. The raw pointer
// may be null; otherwise it gets the whole status byte, not just the tested bit.
int StatusBit(UnitState& unit, uint32_t* raw, uint8_t bit) {
    if (unit.NoBoard) {
        if (raw) *raw = 0;
        return 0;
    }
    const uint8_t status = ReadStatusRegister(unit).value_or(0);
    if (raw) *raw = status;
    return (status & bit) ? 1 : 0;
}

}  // namespace

void WriteRegister(UnitState& unit, uint16_t offset, uint8_t value) {
    WriteBoardRegister(unit, static_cast<uint16_t>(unit.BoardBase + offset), value);
}

uint8_t ReadRegister(UnitState& unit, uint16_t offset) {
    return static_cast<uint8_t>(ReadBoardRegister(unit, static_cast<uint16_t>(unit.BoardBase + offset)));
}

// An empty result means the read failed, which a caller can tell apart from a status byte of 0.
// Without a board the answer is a plain 0.
std::optional<uint8_t> ReadStatusRegister(UnitState& unit) {
    if (unit.NoBoard) return uint8_t{0};
    const auto status = TryReadBoardRegister(unit, static_cast<uint16_t>(unit.BoardBase + kRegStatus));
    if (!status) return std::nullopt;
    return static_cast<uint8_t>(*status);
}

uint16_t ProgrammableGainCode(float gain) {
    constexpr uint16_t kMaxGainCode = 63;
    if (gain == 0.0f) return kMaxGainCode;
    const double raw = kMaxGainCode - (6.0 / gain - 1.0) * 12.6;
    const uint16_t code = std::isfinite(raw) ? TruncateTo16(raw) : kMaxGainCode;
    return std::min(code, kMaxGainCode);
}

// PgaGain is stored before the unit is checked or the command sent, so it tells what was asked for
// even when the result is -1.
int ChangeProgrammableGain(UnitState& unit, float gain) {
    const uint16_t code = ProgrammableGainCode(gain);
    unit.PgaGain = gain;
    if (!EpldNames(unit, "KTUSB1")) return -1;
    return SendShortCommand(unit, kCmdProgrammableGain, code) ? 0 : -1;
}

// SetLampSwitch does not touch LampOn, so code that calls it directly switches the lamp without
// changing the recorded state.
void SwitchLamp(UnitState& unit, int on) {
    unit.LampOn = on;
    SetLampSwitch(unit, on);
}

// Boards on ports need just the lamp bit in control B. USB units are routed by ProbeMode, and one
// mode may drive several outputs: mode 2 drives probe lamp 2 and the control B bit, mode 3 both
// probe lamps but no control B bit.
void SetLampSwitch(UnitState& unit, int on) {
    if (unit.NoBoard) return;
    const bool lit = on != 0;
    if (unit.PaddleEnabled) PaddleOutput(lit ? "5" : "6");
    // An active-low switch inverts the bit.
    const bool lampBit = lit != (unit.Sw1ActvLo != 0);
    auto writeLampBit = [&] {
        SetBits(unit.SAMode2, kBLamp, lampBit);
        WriteRegister(unit, kRegControlB, unit.SAMode2);
    };
    if (!unit.IsUsbUnit) {
        writeLampBit();
        return;
    }
    const int mode = unit.ProbeMode;
    if (mode == 1 || mode == 3 || mode == 9) ProbeLamp1(unit, lit);
    if (mode == 2 || mode == 3) ProbeLamp2(unit, lit);
    if (mode == 9) return;
    if (mode == 6 || mode == 7) SetOpticSwitch2(unit, lit);
    switch (mode) {
        case 0:
        case 2:
            writeLampBit();
            break;
        case 4:
        case 5:
        case 7:
        case 8:
            // The probe bit means off, so lighting the lamp clears it. Just the stored command
            // word changes here.
            if (lit) {
                unit.ProbeCommandRegister =
                    static_cast<uint16_t>(unit.ProbeCommandRegister & ~kProbeLamp1Off);
            } else {
                unit.ProbeCommandRegister = static_cast<uint16_t>(unit.ProbeCommandRegister | kProbeLamp1Off);
            }
            writeLampBit();
            break;
        case 6:
            unit.ProbeCommandRegister = static_cast<uint16_t>(unit.ProbeCommandRegister | kProbeLamp1Off);
            SetOpticSwitch2(unit, lit);
            break;
        default:
            break;  // 1, 3 and above 9 leave control B alone
    }
}

// Sends the same 16-bit word by whichever route the unit has. On the register route the strobe
// comes last, once both halves are written, so that the converter does not take a mix of old and
// new bytes.
void SetDacCounts(UnitState& unit, uint16_t word) {
    if (IsCooledOrUsbAreaUnit(unit)) {
        SendShortCommand(unit, kCmdHighSpeedDacWord, word);
    } else if (EpldNames(unit, "KTUSB1")) {
        SendShortCommand(unit, kCmdKtDacWord, word);
    } else {
        WriteRegister(unit, kRegDacHigh, HighByte(word));
        WriteRegister(unit, kRegDacLow, LowByte(word));
        WriteRegister(unit, kRegDacStrobe, 0);
    }
}

// Converts volts to counts in the coding the converter expects. At 0.000305175 V per count, 5 V is
// 16384 (0x4000). With iDACmsb the top bit is flipped, giving 0xC000; this flag wins over
// iDACmsb2, which shifts the range by 2.5 V so that 0 V becomes 8192. A zero VoltsPerCount returns
// early because it is the divisor.
void SetOffsetDac(UnitState& unit, float volts) {
    if (unit.NoBoard || unit.VoltsPerCount == 0.0f) return;
    const double perCount = unit.VoltsPerCount;
    uint16_t word = TruncateTo16(volts / perCount);
    if (unit.iDACmsb) {
        word ^= 0x8000;  // offset binary
    } else if (unit.iDACmsb2) {
        word = TruncateTo16((volts + 2.5) / perCount);
    }
    SetDacCounts(unit, word);
}

// Sets the clock bit in SAMode and the count together, since a count has no meaning without its
// clock; no register is written. Take a family 4 unit that is not BoardTimed, with steps of 10 us
// and 2.56 ms, a limit of 0.65536 s and a manual offset of 10 us: 0.1 s gives 0.09999 / 0.00001 =
// 9999 on the fast clock, and 1 s gives 390.6, rounded to 391, on the slow one.
void ComputeIntegrationCounts(UnitState& unit, float time, uint16_t& count) {
    const int family = unit.DetectorFamily;
    const double t = time;
    const bool timed = unit.BoardTimed != 0;

    if (family == 0) {
        // In these two states a count stands for twice the time, so the fast clock's limit doubles
        // too: with a 0.65536 s limit and 10 us steps, 1 s still fits as 50000 counts.
        const bool doubled = (unit.SAMode2 & kBMuxSelect) || (unit.SAMode & kAIntegrateEnable);
        const double m = doubled ? 2.0 : 1.0;
        // Family 0 boards select the prescaled clock with the bit set.
        if (t < m * unit.Max_Int_No_Prescale) {
            unit.SAMode = static_cast<uint8_t>(unit.SAMode & ~kAClockSelect);
            count = RoundedCount(t / (m * unit.SecPerCountLow));
        } else {
            unit.SAMode = static_cast<uint8_t>(unit.SAMode | kAClockSelect);
            count = RoundedCount(t / (m * unit.SecPerCountHigh));
        }
        return;
    }

    const int32_t revision = unit.BoardDateCode;
    // Time to read one whole frame, extra pixels included: (1024 + 2) * 12.8 us is about 13.1 ms.
    const double readout = (double(unit.NumPix) + unit.ExtraReadPixels) * double(unit.PixelReadTime);
    double numerator;
    if (family == 5) {
        numerator =
            timed ? t - unit.AutoIntTimeOffset
                  : t - unit.ManIntTimeOffset - double(unit.ModeDelayPixels) * double(unit.PixelLagTime);
    } else if (family == 4 && revision >= kFamily4ReadoutInTimerFrom) {
        numerator = timed ? t - unit.AutoIntTimeOffset - readout : t - unit.ManIntTimeOffset;
    } else if ((family == 4 || family == 2) && revision >= kFamily2ReadoutInTimerFrom && timed) {
        numerator = t - unit.AutoIntTimeOffset - readout;
    } else if (family == 4 || family == 2) {
        numerator = t - unit.ManIntTimeOffset;
    } else if ((family == 1 && (EpldNames(unit, "NIRMUX1") || EpldNames(unit, "HPDA2000"))) ||
               EpldNames(unit, "CHILLUSB2")) {
        numerator = t - unit.AutoIntTimeOffset;
    } else if (family == 1 || family == 3) {
        numerator = t;
    } else {
        // The caller keeps its previous count and clock bit.
        return;  // no timer rule for this family
    }
    // The clock is chosen from the full requested time, not from the reduced numerator. Here a set
    // bit means the fast clock, the reverse of family 0.
    const bool fast = t < unit.Max_Int_No_Prescale;
    SetBits(unit.SAMode, kAClockSelect, fast);
    // A time shorter than the board's own share (offset, readout) gets the shortest frame: the negative
    // count would wrap to nearly the whole timer, a frame some 0.65 s long where 20 ms was asked for.
    numerator = std::max(numerator, 0.0);
    count = RoundedCount(numerator / double(fast ? unit.SecPerCountLow : unit.SecPerCountHigh));
}

// Runs the timer once with a short count and waits, up to a limit, for the complete bit. Unlike
// PresetTimer it writes neither control B nor C and leaves temperature and offset alone. The
// caller must write the real count and control A afterwards.
void PresetTimerRemote(UnitState& unit) {
    if (unit.NoBoard) return;
    const SavedTiming saved(unit);
    SetBits(unit.SAMode, kAClockSelect, unit.DetectorFamily != 0);
    SetBits(unit.SAMode, kAStart, true);
    SetBits(unit.SAMode, kAIntegrateEnable, false);
    SetBits(unit.SAMode3, kCModeBit, false);
    WriteRegister(unit, kRegControlA, unit.SAMode);
    WriteCount(unit, kRemotePresetCount);
    WriteRegister(unit, kRegTimerLoad, kTimerLoadStrobe);
    PollUntil([&] { return StatusBit0(unit) != 0; }, kStatusWaitMs, kPresetStatusReads);
    saved.Restore(unit);
}

// Loads the shortest manual time on the fast clock: 30 us at 10 us per count gives 3. The clock
// bit depends on the family because its meaning is reversed for family 0. A zero SecPerCountLow
// gives a count of 0 instead of a division by zero.
void PresetTimer(UnitState& unit) {
    if (unit.NoBoard) return;
    const SavedTiming saved(unit);
    SetBits(unit.SAMode, kAClockSelect, unit.DetectorFamily != 0);
    SetBits(unit.SAMode, kAStart, true);
    SetBits(unit.SAMode, kAIntegrateEnable, false);
    SetBits(unit.SAMode3, kCModeBit, false);
    SetBits(unit.SAMode2, kBMuxSelect, false);
    const uint16_t count = unit.SecPerCountLow != 0.0f
                               ? TruncateTo16(double(unit.MIN_INT_TIME_IN_MAN) / unit.SecPerCountLow)
                               : 0;
    WriteRegister(unit, kRegControlB, unit.SAMode2);
    WriteRegister(unit, kRegControlA, unit.SAMode);
    WriteCount(unit, count);
    WriteRegister(unit, kRegControlC, unit.SAMode3);
    // Count and control bytes must be in place before the reset and the load strobe, which makes
    // the timer take the count.
    WriteRegister(unit, kRegReset, 1);
    WriteRegister(unit, kRegTimerLoad, kTimerLoadStrobe);
    SetCCDTempCommand(unit, unit.TempCommand);
    SetOffsetDac(unit, unit.OffsetVoltage);
    if (!unit.IsUsbUnit) {
        PollUntil([&] { return StatusBit0(unit) != 0; }, kStatusWaitMs, kPresetStatusReads);
    }
    saved.Restore(unit);
}

// The counts come first because they also settle the clock bit, which SavedTiming then carries
// through the preset. The preset leaves its own count and control bytes on the board, hence the
// second round of writes.
void ApplyIntegrationTime(UnitState& unit) {
    ComputeIntegrationCounts(unit, unit.IntegrationTime, unit.IntegrationCounts);
    if (unit.NoBoard) return;
    Preset(unit);
    WriteRegister(unit, kRegControlB, unit.SAMode2);
    WriteCount(unit, unit.IntegrationCounts);
    WriteRegister(unit, kRegControlA, unit.SAMode);
    if (unit.BoardTimed) WriteRegister(unit, kRegTimerLoad, kTimerLoadStrobe);
}

// A lighter form of ApplyIntegrationTime: the preset is repeated only on a self-timed board, when
// the clock changed, no preset was done yet or ReadoutKind is 3. The old clock bit is noted first
// because ComputeIntegrationCounts overwrites it.
void ReprogramIntegration(UnitState& unit) {
    unit.PreviousClockSelect = (unit.SAMode & kAClockSelect) ? 1 : 0;
    ComputeIntegrationCounts(unit, unit.IntegrationTime, unit.IntegrationCounts);
    if (unit.NoBoard) return;
    const bool changed = ((unit.SAMode & kAClockSelect) ? 1 : 0) != unit.PreviousClockSelect;
    const bool presetDone = unit.TimerPresetDone != 0;
    const bool timed = unit.BoardTimed != 0;
    if (timed && (changed || !presetDone || unit.ReadoutKind == 3)) Preset(unit);
    WriteRegister(unit, kRegControlB, unit.SAMode2);
    WriteCount(unit, unit.IntegrationCounts);
    WriteRegister(unit, kRegControlA, unit.SAMode);
    if (timed && (changed || !presetDone)) {
        WriteRegister(unit, kRegTimerLoad, kTimerLoadStrobe);
        unit.TimerPresetDone = 1;
    }
    if (timed && IsUsbDetectorType(unit)) WriteRegister(unit, kRegControlA, unit.SAMode);
}

// The load strobe is sent here whatever the timing mode, so the new count is loaded even where
// ReprogramIntegration sent no strobe.
void ReprogramIntegrationAndC(UnitState& unit) {
    ReprogramIntegration(unit);
    if (unit.NoBoard) return;
    WriteRegister(unit, kRegControlC, unit.SAMode3);
    WriteRegister(unit, kRegTimerLoad, kTimerLoadStrobe);
}

// The shadows change before the NoBoard check, so the stored state follows the request even when
// nothing is written.
void SetIntegrateEnable(UnitState& unit) {
    SetBits(unit.SAMode, kAIntegrateEnable, true);
    SetBits(unit.SAMode3, kCReadoutDisable, false);
    if (unit.NoBoard) return;
    WriteRegister(unit, kRegControlA, unit.SAMode);
    WriteRegister(unit, kRegControlC, unit.SAMode3);
}

// Works on a copy: SAMode3 keeps its own readout bit, so a temporary disable does not leak into
// later writes of control C.
void SetReadoutEnable(UnitState& unit, int enable) {
    if (unit.NoBoard) return;
    const uint8_t c = enable ? static_cast<uint8_t>(unit.SAMode3 & ~kCReadoutDisable)
                             : static_cast<uint8_t>(unit.SAMode3 | kCReadoutDisable);
    WriteRegister(unit, kRegControlC, c);
}

// Empties the pixel store with readout off, so that new pixels do not refill it meanwhile. Readout
// is turned on again at the end even if SAMode3 has the disable bit set. USB detector types get
// just a write of control A.
void FlushDetector(UnitState& unit) {
    if (unit.NoBoard) return;
    if (unit.IsUsbUnit && IsUsbDetectorType(unit)) {
        WriteRegister(unit, kRegControlA, unit.SAMode);
        return;
    }
    SetReadoutEnable(unit, 0);
    if (unit.NewFIFOs) {
        // The flush bit is pulsed through temporary values, and SAMode2 itself stays as it was.
        WriteRegister(unit, kRegControlB, static_cast<uint8_t>(unit.SAMode2 | kBFifoFlush));
        WriteRegister(unit, kRegControlB, static_cast<uint8_t>(unit.SAMode2 & ~kBFifoFlush));
    } else {
        // A bad FifoSizeK never makes the flush read for ever.
        const int32_t words = ClampFifoSizeK(unit.FifoSizeK) * 1024;
        // Over packets every read is an exchange: the store is read only while it reports data, a block at
        // a time, instead of its whole size on every clear.
        const int32_t block = unit.IsUsbUnit ? kFlushWordsPerStatus : words;
        // Each pass reads two bytes. A clamped size of 8 gives 8192 passes on ports; a USB unit
        // looks at the status at i = 0, 64, 128 and so on, and stops at the first look that shows
        // no data.
        for (int32_t i = 0; i < words; ++i) {
            if (unit.IsUsbUnit && i % block == 0 && !(ReadRegister(unit, kRegStatus) & kStatusPixelData)) break;
            ReadRegister(unit, kRegControlC);
            ReadRegister(unit, kRegControlB);
        }
    }
    SetReadoutEnable(unit, 1);
}

// Runs a short integration, discards its pixels and puts the interrupted settings back in memory.
// Both waits have a time limit, so a board that never reports completion delays the clear but does
// not hang it.
void ClearDetector(UnitState& unit) {
    // USB and network units need their channel; boards on ports have none.
    if (unit.NoBoard || (unit.IsUsbUnit && IsUnitDisconnected(unit))) return;
    const SavedTiming saved(unit);
    const uint16_t counts = unit.IntegrationCounts;
    // Must be worked out before the lines below change the bits it tests.
    const bool selfTimed = unit.BoardTimed && (unit.SAMode & kAStart) && (unit.SAMode & kAIntegrateEnable);
    unit.IntegrationTime = unit.MIN_INT_TIME_IN_MAN;
    SetBits(unit.SAMode, kAStart, true);
    SetBits(unit.SAMode, kAIntegrateEnable, false);
    SetBits(unit.SAMode2, kBMuxSelect, false);
    SetBits(unit.SAMode3, kCModeBit, false);
    RestoreBoardState(unit);
    // A short integration may be over before the first look: complete counts as having run.
    PollUntil([&] { return (ReadRegister(unit, kRegStatus) & (kStatusIntegrating | kStatusComplete)) != 0; },
              kStatusWaitMs);
    PollUntil([&] { return StatusBit0(unit) != 0; }, kStatusWaitMs);
    WriteRegister(unit, kRegControlA, unit.SAMode);
    FlushDetector(unit);
    // The clear left its own short count in the timer; the next start must load the integration's count.
    WriteCount(unit, counts);
    // A board that times its own frames starts the next one from what its timer holds, before the restored
    // control bytes reach it: load the count while integration is still off.
    if (selfTimed) WriteRegister(unit, kRegTimerLoad, kTimerLoadStrobe);
    saved.Restore(unit);
    // SavedTiming does not hold the count, so it is put back separately.
    unit.IntegrationCounts = counts;
}

int StatusBit0(UnitState& unit, uint32_t* raw) {
    return StatusBit(unit, raw, kStatusComplete);
}
int StatusBit2(UnitState& unit, uint32_t* raw) {
    return StatusBit(unit, raw, kStatusIntegrating);
}
// Handles NoBoard itself, because StatusBit would return 0 and the inversion would turn that into
// 1.
int StatusBit3Clear(UnitState& unit, uint32_t* raw) {
    if (unit.NoBoard) {
        if (raw) *raw = 0;
        return 0;
    }
    return StatusBit(unit, raw, kStatusNoFrames) ? 0 : 1;
}
// Inverted sense: 1 means there is nothing to read, which is also the answer without a board or
// after a failed status read.
int NoPixelData(UnitState& unit, uint32_t* raw) {
    if (unit.NoBoard) {
        if (raw) *raw = 0;
        return 1;
    }
    return StatusBit(unit, raw, kStatusPixelData) ? 0 : 1;
}
int StatusBit7(UnitState& unit, uint32_t* raw) {
    return StatusBit(unit, raw, kStatusBusy);
}

// Has a side effect: once a trigger is seen, control A is written again from the shadow, so SAMode
// must hold the wanted state when this is called.
int ReadTriggerInput(UnitState& unit, uint32_t* raw) {
    if (unit.NoBoard) {
        if (raw) *raw = 0;
        return 0;
    }
    const uint8_t input = ReadRegister(unit, kRegCoolerEnable);
    if (raw) *raw = input;
    if (!(input & kTriggerSeen)) return 0;
    WriteRegister(unit, kRegControlA, unit.SAMode);  // re-arm
    return 1;
}

// Writes the status register, then waits for the busy bit to drop. The result is 1 in each case,
// including when the wait reaches its limit.
int WaitTriggerStatus(UnitState& unit) {
    if (unit.NoBoard) return 1;
    WriteRegister(unit, kRegStatus, 0);
    PollUntil([&] { return StatusBit7(unit) == 0; }, kStatusWaitMs);
    return 1;
}

}  // namespace vrn32
