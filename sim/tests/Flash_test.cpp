/*
 * Checks the simulated flash from two sides: through board register cycles and through the block
 * calls on the unit's flash. A command is a run of unlock cycles followed by a code, after which
 * the data register returns status bits until the operation ends or, on a failure, until a read
 * reset. Tests with a SimHome declare it before the unit, so that the manual clock is in force
 * when the unit is built.
 */
#include "sim/Flash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "SimTestSupport.h"
#include "sim/Board.h"
#include "sim/Unit.h"
#include "sim/UnitInfoBlock.h"

namespace {

using sim::testing::SimHome;

// Drives the flash through the board registers as the driver's flash primitives do.
class FlashBus {
  public:
    explicit FlashBus(sim::Board& b) : b_(b) {}
    // The 17-bit address travels in three parts: 0x12345 puts 0x45 in the low register, 0x23 in
    // the DAC high register and sets the bit 16 line in control B. Control B is read first so that
    // its other bits survive.
    void SetAddress(uint32_t a) {
        b_.Write(sim::kRegFlashAddrLow, uint8_t(a));
        b_.Write(sim::kRegDacHigh, uint8_t(a >> 8));
        uint8_t bReg = b_.ControlB();
        b_.Write(sim::kRegControlB, (a & 0x10000) ? (bReg | sim::kBAddress16) : (bReg & ~sim::kBAddress16));
    }
    // Leaves address bit 16 as the last SetAddress set it, so command cycles after an access above
    // 0xFFFF go out with that bit still set.
    void Cycle(uint32_t a, uint8_t d) {
        b_.Write(sim::kRegFlashAddrLow, uint8_t(a));
        b_.Write(sim::kRegDacHigh, uint8_t(a >> 8));
        b_.Write(sim::kRegFlashData, d);
    }
    void Unlock() {
        Cycle(0x5555, 0xAA);
        Cycle(0x2AAA, 0x55);
    }
    uint8_t Read(uint32_t a) {
        SetAddress(a);
        return b_.Read(sim::kRegFlashData);
    }
    // Program with DQ7 polling; DQ5 decides a failure.
    bool Program(uint32_t a, uint8_t v) {
        Unlock();
        Cycle(0x5555, 0xA0);
        SetAddress(a);
        b_.Write(sim::kRegFlashData, v);
        // While programming, bit 7 of the status differs from bit 7 of the written value; a match
        // means the byte is done.
        for (int i = 0; i < 100; ++i) {
            uint8_t s = b_.Read(sim::kRegFlashData);
            if ((s & 0x80) == (v & 0x80)) return true;
            if (s & 0x20) {
                // DQ7 may turn valid at the same moment as DQ5 rises, so one more read decides
                // between success and failure.
                s = b_.Read(sim::kRegFlashData);
                if ((s & 0x80) == (v & 0x80)) return true;
                // Without the reset the next Read would return status instead of the stored byte.
                Reset();
                return false;
            }
        }
        return false;
    }
    // The last cycle carries an address inside the sector rather than 0x5555. The call returns at
    // once, so the caller polls for the end.
    void SectorErase(uint32_t a) {
        Unlock();
        Cycle(0x5555, 0x80);
        Unlock();
        SetAddress(a);
        b_.Write(sim::kRegFlashData, 0x30);
    }
    void ChipErase() {
        Unlock();
        Cycle(0x5555, 0x80);
        Unlock();
        Cycle(0x5555, 0x10);
    }
    void Reset() {
        Unlock();
        Cycle(0x5555, 0xF0);
    }
    sim::Board& b_;
};

sim::UnitConfig PortUnit() {
    sim::UnitConfig c;
    c.iface = sim::Interface::Port;
    return c;
}

// The block fills the first 256 bytes, so 0x100 is the first byte past it and 0x1FFFF the last one
// a 17-bit address reaches.
TEST(Flash, StartsErasedWithAValidUnitInformationBlock) {
    SimHome sim;
    sim::Unit unit(PortUnit(), "");
    uint8_t block[256];
    unit.flash().ReadBlock(0, block, sizeof block);
    auto info = sim::ParseUnitInfoBlock(block, sizeof block);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->serialNo, "SIM1001");
    EXPECT_EQ(info->numPix, 2048);
    FlashBus bus(unit.board());
    EXPECT_EQ(bus.Read(0x100), 0xFF);
    EXPECT_EQ(bus.Read(0x1FFFF), 0xFF);
}

// Programming ANDs into the cell: 0x5A & 0x48 is 0x48. Writing 0xFF over that leaves bit 7 at 0
// where the poll waits for 1, so the failure path runs.
TEST(Flash, ProgramClearsBitsOnlyAndCannotSetThemBack) {
    SimHome sim;
    sim::Unit unit(PortUnit(), "");
    FlashBus bus(unit.board());
    EXPECT_TRUE(bus.Program(0x12345, 0x5A));
    EXPECT_EQ(bus.Read(0x12345), 0x5A);
    EXPECT_TRUE(bus.Program(0x12345, 0x48));  // only clears bits
    EXPECT_EQ(bus.Read(0x12345), 0x48);
    EXPECT_FALSE(bus.Program(0x12345, 0xFF));  // a 0 cannot become 1: DQ5 time-out, then read reset
    EXPECT_EQ(bus.Read(0x12345), 0x48);
    // Address bit 16 comes from control B bit 2.
    EXPECT_EQ(bus.Read(0x02345), 0xFF);
}

