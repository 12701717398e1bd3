#include "sim/AdapterBus.h"

namespace sim {

namespace {

constexpr uint8_t kModeSet = 0x80;
// Boards decode the low four address lines: the register offset.
constexpr uint8_t kRegisterMask = 0x0F;

}  // namespace

void AdapterBus::WriteStrobes(uint8_t value) {
    uint8_t rising = static_cast<uint8_t>(value & ~strobes_);
    strobes_ = value;
    if (rising & kStrobeWrite) board_.Write(address_ & kRegisterMask, data_);
    if (rising & kStrobeRead) driven_ = board_.Read(address_ & kRegisterMask);
}

uint8_t Card8255::Read(unsigned reg) {
    switch (reg) {
        case 0:
            return bus_.ReadData();
        case 1:
            return bus_.Address();
        case 2:
            return portC_;
        default:
            return 0xFF;
    }
}

void Card8255::Write(unsigned reg, uint8_t value) {
    switch (reg) {
        case 0:
            bus_.WriteData(value);
            break;
        case 1:
            bus_.WriteAddress(value);
            break;
        case 2:
            portC_ = value;
            bus_.WriteStrobes(value);
            break;
        case 3:
            if (value & kModeSet) {
                // A mode word clears the output latches of the 8255.
                portC_ = 0;
                bus_.WriteStrobes(0);
            } else {
                // Bit set/reset of one port C line: bits 1-3 the line, bit 0 the level.
                uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
                portC_ = (value & 1) ? (portC_ | bit) : static_cast<uint8_t>(portC_ & ~bit);
                bus_.WriteStrobes(portC_);
            }
            break;
        default:
            break;
    }
}

}  // namespace sim
