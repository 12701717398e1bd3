// The lamp, trigger-input and set-point exports through a loaded driver copy bound to a simulated USB unit.
#include <gtest/gtest.h>

#include <mutex>

#include "LoadedCopy.h"
#include "sim/Board.h"

namespace vrn32 {
namespace {

using VoidFn = void (*)();
using IntFn = int (*)();
using SetCcdTempFn = void (*)(float*, int);

class ControlExports : public testing::LoadedCopy {
  protected:
    void SetUp() override {
        // The copy's board base is 0x310 until a setup says otherwise.
        Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\nBaseAddress=784\n");
        Install("SIM1001");
        ASSERT_NE(Load(), nullptr);
        board = sim::Instruments::Get().UsbUnit(0);
    }
    uint8_t ControlB() {
        std::lock_guard<std::mutex> lock(board->Mutex());
        return board->board().ControlB();
    }
    std::shared_ptr<sim::Unit> board;
};

TEST_F(ControlExports, LampSwitchesTheLampBit) {
    Get<VoidFn>("VRN_LampON")();
    EXPECT_EQ(ControlB() & sim::kBLamp, sim::kBLamp);
    Get<VoidFn>("VRN_LampOFF")();
    EXPECT_EQ(ControlB() & sim::kBLamp, 0);
}

TEST_F(ControlExports, TriggerInputReportsAPulseOnce) {
    auto trigger = Get<IntFn>("VRN_GetTriggerInput");
    EXPECT_EQ(trigger(), 0);
    {
        std::lock_guard<std::mutex> lock(board->Mutex());
        board->board().ExternalTrigger();
    }
    EXPECT_EQ(trigger(), 1);
    EXPECT_EQ(trigger(), 0);
}

TEST_F(ControlExports, SetPointIsKeptAsTheCoolerTakesIt) {
    auto set = Get<SetCcdTempFn>("VRN_SetCCDTemp");
    auto get = Get<void (*)(float*, int*)>("VRN_GetCCDTempCommand");
    set(nullptr, 1);  // ignored
    float t = -5.0f;
    set(&t, 1);
    float back = 0.0f;
    int enable = 0;
    get(&back, &enable);
    EXPECT_EQ(back, -5.0f);  // a board-style unit keeps the value it was given
    EXPECT_EQ(enable, 1);
}

}  // namespace
}  // namespace vrn32
