#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"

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
        ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDYES);  // the page document the image names is not there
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
}

}  // namespace
}  // namespace vrn32
