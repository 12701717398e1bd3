#include <gtest/gtest.h>

#include <chrono>

#include "BoardCopy.h"
#include "varneldrv.h"

// What the board service can do wrong, injected into the stand-in while a copy acquires: each ends in the
// failure the library gives for it, within its time-out, and nothing hangs.
namespace vrn32nt::testing {
namespace {

using PauseFn = int (*)();
using StatusFn = int (*)(int*);
using ReadModeFn = void (*)(int);
using BufferedFn = int (*)(plat::FILETIME*, int, plat::FILETIME*, int, float*, int*, int*);

class FaultRoad : public BoardCopy {
  protected:
    void Inject(int fault) {
        plat::HMODULE service = plat::LoadLibrary("VarnelDrv");
        ASSERT_NE(service, nullptr);
        auto inject = plat::GetProc<varnel::InjectFaultFn>(service, "VARNEL_InjectFault");
        ASSERT_NE(inject, nullptr);
        EXPECT_EQ(inject(0, fault), 1);
        plat::FreeLibrary(service);
    }
    // Spectra VRN_Convert hands out over `ticks` milliseconds of board time.
    int SpectraWithin(int ticks) {
        auto convert = Get<ConvertFn>("VRN_Convert");
        int spectra = 0;
        for (int i = 0; i < ticks; ++i) {
            char status[64] = "";
            float cycle = 0;
            int ready = 0, count = 0;
            spectra += convert(y_.data(), nullptr, status, &cycle, &ready, x_.data(), &count, 0);
            status_ = status;
            plat::Sleep(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return spectra;
    }
    // Real time a call takes.
    template <typename F>
    static double Seconds(F&& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

TEST_F(FaultRoad, StalledRingLeavesTheSpectrumSamplingAndTheBoardStillStops) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    Inject(varnel::kFaultStalledRing);
    SpectraWithin(50);  // a spectrum completed before the stall may still be handed out
    EXPECT_EQ(SpectraWithin(500), 0);
    EXPECT_EQ(status_, "Sampling...");
    // The service itself answers: the stop is acknowledged.
    int paused = -1;
    EXPECT_LT(Seconds([&] { paused = Get<PauseFn>("VRN_DriverThreadPause")(); }), 10.0);
    EXPECT_EQ(paused, 1);
}

TEST_F(FaultRoad, OverflowedRingLosesFramesButTheThreadReadsOn) {
    ASSERT_EQ(BringUp(), 0);
    Get<ReadModeFn>("VRN_ChangeReadMode")(0);  // every frame in order: the reader is lapped
    ASSERT_GT(ConvertUntilReady(), 0);
    Inject(varnel::kFaultOverflow);
    ASSERT_GT(ConvertUntilReady(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    // The ring never gives more frames than it holds, oldest first.
    ASSERT_EQ(Get<PauseFn>("VRN_DriverThreadPause")(), 1);
    plat::FILETIME since{};
    std::vector<plat::FILETIME> stamps(256);
    std::vector<float> values(size_t(256) * 2048);
    int points = 0, newest = -1;
    const int frames = Get<BufferedFn>("VRN_GetBufferedSpectraAbsolute")(
        &since, 256, stamps.data(), static_cast<int>(values.size()), values.data(), &points, &newest);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 64);
    for (int i = 1; i < frames; ++i) {
        const uint64_t a = (uint64_t(stamps[i - 1].dwHighDateTime) << 32) | stamps[i - 1].dwLowDateTime;
        const uint64_t b = (uint64_t(stamps[i].dwHighDateTime) << 32) | stamps[i].dwLowDateTime;
        EXPECT_LE(a, b) << i;
    }
}

TEST_F(FaultRoad, ServiceGoneFailsTheRequestsWithinTheirTimeOut) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    Inject(varnel::kFaultServiceGone);
    // A frame the thread took before the service went may still come out, later on a busy machine.
    for (int drains = 0; drains < 20 && SpectraWithin(50) > 0; ++drains) {
    }
    EXPECT_EQ(SpectraWithin(300), 0);
    int running = -1;
    EXPECT_EQ(Get<StatusFn>("VRN_GetDriverStatus")(&running), 0);
    EXPECT_EQ(running, 0);
    // No acknowledgement ever comes: the pause gives up after its bound and reports failure.
    int paused = -1;
    EXPECT_LT(Seconds([&] { paused = Get<PauseFn>("VRN_DriverThreadPause")(); }), 10.0);
    EXPECT_EQ(paused, 0);
    // Unloading the copy still ends its thread.
    Unload();
    EXPECT_EQ(RunningWord(0), 0);
}

}  // namespace
}  // namespace vrn32nt::testing
