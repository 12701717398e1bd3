#include "vrn32/BoardFlash.h"

#include <gtest/gtest.h>

#include "SimBoardFixture.h"
#include "vrn32/BoardControls.h"

// The JEDEC primitives against the simulated flash part, on the port and card paths.
namespace vrn32 {
namespace {

using testing::Path;

class BoardFlash : public testing::SimBoardFixture, public ::testing::WithParamInterface<Path> {
  protected:
    void SetUp() override {
        SimBoardFixture::SetUp();
        Attach(GetParam(), "");
    }
    void Fail(bool program, bool erase) {
        auto faults = SimUnit()->GetFaults();
        faults.flashProgramFail = program;
        faults.flashEraseFail = erase;
        SimUnit()->SetFaults(faults);
    }
};

TEST_P(BoardFlash, ProgramAndVerifyAcrossAddressBit16) {
    EXPECT_EQ(FlashProgramByte(unit, 0x1FFFF, 0x5A), 1);
    EXPECT_NE(unit.SAMode2 & kBAddress16, 0);
    EXPECT_EQ(FlashProgramByte(unit, 0x0FFFF, 0xA5), 1);  // bit 7 set: the poll waits for DQ7 = 1
    EXPECT_EQ(unit.SAMode2 & kBAddress16, 0);
    EXPECT_EQ(FlashReadByte(unit, 0x1FFFF), 0x5A);
    EXPECT_EQ(FlashReadByte(unit, 0x0FFFF), 0xA5);
    EXPECT_EQ(unit.SAMode2 & kBAddress16, 0);
    EXPECT_EQ(FlashReadByte(unit, 0x10000 + 4), 0xFF);  // only the programmed bytes changed
    EXPECT_EQ(FlashReadByte(unit, 4), 'S');             // unit information block: "SerialNo=..."
}

TEST_P(BoardFlash, SectorEraseClearsOneSector) {
    ASSERT_EQ(FlashProgramByte(unit, 0x14000, 0x00), 1);
    ASSERT_EQ(FlashProgramByte(unit, 0x18000, 0x00), 1);
    EXPECT_EQ(FlashSectorErase(unit, 0x14000), 1);
    EXPECT_EQ(FlashReadByte(unit, 0x14000), 0xFF);
    EXPECT_EQ(FlashReadByte(unit, 0x18000), 0x00);
}

TEST_P(BoardFlash, ChipEraseClearsEverything) {
    ASSERT_EQ(FlashProgramByte(unit, 0x1F000, 0x00), 1);
    EXPECT_EQ(FlashChipErase(unit), 1);
    EXPECT_EQ(FlashReadByte(unit, 0), 0xFF);
    EXPECT_EQ(FlashReadByte(unit, 0x1F000), 0xFF);
}

// A byte program that would set a bit never finishes and shows the time-out flag.
TEST_P(BoardFlash, ImpossibleProgramFailsAndResetsToReadMode) {
    ASSERT_EQ(FlashProgramByte(unit, 0x12000, 0x00), 1);
    EXPECT_EQ(FlashProgramByte(unit, 0x12000, 0x01), 0);
    EXPECT_EQ(FlashReadByte(unit, 0x12000), 0x00);
}

TEST_P(BoardFlash, InjectedFailuresAreReported) {
    Fail(true, false);
    EXPECT_EQ(FlashProgramByte(unit, 0x12000, 0x00), 0);
    Fail(false, true);
    EXPECT_EQ(FlashSectorErase(unit, 0x14000), 0);
    EXPECT_EQ(FlashChipErase(unit), 0);
    Fail(false, false);
    EXPECT_EQ(FlashReadByte(unit, 4), 'S');  // back in read mode
}

INSTANTIATE_TEST_SUITE_P(Paths, BoardFlash, ::testing::Values(Path::Port, Path::Adapter, Path::NidaqPorts),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return testing::PathName(info.param);
                         });

// A board missing from its port reads 0xFF: a program of 0x00 never sees DQ7 clear and fails.
TEST(BoardFlashWithoutBoard, ProgramFailsWithinItsBound) {
    sim::testing::SimHome sim;
    UnitState unit;
    unit.BoardBase = 0x3A0;
    const uint64_t start = sim.clock.MonotonicMs();
    EXPECT_EQ(FlashProgramByte(unit, 0x100, 0x00), 0);
    EXPECT_LE(sim.clock.MonotonicMs() - start, kFlashProgramTimeoutMs + 10);
}

// A USB unit that stopped answering reads 0 after each time-out: no poll ever sees its end.
class SilentBoardFlash : public testing::SimBoardFixture {};

TEST_F(SilentBoardFlash, EveryWaitFails) {
    Attach(Path::Usb, "MissingReplies=1\n");
    EXPECT_EQ(FlashProgramByte(unit, 0x100, 0x80), 0);
    EXPECT_EQ(FlashSectorErase(unit, 0x14000), 0);
    EXPECT_EQ(FlashChipErase(unit), 0);
}

}  // namespace
}  // namespace vrn32
