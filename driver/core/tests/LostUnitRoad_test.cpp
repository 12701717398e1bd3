#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/UnitReconnect.h"

// A USB unit unplugged after its first frame, in the externally triggered board-timed modes (a block of
// frames, averaged or not): the steps that follow give no spectrum, save nothing and cost no waits, and the
// copy treats the unit as no longer connected.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr const char* kSaveBase = "c:\\vrn32\\run.dat";
constexpr int kStepsAfterLoss = 5;

class LostUnitRoad : public LoadedCopy, public ::testing::WithParamInterface<int> {
  protected:
    int SavedFiles() {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(home_ / "c/vrn32")) {
            if (e.path().stem() == "run") ++n;
        }
        return n;
    }
    // Writes the unit's setup, loads the copy, brings the unit up and steps it until its first spectrum.
    void ScanFirstSpectrum(const UnitSetup& setup) {
        WriteUnitSetup(setup, kSetup, kDefaults);
        ASSERT_NE(Load(), nullptr);
        prompts_.AnswerAllMessages(plat::IDOK);
        x_.assign(kArrayElements, 0.0f);
        y_.assign(kArrayElements, 0.0f);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points, -1, 0x300), 0);
        convert_ = Get<ConvertFn>("VRN_Convert");
        Get<int (*)()>("VRN_Retrigger")();
        for (int i = 0; i < 200 && ready_ != 1; ++i) Step();
        ASSERT_EQ(ready_, 1) << status_;
    }
    int16_t Step() { return convert_(y_.data(), nullptr, status_, &poll_, &ready_, x_.data(), &count_, 0); }

    plat::testing::ScriptedPrompt prompts_;
    std::vector<float> x_, y_;
    ConvertFn convert_ = nullptr;
    int ready_ = 0, count_ = 0;
    char status_[256] = "";
    float poll_ = 0.0f;

    void Unplug() {
        auto unit = sim::Instruments::Get().UsbUnit(0);
        auto faults = unit->GetFaults();
        faults.unplugged = true;
        unit->SetFaults(faults);
    }
};

TEST_P(LostUnitRoad, NoSpectrumNoSaveNoWaitAfterTheUnitIsGone) {
    const int mode = GetParam();
    Describe(
        "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nDetectorType=2\nNumPix=256\nNoise=0\nExternalTriggerHz="
        "20\n");
    Install("SIM1001");
    UnitSetup setup;
    setup.numPix = 256;
    setup.integrationTime = 0.01f;
    setup.triggerMode = mode;
    setup.autoSaveFlag = 1;
    setup.saveFileBegin = kSaveBase;
    ScanFirstSpectrum(setup);
    if (HasFatalFailure()) return;
    const int saved = SavedFiles();
    ASSERT_EQ(saved, 1);

    Unplug();
    const uint64_t before = clock_.MonotonicMs();
    for (int i = 0; i < kStepsAfterLoss; ++i) {
        std::fill(y_.begin(), y_.end(), -1.0f);
        ready_ = -1;
        EXPECT_EQ(Step(), 0);
        EXPECT_EQ(ready_, 0) << "step " << i << ": " << status_;
        EXPECT_EQ(y_[10], -1.0f) << "step " << i << " wrote a spectrum";
    }
    EXPECT_EQ(SavedFiles(), saved);
    // No time-outs and no detector-clear waits on a unit that is gone.
    EXPECT_LT(clock_.MonotonicMs() - before, 100u);
    // The copy no longer uses the unit's channels, even when it is plugged in again.
    auto unit = sim::Instruments::Get().UsbUnit(0);
    auto faults = unit->GetFaults();
    faults.unplugged = false;
    unit->SetFaults(faults);
    EXPECT_EQ(Get<int (*)(int16_t)>("VRN_EthernetBenchmark")(1), 0);
}

// A scanning unit whose USB pipes or network connection go away, or whose network link falls silent without
// closing: the steps say that no hardware is connected instead of waiting for a trigger that cannot come,
// and a silent link costs one reply time-out (on the clock in force), not one per command. Once the unit
// answers again the steps take it up and scan it.
TEST_F(LostUnitRoad, ALostConnectionIsReportedInTheStatus) {
    const struct {
        const char* name;
        const char* units;
        bool network;
        bool silent;
    } cases[] = {
        {"usb", "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNumPix=256\n", false, false},
        {"network", "[Unit0]\nInterface=network\nSerialNo=SIM1001\nNumPix=256\nPort=0\n", true, false},
        {"silent network", "[Unit0]\nInterface=network\nSerialNo=SIM1001\nNumPix=256\nPort=0\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Describe(c.units);
        auto unit = sim::Instruments::Get().Units().at(0);
        uint32_t port = 1234;
        if (c.network) {
            const auto listening = sim::Instruments::Get().ListeningPort(unit);
            ASSERT_TRUE(listening);
            port = *listening;
        }
        Install("SIM1001", 4, c.network, port);
        UnitSetup setup;
        setup.numPix = 256;
        setup.integrationTime = 0.01f;
        ready_ = 0;
        ScanFirstSpectrum(setup);
        if (HasFatalFailure()) return;

        auto faults = unit->GetFaults();
        (c.silent ? faults.missingReplies : faults.unplugged) = true;
        unit->SetFaults(faults);
        // Time moves on while the steps wait.
        std::atomic<bool> stepping{true};
        std::thread ticker([&] {
            while (stepping) {
                clock_.Advance(50);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto realBefore = std::chrono::steady_clock::now();
        for (int i = 0; i < kStepsAfterLoss; ++i) {
            std::strcpy(status_, "Waiting for software to trigger ...");
            Step();
            EXPECT_EQ(ready_, 0);
        }
        stepping = false;
        ticker.join();
        EXPECT_STREQ(status_, "No Hardware Connected.");
        EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::milliseconds(kNetworkReplyTimeoutMs));
        faults.unplugged = faults.missingReplies = false;
        unit->SetFaults(faults);
        // The unit answers again: the next look finds it, and the steps give spectra as before.
        clock_.Advance(kReconnectPeriodMs);
        ready_ = 0;
        for (int i = 0; i < 200 && ready_ != 1; ++i) Step();
        EXPECT_EQ(ready_, 1) << status_;
        UnloadAndDiscard();
    }
}

INSTANTIATE_TEST_SUITE_P(BoardTimedTriggeredModes, LostUnitRoad, ::testing::Values(8, 9, 10, 11, 12, 13, 21),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Mode" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vrn32::testing
