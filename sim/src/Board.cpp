#include "sim/Board.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Busy-polls of the status register that see nothing change before a manual clock skips ahead: the first
// poll still shows the integration running.
constexpr int kIdlePollsBeforeSkip = 2;
// Bounds the frames one catch-up of the engine produces when the clock jumped far ahead.
constexpr int kMaxFramesPerAdvance = 100000;
constexpr uint16_t kFillerWord = 0x8000;  // a zero pixel value on families 1-5, bit 1 clear on family 0

}  // namespace

Board::Board(const UnitConfig& unit, Flash& flash, BoardClock& clock)
    : unit_(unit),
      flash_(flash),
      clock_(clock),
      spectrum_(unit),
      housekeeping_(unit),
      faults_(unit.faults),
      triggerPeriodUs_(unit.externalTriggerHz > 0 ? static_cast<uint64_t>(1e6 / unit.externalTriggerHz) : 0),
      ring_(static_cast<size_t>(unit.fifoSizeK) * 1024),
      values_(unit.numPix + 1) {}

double Board::IntegrationSeconds() const {
    bool bit = (a_ & kAClockSelect) != 0;
    // Family 0 boards select the prescaled clock with the bit set; the others the fast clock.
    bool fast = unit_.detectorType == 0 ? !bit : bit;
    return TimerCount() * (fast ? unit_.secPerCountLow : unit_.secPerCountHigh);
}

LightState Board::CurrentLight() {
    LightState light;
    // A probe's two lamps light the same beam; each alone is the lamp.
    light.lamp = (((b_ & kBLamp) != 0) != unit_.sw1ActiveLow) || paddleLamp_ || (probeCommand_ & 0x03) != 0x03;
    NoteCalSource();
    light.calSource =
        calSourceOn_ && clock_.NowUs() - calSourceOnUs_ >= uint64_t(unit_.spectrum.calWarmupMs) * 1000;
    light.reference = probeReference_ || !(probeCommand_ & 0x04);
    light.gain = ((b_ & kBLowGain) ? 1.0 : unit_.spectrum.highGain) * pgaGain_;
    light.dacWord = dacWord_;
    light.detectorC = std::round(housekeeping_.DetectorC() * 10) / 10;  // keeps the prepared curve cached
    return light;
}

bool Board::CalSourceSwitchedOn() const {
    return (b_ & kBOpticSwitch2) || opticSwitch2_ || !(probeCommand_ & 0x08);
}

void Board::NoteCalSource() {
    const bool on = CalSourceSwitchedOn();
    if (on && !calSourceOn_) calSourceOnUs_ = clock_.NowUs();
    calSourceOn_ = on;
}

void Board::SetPgaCode(int code) {
    code = code < 0 ? 0 : code > 63 ? 63 : code;
    pgaGain_ = 6.0 / (1.0 + (63 - code) / 12.6);
}

uint32_t Board::FlashAddress() const {
    return uint32_t{flashLow_} | uint32_t{dacHigh_} << 8 | ((b_ & kBAddress16) ? 0x10000u : 0u);
}

void Board::StartIntegration(uint64_t startUs) {
    integrating_ = true;
    completeLatch_ = false;
    startUs_ = startUs;
    endUs_ = startUs + static_cast<uint64_t>(std::llround(IntegrationSeconds() * 1e6));
}

void Board::CompleteIntegration() {
    completeLatch_ = true;
    ++framesMade_;
    PushFrame();
}

void Board::PushFrame() {
    // A disabled readout keeps finished frames out of the FIFO.
    if (c_ & kCReadoutDisable) return;
    size_t need = static_cast<size_t>(unit_.fillerWords + FrameWords(unit_));
    if (faults_.fifoOverflow || size_ + need > ring_.size()) {
        ++framesDropped_;  // the board drops a frame that does not fit whole
        return;
    }
    LightState light = CurrentLight();
    light.seconds = (endUs_ - startUs_) / 1e6;
    spectrum_.Render(light, values_.data());
    frameWords_.clear();
    for (int i = 0; i < unit_.fillerWords; ++i) frameWords_.push_back({kFillerWord, false});
    frameStarts_.push_back(pushedSeq_ + static_cast<uint64_t>(unit_.fillerWords));
    AppendFrameWords(unit_, values_.data(), !faults_.lostSync, frameWords_);
    for (const FifoWord& w : frameWords_) {
        ring_[(head_ + size_) % ring_.size()] = w;
        ++size_;
    }
    pushedSeq_ += frameWords_.size();
    ++framesQueued_;
}

