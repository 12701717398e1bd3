#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"
#include "plat/MessageQueue.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "sim/Instruments.h"
#include "sim/Unit.h"

// The main road through a loaded copy: VRN_Init with a setup for a simulated unit, then VRN_Convert steps,
// directly and through the timer window, giving the processed spectrum with its status texts and ready flags.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);
using IntFn = int (*)(int);
using VoidFn = void (*)();

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr int16_t kBoardAddress = 0x300;

struct Step {
    int16_t result = -1;
    int ready = -1;
    float poll = -1.0f;
    int count = 0;
    std::string status;
};

class AcquisitionRoad : public LoadedCopy {
  protected:
    void SetUp() override {
        x_.assign(kArrayElements, 0.0f);
        y_.assign(kArrayElements, 0.0f);
    }
    // `kind`: the installed interface type; 4 a USB instrument, 0 a board on the ports.
    void SetUpUnit(const UnitSetup& setup = UnitSetup{}, const std::string& units = "", uint32_t kind = 4) {
        if (!units.empty()) Describe(units);
        Install(setup.serial, kind);
        WriteUnitSetup(setup, kSetup, kDefaults);
        ASSERT_NE(Load(), nullptr);
        init_ = Get<InitFn>("VRN_Init");
        convert_ = Get<ConvertFn>("VRN_Convert");
    }
    int16_t Init(const char* setup = kSetup, int16_t page = -1, int16_t address = kBoardAddress) {
        return init_(setup, x_.data(), &points_, page, address);
    }
    Step Convert(int16_t noWait = 0) {
        Step s;
        char status[256];
        std::strcpy(status, "unchanged");
        s.result = convert_(y_.data(), nullptr, status, &s.poll, &s.ready, x_.data(), &s.count, noWait);
        s.status = status;
        return s;
    }
    // Unloads the copy and drops the shared device memory, so that the next case installs afresh.
    // Steps until one reports ready, at most `limit` steps.
    Step ConvertUntilReady(int limit = 50) {
        Step s;
        for (int i = 0; i < limit; ++i) {
            s = Convert();
            if (s.ready == 1) break;
        }
        return s;
    }
    // Loads the copy, brings the unit up from its setup and steps it free-running until a spectrum is ready.
    Step ScanFreeRunning() {
        if (!Load()) {
            ADD_FAILURE() << "the copy did not load";
            return Step{};
        }
        init_ = Get<InitFn>("VRN_Init");
        convert_ = Get<ConvertFn>("VRN_Convert");
        EXPECT_EQ(Init(), 0);
        Get<IntFn>("VRN_FreeRunningManual")(1);
        Get<int (*)()>("VRN_Retrigger")();
        return ConvertUntilReady();
    }

    InitFn init_ = nullptr;
    ConvertFn convert_ = nullptr;
    std::vector<float> x_, y_;
    int points_ = 0;
};

TEST_F(AcquisitionRoad, UsbUnitGivesTheProcessedSpectrumStepByStep) {
    SetUpUnit();
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(Init(), 0);
    EXPECT_GT(points_, 1000);
    EXPECT_NEAR(x_[0], 850.42f, 0.01f);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();

    const Step s = ConvertUntilReady();
    ASSERT_EQ(s.ready, 1) << s.status;
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.count, points_);
    EXPECT_EQ(s.status.rfind("Integrating ...  ", 0), 0u) << s.status;
    // The simulated lamp-less frame: dark level plus dark current, well above zero and below saturation.
    double sum = 0.0;
    for (int i = 0; i < s.count; ++i) sum += y_[i];
    EXPECT_GT(sum / s.count, 100.0);
    EXPECT_LT(sum / s.count, 65535.0);
    EXPECT_GE(s.poll, 0.01f);

    // Acquisition goes on: the next result comes without a new trigger.
    EXPECT_EQ(ConvertUntilReady().ready, 1);
}

TEST_F(AcquisitionRoad, TimerWindowAcquiresWhileTheThreadPumpsMessages) {
    SetUpUnit();
    ASSERT_EQ(Init(), 0);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    auto enable = Get<int (*)(int16_t, int, int)>("VRN_TimerEnable");
    ASSERT_NE(enable(1, 0, 0), 0);
    EXPECT_GT(plat::PumpMessages(500), 10);
    enable(0, 0, 0);

    // The timer's steps wrote trace 0 of document 0.
    std::vector<float> x(kArrayElements), y(kArrayElements);
    float temperature = 0.0f;
    int points = 0;
    EXPECT_EQ(Get<int (*)(float*, float*, float*, int*)>("VRN_UpdateData")(x.data(), y.data(), &temperature,
                                                                           &points),
              points_);
    double sum = 0.0;
    for (int i = 0; i < points; ++i) sum += y[i];
    EXPECT_GT(sum / points, 100.0);
    EXPECT_EQ(plat::PumpMessages(100), 0);
}

