#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BoardCopy.h"
#include "plat/NumberText.h"

// The pixel calibration and data-file exports of a loaded copy after VRN_Init.
namespace vrn32nt::testing {
namespace {

using PixelCalFn = int (*)(char*, float*, int16_t*, int, int);
using ArrayFn = int (*)(int*, int*, int, int*);
using SaveFn = void (*)(char*, float*, int, int, int);

class BoardDataExports : public BoardCopy {
  protected:
    // The working axis as VRN_GetInternalArray hands it out.
    std::vector<float> Axis() {
        std::vector<int> words(vrn32::kArrayElements);
        int count = 0;
        Get<ArrayFn>("VRN_GetInternalArray")(words.data(), &count, 3, nullptr);
        std::vector<float> axis(size_t(std::max(count, 0)));
        std::memcpy(axis.data(), words.data(), axis.size() * 4);
        return axis;
    }
};

// From the caller's arrays every point is used; from a file its last four rows are the segment bounds; a
// file that cannot be read changes nothing.
TEST_F(BoardDataExports, PixelCalibrationFromArraysOrAFile) {
    ASSERT_EQ(BringUp(), 0);
    auto change = Get<PixelCalFn>("VRN_ChangePixelCal");
    std::vector<float> nm(10);
    std::vector<int16_t> pixels(10);
    for (int i = 0; i < 10; ++i) nm[i] = 600.0f + 2.0f * i, pixels[i] = int16_t(i + 1);
    EXPECT_EQ(change(nullptr, nm.data(), pixels.data(), 10, 0), 10);
    std::vector<float> axis = Axis();
    ASSERT_EQ(axis.size(), 10u);
    EXPECT_EQ(axis[0], 600.0f);
    EXPECT_EQ(axis[9], 618.0f);

    std::string text;
    for (int i = 0; i < 6; ++i) text += std::to_string(700 + i) + "\t" + std::to_string(i + 1) + "\r\n";
    text += "1\t6\r\n0\t0\r\n0\t0\r\n0\t1\r\n";  // Pix11..Pix12 = 1..6, no second or third segment
    plat::testing::WriteTextFile(home_ / "c/vrn32/pixels.cal", text);
    char file[] = "c:\\vrn32\\pixels.cal";
    EXPECT_EQ(change(file, nullptr, nullptr, 0, 0), 6);
    axis = Axis();
    ASSERT_EQ(axis.size(), 6u);
    EXPECT_EQ(axis[0], 700.0f);
    EXPECT_EQ(axis[5], 705.0f);

    char missing[] = "c:\\vrn32\\none.cal";
    prompts_.ExpectMessage("none.cal is not found.\nThe calibration in use is kept.", plat::IDOK);
    EXPECT_EQ(change(missing, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(Axis().size(), 6u);
}

// The work folder's calibration file is the unit's axis from the start: it is taken after the setup, whose own
// table it replaces; one that does not fit the detector the setup gives is refused by name, the setup's kept.
TEST_F(BoardDataExports, TheWorkFoldersCalibrationFileIsTakenAfterTheSetup) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += std::to_string(700 + i) + "\t" + std::to_string(i + 1) + "\r\n";
    plat::testing::WriteTextFile(home_ / "c/vrn32/spec.cal", text + "1\t6\r\n0\t0\r\n0\t0\r\n0\t1\r\n");
    ASSERT_EQ(BringUp(), 0);
    ASSERT_EQ(points_, 6);
    EXPECT_EQ(x_[0], 700.0f);
    EXPECT_EQ(x_[5], 705.0f);
    EXPECT_EQ(Axis().size(), 6u);

    // Pixels past the 2,048 of the setup's detector.
    plat::testing::WriteTextFile(home_ / "c/vrn32/spec.cal", text + "1\t6000\r\n0\t0\r\n0\t0\r\n0\t1\r\n");
    prompts_.ExpectMessage("spec.cal has the pixel window 1..6000", plat::IDOK);
    ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, 0, kBoardAddress), 0);
    prompts_.VerifyAllShown();
    EXPECT_EQ(points_, 2048);
}

// Without headers the data are a plain two-column file of the live trace; a header makes a headed file.
TEST_F(BoardDataExports, DataFileWithAndWithoutHeader) {
    ASSERT_EQ(BringUp(), 0);
    ASSERT_EQ(ConvertUntilReady(), 2048);
    auto save = Get<SaveFn>("VRN_SaveDataFile");
    char plain[] = "c:\\vrn32\\plain.dat";
    save(plain, nullptr, 0, 0, 1);
    const std::string columns = plat::testing::ReadTextFile(home_ / "c/vrn32/plain.dat");
    EXPECT_EQ(columns.rfind(plat::CrtFormat("%.7g\t", double(x_[0])), 0), 0u) << columns.substr(0, 40);
    size_t lines = 0;
    for (char c : columns) lines += c == '\n';
    EXPECT_EQ(lines, 2048u);

    char headed[] = "c:\\vrn32\\headed.dat";
    save(headed, nullptr, 1, 0, 1);
    const std::string file = plat::testing::ReadTextFile(home_ / "c/vrn32/headed.dat");
    EXPECT_EQ(file.rfind("**Header", 0), 0u);
    EXPECT_NE(file.find("**HeaderEnd**"), std::string::npos);
}

}  // namespace
}  // namespace vrn32nt::testing
