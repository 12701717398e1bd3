#pragma once
// A unit state bound to a fake network unit that records every command packet, for checking which commands
// the controls send and in what order. Register writes arrive as command 4 packets.
#include <cstdint>
#include <vector>

#include "FakeNetworkUnit.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/UnitState.h"

namespace vrn32::testing {

struct SentCommand {
    uint8_t code;
    uint16_t address;
    uint16_t count;
    bool operator==(const SentCommand&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SentCommand& c) {
    return out << "{" << int(c.code) << ", 0x" << std::hex << c.address << ", 0x" << c.count << std::dec
               << "}";
}

class CommandCapture {
  public:
    explicit CommandCapture(UnitState& unit) : unit_(unit) {
        unit.IsUsbUnit = 1;
        unit.IsNetworkUnit = 1;
        unit.ChannelHandles = {fake_.DriverSide(), fake_.DriverSide(), -1};
    }
    ~CommandCapture() { unit_.ChannelHandles = {-1, -1, -1}; }

    // Everything sent so far; a register read first makes sure the unit has taken every earlier packet.
    std::vector<SentCommand> Sent() {
        ReadRegisterCommand(unit_, 0);
        std::vector<SentCommand> sent;
        for (const auto& p : fake_.Received()) {
            sent.push_back(
                {p[0], static_cast<uint16_t>(p[1] << 8 | p[2]), static_cast<uint16_t>(p[3] << 8 | p[4])});
        }
        sent.pop_back();
        return sent;
    }
    // Only the packets after the ones already seen.
    std::vector<SentCommand> SentSinceLast() {
        std::vector<SentCommand> all = Sent();
        std::vector<SentCommand> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size() + 1;  // the ordering read
        return fresh;
    }

  private:
    UnitState& unit_;
    FakeNetworkUnit fake_;
    size_t seen_ = 0;
};

}  // namespace vrn32::testing