TEST_F(AcquisitionRoad, AveragingOverFourReportsEachSampleAndReadyOnTheLast) {
    UnitSetup setup;
    setup.averageFlag = 1;
    setup.avgSamples = 4.0f;
    SetUpUnit(setup);
    ASSERT_EQ(Init(), 0);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    // Steps that finish a sample report it; the others show the cycle's "Averaging Sample ..." texts.
    std::vector<Step> samples;
    for (int i = 0; i < 40 && samples.size() < 4; ++i) {
        const Step s = Convert();
        if (s.status.rfind("Integrating Sample", 0) == 0) samples.push_back(s);
    }
    ASSERT_EQ(samples.size(), 4u);
    const char* const texts[] = {"Integrating Sample  2 of  4... ", "Integrating Sample  3 of  4... ",
                                 "Integrating Sample  4 of  4... ", "Integrating Sample 1 of  4... "};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(samples[i].ready, i == 3 ? 1 : 0) << i;
        EXPECT_EQ(samples[i].status.rfind(texts[i], 0), 0u) << samples[i].status;
    }
}

// The main program's road in an internally timed mode: not free-running, it re-arms the unit only when a
// scan starts and after a ready result. Each average of N is made of N new frames of the unit, and a scan
// started after one was dropped mid-average gives its results too.
TEST_F(AcquisitionRoad, AveragedScansAsTheProgramRunsThemTakeNFramesEach) {
    SetUpUnit();
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(Init(), 0);
    Get<IntFn>("VRN_FreeRunningManual")(0);
    auto retrigger = Get<int (*)()>("VRN_Retrigger");
    auto resetAverage = Get<VoidFn>("VRN_ResetAverage");
    auto setupAveraging = Get<void (*)(int16_t)>("VRN_SetupAveraging");
    const auto framesSent = [] {
        const auto unit = sim::Instruments::Get().UsbUnit(0);
        std::lock_guard<std::mutex> lock(unit->Mutex());
        return unit->firmware().FramesSent();
    };
    const auto startScan = [&] {
        retrigger();
        Convert();
        resetAverage();
    };
    // Steps as the scan timer makes them, with the unit's time passing between them.
    const auto stepUntilReady = [&](int limit) {
        Step s;
        for (int i = 0; i < limit && s.ready != 1; ++i) {
            clock_.Advance(static_cast<int64_t>(std::max(s.poll, 0.01f) * 1000));
            s = Convert();
        }
        return s;
    };
    for (int16_t averages : {2, 4, 64}) {
        SCOPED_TRACE(averages);
        resetAverage();
        setupAveraging(averages);
        startScan();
        for (int result = 0; result < 2; ++result) {
            const uint32_t before = framesSent();
            const Step s = stepUntilReady(40 * averages);
            ASSERT_EQ(s.ready, 1) << s.status;
            EXPECT_EQ(s.status.rfind("Integrating Sample 1 of ", 0), 0u) << s.status;
            EXPECT_EQ(framesSent() - before, static_cast<uint64_t>(averages));
            retrigger();  // continuous scanning re-arms after each result
        }
        // Stopped within an average: the next scan starts over.
        stepUntilReady(1);
    }
    resetAverage();
    setupAveraging(1);
    startScan();
    const uint32_t before = framesSent();
    const Step s = stepUntilReady(40);
    ASSERT_EQ(s.ready, 1) << s.status;
    EXPECT_EQ(framesSent() - before, 1u);
    // A single scan re-arms nothing after its result: a step now finds no frame and does not wait for one.
    const uint64_t start = plat::CurrentClock().MonotonicMs();
    EXPECT_EQ(Convert().ready, 0);
    EXPECT_LT(plat::CurrentClock().MonotonicMs() - start, 100u) << "the step waited on the unit";
}

TEST_F(AcquisitionRoad, WithoutABoardThePipelineRunsEveryStep) {
    SetUpUnit();
    ASSERT_EQ(Init(), 0);
    Get<void (*)(int)>("VRN_ChangeNoBoard")(1);
    // No integration was ever started, yet every step processes and completes a result.
    for (int i = 0; i < 3; ++i) {
        const Step s = Convert();
        EXPECT_EQ(s.ready, 1);
        EXPECT_EQ(s.count, points_);
    }
}

TEST_F(AcquisitionRoad, BoardAddressOutOfRangeTouchesNothing) {
    SetUpUnit();
    plat::testing::ScriptedPrompt prompts;
    for (int16_t bad : {0x1FF, 0x3F1}) EXPECT_EQ(Init(kSetup, -1, bad), -2) << bad;
    for (int16_t good : {0x200, 0x3F0}) EXPECT_EQ(Init(kSetup, -1, good), 0) << good;
}

