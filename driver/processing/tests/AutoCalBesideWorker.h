#pragma once
// Both libraries run the same auto-calibration worker: their road tests call, through a loaded copy, the
// exports the program calls that change the unit's layout or settings on the caller's thread while the worker
// runs, with a second thread polling the worker and its settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plat/Module.h"

namespace vrn32::testing {

struct AutoCalCompensation {
    float degK = 0, multiplier = 0;
    int16_t calMode = 0, bgndMode = 0, refMode = 0;
    char refFile[256] = "", binRefFile[256] = "";
    bool operator==(const AutoCalCompensation& o) const {
        return degK == o.degK && multiplier == o.multiplier && calMode == o.calMode &&
               bgndMode == o.bgndMode && refMode == o.refMode && std::string(refFile) == o.refFile &&
               std::string(binRefFile) == o.binRefFile;
    }
};

// The copy's unit after a 64-point pixel calibration and a stored background, its frames stalled by
// `stall(true)` so that the worker, once started, stays in its first frame (of `averages` frames) until it is
// stopped. The worker took the layout when it was started: the layout and the compensation are refused as
// busy until it ends (2,048 points after 64 overran the copy of the stored background), the settings are
// taken, and a second start is refused and writes nothing. `awaitCode` polls the worker to its end.
inline void ExportsBesideAHeldWorker(plat::HMODULE copy, int averages, const std::function<void(bool)>& stall,
                                     const std::function<int()>& awaitCode) {
    auto get = [copy](const char* name) {
        const plat::FARPROC fn = plat::GetProcAddress(copy, name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    };
    using TimeFn = void (*)(float*, float*);
    using SettingsFn = void (*)(int*, float*, float*, int*, int*);
    using SettingsGetFn = void (*)(int*, float*, float*, int*, int*, int*, int*, int*);
    using CompensationFn = void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*);
    const auto changeIntTime = reinterpret_cast<TimeFn>(get("VRN_ChangeIntTime"));
    const auto integrateTime = reinterpret_cast<TimeFn>(get("VRN_GetIntegrateTime"));
    const auto setSettings = reinterpret_cast<SettingsFn>(get("VRN_SetAutoCalSettings"));
    const auto getSettings = reinterpret_cast<SettingsGetFn>(get("VRN_GetAutoCalSettings"));
    const auto changeCompensation = reinterpret_cast<CompensationFn>(get("VRN_ChangeCompensation"));
    const auto getCompensation = reinterpret_cast<CompensationFn>(get("VRN_GetCompensation"));
    const auto status = reinterpret_cast<int (*)(float*, float*, float*, float*, float*, int*)>(
        get("VRN_CalSourceThreadStatus"));
    const auto results =
        reinterpret_cast<void (*)(float*, int*, float*, int*, float*, int*, int*, float*, float*, float*)>(
            get("VRN_GetAutoCalResults"));
    const auto initThreaded = reinterpret_cast<int (*)(int)>(get("VRN_InitCalSourceThreaded"));
    const auto calThreaded = reinterpret_cast<int (*)()>(get("VRN_CalSourceThreaded"));
    const auto calThreadedReserved = reinterpret_cast<int (*)(int)>(get("VRN_CalSourceThreadedRESERVED"));
    const auto changeLayout = [&](int count) {
        std::vector<float> nm(static_cast<size_t>(count));
        std::vector<int16_t> pixels(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            nm[size_t(i)] = 900.0f + 0.42f * float(i), pixels[size_t(i)] = int16_t(i);
        return reinterpret_cast<int (*)(char*, float*, int16_t*, int, int)>(get("VRN_ChangePixelCal"))(
            nullptr, nm.data(), pixels.data(), count, 0);
    };
    const auto livePoints = [&] {
        int n = -1;
        reinterpret_cast<void (*)(int*)>(get("VRN_GetNumPtsLive"))(&n);
        return n;
    };
    using ArrayGetFn = int (*)(int*, int*, int, int*);
    using ArrayLoadFn = int (*)(int*, int, int*);
    using IndexGetFn = int (*)(int16_t*, int*);
    using ShiftFn = float (*)(float, int);
    using ShiftGetFn = void (*)(float*, int*);
    const auto getArray = reinterpret_cast<ArrayGetFn>(get("VRN_GetInternalArray"));
    const auto loadArray = reinterpret_cast<ArrayLoadFn>(get("VRN_LoadInternalArray"));
    const auto getIndex = reinterpret_cast<IndexGetFn>(get("VRN_GetPixelIndexArray"));
    const auto loadIndex = reinterpret_cast<void (*)(int16_t*)>(get("VRN_LoadPixelIndexArray"));
    const auto shiftCal = reinterpret_cast<ShiftFn>(get("VRN_ShiftWavelengthCal"));
    const auto getShift = reinterpret_cast<ShiftGetFn>(get("VRN_GetWavelengthShift"));
    const auto arrayNow = [&](int selector) {
        std::vector<int> values(4096);
        values.resize(size_t(std::max(getArray(values.data(), nullptr, selector, nullptr), 0)));
        return values;
    };
    const auto indexNow = [&] {
        std::vector<int16_t> values(4096);
        values.resize(size_t(std::max(getIndex(values.data(), nullptr), 0)));
        return values;
    };
    // The arrays a routine works against and writes: the live frame, the working wavelength table, the
    // compensation, its stored background and its spectrum.
    const int workedArrays[] = {2, 3, 5, 14, 8};
    const auto loadOnes = [&](int selector) {
        std::vector<int> ones(4096, 0x3f800000);  // 1.0f, bit for bit
        return loadArray(ones.data(), selector, nullptr);
    };
    const auto compensationNow = [&] {
        AutoCalCompensation c;
        getCompensation(&c.degK, &c.multiplier, &c.calMode, &c.bgndMode, &c.refMode, c.refFile, c.binRefFile);
        return c;
    };

    ASSERT_EQ(changeLayout(64), 64);
    int stored = 1;
    setSettings(nullptr, nullptr, nullptr, &averages, &stored);
    float before = 0, poll = 0;
    integrateTime(&before, &poll);
    const AutoCalCompensation compensation = compensationNow();
    stall(true);
    ASSERT_EQ(calThreaded(), 0);
    // The worker has set its calibration settings once its progress moves: its first frame is due.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    float out[5];
    int code = 0;
    while (status(&out[0], &out[1], &out[2], &out[3], &out[4], &code) < 1 &&
           std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(status(&out[0], &out[1], &out[2], &out[3], &out[4], &code), 1);

    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) {
            float out[5];
            int code = 0;
            const int progress = status(&out[0], &out[1], &out[2], &out[3], &out[4], &code);
            EXPECT_TRUE(progress >= 0 && progress < 100) << progress;
            int mode = -1, state = -1;
            getSettings(nullptr, nullptr, nullptr, nullptr, &mode, nullptr, nullptr, &state);
            EXPECT_EQ(mode, 0);
            EXPECT_EQ(state, 1);
            float intTime = 0;
            results(nullptr, nullptr, nullptr, nullptr, &intTime, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const struct {
        const char* name;
        std::function<void()> callAndCheck;
    } rows[] = {
        {"VRN_ChangePixelCal",
         [&] {
             EXPECT_EQ(changeLayout(2048), 0);
             EXPECT_EQ(livePoints(), 64);
         }},
        {"VRN_SetupDualbeam",
         [&] {
             reinterpret_cast<int16_t (*)(int)>(get("VRN_SetupDualbeam"))(1);
             int16_t mode = -1;
             reinterpret_cast<void (*)(int16_t*)>(get("VRN_GetDualbeamMode"))(&mode);
             EXPECT_EQ(mode, 0);
             EXPECT_EQ(livePoints(), 64);
         }},
        {"VRN_ChangeCompensation",
         [&] {
             AutoCalCompensation other = compensation;
             other.degK = compensation.degK + 100.0f;
             other.multiplier = compensation.multiplier + 1.0f;
             changeCompensation(&other.degK, &other.multiplier, &other.calMode, &other.bgndMode,
                                &other.refMode, other.refFile, other.binRefFile);
             EXPECT_EQ(compensationNow(), compensation);
         }},
        {"VRN_LoadInternalArray",
         [&] {
             for (int selector : workedArrays) {
                 const std::vector<int> held = arrayNow(selector);
                 EXPECT_EQ(loadOnes(selector), 0) << selector;
                 EXPECT_EQ(arrayNow(selector), held) << selector;
             }
         }},
        {"VRN_LoadPixelIndexArray",
         [&] {
             const std::vector<int16_t> held = indexNow();
             std::vector<int16_t> reversed(held.rbegin(), held.rend());
             loadIndex(reversed.data());
             EXPECT_EQ(indexNow(), held);
         }},
        {"VRN_ShiftWavelengthCal",
         [&] {
             const std::vector<int> table = arrayNow(3);
             float shift = -1;
             int enable = -1;
             getShift(&shift, &enable);
             EXPECT_EQ(shiftCal(0.5f, 1), shift);
             float after = -1;
             int enabled = -1;
             getShift(&after, &enabled);
             EXPECT_EQ(after, shift);
             EXPECT_EQ(enabled, enable);
             EXPECT_EQ(arrayNow(3), table);
         }},
        {"VRN_ChangeIntTime",
         [&] {
             float requested = 0.05f, t = 0;
             changeIntTime(&requested, &poll);
             integrateTime(&t, &poll);
             EXPECT_NEAR(t, 0.05f, 0.001f);
         }},
        {"VRN_SetAutoCalSettings, VRN_GetAutoCalSettings",
         [&] {
             int warmup = 20000, seven = 7, working = -1;
             setSettings(&warmup, nullptr, nullptr, &seven, nullptr);
             warmup = 0;
             getSettings(&warmup, nullptr, nullptr, nullptr, nullptr, nullptr, &working, nullptr);
             EXPECT_EQ(warmup, 20000);
             EXPECT_EQ(working, 7);
         }},
        {"VRN_SetAutoCalConfig, VRN_GetAutoCalConfig",
         [&] {
             float nzp = 0.2f, read = 0;
             reinterpret_cast<void (*)(int*, float*, float*, float*, float*, float*, int*, int*)>(
                 get("VRN_SetAutoCalConfig"))(nullptr, nullptr, nullptr, nullptr, nullptr, &nzp, nullptr,
                                              nullptr);
             reinterpret_cast<void (*)(int*, float*, float*, float*, float*, float*, int*, float*, float*,
                                       int*)>(get("VRN_GetAutoCalConfig"))(
                 nullptr, nullptr, nullptr, nullptr, nullptr, &read, nullptr, nullptr, nullptr, nullptr);
             EXPECT_FLOAT_EQ(read, 0.2f);
         }},
        {"VRN_InitCalSourceThreaded, VRN_CalSourceThreaded, VRN_CalSourceThreadedRESERVED",
         [&] {
             // Refused; the running routine's mode and stored background stay (the poller looks).
             for (int mode : {0, 1, 2, 3}) EXPECT_EQ(initThreaded(mode), -1) << mode;
             EXPECT_EQ(calThreaded(), -1);
             EXPECT_EQ(calThreadedReserved(1), -1);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.callAndCheck();
    }
    done = true;
    poller.join();

    // Stopped, the worker gives the unit the time it had when the worker set its own; then the layout is the
    // caller's again.
    const int ended = reinterpret_cast<int (*)()>(get("VRN_EndCalSourceThread"))();
    EXPECT_TRUE(ended == 0 || ended == -1) << ended;
    EXPECT_EQ(awaitCode(), -6);
    stall(false);
    float after = 0;
    integrateTime(&after, &poll);
    EXPECT_NEAR(after, before, 0.001f);
    // The arrays, the index and the shift are the caller's again.
    for (int selector : workedArrays) {
        std::vector<int> values = arrayNow(selector);
        EXPECT_EQ(loadArray(values.data(), selector, nullptr), 64) << selector;
    }
    EXPECT_EQ(loadOnes(14), 64);
    EXPECT_EQ(arrayNow(14), std::vector<int>(64, 0x3f800000));
    std::vector<int16_t> index = indexNow();
    ASSERT_EQ(index.size(), 64u);
    std::reverse(index.begin(), index.end());
    loadIndex(index.data());
    EXPECT_EQ(indexNow(), index);
    shiftCal(0.5f, 1);
    float shift = 0;
    int enable = 0;
    getShift(&shift, &enable);
    EXPECT_EQ(shift, 0.5f);
    EXPECT_EQ(enable, 1);
    float nm[2];
    std::memcpy(nm, arrayNow(3).data(), sizeof nm);
    EXPECT_FLOAT_EQ(nm[1], 900.42f + 0.5f);  // the second point of the 64-point calibration, shifted
    EXPECT_EQ(changeLayout(2048), 2048);
    EXPECT_EQ(livePoints(), 2048);
}

}  // namespace vrn32::testing
