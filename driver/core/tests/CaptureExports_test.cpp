#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"
#include "WriterRule.h"
#include "sim/Flash.h"
#include "sim/Instruments.h"
#include "tests/DualBeamLayout.h"
#include "vrn32/SetupCompanionNames.h"

// Settings and capture exports of a copy brought up by VRN_Init from a setup for the simulated unit.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using MiscFlagsFn = int (*)(int*, int*, int*, int*, int*, int*, int*, int*);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";

class CaptureExports : public LoadedCopy {
  protected:
    void SetUp() override {
        Install("SIM1001");
        WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
        ASSERT_NE(Load(), nullptr);
        x_.assign(kArrayElements, 0.0f);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points, -1, 0x300), 0);
    }
    int LampOn() {
        int v[8] = {};
        Get<MiscFlagsFn>("VRN_GetMiscFlags")(v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7);
        return v[5];
    }
    float ShownOffsetCounts() {
        float counts = -1.0f;
        Get<int16_t (*)(int, float*)>("VRN_SetShowoffFlag")(0, &counts);
        return counts;
    }
    plat::testing::ScriptedPrompt prompts_;
    std::vector<float> x_;
};

TEST_F(CaptureExports, BoardAddressIsTakenOnlyInItsRange) {
    auto change = Get<void (*)(int16_t*, float*)>("VRN_ChangeBoardAddr");
    auto get = Get<void (*)(int16_t*)>("VRN_GetBoardAddr");
    const struct {
        int16_t address;
        bool taken;
    } cases[] = {{511, false}, {1009, false}, {512, true}, {1008, true}, {0x300, true}};
    for (const auto& c : cases) {
        int16_t before = 0;
        get(&before);
        int16_t address = c.address;
        float poll = -7.0f;
        change(&address, &poll);
        int16_t after = 0;
        get(&after);
        EXPECT_EQ(after, c.taken ? c.address : before) << c.address;
        if (c.taken) {
            EXPECT_GE(poll, 0.0f) << c.address;
        } else {
            EXPECT_EQ(poll, -7.0f) << c.address;
        }
    }
    change(nullptr, nullptr);
}

TEST_F(CaptureExports, OffsetOutOfRangeKeepsTheVoltageAndShowOffNeedsItsPointer) {
    auto offset = Get<void (*)(float*)>("VRN_ChangeOffset");
    float counts = 100.0f;
    offset(&counts);
    const float shown = ShownOffsetCounts();
    EXPECT_NEAR(shown, 100.0f, 0.5f);
    float huge = 1e9f;  // far beyond the board's voltage range
    offset(&huge);
    EXPECT_NEAR(ShownOffsetCounts(), shown, 0.01f);
    EXPECT_EQ(Get<int16_t (*)(int, float*)>("VRN_SetShowoffFlag")(1, nullptr), 0);
}

TEST_F(CaptureExports, BackgroundTwiceCancelsAndLeavesTheLampOn) {
    prompts_.AnswerAllMessages(plat::IDOK);
    auto acqbg = Get<void (*)()>("VRN_Acqbg");
    acqbg();
    EXPECT_EQ(LampOn(), 0);
    acqbg();
    EXPECT_EQ(LampOn(), 1);
    float refMean, refDelta, bgMean = -1, bgDelta = -1;
    int16_t refStored, bgStored = -1;
    Get<void (*)(float*, float*, int16_t*, float*, float*, int16_t*)>("VRN_GetRefBgStatus")(
        &refMean, &refDelta, &refStored, &bgMean, &bgDelta, &bgStored);
    EXPECT_EQ(bgStored, 1);
    EXPECT_EQ(bgMean, 0.0f);
}

TEST_F(CaptureExports, BurstModeAndDualBeamLayout) {
    Get<void (*)()>("VRN_SetupBurstMode")();
    int16_t mode = -1;
    Get<void (*)(int16_t*)>("VRN_GetTriggerMode")(&mode);
    EXPECT_EQ(mode, 8);
    EXPECT_EQ(Get<int16_t (*)(int)>("VRN_SetupDualbeam")(0), 0);
    int16_t dual = -1;
    Get<void (*)(int16_t*)>("VRN_GetDualbeamMode")(&dual);
    EXPECT_EQ(dual, 0);
    int live = 0;
    Get<void (*)(int*)>("VRN_GetNumPtsLive")(&live);
    EXPECT_GT(live, 0);
    EXPECT_LE(live, 16383);
}