// A setup that is missing, or that cannot be read as a file (no right to read it, a FIFO), is refused by name
// with -3: the unit never runs on the defaults file's values with the setup's companion arrays.
TEST_F(AcquisitionRoad, MissingOrUnreadableSetupFileFailsWithItsMessage) {
    SetUpUnit();
    const std::string folder = plat::ResolvePath("c:\\vrn32");
    UnitSetup slow;
    slow.integrationTime = 0.5f;
    WriteUnitSetup(slow, "c:\\vrn32\\locked.stp", kDefaults);
    ASSERT_EQ(chmod((folder + "/locked.stp").c_str(), 0), 0);
    ASSERT_EQ(mkfifo((folder + "/fifo.stp").c_str(), 0600), 0);
    const bool lockedReadable = access((folder + "/locked.stp").c_str(), R_OK) == 0;  // as root
    for (const char* setup : {"c:\\vrn32\\missing.stp", "c:\\vrn32\\locked.stp", "c:\\vrn32\\fifo.stp"}) {
        SCOPED_TRACE(setup);
        if (lockedReadable && std::strstr(setup, "locked")) continue;
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        EXPECT_EQ(Init(setup), -3);
        bool seen = false;
        for (const auto& p : prompts.Seen()) {
            if (p.caption == "VRN_Init") {
                EXPECT_EQ(p.text, std::string("Error in Loading SetupFile ") + setup);
                EXPECT_EQ(p.type, 0x2000u);
                seen = true;
            }
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(AcquisitionRoad, SerialOfTheSetupAgainstTheUnitsIdentity) {
    UnitSetup other;
    other.serial = "SIM9999";
    SetUpUnit();
    WriteUnitSetup(other, "c:\\vrn32\\other.stp", kDefaults);
    EXPECT_EQ(Init("c:\\vrn32\\other.stp"), 2);
    EXPECT_EQ(Init(kSetup), 0);
}

TEST_F(AcquisitionRoad, SetupPageInFlashIsPreferredUnlessThePageIsNegative) {
    // A 2048-point image with its arrays needs the large pages of flash version 3.
    UnitSetup setup;
    setup.newFifos = 3;
    SetUpUnit(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNewFIFOs=3\n");
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Get<int16_t (*)(int16_t)>("VRN_SaveEESetup")(4), 1);  // pages 4 and 5 ask nothing
    points_ = 0;
    EXPECT_EQ(Init(kSetup, 4), 1);
    EXPECT_EQ(points_, 2048);
    EXPECT_EQ(Init(kSetup, -1), 0);
}

// A stored setup loaded back switches the lamp on, and the lamp state the captures restore says so, also in
// the probe mode whose set-up leaves the lamp dark.
TEST_F(AcquisitionRoad, LoadedFlashSetupLeavesTheLampOnAndSaysSo) {
    UnitSetup setup;
    setup.newFifos = 3;
    setup.probeMode = 9;
    SetUpUnit(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNewFIFOs=3\n");
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(Init(), 0);
    auto lampOn = [&] {
        int v[8] = {};
        Get<int (*)(int*, int*, int*, int*, int*, int*, int*, int*)>("VRN_GetMiscFlags")(
            v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7);
        return v[5];
    };
    // Stored with the lamp dark: the load switches it on all the same.
    Get<void (*)()>("VRN_LampOFF")();
    ASSERT_EQ(lampOn(), 0);
    ASSERT_EQ(Get<int16_t (*)(int16_t)>("VRN_SaveEESetup")(4), 1);
    ASSERT_EQ(Get<int16_t (*)(int16_t)>("VRN_LoadEESetup")(4), 1);
    EXPECT_EQ(lampOn(), 1);
}

TEST_F(AcquisitionRoad, UnreadableIdentityGivesMinusOne) {
    SetUpUnit(UnitSetup{}, "[Unit0]\nCorruptChecksum=1\n");
    EXPECT_EQ(Init(), -1);
}

double MeanOf(const std::vector<float>& y, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += y[i];
    return sum / std::max(count, 1);
}

struct PathCase {
    const char* name;
    const char* units;
    uint32_t kind;  // installed interface type; 4 = USB instrument, 1 and 2 digital I/O cards
    bool network;
    int nidaqDev;
    int family = 2;
    int numPix = 2048;
};

// The 8255 card as the driver finds it: a register-level digital I/O card (PC-DIO-24) that NI-DAQ reports
// with its port base.
constexpr const char* kAdapterCardUnit =
    "[Unit0]\nInterface=nidaq\nSerialNo=SIM1001\nNidaqDevice=1\nNidaqTypeCode=35\nNidaqBase=0x240\n"
    "DetectorType=1\nNumPix=256\n";

TEST_F(AcquisitionRoad, PacketPathsGiveTheSpectrum) {
    const PathCase cases[] = {
        {"network", "[Unit0]\nInterface=network\nSerialNo=SIM1001\nPort=0\n", 4, true, 0},
        {"usb", "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n", 4, false, 0},
        {"direct board", "[Unit0]\nInterface=port\nSerialNo=SIM1001\nBaseAddress=0x300\n", 0, false, 0},
        // Boards behind a card: the card has no polled readout of family 2, so these carry a 256-pixel family
        // 1 detector.
        {"8255 adapter card", kAdapterCardUnit, 1, false, 1, 1, 256},
        {"NI-DAQ ports",
         "[Unit0]\nInterface=nidaq\nSerialNo=SIM1001\nNidaqDevice=2\nDetectorType=1\nNumPix=256\n", 2, false,
         2, 1, 256},
        {"NI-DAQ ports found by the search",
         "[Unit0]\nInterface=nidaq\nSerialNo=SIM1001\nNidaqDevice=3\nDetectorType=1\nNumPix=256\n", 2, false,
         1, 1, 256},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        Describe(c.units);
        uint32_t port = 1234;
        if (c.network) {
            const auto listening =
                sim::Instruments::Get().ListeningPort(sim::Instruments::Get().Units().at(0));
            ASSERT_TRUE(listening);
            port = *listening;
        }
        Install("SIM1001", c.kind, c.network, port);
        UnitSetup setup;
        setup.nidaqDev = c.nidaqDev;
        setup.family = c.family;
        setup.numPix = c.numPix;
        WriteUnitSetup(setup, kSetup, kDefaults);
        const Step s = ScanFreeRunning();
        EXPECT_EQ(s.ready, 1) << s.status;
        EXPECT_EQ(s.count, points_);
        double sum = 0.0;
        for (int i = 0; i < s.count; ++i) sum += y_[i];
        EXPECT_GT(sum / std::max(s.count, 1), 100.0);
        UnloadAndDiscard();
    }
}

// The program ran once with the device installed as a port board; the installer then made it a
// USB-over-Ethernet unit. The next start drives it as what it now is and gets its spectrum.
TEST_F(AcquisitionRoad, AUnitReinstalledAsANetworkUnitGivesItsSpectrumAtTheNextStart) {
    Describe("[Unit0]\nInterface=network\nSerialNo=SIM1001\nPort=0\n");
    const auto listening = sim::Instruments::Get().ListeningPort(sim::Instruments::Get().Units().at(0));
    ASSERT_TRUE(listening);
    Install("SIM1001", 0);
    ASSERT_NE(Load(), nullptr);
    Unload();

    Install("SIM1001", 4, true, *listening);
    WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
    const Step s = ScanFreeRunning();
    EXPECT_EQ(s.ready, 1) << s.status;
    EXPECT_GT(MeanOf(y_, s.count), 100.0);
}

// Externally triggered shots of a family 1 board behind the 8255 card read through the card: the triggered
// single shot with its polled routine, and the board-timed block shot with the board-timed one. The board's
// registers are not on the ports, which read 0xFF there.
TEST_F(AcquisitionRoad, TriggeredShotsOnTheAdapterCardReadThroughTheCard) {
    const struct {
        const char* name;
        int mode;
    } cases[] = {{"triggered single shot", 3}, {"board-timed block shot", 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Describe(std::string(kAdapterCardUnit) + "ExternalTriggerHz=20\nNoise=0\nReadNoise=0\n");
        Install("SIM1001", 1);
        UnitSetup setup;
        setup.nidaqDev = 1;
        setup.family = 1;
        setup.numPix = 256;
        setup.triggerMode = c.mode;
        WriteUnitSetup(setup, kSetup, kDefaults);
        ASSERT_NE(Load(), nullptr);
        init_ = Get<InitFn>("VRN_Init");
        convert_ = Get<ConvertFn>("VRN_Convert");
        ASSERT_EQ(Init(), 0);
        const Step s = ConvertUntilReady();
        EXPECT_EQ(s.ready, 1) << s.status;
        EXPECT_EQ(s.count, points_);
        // The dark level of the board, far from nothing and from the 0x7FFF words of a floating bus.
        const double mean = MeanOf(y_, s.count);
        EXPECT_GT(mean, 100.0);
        EXPECT_LT(mean, 5000.0);
        UnloadAndDiscard();
    }
}

using RefBgStatusFn = void (*)(float*, float*, int16_t*, float*, float*, int16_t*);

struct CaptureState {
    int16_t refStored = -1, bgStored = -1;
};

TEST_F(AcquisitionRoad, BackgroundThenReferenceStoreAfterTheirSettlingResults) {
    UnitSetup setup;
    setup.calMode = 2;  // percent = 100 * sample / reference
    SetUpUnit(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNoise=0\nReadNoise=0\n");
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(Init(), 0);
    Get<void (*)(int16_t)>("VRN_ShowMessages")(1);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    auto status = Get<RefBgStatusFn>("VRN_GetRefBgStatus");
    auto stored = [&] {
        CaptureState c;
        float a, b, d, e;
        status(&a, &b, &c.refStored, &d, &e, &c.bgStored);
        return c;
    };

    prompts.ExpectMessage("Connect Input to Dark Signal and Press OK");
    Get<VoidFn>("VRN_Acqbg")();
    prompts.VerifyAllShown();
    // Two settling results store nothing; the next one is the background.
    EXPECT_EQ(ConvertUntilReady().ready, 1);
    EXPECT_EQ(ConvertUntilReady().ready, 1);
    EXPECT_EQ(stored().bgStored, 0);
    prompts.ExpectMessage("mean=");
    EXPECT_EQ(ConvertUntilReady().ready, 1);
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().back().caption, "Background Stored");
    EXPECT_EQ(stored().bgStored, 1);

    prompts.ExpectMessage("Connect Input to Reference Signal and Press OK");
    Get<VoidFn>("VRN_Acqref")();
    ConvertUntilReady();
    ConvertUntilReady();
    EXPECT_EQ(stored().refStored, 0);
    prompts.ExpectMessage("mean=");
    ConvertUntilReady();
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().back().caption, "Reference Stored - Connect Input to Sample");
    EXPECT_EQ(stored().refStored, 1);
}

constexpr const char* kQuietUnit = "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNoise=0\nReadNoise=0\n";

// The default unit integrates for the time the driver programs, so the lamp's light stands well above the
// dark.
TEST_F(AcquisitionRoad, LampLightsTheDefaultUnitWellAboveItsDarkLevel) {
    SetUpUnit(UnitSetup{}, kQuietUnit);
    ASSERT_EQ(Init(), 0);
    // The load applies the probe mode, which lights the lamp: the dark is taken with it switched off.
    Get<VoidFn>("VRN_LampOFF")();
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    ConvertUntilReady();
    const Step dark = ConvertUntilReady();
    ASSERT_EQ(dark.ready, 1) << dark.status;
    const double darkMean = MeanOf(y_, dark.count);

    Get<VoidFn>("VRN_LampON")();
    ConvertUntilReady();
    const Step lit = ConvertUntilReady();
    ASSERT_EQ(lit.ready, 1) << lit.status;
    // 0.1 s of the lamp gives several thousand counts over most of the range.
    EXPECT_GT(MeanOf(y_, lit.count), darkMean + 5000.0);
}

TEST_F(AcquisitionRoad, PercentModeReadsHundredWhereTheSampleIsTheReference) {
    UnitSetup setup;
    setup.calMode = 2;  // percent = 100 * sample / reference
    SetUpUnit(setup, kQuietUnit);
    plat::testing::ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDOK);
    ASSERT_EQ(Init(), 0);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    Get<VoidFn>("VRN_Acqbg")();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ConvertUntilReady().ready, 1);
    Get<VoidFn>("VRN_LampON")();
    Get<VoidFn>("VRN_Acqref")();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ConvertUntilReady().ready, 1);

    const Step s = ConvertUntilReady();
    ASSERT_EQ(s.ready, 1) << s.status;
    ASSERT_GT(s.count, 20);
    for (int i = 10; i < s.count - 10; ++i) ASSERT_NEAR(y_[i], 100.0f, 0.5f) << "pixel " << i;
}

TEST_F(AcquisitionRoad, RereferenceStoresTheDarkThenPromptsForTheReference) {
    SetUpUnit();
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(Init(), 0);
    Get<void (*)(int16_t)>("VRN_ShowMessages")(1);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    prompts.ExpectMessage("Connect Input to Dark Signal and Press OK");
    Get<VoidFn>("VRN_Rereference")();
    ConvertUntilReady();
    ConvertUntilReady();
    prompts.ExpectMessage("mean=").ExpectMessage("Connect Input to Reference and Press OK");
    ConvertUntilReady();
    prompts.VerifyAllShown();
    ConvertUntilReady();
    ConvertUntilReady();
    prompts.ExpectMessage("mean=");
    ConvertUntilReady();
    prompts.VerifyAllShown();
    const auto& seen = prompts.Seen();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[1].caption, "Background Stored");
    EXPECT_EQ(seen[2].caption, "Setup Reference");
    EXPECT_EQ(seen[2].type, 0x1040u);
    EXPECT_EQ(seen[3].caption, "Reference Stored - Connect Input to Sample");
}

