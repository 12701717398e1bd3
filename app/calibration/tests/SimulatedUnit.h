#pragma once
// A simulated USB unit installed the way a fresh machine gets it, its driver copy bound by name into a device
// table as the program binds it, brought up from the installed setup on a manual clock.
#include <gtest/gtest.h>

#include <vector>

#include "DeviceMemory.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "plat/Paths.h"

namespace calibration::testing {

class SimulatedUnit : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
        DriverBindingInputs inputs;
        inputs.libraryPath = plat::ResolvePath("C:\\WINNT\\System32\\drivers\\Device0\\libVRN32.so");
        inputs.interfaceType = 4;
        ASSERT_EQ(BindDeviceDriver(inputs, driver_), 0);
        ASSERT_NE(driver_.VRN_Init, nullptr);
        x_.assign(kPoints, 0.0f);
        int points = 0;
        ASSERT_EQ(driver_.VRN_Init((home_ / "default.stp").c_str(), x_.data(), &points, -1, 0x300), 0);
        ASSERT_EQ(points, kUnitPixels);
        x_.resize(points);
    }
    void TearDown() override {
        UnbindDeviceDriver(driver_);
        DiscardDeviceMemory();
    }
    // A driver's internal array as floats.
    std::vector<float> InternalArray(int number) {
        std::vector<float> values(kPoints);
        int count = 0;
        driver_.VRN_GetInternalArray(reinterpret_cast<int*>(values.data()), &count, number, nullptr);
        values.resize(std::clamp(count, 0, kPoints));
        return values;
    }

    static constexpr int kPoints = 16384;
    // 2048 words a frame, the first the dark word.
    static constexpr int kUnitPixels = 2047;
    plat::testing::TempHome home_;
    plat::ManualClock clock_;
    plat::ScopedClock scopedClock_{clock_};
    DriverTable driver_;
    std::vector<float> x_;
};

}  // namespace calibration::testing
