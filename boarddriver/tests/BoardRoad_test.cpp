#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "BoardCopy.h"
#include "plat/Events.h"
#include "plat/MessageQueue.h"

// The main road through a loaded copy: the board service brings the simulated board up, the acquisition
// thread delivers processed spectra with their time stamps, and unloading ends it all.
namespace vrn32nt::testing {
namespace {

using TimeStampFn = int (*)(int*, int);
using FileTimeFn = int (*)(plat::FILETIME*, int);
using BufferedFn = int (*)(plat::FILETIME*, int, plat::FILETIME*, int, float*, int*, int*);
using StatusFn = int (*)(int*);
using PauseFn = int (*)();

TEST_F(BoardCopy, DeviceNumberComesFromTheFolderName) {
    struct Case {
        const char* folder;
        int device;
    };
    for (const Case& c : {Case{"Device3", 3}, Case{"Device11", 11}, Case{"Device12", 0}, Case{"X", 0}}) {
        SCOPED_TRACE(c.folder);
        ASSERT_NE(Load(c.folder), nullptr);
        EXPECT_EQ(RunningWord(c.device), 1);
        Unload();
        EXPECT_EQ(RunningWord(c.device), 0);
    }
}

TEST_F(BoardCopy, WithoutTheServiceTheCopyLoadsButReadsNoBoard) {
    ASSERT_NE(Load(), nullptr);
    int running = -1;
    EXPECT_EQ(Get<StatusFn>("VRN_GetDriverStatus")(&running), 0);
    EXPECT_EQ(running, 0);
}

TEST_F(BoardCopy, InitReportsWhoseSetupFileWasLoaded) {
    // The board's identity says SIM1001; the setup file names another unit.
    vrn32::testing::UnitSetup other;
    other.serial = "sim2002";
    EXPECT_EQ(BringUp(other), 2);
}

// The board keeps the set points its 8-bit DAC can hold (0.5 C a code from -60 C) and reports the one it
// holds; the range comes from the copy. A whole bring-up of the board (several seconds under the sanitizers).
TEST_F(BoardCopy, CoolerSetPointIsKeptWithinTheBoardsRange) {
    vrn32::testing::UnitSetup setup;
    setup.tsVer = 3, setup.tsBeta = 0.5, setup.tsOffset = 60.0, setup.tsNumber = 1.0;
    ASSERT_EQ(BringUp(setup), 0);
    float low = 0, high = 0;
    Get<void (*)(float*, float*)>("VRN_GetCCDTempRange")(&low, &high);
    EXPECT_FLOAT_EQ(low, -60.0f);
    EXPECT_FLOAT_EQ(high, 67.5f);
    const struct {
        float typed, held;
    } cases[] = {{-20.25f, -20.25f}, {-100.0f, -60.0f}, {100.0f, 67.5f}, {1e30f, 67.5f}};
    for (const auto& c : cases) {
        float t = c.typed;
        Get<void (*)(float*, int)>("VRN_SetCCDTemp")(&t, 1);
        float back = 0;
        int enable = 0;
        Get<void (*)(float*, int*)>("VRN_GetCCDTempCommand")(&back, &enable);
        EXPECT_EQ(back, c.held) << c.typed;
    }
}

TEST_F(BoardCopy, SerialNumbersCompareWithoutRegardToCase) {
    vrn32::testing::UnitSetup same;
    same.serial = "sim1001";
    EXPECT_EQ(BringUp(same), 0);
}

TEST_F(BoardCopy, AcquisitionThreadDeliversProcessedSpectra) {
    // The setup file of this very board.
    ASSERT_EQ(BringUp(), 0);
    ASSERT_EQ(points_, 2048);
    EXPECT_NEAR(x_[0], 850.42f, 0.01f);

    ASSERT_EQ(ConvertUntilReady(), 2048);
    EXPECT_EQ(status_, "Sample Complete.");
    // Dark level and signal of the simulated board, not the 0.001 of a trace that was never filled.
    EXPECT_GT(*std::max_element(y_.begin(), y_.begin() + 2048), 100.0f);

    // With the board stopped no new spectrum can come: a spectrum is handed out once.
    ASSERT_EQ(Get<PauseFn>("VRN_DriverThreadPause")(), 1);
    char status[64] = "";
    float cycle = 0;
    int ready = -1, count = 0;
    auto convert = Get<ConvertFn>("VRN_Convert");
    convert(y_.data(), nullptr, status, &cycle, &ready, x_.data(), &count, 0);
    EXPECT_EQ(convert(y_.data(), nullptr, status, &cycle, &ready, x_.data(), &count, 0), 0);
    EXPECT_EQ(ready, 0);
    EXPECT_STREQ(status, "Sampling...");
    EXPECT_NEAR(cycle, 0.1f, 1e-4f);

    int running = -1;
    EXPECT_EQ(Get<StatusFn>("VRN_GetDriverStatus")(&running), 1);
    EXPECT_EQ(running, 0);
}

TEST_F(BoardCopy, SpectraCarryTheirFramesTimeStamps) {
    // The board may write its first frames while the bring-up still runs.
    const uint64_t before = clock_.FileTimeNow();
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);

