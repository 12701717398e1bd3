#pragma once
// The board's 128 KiB byte-wide flash: erased bytes read 0xFF and programming only clears bits. On the
// register path it answers the JEDEC single-supply command sequences with DQ7 data polling, the DQ6 toggle
// and the DQ5 time-out flag; the USB firmware reads and writes it in blocks. The contents persist in a
// file, so a setup saved to a unit is still there on the next run.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/BoardClock.h"

namespace sim {

constexpr uint32_t kFlashBytes = 131072;
constexpr uint32_t kFlashSectorBytes = 16384;
constexpr uint32_t kFlashAddressMask = kFlashBytes - 1;
constexpr size_t kBootBlockBytes = 64;

// Embedded operation times of the simulated part.
constexpr uint64_t kFlashProgramUs = 10;
constexpr uint64_t kFlashSectorEraseUs = 50'000;
constexpr uint64_t kFlashChipEraseUs = 200'000;

class Flash {
  public:
    // `path` empty: nothing is persisted. A readable file of the right size is loaded; otherwise the part
    // starts erased with `initialBlock` programmed at address 0.
    Flash(std::string path, const std::vector<uint8_t>& initialBlock);
    ~Flash();
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    void SetFaults(bool programFail, bool eraseFail, bool corruptChecksum);

    // Register path: one bus cycle at a 17-bit address.
    uint8_t BusRead(uint32_t address, BoardClock& clock);
    void BusWrite(uint32_t address, uint8_t data, BoardClock& clock);

    // Firmware path. A block write first erases every 16 KiB sector whose first byte lies inside the
    // block, then programs (clears bits); false when a fault keeps it from taking.
    void ReadBlock(uint32_t address, uint8_t* out, size_t count) const;
    bool WriteBlock(uint32_t address, const uint8_t* data, size_t count);

    // The USB identity block of the unit's boot flash.
    const std::array<uint8_t, kBootBlockBytes>& BootBlock() const { return boot_; }
    void WriteBootIdentity(const uint8_t* eight);

    // Writes the contents out when they changed (temporary file, then rename). `path` is
    // <home>/sim/flash/<name>; nothing is written once <home> is gone.
    void Persist();

  private:
    enum class State { Read, Unlock1, Unlock2, ProgramData, EraseSetup, EraseUnlock1, EraseUnlock2 };
    enum class Op { None, Program, SectorErase, ChipErase };

    uint8_t ArrayByte(uint32_t address) const;
    void Start(Op op, uint32_t address, uint8_t data, uint64_t durationUs, bool fail, BoardClock& clock);
    void FinishIfDone(BoardClock& clock);

    std::string path_;
    std::vector<uint8_t> data_;
    std::array<uint8_t, kBootBlockBytes> boot_{};
    bool dirty_ = false;
    bool programFail_ = false;
    bool eraseFail_ = false;
    bool corruptChecksum_ = false;

    State state_ = State::Read;
    Op op_ = Op::None;
    uint32_t opAddress_ = 0;
    uint8_t opData_ = 0;
    bool opFails_ = false;
    uint64_t opEndUs_ = 0;
    bool toggle_ = false;
};

}  // namespace sim
