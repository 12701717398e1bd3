#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DamagedFileForms.h"
#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"
#include "plat/Profile.h"

// The files a lab ends up with - a truncated copy, a file overwritten with something else, one gone missing -
// under a unit's setup, loaded through VRN_Init of a driver copy as the program loads it.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using GetArrayFn = int (*)(int*, int*, int, int*);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr int kPoints = 2048;

class DamagedFilesRoad : public LoadedCopy {
  protected:
    void SetUp() override {
        Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\n");
        Install("SIM1001");
        WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
        ASSERT_NE(Load(), nullptr);
    }
    std::filesystem::path Native(const std::string& name) const { return std::filesystem::path(home_ / "c/vrn32") / name; }
    int16_t Init(std::vector<float>& x, int& points) {
        x.assign(kArrayElements, -9999.0f);
        points = 0;
        return Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, -1, 0x300);
    }
    // The axis a load of the good setup gives, every message answered; empty when the load fails.
    std::vector<float> GoodAxis() {
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        std::vector<float> x;
        int points = 0;
        if (Init(x, points) != 0) return {};
        x.resize(size_t(points));
        return x;
    }
    std::vector<float> Array(int selector, int count) {
        std::vector<float> values(size_t(count) + 1);
        Get<GetArrayFn>("VRN_GetInternalArray")(reinterpret_cast<int*>(values.data()), nullptr, selector,
                                                nullptr);
        values.resize(size_t(count));
        return values;
    }
};

struct Case {
    const char* file;  // beside the setup, in c:\vrn32\ (the setup names its page "Default0.r$$")
    DamagedForm form;
    int16_t result;       // of VRN_Init on a fresh copy: 0 loaded, -3 refused
    const char* message;  // the fault told after the file's name; nullptr: the file goes unmentioned
};

