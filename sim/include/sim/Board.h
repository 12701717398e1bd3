#pragma once
// One detector board: sixteen 8-bit registers at base..base+15, the control registers A, B and C, the
// status register, the integration timer and acquisition engine on the unit's clock, the frame FIFO, the
// offset DAC, housekeeping ADC and cooler, and the flash window. Not locked: the owning Unit serialises
// every access.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/BoardClock.h"
#include "sim/Flash.h"
#include "sim/FrameFormat.h"
#include "sim/Housekeeping.h"
#include "sim/Spectrum.h"
#include "sim/UnitConfig.h"

namespace sim {

// Register offsets from the base port.
enum BoardRegister : unsigned {
    kRegDacStrobe = 0,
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

// Status register bits.
constexpr uint8_t kStatusComplete = 0x01;
constexpr uint8_t kStatusIntegrating = 0x04;
constexpr uint8_t kStatusNoFrames = 0x08;  // clear = at least one whole frame waits
constexpr uint8_t kStatusPixelData = 0x10;
constexpr uint8_t kStatusFrameStart = 0x40;  // the word just read carried the frame-start mark

// Control register bits the board acts on.
constexpr uint8_t kAInternalStart = 0x01;
constexpr uint8_t kAClockSelect = 0x02;
constexpr uint8_t kAIntegrateEnable = 0x04;
constexpr uint8_t kBAddress16 = 0x04;
constexpr uint8_t kBLamp = 0x08;
constexpr uint8_t kBOpticSwitch2 = 0x10;
constexpr uint8_t kBFifoFlush = 0x40;
constexpr uint8_t kBLowGain = 0x80;
constexpr uint8_t kCReadoutDisable = 0x40;

class Board {
  public:
    Board(const UnitConfig& unit, Flash& flash, BoardClock& clock);

    uint8_t Read(unsigned offset);
    uint16_t Read16(unsigned offset);
    void Write(unsigned offset, uint8_t value);

    // Control registers as a USB packet carries them: each one that differs is written.
    void ApplyControl(uint8_t a, uint8_t b, uint8_t c);
    uint8_t ControlA() const { return a_; }
    uint8_t ControlB() const { return b_; }
    uint8_t ControlC() const { return c_; }

    // Runs the acquisition engine up to now.
    void Advance();
    // Under a manual clock: jumps to the end of the running integration. False when none runs.
    bool SkipToFrameEnd();
    bool Integrating() const { return integrating_; }
    void SoftwareTrigger();
    void ResetArm();
    void ExternalTrigger();

    // The burst card's view of the FIFO: status, then the high and the low byte of the next pixel.
    uint8_t BurstStatus();
    uint8_t BurstHigh();
    uint8_t BurstLow();

    size_t WholeFrames() const { return frameStarts_.size(); }
    size_t WordsWaiting() const { return size_; }
    // Takes the next whole frame (words before its start mark are discarded); false when none waits.
    bool PopFrame(std::vector<FifoWord>& out);

    void SetDacWord(uint16_t word) { dacWord_ = word; }
    uint16_t DacWord() const { return dacWord_; }
    void SetPgaCode(int code);
    void SetOpticSwitch2(bool on) {
        opticSwitch2_ = on;
        NoteCalSource();
    }
    bool OpticSwitch2() const { return opticSwitch2_; }
    void SetProbeCommand(uint16_t bits) {
        probeCommand_ = bits;
        NoteCalSource();
    }
    void SetCalLineError(double shiftNm, double slope) { spectrum_.SetCalLineError(shiftNm, slope); }
    void SetProbeReference(bool on) { probeReference_ = on; }
    // The fan controller as its three commands set it: switch-on temperature and hysteresis in whole degrees
    // (signed bytes), configuration word.
    struct FanControl {
        int onDegC = 127;
        int hysteresis = 126;
        uint16_t config = 0;
    };
    FanControl& Fan() { return fan_; }
    void SetPaddleLamp(bool on) { paddleLamp_ = on; }
    bool PaddleLamp() const { return paddleLamp_; }
    void SetUsbCoolerCode(uint16_t code) {
        Advance();
        housekeeping_.SetUsbCode(code);
    }
    void SetFaults(const Faults& faults) { faults_ = faults; }

