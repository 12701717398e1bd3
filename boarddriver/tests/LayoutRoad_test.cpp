#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BoardCopy.h"
#include "plat/Profile.h"

// The board's own detector table decides how much of a frame the copy reads and processes.
namespace vrn32nt::testing {
namespace {

using UnitInfoFn = int (*)(int*, int*, int*, int*, int*);
using PixelDataFn = void (*)(int*, int*);

// Replaces the value of `key=` in a setup file written by the fixture.
void SetKey(const std::filesystem::path& file, const std::string& key, const std::string& value) {
    std::string text = plat::testing::ReadTextFile(file.string());
    const size_t at = text.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    const size_t from = at + key.size() + 2;
    text.replace(from, text.find('\r', from) - from, value);
    plat::testing::WriteTextFile(file.string(), text);
}

TEST_F(BoardCopy, LaterFamilyOneBoardWithoutHpdaProcessesAllItsPixels) {
    Describe(
        "[Unit0]\nInterface=port\nDetectorType=1\nEPLDRev=QZ19990101 NIR\nSerialNo=SN200\nNumPix=512\n");
    vrn32::testing::UnitSetup setup;
    setup.family = 1;
    setup.epldRev = "QZ19990101 NIR";
    setup.serial = "SN200";
    setup.numPix = 512;
    WriteBoardSetup(setup);
    // The setup holds the unit's 512 pixels and a wavelength table for all of them.
    for (const char* file : {"c/vrn32/unit.stp", "c/vrn32/default.s$$"}) {
        SetKey(home_ / file, "NumPix", "512");
        SetKey(home_ / file, "NumPtsLive", "512");
        SetKey(home_ / file, "NumPtsUsed", "512");
    }
    ASSERT_EQ(BringUp({}, false), 0);
    ASSERT_GT(ConvertUntilReady(), 0);

    int numPix = 0, family = -1;
    Get<UnitInfoFn>("VRN_GetUnitInfo")(nullptr, nullptr, nullptr, &family, &numPix);
    EXPECT_EQ(family, 1);
    EXPECT_EQ(numPix, 512);
    // Pixels beyond the first 256 carry the board's counts, not the zeros of a frame never read that far.
    std::vector<int> pixels(vrn32::kArrayElements, -1);
    int count = 0;
    Get<PixelDataFn>("VRN_OutputPixelData")(pixels.data(), &count);
    ASSERT_EQ(count, 513);
    EXPECT_GT(*std::min_element(pixels.begin() + 300, pixels.begin() + 512), 100);
}

// A family-2 board of 300 pixels without a revision code: its detector table lays it out on 512.
class RoundedBoard : public BoardCopy {
  protected:
    // `flash` "NewFIFOs=3": a flash whose pages hold a whole setup.
    int16_t BringUpRounded(const std::string& flash = "", int newFifos = 0, bool writeSetup = true) {
        Describe("[Unit0]\nInterface=port\nDetectorType=2\nEPLDRev=QZ1\nSerialNo=SN1\nNumPix=300\n" + flash);
        return BringUp(Setup(newFifos), writeSetup);
    }
    static vrn32::testing::UnitSetup Setup(int newFifos = 0) {
        vrn32::testing::UnitSetup setup;
        setup.family = 2;
        setup.epldRev = "QZ1";
        setup.serial = "SN1";
        setup.numPix = 300;
        setup.newFifos = newFifos;
        return setup;
    }
};

// A setup saved from it keeps the 300 the board gives: opened again, it lays out the same frame and saves
// the same count.
TEST_F(RoundedBoard, SavesThePixelsItGives) {
    ASSERT_EQ(BringUpRounded(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);
    const std::string saved = home_ / "c/vrn32/kept.stp";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        int numPix = 0;
        Get<UnitInfoFn>("VRN_GetUnitInfo")(nullptr, nullptr, nullptr, nullptr, &numPix);
        EXPECT_EQ(numPix, 512);
        char path[] = "c:\\vrn32\\kept.stp";
        Get<void (*)(char*)>("VRN_SaveSetupFile")(path);
        EXPECT_EQ(plat::GetPrivateProfileInt("ReadOnly", "NumPix", -1, saved.c_str()), 300u);
        UnloadAndDiscard();
        ASSERT_NE(Load(), nullptr);
        ASSERT_EQ(Get<InitFn>("VRN_Init")(path, x_.data(), &points_, 0, kBoardAddress), 0);
        ASSERT_GT(ConvertUntilReady(), 0);
    }
}

// Its identity written to its flash with the factory page keeps the 300 pixels it gives: the board brought
// up from its flash again lays out the same frame.
TEST_F(RoundedBoard, KeepsItsPixelsInItsFlash) {
    ASSERT_EQ(BringUpRounded("NewFIFOs=3\n", 3), 0);
    prompts_.ExpectMessage("factory calibration data in FLASH", plat::IDYES);
    ASSERT_EQ(Get<int16_t (*)(int16_t)>("VRN_SaveEESetup")(0), 1);
    UnloadAndDiscard();
    ASSERT_NE(Load(), nullptr);
    ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, 6, kBoardAddress), 1);
    char path[] = "c:\\vrn32\\kept.stp";
    Get<void (*)(char*)>("VRN_SaveSetupFile")(path);
    const std::string saved = home_ / "c/vrn32/kept.stp";
    EXPECT_EQ(plat::GetPrivateProfileInt("ReadOnly", "NumPix", -1, saved.c_str()), 300u);
}

