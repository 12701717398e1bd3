#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "BoardCopy.h"
#include "varneldrv.h"

// Settings changed from the caller's threads while the acquisition thread runs: every export that writes or
// reads what the thread uses does so under the device lock (a ThreadSanitizer build reports any that does
// not), and the copy goes on delivering whole spectra.
namespace vrn32nt::testing {
namespace {

TEST_F(BoardCopy, SettingsChangedWhileTheThreadAcquires) {
    ASSERT_EQ(BringUp(), 0);
    ToggleSecondSwitchEveryFrame(0, true);
    ASSERT_GT(ConvertUntilReady(), 0);

    auto changeGain = Get<int (*)(int)>("VRN_ChangeGain");
    auto opticSwitch2 = Get<void (*)(int)>("VRN_OpticSwitch2");
    auto setControlRegs = Get<void (*)(int)>("VRN_SetControlRegs");
    auto lampOn = Get<void (*)()>("VRN_LampON");
    auto lampOff = Get<void (*)()>("VRN_LampOFF");
    auto changeOffset = Get<void (*)(float*)>("VRN_ChangeOffset");
    auto setCcdTemp = Get<void (*)(float*, int)>("VRN_SetCCDTemp");
    auto changeIntTime = Get<void (*)(float*, float*)>("VRN_ChangeIntTime");
    auto showMessages = Get<int (*)(int16_t)>("VRN_ShowMessages");
    auto autoConfigure = Get<int (*)(int)>("VRN_AutoConfigure");
    auto setupAveraging = Get<void (*)(int16_t)>("VRN_SetupAveraging");
    auto miscFlags = Get<int (*)(int*, int*, int*, int*, int*, int*, int*, int*)>("VRN_GetMiscFlags");
    auto avgN = Get<int (*)()>("VRN_GetAvgN");
    auto changeNoBoard = Get<void (*)(int)>("VRN_ChangeNoBoard");
    auto linearizeResponse = Get<int (*)(int)>("VRN_LinearizeResponse");

    std::atomic<bool> stop{false};
    std::thread caller([&] {
        for (int i = 0; i < 40 && !stop; ++i) {
            changeGain(i & 1);
            opticSwitch2(i & 1);
            setControlRegs(0x800001 | ((i & 1) << 8));
            (i & 1) ? lampOn() : lampOff();
            float counts = 1000.0f + float(i);
            changeOffset(&counts);
            float setPoint = -5.0f;
            setCcdTemp(&setPoint, i & 1);
            float t = (i & 1) ? 0.1f : 0.05f, cycle = 0;
            changeIntTime(&t, &cycle);
            showMessages(0);
            autoConfigure(0);
            setupAveraging(int16_t(1 + (i & 1)));
            int g = 0;
            miscFlags(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &g, nullptr);
        }
    });
    // A caller that takes no other lock meanwhile: only the device lock orders it with the thread, which counts
    // the average on every frame and reads the two switches.
    std::thread reader([&] {
        while (!stop) {
            avgN();
            changeNoBoard(0);
            linearizeResponse(0);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    auto updateData = Get<int (*)(float*, float*, float*, int*)>("VRN_UpdateData");
    std::vector<float> x(vrn32::kArrayElements), y(vrn32::kArrayElements);
    int spectra = 0;
    for (int i = 0; i < 4; ++i) {
        if (ConvertUntilReady() > 0) ++spectra;
        float temperature = 0;
        int points = 0;
        updateData(x.data(), y.data(), &temperature, &points);
    }
    stop = true;
    caller.join();
    reader.join();
    EXPECT_EQ(spectra, 4);
    EXPECT_GT(ConvertUntilReady(), 0);
    ToggleSecondSwitchEveryFrame(0, false);
}

}  // namespace
}  // namespace vrn32nt::testing
