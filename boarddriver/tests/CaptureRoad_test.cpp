#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BoardCopy.h"
#include "plat/Profile.h"

// Background capture through a loaded copy: the prompt, the settling on the acquisition thread, the store.
namespace vrn32nt::testing {
namespace {

using VoidFn = void (*)();
using StatusFn = void (*)(int*, int*, int16_t*, int*, int*, int16_t*);

using ShowFn = int (*)(int16_t);

class CaptureRoad : public BoardCopy {
protected:
    int16_t BringUpWithPrompts() {
        WriteBoardSetup();
        // Any drift settles: the second spectrum after the request is stored.
        plat::WritePrivateProfileString("ReadOnly", "NoiseLimit", "1000000", kSetup);
        const int16_t result = BringUp({}, false);
        if (module_) Get<ShowFn>("VRN_ShowMessages")(1);
        return result;
    }
    int16_t BackgroundDone() {
        int16_t refDone = -1, bgDone = -1;
        Get<StatusFn>("VRN_GetRefBgStatus")(nullptr, nullptr, &refDone, nullptr, nullptr, &bgDone);
        return bgDone;
    }
};

TEST_F(CaptureRoad, BackgroundSettlesAndIsStored) {
    ASSERT_EQ(BringUpWithPrompts(), 0);
    prompts_.ExpectMessage("Connect Input to Dark Signal and Press OK").ExpectMessage("mean=");
    Get<VoidFn>("VRN_Acqbg")();
    EXPECT_EQ(BackgroundDone(), 0);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BackgroundDone() == 0 && std::chrono::steady_clock::now() < bound) ConvertUntilReady();
    EXPECT_EQ(BackgroundDone(), 1);
    prompts_.VerifyAllShown();
}

TEST_F(CaptureRoad, SecondRequestCancelsTheFirst) {
    ASSERT_EQ(BringUpWithPrompts(), 0);
    ASSERT_EQ(Get<int (*)()>("VRN_DriverThreadPause")(), 1);
    prompts_.ExpectMessage("Connect Input to Dark Signal and Press OK");
    Get<VoidFn>("VRN_Acqbg")();
    Get<VoidFn>("VRN_Acqbg")();
    EXPECT_EQ(BackgroundDone(), 1);
}

}  // namespace
}  // namespace vrn32nt::testing
