#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "BoardCopy.h"
#include "plat/Profile.h"
#include "varneldrv.h"
#include "vrndevicemem.h"

// What the board service can do wrong, injected into the stand-in while a copy acquires: each ends in the
// failure the library gives for it, within its time-out, and nothing hangs.
namespace vrn32nt::testing {
namespace {

using PauseFn = int (*)();
using StatusFn = int (*)(int*);
using ReadModeFn = void (*)(int);
using BufferedFn = int (*)(plat::FILETIME*, int, plat::FILETIME*, int, float*, int*, int*);
using ConvertExFn = int (*)(float*, float*, char*, float*, int*, float*, int*, int, int*, int);

class FaultRoad : public BoardCopy {
  protected:
    static void Inject(int fault) { InjectFault(fault); }
    // The sequence number of the newest frame the service wrote into board 0's ring.
    static uint32_t RingWriteIndex() {
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem");
        plat::HMODULE service = plat::LoadLibrary("VarnelDrv");
        EXPECT_TRUE(memory && service);
        if (!memory || !service) return 0;
        plat::GetProc<VrndevGetSharedMemFn>(memory, "VRNDEV_GetSharedMem")(block.data());
        uint32_t header = 0;
        std::memcpy(&header, block.data() + varnel::kDmbRingHeader, 4);
        uint8_t* word = plat::GetProc<varnel::RingAreaFn>(service, "VARNEL_RingArea")() + header +
                        varnel::kRhWriteIndex;
        const uint32_t index = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(word)).load();
        plat::FreeLibrary(service);
        plat::FreeLibrary(memory);
        return index;
    }
    // One VRN_ConvertEx call; a spectrum handed out leaves the sequence word of its frame in taken_.
    int TakeSpectrum() {
        char status[64] = "";
        float cycle = 0;
        int ready = 0, count = 0, sequence = -1;
        const int got = Get<ConvertExFn>("VRN_ConvertEx")(y_.data(), nullptr, status, &cycle, &ready, x_.data(),
                                                          &count, 0, &sequence, 1);
        status_ = status;
        if (got == 1) taken_ = sequence;
        return got;
    }
    // Spectra until `done` holds, at ConvertUntilReady's pace; false on a bound that only stops a broken copy.
    template <typename Done>
    bool ConvertUntil(Done&& done) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= bound) return false;
            plat::Sleep(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // The thread may still hold frames the board wrote before the fault, and on a busy machine hand them out
    // late: take spectra until the one made from the ring's newest frame came out. The thread then has
    // nothing left to take, however long it was kept from running.
    bool DrainUpTo(uint32_t newestFrame) {
        const int word = static_cast<int>(newestFrame & 0xFFFF);
        return ConvertUntil([&] {
            TakeSpectrum();
            return taken_ == word;
        });
    }
    // Spectra VRN_ConvertEx hands out over `ticks` milliseconds of board time.
    int SpectraWithin(int ticks) {
        int spectra = 0;
        for (int i = 0; i < ticks; ++i) {
            spectra += TakeSpectrum();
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

    int taken_ = -1;  // sequence word of the frame of the spectrum last handed out
};

TEST_F(FaultRoad, StalledRingLeavesTheSpectrumSamplingAndTheBoardStillStops) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_TRUE(ConvertUntil([&] { return TakeSpectrum() == 1; }));
    Inject(varnel::kFaultStalledRing);
    const uint32_t stalledAt = RingWriteIndex();
    ASSERT_TRUE(DrainUpTo(stalledAt));
    EXPECT_EQ(SpectraWithin(500), 0);
    EXPECT_EQ(status_, "Sampling...");
    EXPECT_EQ(RingWriteIndex(), stalledAt);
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
    // The lapped reader still gets frames, no more than it asks for, oldest first.
    ASSERT_EQ(Get<PauseFn>("VRN_DriverThreadPause")(), 1);
    plat::FILETIME since{};
    std::vector<plat::FILETIME> stamps(256);
    std::vector<float> values(size_t(256) * 2048);
    int points = 0, newest = -1;
    const int frames = Get<BufferedFn>("VRN_GetBufferedSpectraAbsolute")(
        &since, 256, stamps.data(), static_cast<int>(values.size()), values.data(), &points, &newest);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 256);
    for (int i = 1; i < frames; ++i) {
        const uint64_t a = (uint64_t(stamps[i - 1].dwHighDateTime) << 32) | stamps[i - 1].dwLowDateTime;
        const uint64_t b = (uint64_t(stamps[i].dwHighDateTime) << 32) | stamps[i].dwLowDateTime;
        EXPECT_LE(a, b) << i;
    }
}

TEST_F(FaultRoad, ServiceGoneFailsTheRequestsWithinTheirTimeOut) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_TRUE(ConvertUntil([&] { return TakeSpectrum() == 1; }));
    Inject(varnel::kFaultServiceGone);
    const uint32_t goneAt = RingWriteIndex();
    ASSERT_TRUE(DrainUpTo(goneAt));
    EXPECT_EQ(SpectraWithin(300), 0);
    EXPECT_EQ(RingWriteIndex(), goneAt);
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

// The shared block names where in the service's ring area the board's ring and its header lie. A block that
// names a place outside the area, or one the ring's words cannot be read at, leaves the copy loaded and its
// requests answered, but nothing is read from the ring: no spectrum, no buffered frame, no crash.
struct RingPlaceRow {
    const char* what;
    size_t field;    // the block's field for board 0
    uint32_t value;  // written over what the service published
};

TEST_F(FaultRoad, RingPlacedOutsideTheServiceAreaIsNotRead) {
    const RingPlaceRow rows[] = {
        {"ring base far beyond the area", varnel::kDmbRingBase, 0xFFFFF000u},
        {"ring header far beyond the area", varnel::kDmbRingHeader, 0xFFFFF000u},
        {"ring base off its word boundary", varnel::kDmbRingBase, 0x2Bu},
        {"ring far longer than the area", varnel::kDmbRingBytes, 0x7FFFF000u},
    };
    StartService();
    WriteBoardSetup();
    for (const RingPlaceRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The service publishes its rings as it opens; the copy reads the block when it loads.
        plat::HMODULE service = plat::LoadLibrary("VarnelDrv");
        ASSERT_NE(service, nullptr);
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem");
        ASSERT_NE(memory, nullptr);
        plat::GetProc<VrndevGetSharedMemFn>(memory, "VRNDEV_GetSharedMem")(block.data());
        std::memcpy(block.data() + row.field, &row.value, 4);
        plat::GetProc<VrndevSetSharedMemFn>(memory, "VRNDEV_SetSharedMem")(block.data());
        plat::FreeLibrary(memory);

        ASSERT_NE(Load(), nullptr);
        int points = 0;
        EXPECT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points, 0, kBoardAddress), 0);
        EXPECT_GT(points, 0);
        EXPECT_EQ(SpectraWithin(200), 0);
        plat::FILETIME since{};
        std::vector<plat::FILETIME> stamps(64);
        std::vector<float> values(size_t(64) * 2048);
        int got = -1, newest = -1;
        EXPECT_EQ(Get<BufferedFn>("VRN_GetBufferedSpectraAbsolute")(&since, 64, stamps.data(),
                                                                   static_cast<int>(values.size()),
                                                                   values.data(), &got, &newest),
                  0);
        Unload();
        // The next row starts from the block as the service publishes it.
        plat::FreeLibrary(service);
    }
}

// A FIFO size far beyond any board's, from a setup file, counts frames in 64 bits and is kept to the largest
// frame store, as the other driver keeps it: the copy comes up and acquires.
TEST_F(FaultRoad, HugeFifoSizeFromTheSetupIsKeptToTheLargestStore) {
    StartService();
    WriteBoardSetup();
    for (const char* size : {"4194304", "2147483647", "-5"}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(plat::WritePrivateProfileString("ReadOnly", "FifoSizeK", size, kSetup));
        ASSERT_NE(Load(), nullptr);
        int points = 0;
        ASSERT_GE(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points, 0, kBoardAddress), 0);
        int serial = 0, revision = 0, fifoSizeK = -1, type = 0, pixels = 0;
        Get<int (*)(int*, int*, int*, int*, int*)>("VRN_GetUnitInfo")(&serial, &revision, &fifoSizeK, &type, &pixels);
        EXPECT_GE(fifoSizeK, 0);
        EXPECT_LE(fifoSizeK, vrn32::kMaxFifoSizeK);
        EXPECT_GT(ConvertUntilReady(), 0);
        Unload();
    }
}

}  // namespace
}  // namespace vrn32nt::testing