// Once a setup file is loaded, messages off silences the capture prompts: a re-reference runs unattended.
TEST_F(AcquisitionRoad, WithMessagesOffALoadedSetupCapturesWithoutPrompts) {
    SetUpUnit();
    plat::testing::ScriptedPrompt prompts;  // any prompt fails the test
    ASSERT_EQ(Init(), 0);
    Get<void (*)(int16_t)>("VRN_ShowMessages")(0);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    Get<VoidFn>("VRN_Rereference")();
    for (int i = 0; i < 8; ++i) ConvertUntilReady();
    CaptureState c;
    float a, b, d, e;
    Get<RefBgStatusFn>("VRN_GetRefBgStatus")(&a, &b, &c.refStored, &d, &e, &c.bgStored);
    EXPECT_EQ(c.bgStored, 1);
    EXPECT_EQ(c.refStored, 1);
    EXPECT_TRUE(prompts.Seen().empty());
}

// An auto-configure run ends by itself, within its step budget, and a second run from where the first ended
// keeps the time it found. (Where the run converges is checked in the auto-configure road tests.)
TEST_F(AcquisitionRoad, AutoConfigureEndsAndASecondRunKeepsItsTime) {
    SetUpUnit();
    ASSERT_EQ(Init(), 0);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    auto integrationTime = [&] {
        float t = 0.0f, poll = 0.0f;
        Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&t, &poll);
        return t;
    };
    auto autoConfigure = Get<IntFn>("VRN_AutoConfigure");
    auto run = [&] {
        EXPECT_EQ(autoConfigure(3), 1);
        int frames = 0;
        while (autoConfigure(2) == 1 && frames < 100) {
            EXPECT_EQ(ConvertUntilReady().ready, 1);
            ++frames;
        }
        EXPECT_EQ(autoConfigure(2), 0) << "still running after " << frames << " results";
        return integrationTime();
    };
    const float found = run();
    EXPECT_GT(found, 0.0f);
    EXPECT_FLOAT_EQ(run(), found);
}

