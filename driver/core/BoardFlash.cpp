#include "vrn32/BoardFlash.h"

#include <algorithm>
#include <vector>

#include "plat/Clock.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"

namespace vrn32 {

namespace {

constexpr uint32_t kUnlockAddress1 = 0x5555, kUnlockAddress2 = 0x2AAA;
constexpr uint8_t kUnlockData1 = 0xAA, kUnlockData2 = 0x55;
constexpr uint8_t kCmdReadReset = 0xF0, kCmdByteProgram = 0xA0, kCmdErase = 0x80;
constexpr uint8_t kCmdSectorErase = 0x30, kCmdChipErase = 0x10;
// Data polling: DQ7 shows the complement of the data while busy, DQ5 the chip's time-out.
constexpr uint8_t kDataPollBit = 0x80, kTimeoutBit = 0x20;
constexpr uint8_t kErased = 0xFF;
// The flash takes a few milliseconds after the last erase before it programs reliably.
constexpr uint32_t kEraseSettleMs = 3;

// Address bits 0..15; the command cycles leave bit 16 (control B) alone.
void LatchAddress(UnitState& unit, uint32_t address) {
    WriteRegister(unit, kRegFlashAddrLow, static_cast<uint8_t>(address & 0xFF));
    WriteRegister(unit, kRegDacHigh, static_cast<uint8_t>((address >> 8) & 0xFF));
}

void SetAddress(UnitState& unit, uint32_t address) {
    LatchAddress(unit, address);
    unit.SAMode2 = static_cast<uint8_t>((address & 0x10000) ? (unit.SAMode2 | kBAddress16)
                                                            : (unit.SAMode2 & ~kBAddress16));
    WriteRegister(unit, kRegControlB, unit.SAMode2);
}

void Cycle(UnitState& unit, uint32_t address, uint8_t data) {
    LatchAddress(unit, address);
    WriteRegister(unit, kRegFlashData, data);
}

void Command(UnitState& unit, uint8_t command) {
    Cycle(unit, kUnlockAddress1, kUnlockData1);
    Cycle(unit, kUnlockAddress2, kUnlockData2);
    Cycle(unit, kUnlockAddress1, command);
}

uint8_t ReadData(UnitState& unit) {
    return ReadRegister(unit, kRegFlashData);
}

// Waits until done() holds for a read of the data register. A read that shows the time-out flag is followed
// by one more read, as the chip may have finished between the two; if that one is not done the operation
// failed.
template <typename Done>
int WaitFlash(UnitState& unit, Done done, uint32_t timeoutMs) {
    bool failed = false;
    const bool finished = PollUntil(
        [&] {
            const uint8_t data = ReadData(unit);
            if (done(data)) return true;
            if (!(data & kTimeoutBit)) return false;
            failed = !done(ReadData(unit));
            return true;
        },
        timeoutMs);
    if (finished && !failed) return 1;
    FlashReset(unit);
    return 0;
}

}  // namespace

uint8_t FlashReadByte(UnitState& unit, uint32_t address) {
    SetAddress(unit, address);
    return ReadData(unit);
}

int FlashProgramByte(UnitState& unit, uint32_t address, uint8_t value) {
    Command(unit, kCmdByteProgram);
    SetAddress(unit, address);
    WriteRegister(unit, kRegFlashData, value);
    const uint8_t expected = value & kDataPollBit;
    return WaitFlash(
        unit, [&](uint8_t data) { return (data & kDataPollBit) == expected; }, kFlashProgramTimeoutMs);
}

int FlashSectorErase(UnitState& unit, uint32_t address) {
    Command(unit, kCmdErase);
    Cycle(unit, kUnlockAddress1, kUnlockData1);
    Cycle(unit, kUnlockAddress2, kUnlockData2);
    SetAddress(unit, address);
    WriteRegister(unit, kRegFlashData, kCmdSectorErase);
    return WaitFlash(
        unit, [](uint8_t data) { return (data & kDataPollBit) != 0; }, kFlashSectorEraseTimeoutMs);
}

int FlashChipErase(UnitState& unit) {
    Command(unit, kCmdErase);
    Cycle(unit, kUnlockAddress1, kUnlockData1);
    Cycle(unit, kUnlockAddress2, kUnlockData2);
    Cycle(unit, kUnlockAddress1, kCmdChipErase);
    return WaitFlash(
        unit, [](uint8_t data) { return data == kErased; }, kFlashChipEraseTimeoutMs);
}

void FlashReset(UnitState& unit) {
    Command(unit, kCmdReadReset);
}

bool ReadFlashBytes(UnitState& u, uint32_t address, uint32_t count, uint8_t* out) {
    if (count == 0) return true;
    if (!out) return false;
    if (u.IsUsbUnit) {
        if (count > 0xFFFF) return false;
        return ReadDeviceBytes(u, int32_t(address), uint16_t(count), out, count) == count;
    }
    FlashReset(u);
    for (uint32_t i = 0; i < count; ++i) out[i] = FlashReadByte(u, address + i);
    return true;
}

int WriteFlashBlock(UnitState& u, uint32_t start, const uint8_t* data, uint32_t length) {
    if (!data) return 0;
    const uint32_t end = start + length;
    if (u.IsUsbUnit) {
        if (WriteDeviceBlock(u, int32_t(start), length, data) <= 0) return 0;
    } else {
        PresetTimer(u);
        for (uint32_t sector = start; sector < end; sector += kFlashSectorBytes) {
            if (!FlashSectorErase(u, sector)) return 0;
        }
        const uint32_t settleFrom = plat::GetTickCount();
        while (plat::GetTickCount() - settleFrom < kEraseSettleMs) plat::Sleep(1);
        for (uint32_t i = 0; i < length; ++i) {
            // Erased bytes already read 0xFF.
            if (data[i] != kErased && !FlashProgramByte(u, start + i, data[i])) return 0;
        }
    }
    // The unit answers a block write with nothing: only reading it back tells whether the flash took it.
    std::vector<uint8_t> back(length);
    if (!ReadFlashBytes(u, start, length, back.data())) return 0;
    return std::equal(back.begin(), back.end(), data) ? 1 : 0;
}

}  // namespace vrn32
