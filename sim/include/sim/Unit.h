#pragma once
// One simulated unit: its description, board, flash, firmware and adapter, behind one lock. Every path
// (USB pipes, network module, port bus, NI-DAQ) takes the lock for each access.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/AdapterBus.h"
#include "sim/Board.h"
#include "sim/BoardClock.h"
#include "sim/Flash.h"
#include "sim/UnitConfig.h"
#include "sim/UsbFirmware.h"

namespace sim {

// How long a channel waits for a reply or for stream data while nothing moves on the unit.
constexpr uint32_t kChannelTimeoutMs = 2000;

class Unit {
  public:
    // `home` is the data root whose sim/flash folder keeps the unit's flash.
    Unit(const UnitConfig& config, const std::string& home);
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    const UnitConfig& Config() const { return config_; }
    std::mutex& Mutex() { return mutex_; }
    // These are used with Mutex() held.
    Board& board() { return board_; }
    Flash& flash() { return flash_; }
    UsbFirmware& firmware() { return firmware_; }
    AdapterBus& adapterBus() { return adapterBus_; }
    Card8255& card() { return card_; }
    CommandSession& usbSession() { return usbSession_; }

    // A pulse on the external trigger input (takes the lock).
    void ExternalTrigger();

    Faults GetFaults();
    void SetFaults(const Faults& faults);
    bool Unplugged();

    // Waits (on the clock in force) for the next reply of a session; false after kChannelTimeoutMs
    // without progress, when the unit is unplugged, or when nothing is coming. A timed-out wait cancels
    // the transfer.
    bool WaitReply(CommandSession& session, std::vector<uint8_t>& out,
                   uint32_t timeoutMs = kChannelTimeoutMs);

    struct StreamResult {
        size_t bytes = 0;
        bool aborted = false;  // a skip-packet command ended the read
        bool unplugged = false;
    };
    // Reads `count` bytes of streamed frames; stops short on time-out, abort or unplug.
    StreamResult ReadStream(uint8_t* out, size_t count, uint32_t timeoutMs = kChannelTimeoutMs);

    static std::string FlashPath(const std::string& home, const std::string& serial);

  private:
    UnitConfig config_;
    std::mutex mutex_;
    BoardClock clock_;
    Flash flash_;
    Board board_;
    UsbFirmware firmware_;
    AdapterBus adapterBus_;
    Card8255 card_;
    CommandSession usbSession_;
};

}  // namespace sim