TEST_F(AcquisitionRoad, AutoDacBaselineSettlesOrReportsAnUnreachableOffset) {
    {
        SetUpUnit();
        ASSERT_EQ(Init(), 0);
        Get<IntFn>("VRN_FreeRunningManual")(1);
        Get<int (*)()>("VRN_Retrigger")();
        auto dac = Get<IntFn>("VRN_AutoDacBaseline");
        ASSERT_EQ(dac(1), 1);
        for (int frames = 0; dac(2) == 1 && frames < 400; ++frames) ASSERT_EQ(ConvertUntilReady().ready, 1);
        EXPECT_EQ(dac(2), 0);
        // The adjustment ends with the lamp on; its floor is the dark level.
        Get<VoidFn>("VRN_LampOFF")();
        ConvertUntilReady();
        const Step s = ConvertUntilReady();
        ASSERT_GT(s.count, 20);
        const float floor = *std::min_element(y_.begin() + 10, y_.begin() + s.count - 10);
        EXPECT_GT(floor, 0.85f * 2000.0f);
        EXPECT_LT(floor, 1.15f * 2000.0f);
    }
    // A board whose dark level does not follow the offset DAC drives the offset to its limit.
    Unload();
    Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\nDarkBase=20000\nDarkPerDacCount=0\n");
    ASSERT_NE(Load(), nullptr);
    init_ = Get<InitFn>("VRN_Init");
    convert_ = Get<ConvertFn>("VRN_Convert");
    ASSERT_EQ(Init(), 0);
    Get<void (*)(int16_t)>("VRN_ShowMessages")(1);
    Get<IntFn>("VRN_FreeRunningManual")(1);
    Get<int (*)()>("VRN_Retrigger")();
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("LUMO was unable to adjust the signal into\nrange. Check board address.")
        .ExpectMessage("DAC Offset has been changed.", plat::IDNO);
    auto dac = Get<IntFn>("VRN_AutoDacBaseline");
    ASSERT_EQ(dac(1), 1);
    for (int frames = 0; dac(2) == 1 && frames < 400; ++frames) ConvertUntilReady();
    EXPECT_EQ(dac(2), 0);
    prompts.VerifyAllShown();
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_TRUE(prompts.Seen()[0].caption == "Max Range Error" ||
                prompts.Seen()[0].caption == "Min Range Error");
    EXPECT_EQ(prompts.Seen()[0].type, 0x2030u);
    EXPECT_EQ(prompts.Seen()[1].caption, "Instrument Setup");
    EXPECT_EQ(prompts.Seen()[1].type, 0x2033u);
}