void Board::Advance() {
    uint64_t now = clock_.NowUs();
    housekeeping_.Advance(now);
    if (triggerPeriodUs_ > 0 && nextTriggerUs_ == 0) nextTriggerUs_ = now + triggerPeriodUs_;
    // Events in time order: external trigger pulses and ends of integrations.
    for (int produced = 0; produced < kMaxFramesPerAdvance; ++produced) {
        bool due = integrating_ && now >= endUs_;
        bool triggerDue = triggerPeriodUs_ > 0 && now >= nextTriggerUs_;
        if (triggerDue && (!due || nextTriggerUs_ < endUs_)) {
            TriggerAt(nextTriggerUs_);
            nextTriggerUs_ += triggerPeriodUs_;
            // Pulses that only set the trigger-seen latch are not replayed one by one.
            uint64_t horizon = integrating_ ? std::min(now, endUs_) : now;
            if (horizon > nextTriggerUs_)
                nextTriggerUs_ += (horizon - nextTriggerUs_) / triggerPeriodUs_ * triggerPeriodUs_;
            continue;
        }
        if (!due) break;
        CompleteIntegration();
        if (!Continuous()) {
            // External start waits for the next trigger; a single integration ends here.
            integrating_ = false;
            continue;
        }
        uint64_t period = endUs_ - startUs_;
        size_t need = static_cast<size_t>(unit_.fillerWords + FrameWords(unit_));
        bool disabled = (c_ & kCReadoutDisable) != 0;
        bool full = faults_.fifoOverflow || size_ + need > ring_.size();
        if ((full || disabled) && period == 0) {
            // Zero-length integrations that cannot reach the FIFO: one frame per look, no busy loop.
            StartIntegration(now);
            break;
        }
        if ((full || disabled) && now - endUs_ > period) {
            // Frames that could not be kept anyway are counted, not made one by one.
            uint64_t missed = (now - endUs_) / period;
            if (!disabled) framesDropped_ += missed;
            framesMade_ += missed;
            endUs_ += missed * period;
        }
        StartIntegration(endUs_);
    }
}

bool Board::SkipToFrameEnd() {
    if (!integrating_ && WaitsForTrigger()) {
        clock_.SkipTo(nextTriggerUs_);
        Advance();
    }
    if (!integrating_) return false;
    clock_.SkipTo(endUs_);
    Advance();
    return true;
}

void Board::SoftwareTrigger() {
    Advance();
    StartIntegration(clock_.NowUs());
}

void Board::ResetArm() {
    Advance();
    integrating_ = false;
    completeLatch_ = false;
    triggerSeen_ = false;
    if ((a_ & kAIntegrateEnable) && (a_ & kAInternalStart)) StartIntegration(clock_.NowUs());
}

void Board::TriggerAt(uint64_t us) {
    triggerSeen_ = true;
    if (!(a_ & kAInternalStart) && !integrating_) StartIntegration(us);
}

void Board::ExternalTrigger() {
    Advance();
    TriggerAt(clock_.NowUs());
}

uint16_t Board::BurstWord() const {
    const FifoWord& w = ring_[head_];
    if (unit_.detectorType == 0) return w.word;
    return static_cast<uint16_t>(((w.word ^ 0x8000) & 0x3FFF) << 2 | (w.start ? 0x0002 : 0));
}

uint8_t Board::BurstStatus() {
    Advance();
    if (size_ == 0 && BoardClock::CanSkip()) SkipToFrameEnd();
    uint8_t st = 0;
    if (!integrating_ && !WaitsForTrigger() && size_ == 0) st |= 0x01;
    if (size_ > 0 && ring_[head_].start) st |= 0x04;
    if (size_ * 2 < ring_.size()) st |= 0x08;
    if (size_ > 0) st |= 0x10;
    return st;
}

uint8_t Board::BurstHigh() {
    return size_ == 0 ? 0xFF : static_cast<uint8_t>(BurstWord() >> 8);
}

uint8_t Board::BurstLow() {
    if (size_ == 0) return 0xFF;
    uint8_t low = static_cast<uint8_t>(BurstWord());
    PopWord();
    return low;
}

void Board::FlushFifo() {
    head_ = 0;
    size_ = 0;
    poppedSeq_ = pushedSeq_;
    frameStarts_.clear();
    lastWordStart_ = false;
    highBytePending_ = false;
}

uint16_t Board::PopWord() {
    if (size_ == 0) return 0xFFFF;  // an empty FIFO reads as a floating bus
    FifoWord w = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --size_;
    ++poppedSeq_;
    lastWordStart_ = w.start;
    while (!frameStarts_.empty() && frameStarts_.front() < poppedSeq_) frameStarts_.pop_front();
    return w.word;
}

bool Board::PopFrame(std::vector<FifoWord>& out) {
    if (frameStarts_.empty()) return false;
    while (poppedSeq_ < frameStarts_.front()) PopWord();
    int words = FrameWords(unit_);
    for (int i = 0; i < words && size_ > 0; ++i) {
        out.push_back(ring_[head_]);
        PopWord();
    }
    highBytePending_ = false;
    return true;
}