    LightState CurrentLight();
    // The length of the next integration (of the running one, unless the count changed since it started).
    double IntegrationSeconds() const;
    Housekeeping& housekeeping() { return housekeeping_; }

    uint64_t FramesMade() const { return framesMade_; }
    uint64_t FramesDropped() const { return framesDropped_; }
    // Frames that reached the FIFO.
    uint64_t FramesQueued() const { return framesQueued_; }

  private:
    uint8_t Status();
    uint8_t ReadPixelByte(unsigned offset);
    uint16_t PopWord();
    void PushFrame();
    void StartIntegration(uint64_t startUs);
    bool CalSourceSwitchedOn() const;
    // Keeps the switch-on time of the calibration source; called after every change of its switches.
    void NoteCalSource();
    void CompleteIntegration();
    void TriggerAt(uint64_t us);
    bool WaitsForTrigger() const { return triggerPeriodUs_ > 0 && !(a_ & kAInternalStart); }
    // Each integration starts the next by itself.
    bool Continuous() const { return (a_ & kAIntegrateEnable) && (a_ & kAInternalStart); }
    uint16_t BurstWord() const;
    void FlushFifo();
    uint32_t FlashAddress() const;
    void NoteAccess() { idlePolls_ = 0; }

    UnitConfig unit_;
    Flash& flash_;
    BoardClock& clock_;
    SpectrumModel spectrum_;
    Housekeeping housekeeping_;
    Faults faults_;

    uint8_t a_ = 0x80, b_ = 0x03, c_ = 0x01;
    uint8_t dacLow_ = 0, dacHigh_ = 0x80, flashLow_ = 0;
    uint16_t dacWord_ = 32768;
    // The timer counts down from these at the start of every integration, however it starts: a count
    // written without the load strobe times the next integration.
    uint8_t timerHigh_ = 0, timerLow_ = 0;
    uint16_t TimerCount() const { return static_cast<uint16_t>(timerHigh_ << 8 | timerLow_); }
    uint8_t adcResult_ = 0;
    double pgaGain_ = 1.0;
    bool opticSwitch2_ = false;
    // Whether the calibration source is switched on, and since when (unit time), for its warm-up.
    bool calSourceOn_ = false;
    uint64_t calSourceOnUs_ = 0;
    uint16_t probeCommand_ = 0x000F;  // all probe outputs off
    bool probeReference_ = false;
    FanControl fan_;
    bool paddleLamp_ = false;

    bool integrating_ = false;
    uint64_t startUs_ = 0;
    uint64_t endUs_ = 0;
    bool completeLatch_ = false;
    bool triggerSeen_ = false;
    uint64_t triggerPeriodUs_ = 0;
    uint64_t nextTriggerUs_ = 0;
    int idlePolls_ = 0;
    uint64_t lastPollUs_ = 0;

    // FIFO: a ring of words with the sequence numbers of the frame starts still waiting.
    std::vector<FifoWord> ring_;
    size_t head_ = 0;
    size_t size_ = 0;
    uint64_t pushedSeq_ = 0;
    uint64_t poppedSeq_ = 0;
    std::deque<uint64_t> frameStarts_;
    bool lastWordStart_ = false;
    bool highBytePending_ = false;  // families 3 and 4 read a word as two bytes from one register
    std::vector<uint16_t> values_;
    std::vector<FifoWord> frameWords_;

    uint64_t framesMade_ = 0;
    uint64_t framesDropped_ = 0;
    uint64_t framesQueued_ = 0;
};

}  // namespace sim
