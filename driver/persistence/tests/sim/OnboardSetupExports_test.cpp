#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "sim/Flash.h"
#include "sim/Instruments.h"
#include "sim/UnitInfoBlock.h"

// VRN_SaveEESetup and VRN_LoadEESetup of a loaded driver copy against the simulated USB unit.
namespace vrn32 {
namespace {

using plat::testing::ScriptedPrompt;

class OnboardSetupExports : public testing::LoadedCopy {
  protected:
    void SetUp() override {
        Describe("[Unit0]\nInterface=usb\nSerialNo=EXP1\nNewFIFOs=4\n");
        Install("EXP1");
        ASSERT_NE(Load(), nullptr);
        save = Get<int16_t (*)(int16_t)>("VRN_SaveEESetup");
        load = Get<int16_t (*)(int16_t)>("VRN_LoadEESetup");
        setPart = Get<int (*)(char*)>("VRN_SetPartNumber");
        getPart = Get<int (*)(char*)>("VRN_GetPartNumber");
    }
    std::string Part() {
        char out[64] = {};
        getPart(out);
        return out;
    }
    int16_t (*save)(int16_t) = nullptr;
    int16_t (*load)(int16_t) = nullptr;
    int (*setPart)(char*) = nullptr;
    int (*getPart)(char*) = nullptr;
};

TEST_F(OnboardSetupExports, PagesRoundTripThroughTheFlash) {
    char first[] = "PAGE-FOUR", second[] = "CHANGED";
    ASSERT_EQ(setPart(first), 1);
    {
        ScriptedPrompt prompts;  // pages 4 and 5 are saved without asking
        EXPECT_EQ(save(4), 1);
    }
    setPart(second);
    {
        // The image names the unit's default page, which is not there: the setup loads without a question.
        ScriptedPrompt prompts;
        EXPECT_EQ(load(4), 1);
    }
    EXPECT_EQ(Part(), "PAGE-FOUR");
}

TEST_F(OnboardSetupExports, RefusalsReportZero) {
    ScriptedPrompt prompts;
    EXPECT_EQ(save(6), 0);
    EXPECT_EQ(load(6), 0);
    EXPECT_EQ(load(2), 0);  // nothing saved there: an erased page holds no record
    prompts.ExpectMessage("overwrite existing", plat::IDNO);
    EXPECT_EQ(save(1), 0);
}

// A page-0 image that asks for linearization with multiplexer setting 7, written behind the unit
// information block.
void WriteLinearizationPage() {
    std::string text = "Title=lin\r\nSAMode2=128\r\nSAMode3=6\r\nSA_LinearizePixels=1\r\nXdetTyp=1\r\n";
    for (const char* key : {"PDA_c0", "PDA_c1", "PDA_c2", "eFPScaler", "oFPScaler"})
        text += std::string(key) + "=0\r\n";
    for (int i = 0; i < 8; ++i) text += "mx" + std::to_string(i) + "=0\r\n";
    text += "eEqn=Polynomial\r\noEqn=Polynomial\r\n";
    for (const char set : {'e', 'o'})
        for (char c = 'a'; c <= 'v'; ++c) text += std::string{set, c} + (c == 'b' ? "=1" : "=0") + "\r\n";
    std::vector<uint8_t> record(4 + text.size() + 4);
    const uint32_t length = uint32_t(record.size());
    std::memcpy(record.data(), &length, 4);
    std::memcpy(record.data() + 4, text.data(), text.size());
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 < record.size(); ++i) sum += record[i];
    std::memcpy(record.data() + length - 4, &sum, 4);

    sim::Flash& flash = sim::Instruments::Get().UsbUnit(0)->flash();
    std::vector<uint8_t> sector(sim::kUnitInfoBlockBytes);
    flash.ReadBlock(0, sector.data(), sector.size());
    sector.insert(sector.end(), record.begin(), record.end());
    ASSERT_TRUE(flash.WriteBlock(0, sector.data(), sector.size()));
}

// VRN_LinearizeResponse turns pixel linearization on with the caller's flag only while the detector has the
// multiplexer setting of a page that asks for it.
TEST_F(OnboardSetupExports, LinearizeResponseFollowsTheMuxSettingOfTheStoredPage) {
    WriteLinearizationPage();
    auto setRegs = Get<void (*)(int)>("VRN_SetControlRegs");
    auto decode = Get<void (*)(float*, int*)>("VRN_GetDetectorMuxDecode");
    auto linearize = Get<void (*)(int)>("VRN_LinearizeResponse");
    auto flags = Get<int (*)(int*, int*, int*, int*, int*, int*, int*, int*)>("VRN_GetMiscFlags");
    auto linearizing = [&] {
        int v[8] = {};
        flags(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
        return v[4];
    };
    ScriptedPrompt prompts;  // every key is in the image: nothing is asked
    int mux = -1;
    setRegs(0x8006);
    decode(nullptr, &mux);
    ASSERT_EQ(mux, 7);
    linearize(1);
    EXPECT_EQ(linearizing(), 1);

    setRegs(0x8002);
    linearize(1);
    EXPECT_EQ(linearizing(), 0);
}

// VRN_SaveDataFile writes trace 0 of document 0: plain without headers, headed with them.
TEST_F(OnboardSetupExports, DataFilesOfDocumentZero) {
    auto saveData = Get<void (*)(char*, float*, int, int, int)>("VRN_SaveDataFile");
    std::string plain = home_ / "plain.dat", headed = home_ / "headed.dat";
    saveData(plain.data(), nullptr, 0, 0, 0);
    saveData(headed.data(), nullptr, 1, 1, 1);
    saveData(nullptr, nullptr, 1, 0, 0);
    std::ifstream plainIn(plain, std::ios::binary), headedIn(headed, std::ios::binary);
    const std::string plainText((std::istreambuf_iterator<char>(plainIn)), std::istreambuf_iterator<char>());
    const std::string headedText((std::istreambuf_iterator<char>(headedIn)),
                                 std::istreambuf_iterator<char>());
    EXPECT_TRUE(plainIn.good() || plainIn.eof());
    EXPECT_EQ(plainText.find("**Header"), std::string::npos);
    EXPECT_EQ(headedText.rfind("**Header1 Sampling Parameters**\nTraceFile\t" + headed + "\n", 0), 0u);
    EXPECT_NE(headedText.find("**Header2 Colorimery Data**\n\n"), std::string::npos);
    EXPECT_NE(headedText.find("\n**HeaderEnd**\r\n"), std::string::npos);

    // The second argument is the comment both headers carry.
    std::string comment = "lamp check";
    std::string commented = home_ / "commented.dat";
    saveData(commented.data(), reinterpret_cast<float*>(comment.data()), 1, 1, 1);
    std::ifstream commentedIn(commented, std::ios::binary);
    const std::string commentedText((std::istreambuf_iterator<char>(commentedIn)),
                                    std::istreambuf_iterator<char>());
    EXPECT_NE(commentedText.find("\nComment\tlamp check\n"), std::string::npos);
    EXPECT_NE(commentedText.find("**Header2 Colorimery Data**\nlamp check\n"), std::string::npos);
}

}  // namespace
}  // namespace vrn32
