#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"

// The USB reading thread of a unit without the third pipe fills the frame buffers on its own: while it runs
// the acquisition steps take no frame of their own, so no frame is written from two threads while the
// pipeline reads it (the thread test set runs this under ThreadSanitizer). Once it has ended the steps read
// again.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";

class UsbReadingThreadRoad : public LoadedCopy {};

TEST_F(UsbReadingThreadRoad, StepsTakeNoFrameWhileTheReaderRuns) {
    Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\nDetectorType=2\nNumPix=256\nNoise=0\n");
    Install("SIM1001");
    UnitSetup setup;
    setup.numPix = 256;
    setup.integrationTime = 0.01f;
    setup.triggerMode = 0;  // the board integrates frame after frame on its own: the reader always has one
    WriteUnitSetup(setup, kSetup, kDefaults);
    ASSERT_NE(Load(), nullptr);
    plat::testing::ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDOK);
    std::vector<float> x(kArrayElements), y(kArrayElements);
    int points = 0;
    ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, -1, 0x300), 0);
    Get<int (*)(int)>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    auto convert = Get<ConvertFn>("VRN_Convert");
    char status[256] = "";
    auto step = [&](int16_t force) {
        int ready = 0, count = 0;
        float poll = 0.0f;
        convert(y.data(), nullptr, status, &poll, &ready, x.data(), &count, force);
        return ready;
    };

    int first = 0;
    for (int i = 0; i < 50 && first != 1; ++i) first = step(1);
    ASSERT_EQ(first, 1) << "no frame before the reading thread: " << status;
    ASSERT_NE(Get<intptr_t (*)()>("VRN_StartUSBThread")(), -1);
    for (int i = 0; i < 20; ++i) {
        // Forced: the step would read at once if it read at all.
        EXPECT_EQ(step(1), 0) << "step " << i;
        clock_.Advance(20);  // the unit integrates its frames on the test's clock
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Get<void (*)()>("VRN_EndUSBThread")();

    int ready = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ready != 1 && std::chrono::steady_clock::now() < until) {
        ready = step(1);
        if (ready == 1) break;
        clock_.Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ready, 1) << "no frame once the reading thread ended: " << status;
}

}  // namespace
}  // namespace vrn32::testing