    std::vector<plat::FILETIME> stamps(1000);
    EXPECT_EQ(Get<FileTimeFn>("VRN_Get64BitTimeStamp")(stamps.data(), 1000), 512);
    const uint64_t stamp = (uint64_t(stamps[0].dwHighDateTime) << 32) | stamps[0].dwLowDateTime;
    EXPECT_GT(stamp, before);
    EXPECT_LE(stamp, clock_.FileTimeNow());
    std::vector<int> words(1000);
    EXPECT_EQ(Get<TimeStampFn>("VRN_GetTimeStamp")(words.data(), 1000), 256);
}

TEST_F(BoardCopy, BufferedSpectraSinceATimeComeInOrderWithTheirStamps) {
    ASSERT_EQ(BringUp(), 0);
    plat::FILETIME since{};
    const uint64_t start = clock_.FileTimeNow();
    since.dwLowDateTime = static_cast<plat::DWORD>(start);
    since.dwHighDateTime = static_cast<plat::DWORD>(start >> 32);
    // Let the board write a few frames.
    for (int i = 0; i < 20 && ConvertUntilReady() > 0; ++i) {
    }
    ASSERT_EQ(Get<PauseFn>("VRN_DriverThreadPause")(), 1);
    constexpr int kFrames = 8;
    std::vector<plat::FILETIME> stamps(kFrames);
    std::vector<float> values(size_t(kFrames) * 2048);
    int points = 0, newest = -1;
    const int frames = Get<BufferedFn>("VRN_GetBufferedSpectraAbsolute")(
        &since, kFrames, stamps.data(), static_cast<int>(values.size()), values.data(), &points, &newest);
    ASSERT_GT(frames, 1);
    EXPECT_LE(frames, kFrames);
    EXPECT_EQ(points, 2048);
    EXPECT_GE(newest, 0);
    uint64_t previous = start;
    for (int i = 0; i < frames; ++i) {
        const uint64_t t = (uint64_t(stamps[i].dwHighDateTime) << 32) | stamps[i].dwLowDateTime;
        EXPECT_GT(t, previous) << i;
        previous = t;
        EXPECT_GT(*std::max_element(values.begin() + i * 2048, values.begin() + (i + 1) * 2048), 100.0f);
    }

    // A time later than every stamp gives nothing and writes nothing.
    const uint64_t later = clock_.FileTimeNow() + 10'000'000'000ULL;
    since.dwLowDateTime = static_cast<plat::DWORD>(later);
    since.dwHighDateTime = static_cast<plat::DWORD>(later >> 32);
    std::fill(values.begin(), values.end(), -1.0f);
    EXPECT_EQ(Get<BufferedFn>("VRN_GetBufferedSpectraAbsolute")(&since, kFrames, stamps.data(),
                                                                 static_cast<int>(values.size()), values.data(),
                                                                 &points, &newest),
              0);
    EXPECT_EQ(values[0], -1.0f);
}

TEST_F(BoardCopy, StoredFramesStayDistinctWhileTheLiveSpectrumAverages) {
    vrn32::testing::UnitSetup averaging;
    averaging.averageFlag = 1;
    averaging.avgSamples = 4;
    // Read before the run starts: on a busy machine the thread may have averaged most of two spectra before
    // the clock could be read after VRN_Init, leaving too few frames later than it.
    plat::FILETIME since{};
    const uint64_t start = clock_.FileTimeNow();
    since.dwLowDateTime = static_cast<plat::DWORD>(start);
    since.dwHighDateTime = static_cast<plat::DWORD>(start >> 32);
    ASSERT_EQ(BringUp(averaging), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    ASSERT_EQ(Get<PauseFn>("VRN_DriverThreadPause")(), 1);
    constexpr int kFrames = 6;
    std::vector<plat::FILETIME> stamps(kFrames);
    std::vector<float> values(size_t(kFrames) * 2048);
    int points = 0, newest = -1;
    const int frames = Get<BufferedFn>("VRN_GetBufferedSpectraAbsolute")(
        &since, kFrames, stamps.data(), static_cast<int>(values.size()), values.data(), &points, &newest);
    ASSERT_GE(frames, 4);
    // Each frame is its own spectrum (the board's noise differs), never the average of the live trace.
    for (int i = 1; i < frames; ++i) {
        EXPECT_FALSE(std::equal(values.begin() + (i - 1) * 2048, values.begin() + i * 2048, values.begin() + i * 2048))
            << "frames " << i - 1 << " and " << i << " are copies";
    }
}

TEST_F(BoardCopy, StoredFramesLeaveTheCompletedAverageToConvert) {
    vrn32::testing::UnitSetup averaging;
    averaging.averageFlag = 1;
    averaging.avgSamples = 4;
    plat::FILETIME since{};
    const uint64_t start = clock_.FileTimeNow();
    since.dwLowDateTime = static_cast<plat::DWORD>(start);
    since.dwHighDateTime = static_cast<plat::DWORD>(start >> 32);
    ASSERT_EQ(BringUp(averaging), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    // A completed average waits, not yet collected, when the board stops. The event of the spectrum just
    // collected may come after it was collected: the second event is a later spectrum's.
    const plat::HANDLE frameEvent = plat::OpenEvent(plat::EVENT_ALL_ACCESS, 0, "VRNdevice0event");
    ASSERT_NE(frameEvent, plat::HANDLE(0));
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 2; ++round) {
        plat::ResetEvent(frameEvent);
        while (plat::WaitForSingleObject(frameEvent, 0) != plat::WAIT_OBJECT_0 &&
               std::chrono::steady_clock::now() < bound) {
            plat::Sleep(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    const bool completed = plat::WaitForSingleObject(frameEvent, 0) == plat::WAIT_OBJECT_0;
    plat::CloseHandle(frameEvent);
    ASSERT_TRUE(completed);
    ASSERT_EQ(Get<PauseFn>("VRN_DriverThreadPause")(), 1);

    constexpr int kFrames = 8;
    std::vector<plat::FILETIME> stamps(kFrames);
    std::vector<float> values(size_t(kFrames) * 2048);
    int points = 0, newest = -1;
    const int frames = Get<BufferedFn>("VRN_GetBufferedSpectraAbsolute")(
        &since, kFrames, stamps.data(), static_cast<int>(values.size()), values.data(), &points, &newest);
    ASSERT_GE(frames, 4);
    // The average is still there to collect, and it is the average, not the last stored frame.
    ASSERT_EQ(ConvertUntilReady(), 2048);
    EXPECT_FALSE(std::equal(y_.begin(), y_.begin() + 2048, values.begin() + (frames - 1) * 2048));
    EXPECT_GT(*std::max_element(y_.begin(), y_.begin() + 2048), 100.0f);
}

TEST_F(BoardCopy, TimerWindowCountsCompletedSpectraUnderItsDecoratedName) {
    using TimerEnableFn = void (*)(int16_t, int16_t*, plat::HWND);
    using BoardAddrFn = void (*)(int16_t*);
    ASSERT_EQ(BringUp(), 0);
    // A caller that binds plain names finds neither.
    EXPECT_EQ(plat::GetProcAddress(module_, "VRN_TimerEnable"), nullptr);
    EXPECT_EQ(plat::GetProcAddress(module_, "VRN_GetBoardAddr"), nullptr);
    int16_t address = 0;
    Get<BoardAddrFn>("_Z16VRN_GetBoardAddrPs")(&address);
    EXPECT_EQ(address, kBoardAddress);

    auto enable = Get<TimerEnableFn>("_Z15VRN_TimerEnablesPsPN4plat12WindowObjectE");
    int16_t counter = -1;
    enable(1, &counter, nullptr);
    EXPECT_EQ(counter, 0);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counter < 3 && std::chrono::steady_clock::now() < bound) {
        plat::PumpMessages(5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GE(counter, 3);
    enable(0, &counter, nullptr);
    const int16_t stopped = counter;
    plat::PumpMessages(200);
    EXPECT_EQ(counter, stopped);
}

TEST_F(BoardCopy, AutoSaveNumbersAFilePerCompletedSpectrum) {
    WriteBoardSetup();
    const std::string file = home_ / "c/vrn32/unit.stp";
    std::string text = plat::testing::ReadTextFile(file);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"AutoSaveFlag=", "1"},
                                     {"SaveFileIntvl=", "0"},
                                     {"SaveFileBegin=", "c:\\vrn32\\auto.dat"}}) {
        const size_t at = text.find("\n" + key);
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = text.find('\r', at + 1);
        text.replace(at + 1 + key.size(), end - at - 1 - key.size(), value);
    }
    plat::testing::WriteTextFile(file, text);
    ASSERT_EQ(BringUp({}, false), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    ASSERT_EQ(Get<PauseFn>("VRN_DriverThreadPause")(), 1);
    // The base name's extension becomes the file's number, from 000 on.
    const std::filesystem::path folder = home_ / "c/vrn32";
    EXPECT_TRUE(std::filesystem::exists(folder / "auto.000"));
    EXPECT_TRUE(std::filesystem::exists(folder / "auto.001"));
    const std::string saved = plat::testing::ReadTextFile((folder / "auto.000").string());
    EXPECT_NE(saved.find("\t"), std::string::npos);
}

TEST_F(BoardCopy, SavedSetupFileBringsTheUnitBackAfterReload) {
    using TimeFn = void (*)(float*, float*);
    using SaveFn = void (*)(char*);
    ASSERT_EQ(BringUp(), 0);
    float t = 0.25f, cycle = 0;
    Get<TimeFn>("VRN_ChangeIntTime")(&t, &cycle);
    Get<void (*)(int16_t)>("VRN_SetupAveraging")(3);
    float saved = 0;
    Get<TimeFn>("VRN_GetIntegrateTime")(&saved, &cycle);
    char path[] = "c:\\vrn32\\kept.stp";
    Get<SaveFn>("VRN_SaveSetupFile")(path);
    // The trace of document 0 goes beside it.
    EXPECT_TRUE(std::filesystem::exists(home_ / "c/vrn32/kept.0"));

    UnloadAndDiscard();
    ASSERT_NE(Load(), nullptr);
    ASSERT_EQ(Get<InitFn>("VRN_Init")(path, x_.data(), &points_, 0, kBoardAddress), 0);
    float back = 0;
    Get<TimeFn>("VRN_GetIntegrateTime")(&back, &cycle);
    EXPECT_FLOAT_EQ(back, saved);
    EXPECT_EQ(Get<int (*)()>("VRN_GetAvgSamples")(), 3);
    EXPECT_EQ(points_, 2048);
}

// A setup file and default setup file of the other driver lack this library's SPEC1-3: VRN_Init asks for the
// first, and No ends the load with "Error in Loading SetupFile" and -3.
TEST_F(BoardCopy, SetupFileOfTheOtherDriverAsksAndNoFailsTheInit) {
    vrn32::testing::WriteUnitSetup({}, kSetup, kDefaults);
    prompts_.ExpectMessage("Entry: SPEC1\nNot found", plat::IDNO);
    prompts_.ExpectMessage("Error in Loading SetupFile", plat::IDOK);
    EXPECT_EQ(BringUp({}, false), -3);
}

// A setup that cannot be read as a file (a FIFO; one without the right to read it) is refused by name with -3,
// as a missing one is, instead of a unit running on the defaults file's values.
TEST_F(BoardCopy, UnreadableSetupFileIsRefusedByName) {
    StartService();
    WriteBoardSetup();
    ASSERT_EQ(mkfifo((home_ / "c/vrn32/fifo.stp").c_str(), 0600), 0);
    ASSERT_NE(Load(), nullptr);
    x_.assign(vrn32::kArrayElements, 0.0f);
    prompts_.ExpectMessage("Error in Loading SetupFile c:\\vrn32\\fifo.stp", plat::IDOK);
    EXPECT_EQ(Get<InitFn>("VRN_Init")("c:\\vrn32\\fifo.stp", x_.data(), &points_, 0, kBoardAddress), -3);
}

TEST_F(BoardCopy, UnloadWhileAcquiringEndsTheThreadAndReleasesTheDevice) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    Unload();
    EXPECT_EQ(RunningWord(0), 0);
    // The service was released with the copy: a new copy opens it again and acquires.
    ASSERT_NE(Load(), nullptr);
    ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, 0, kBoardAddress), 0);
    EXPECT_GT(ConvertUntilReady(), 0);
}

TEST_F(BoardCopy, BoardAddressOutsideItsRangeIsRefusedBeforeAnythingLoads) {
    StartService();
    ASSERT_NE(Load(), nullptr);
    std::vector<float> x(vrn32::kArrayElements);
    int points = -7;
    for (int16_t address : {int16_t(511), int16_t(1009)}) {
        EXPECT_EQ(Get<InitFn>("VRN_Init")("c:\\vrn32\\missing.stp", x.data(), &points, 0, address), -2);
    }
    EXPECT_EQ(points, -7);
}

}  // namespace
}  // namespace vrn32nt::testing

