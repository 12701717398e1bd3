#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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

// The work folder's calibration file is read before the setup, judged against the detector the board's flash
// names: it is the axis until the setup's own wavelength table replaces it, and the axis of a setup saved
// without one, which then starts. One that does not fit the detector is refused by name: the setup's own
// table stays, and a setup with no table of its own is not loaded.
TEST_F(BoardDataExports, TheWorkFoldersCalibrationFileIsReadFirstAndTheSetupsTableReplacesIt) {
    // The pixel-list form for the 2,048 pixels of the unit's detector: 300 + 0.4 (i - 1) nm at pixel i.
    std::string fits;
    for (int i = 1; i <= 2048; ++i) fits += plat::CrtFormat("%g\t%d\r\n", 300.0 + 0.4 * (i - 1), i);
    fits += "1\t2048\r\n0\t0\r\n0\t0\r\n0\t1\r\n";
    std::string beyond;  // pixels past the detector's 2,048
    for (int i = 0; i < 6; ++i) beyond += std::to_string(700 + i) + "\t" + std::to_string(i + 1) + "\r\n";
    beyond += "1\t6000\r\n0\t0\r\n0\t0\r\n0\t1\r\n";
    // The setup's own table (the fixture's): 850 + 0.42 i nm at point i.
    const float setupFirst = 850.0f + 0.42f, setupLast = 850.0f + 0.42f * 2048.0f;
    const struct {
        const char* name;
        const std::string* calibration;
        bool setupTable;
        int16_t result;
        const char* said;
        float first, last;
    } cases[] = {
        // First, on the copy just loaded: no axis in use to fall back on.
        {"another detector's calibration and no table", &beyond, false, -3,
         "spec.cal has the pixel window 1..6000", 0.0f, 0.0f},
        {"a setup with its own table", &fits, true, 0, nullptr, setupFirst, setupLast},
        {"a setup without a table of its own", &fits, false, 0, nullptr, 300.0f, 300.0f + 0.4f * 2047.0f},
        {"no calibration file", nullptr, true, 0, nullptr, setupFirst, setupLast},
        {"another detector's calibration", &beyond, true, 0, "spec.cal has the pixel window 1..6000",
         setupFirst, setupLast},
    };
    StartService();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBoardSetup();
        std::filesystem::remove(home_ / "c/vrn32/spec.cal");
        if (c.calibration) plat::testing::WriteTextFile(home_ / "c/vrn32/spec.cal", *c.calibration);
        if (!c.setupTable) {
            ASSERT_TRUE(std::filesystem::remove(home_ / "c/vrn32/unit.wc"));
        }
        if (c.said) prompts_.ExpectMessage(c.said, plat::IDOK);
        if (c.result < 0) {
            prompts_.ExpectMessage("unit.wc is not found.\nThe setup file is not loaded.", plat::IDOK);
            prompts_.ExpectMessage("Error in Loading SetupFile", plat::IDOK);
        }
        if (!module_) {
            ASSERT_NE(Load(), nullptr);
        }
        x_.assign(vrn32::kArrayElements, 0.0f);
        points_ = 0;
        EXPECT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, 0, kBoardAddress), c.result);
        prompts_.VerifyAllShown();
        if (c.result < 0) continue;
        ASSERT_EQ(points_, 2048);
        EXPECT_FLOAT_EQ(x_[0], c.first);
        EXPECT_FLOAT_EQ(x_[2047], c.last);
    }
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
