#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardCopy.h"
#include "plat/Profile.h"

// A trigger mode fixes the control bytes the board runs with: walked row by row through VRN_ChangeTriggerMode,
// read back from the setup the copy saves. The detector is not type 0, so bit 0 of SAMode2 is left alone.
namespace vrn32nt::testing {
namespace {

struct ModeRow {
    int16_t mode;
    int saMode, saMode2, saMode3;
};

// Every row starts from SAMode 0xFF, SAMode2 0xFF, SAMode3 0xFE. One row per rule: each row saves a setup
// file, the one place the control bytes show, which takes a while.
constexpr int kStart = 0xFFFFFE;
constexpr ModeRow kRows[] = {
    {0, 0x7F, 0xFD, 0xFF},   // (& 0x7A) | 0x05, bit 1 off, bit 0 on
    {2, 0xFB, 0xFD, 0xFE},   // (& 0xFB) | 0x81
    {3, 0x7A, 0xFD, 0xFE},
    {4, 0x7B, 0xFD, 0xFE},
    {6, 0xFB, 0xFF, 0xFE},   // SAMode2 bit 1 on
    {7, 0xFA, 0xFF, 0xFE},   // (& 0xFA) | 0x80
    {8, 0x66, 0xFD, 0xFE},   // (& 0x62) | 0x04
    {9, 0x6E, 0xFD, 0xFE},   // (& 0x62) | 0x0C
    {10, 0x76, 0xFD, 0xFE},  // (& 0x66) | 0x10
    {14, 0xFF, 0xFF, 0xFE},  // no change
    {16, 0x7F, 0x7D, 0xFF},  // area timing clears SAMode2 bit 7 first, then as mode 0
    {19, 0x66, 0xFD, 0xFE},  // area keyword timing sets bit 7, then (& 0x62) | 0x04
    {25, 0x7B, 0x7D, 0xFE},
    {27, 0x7A, 0xFD, 0xFE},
    {40, 0xFF, 0xFF, 0xFE},  // no change
};

TEST_F(BoardCopy, TriggerModesSetTheControlBytesOfTheirRow) {
    ASSERT_EQ(BringUp(), 0);
    const std::string saved = home_ / "c/vrn32/modes.stp";
    for (const ModeRow& row : kRows) {
        SCOPED_TRACE(row.mode);
        Get<void (*)(int)>("VRN_SetControlRegs")(kStart);
        int16_t mode = row.mode;
        Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
        char file[] = "c:\\vrn32\\modes.stp";
        Get<void (*)(char*)>("VRN_SaveSetupFile")(file);
        EXPECT_EQ(plat::GetPrivateProfileInt("Setup", "SAMode", -1, saved.c_str()), plat::UINT(row.saMode));
        EXPECT_EQ(plat::GetPrivateProfileInt("Setup", "SAMode2", -1, saved.c_str()), plat::UINT(row.saMode2));
        EXPECT_EQ(plat::GetPrivateProfileInt("Setup", "SAMode3", -1, saved.c_str()), plat::UINT(row.saMode3));
        int16_t kept = -1;
        Get<void (*)(int16_t*)>("VRN_GetTriggerMode")(&kept);
        EXPECT_EQ(kept, row.mode);
    }
}

// The buffered and summing modes take the frames the FIFO holds (up to 512) as one readout: the board's FIFO,
// whatever larger one its setup claims. Each trigger mode delivers spectra, reading every frame in order or the
// newest only, and a buffered readout hands out the frames the board kept.
struct FifoCase {
    int unitK, setupK, frames;
};

class FifoSizes : public BoardCopy, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoSizes, EveryTriggerModeDelivers) {
    using BufferedExFn = int (*)(float*, int*, int);
    Describe("[Unit0]\nSerialNo=SIM1001\nFifoSizeK=" + std::to_string(GetParam().unitK) + "\n");
    vrn32::testing::UnitSetup setup;
    setup.integrationTime = 0.002f;
    setup.fifoSizeK = GetParam().setupK;
    ASSERT_EQ(BringUp(setup), 0);
    Get<int (*)(int)>("VRN_BufferFifoData")(1);
    std::vector<float> buffered(size_t(513) * points_);
    for (int readMode : {1, 0}) {
        Get<void (*)(int)>("VRN_ChangeReadMode")(readMode);
        for (int16_t mode : {0, 1, 2, 8, 11}) {
            SCOPED_TRACE(::testing::Message() << "read mode " << readMode << ", trigger mode " << mode);
            Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
            EXPECT_EQ(ConvertUntilReady(), points_);
            if (mode == 0 || mode == 2) continue;
            // The first spectrum may have been taken before the change; the next one is this mode's.
            EXPECT_EQ(ConvertUntilReady(), points_);
            EXPECT_EQ(Get<BufferedExFn>("VRN_GetBufferedSpectraEx")(buffered.data(), nullptr, 0), GetParam().frames);
        }
    }
}

// 64 K holds 32 frames of 2,048 pixels, 128 K 64 frames, 1,024 K the largest readout, 512 frames.
INSTANTIATE_TEST_SUITE_P(BoardAndSetup, FifoSizes,
                         ::testing::Values(FifoCase{64, 64, 32}, FifoCase{128, 128, 64}, FifoCase{1024, 1024, 512},
                                           FifoCase{64, 128, 32}, FifoCase{64, 1024, 32}),
                         [](const ::testing::TestParamInfo<FifoCase>& info) {
                             return "Unit" + std::to_string(info.param.unitK) + "KSetup" +
                                    std::to_string(info.param.setupK) + "K";
                         });

}  // namespace
}  // namespace vrn32nt::testing