// The setup's 2048 points lie in three windows of the detector: dual beam makes the first the sample and the
// others its reference; off, whether it was on or not, the sample is all three again.
TEST_F(CaptureExports, DualBeamOffKeepsEveryWindowInTheSample) {
    auto dualBeam = Get<int16_t (*)(int)>("VRN_SetupDualbeam");
    auto live = [this] {
        int points = 0;
        Get<void (*)(int*)>("VRN_GetNumPtsLive")(&points);
        return points;
    };
    ASSERT_EQ(live(), 2048);
    const struct {
        int flag;
        int points;
    } steps[] = {{0, 2048}, {1, 682}, {0, 2048}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.flag);
        EXPECT_EQ(dualBeam(step.flag), 0);
        EXPECT_EQ(live(), step.points);
    }
    std::vector<float> y(kArrayElements);
    int points = 0;
    Get<void (*)(float*, float*, int*)>("VRN_ReadData")(y.data(), x_.data(), &points);
    EXPECT_EQ(points, 2048);
}

TEST_F(CaptureExports, DualBeamLaysOutItsWindowsAsTheBoardLibraryDoes) {
    DualBeamLayoutThroughExports(module_);
}

// The factory page of this flash version holds 16384 bytes, less than the 2048-point setup's arrays: the
// save asked for is refused after the question, nothing of it reaches the flash, and the page, never
// written, does not load.
TEST_F(CaptureExports, AFactoryPageTooSmallForTheSetupIsRefusedAndTheFlashKept) {
    const auto unit = sim::Instruments::Get().Units().at(0);
    const auto flash = [&unit] {
        std::vector<uint8_t> bytes(64 * 1024);
        std::lock_guard lock(unit->Mutex());
        unit->flash().ReadBlock(0, bytes.data(), bytes.size());
        return bytes;
    };
    const std::vector<uint8_t> before = flash();
    prompts_.ExpectMessage("overwrite existing", plat::IDYES);
    EXPECT_EQ(Get<int16_t (*)(int16_t)>("VRN_SaveEESetup")(0), 0);
    prompts_.VerifyAllShown();
    EXPECT_EQ(flash(), before);
    EXPECT_EQ(Get<int16_t (*)(int16_t)>("VRN_LoadEESetup")(0), 0);
    int live = 0;
    Get<void (*)(int*)>("VRN_GetNumPtsLive")(&live);
    EXPECT_EQ(live, 2048);
}

TEST_F(CaptureExports, StoredCopiesAndCompensationRunOnTheLiveData) {
    Get<void (*)(int, int)>("VRN_OnStoreCopylive")(1, 1);
    Get<void (*)(int, int, int, int, int, int)>("VRN_OnDFStoreCopylive")(1, 1, 0, 0, 0, 1);
    Get<void (*)(int, int, int, int, int, int)>("VRN_OnDFStoreCopylive")(0, 0, 0, 1, 0, 0);
    float degK = 3000.0f, multiplier = 1.0f;
    int16_t calMode = 0, bgndMode = 0, refMode = 0;
    char refFile[256] = "", binRefFile[256] = "";
    Get<void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*)>("VRN_ChangeCompensation")(
        &degK, &multiplier, &calMode, &bgndMode, &refMode, refFile, binRefFile);
    float back = 0;
    Get<void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*)>("VRN_GetCompensation")(
        &back, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(back, 3000.0f);
    Get<void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*)>("VRN_ChangeCompensation")(
        nullptr, &multiplier, &calMode, &bgndMode, &refMode, refFile, binRefFile);
}

TEST_F(CaptureExports, HousekeepingTemperaturesOfTheSimulatedUnit) {
    float array = -1, board = -1, teca = -1, ext = -1, vref = -1;
    Get<void (*)(float*, float*, float*, float*)>("VRN_Read8bitMuxADC")(&array, &board, &teca, &ext);
    EXPECT_NEAR(board, 31.0f, 1.0f);  // 6 C above the 25 C ambient
    EXPECT_NEAR(ext, 22.0f, 1.0f);
    EXPECT_NEAR(teca, 0.0f, 0.05f);  // cooler off
    float cached[4] = {};
    Get<void (*)(float*, float*, float*, float*, float*, int)>("VRN_ReadMuxAll")(
        cached, cached + 1, cached + 2, cached + 3, &vref, 1);
    EXPECT_EQ(cached[0], array);
    EXPECT_EQ(cached[1], board);
}