namespace vrn32nt::testing {
namespace {

using KineticModeFn = int (*)(const char*, int, int);
using KineticStartFn = int (*)();
using KineticEndFn = int (*)(int);
using KineticStatusFn = int (*)(int*, int*);

TEST_F(BoardCopy, KineticSamplingFillsItsWindowAndWritesTheSeries) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_EQ(Get<KineticModeFn>("VRN_SetKineticMode")("c:\\vrn32\\kinetic.dat", 1, 0), 0);
    int limit = -1, collected = -1;
    EXPECT_EQ(Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit, &collected), 0);
    EXPECT_EQ(limit, 9);  // 1 s over a float 0.1 s
    EXPECT_EQ(Get<KineticStartFn>("VRN_StartKineticSampling")(), 1);
    // The collector ends by itself once the window is full.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit, &collected) == 1 &&
           std::chrono::steady_clock::now() < bound) {
        plat::Sleep(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(collected, 9);
    EXPECT_EQ(Get<KineticEndFn>("VRN_EndKineticSampling")(1), 0);

    const std::vector<uint8_t> bytes = [&] {
        std::ifstream in(home_ / "c/vrn32/kinetic.dat", std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    uint32_t header[3] = {};
    ASSERT_GE(bytes.size(), 24u);
    std::memcpy(header, bytes.data(), 12);
    EXPECT_EQ(header[0], uint32_t(collected));
    EXPECT_EQ(header[2], 2048u);
    EXPECT_EQ(bytes.size(), size_t(2048) * 4 * (collected + 1) + 24);
    float interval = 0, x0 = 0;
    std::memcpy(&interval, bytes.data() + 20, 4);
    std::memcpy(&x0, bytes.data() + 24, 4);
    EXPECT_GT(interval, 0.0f);
    EXPECT_EQ(x0, x_[0]);

    // Acquisition runs again afterwards.
    EXPECT_GT(ConvertUntilReady(), 0);
}

TEST_F(BoardCopy, KineticSamplingStoppedWithoutSavingWritesNoFile) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_EQ(Get<KineticModeFn>("VRN_SetKineticMode")("c:\\vrn32\\kinetic.dat", 60, 0), 0);
    EXPECT_EQ(Get<KineticStartFn>("VRN_StartKineticSampling")(), 1);
    EXPECT_EQ(Get<KineticEndFn>("VRN_EndKineticSampling")(0), 0);
    EXPECT_FALSE(std::filesystem::exists(home_ / "c/vrn32/kinetic.dat"));
    int limit = 0, collected = 0;
    EXPECT_EQ(Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit, &collected), 0);
    EXPECT_GT(ConvertUntilReady(), 0);
}

// A series that fills its window into a file that cannot be made is said once, naming the file, by the status
// call that learns the series is over - on the caller's thread, never by the collector, which a caller may be
// waiting for - and the acquisition runs again.
TEST_F(BoardCopy, KineticSeriesThatCannotBeSavedIsSaidOnceByTheCallThatLearnsItIsOver) {
    ASSERT_EQ(BringUp(), 0);
    // A file in place of the folder: the series' file cannot be made.
    std::ofstream(home_ / "afile") << "the user's own";
    const std::string file = home_ / "afile/kinetic.dat";
    ASSERT_EQ(Get<KineticModeFn>("VRN_SetKineticMode")(file.c_str(), 1, 0), 0);
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Unable to save " + file + ": ");
    EXPECT_EQ(Get<KineticStartFn>("VRN_StartKineticSampling")(), 1);
    int limit = -1, collected = -1;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit, &collected) == 1 &&
           std::chrono::steady_clock::now() < bound) {
        EXPECT_TRUE(prompts.Seen().empty()) << "said while the series runs";
        plat::Sleep(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    prompts.VerifyAllShown();
    EXPECT_GE(collected, 9);
    // Said once: the calls after it say nothing again.
    EXPECT_EQ(Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit, &collected), 0);
    EXPECT_EQ(Get<KineticEndFn>("VRN_EndKineticSampling")(1), 0);
    EXPECT_EQ(prompts.Seen().size(), 1u);
    EXPECT_EQ(plat::testing::ReadTextFile(home_ / "afile"), "the user's own");
    EXPECT_GT(ConvertUntilReady(), 0);
}

