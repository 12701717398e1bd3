#pragma once
// The detector board's control registers and the small routines through which everything else drives it:
// lamp switch, offset DAC, integration timer, integrate and readout enables, detector flush and clear, status
// tests and the trigger input. Every access goes through WriteBoardRegister / ReadBoardRegister, so the same
// routines serve direct, adapter, NI-DAQ, USB and network units. A unit with NoBoard set is left untouched.
#include <optional>
#include <climits>
#include <cstdint>

#include "plat/Clock.h"
#include "vrn32/DetectorMux.h"
#include "vrn32/UnitKind.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Register offsets from BoardBase.
enum BoardRegisterOffset : uint16_t {
    kRegDacStrobe = 0,  // write 0 strobes the offset DAC; 16-bit read: pixel data
    kRegDacLow = 1,
    kRegDacHigh = 2,       // also flash address bits 8..15
    kRegFlashAddrLow = 3,  // read: housekeeping ADC result
    kRegAdcConvert = 4,
    kRegCoolerDac = 5,
    kRegControlA = 6,
    kRegControlB = 7,  // read: pixel data low byte
    kRegControlC = 8,  // read: pixel data high byte
    kRegTimerHigh = 9,
    kRegTimerLow = 10,
    kRegTimerLoad = 11,
    kRegStatus = 12,        // write: status clear
    kRegCoolerEnable = 13,  // read: trigger input (bit 7)
    kRegReset = 14,
    kRegFlashData = 15,
};

constexpr uint8_t kTimerLoadStrobe = 0xAB;

// Control register A.
constexpr uint8_t kAStart = 0x01;
constexpr uint8_t kAClockSelect = 0x02;
constexpr uint8_t kAIntegrateEnable = 0x04;
// Control register B.
constexpr uint8_t kBMuxSelect = 0x03;
constexpr uint8_t kBAddress16 = 0x04;
constexpr uint8_t kBLamp = 0x08;
constexpr uint8_t kBOpticSwitch2 = 0x10;
constexpr uint8_t kBFifoFlush = 0x40;
constexpr uint8_t kBLowGain = 0x80;
// Control register C.
constexpr uint8_t kCModeBit = 0x01;
constexpr uint8_t kCReadoutDisable = 0x40;
// Status register.
constexpr uint8_t kStatusComplete = 0x01;
constexpr uint8_t kStatusIntegrating = 0x04;
constexpr uint8_t kStatusNoFrames = 0x08;
constexpr uint8_t kStatusPixelData = 0x10;
constexpr uint8_t kStatusFrameStart = 0x40;
constexpr uint8_t kStatusBusy = 0x80;
// Trigger input (+13).
constexpr uint8_t kTriggerSeen = 0x80;

// Status waits of a board that never answers end after this long.
constexpr uint32_t kStatusWaitMs = 1000;
// Reads the timer presets make at most while waiting for the integration to complete.
constexpr int kPresetStatusReads = 2000;

// Sets or clears bits of a control-register shadow (or of the probe command register).
template <typename T>
void SetShadowBits(T& shadow, T bits, bool on) {
    shadow = static_cast<T>(on ? (shadow | bits) : (shadow & ~bits));
}

// Register access by offset from BoardBase; reads keep the low 8 bits.
void WriteRegister(UnitState& unit, uint16_t offset, uint8_t value);
uint8_t ReadRegister(UnitState& unit, uint16_t offset);
// The status register; nothing when the exchange failed (a unit that stopped answering has no status, and a
// status of 0 would read as "block ready"). 0 without a board.
std::optional<uint8_t> ReadStatusRegister(UnitState& unit);

// Polls until ready() holds: a burst of reads first, then one read per millisecond of the clock in force, so
// a silent board ends the wait after timeoutMs (at once on a manual clock). False when the wait ran out.
template <typename Ready>
bool PollUntil(Ready&& ready, uint32_t timeoutMs, int maxReads = INT_MAX) {
    constexpr int kTightReads = 64;
    if (maxReads <= 0) return false;
    if (ready()) return true;
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.MonotonicMs();
    for (int reads = 1; reads < maxReads; ++reads) {
        if (clock.MonotonicMs() - start >= timeoutMs) return false;
        if (reads >= kTightReads) clock.Sleep(1);
        if (ready()) return true;
    }
    return false;
}

// Code 0..63 of the programmable gain of "KTUSB1" units: 63 - (6 / gain - 1) x 12.6 truncated and taken as
// 16 bits unsigned, so gains below 1 wrap to large codes and end at 63 like gains of 6 and more.
uint16_t ProgrammableGainCode(float gain);
// Keeps the gain as PgaGain and, on "KTUSB1" units, sends its code: 0, or -1 where the unit has no
// programmable gain or the command failed.
int ChangeProgrammableGain(UnitState& unit, float gain);

void SetLampSwitch(UnitState& unit, int on);
// Records the lamp state (LampOn, which the captures restore) and switches the lamp to it.
void SwitchLamp(UnitState& unit, int on);
// No NoBoard test: the word goes out as the unit's DAC takes it.
void SetDacCounts(UnitState& unit, uint16_t word);
void SetOffsetDac(UnitState& unit, float volts);

// Clock select (control A bit 1) and the 16-bit count for an integration time, by the unit's detector rules.
void ComputeIntegrationCounts(UnitState& unit, float time, uint16_t& count);
void ApplyIntegrationTime(UnitState& unit);
void ReprogramIntegration(UnitState& unit);
void ReprogramIntegrationAndC(UnitState& unit);
void PresetTimer(UnitState& unit);
void PresetTimerRemote(UnitState& unit);

void SetIntegrateEnable(UnitState& unit);
void SetReadoutEnable(UnitState& unit, int enable);
void FlushDetector(UnitState& unit);
void ClearDetector(UnitState& unit);

// Status tests: 1 or 0; raw (may be null) receives the whole status byte.
int StatusBit0(UnitState& unit, uint32_t* raw = nullptr);
int StatusBit2(UnitState& unit, uint32_t* raw = nullptr);
int StatusBit3Clear(UnitState& unit, uint32_t* raw = nullptr);
// Also true without a board.
int NoPixelData(UnitState& unit, uint32_t* raw = nullptr);
int StatusBit7(UnitState& unit, uint32_t* raw = nullptr);

// 1 when the trigger input saw a trigger (the board is re-armed), else 0.
int ReadTriggerInput(UnitState& unit, uint32_t* raw = nullptr);
// Clears the status and waits for bit 7 to read 0. Returns 1.
int WaitTriggerStatus(UnitState& unit);

}  // namespace vrn32