TEST_F(CaptureExports, BuiltInResetReprogramsTheDefaults) {
    Get<void (*)()>("_VRN_SA_ResetBoard@0")();
    int16_t address = 0, mode = -1;
    Get<void (*)(int16_t*)>("VRN_GetBoardAddr")(&address);
    EXPECT_EQ(address, 0x310);
    Get<void (*)(int16_t*)>("VRN_GetTriggerMode")(&mode);
    EXPECT_EQ(mode, 1);
    int type = -1;
    Get<int (*)(int*, int*, int*, int*, int*)>("VRN_GetUnitInfo")(nullptr, nullptr, nullptr, &type, nullptr);
    EXPECT_EQ(type, 4);
    float time = 0, poll = 0;
    Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &poll);
    EXPECT_NEAR(time, 0.1f, 0.001f);
    EXPECT_NEAR(ShownOffsetCounts(), (-4.34130859375f + 4.5f) * 6553.6f, 0.5f);
}

TEST_F(CaptureExports, AveragingSamplesAsSetUp) {
    const struct {
        int16_t samples;
        int expected;
    } cases[] = {{4, 4}, {1, 1}, {16, 16}};
    for (const auto& c : cases) {
        Get<void (*)(int16_t)>("VRN_SetupAveraging")(c.samples);
        Get<void (*)()>("VRN_ResetAverage")();
        EXPECT_EQ(Get<int (*)()>("VRN_GetAvgSamples")(), c.expected) << c.samples;
    }
}

TEST_F(CaptureExports, SerialAndIdentityFromTheUnitsFlash) {
    char serial[60] = "?", revision[60] = "?";
    int fifo = -1, type = -1;
    auto read = Get<int (*)(char*, char*, int*, int*)>("VRN_ReadUnitSerNo");
    EXPECT_EQ(read(serial, revision, &fifo, &type), 0);
    EXPECT_STREQ(serial, "SIM1001");
    EXPECT_STREQ(revision, "QZ20050614 SIPDA");
    EXPECT_EQ(fifo, 64);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(read(nullptr, revision, &fifo, &type), -1);
    int hw[5] = {};
    Get<void (*)(int*, int*, int*, int*, int*)>("VRN_GetHWInfo")(hw, hw + 1, hw + 2, hw + 3, hw + 4);
    EXPECT_EQ(hw[0], 1001);
    EXPECT_EQ(hw[1], 20050614);
    EXPECT_EQ(hw[2], 64);
    EXPECT_EQ(hw[3], 2);
    EXPECT_EQ(hw[4], 2048);
}

TEST_F(CaptureExports, ControlRegistersProbeAndPaddleThroughTheExports) {
    auto set = Get<void (*)(int)>("VRN_SetControlRegs");
    auto get = Get<int (*)(int)>("VRN_GetControlRegs");
    set(0x7F838201);  // A with the clock select the unit's integration time keeps
    EXPECT_EQ(get(0), 0x838201);
    EXPECT_EQ(Get<int (*)(int)>("VRN_ProbeReference")(1), -2);  // not enabled
    Get<int (*)(int)>("VRN_EnableProbeRef")(1);
    Get<void (*)(int)>("VRN_ChangeProbeMode")(9);
    EXPECT_EQ(Get<int (*)()>("VRN_GetProbeMode")(), 9);
    EXPECT_EQ(Get<int (*)()>("VRN_Ref_ON")(), 0);
    EXPECT_EQ(Get<int (*)()>("VRN_GetProbeCmndReg")() & 0x4, 0x4);
    EXPECT_EQ(Get<int (*)(int)>("VRN_InitPaddle")(1), 0);  // no paddle described
    EXPECT_EQ(Get<int (*)(int)>("VRN_OutputPaddle")(5), 0);
}

// The paddle takes its command as the character given: '5' lights the lamp, '6' puts it out.
TEST_F(CaptureExports, PaddleCommandIsTheCharacterGiven) {
    Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\n[Paddle]\nPresent=1\nUnit=0\n");
    ASSERT_NE(Get<int (*)(int)>("VRN_InitPaddle")(1), 0);
    auto output = Get<int (*)(int)>("VRN_OutputPaddle");
    auto paddleLamp = [] {
        auto unit = sim::Instruments::Get().Units().at(0);
        std::lock_guard lock(unit->Mutex());
        return unit->board().PaddleLamp();
    };
    EXPECT_EQ(output('5'), 1);
    EXPECT_TRUE(paddleLamp());
    EXPECT_EQ(output('6'), 1);
    EXPECT_FALSE(paddleLamp());
}