// The command-line harness does the same in its own process, on real time.
TEST_F(AcquisitionRoad, HarnessRunsTheUnitFromTheCommandLine) {
    WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
    const std::string output = home_ / "run.txt";
    const std::string command = std::string(VRN32RUN_FILE) + " --library " + VRN32_FILE +
                                " --serial SIM1001" + " --setup 'c:\\vrn32\\unit.stp' --steps 12 > " +
                                output + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << plat::testing::ReadTextFile(output);
    const std::string text = plat::testing::ReadTextFile(output);
    EXPECT_NE(text.find("VRN_Init: 0, 2048 points"), std::string::npos) << text;
    EXPECT_NE(text.find("ready 1"), std::string::npos) << text;
    EXPECT_NE(text.find("2048 points, x 850.420"), std::string::npos) << text;
}

// A direct-port board stores a setup page in its flash through the register path, loads it back, and erases
// the whole chip when the user confirms: the flash then holds nothing, and the page no longer loads.
TEST_F(AcquisitionRoad, PortBoardFlashTakesASetupPageAndIsErasedOnConfirmation) {
    UnitSetup setup;
    setup.newFifos = 3;
    SetUpUnit(setup, "[Unit0]\nInterface=port\nSerialNo=SIM1001\nBaseAddress=0x300\nNewFIFOs=3\n", 0);
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(Init(), 0);
    auto save = Get<int16_t (*)(int16_t)>("VRN_SaveEESetup");
    auto load = Get<int16_t (*)(int16_t)>("VRN_LoadEESetup");
    auto changeTime = Get<void (*)(float*, float*)>("VRN_ChangeIntTime");
    const auto integrationTime = [&] {
        float time = 0.0f, poll = 0.0f;
        Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &poll);
        return time;
    };
    float time = 0.25f, poll = 0.0f;
    changeTime(&time, &poll);
    ASSERT_NEAR(integrationTime(), 0.25f, 0.001f);
    ASSERT_EQ(save(4), 1);
    // The page holds the settings saved, not the ones in force when it is loaded, nor the setup file's.
    time = 0.05f;
    changeTime(&time, &poll);
    EXPECT_EQ(load(4), 1);
    EXPECT_NEAR(integrationTime(), 0.25f, 0.001f);
    EXPECT_EQ(Init(kSetup, 4), 1);
    EXPECT_NEAR(integrationTime(), 0.25f, 0.001f);

    prompts.ExpectMessage("erase the entire existing", plat::IDYES);
    prompts.ExpectMessage("Flash memory erased successfully.");
    EXPECT_EQ(save(1000), 1);
    prompts.VerifyAllShown();
    const auto unit = sim::Instruments::Get().Units().at(0);
    std::vector<uint8_t> flash(128 * 1024);
    {
        std::lock_guard lock(unit->Mutex());
        unit->flash().ReadBlock(0, flash.data(), flash.size());
    }
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), static_cast<long>(flash.size()));
    prompts.AnswerAllMessages(plat::IDOK);
    EXPECT_EQ(load(4), 0);
}

