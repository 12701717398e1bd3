#include <gtest/gtest.h>

#include "BoardCopy.h"
#include "varneldrv.h"

// The factory setup in the simulated board's flash, through the exports: saved to a page, found again by
// VRN_Init after the board was powered off and on (the copy and the service unloaded), and kept when a later
// save fails.
namespace vrn32nt::testing {
namespace {

using PageFn = int16_t (*)(int16_t);
using TimeFn = void (*)(float*, float*);
using AveragingFn = void (*)(int16_t);
using CountFn = int (*)();

class FlashRoad : public BoardCopy {
  protected:
    float IntegrationTime() {
        float t = 0, cycle = 0;
        Get<TimeFn>("VRN_GetIntegrateTime")(&t, &cycle);
        return t;
    }
    void ChangeTime(float seconds) {
        float cycle = 0;
        Get<TimeFn>("VRN_ChangeIntTime")(&seconds, &cycle);
    }
    int16_t InitFromFlash(int16_t flags) {
        if (!Load()) return -100;
        return Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, flags, kBoardAddress);
    }
    static void Inject(int fault) { InjectFault(fault); }
};

TEST_F(FlashRoad, SavedPageComesBackAfterAPowerCycleAndSurvivesAFailedSave) {
    // A third-generation flash: its pages hold a 2048-point setup with all five arrays.
    Describe("[Unit0]\nSerialNo=SIM1001\nNewFIFOs=3\n");
    vrn32::testing::UnitSetup setup;
    setup.newFifos = 3;
    ASSERT_EQ(BringUp(setup), 0);
    ChangeTime(0.25f);
    Get<AveragingFn>("VRN_SetupAveraging")(3);
    const float saved = IntegrationTime();
    ASSERT_NE(saved, 0.1f);

    // Pages 0 to 3 hold factory data: No leaves the flash alone, Yes writes.
    prompts_.ExpectMessage("factory calibration data in FLASH", plat::IDNO);
    EXPECT_EQ(Get<PageFn>("VRN_SaveEESetup")(1), 0);
    prompts_.ExpectMessage("factory calibration data in FLASH", plat::IDYES);
    ASSERT_EQ(Get<PageFn>("VRN_SaveEESetup")(1), 1);

    // Power cycle: the copy and the board service go, the flash stays.
    UnloadAndDiscard();
    EXPECT_EQ(InitFromFlash(1), 1);
    EXPECT_FLOAT_EQ(IntegrationTime(), saved);
    EXPECT_EQ(Get<CountFn>("VRN_GetAvgSamples")(), 3);
    // Bit 15 skips the flash: the setup file again.
    UnloadAndDiscard();
    EXPECT_EQ(InitFromFlash(int16_t(0x8001)), 0);
    EXPECT_FLOAT_EQ(IntegrationTime(), 0.1f);

    // A save whose erase or programming fails says so; the page keeps the image it had.
    for (int fault : {varnel::kFaultFlashErase, varnel::kFaultFlashProgram}) {
        SCOPED_TRACE(fault);
        ChangeTime(0.5f);
        Inject(fault);
        prompts_.ExpectMessage("factory calibration data in FLASH", plat::IDYES);
        EXPECT_EQ(Get<PageFn>("VRN_SaveEESetup")(1), 0);
        Inject(varnel::kFaultNone);
        ASSERT_EQ(Get<PageFn>("VRN_LoadEESetup")(1), 1);
        EXPECT_FLOAT_EQ(IntegrationTime(), saved);
    }
    // Page 0 goes with the information block at address 0; flags above 5 take it.
    ChangeTime(0.3f);
    const float page0 = IntegrationTime();
    prompts_.ExpectMessage("factory calibration data in FLASH", plat::IDYES);
    ASSERT_EQ(Get<PageFn>("VRN_SaveEESetup")(0), 1);
    UnloadAndDiscard();
    EXPECT_EQ(InitFromFlash(6), 1);
    EXPECT_FLOAT_EQ(IntegrationTime(), page0);
    ASSERT_EQ(Get<PageFn>("VRN_LoadEESetup")(1), 1);
    EXPECT_FLOAT_EQ(IntegrationTime(), saved);

    // This generation keeps pages 1 to 5 at one address: page 4 reads the image saved as page 1.
    ChangeTime(0.5f);
    ASSERT_EQ(Get<PageFn>("VRN_LoadEESetup")(4), 1);
    EXPECT_FLOAT_EQ(IntegrationTime(), saved);
    // A page number outside the six is refused and changes nothing.
    ChangeTime(0.5f);
    const float before = IntegrationTime();
    EXPECT_EQ(Get<PageFn>("VRN_LoadEESetup")(6), 0);
    EXPECT_FLOAT_EQ(IntegrationTime(), before);
}

}  // namespace
}  // namespace vrn32nt::testing
