#pragma once
// The register bus of a board behind a parallel digital I/O card (the 8255 adapter card, or a NI-DAQ
// digital I/O device): port 0 carries the data, port 1 the register address, port 2 the strobes.
#include <cstdint>

#include "sim/Board.h"

namespace sim {

constexpr uint8_t kStrobeRead = 0x80;
constexpr uint8_t kStrobeWrite = 0x40;
constexpr uint8_t kStrobeReset = 0x20;

class AdapterBus {
  public:
    explicit AdapterBus(Board& board) : board_(board) {}

    void WriteData(uint8_t value) { data_ = value; }
    void WriteAddress(uint8_t value) { address_ = value; }
    // A rising write strobe writes the data latch to the addressed register; a rising read strobe makes
    // the board drive the addressed register onto the data port.
    void WriteStrobes(uint8_t value);
    uint8_t ReadData() const { return (strobes_ & kStrobeRead) ? driven_ : data_; }
    uint8_t Address() const { return address_; }
    uint8_t Strobes() const { return strobes_; }

  private:
    Board& board_;
    uint8_t data_ = 0;
    uint8_t address_ = 0;
    uint8_t strobes_ = 0;
    uint8_t driven_ = 0xFF;
};

// An 8255 programmable peripheral interface at four ports: A data, B address, C strobes, control word.
class Card8255 {
  public:
    explicit Card8255(AdapterBus& bus) : bus_(bus) {}
    // `reg` is the port's offset from the card's base, 0..3.
    uint8_t Read(unsigned reg);
    void Write(unsigned reg, uint8_t value);

  private:
    AdapterBus& bus_;
    uint8_t portC_ = 0;
};

}  // namespace sim
