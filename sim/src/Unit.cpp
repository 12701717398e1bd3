/*
 * Joins the flash, board, firmware and adapter side of one simulated unit and guards them with one
 * mutex. WaitReply drives the firmware until a session's reply is ready, and ReadStream collects
 * frame data in a similar loop. Both take the lock for each attempt and release it before they
 * sleep, so that other threads can change faults, trigger the board or abort in between.
 */
#include "sim/Unit.h"

#include <cctype>

#include "plat/Clock.h"
#include "sim/UnitInfoBlock.h"

namespace sim {

namespace {

std::vector<uint8_t> InitialFlash(const UnitConfig& c) {
    UnitInfo info{c.serialNo, c.epldRev, c.newFifos, c.fifoSizeK, c.detectorType, c.numPix, c.numInputs};
    auto block = FormatUnitInfoBlock(info);
    return std::vector<uint8_t>(block.begin(), block.end());
}

}  // namespace

std::string Unit::FlashPath(const std::string& home, const std::string& serial) {
    std::string name;
    // Other characters become an underscore, so a serial such as A/1 gives the file A_1.bin and
    // cannot add a directory level.
    for (char ch : serial)
        name += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') ? ch : '_';
    if (name.empty()) name = "unnamed";
    return home + "/sim/flash/" + name + ".bin";
}

Unit::Unit(const UnitConfig& config, const std::string& home)
    : config_(config),
      flash_(home.empty() ? std::string() : FlashPath(home, config.serialNo), InitialFlash(config)),
      board_(config_, flash_, clock_),
      firmware_(config_, board_, flash_, clock_),
      adapterBus_(board_),
      card_(adapterBus_) {
    // The flash is built without the config, so its faults are handed over here.
    flash_.SetFaults(config.faults.flashProgramFail, config.faults.flashEraseFail,
                     config.faults.corruptChecksum);
}

void Unit::ExternalTrigger() {
    std::lock_guard lock(mutex_);
    board_.ExternalTrigger();
}

Faults Unit::GetFaults() {
    std::lock_guard lock(mutex_);
    return config_.faults;
}

void Unit::SetFaults(const Faults& faults) {
    // The faults are passed to several parts; one lock over the updates keeps other callers from
    // seeing a mix of old and new.
    std::lock_guard lock(mutex_);
    config_.faults = faults;
    board_.SetFaults(faults);
    firmware_.SetFaults(faults);
    flash_.SetFaults(faults.flashProgramFail, faults.flashEraseFail, faults.corruptChecksum);
}

bool Unit::Unplugged() {
    std::lock_guard lock(mutex_);
    return config_.faults.unplugged;
}

bool Unit::WaitReply(CommandSession& session, std::vector<uint8_t>& out, uint32_t timeoutMs) {
    plat::Clock& clock = plat::CurrentClock();
    uint64_t start = clock.MonotonicMs();
    uint64_t progress = 0;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (config_.faults.unplugged) return false;
            firmware_.Service(session);
            if (firmware_.TakeReply(session, out)) return true;
            // A frame read that is still collecting frames keeps the channel alive while frames come.
            if (session.pending && board_.FramesQueued() != progress) {
                // Restarting the clock makes timeoutMs a limit on the gap between frames, not on
                // the whole read: with 1000, frames that come every 600 ms do not run it out.
                progress = board_.FramesQueued();
                start = clock.MonotonicMs();
            }
            // The test follows the attempt, so even a timeout of 0 gets one try.
            if (clock.MonotonicMs() - start >= timeoutMs) {
                firmware_.CancelTransfer(session);
                return false;
            }
        }
        plat::Sleep(1);
    }
}

Unit::StreamResult Unit::ReadStream(uint8_t* out, size_t count, uint32_t timeoutMs) {
    plat::Clock& clock = plat::CurrentClock();
    StreamResult result;
    uint64_t start = clock.MonotonicMs();
    // Counts the tries to skip to a frame end since data last came. Three are allowed in a row;
    // after that the loop sleeps and the timeout can run out.
    int skips = 0;
    uint64_t aborts;
    {
        std::lock_guard lock(mutex_);
        // Compared again on each turn, so an abort made before this call does not end it but a
        // later one does.
        aborts = firmware_.AbortCount();
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (config_.faults.unplugged) {
                result.unplugged = true;
                return result;
            }
            if (firmware_.AbortCount() != aborts) {
                result.aborted = true;
                return result;
            }
            // Bytes go after those already collected, so a timeout, an abort or an unplugged unit
            // still leaves the partial count in result.bytes.
            size_t got = firmware_.PullStream(out + result.bytes, count - result.bytes);
            if (got > 0) {
                start = clock.MonotonicMs();
                skips = 0;
            }
            result.bytes += got;
            if (result.bytes == count) return result;
            // Frames that never reach the FIFO (readout disabled, overflow) must not keep this loop going.
            if (BoardClock::CanSkip() && ++skips < 4 && board_.SkipToFrameEnd()) continue;
            if (clock.MonotonicMs() - start >= timeoutMs) return result;
        }
        plat::Sleep(1);
    }
}

}  // namespace sim