// The unit's setup files are good but one, damaged as `form` says. Each case reads: a message naming the file
// and its fault, the file as it was, and either a refused load or a unit with a wavelength axis and arrays of
// finite values.
TEST_F(DamagedFilesRoad, EachDamagedFileIsNamedAndLeftAsItWas) {
    const Case cases[] = {
        {"unit.stp", DamagedForm::Empty, -3, "is empty"},
        {"unit.stp", DamagedForm::CutInFirstLine, -3, "holds none of the sections"},
        // The sections cut off are not taken from the defaults: the setup in use stays.
        {"unit.stp", DamagedForm::CutAtHalfALine, -3, "lacks the sections"},
        {"unit.stp", DamagedForm::RandomBytes, -3, "holds none of the sections"},
        {"unit.stp", DamagedForm::Missing, -3, "not found"},
        {"unit.wc", DamagedForm::Empty, -3, "is empty"},
        {"unit.wc", DamagedForm::CutOneByteShort, -3, "is 8191 bytes long where 2048 values"},
        {"unit.wc", DamagedForm::CutAtHalf, -3, "is 4096 bytes long where 2048 values"},
        {"unit.wc", DamagedForm::RandomBytes, -3, "not a finite number"},
        {"unit.wc", DamagedForm::NotANumber, -3, "not a finite number at point 101"},
        {"unit.wc", DamagedForm::TwoPointsSwapped, -3, "does not rise or fall steadily at point 102"},
        {"unit.wc", DamagedForm::Missing, -3, "is not found"},
        {"unit.bg", DamagedForm::Empty, 0, "is empty"},
        {"unit.bg", DamagedForm::CutOneByteShort, 0, "is 8191 bytes long where 2048 values"},
        {"unit.bg", DamagedForm::OneValueLonger, 0, "is 8196 bytes long where 2048 values"},
        {"unit.bg", DamagedForm::RandomBytes, 0, "not a finite number"},
        {"unit.bg", DamagedForm::NotANumber, 0, "not a finite number at point 101"},
        {"unit.bg", DamagedForm::Missing, 0, nullptr},
        {"unit.ref", DamagedForm::Empty, 0, "is empty"},
        {"unit.ref", DamagedForm::CutAtHalf, 0, "is 4098 bytes long where 2049 values"},
        {"unit.ref", DamagedForm::RandomBytes, 0, "not a finite number"},
        {"unit.ref", DamagedForm::NotANumber, 0, "not a finite number at point 101"},
        {"unit.ref", DamagedForm::Missing, 0, nullptr},
        {"unit.pi", DamagedForm::Empty, 0, "does not hold 2048 pixel numbers"},
        {"unit.pi", DamagedForm::CutAtHalf, 0, "does not hold 2048 pixel numbers"},
        {"unit.pi", DamagedForm::RandomBytes, 0, "does not hold 2048 pixel numbers"},
        {"Default0.r$$", DamagedForm::Empty, -3, "is empty"},
        {"Default0.r$$", DamagedForm::RandomBytes, -3, "holds none of the sections"},
        {"Default0.r$$", DamagedForm::CutInFirstLine, -3, "holds none of the sections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + FormName(c.form));
        // A fresh copy each time: its first load has no axis of an earlier one to keep.
        UnloadAndDiscard();
        ASSERT_NE(Load(), nullptr);
        WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
        const std::string damaged = Damage(Native(c.file), c.form);
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        std::vector<float> x;
        int points = 0;
        EXPECT_EQ(Init(x, points), c.result);

        EXPECT_EQ(ToldAbout(prompts.Seen(), Native(c.file), c.message), "");
        if (c.form != DamagedForm::Missing) {
            EXPECT_EQ(ReadBytes(Native(c.file)), damaged);
        }
        else EXPECT_FALSE(std::filesystem::exists(Native(c.file)));

        if (c.result != 0) {
            EXPECT_EQ(x[0], -9999.0f) << "a refused setup hands out no axis";
            continue;
        }
        ASSERT_EQ(points, kPoints);
        EXPECT_EQ(AxisFault(x.data(), size_t(points)), "");
        for (int selector : {0, 1, 3})
            EXPECT_EQ(FiniteFault(Array(selector, kPoints)), "") << "internal array " << selector;
    }
}

// A setup whose wavelength file is damaged, loaded over a unit that has an axis: the axis in use is kept and
// said so, and the setup's other settings are taken.
TEST_F(DamagedFilesRoad, LaterLoadKeepsTheAxisInUse) {
    std::vector<float> good = GoodAxis();
    ASSERT_EQ(good.size(), size_t(kPoints));
    int points = 0;
    for (DamagedForm form : {DamagedForm::RandomBytes, DamagedForm::Missing}) {
        SCOPED_TRACE(FormName(form));
        WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
        Damage(Native("unit.wc"), form);
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        std::vector<float> x;
        ASSERT_EQ(Init(x, points), 0);
        // A missing file passes in silence, as it always has; a damaged one is told.
        int told = 0;
        for (const auto& seen : prompts.Seen())
            told += seen.text.find(Native("unit.wc").string() + " holds a value that is not a finite number") != std::string::npos &&
                    seen.text.find("\nThe wavelength table in use is kept.") != std::string::npos;
        EXPECT_EQ(told, form == DamagedForm::Missing ? 0 : 1);
        x.resize(size_t(points));
        good.resize(size_t(points));
        EXPECT_EQ(x, good);
    }
}

// A good wavelength file under a temperature correction that would spoil it: the correction is refused with a
// message naming the setup file and the key, and the unit keeps the file's own axis.
TEST_F(DamagedFilesRoad, TemperatureCorrectionThatSpoilsTheAxisIsRefused) {
    const std::vector<float> plain = GoodAxis();
    ASSERT_EQ(plain.size(), size_t(kPoints));
    int points = 0;
    struct Correction {
        const char* mode;
        const char* m;
        const char* b;
        const char* shift;
        const char* message;  // nullptr: taken
    };
    const Correction cases[] = {
        {"1", "1", "0", "0",
         "sets wtc_m, under which the wavelength axis does not rise or fall steadily at point 2"},
        {"1", "1", "-300", "0", "sets wtc_m, under which the wavelength axis does not rise or fall steadily"},
        {"1", "0.001", "1e300", "0",
         "sets wtc_b, under which the wavelength axis holds a value that is not a finite"},
        {"0", "0", "0", "3e38",
         "sets wtc_ShiftNm, under which the wavelength axis does not rise or fall steadily"},
        {"1", "0.001", "0.5", "0", nullptr},
    };
    for (const Correction& c : cases) {
        SCOPED_TRACE(std::string(c.m) + " " + c.b + " " + c.shift);
        UnloadAndDiscard();
        ASSERT_NE(Load(), nullptr);
        WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
        for (auto [key, value] : {std::pair{"wtc_Enable", "1"},
                                  {"wtc_mode", c.mode},
                                  {"wtc_m", c.m},
                                  {"wtc_b", c.b},
                                  {"wtc_ShiftNm", c.shift}})
            ASSERT_TRUE(plat::WritePrivateProfileString("Setup", key, value, kSetup));
        const std::string before = ReadBytes(Native("unit.stp"));
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        std::vector<float> x;
        ASSERT_EQ(Init(x, points), 0);
        EXPECT_EQ(ToldAbout(prompts.Seen(), Native("unit.stp"), c.message), "");
        EXPECT_EQ(ReadBytes(Native("unit.stp")), before);
        ASSERT_EQ(points, kPoints);
        x.resize(size_t(points));
        EXPECT_EQ(AxisFault(x.data(), x.size()), "");
        if (c.message) {
            EXPECT_EQ(x, plain) << "the file's own axis";
        } else {
            EXPECT_NE(x, plain) << "a sound correction is applied";
        }
    }
}

}  // namespace
}  // namespace vrn32::testing