// A headed file of the unit's points: point i (from 1) holds 100 i.
std::string LinearReferenceText(int points, const char* header = "IntTime\t0.25\r\n") {
    std::string text = std::string("**Header\r\n") + header + "**HeaderEnd**\r\n";
    for (int i = 1; i <= points; ++i) text += std::to_string(i) + "\t" + std::to_string(100 * i) + "\r\n";
    return text;
}

// A damaged headed linearization file and the fault its message names.
struct DamagedLinearizationFile {
    const char* name;
    std::string text;
    const char* fault;
};

// `points` rows whose fifth is out of range.
std::string OutOfRangeReferenceText(int points, const char* header) {
    std::string text = LinearReferenceText(points, header);
    return text.replace(text.find("\t500\r\n"), 6, "\t1e99\r\n");
}

// Writes the damaged file to `path`, runs `call`, and checks one message names the fault and the file.
void ExpectDamagedFileNamed(const DamagedLinearizationFile& c, const std::string& path, const char* fileName,
                            const std::function<void()>& call) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage(c.fault);
    call();
    prompts.VerifyAllShown();
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_NE(prompts.Seen()[0].text.find(fileName), std::string::npos) << prompts.Seen()[0].text;
}

TEST_F(CaptureExports, LinearizationReferenceFromAHeadedFile) {
    const std::string path = home_.path() + "/c/vrn32/lin.dat";
    std::ofstream(path, std::ios::binary) << LinearReferenceText(2048);
    char name[] = "c:\\vrn32\\lin.dat";
    Get<void (*)(char*)>("VRN_LoadLinearRef")(name);
    std::vector<float> reference(16385);
    float time = 0;
    Get<int (*)(float*, int*, int, float*)>("VRN_GetInternalArray")(reference.data(), nullptr, 1, &time);
    EXPECT_EQ(reference[0], 100.0f);
    EXPECT_EQ(reference[2047], 204800.0f);
    EXPECT_FLOAT_EQ(time, 0.25f);  // the header's integration time
    char missing[] = "c:\\vrn32\\none.dat";
    Get<void (*)(char*)>("VRN_OnSaveLinNorm")(missing);
    EXPECT_FALSE(std::filesystem::exists(home_.path() + "/c/vrn32/none.lin"));
}

// A damaged linearization reference is named in a message and nothing of it is taken: the reference in use, its
// integration time and the unit's stay as they were. A missing file changes nothing without a word.
TEST_F(CaptureExports, DamagedLinearizationReferenceKeepsTheReferenceInUse) {
    auto getArray = Get<int (*)(float*, int*, int, float*)>("VRN_GetInternalArray");
    auto load = Get<void (*)(char*)>("VRN_LoadLinearRef");
    auto intTime = [&] {
        float time = 0.0f, poll = 0.0f;
        Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &poll);
        return time;
    };
    const std::string path = home_.path() + "/c/vrn32/lin.dat";
    char name[] = "c:\\vrn32\\lin.dat";
    std::ofstream(path, std::ios::binary) << LinearReferenceText(2048);
    load(name);
    std::vector<float> kept(16385);
    float keptTime = 0.0f;
    getArray(kept.data(), nullptr, 1, &keptTime);
    const float keptIntTime = intTime();

    const DamagedLinearizationFile cases[] = {
        {"empty", "", "is empty"},
        {"ten rows", LinearReferenceText(10, "IntTime\t0.5\r\n"), "holds 10 points where 2048 are needed"},
        {"header only", LinearReferenceText(0, "IntTime\t0.5\r\n"), "holds 0 points where 2048 are needed"},
        {"out of range", OutOfRangeReferenceText(2048, "IntTime\t0.25\r\n"), "holds \"5 1e99\" at line 8"},
        {"no integration time", LinearReferenceText(2048, "IntTime\tsoon\r\n"), "integration time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDamagedFileNamed(c, path, "lin.dat", [&] { load(name); });
        std::vector<float> after(16385);
        float afterTime = 0.0f;
        getArray(after.data(), nullptr, 1, &afterTime);
        EXPECT_EQ(after, kept);
        EXPECT_EQ(afterTime, keptTime);
        EXPECT_EQ(intTime(), keptIntTime);
    }
    {
        SCOPED_TRACE("missing");
        plat::testing::ScriptedPrompt quiet;
        char missing[] = "c:\\vrn32\\gone.dat";
        load(missing);
        std::vector<float> after(16385);
        getArray(after.data(), nullptr, 1, nullptr);
        EXPECT_EQ(after, kept);
    }
}

