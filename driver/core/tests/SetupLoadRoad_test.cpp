#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "LoadedCopy.h"
#include "PeakFinder.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"
#include "WriterRule.h"
#include "plat/Profile.h"

// What a setup load leaves in a loaded copy beyond the file's own values: the transfer size the detector
// needs, and the peak settings the peak search then works with.
namespace vrn32::testing {
namespace {

using UnitInfoFn = int (*)(int*, int*, int*, int*, int*);
using ComputePeaksFn = void (*)(void*, float*, float*, float, int);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";

class SetupLoadRoad : public LoadedCopy {
  protected:
    // `keys`: setup keys written into the file beside the fixture's, as section, key, value.
    void Bring(const UnitSetup& setup, const std::string& units,
               std::initializer_list<std::array<const char*, 3>> keys = {}) {
        Describe(units);
        Install(setup.serial);
        WriteUnitSetup(setup, kSetup, kDefaults);
        for (const auto& [section, key, value] : keys) plat::WritePrivateProfileString(section, key, value, kSetup);
        LoadAndInit(kSetup);
    }
    // Runs the unit free and steps until a result is ready; its y values, empty when none came, and its x
    // values through `xOut`. Without `retrigger` the step takes what the running unit has finished.
    std::vector<float> NextResult(std::vector<float>* xOut = nullptr, bool retrigger = true) {
        using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);
        std::vector<float> x(kArrayElements), y(kArrayElements);
        char status[256] = "";
        float poll = 0.0f;
        int ready = 0, count = 0;
        if (retrigger) {
            Get<int (*)(int)>("VRN_FreeRunningManual")(1);
            Get<int (*)()>("VRN_Retrigger")();
        }
        for (int i = 0; i < 50 && ready != 1; ++i)
            Get<ConvertFn>("VRN_Convert")(y.data(), nullptr, status, &poll, &ready, x.data(), &count, 0);
        EXPECT_EQ(ready, 1) << status;
        y.resize(ready == 1 ? static_cast<size_t>(count) : 0);
        x.resize(y.size());
        if (xOut) *xOut = x;
        return y;
    }
    // The first result of the noiseless unit brought up from `setup`, the copy unloaded after it: what the
    // same unit gives when a setting under test is left out.
    std::vector<float> NoiselessResult(const UnitSetup& setup) {
        Bring(setup, kNoiselessUnit);
        std::vector<float> y = NextResult();
        EXPECT_GT(y.size(), 100u);
        UnloadAndDiscard();
        return y;
    }
    static constexpr const char* kNoiselessUnit =
        "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNoise=0\nReadNoise=0\n";
};

// A KTUSB1 unit reads 1 KiB blocks: the load sets its store to 1 KiB whatever the setup file says.
TEST_F(SetupLoadRoad, BlockUnitsGetTheirTransferSizeFromTheDetector) {
    UnitSetup setup;
    setup.epldRev = "QZ20050614 KTUSB1";
    setup.numPix = 256;
    setup.fifoSizeK = 64;
    Bring(setup,
          "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nEPLDRev=QZ20050614 KTUSB1\nNumPix=256\nFifoSizeK=64\n");
    int serial = 0, revision = 0, fifoSizeK = 0, type = 0, numPix = 0;
    Get<UnitInfoFn>("VRN_GetUnitInfo")(&serial, &revision, &fifoSizeK, &type, &numPix);
    EXPECT_EQ(fifoSizeK, 1);
}

// The peak search after a load works with the loaded setup's detection mode and level.
TEST_F(SetupLoadRoad, PeakSearchTakesTheLoadedSettings) {
    UnitSetup setup;
    setup.baselineType = kPeakModePercent;
    setup.baseLevel = 42.0f;
    Bring(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n");
    std::vector<float> x(64), y(64);
    for (int i = 0; i < 64; ++i) {
        x[i] = 500.0f + i;
        y[i] = 10.0f + 1000.0f * std::max(0.0f, 1.0f - std::abs(i - 32.0f) / 6.0f);
    }
    PeakTable table{};
    Get<ComputePeaksFn>("VRN_ComputePeakData")(&table, y.data(), x.data(), 1.0f, 64);
    EXPECT_EQ(table.setup.mode, kPeakModePercent);
    EXPECT_FLOAT_EQ(table.setup.percent, 42.0f);
}

// The loaded slope and minimum height reach the search and the peak header of saved files each in its own
// place: a peak rising 1000 counts at about 170 per point passes slope 10 and height 500, and would pass
// neither test with the two swapped.
TEST_F(SetupLoadRoad, PeakSlopeAndMinimumHeightKeepTheirPlaces) {
    UnitSetup setup;
    setup.baselineType = kPeakModeSlope;
    setup.baseLevel = 10.0f;
    setup.pkThresh = 500.0f;
    setup.autoSaveFlag = 1;
    setup.autoPeakHdr = 1;
    setup.saveFileBegin = "c:\\vrn32\\peaks.dat";
    Bring(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNoise=0\n");
    std::vector<float> x(64), y(64);
    for (int i = 0; i < 64; ++i) {
        x[i] = 500.0f + i;
        y[i] = 10.0f + 1000.0f * std::max(0.0f, 1.0f - std::abs(i - 32.0f) / 6.0f);
    }
    PeakTable table{};
    Get<ComputePeaksFn>("VRN_ComputePeakData")(&table, y.data(), x.data(), 1.0f, 64);
    EXPECT_FLOAT_EQ(table.setup.slope, 10.0f);
    EXPECT_FLOAT_EQ(table.setup.minHeight, 500.0f);
    ASSERT_EQ(table.setup.count, 1);
    EXPECT_NEAR(table.peaks[0].xMax, 532.0f, 0.5f);

    ASSERT_FALSE(NextResult().empty());
    std::ifstream saved(home_ / "c/vrn32/peaks.000");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find("pkThresh\t500\t"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("DyDxMin\t10\t"), std::string::npos) << text.str();
}

// Auto-save goes on after the files of an earlier run and never writes over one; a folder it cannot write is
// said once, naming the file, and auto-save stops rather than drop every result without a word.
TEST_F(SetupLoadRoad, AutoSaveKeepsTheEarlierRunsFilesAndSaysWhatItCannotWrite) {
    namespace fs = std::filesystem;
    UnitSetup setup;
    setup.autoSaveFlag = 1;
    setup.saveFileBegin = "c:\\vrn32\\run.dat";
    fs::create_directories(home_ / "c/vrn32");
    std::ofstream(home_ / "c/vrn32/run.000", std::ios::binary) << "earlier run\r\n";
    Bring(setup, kNoiselessUnit);
    ASSERT_FALSE(NextResult().empty());
    std::ifstream earlier(home_ / "c/vrn32/run.000", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier run\r\n");
    EXPECT_TRUE(fs::exists(home_ / "c/vrn32/run.001"));
    UnloadAndDiscard();

    setup.saveFileBegin = "c:\\vrn32\\shut\\run.dat";
    fs::create_directories(home_ / "c/vrn32/shut");
    chmod((home_ / "c/vrn32/shut").c_str(), 0555);
    Bring(setup, kNoiselessUnit);
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(home_ / "c/vrn32/shut/run.000");
        plat::testing::WithoutFileOverride lowered;
        ASSERT_TRUE(lowered.Lowered());
        ASSERT_NE(faccessat(AT_FDCWD, (home_ / "c/vrn32/shut").c_str(), W_OK, AT_EACCESS), 0);
        for (int scan = 0; scan < 3; ++scan) ASSERT_FALSE(NextResult().empty());
        prompts.VerifyAllShown();
    }
    chmod((home_ / "c/vrn32/shut").c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(home_ / "c/vrn32/shut"));
}

// Noise that rises and falls more steeply than the slope threshold, but never reaches the minimum height,
// does not crowd a real line out of the table: the auto-calibration's source lines stand in noise like this.
TEST_F(SetupLoadRoad, NoiseBelowTheMinimumHeightLeavesRoomForTheLines) {
    UnitSetup setup;
    setup.baselineType = kPeakModeSlope;
    setup.baseLevel = 10.0f;
    setup.pkThresh = 500.0f;
    Bring(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n");
    constexpr int kPoints = 2048;
    constexpr int kLine = 1900;
    std::vector<float> x(kPoints), y(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        x[i] = 200.0f + 0.44f * float(i);
        y[i] = 100.0f + (i % 2 ? 20.0f : 0.0f) +
               1750.0f * std::max(0.0f, 1.0f - std::abs(float(i - kLine)) / 6.0f);
    }
    PeakTable table{};
    Get<ComputePeaksFn>("VRN_ComputePeakData")(&table, y.data(), x.data(), 0.44f, kPoints);
    ASSERT_EQ(table.setup.count, 1);
    EXPECT_NEAR(table.peaks[0].xMax, x[kLine], 0.01f);
}

// An operand that names no trace (index -1) is the one the setup stored: a load gives it to the arithmetic,
// and a save writes it back as it was loaded.
TEST_F(SetupLoadRoad, TraceMathOperandsComeFromTheSetupAndGoBackToIt) {
    UnitSetup setup;
    setup.numPix = 256;
    setup.mathOnline = 1;
    setup.ndx1 = setup.ndx2 = -1;
    setup.ndx3 = 0;
    setup.mc1 = 1.0;
    setup.mdBase = 5000.0f;
    Bring(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNumPix=256\n");
    const std::vector<float> y = NextResult();
    const int count = static_cast<int>(y.size());
    ASSERT_GT(count, 10);
    for (int i = 0; i < count; ++i) {
        EXPECT_FLOAT_EQ(y[i], 5000.0f + float(i)) << "point " << i;
        if (y[i] != 5000.0f + float(i)) break;
    }

    char name[] = "c:\\vrn32\\again.stp";
    Get<void (*)(char*)>("VRN_SaveSetupFile")(name);
    std::ifstream md1(home_ / "c/vrn32/again.md1", std::ios::binary);
    std::vector<float> saved(static_cast<size_t>(count));
    md1.read(reinterpret_cast<char*>(saved.data()), std::streamsize(saved.size() * sizeof(float)));
    ASSERT_TRUE(md1) << "no operand file beside the saved setup";
    for (int i = 0; i < count; ++i) {
        EXPECT_FLOAT_EQ(saved[size_t(i)], 5000.0f + float(i)) << "point " << i;
        if (saved[size_t(i)] != 5000.0f + float(i)) break;
    }
}

// A linearization reference taken at a time the detector cannot set exactly keeps the time it can set.
TEST_F(SetupLoadRoad, LinearReferenceTakesTheSettableTime) {
    Bring(UnitSetup{}, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n");
    std::vector<float> values(kArrayElements, 1000.0f);
    const float requested = 0.0123457f;
    int32_t timeBits = 0;
    std::memcpy(&timeBits, &requested, 4);
    using LoadArrayFn = int (*)(int*, int, int*);
    ASSERT_GT(Get<LoadArrayFn>("VRN_LoadInternalArray")(reinterpret_cast<int*>(values.data()), 16, &timeBits),
              0);
    float time = 0.0f, poll = 0.0f;
    Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &poll);
    EXPECT_NE(time, requested);
    EXPECT_NEAR(time, requested, 0.005f);
}

// The colour record handed out carries the reference illuminant in force, here the loaded setup's.
TEST_F(SetupLoadRoad, ColorimetryRecordCarriesTheIlluminantInForce) {
    UnitSetup setup;
    setup.refIllum = 4;
    setup.refIllumDegK = 6500.0;
    Bring(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n");
    std::vector<double> record(46, -1.0);
    Get<void (*)(double*)>("VRN_GetColorimetry")(record.data());
    EXPECT_EQ(record[42], 6500.0);
    int32_t illuminant = -1;
    std::memcpy(&illuminant, reinterpret_cast<const char*>(&record[45]) + 4, 4);
    EXPECT_EQ(illuminant, 4);
    // The first four bytes of the last slot stay the caller's.
    int32_t untouched = 0;
    std::memcpy(&untouched, &record[45], 4);
    double minusOne = -1.0;
    int32_t expected = 0;
    std::memcpy(&expected, &minusOne, 4);
    EXPECT_EQ(untouched, expected);
}

// Auto-save on with no interval: every result goes to the next numbered file as the step handed it out, and
// no file is written for steps without a result.
TEST_F(SetupLoadRoad, AutoSaveWritesEachResultToTheNextNumberedFile) {
    UnitSetup setup;
    setup.autoSaveFlag = 1;
    setup.saveFileBegin = "c:\\vrn32\\run.dat";
    Bring(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n");
    std::vector<std::vector<float>> results;
    for (int i = 0; i < 3; ++i) results.push_back(NextResult());
    for (size_t r = 0; r < results.size(); ++r) {
        SCOPED_TRACE(r);
        std::ifstream saved(home_ / ("c/vrn32/run.00" + std::to_string(r)).c_str());
        ASSERT_TRUE(saved.is_open());
        std::vector<float> y;
        float xv = 0.0f, yv = 0.0f;
        while (saved >> xv >> yv) y.push_back(yv);
        ASSERT_EQ(y.size(), results[r].size());
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], results[r][i], 1e-5f * std::abs(results[r][i]));
    }
    // Noise makes each frame its own.
    EXPECT_NE(results[0], results[1]);
    EXPECT_FALSE(std::filesystem::exists(home_ / "c/vrn32/run.003"));
}

// Auto-save with an interval: the run's first result is saved and starts the interval; results within it are
// not saved, and the first result once it has passed goes to the next numbered file. Between the results the
// unit runs on by itself for the pause before the next retrigger.
TEST_F(SetupLoadRoad, AutoSaveWithAnIntervalWaitsForIt) {
    UnitSetup setup;
    setup.autoSaveFlag = 1;
    setup.saveFileBegin = "c:\\vrn32\\timed.dat";
    Bring(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n", {{"Setup", "SaveFileIntvl", "10"}});
    const auto saved = [&](int n) {
        char name[24];
        std::snprintf(name, sizeof name, "timed.%03d", n);
        return home_ / (std::string("c/vrn32/") + name).c_str();
    };
    const auto files = [&] {
        int n = 0;
        while (std::filesystem::exists(saved(n))) ++n;
        return n;
    };
    const auto ys = [](const std::string& path) {
        std::ifstream in(path);
        std::vector<float> y;
        float xv = 0.0f, yv = 0.0f;
        while (in >> xv >> yv) y.push_back(yv);
        return y;
    };
    const auto expectSaved = [&](int n, const std::vector<float>& result) {
        ASSERT_EQ(files(), n + 1) << "file " << n;
        const std::vector<float> y = ys(saved(n));
        ASSERT_EQ(y.size(), result.size());
        for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], result[i], 1e-5f * std::abs(result[i])) << i;
    };
    expectSaved(0, NextResult());
    // Results within the interval, the last one just short of it.
    for (int ms : {0, 300, 9000}) {
        clock_.Advance(ms);
        NextResult();
    }
    EXPECT_EQ(files(), 1) << "saved before the interval passed";
    clock_.Advance(1000);
    expectSaved(1, NextResult());
    clock_.Advance(5000);
    NextResult();
    EXPECT_EQ(files(), 2) << "saved before the second interval passed";
    clock_.Advance(5000);
    expectSaved(2, NextResult());
}

// The live trace's x values in the units chosen, from the unit's wavelengths: wavenumbers, Raman shift from
// the excitation line, and nanometres again.
TEST_F(SetupLoadRoad, LiveTraceTakesTheChosenXUnits) {
    Bring(UnitSetup{}, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n");
    auto change = Get<void (*)(int, float)>("VRN_ChangeXunits");
    std::vector<float> nm, x;
    NextResult(&nm);
    ASSERT_GT(nm.size(), 100u);
    constexpr float kExcitation = 1e7f / 785.0f;
    // Back to nanometres, the base given is not taken: the Raman base stays for a later change.
    struct {
        int units;
        float base;
        double (*expected)(double nm);
        float keptBase;
    } const cases[] = {
        {1, 0.0f, [](double w) { return 1e7 / w; }, 0.0f},
        {2, kExcitation, [](double w) { return double(kExcitation) - 1e7 / w; }, kExcitation},
        {0, 999.0f, [](double w) { return w; }, kExcitation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        change(c.units, c.base);
        int units = -1;
        float base = -1.0f;
        Get<void (*)(int*, float*)>("VRN_GetXunits")(&units, &base);
        EXPECT_EQ(units, c.units);
        EXPECT_EQ(base, c.keptBase);
        NextResult(&x);
        ASSERT_EQ(x.size(), nm.size());
        for (size_t i = 0; i < x.size(); i += 97) EXPECT_NEAR(x[i], c.expected(nm[i]), 0.01) << i;
    }
}

// A page shown in decibels gets the live trace as 10 log10 of the plain value over the page's base; the same
// unit under a plain page gives the plain values.
TEST_F(SetupLoadRoad, APageInDecibelsGetsTheLiveTraceInDecibels) {
    const std::vector<float> plain = NoiselessResult(UnitSetup{});
    ASSERT_FALSE(HasFailure());

    constexpr const char* kPage = "c:\\vrn32\\Default0.r$$";
    plat::WritePrivateProfileString("Page", "YUnits", "1", kPage);
    plat::WritePrivateProfileString("Page", "YFuncIndx", "2", kPage);
    plat::WritePrivateProfileString("Page", "BaseYDb", "1000", kPage);
    Describe(kNoiselessUnit);
    LoadAndInit(kSetup);
    const std::vector<float> decibels = NextResult();
    ASSERT_EQ(decibels.size(), plain.size());
    int compared = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] <= 0.0f) continue;
        ++compared;
        ASSERT_NEAR(decibels[i], 10.0 * std::log10(plain[i] / 1000.0), 1e-3) << "point " << i;
    }
    EXPECT_GT(compared, 100);
}

// The linearity sets of the setup file correct counts pixel by pixel: even pixels by their polynomial, odd
// ones by their Fourier series, whose phase is the count over the period scale.
TEST_F(SetupLoadRoad, LinearityCorrectionTakesEachPixelsSetFromTheSetup) {
    Bring(UnitSetup{}, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n",
          {{"Setup", "SA_LinearizePixels", "1"},
           {"EvenCoeffs", "Eqn", "Polynomial"},
           {"EvenCoeffs", "a", "10"},
           {"EvenCoeffs", "b", "2"},
           {"OddCoeffs", "Eqn", "Fourier"},
           {"OddCoeffs", "FPScaler", "100"},
           {"OddCoeffs", "a", "1"},
           {"OddCoeffs", "c", "3"}});
    std::vector<int16_t> pixels(kArrayElements);
    int count = 0;
    ASSERT_GT(Get<int (*)(int16_t*, int*)>("VRN_GetPixelIndexArray")(pixels.data(), &count), 8);
    std::vector<int32_t> values(kArrayElements, 100);
    ASSERT_GT(Get<int (*)(int32_t*, int*, int, int32_t*)>("VRN_GetInternalArray")(values.data(), nullptr, 17,
                                                                                   nullptr),
              8);
    for (int i = 0; i < 8; ++i) {
        float corrected = 0.0f;
        std::memcpy(&corrected, &values[static_cast<size_t>(i)], 4);
        const double expected = pixels[static_cast<size_t>(i)] % 2 ? 1.0 + 3.0 * std::sin(1.0) : 210.0;
        EXPECT_NEAR(corrected, expected, 1e-4) << "point " << i << ", pixel " << pixels[static_cast<size_t>(i)];
    }
}

// The live frames of a unit whose setup linearizes its pixels are corrected pixel by pixel: even pixels by
// their polynomial, odd ones by their square-root polynomial, against the same unit's uncorrected frames. (Raw
// A/D counts with zero offset are shown as read; counts less the background are the ones corrected.)
TEST_F(SetupLoadRoad, LiveFramesAreLinearizedByEachPixelsSet) {
    UnitSetup setup;
    setup.calMode = 1;
    const std::vector<float> plain = NoiselessResult(setup);
    ASSERT_FALSE(HasFailure());

    Bring(setup, kNoiselessUnit,
          {{"Setup", "SA_LinearizePixels", "1"},
           {"EvenCoeffs", "Eqn", "Polynomial"},
           {"EvenCoeffs", "a", "5"},
           {"EvenCoeffs", "b", "2"},
           {"OddCoeffs", "Eqn", "Root"},
           {"OddCoeffs", "b", "1"}});
    std::vector<int16_t> pixels(kArrayElements);
    int count = 0;
    ASSERT_GE(Get<int (*)(int16_t*, int*)>("VRN_GetPixelIndexArray")(pixels.data(), &count), int(plain.size()));
    const std::vector<float> corrected = NextResult();
    ASSERT_EQ(corrected.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        const double v = plain[i];
        const double expected = pixels[i] % 2 ? std::copysign(std::sqrt(std::abs(v)), v) : 5.0 + 2.0 * v;
        ASSERT_NEAR(corrected[i], expected, 1e-4 * std::max(1.0, std::abs(expected)))
            << "point " << i << ", pixel " << pixels[i];
    }
}

// The probe mode of a loaded setup is set up on the unit: the probe modes that light the sample through the
// first switch give a lit frame, the external-source mode leaves the lamp dark.
TEST_F(SetupLoadRoad, ProbeModeOfTheSetupSwitchesTheLamp) {
    const struct {
        int probeMode;
        int lampOn;
    } cases[] = {{2, 1}, {9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probeMode);
        UnitSetup setup;
        setup.probeMode = c.probeMode;
        Bring(setup, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNoise=0\n");
        EXPECT_EQ(Get<int (*)()>("VRN_GetProbeMode")(), c.probeMode);
        int v[8] = {};
        Get<int (*)(int*, int*, int*, int*, int*, int*, int*, int*)>("VRN_GetMiscFlags")(v, v + 1, v + 2, v + 3, v + 4,
                                                                                         v + 5, v + 6, v + 7);
        EXPECT_EQ(v[5], c.lampOn);
        const std::vector<float> y = NextResult();
        ASSERT_FALSE(y.empty());
        double sum = 0.0;
        for (float value : y) sum += value;
        // The lamp lights the frame many times above the dark level of a tenth of a second.
        if (c.lampOn) {
            EXPECT_GT(sum / double(y.size()), 10000.0);
        } else {
            EXPECT_LT(sum / double(y.size()), 3000.0);
        }
        UnloadAndDiscard();
        if (HasFailure()) return;
    }
}

// A two-input unit whose upper pixels see the lamp through the reference path; its timer runs on the
// periods the driver's table gives the board, so the unit integrates what the driver programs.
constexpr const char* kTwoInputUnit =
    "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nEPLDRev=QZ20050614 HPDA2000\nDetectorType=1\nNumPix=512\n"
    "NumInputs=2\nNoise=0\nReadNoise=0\nSecPerCountLow=0.000001\nSecPerCountHigh=0.000256\n";

UnitSetup TwoInputSetup() {
    UnitSetup setup;
    setup.epldRev = "QZ20050614 HPDA2000";
    setup.family = 1;
    setup.numPix = 512;
    setup.calMode = 2;  // percent = 100 * sample / reference
    return setup;
}

// Each case brings a copy up two or three times and saves a setup between: it takes as long as that many
// bring-ups, the time of the other cases here times two or three.
class StoredReferenceRoad : public SetupLoadRoad {
  protected:
    // Stores the dark, then the lit unit as the reference, and saves the setup under `saved`.
    void StoreReferenceAndSave(const char* saved) {
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        Get<void (*)()>("VRN_Acqbg")();
        for (int i = 0; i < 3; ++i) ASSERT_FALSE(NextResult().empty());
        Get<void (*)()>("VRN_LampON")();
        Get<void (*)()>("VRN_Acqref")();
        for (int i = 0; i < 3; ++i) ASSERT_FALSE(NextResult().empty());
        char name[64];
        std::snprintf(name, sizeof name, "%s", saved);
        Get<void (*)(char*)>("VRN_SaveSetupFile")(name);
    }
    // A fresh copy brought up from `saved`, which nothing else has touched.
    void Reload(const char* saved) {
        Unload();
        LoadAndInit(saved);
    }
};

// A reference stored at 0.1 s serves a unit loaded at 0.2 s: the sample, twice the reference's counts, reads
// 100 percent, the stored reference scaled by the ratio of the times the board's counter really integrates.
TEST_F(StoredReferenceRoad, ReferenceOfAnotherIntegrationTimeIsScaledOnLoad) {
    Bring(TwoInputSetup(), kTwoInputUnit);
    constexpr const char* kSaved = "c:\\vrn32\\again.stp";
    StoreReferenceAndSave(kSaved);
    plat::WritePrivateProfileString("Board", "IntegrationTime", "0.2", kSaved);

    Reload(kSaved);
    float time = 0.0f, poll = 0.0f;
    Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&time, &poll);
    EXPECT_FLOAT_EQ(time, 0.2f);
    const std::vector<float> y = NextResult();
    ASSERT_EQ(y.size(), 512u);
    for (size_t i = 8; i < y.size() - 8; ++i) ASSERT_NEAR(y[i], 100.0f, 1.0f) << "point " << i;
}

// Dual beam on one detector: the loaded setup's ratio of sample to reference channel turns the live
// reference channel into the reference, so a lamp that loses half its light still reads 100 percent.
TEST_F(StoredReferenceRoad, DualBeamRatioOfTheLoadedSetupFollowsTheLamp) {
    // The detector's first third is the sample channel, the other two the reference channel, calibrated
    // onto the sample channel's wavelengths.
    Bring(TwoInputSetup(), kTwoInputUnit,
          {{"Setup", "DualBeamMode", "1"}, {"Setup", "NumPtsLive", "170"}, {"Setup", "NumPtsUsed", "512"}});
    std::vector<float> table(512);
    for (size_t i = 0; i < 170; ++i) table[i] = 850.0f + 0.42f * float(i + 1);
    for (size_t j = 0; j < 342; ++j) table[170 + j] = table[0] + (table[169] - table[0]) * float(j) / 341.0f;
    std::ofstream(home_ / "c/vrn32/unit.wc", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size() * sizeof(float)));
    constexpr const char* kSaved = "c:\\vrn32\\again.stp";
    Reload(kSetup);
    StoreReferenceAndSave(kSaved);
    // The captured reference serves at once, before any save and load.
    std::vector<float> y = NextResult();
    ASSERT_EQ(y.size(), 170u);
    for (size_t i = 8; i < y.size() - 8; ++i) ASSERT_NEAR(y[i], 100.0f, 1.0f) << "point " << i;

    Reload(kSaved);
    // The load made the corrected reference channel: the stored channel times the loaded ratio, point by point.
    using GetArrayFn = int (*)(int32_t*, int*, int, int32_t*);
    std::vector<float> corrected(kArrayElements), channel(kArrayElements), ratio(kArrayElements);
    ASSERT_EQ(Get<GetArrayFn>("VRN_GetInternalArray")(reinterpret_cast<int32_t*>(corrected.data()), nullptr, 9,
                                                      nullptr),
              170);
    Get<GetArrayFn>("VRN_GetInternalArray")(reinterpret_cast<int32_t*>(ratio.data()), nullptr, 10, nullptr);
    Get<GetArrayFn>("VRN_GetInternalArray")(reinterpret_cast<int32_t*>(channel.data()), nullptr, 11, nullptr);
    for (size_t i = 0; i < 170; ++i) {
        ASSERT_GT(channel[i], 0.0f) << "point " << i;
        ASSERT_FLOAT_EQ(corrected[i], channel[i] * ratio[i]) << "point " << i;
    }
    // Low gain: half the light on both channels.
    Get<int (*)(int)>("VRN_ChangeGain")(0);
    NextResult();
    y = NextResult();
    ASSERT_EQ(y.size(), 170u);
    for (size_t i = 8; i < y.size() - 8; ++i) ASSERT_NEAR(y[i], 100.0f, 1.0f) << "point " << i;
}

// A calibration file in window form: `rows` table rows (pixel column all 0), then the three windows and the
// order row.
std::string WindowFormCalibration(int rows, std::array<int, 6> windows) {
    std::string text;
    for (int i = 0; i < rows; ++i) text += std::to_string(400.0 + 0.25 * i) + "\t0\t\n";
    for (int k = 0; k < 3; ++k)
        text += std::to_string(windows[2 * k]) + "\t" + std::to_string(windows[2 * k + 1]) + "\t\n";
    return text + "0\t1\t\n";
}

// Load Calibration File takes only what the bring-up takes: a refused file is named with why and the axis in
// use stays; a file taken is saved with the setup, and a fresh bring-up from that setup comes up on it.
TEST_F(StoredReferenceRoad, LoadedCalibrationIsSavedAndBroughtUpAgain) {
    Bring(UnitSetup{}, "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n");
    using CalFn = int (*)(char*, float*, int16_t*, int, int);
    using GetArrayFn = int (*)(int32_t*, int*, int, int32_t*);
    const auto live = [this] {
        int points = 0;
        Get<void (*)(int*)>("VRN_GetNumPtsLive")(&points);
        return points;
    };
    const int before = live();
    ASSERT_EQ(before, 2048);
    const auto load = [this](const std::string& name, const std::string& text) {
        std::ofstream(home_ / ("c/vrn32/" + name), std::ios::binary) << text;
        std::string windowsName = "c:\\vrn32\\" + name;
        return Get<CalFn>("VRN_ChangePixelCal")(windowsName.data(), nullptr, nullptr, 0, 0);
    };
    const struct {
        const char* name;
        std::string text;
        const char* fault;
    } refused[] = {
        {"rows.cal", WindowFormCalibration(1000, {1, 10, 11, 10, 11, 10}),
         "rows.cal gives the sample channel 1000 points where its pixel windows deliver 10"},
        {"short.cal", WindowFormCalibration(100, {1, 2047, 2048, 2047, 2048, 2047}),
         "short.cal gives the sample channel 100 points where its pixel windows deliver 2047"},
        {"past.cal", WindowFormCalibration(4000, {1, 4000, 4001, 4000, 4001, 4000}),
         "past.cal has the pixel window 1..4000, outside the detector's pixels 0..2048"},
        {"axis.cal", "500\t1\t\n501\t2\t\n499\t3\t\n1\t2048\t\n2049\t2048\t\n2049\t2048\t\n0\t1\t\n",
         "axis.cal holds wavelengths that do not rise or fall steadily at point 3"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(c.fault);
        EXPECT_EQ(load(c.name, c.text), 0);
        prompts.VerifyAllShown();
        EXPECT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(live(), before);
    }
    // Half the detector, its table on a finer step.
    ASSERT_EQ(load("half.cal", WindowFormCalibration(1024, {513, 1536, 1537, 1536, 1537, 1536})), 1024);
    constexpr const char* kSaved = "c:\\vrn32\\again.stp";
    char saved[] = "c:\\vrn32\\again.stp";
    Get<void (*)(char*)>("VRN_SaveSetupFile")(saved);

    Reload(kSaved);
    ASSERT_EQ(live(), 1024);
    std::vector<float> axis(kArrayElements);
    Get<GetArrayFn>("VRN_GetInternalArray")(reinterpret_cast<int32_t*>(axis.data()), nullptr, 3, nullptr);
    EXPECT_FLOAT_EQ(axis[0], 400.0f);
    EXPECT_FLOAT_EQ(axis[1023], 400.0f + 0.25f * 1023);
    std::vector<int16_t> pixels(kArrayElements);
    Get<int (*)(int16_t*, int*)>("VRN_GetPixelIndexArray")(pixels.data(), nullptr);
    EXPECT_EQ(pixels[0], 513);
    EXPECT_EQ(pixels[1023], 1536);
}

}  // namespace
}  // namespace vrn32::testing
