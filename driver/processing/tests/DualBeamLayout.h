#pragma once
// Both libraries lay out dual beam through the same routine: their export tests switch it on and off through
// a loaded copy and read the point counts back through the exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plat/Module.h"

namespace vrn32::testing {

// A 64-point pixel calibration from arrays: pixel i at 900 + 0.42 i nm, so the windows are pixels 0..59,
// 60..61 and 62..63 (the first entry and the last five give them). By hand: dual beam on, the sample is the
// first window, 59 - 0 + 1 = 60 points, and all three windows are in use, 60 + 2 + 2 = 64; off, the sample is
// the three windows again, 64 of 64, as the calibration itself laid them out.
inline void DualBeamLayoutThroughExports(plat::HMODULE copy) {
    const auto get = [copy](const char* name) {
        const plat::FARPROC fn = plat::GetProcAddress(copy, name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    };
    constexpr int kPoints = 64;
    std::vector<float> nm(kPoints);
    std::vector<int16_t> pixels(kPoints);
    for (int i = 0; i < kPoints; ++i)
        nm[size_t(i)] = 900.0f + 0.42f * float(i), pixels[size_t(i)] = int16_t(i);
    const auto setupDualbeam = reinterpret_cast<int16_t (*)(int)>(get("VRN_SetupDualbeam"));
    const auto dualbeamMode = reinterpret_cast<void (*)(int16_t*)>(get("VRN_GetDualbeamMode"));
    const auto numPtsLive = reinterpret_cast<void (*)(int*)>(get("VRN_GetNumPtsLive"));
    const auto internalArray = reinterpret_cast<int (*)(int*, int*, int, int*)>(get("VRN_GetInternalArray"));
    ASSERT_EQ(reinterpret_cast<int (*)(char*, float*, int16_t*, int, int)>(get("VRN_ChangePixelCal"))(
                  nullptr, nm.data(), pixels.data(), kPoints, 0),
              kPoints);
    const struct {
        int flag;
        int16_t mode;
        int live, used;
    } steps[] = {{0, 0, 64, 64}, {1, 1, 60, 64}, {0, 0, 64, 64}, {1, 1, 60, 64}};
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << "VRN_SetupDualbeam(" << step.flag << ")");
        EXPECT_EQ(setupDualbeam(step.flag), 0);
        int16_t mode = -1;
        dualbeamMode(&mode);
        EXPECT_EQ(mode, step.mode);
        int live = -1, used = -1;
        numPtsLive(&live);
        EXPECT_EQ(live, step.live);
        internalArray(nullptr, &used, 0, nullptr);
        EXPECT_EQ(used, step.used);
    }
}

}  // namespace vrn32::testing