// A wall clock the test sets, back as well as forward, as when the system time is corrected; the frames the
// board writes meanwhile carry the time set.
class SettableWallClock : public plat::ManualClock {
  public:
    uint64_t FileTimeNow() override {
        const uint64_t set = wall_.load();
        return set ? set : ManualClock::FileTimeNow();
    }
    void SetWallTime(uint64_t ticks) { wall_ = ticks; }

  private:
    std::atomic<uint64_t> wall_{0};
};

class KineticClockSetBack : public BoardCopy {
  protected:
    SettableWallClock wall_;
    plat::ScopedClock scopedWall_{wall_};
};

// Waits for what other threads bring about, giving them the processor; the bound only stops a broken copy.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::yield();
    }
    return true;
}

uint64_t Ticks(const plat::FILETIME& t) {
    return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

TEST_F(KineticClockSetBack, SeriesWhoseLastStampIsEarlierKeepsASaneStartAndInterval) {
    const uint64_t before = wall_.FileTimeNow() + 100ULL * 10'000'000;
    const uint64_t after = before - 10ULL * 10'000'000;
    wall_.SetWallTime(before);
    ASSERT_EQ(BringUp(), 0);
    // The ring must hold frames of the old time first.
    ASSERT_GT(ConvertUntilReady(), 0);
    // The ring holds frames of the old time, then two of a time set 10 s back, one step of the board at a
    // time; each step is waited for (the ring's newest slot moves on), so the ring holds exactly what is meant
    // however the threads are scheduled.
    plat::HMODULE service = plat::LoadLibrary("VarnelDrv");
    ASSERT_NE(service, nullptr);
    auto inject = plat::GetProc<varnel::InjectFaultFn>(service, "VARNEL_InjectFault");
    ASSERT_NE(inject, nullptr);
    auto buffered = Get<BufferedFn>("VRN_GetBufferedSpectraAbsolute");
    std::vector<plat::FILETIME> stamps(63);
    std::vector<float> values(size_t(63) * 2048);
    int points = 0, newest = 0;
    // No frame is that late: the call only names the ring's newest slot.
    const auto newestSlot = [&] {
        plat::FILETIME never{0xFFFFFFFFu, 0xFFFFFFFFu};
        buffered(&never, 1, stamps.data(), static_cast<int>(values.size()), values.data(), &points, &newest);
        return newest;
    };
    ASSERT_EQ(inject(0, varnel::kFaultStalledRing), 1);
    wall_.SetWallTime(after);
    for (int step = 0; step < 2; ++step) {
        const int previous = newestSlot();
        ASSERT_EQ(inject(0, varnel::kFaultSingleStep), 1);
        ASSERT_TRUE(Eventually([&] { return newestSlot() != previous; })) << "step " << step;
    }
    plat::FreeLibrary(service);
    // The newest frame is handed out only once a later one is written: the old frames, then one set back.
    const uint64_t t = after - 1;
    plat::FILETIME since{static_cast<plat::DWORD>(t), static_cast<plat::DWORD>(t >> 32)};
    const int frames =
        buffered(&since, 63, stamps.data(), static_cast<int>(values.size()), values.data(), &points, &newest);
    ASSERT_GE(frames, 2);
    EXPECT_EQ(Ticks(stamps[0]), before);
    EXPECT_EQ(Ticks(stamps[frames - 2]), before);
    ASSERT_EQ(Ticks(stamps[frames - 1]), after);

    // The series reaches 15 s back: every frame of the ring.
    ASSERT_EQ(Get<KineticModeFn>("VRN_SetKineticMode")("c:\\vrn32\\kinetic.dat", 1, 15000), 0);
    EXPECT_EQ(Get<KineticStartFn>("VRN_StartKineticSampling")(), 1);
    int limit = 0, collected = 0;
    ASSERT_TRUE(Eventually([&] {
        Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit, &collected);
        return collected >= frames;
    })) << collected << " of " << frames;
    EXPECT_EQ(Get<KineticEndFn>("VRN_EndKineticSampling")(1), 0);

    const std::vector<uint8_t> bytes = [&] {
        std::ifstream in(home_ / "c/vrn32/kinetic.dat", std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    ASSERT_EQ(bytes.size(), size_t(2048) * 4 * (collected + 1) + 24);
    uint32_t half[2] = {};
    float interval = -1;
    std::memcpy(half, bytes.data() + 12, 8);
    std::memcpy(&interval, bytes.data() + 20, 4);
    // No interval can be told from stamps that run backward: none, and the series starts at its first frame.
    EXPECT_EQ(interval, 0.0f);
    EXPECT_EQ((uint64_t(half[1]) << 32) | half[0], before);
}

// The live grid changed after the set-up, before the start or while the series runs: the file's header always
// describes the frames it holds, and every frame holds a whole spectrum on that axis.
class KineticGrid : public BoardCopy {
  protected:
    // A grid of about 200 points inside the unit's range; its point count.
    int LinearizeTo200Points() {
        float start = x_[100], step = (x_[1000] - x_[100]) / 199.0f;
        float stop = start + 199.0f * step;
        Get<void (*)(int16_t, float*, float*, float*, int)>("VRN_LinearizeLive")(0, &step, &stop, &start, 0);
        char status[2] = {};
        float incr = 0, xstop = 0, xinit = 0;
        int grid = 0;
        Get<void (*)(char*, float*, float*, float*, int*)>("VRN_GetLinearizeLive")(status, &incr, &xstop, &xinit,
                                                                                  &grid);
        gridStart_ = xinit;
        return grid;
    }
    // Board time for the collector to read on.
    static void LetTheBoardRun(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            plat::Sleep(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    std::vector<uint8_t> File() const {
        std::ifstream in(home_ / "c/vrn32/kinetic.dat", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Checks the file against its header; the points per frame and the frames.
    void ExpectWholeFrames(const std::vector<uint8_t>& bytes, uint32_t points, float firstX) {
        ASSERT_GE(bytes.size(), 24u);
        uint32_t header[3] = {};
        std::memcpy(header, bytes.data(), 12);
        EXPECT_EQ(header[2], points);
        ASSERT_GT(header[0], 0u);
        ASSERT_EQ(bytes.size(), size_t(header[2]) * 4 * (header[0] + 1) + 24);
        float x0 = 0;
        std::memcpy(&x0, bytes.data() + 24, 4);
        EXPECT_EQ(x0, firstX);
        std::vector<float> frame(header[2]);
        std::vector<uint32_t> partial;
        for (uint32_t f = 0; f < header[0]; ++f) {
            std::memcpy(frame.data(), bytes.data() + 24 + size_t(header[2]) * 4 * (f + 1), frame.size() * 4);
            if (std::count(frame.begin(), frame.end(), 0.0f) >= 16) partial.push_back(f);
        }
        EXPECT_TRUE(partial.empty()) << partial.size() << " of " << header[0] << " frames partly empty, from "
                                     << partial.front();
    }
    float gridStart_ = 0;
};

TEST_F(KineticGrid, GridSetBetweenSetUpAndStartIsTheSeriesAxis) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_EQ(Get<KineticModeFn>("VRN_SetKineticMode")("c:\\vrn32\\kinetic.dat", 1, 0), 0);
    const int grid = LinearizeTo200Points();
    ASSERT_GT(grid, 150);
    ASSERT_LT(grid, 250);
    EXPECT_EQ(Get<KineticStartFn>("VRN_StartKineticSampling")(), 1);
    int limit = 0, collected = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit, &collected) == 1 &&
           std::chrono::steady_clock::now() < bound)
        LetTheBoardRun(1);
    EXPECT_EQ(Get<KineticEndFn>("VRN_EndKineticSampling")(1), 0);
    ExpectWholeFrames(File(), uint32_t(grid), gridStart_);
}

TEST_F(KineticGrid, GridSetWhileTheSeriesRunsEndsItWithTheFramesOfItsAxis) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_EQ(Get<KineticModeFn>("VRN_SetKineticMode")("c:\\vrn32\\kinetic.dat", 60, 0), 0);
    EXPECT_EQ(Get<KineticStartFn>("VRN_StartKineticSampling")(), 1);
    int limit = 0, collected = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (collected < 2 && std::chrono::steady_clock::now() < bound) {
        Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit, &collected);
        LetTheBoardRun(1);
    }
    ASSERT_GE(collected, 2);
    ASSERT_GT(LinearizeTo200Points(), 150);
    // Frames on the new grid are there to be taken.
    LetTheBoardRun(400);
    EXPECT_EQ(Get<KineticEndFn>("VRN_EndKineticSampling")(1), 0);
    ExpectWholeFrames(File(), uint32_t(points_), x_[0]);
    EXPECT_GT(ConvertUntilReady(), 0);
}

TEST_F(BoardCopy, UnloadDuringKineticSamplingEndsTheCollector) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_EQ(Get<KineticModeFn>("VRN_SetKineticMode")("c:\\vrn32\\kinetic.dat", 60, 0), 0);
    EXPECT_EQ(Get<KineticStartFn>("VRN_StartKineticSampling")(), 1);
    Unload();
    EXPECT_EQ(RunningWord(0), 0);
    EXPECT_FALSE(std::filesystem::exists(home_ / "c/vrn32/kinetic.dat"));
}

}  // namespace
}  // namespace vrn32nt::testing

