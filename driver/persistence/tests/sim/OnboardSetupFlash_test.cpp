#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "ScriptedPrompt.h"
#include "SimBoardFixture.h"
#include "vrn32/BoardFlash.h"
#include "vrn32/DocumentFile.h"
#include "vrn32/FlashPageTable.h"
#include "vrn32/OnboardSetupImageFlash.h"

// Setup pages through the simulated flash: command packets 20 and 6 on USB units, the JEDEC primitives on the
// register path, for every flash layout version.
namespace vrn32 {
namespace {

using plat::testing::ScriptedPrompt;
using testing::Path;

constexpr int kPoints = 8;

// The board's flash routines, as the library hands them to the setup storage in its board link.
const BoardLink& FlashLink() {
    static const BoardLink link = [] {
        BoardLink l;
        l.readFlash = ReadFlashBytes;
        l.writeFlashBlock = WriteFlashBlock;
        l.eraseFlashChip = FlashChipErase;
        l.resetFlash = FlashReset;
        return l;
    }();
    return link;
}

class OnboardSetupFlash : public testing::SimBoardFixture,
                          public ::testing::WithParamInterface<std::tuple<Path, int>> {
  protected:
    void SetUp() override {
        SimBoardFixture::SetUp();
        version = std::get<1>(GetParam());
        Attach(std::get<0>(GetParam()), "NewFIFOs=" + std::to_string(version) + "\nDetectorType=2\nNumPix=" +
                                            std::to_string(Pixels()) + "\nSerialNo=" + Serial() + "\n");
        unit.UnitFolderDir = sim.home.path() + "/";
        ASSERT_EQ(LoadFlashIdentity(unit, FlashLink()), 1);
        ASSERT_EQ(unit.Identity.NewFIFOs, version);
        // The page document every image names; written entry by entry once, then copied.
        static std::string document;
        const std::string path = sim.home / "Default0.r$$";
        if (document.empty()) {
            SaveDocumentFile(unit, path.c_str(), 0);
            std::ifstream in(path, std::ios::binary);
            document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            plat::testing::WriteTextFile(path, document);
        }
    }

    virtual int Pixels() const { return 16; }
    // Flash persists by serial: a serial of its own keeps the default unit's flash out of the test.
    std::string Serial() const { return "FL" + std::to_string(version); }

    void Populate(int tag) {
        SetText(unit.Title, ("Page tag " + std::to_string(tag)).c_str());
        unit.NewFIFOs = version;
        unit.TriggerMode = tag;
        unit.AvgSamples = 4.0f;
        unit.NumPtsUsed = unit.NumPtsLive = kPoints;
        unit.Pix11 = 1, unit.Pix12 = kPoints, unit.iIndx1 = -1;
        unit.Pix21 = 1, unit.Pix22 = 0, unit.Pix31 = 1, unit.Pix32 = 0;
        for (int i = 0; i <= kPoints; ++i) {
            unit.Arrays.BaseWavelengthTable[i] = 500.0f + float(i);
            unit.Arrays.BackgroundData[i] = float(100 * tag + i);
            unit.Arrays.ReferenceData[i] = 4000.0f + float(i);
            unit.Arrays.FileReference[i] = 50.0f;
        }
    }

    void Scramble() {
        unit.TriggerMode = -1;
        SetText(unit.Title, "scrambled");
        for (int i = 0; i < kPoints; ++i) unit.Arrays.BackgroundData[i] = -1.0f;
    }

    void ExpectPage(int tag) {
        EXPECT_EQ(unit.TriggerMode, tag);
        EXPECT_STREQ(unit.Title.data(), ("Page tag " + std::to_string(tag)).c_str());
        EXPECT_FLOAT_EQ(unit.AvgSamples, 4.0f);
        for (int i = 0; i < kPoints; ++i) {
            EXPECT_FLOAT_EQ(unit.Arrays.WavelengthTable[i], 500.0f + float(i));
            EXPECT_FLOAT_EQ(unit.Arrays.BackgroundData[i], float(100 * tag + i));
        }
        EXPECT_STREQ(unit.SetupPath.data(), (sim.home / "UNTITLED.STP").c_str());
        EXPECT_EQ(unit.PageLoaded, 1);
    }

    void Save(int page, int tag, int expected = 1) {
        Populate(tag);
        ScriptedPrompt prompts;
        if (page <= 3) prompts.ExpectMessage("overwrite existing", plat::IDYES);
        EXPECT_EQ(SaveEESetup(unit, page, FlashLink()), expected) << "page " << page;
    }

    int Load(int page) {
        Scramble();
        ScriptedPrompt prompts;
        return LoadEESetup(unit, page, FlashLink());
    }

    void Fail(bool program, bool erase) {
        auto faults = SimUnit()->GetFaults();
        faults.flashProgramFail = program;
        faults.flashEraseFail = erase;
        SimUnit()->SetFaults(faults);
    }

    int version = 0;
};

TEST_P(OnboardSetupFlash, EveryPageRoundTrips) {
    const FlashPageTable table = MakeFlashPageTable(version);
    for (int page = 0; page < kFlashPages; ++page) {
        SCOPED_TRACE(page);
        Save(page, 10 + page);
        ASSERT_EQ(Load(page), 1);
        ExpectPage(10 + page);
        // The unit information block in front of the page survives the page's sector erase.
        EXPECT_STREQ(unit.Identity.SerialNo.data(), Serial().c_str());
    }
    // Each page holds the setup saved last at its address.
    for (int page = 0; page < kFlashPages; ++page) {
        int owner = page;
        for (int later = page + 1; later < kFlashPages; ++later)
            if (table.PageAddress[size_t(later)] == table.PageAddress[size_t(page)]) owner = later;
        ASSERT_EQ(Load(page), 1) << page;
        ExpectPage(10 + owner);
    }
}

// A 2,048-point setup takes about 28.8 KB; pages from page 4's address on, and every page of version 3 or
// more, add the file reference (36.9 KB), version 3 or more the pixel index too (45.1 KB). A page whose limit
// holds the record keeps it; any other refuses it and the flash stays as it was.
class LongSetupFlash : public OnboardSetupFlash {
  protected:
    static constexpr int kLongPoints = 2048;
    int Pixels() const override { return kLongPoints; }
};

TEST_P(LongSetupFlash, TakesOnlyThePagesWhoseLimitHoldsIt) {
    // Pages 1-5 that take it, by flash version.
    const std::array<std::array<bool, 5>, 6> takes = {{
        {false, false, false, false, false},  // 16,384 for pages 1-3, 32,768 for pages 4 and 5
        {false, false, false, false, false},
        {true, false, false, false, false},   // 32,767; pages 2 and 3 lie at or above page 4
        {true, true, true, true, true},       // 65,000
        {false, false, false, false, false},  // 16,128
        {false, false, false, false, false},  // 32,512
    }};
    const auto flash = [&] {
        std::vector<uint8_t> bytes(128 * 1024);
        std::lock_guard lock(SimUnit()->Mutex());
        SimUnit()->flash().ReadBlock(0, bytes.data(), bytes.size());
        return bytes;
    };
    for (int page = 1; page < kFlashPages; ++page) {
        SCOPED_TRACE(page);
        const bool taken = takes[size_t(version)][size_t(page - 1)];
        Populate(page);
        unit.NumPtsUsed = unit.NumPtsLive = kLongPoints;
        unit.Pix12 = kLongPoints;
        for (int i = 0; i < kLongPoints; ++i) unit.Arrays.BaseWavelengthTable[i] = 400.0f + 0.25f * float(i);
        unit.Arrays.BackgroundData[kLongPoints - 1] = 1234.5f;
        const std::vector<uint8_t> before = flash();
        ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDYES);
        ASSERT_EQ(SaveEESetup(unit, page, FlashLink()), taken ? 1 : 0);
        if (!taken) {
            EXPECT_TRUE(flash() == before) << "a refused page changed the flash";
            continue;
        }
        unit.NumPtsUsed = 0;
        unit.TriggerMode = -1;
        unit.Arrays.BackgroundData[kLongPoints - 1] = -1.0f;
        ASSERT_EQ(LoadEESetup(unit, page, FlashLink()), 1);
        EXPECT_EQ(unit.NumPtsUsed, kLongPoints);
        EXPECT_EQ(unit.TriggerMode, page);
        EXPECT_FLOAT_EQ(unit.Arrays.BackgroundData[kLongPoints - 1], 1234.5f);
    }
}

TEST_P(OnboardSetupFlash, InjectedFailuresReportAndKeepThePreviousImage) {
    Save(1, 3);
    Fail(false, true);
    Save(1, 4, 0);
    if (std::get<0>(GetParam()) == Path::Usb) {
        // The unit takes a block whole or not at all.
        Fail(true, false);
        Save(1, 5, 0);
    }
    Fail(false, false);
    ASSERT_EQ(Load(1), 1);
    ExpectPage(3);
}

TEST_P(OnboardSetupFlash, ChipEraseAsksAndRemovesEverything) {
    Save(1, 3);
    {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("erase the entire existing", plat::IDNO);
        EXPECT_EQ(SaveEESetup(unit, kChipErasePage, FlashLink()), 0);
    }
    ASSERT_EQ(Load(1), 1);
    {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("erase the entire existing", plat::IDYES)
            .ExpectMessage("Flash memory erased successfully.");
        EXPECT_EQ(SaveEESetup(unit, kChipErasePage, FlashLink()), 1);
    }
    EXPECT_EQ(Load(1), 0);  // no unit information block any more
    EXPECT_EQ(unit.TriggerMode, -1);
}

TEST_P(OnboardSetupFlash, PagesOutsideTheTableAreRefused) {
    Save(1, 3);
    {
        ScriptedPrompt prompts;
        EXPECT_EQ(SaveEESetup(unit, 6, FlashLink()), 0);
        EXPECT_EQ(SaveEESetup(unit, -1, FlashLink()), 0);
    }
    {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("overwrite existing", plat::IDCANCEL);
        EXPECT_EQ(SaveEESetup(unit, 1, FlashLink()), 0);
    }
    EXPECT_EQ(Load(6), 0);
    EXPECT_EQ(unit.IdentityRead, 1);  // the identity was read before the page was refused
    // Without a board link there is no flash: nothing is read or written, and the stored page stays.
    EXPECT_EQ(LoadFlashIdentity(unit, NoBoardLink()), 0);
    EXPECT_EQ(LoadEESetup(unit, 1, NoBoardLink()), 0);
    {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("overwrite existing", plat::IDYES);
        EXPECT_EQ(SaveEESetup(unit, 1, NoBoardLink()), 0);
    }
    ASSERT_EQ(Load(1), 1);
    ExpectPage(3);
}

TEST_P(OnboardSetupFlash, DamagedIdentityRefusesTheLoad) {
    Save(1, 3);
    auto faults = SimUnit()->GetFaults();
    faults.corruptChecksum = true;
    SimUnit()->SetFaults(faults);
    EXPECT_EQ(Load(1), 0);
    EXPECT_EQ(unit.TriggerMode, -1);
}

// Page 1 asks for linearization with multiplexer setting 5 (low-gain bit of B, bit 2 of C); page 0 does not.
TEST_P(OnboardSetupFlash, LinearizationComesFromThePageOfTheCurrentMuxSetting) {
    Save(0, 1);
    unit.SA_LinearizePixels = 1;
    unit.SAMode2 = 0x80, unit.SAMode3 = 0x04;
    unit.XdetTyp = 7, unit.PDA_c2 = 0.25, unit.mx[3] = 1.5f, unit.EvenFPScaler = 3.0;
    unit.EvenCoeffs[0] = 1.0, unit.EvenCoeffs[2] = 0.5, unit.OddCoeffs[21] = 2.0;
    SetText(unit.EvenEqn, "Polynomial");
    SetText(unit.OddEqn, "Fourier series");
    Save(1, 2);

    auto clear = [this] {
        Scramble();
        unit.SA_LinearizePixels = 0, unit.XdetTyp = 0, unit.PDA_c2 = 0.0, unit.mx = {},
        unit.EvenFPScaler = 0.0;
        unit.EvenCoeffs = {}, unit.OddCoeffs = {};
        unit.EvenCoeffCount = unit.OddCoeffCount = unit.EvenEqnMode = unit.OddEqnMode = 9;
        SetText(unit.EvenEqn, "");
    };
    ScriptedPrompt prompts;
    clear();
    unit.SAMode3 = 0;  // setting 1: no page was saved for it
    EXPECT_EQ(LoadLinearizationSetup(unit, FlashLink()), 0);
    EXPECT_EQ(unit.SA_LinearizePixels, 0);
    EXPECT_EQ(unit.EvenCoeffs[0], 0.0);
    EXPECT_EQ(unit.EvenCoeffCount, 9);

    unit.SAMode3 = 0x04;
    ASSERT_EQ(LoadLinearizationSetup(unit, FlashLink()), 1);
    EXPECT_EQ(unit.SA_LinearizePixels, 1);
    EXPECT_EQ(unit.XdetTyp, 7);
    EXPECT_EQ(unit.PDA_c2, 0.25);
    EXPECT_EQ(unit.mx[3], 1.5f);
    EXPECT_EQ(unit.EvenFPScaler, 3.0);
    EXPECT_EQ(unit.EvenCoeffs[2], 0.5);
    EXPECT_STREQ(unit.EvenEqn.data(), "Polynomial");
    EXPECT_EQ(unit.EvenCoeffCount, 3);
    EXPECT_EQ(unit.EvenEqnMode, 0);
    EXPECT_EQ(unit.OddCoeffCount, 22);
    EXPECT_EQ(unit.OddEqnMode, 1);
    // Only the linearization keys are taken from the page.
    EXPECT_EQ(unit.TriggerMode, -1);
    EXPECT_STREQ(unit.Title.data(), "scrambled");
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Path, int>>& info) {
    return std::string(testing::PathName(std::get<0>(info.param))) + "_v" +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(PathsAndVersions, OnboardSetupFlash,
                         ::testing::Combine(::testing::Values(Path::Port, Path::Usb), ::testing::Range(0, 6)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(PathsAndVersions, LongSetupFlash,
                         ::testing::Combine(::testing::Values(Path::Port, Path::Usb), ::testing::Range(0, 6)),
                         CaseName);

}  // namespace
}  // namespace vrn32