// The NumPix line of the information block in the flash of the board service's card `serial`.
int FlashInfoBlockNumPix(const std::filesystem::path& home, const std::string& serial) {
    const std::string flash = plat::testing::ReadTextFile(home / "sim/flash" / ("card-" + serial + ".bin"));
    const std::string block = flash.substr(0, 256);
    const size_t at = block.find("\r\nNumPix=");
    return at == std::string::npos ? -1 : std::atoi(block.c_str() + at + 9);
}

// A board whose detector table lays out a count of its own (256) in place of the pixel number its information
// block gives (512): the factory page saved to the flash keeps that number in the block, as it does after the
// board was brought up from its flash again, and the board still lays out its own count. (The table's other
// rows are the detector-timing table test's.)
TEST_F(BoardCopy, FactoryPageKeepsThePixelNumberTheInformationBlockGave) {
    Describe("[Unit0]\nInterface=port\nDetectorType=1\nEPLDRev=NIRMUX1\nSerialNo=SN200\nNumPix=512\nNewFIFOs=3\n");
    vrn32::testing::UnitSetup setup;
    setup.family = 1;
    setup.epldRev = "NIRMUX1";
    setup.serial = "SN200";
    setup.numPix = 256;
    setup.newFifos = 3;
    ASSERT_EQ(BringUp(setup), 0);
    for (int16_t flags : {0, 6}) {
        SCOPED_TRACE(::testing::Message() << "VRN_Init flags " << flags);
        if (flags) {
            UnloadAndDiscard();
            ASSERT_NE(Load(), nullptr);
            ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, flags, kBoardAddress), 1);
        }
        int numPix = 0;
        Get<UnitInfoFn>("VRN_GetUnitInfo")(nullptr, nullptr, nullptr, nullptr, &numPix);
        EXPECT_EQ(numPix, 256);
        prompts_.ExpectMessage("factory calibration data in FLASH", plat::IDYES);
        ASSERT_EQ(Get<int16_t (*)(int16_t)>("VRN_SaveEESetup")(0), 1);
        EXPECT_EQ(FlashInfoBlockNumPix(home_.path(), "SN200"), 512);
    }
}

// A setup without its "and" file takes the and array from its "crb" file, one value for each of the 300 points
// the board gives (not for the 512 it is laid out on): the setup saved again holds the crb's values.
TEST_F(RoundedBoard, TakesTheAndArrayFromItsCrbFile) {
    // The board averages a thousand frames: the frames its thread takes meanwhile leave the averaged data the
    // setup loaded as they are until the setup is saved, however slowly a busy machine runs the test (as live
    // data, the first frame replaced them).
    vrn32::testing::UnitSetup setup = Setup();
    setup.averageFlag = 1;
    setup.avgSamples = 1000.0f;
    WriteBoardSetup(setup);
    std::filesystem::remove(home_ / "c/vrn32/unit.and");
    std::vector<float> crb(300);
    for (size_t i = 0; i < crb.size(); ++i) crb[i] = 1000.0f + float(i);
    plat::testing::WriteTextFile(home_ / "c/vrn32/unit.crb",
                                 std::string(reinterpret_cast<const char*>(crb.data()), crb.size() * 4));
    ASSERT_EQ(BringUpRounded("", 0, false), 0);
    char path[] = "c:\\vrn32\\kept.stp";
    Get<void (*)(char*)>("VRN_SaveSetupFile")(path);
    const std::string bytes = plat::testing::ReadTextFile(home_ / "c/vrn32/kept.and");
    ASSERT_EQ(bytes.size(), 300u * 4);
    std::vector<float> kept(300);
    std::memcpy(kept.data(), bytes.data(), bytes.size());
    // The fixture's pixel index numbers point k as pixel k + 1.
    for (size_t k = 0; k + 1 < kept.size(); ++k) ASSERT_EQ(kept[k], crb[k + 1]) << k;
}

}  // namespace
}  // namespace vrn32nt::testing

namespace vrn32nt::testing {
namespace {

TEST_F(BoardCopy, InitKeepsASetupsIntegrationTimeWithinTheDetectorsRange) {
    vrn32::testing::UnitSetup setup;
    setup.integrationTime = 1e-30f;
    ASSERT_EQ(BringUp(setup), 0);
    float seconds = 0, cycle = 0;
    Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&seconds, &cycle);
    // At least the shortest time the simulated family-2 board can integrate.
    EXPECT_GE(seconds, 0.00003f);
    EXPECT_LT(seconds, 0.01f);
    EXPECT_GT(ConvertUntilReady(), 0);
}

}  // namespace
}  // namespace vrn32nt::testing