namespace vrn32nt::testing {
namespace {

using IntFn = int (*)(int);
using VoidIntFn = void (*)(int);
using TriggerFn = void (*)(int16_t*);
using BufferedSpectraFn = int (*)(float*);

TEST_F(BoardCopy, BufferedReadoutGivesEachFrameProcessed) {
    ASSERT_EQ(BringUp(), 0);
    Get<VoidIntFn>("VRN_ChangeReadMode")(0);  // every frame in order
    Get<IntFn>("VRN_BufferFifoData")(1);
    int16_t mode = 1;  // frames summed per readout, kept in the FIFO buffer
    Get<TriggerFn>("VRN_ChangeTriggerMode")(&mode);
    ASSERT_GT(ConvertUntilReady(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);  // a whole readout taken in the new mode
    std::vector<float> out(size_t(512) * 2048, -1.0f);
    const int frames = Get<BufferedSpectraFn>("VRN_GetBufferedSpectra")(out.data());
    ASSERT_GT(frames, 1);
    for (int i = 0; i < frames; ++i)
        EXPECT_GT(*std::max_element(out.begin() + i * 2048, out.begin() + (i + 1) * 2048), 100.0f) << i;
    EXPECT_EQ(out[size_t(frames) * 2048], -1.0f);
    // The frames the board wrote one after the other, though the ring may have lapped the reader meanwhile.
    std::vector<int> words(frames, -1);
    ASSERT_EQ(Get<int (*)(int*, int)>("VRN_GetTimeStamp")(words.data(), frames), frames);
    for (int i = 1; i < frames; ++i) EXPECT_EQ(words[i], (words[i - 1] + 1) & 0xFFFF) << i;
}

}  // namespace
}  // namespace vrn32nt::testing

namespace vrn32nt::testing {
namespace {

TEST_F(BoardCopy, NewestOnlyReadoutOfSeveralFramesEndsAtTheNewestFrame) {
    ASSERT_EQ(BringUp(), 0);
    int16_t mode = 1;  // 32 frames summed per readout
    Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
    ASSERT_GT(ConvertUntilReady(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    std::vector<int> words(256, -1);
    ASSERT_EQ(Get<int (*)(int*, int)>("VRN_GetTimeStamp")(words.data(), 256), 256);
    // The frames of one readout, in the order the board wrote them: no frame of the ring's previous lap.
    for (int i = 1; i < 32; ++i) EXPECT_EQ(words[i], (words[i - 1] + 1) & 0xFFFF) << i;
}

}  // namespace
}  // namespace vrn32nt::testing

namespace vrn32nt::testing {
namespace {

TEST_F(BoardCopy, PaddleCountsAsEnabledWhenItAnswers) {
    for (int present : {0, 1}) {
        Describe("[Unit0]\nInterface=port\n[Paddle]\nPresent=" + std::to_string(present) + "\nUnit=0\n");
        ASSERT_NE(Load(), nullptr);
        EXPECT_EQ(Get<int (*)(int)>("VRN_InitPaddle")(1) != 0, present == 1);
        EXPECT_EQ(Get<int (*)(int)>("VRN_OutputPaddle")('5') != 0, present == 1);
        Unload();
    }
}

}  // namespace
}  // namespace vrn32nt::testing
