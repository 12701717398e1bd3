#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BoardCopy.h"
#include "DamagedFileForms.h"

// The board library reads the same setup files through its own keys: a damaged one is named, left as it was,
// and never becomes the axis VRN_Init hands out.
namespace vrn32nt::testing {
namespace {

using vrn32::testing::AxisFault;
using vrn32::testing::DamagedForm;
using vrn32::testing::ToldAbout;

struct Case {
    const char* file;
    DamagedForm form;
    int16_t result;       // of VRN_Init: 0 loaded, -3 refused
    const char* message;  // the fault told after the file's name; nullptr: the file goes unmentioned
};

class DamagedBoardFiles : public BoardCopy {};

TEST_F(DamagedBoardFiles, EachDamagedFileIsNamedAndLeftAsItWas) {
    const Case cases[] = {
        {"unit.stp", DamagedForm::Empty, -3, "is empty"},
        {"unit.stp", DamagedForm::RandomBytes, -3, "holds none of the sections"},
        {"unit.stp", DamagedForm::CutAtHalfALine, 0, nullptr},
        {"unit.wc", DamagedForm::RandomBytes, -3, "not a finite number"},
        {"unit.wc", DamagedForm::TwoPointsSwapped, -3, "does not rise or fall steadily at point 102"},
        {"unit.wc", DamagedForm::Missing, -3, "is not found"},
        {"unit.bg", DamagedForm::CutOneByteShort, 0, "is 8191 bytes long where 2048 values"},
        {"unit.ref", DamagedForm::NotANumber, 0, "not a finite number at point 101"},
        {"unit.pi", DamagedForm::RandomBytes, 0, "does not hold 2048 pixel numbers"},
        {"Default1.r$$", DamagedForm::RandomBytes, -3, "holds none of the sections"},
    };
    StartService();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + FormName(c.form));
        // A fresh copy each time: its first load has no axis of an earlier one to keep.
        UnloadAndDiscard();
        ASSERT_NE(Load(), nullptr);
        WriteBoardSetup();
        const std::filesystem::path file = std::filesystem::path(home_ / "c/vrn32") / c.file;
        const std::string damaged = Damage(file, c.form);
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        std::vector<float> x(vrn32::kArrayElements, -9999.0f);
        int points = 0;
        EXPECT_EQ(Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, 0, kBoardAddress), c.result);
        EXPECT_EQ(ToldAbout(prompts.Seen(), file.string(), c.message), "");
        if (c.form == DamagedForm::Missing) {
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            EXPECT_EQ(vrn32::testing::ReadBytes(file), damaged);
        }
        if (c.result != 0) {
            EXPECT_EQ(x[0], -9999.0f) << "a refused setup hands out no axis";
        } else {
            ASSERT_GT(points, 1);
            EXPECT_EQ(AxisFault(x.data(), size_t(points)), "");
        }
    }
}

}  // namespace
}  // namespace vrn32nt::testing