// The sector spans 0x4000 to 0x7FFF, so both its ends must return to 0xFF while 0x8000, the first
// byte of the next one, keeps its 0x00.
TEST(Flash, SectorEraseRestoresOneSixteenKiBSector) {
    SimHome sim;
    sim::Unit unit(PortUnit(), "");
    FlashBus bus(unit.board());
    ASSERT_TRUE(bus.Program(0x4000, 0x00));
    ASSERT_TRUE(bus.Program(0x7FFF, 0x00));
    ASSERT_TRUE(bus.Program(0x8000, 0x00));
    bus.SectorErase(0x4000);
    // DQ7 reads 0 while erasing; a manual clock lets the poll skip to the end.
    int polls = 0;
    while (!(unit.board().Read(sim::kRegFlashData) & 0x80) && polls < 10) ++polls;
    EXPECT_EQ(bus.Read(0x4000), 0xFF);
    EXPECT_EQ(bus.Read(0x7FFF), 0xFF);
    EXPECT_EQ(bus.Read(0x8000), 0x00);
}

TEST(Flash, EraseStatusShowsBusyUnderTheSystemClock) {
    // TempHome alone installs no manual clock, so the erase takes real time and its busy status
    // can be observed.
    plat::testing::TempHome home;
    sim::Unit unit(PortUnit(), "");
    FlashBus bus(unit.board());
    bus.ChipErase();
    uint8_t first = unit.board().Read(sim::kRegFlashData);
    uint8_t second = unit.board().Read(sim::kRegFlashData);
    EXPECT_EQ(first & 0x80, 0);              // DQ7 0 while erasing
    EXPECT_NE(first & 0x40, second & 0x40);  // DQ6 toggles
    // The chip erase left 0x5555 as the address, where an erased byte reads 0xFF. Status cannot
    // look like that because DQ7 is 0, and the cap keeps a stuck erase from hanging the test.
    int reads = 0;
    while (unit.board().Read(sim::kRegFlashData) != 0xFF && reads < 10'000'000) ++reads;
    uint8_t block[256];
    unit.flash().ReadBlock(0, block, sizeof block);
    EXPECT_FALSE(sim::ParseUnitInfoBlock(block, sizeof block));  // the chip erase took the block too
}

TEST(Flash, EraseFailureSetsTheTimeOutFlagUntilReadReset) {
    SimHome sim;
    sim::UnitConfig c = PortUnit();
    c.faults.flashEraseFail = true;
    sim::Unit unit(c, "");
    FlashBus bus(unit.board());
    bus.ChipErase();
    uint8_t s = unit.board().Read(sim::kRegFlashData);
    // The mask leaves out DQ6, whose value depends on how many status reads came before.
    EXPECT_EQ(s & 0xA0, 0x20);  // DQ7 0, DQ5 1
    // This reset is a single cycle without the unlock pair that Reset sends. The block must parse
    // afterwards, since a failed erase leaves the contents as they were.
    bus.Cycle(0x5555, 0xF0);
    uint8_t block[256];
    unit.flash().ReadBlock(0, block, sizeof block);
    EXPECT_TRUE(sim::ParseUnitInfoBlock(block, sizeof block));
}

TEST(Flash, ProgramFaultFails) {
    SimHome sim;
    sim::UnitConfig c = PortUnit();
    c.faults.flashProgramFail = true;
    sim::Unit unit(c, "");
    FlashBus bus(unit.board());
    EXPECT_FALSE(bus.Program(0x300, 0x12));
    EXPECT_EQ(bus.Read(0x300), 0xFF);
}

TEST(Flash, BlockWritesEraseTheSectorsTheyStartAndPersistAcrossRuns) {
    SimHome sim;
    std::string home = sim.home.path();
    std::vector<uint8_t> page(100, 0x3C);
    {
        sim::Unit unit(PortUnit(), home);
        ASSERT_TRUE(unit.flash().WriteBlock(0x4000, page.data(), page.size()));
        std::vector<uint8_t> second(10, 0xC3);
        // No sector starts in this range, so nothing is erased and the bytes combine: 0x3C & 0xC3
        // is 0x00. An erase here would turn the byte at offset 49 into 0xFF.
        ASSERT_TRUE(unit.flash().WriteBlock(0x4000 + 50, second.data(), second.size()));  // mid-sector: ANDs
    }
    // The first unit is destroyed by now, so these bytes can only come from what it stored in the
    // home.
    sim::Unit again(PortUnit(), home);
    uint8_t b[3];
    again.flash().ReadBlock(0x4000 + 49, b, 3);
    EXPECT_EQ(b[0], 0x3C);
    EXPECT_EQ(b[1], 0x00);
    EXPECT_EQ(b[2], 0x00);
}

TEST(Flash, NothingIsWrittenOnceTheHomeIsGone) {
    std::string home;
    // Declared outside the scope so that the unit outlives its home; destroying it with an unsaved
    // byte must not bring the directory back.
    std::unique_ptr<sim::Unit> unit;
    {
        SimHome sim;
        home = sim.home.path();
        unit = std::make_unique<sim::Unit>(PortUnit(), home);
        FlashBus bus(unit->board());
        ASSERT_TRUE(bus.Program(0x300, 0x12));  // left dirty until a read reset
    }
    unit.reset();
    EXPECT_FALSE(std::filesystem::exists(home));
}

TEST(Flash, CorruptChecksumFaultSpoilsOnlyTheReadBack) {
    SimHome sim;
    sim::UnitConfig c = PortUnit();
    c.faults.corruptChecksum = true;
    sim::Unit unit(c, "");
    uint8_t block[256];
    unit.flash().ReadBlock(0, block, sizeof block);
    EXPECT_FALSE(sim::ParseUnitInfoBlock(block, sizeof block));
    // Clearing the faults on the same unit makes the block parse again, which shows that the
    // stored bytes were never altered.
    unit.flash().SetFaults(false, false, false);
    unit.flash().ReadBlock(0, block, sizeof block);
    EXPECT_TRUE(sim::ParseUnitInfoBlock(block, sizeof block));
}

}  // namespace