uint8_t Board::ReadPixelByte(unsigned offset) {
    if (size_ == 0) return 0xFF;
    uint16_t front = ring_[head_].word;
    // Families 3 and 4 take both bytes of a word from one register: high byte first.
    unsigned twoByteRegister = unit_.detectorType == 3   ? unsigned{kRegControlC}
                               : unit_.detectorType == 4 ? unsigned{kRegControlB}
                                                         : 0u;
    if (offset == twoByteRegister) {
        if (!highBytePending_) {
            highBytePending_ = true;
            return static_cast<uint8_t>(front >> 8);
        }
        highBytePending_ = false;
        return static_cast<uint8_t>(PopWord());
    }
    if (offset == kRegControlC) return static_cast<uint8_t>(front >> 8);
    highBytePending_ = false;
    return static_cast<uint8_t>(PopWord());
}

uint8_t Board::Status() {
    Advance();
    // Polls that see no time pass are a busy-wait; under a manual clock the board then skips ahead. A single
    // integration is waited for whatever earlier frames still stand in the FIFO; a running board is read
    // empty first.
    bool idle = (integrating_ || WaitsForTrigger()) && (size_ == 0 || !Continuous());
    uint64_t now = clock_.NowUs();
    if (idle && BoardClock::CanSkip()) {
        idlePolls_ = now == lastPollUs_ ? idlePolls_ + 1 : 1;
        if (idlePolls_ >= kIdlePollsBeforeSkip) {
            idlePolls_ = 0;
            SkipToFrameEnd();
        }
    } else {
        idlePolls_ = 0;
    }
    lastPollUs_ = clock_.NowUs();
    uint8_t st = 0;
    if (completeLatch_) st |= kStatusComplete;
    if (integrating_) st |= kStatusIntegrating;
    if (frameStarts_.empty()) st |= kStatusNoFrames;
    if (size_ > 0) st |= kStatusPixelData;
    if (lastWordStart_) st |= kStatusFrameStart;
    return st;
}

uint8_t Board::Read(unsigned offset) {
    if (offset != kRegStatus) NoteAccess();
    switch (offset) {
        case kRegDacStrobe:
            return static_cast<uint8_t>(PopWord());
        case kRegFlashAddrLow:
            return adcResult_;
        case kRegControlB:
        case kRegControlC:
            return ReadPixelByte(offset);
        case kRegStatus:
            return Status();
        case kRegCoolerEnable:
            Advance();
            return triggerSeen_ ? 0x80 : 0x00;
        case kRegFlashData:
            return flash_.BusRead(FlashAddress(), clock_);
        default:
            return 0xFF;
    }
}

uint16_t Board::Read16(unsigned offset) {
    if (offset == kRegDacStrobe) {
        NoteAccess();
        highBytePending_ = false;
        return PopWord();
    }
    return Read(offset);
}

void Board::Write(unsigned offset, uint8_t value) {
    NoteAccess();
    switch (offset) {
        case kRegDacStrobe:
            dacWord_ = static_cast<uint16_t>(dacHigh_ << 8 | dacLow_);
            break;
        case kRegDacLow:
            dacLow_ = value;
            break;
        case kRegDacHigh:
            dacHigh_ = value;
            break;
        case kRegFlashAddrLow:
            flashLow_ = value;
            break;
        case kRegAdcConvert:
            Advance();
            adcResult_ = housekeeping_.ConvertChannel(b_ & 0x03);
            break;
        case kRegCoolerDac:
            Advance();  // the time before the change relaxed toward the old set point
            housekeeping_.SetDirectCode(value);
            break;
        case kRegControlA:
            Advance();
            a_ = value;
            triggerSeen_ = false;
            if ((a_ & kAIntegrateEnable) && (a_ & kAInternalStart) && !integrating_)
                StartIntegration(clock_.NowUs());
            break;
        case kRegControlB: {
            uint8_t old = b_;
            b_ = value;
            NoteCalSource();
            if (unit_.newFifos && !(old & kBFifoFlush) && (value & kBFifoFlush)) FlushFifo();
            break;
        }
        case kRegControlC:
            Advance();
            c_ = value;
            break;
        case kRegTimerHigh:
            timerHigh_ = value;
            break;
        case kRegTimerLow:
            timerLow_ = value;
            break;
        case kRegTimerLoad:
            if (value != kTimerLoadStrobe) break;
            Advance();
            if (a_ & kAInternalStart) StartIntegration(clock_.NowUs());
            break;
        case kRegStatus:
            completeLatch_ = false;
            break;
        case kRegCoolerEnable:
            Advance();
            housekeeping_.SetCoolerEnable(value & 1);
            break;
        case kRegReset:
            if (value & 1) ResetArm();
            break;
        case kRegFlashData:
            flash_.BusWrite(FlashAddress(), value, clock_);
            break;
        default:
            break;
    }
}

void Board::ApplyControl(uint8_t a, uint8_t b, uint8_t c) {
    if (b != b_) Write(kRegControlB, b);
    if (a != a_) Write(kRegControlA, a);
    if (c != c_) Write(kRegControlC, c);
}

}  // namespace sim