// A flash that fails to erase or program takes no setup page: the save reports failure, the page whose write
// failed (a good page before it) does not load over the settings in force, and the whole-chip erase says its
// result is unknown.
TEST_F(AcquisitionRoad, PortBoardFlashThatFailsKeepsTheSettingsAndSaysSo) {
    UnitSetup setup;
    setup.newFifos = 3;
    SetUpUnit(setup, "[Unit0]\nInterface=port\nSerialNo=SIM1001\nBaseAddress=0x300\nNewFIFOs=3\n", 0);
    plat::testing::ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDOK);
    ASSERT_EQ(Init(), 0);
    auto save = Get<int16_t (*)(int16_t)>("VRN_SaveEESetup");
    auto load = Get<int16_t (*)(int16_t)>("VRN_LoadEESetup");
    const auto unit = sim::Instruments::Get().Units().at(0);
    const auto fail = [&](bool program, bool erase) {
        sim::Faults faults = unit->GetFaults();
        faults.flashProgramFail = program;
        faults.flashEraseFail = erase;
        unit->SetFaults(faults);
    };
    float time = 0.5f, poll = 0.0f;
    Get<void (*)(float*, float*)>("VRN_ChangeIntTime")(&time, &poll);
    ASSERT_EQ(save(4), 1);
    time = 0.25f;
    Get<void (*)(float*, float*)>("VRN_ChangeIntTime")(&time, &poll);

    fail(true, false);
    EXPECT_EQ(save(4), 0);
    EXPECT_EQ(load(4), 0);
    float kept = 0.0f;
    Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&kept, &poll);
    EXPECT_NEAR(kept, 0.25f, 0.001f);

    fail(false, true);
    EXPECT_EQ(save(4), 0);
    prompts.ExpectMessage("erase the entire existing", plat::IDYES);
    prompts.ExpectMessage("Flash memory data status is unknown.");
    EXPECT_EQ(save(1000), 0);
    prompts.VerifyAllShown();
}

// Word j of every scan the simulated burst card delivers, as of every frame: pattern value j as 14 bits.
float BurstPixel(int j) {
    return static_cast<float>((1000 + 7 * j) & 0x3FFF);
}

// A burst on a direct-port board with the burst card, set up by its export (external trigger) or as the
// continuous block mode: the scans asked, each processed into the caller's buffer as a trace of the unit's
// points, and nothing beyond them.
TEST_F(AcquisitionRoad, BurstDeliversTheScansProcessed) {
    constexpr int kPixels = 64;
    for (const int mode : {8, 1}) {
        SCOPED_TRACE(mode);
        UnitSetup setup;
        setup.numPix = kPixels;
        SetUpUnit(setup,
                  "[Unit0]\nInterface=port\nSerialNo=SIM1001\nBaseAddress=0x300\nBurstCard=1\nNumPix=64\n"
                  "Pattern=1\nExternalTriggerHz=50\n",
                  0);
        ASSERT_EQ(Init(), 0);
        Get<IntFn>("VRN_FreeRunningManual")(1);
        const Step live = ConvertUntilReady();
        ASSERT_EQ(live.ready, 1);
        if (mode == 8) {
            Get<VoidFn>("VRN_SetupBurstMode")();
        } else {
            int16_t m = static_cast<int16_t>(mode);
            Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&m);
        }
        std::vector<float> out(3 * kPixels + 8, -1.0f);
        int done = -1, points = -1;
        using BurstFn = int16_t (*)(void*, int, int16_t, int*, int*);
        EXPECT_EQ(Get<BurstFn>("VRN_TriggerBurst")(out.data(), 3 * kPixels * 4, 3, &done, &points), 3);
        EXPECT_EQ(done, 3);
        ASSERT_EQ(points, points_);
        // Each scan is processed as the step processes a frame: the trace starts behind the frame's start
        // word.
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < points; ++j) ASSERT_EQ(out[k * points + j], y_[j]) << k << " " << j;
            for (int j : {0, 1, 40, kPixels - 2})
                EXPECT_EQ(out[k * points + j], BurstPixel(j + 1)) << k << " " << j;
            // The card sends no word for the last pixel: it repeats the one before.
            EXPECT_EQ(out[k * points + points - 1], BurstPixel(points - 1)) << k;
        }
        EXPECT_EQ(out[3 * kPixels], -1.0f);
        UnloadAndDiscard();
        if (HasFailure()) return;
    }
}