// The normalised linearization file is written only from a whole input: a damaged one is named in a message and
// no .lin appears (before, an empty or timeless file gave a .lin of nothing or of zeros without a word).
TEST_F(CaptureExports, NormalisedLinearizationOnlyFromAWholeFile) {
    auto save = Get<void (*)(char*)>("VRN_OnSaveLinNorm");
    const std::string path = home_.path() + "/c/vrn32/norm.dat";
    const std::string lin = home_.path() + "/c/vrn32/norm.lin";
    char name[] = "c:\\vrn32\\norm.dat";
    const DamagedLinearizationFile cases[] = {
        {"empty", "", "is empty"},
        {"header only", LinearReferenceText(0, "Integration Time\t0.5\r\n"), "holds 0 points"},
        {"out of range", OutOfRangeReferenceText(20, "Integration Time\t0.5\r\n"), "holds \"5 1e99\" at line 8"},
        {"zero integration time", LinearReferenceText(20, "Integration Time\t0\r\n"), "integration time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(lin);
        ExpectDamagedFileNamed(c, path, "norm.dat", [&] { save(name); });
        EXPECT_FALSE(std::filesystem::exists(lin));
    }
    std::filesystem::remove(lin);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << LinearReferenceText(20, "Integration Time\t0.5\r\n");
    plat::testing::ScriptedPrompt quiet;
    save(name);
    EXPECT_TRUE(quiet.Seen().empty());
    EXPECT_TRUE(std::filesystem::exists(lin));
}

// The normalised file, named after its input, walked through the rule of the user's files: a file the export
// cannot write is said, naming it (before, the void export wrote nothing and said nothing).
TEST_F(CaptureExports, NormalisedLinearizationFileKeepsTheUsersFileRule) {
    plat::testing::ExpectWriterRule(
        "VRN_OnSaveLinNorm", plat::testing::SaidInAMessage([&](const std::string& path) {
            std::string input = path.substr(0, path.size() - 4) + ".dat";
            if (!std::filesystem::exists(input))
                plat::testing::PutInCaseFolder(input, LinearReferenceText(20, "Integration Time\t0.5\r\n"));
            Get<void (*)(char*)>("VRN_OnSaveLinNorm")(input.data());
        }),
        ".lin");
}

TEST_F(CaptureExports, LiveLinearizationOntoAnEvenGrid) {
    auto linearize = Get<void (*)(int16_t, float*, float*, float*, int)>("VRN_LinearizeLive");
    auto get = Get<void (*)(char*, float*, float*, float*, int*)>("VRN_GetLinearizeLive");
    float step = 1.0f, stop = 1200.0f, start = 900.0f;
    linearize(0, &step, &stop, &start, 1);
    char status[2] = {9, 9};
    float xincr = 0, xstop = 0, xinit = 0;
    int points = 0;
    get(status, &xincr, &xstop, &xinit, &points);
    EXPECT_EQ(status[0], 0);
    EXPECT_FLOAT_EQ(xincr, 1.0f);
    EXPECT_EQ(points, 301);
    linearize(1, &step, &stop, &start, 1);  // off again
    get(status, nullptr, nullptr, nullptr, &points);
    EXPECT_EQ(status[0], 1);
    linearize(0, nullptr, &stop, &start, 1);  // every pointer is required
    get(status, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(status[0], 1);
}

TEST_F(CaptureExports, ReadDataProcessesTheLoadedRawData) {
    Get<void (*)(int)>("VRN_ChangeNoBoard")(1);
    std::vector<int> raw(2048);
    for (int i = 0; i < 2048; ++i) {
        const float v = 1000.0f + i;
        std::memcpy(&raw[i], &v, 4);
    }
    Get<int (*)(int*, int, int*)>("VRN_LoadInternalArray")(raw.data(), 2, nullptr);
    std::vector<float> y(16385, -1.0f), x(16385, -1.0f);
    int points = 0;
    Get<void (*)(float*, float*, int*)>("VRN_ReadData")(y.data(), x.data(), &points);
    EXPECT_GT(points, 1000);
    EXPECT_NEAR(x[0], 850.42f, 0.01f);
    EXPECT_NE(y[10], -1.0f);
    Get<void (*)(float*, float*, int*)>("VRN_ReadData")(nullptr, nullptr, nullptr);
}

// The background is subtracted as it was taken, and read back with the integration time it was taken at: at
// the same time as the scan and at another, where the caller says it is stale. By hand: raw 1000 + i less a
// background of 400 is 600 + i, at either time.
TEST_F(CaptureExports, TheBackgroundComesBackWithTheTimeItWasTakenAt) {
    using TimeFn = void (*)(float*, float*);
    using CompensationFn = void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*);
    const auto changeIntTime = Get<TimeFn>("VRN_ChangeIntTime");
    const auto integrateTime = Get<TimeFn>("VRN_GetIntegrateTime");
    const auto load = Get<int (*)(int*, int, int*)>("VRN_LoadInternalArray");
    const auto internalArray = Get<int (*)(int*, int*, int, int*)>("VRN_GetInternalArray");
    const auto readData = Get<void (*)(float*, float*, int*)>("VRN_ReadData");
    const auto setTime = [&](float seconds) {
        float poll = 0;
        changeIntTime(&seconds, &poll);
        float now = 0;
        integrateTime(&now, &poll);
        return now;
    };
    Get<void (*)(int)>("VRN_ChangeNoBoard")(1);
    float degK = 3100.0f, multiplier = 1.0f;
    int16_t calMode = 1, bgndMode = 0, refMode = 0;  // Subtract Background
    char refFile[256] = "", binRefFile[256] = "";
    Get<CompensationFn>("VRN_ChangeCompensation")(&degK, &multiplier, &calMode, &bgndMode, &refMode, refFile,
                                                  binRefFile);
    const auto bits = [](float v) {
        int b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    std::vector<int> raw(2048), background(2048, bits(400.0f));
    for (int i = 0; i < 2048; ++i) raw[size_t(i)] = bits(1000.0f + float(i));
    const struct {
        float backgroundTime, scanTime;
    } rows[] = {{0.1f, 0.1f}, {0.1f, 0.05f}, {0.05f, 0.05f}, {0.05f, 0.2f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "background at " << row.backgroundTime << " s, scan at " << row.scanTime << " s");
        const float takenAt = setTime(row.backgroundTime);
        ASSERT_NEAR(takenAt, row.backgroundTime, 1e-4f);
        ASSERT_EQ(load(background.data(), 0, nullptr), 2048);
        const float scanAt = setTime(row.scanTime);
        ASSERT_NEAR(scanAt, row.scanTime, 1e-4f);
        ASSERT_EQ(load(raw.data(), 2, nullptr), 2048);
        std::vector<float> y(16385, -1.0f), x(16385, -1.0f);
        int points = 0;
        readData(y.data(), x.data(), &points);
        ASSERT_EQ(points, 2048);
        for (int i : {0, 10, 1000, 2047}) EXPECT_FLOAT_EQ(y[size_t(i)], 600.0f + float(i)) << i;
        int timeBits = -1;
        internalArray(nullptr, nullptr, 0, &timeBits);
        float reported = 0;
        std::memcpy(&reported, &timeBits, sizeof reported);
        EXPECT_EQ(reported, takenAt);
        EXPECT_EQ(reported == scanAt, row.backgroundTime == row.scanTime);
    }
}

TEST_F(CaptureExports, SetupSavesWithItsTraceFile) {
    char name[] = "c:\\vrn32\\saved.stp";
    Get<void (*)(char*)>("VRN_SaveSetupFile")(name);
    EXPECT_TRUE(std::filesystem::exists(home_.path() + "/c/vrn32/saved.stp"));
    EXPECT_TRUE(std::filesystem::exists(home_.path() + "/c/vrn32/saved.0"));
    Get<void (*)(char*)>("VRN_SaveSetupFile")(nullptr);
}

// Save Setup puts the whole setup in place once, by the rule of the user's files: a link is written through, a
// writable setup in a folder the user may not change is written where it is, a read-only setup is refused and
// the message names it. Keys the writer does not know stay.
TEST_F(CaptureExports, SaveSetupWritesTheUsersFileOnceByTheRule) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(home_.path()) / "saves";
    fs::create_directories(dir / "real");
    auto save = [&](const fs::path& path) {
        std::string name = path.string();
        Get<void (*)(char*)>("VRN_SaveSetupFile")(name.data());
    };
    auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto put = [](const fs::path& path, mode_t mode) {
        std::ofstream(path, std::ios::binary) << "[Document]\r\nTitle=old\r\n[Mine]\r\nKept=1\r\n";
        chmod(path.c_str(), mode);
    };
    auto saved = [&](const fs::path& path) {
        const std::string text = bytes(path);
        return text.find("[Board]") != std::string::npos && text.find("Kept=1") != std::string::npos;
    };

    // Renames into the folder under the setup's name or one made from it: a file written once has one.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    save(dir / "unit.stp");
    int puts = 0;
    alignas(inotify_event) char events[1 << 16];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if (e->len && std::string(e->name).rfind("unit.stp", 0) == 0) ++puts;
            at += sizeof(inotify_event) + e->len;
        }
    }
    close(watch);
    EXPECT_EQ(puts, 1) << "the setup was written " << puts << " times";
    EXPECT_TRUE(fs::exists(dir / "unit.stp"));

    put(dir / "real/linked.stp", 0640);
    fs::create_symlink("real/linked.stp", dir / "link.stp");
    save(dir / "link.stp");
    EXPECT_TRUE(fs::is_symlink(dir / "link.stp")) << "the link was replaced";
    EXPECT_TRUE(saved(dir / "real/linked.stp")) << "the linked file keeps the old setup";
    EXPECT_EQ(fs::status(dir / "real/linked.stp").permissions(), fs::perms(0640));

    fs::create_directories(dir / "shut");
    put(dir / "shut/unit.stp", 0644);
    chmod((dir / "shut").c_str(), 0555);
    // The files beside it are new ones the folder cannot take: each is named, in one message, and the setup
    // stays as it was, since it would come up without them.
    prompts_.ExpectMessage((dir / "shut/unit.wc").string() + ": ");
    {
        plat::testing::WithoutFileOverride lowered;
        ASSERT_TRUE(lowered.Lowered());
        ASSERT_NE(faccessat(AT_FDCWD, (dir / "shut").c_str(), W_OK, AT_EACCESS), 0);
        save(dir / "shut/unit.stp");
    }
    prompts_.VerifyAllShown();
    EXPECT_NE(prompts_.Seen().back().text.find((dir / "shut/unit.0").string() + ": "), std::string::npos)
        << prompts_.Seen().back().text;
    EXPECT_FALSE(saved(dir / "shut/unit.stp")) << "the setup was written without its companion files";
    // With its companion files there, the whole set is written where it is.
    chmod((dir / "shut").c_str(), 0755);
    save(dir / "shut/unit.stp");
    put(dir / "shut/unit.stp", 0644);
    chmod((dir / "shut").c_str(), 0555);
    {
        plat::testing::WithoutFileOverride lowered;
        ASSERT_TRUE(lowered.Lowered());
        save(dir / "shut/unit.stp");
    }
    chmod((dir / "shut").c_str(), 0755);
    EXPECT_TRUE(saved(dir / "shut/unit.stp")) << "a writable setup in a read-only folder was refused";

    put(dir / "ro.stp", 0444);
    struct stat before {};
    ASSERT_EQ(stat((dir / "ro.stp").c_str(), &before), 0);
    prompts_.ExpectMessage((dir / "ro.stp").string() + ":");
    {
        plat::testing::WithoutFileOverride lowered;
        ASSERT_TRUE(lowered.Lowered());
        save(dir / "ro.stp");
    }
    prompts_.VerifyAllShown();
    struct stat after {};
    ASSERT_EQ(stat((dir / "ro.stp").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the read-only setup was replaced";
    EXPECT_FALSE(saved(dir / "ro.stp"));
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    for (const auto& seen : prompts_.Seen()) EXPECT_EQ(seen.text.find(".new"), std::string::npos) << seen.text;
    for (const auto& e : fs::recursive_directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".new") << e.path();
}

// The data file the driver writes where the user names it, through its export, walked through the rule of the
// user's files; a failure is said, naming the user's file. (The setup keeps the lines of the file it edits, so
// it has a test of the rule of its own above.)
TEST_F(CaptureExports, DataFileExportKeepsTheUsersFileRule) {
    using plat::testing::SaidInAMessage;
    plat::testing::ExpectWriterRule("VRN_SaveDataFile", SaidInAMessage([&](const std::string& path) {
        std::string name = path;
        Get<void (*)(char*, float*, int, int, int)>("VRN_SaveDataFile")(name.data(), nullptr, 0, 0, 1);
    }));
}

// The files Save Setup writes beside the setup, named after it (its trace and its companion files), walked
// through the rule of the user's files with the rest of their set beside them, writable; one it cannot write is
// named to the user. The rows are the files of the longest names, so that a set beside the longest valid name
// has names too (the set's own cases are in the table below).
TEST_F(CaptureExports, SetupTraceAndCompanionFilesKeepTheUsersFileRule) {
    const std::vector<std::string> set = {".stp", ".0", ".wc", ".bg", ".ref", ".pi", ".and"};
    for (const std::string extension : {".ref", ".and"}) {
        plat::testing::ExpectWriterRule(
            "Save Setup, " + extension, plat::testing::NamedIfNotWritten([&](const std::string& path) {
                const std::string stem = path.substr(0, path.size() - extension.size());
                for (const std::string& other : set)
                    if (other != extension && !std::filesystem::exists(stem + other))
                        plat::testing::PutInCaseFolder(stem + other, "old");
                std::string setup = stem + ".stp";
                Get<void (*)(char*)>("VRN_SaveSetupFile")(setup.data());
            }),
            extension);
    }
}

// Save Setup writes the setup and the files beside it as one set: a file of the set that may not be written
// keeps every other as it was, and one message names it; through a link the set goes beside the file the
// setup lands in; a setup named like one of its own files is refused.
TEST_F(CaptureExports, SaveSetupWritesItsFilesAsOneSet) {
    namespace fs = std::filesystem;
    auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<std::string> set = {".stp", ".0", ".wc", ".bg", ".ref"};
    struct Case {
        const char* what;
        std::string setup;     // the name given
        std::string lands;     // the stem the set lands at ("" = nothing written)
        std::string refused;   // the file the message names
        std::string protect;   // a file of the set made read-only first
        std::string link;      // setup given as a link to real/<link>
    };
    const Case cases[] = {
        {"a new set", "p.stp", "p", "", "", ""},
        {"an old set is replaced whole", "q.stp", "q", "", "", ""},
        {"a protected setup keeps its companions", "r.stp", "", "r.stp", ".stp", ""},
        {"a protected companion keeps the setup", "s.stp", "", "s.wc", ".wc", ""},
        {"through a link, beside the target", "link.stp", "real/t", "", "", "t.stp"},
        {"named like its wavelength file", "a.wc", "", "a.wc", "", ""},
        {"named like its reference file", "b.ref", "", "b.ref", "", ""},
        {"named like its trace file", "c.0", "", "c.0", "", ""},
    };
    const fs::path base = fs::path(home_.path()) / "sets";
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = base / std::to_string(index++);
        fs::create_directories(dir / "real");
        // Every case but the new set starts from an old set, each file holding "old".
        const std::string stem = c.link.empty() ? fs::path(c.setup).stem().string() : "real/t";
        if (index > 1)
            for (const std::string& x : set) std::ofstream(dir / (stem + x), std::ios::binary) << "old";
        if (!c.link.empty()) fs::create_symlink("real/" + c.link, dir / c.setup);
        if (!c.protect.empty()) chmod((dir / (stem + c.protect)).c_str(), 0444);
        if (!c.refused.empty()) prompts_.ExpectMessage((dir / c.refused).string() + ": ");
        {
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            std::string name = (dir / c.setup).string();
            Get<void (*)(char*)>("VRN_SaveSetupFile")(name.data());
        }
        prompts_.VerifyAllShown();
        for (const std::string& x : set) {
            const fs::path file = dir / (stem + x);
            if (!c.lands.empty()) {
                EXPECT_TRUE(fs::exists(dir / (c.lands + x))) << c.lands + x;
                EXPECT_NE(bytes(dir / (c.lands + x)), "old") << c.lands + x << " is not of the new set";
            } else if (fs::exists(file) && index > 1) {
                EXPECT_EQ(bytes(file), "old") << stem + x << " was written though the set was refused";
            }
        }
        if (!c.link.empty()) {
            EXPECT_TRUE(fs::is_symlink(dir / c.setup));
            EXPECT_FALSE(fs::exists(dir / "link.wc")) << "a companion file was put beside the link";
        }
        // Every file written beside a setup is named in the list the program refuses setup names by.
        if (!c.lands.empty() && c.link.empty()) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (entry.is_regular_file() && entry.path().extension() != ".stp") {
                    EXPECT_NE(CompanionNamedLike(entry.path().string()), nullptr) << entry.path();
                }
            }
        }
    }
}

}  // namespace
}  // namespace vrn32::testing
