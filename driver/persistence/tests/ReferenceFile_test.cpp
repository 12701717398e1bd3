/*
 * Tests how a unit gets its reference spectrum, from a raw float file, from a two-column text file
 * or from values in memory, and how the name of the file to load is settled. Tests that use files
 * run under a TempHome, where c:\vrn32\x is the file c/vrn32/x. The reference array holds kPoints
 * values and behind them one more, the integration time they belong to, which has to agree with
 * RefIntTime. A load that fails must leave the reference in use as it was.
 */
#include "vrn32/ReferenceFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedPrompt.h"
#include "TempHome.h"

namespace vrn32 {
namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

constexpr int kPoints = 512;

// The floats go out as raw bytes in host order, the same layout they have in the arrays.
std::string FloatBytes(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

// The reference starts at 1 and its time at 0.1, so a refused load shows as unchanged values. The
// setup path lies in c:\vrn32\moved, apart from the unit folder c:\vrn32, so that a search can
// tell the two folders apart.
std::unique_ptr<UnitState> NewUnit() {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    u->UnitFolderDrive = "c:";
    u->UnitFolderDir = "\\vrn32\\";
    u->DeviceNumber = 3;
    SetText(u->SetupPath, "c:\\vrn32\\moved\\lamp.stp");
    u->NumPtsLive = u->NumPtsUsed = kPoints;
    for (int i = 0; i < kPoints; ++i) {
        u->Arrays.WavelengthTable[i] = 400.0f + float(i);
        u->Arrays.ReferenceData[i] = 1.0f;
        u->Arrays.PixelIndexArray[i] = int16_t(i + 1);
    }
    u->RefIntTime = 0.1f;
    return u;
}

TEST(BinaryReference, OnlyAWholeFileReplacesTheReferenceAndItsTime) {
    TempHome home;
    // One float more than there are points: the last one, 0.02, is the integration time.
    std::vector<float> whole(kPoints + 1, 250.0f);
    whole[kPoints] = 0.02f;
    WriteTextFile(home / "c/vrn32/white.ref", FloatBytes(whole));
    // 512 values with no time behind them make 2048 bytes where 2052 are needed.
    WriteTextFile(home / "c/vrn32/short.ref", FloatBytes(std::vector<float>(kPoints, 999.0f)));

    auto u = NewUnit();
    EXPECT_EQ(LoadBinaryReference(*u, "c:\\vrn32\\short.ref"), 0);
    EXPECT_EQ(u->Arrays.ReferenceData[0], 1.0f);
    EXPECT_EQ(u->RefIntTime, 0.1f);
    // NewUnit never fills this slot, so even a refused load has to put the time in use behind the
    // points.
    EXPECT_EQ(u->Arrays.ReferenceData[kPoints], 0.1f);
    EXPECT_EQ(LoadBinaryReference(*u, "c:\\vrn32\\missing.ref"), 0);
    EXPECT_EQ(LoadBinaryReference(*u, nullptr), 0);

    EXPECT_EQ(LoadBinaryReference(*u, "C:\\VRN32\\WHITE.REF"), 1);
    EXPECT_EQ(u->Arrays.ReferenceData[kPoints - 1], 250.0f);
    EXPECT_EQ(u->RefIntTime, 0.02f);
    EXPECT_EQ(u->Arrays.ReferenceData[kPoints], 0.02f);
}

TEST(AsciiReference, HeadedFileIsResampledOntoTheWavelengthTable) {
    TempHome home;
    WriteTextFile(home / "c/vrn32/lamp.dat",
                  "**Header1 Sampling Parameters**\nTraceFile\tlamp.dat\n**HeaderEnd**\r\n"
                  "400\t10\t\n600\t30\t\n1000\t30\t\n");
    WriteTextFile(home / "c/vrn32/empty.dat", "");
    auto u = NewUnit();
    u->Arrays.FileReference[7] = -1.0f;
    EXPECT_EQ(LoadAsciiReference(*u, "c:\\vrn32\\empty.dat"), 0);
    EXPECT_EQ(LoadAsciiReference(*u, "c:\\vrn32\\missing.dat"), 0);
    EXPECT_EQ(u->Arrays.FileReference[7], -1.0f);
    // A value past the float range is no reference: it is told, and the normalization in use stays.
    WriteTextFile(home / "c/vrn32/far.dat", "400\t10\t\n600\t1e99\t\n1000\t30\t\n");
    {
        ScriptedPrompt prompts;
        // The message quotes the line with its tabs turned into spaces, hence the blank before the
        // closing quote.
        prompts.ExpectMessage("Reference file " + home / "c/vrn32/far.dat" +
                              " holds \"600 1e99 \" at line 2, where a pair of numbers belongs");
        EXPECT_EQ(LoadAsciiReference(*u, "c:\\vrn32\\far.dat"), 0);
    }
    EXPECT_EQ(u->Arrays.FileReference[7], -1.0f);

    ASSERT_EQ(LoadAsciiReference(*u, "c:\\vrn32\\lamp.dat"), 1);
    EXPECT_FLOAT_EQ(u->Arrays.FileReference[0], 10.0f);
    // Index 100 is 500 on the wavelength axis, halfway between the file's 400 and 600, which gives
    // (10 + 30) / 2 = 20. Index 300 is 700, between two points that both hold 30.
    EXPECT_FLOAT_EQ(u->Arrays.FileReference[100], 20.0f);
    EXPECT_FLOAT_EQ(u->Arrays.FileReference[300], 30.0f);
}

TEST(ChooseReferenceFiles, LooksBesideTheSetupThenInTheUnitFolderThenAsks) {
    struct Case {
        const char* present;  // file made below $LUMO_HOME, or null
        // The answer of the file dialog; nullopt is a dialog left without a choice, after which
        // the old name stays.
        std::optional<std::string> chosen;
        const char* expected;
    };
    const Case cases[] = {
        {"c/vrn32/old/white.dat", std::nullopt, "c:\\vrn32\\old\\white.dat"},
        {"c/vrn32/moved/white.dat", std::nullopt, "c:\\vrn32\\moved\\white.dat"},
        {"c/vrn32/white.dat", std::nullopt, "c:\\vrn32\\white.dat"},
        {nullptr, std::string("d:\\refs\\picked.dat"), "d:\\refs\\picked.dat"},
        {nullptr, std::nullopt, "c:\\vrn32\\old\\white.dat"},
    };
    for (const Case& c : cases) {
        TempHome home;
        ScriptedPrompt prompts;
        if (c.present) WriteTextFile(home / c.present, "400\t1\t\n");
        if (!c.present) prompts.ExpectFile(c.chosen);
        auto u = NewUnit();
        // The mode decides whether the text reference is needed: a unit left in its initial mode
        // asks for nothing, as the next test shows.
        u->CalMode = 6;
        SetText(u->RefFileName, "c:\\vrn32\\old\\white.dat");
        ChooseReferenceFiles(*u);
        EXPECT_STREQ(u->RefFileName.data(), c.expected);
        prompts.VerifyAllShown();
        if (!c.present) {
            ASSERT_EQ(prompts.Seen().size(), 1u);
            EXPECT_EQ(prompts.Seen()[0].caption, "Device3 External ASCII Reference File");
            EXPECT_EQ(prompts.Seen()[0].text, "*.DAT");
        }
    }
}

TEST(ChooseReferenceFiles, BinaryReferenceOnlyInReferenceMode2) {
    TempHome home;
    ScriptedPrompt prompts;
    auto u = NewUnit();
    SetText(u->BinRefFileName, "c:\\vrn32\\gone.ref");
    SetText(u->RefFileName, "c:\\vrn32\\gone.dat");
    ChooseReferenceFiles(*u);  // neither mode asks for a file

    u->RefMode = 2;
    // Longer than the name field, which keeps 255 characters and the null that ends them.
    prompts.ExpectFile(std::string(300, 'x'));
    ChooseReferenceFiles(*u);
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().back().caption, "Device3 Binary Reference File");
    EXPECT_EQ(prompts.Seen().back().text, "*.REF");
    EXPECT_EQ(std::string(u->BinRefFileName.data()), std::string(255, 'x'));  // cut to the field
}

TEST(ApplyLinearReference, StoresTheSettableTimeInAllThreePlaces) {
    auto u = NewUnit();
    u->bias = 12.0f;
    std::vector<float> values(kPoints, 100.0f);
    // A detector that integrates in whole milliseconds.
    auto settable = [](UnitState&, float seconds) { return std::floor(seconds * 1000.0f) / 1000.0f; };
    // 0.1234 becomes floor(123.4) / 1000 = 0.123, and this settable time is stored instead of the
    // requested one.
    float* reference = ApplyLinearReference(*u, values.data(), 0.1234f, settable);
    EXPECT_EQ(reference, u->Arrays.ReferenceData.get());
    EXPECT_EQ(reference[kPoints - 1], 100.0f);
    EXPECT_FLOAT_EQ(u->RefIntTime, 0.123f);
    EXPECT_EQ(reference[kPoints], u->RefIntTime);
    EXPECT_EQ(u->IntegrationTime, u->RefIntTime);
    EXPECT_EQ(u->bias, 0.0f);

    // Linearized through the unit's correction (here the default quadratic).
    u->SA_LinearizePixels = 1, u->EvenEqnMode = u->OddEqnMode = -1, u->PDA_c2 = 0.001;
    // The correction makes 100 + 0.001 * 100 * 100 = 110. With no function for the settable time,
    // the time is stored as passed.
    ApplyLinearReference(*u, values.data(), 0.05f, nullptr);
    EXPECT_FLOAT_EQ(u->Arrays.ReferenceData[3], 110.0f);
    EXPECT_EQ(u->RefIntTime, 0.05f);
}

}  // namespace
}  // namespace vrn32