// The fan controller and the second optic switch of a unit that carries them take what the exports send, the
// fan temperatures as whole degrees, the switch inverted when the setup makes it active low; a unit of another
// type gets no command, yet the probe command register follows the switch on every unit.
TEST_F(AcquisitionRoad, FanAndSecondOpticSwitchReachTheUnitThatHasThem) {
    const auto unit = [] { return sim::Instruments::Get().Units().at(0); };
    auto fan = [&] {
        std::lock_guard lock(unit()->Mutex());
        return unit()->board().Fan();
    };
    auto switch2 = [&] {
        std::lock_guard lock(unit()->Mutex());
        return unit()->board().OpticSwitch2();
    };
    constexpr int kLamp2OffBit = 0x02;
    const struct {
        const char* type;
        bool activeLow;
    } cases[] = {{"QZ20050614 KTUSB1", false}, {"QZ20050614 KTUSB1", true}, {"QZ20050614 SIPDA", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.activeLow ? ", active low" : ""));
        const bool hasThem = std::strstr(c.type, "KTUSB1") != nullptr;
        UnitSetup setup;
        setup.epldRev = c.type;
        setup.numPix = 256;
        SetUpUnit(setup, std::string("[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNumPix=256\nEPLDRev=") +
                             c.type + "\n");
        plat::WritePrivateProfileString("Setup", "Lamp2ActvLo", c.activeLow ? "1" : "0", kSetup);
        ASSERT_EQ(Init(), 0);
        Get<int (*)(float)>("VRN_Set_FanCtl_Toti")(-126.7f);
        Get<int (*)(float)>("VRN_Set_FanCtl_Thyst")(5.9f);
        Get<int (*)(int)>("VRN_Set_FanCtl_Config")(0x1234);
        if (hasThem) {
            EXPECT_EQ(fan().onDegC, -126);
            EXPECT_EQ(fan().hysteresis, 5);
            EXPECT_EQ(fan().config, 0x1234);
            Get<int (*)()>("VRN_Set_FanSwitch_ON")();
            EXPECT_EQ(fan().onDegC, -126);
            EXPECT_EQ(fan().hysteresis, -127);
            Get<int (*)()>("VRN_Set_FanSwitch_OFF")();
            EXPECT_EQ(fan().onDegC, 127);
            EXPECT_EQ(fan().hysteresis, 126);
        } else {
            EXPECT_EQ(fan().onDegC, 127);
            EXPECT_EQ(fan().config, 0);
        }
        // In the probe mode that drives it by command, the second optic switch follows the export.
        auto probeRegister = Get<int (*)()>("VRN_GetProbeCmndReg");
        Get<void (*)(int)>("VRN_ChangeProbeMode")(8);
        Get<void (*)(int)>("VRN_OpticSwitch2")(1);
        EXPECT_EQ(switch2(), hasThem && !c.activeLow);
        EXPECT_EQ(probeRegister() & kLamp2OffBit, 0);
        Get<void (*)(int)>("VRN_OpticSwitch2")(0);
        EXPECT_EQ(switch2(), hasThem && c.activeLow);
        EXPECT_EQ(probeRegister() & kLamp2OffBit, kLamp2OffBit);
        UnloadAndDiscard();
        if (HasFailure()) return;
    }
}

// VRN_ResetIntTime reprograms the unit's timer as VRN_ChangeIntTime does: the unit integrates for the time the
// driver reports, in the board-timed, the software-timed and the externally triggered modes alike.
TEST_F(AcquisitionRoad, ResetIntegrationTimeReachesTheUnit) {
    const auto unitSeconds = [] {
        const auto unit = sim::Instruments::Get().Units().at(0);
        std::lock_guard lock(unit->Mutex());
        return unit->board().IntegrationSeconds();
    };
    const auto driverSeconds = [&] {
        float time = 0.0f, poll = 0.0f;
        Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &poll);
        return time;
    };
    float poll = 0.0f;
    const auto change = [&](const char* entry, float time) {
        Get<void (*)(float*, float*)>(entry)(&time, &poll);
        EXPECT_NEAR(driverSeconds(), time, 1e-3) << entry;
        return unitSeconds();
    };
    for (int16_t mode : {0, 2, 3}) {
        SCOPED_TRACE("trigger mode " + std::to_string(mode));
        SetUpUnit(UnitSetup{}, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nExternalTriggerHz=20\n");
        ASSERT_EQ(Init(), 0);
        Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
        for (float time : {0.02f, 0.25f}) {
            const double changed = change("VRN_ChangeIntTime", time);
            EXPECT_GT(changed, 0.5 * time);
            change("VRN_ChangeIntTime", 0.1f);
            EXPECT_NEAR(change("VRN_ResetIntTime", time), changed, 1e-4) << time;
        }
        UnloadAndDiscard();
        if (HasFailure()) return;
    }
}
}  // namespace
}  // namespace vrn32::testing
