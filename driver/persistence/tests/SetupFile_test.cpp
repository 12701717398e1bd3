/*
 * Checks that a unit's settings and arrays survive a write to a setup file and a read back, and
 * what a read does with files that are missing, cut, foreign or out of range. The writer makes INI
 * text plus binary companion files that share its base name. The reader takes a key from the
 * setup, then from default.s$$, and asks the user when neither has it. Files refused at the start
 * leave the unit untouched, while a No to a question can leave it partly read. Tests that lean on
 * the default setup call WriteDefaults first.
 */
#include "vrn32/SetupFile.h"
#include "vrn32/SetupLoadGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Resample.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Profile.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/SetupFileCheck.h"
#include "vrn32/Vrn32SetupKeys.h"

namespace vrn32 {
namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

constexpr const char* kSetup = "c:\\vrn32\\lamp.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
// Each extension replaces .stp in the setup's name and stands for one array stored as raw numbers.
// The .crb frame is not in the list because the writer is not expected to make it.
constexpr const char* kCompanions[] = {"wc", "bg", "ref", "cdy", "pi", "and", "md1", "md2", "md3"};

// A unit with the wavelength axis of an earlier load, which a setup file without its own keeps.
std::unique_ptr<UnitState> NewUnit() {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    u->UnitFolderDrive = "c:";
    u->UnitFolderDir = "\\vrn32\\";
    for (int i = 0; i < kArrayElements; ++i) u->Arrays.WavelengthTable[i] = 300.0f + 0.25f * float(i);
    return u;
}

// A unit in the state a read leaves: configured for its detector, with every array the setup stores filled.
std::unique_ptr<UnitState> KnownUnit() {
    auto u = NewUnit();
    SetText(u->Title, "Lamp check \"A\"");
    SetText(u->SerialNo, "SN0042");
    SetText(u->EPLDRev, "QZ39971218 19971218");
    u->DetectorFamily = 2, u->NumPix = 600, u->NewFIFOs = 3, u->FifoSizeK = 64, u->NumInputs = 2;
    // Family and pixel count have to be set before this call, and the settings below come after it
    // so that their values are the ones that last.
    ConfigureForDetectorType(*u);
    u->OffsetVoltage = 1.25f, u->IntegrationTime = 0.02f, u->ContSweepTime = 0.5f;
    u->TriggerMode = 3, u->TempCommand = -10.5f, u->CCDCoolerEnable = 1;
    // 0x82 and 0xFF have the top bit of a byte set, so a value that passed through a signed byte
    // would come back negative.
    u->SAMode = 0x82, u->SAMode2 = 0xFF, u->SAMode3 = 0x06;
    // An offset is added to a pixel number to get its point: with -1, pixel 1 lands on point 0.
    u->iIndx1 = -1, u->iIndx2 = -1, u->iIndx3 = -1;
    // The two counts differ on purpose. Only with DualBeamMode on does the used count of 600 hold;
    // a single beam read would set it to the live 500.
    u->NumPtsLive = 500, u->NumPtsUsed = 600, u->DualBeamMode = 1, u->ShowRefTrace = 1;
    u->AvgN = 2, u->AvgSamples = 16, u->DefaultColor = -3, u->FFirstPoint = 7, u->MC1 = 1.5, u->MC2 = -2.25;
    // The grid runs from 380 to 780 in steps of 1 with both ends included, which makes the 401
    // points asked for.
    u->MathOnlineFlag = 1, u->LinearizeLive = 1, u->reqPts = 401, u->Xstart = 380, u->Xincr = 1,
    u->Xstop = 780;
    SetText(u->MathD1FileName, "c:\\vrn32\\math1.dat");
    SetText(u->RefFileName, "c:\\vrn32\\ref\\white.ref");
    u->NormFileFlag = 1, u->bias = 0, u->DegK = 2856, u->Multiplier = 1.5f, u->RefIntTime = 0.04f;
    u->OpticSwitchEnabled = 1, u->NoiseFactor = 3, u->ref_illum_degK = 6504, u->CRI_RefDegK = 5000;
    SetText(u->SaveFileBegin, "auto");
    u->PkThresh = 100, u->PkSmoothPix = 3, u->BaseLevel = 0.5f, u->AreaScaler = 2;
    u->LightSwitchEnabled = 1, u->LightSwitchDisabled = 0, u->TsVer = 2, u->tsBeta = u->tsBetaStored = 3950;
    u->tsOffset = 0.125, u->tsNumber = 8, u->NidaqDev = 1, u->PDA_c0 = 0.001, u->SA_LinearizePixels = 1;
    u->wtc_ShiftNm = 0.75f, u->wtc_Enable = 1, u->wtc_mode = 0, u->wtc_pk = {1, 2, 3}, u->Xunits = 1;
    u->PgaGain = 2, u->mx = {1, 2, 3, 4, 5, 6, 7, 8}, u->ProbeMode = 2, u->wtc_b = 0.5, u->wtc_m = 0.001;
    u->RefInput_RefIntTime = 0.03f, u->Buffer_Cap = 12, u->DA_GAIN = 6000;
    u->EvenFPScaler = 0.1, SetText(u->EvenEqn, "Polynomial");
    u->EvenCoeffs[0] = 1, u->EvenCoeffs[2] = 1.0 / 3;
    // 1e-300 is zero in a float, and 1/3 and -2.5e-17 need all their digits, so these values show
    // any step that does not keep full doubles.
    u->OddFPScaler = 1e-300, SetText(u->OddEqn, "Fourier");
    u->OddCoeffs[21] = -2.5e-17;
    // A count reaches to the last coefficient that is not zero: index 2 gives 3 and index 21 gives
    // 22. The reader works the counts out again, so they must match the values set above.
    u->EvenCoeffCount = 3, u->EvenEqnMode = 0, u->OddCoeffCount = 22, u->OddEqnMode = 1;
    u->CentroidNumPix = 5, u->CentroidRatio = 0.25f, SetText(u->partNumber, "PN-7"), u->DisplayBufferAvg = 1;
    SetText(u->PageFileName, "c:\\vrn32\\spectra.r$$");
    UnitArrays& a = u->Arrays;
    for (int i = 0; i < 1200; ++i) {
        a.BaseWavelengthTable[i] = 400.0f + 0.5f * float(i);
        // The axis in use is the base axis plus the shift. Point 10 is 405 in the base table and
        // 405.75 here.
        a.WavelengthTable[i] = a.BaseWavelengthTable[i] + u->wtc_ShiftNm;
        a.BackgroundData[i] = 100.0f + float(i % 7);
        a.ReferenceData[i] = 2000.0f + float(i);
        a.FileReference[i] = 95.5f;
        // Pixel numbers start at 1; the entries past the 600 points are 0 and are stored in the
        // .pi file too.
        a.PixelIndexArray[i] = int16_t(i < 600 ? i + 1 : 0);
        a.AveragedLiveData[i] = float(i) / 3.0f;
        for (auto& m : a.TraceMathArrays) m[i] = float(i) * 0.25f;
    }
    // The slot behind the 600 points holds the reference time, equal to RefIntTime. It has to be
    // set after the loop, which has just put 2600 there.
    a.ReferenceData[600] = 0.04f;
    ComputeResampleWeights(*u);  // the grid values a load derives from the table
    return u;
}

// Drops the Date entry, which can differ between two writes of the same unit, so that the rest can
// be compared as text. Carriage returns stay in the lines.
std::string WithoutDate(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("Date=", 0) != 0) out += line + "\n";
    }
    return out;
}

// Gives each test an empty home of its own. No default setup exists in it until a test calls
// WriteDefaults, and some tests rely on its absence.
class SetupFileTest : public ::testing::Test {
  protected:
    // The default setup file: a full setup of the known unit, with board sections.
    void WriteDefaults(const std::string& extra = "") {
        // The text is made once per process in a scratch home and then copied into the home of
        // each test, since a full write is slow. The path below is built from the member home, so
        // the copy does not land in the scratch folder. The extra text goes behind the last
        // section and can open a new one.
        static std::string full;
        if (full.empty()) {
            TempHome scratch;
            ScriptedPrompt quiet;
            auto u = KnownUnit();
            WriteSetupFile(*u, kDefaults);
            full = ReadTextFile(scratch / "c/vrn32/default.s$$");
        }
        WriteTextFile(home / "c/vrn32/default.s$$", full + extra);
    }
    // Maps a path relative to the test's home to a real path, for helpers and messages that do not
    // use Windows names.
    std::string Native(const std::string& relative) { return home / relative; }

    TempHome home;
};

TEST_F(SetupFileTest, WriteThenReadReproducesTheUnitAndItsFiles) {
    ScriptedPrompt prompts;
    auto written = KnownUnit();
    WriteSetupFile(*written, kSetup);
    const std::string first = ReadTextFile(Native("c/vrn32/lamp.stp"));
    // A search backwards from position 0 can match only there, so a result of 0 means that the
    // file starts with this text.
    EXPECT_EQ(
        first.rfind(
            "[Document]\r\nTitle=Lamp check \"A\"\r\n\r\n[Board]\r\nAddress=784\r\nOffsetVoltage=1.25\r\n",
            0),
        0u);
    // The page lies in the same folder as the setup and is stored by its bare name; the read puts
    // the folder back in front.
    EXPECT_NE(first.find("\r\n[Page]\r\nPage0=spectra.r$$\r\n\r\n[Setup]\r\nComputername="),
              std::string::npos);
    EXPECT_NE(first.find("\r\n\r\n[EvenCoeffs]\r\nFPScaler=0.1\r\nEqn=Polynomial\r\na=1\r\nb=0\r\nc=0."
                         "3333333333333333\r\n"),
              std::string::npos);
    // Exponents have three digits, where glibc's printf would write e-17, so a change to plain
    // printf would alter the stored text.
    EXPECT_NE(first.find("\r\nv=-2.5e-017\r\n"), std::string::npos);

    auto read = NewUnit();
    ASSERT_EQ(ReadSetupFile(*read, kSetup), 1);
    EXPECT_STREQ(read->Title.data(), "Lamp check \"A\"");
    EXPECT_EQ(read->SAMode, 0x82);
    EXPECT_EQ(read->DefaultColor, -3);
    EXPECT_EQ(read->IntegrationTime, 0.02f);
    // The text shows the float nearest to 0.02, which is slightly below it, with nine decimals.
    EXPECT_STREQ(read->IntegrationTimeText.data(), "1.999999955e-002");
    // The address is kept as hexadecimal text: 784 is 3 * 256 + 16, or 310.
    EXPECT_STREQ(read->AddressText.data(), "310");
    EXPECT_EQ(read->NumPtsUsed, 600);
    EXPECT_EQ(read->OddFPScaler, 1e-300);
    EXPECT_EQ(read->EvenCoeffs[2], 1.0 / 3);
    EXPECT_EQ(read->EvenCoeffCount, 3);
    EXPECT_EQ(read->OddCoeffCount, 22);
    EXPECT_EQ(read->OddEqnMode, 1);
    EXPECT_EQ(read->mx[7], 8);
    EXPECT_STREQ(read->PageFileName.data(), "c:\\vrn32\\spectra.r$$");
    EXPECT_STREQ(read->Identity.SerialNo.data(), "");  // the setup does not touch the identity copy
    EXPECT_EQ(read->Arrays.WavelengthTable[10], 405.75f);
    EXPECT_EQ(read->Arrays.BaseWavelengthTable[10], 405.0f);
    // The copy has the background added back: 2003 + 103 = 2106 at point 3. The time behind the
    // points is copied without it.
    EXPECT_EQ(read->Arrays.StoredCopy[3], read->Arrays.ReferenceData[3] + read->Arrays.BackgroundData[3]);
    EXPECT_EQ(read->Arrays.StoredCopy[600], 0.04f);
    // The live data starts out as the averaged data of the file, 9 / 3 = 3 here.
    EXPECT_EQ(read->Arrays.LiveData[9], 3.0f);

    // Everything read is what a second write stores: the INI text and every companion file byte for byte.
    WriteSetupFile(*read, "c:\\vrn32\\again.stp");
    EXPECT_EQ(WithoutDate(ReadTextFile(Native("c/vrn32/again.stp"))), WithoutDate(first));
    for (const char* ext : kCompanions) {
        SCOPED_TRACE(ext);
        const std::string a = ReadTextFile(Native(std::string("c/vrn32/lamp.") + ext));
        // Two empty texts would compare equal below, so a companion file that was not written has
        // to be caught here.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(ReadTextFile(Native(std::string("c/vrn32/again.") + ext)), a);
    }
    EXPECT_EQ(ReadTextFile(Native("c/vrn32/lamp.wc")).size(), 600u * 4);
    // The reference has one value more than the 600 points, its integration time.
    EXPECT_EQ(ReadTextFile(Native("c/vrn32/lamp.ref")).size(), 601u * 4);
    // The index is made of 16-bit numbers, so these 2400 bytes are 1200 entries, the second half
    // zeros.
    EXPECT_EQ(ReadTextFile(Native("c/vrn32/lamp.pi")).size(), 600u * 4);
    // Math traces lie on the resampled grid and have reqPts values instead of one per pixel.
    EXPECT_EQ(ReadTextFile(Native("c/vrn32/lamp.md1")).size(), 401u * 4);
}

TEST_F(SetupFileTest, WindowsMadeFileLoadsAndAMissingKeyIsAnswered) {
    WriteDefaults();
    // The defaults lack the key too, so the user is asked.
    ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "PkMarks", nullptr, kDefaults));
    // Section and key names differ in letter case from those the writer uses, some values stand in
    // quotes, and many keys are absent and have to come from the defaults.
    const std::string windowsFile =
        "[document]\r\ntitle = \"Made on Windows\"\r\n"
        "[BOARD]\r\nOffsetVoltage=2.5\r\nintegrationtime=\"0.25\"\r\n"
        "[Page]\r\nPage0=D:\\Other Folder\\Graph.R$$\r\n"
        "[Setup]\r\nTriggerMode=2\r\nSAMode=300\r\nnumptslive=500\r\nNumPtsUsed=77\r\nDualBeamMode=0\r\n"
        "RefFileName=C:\\VRN32\\REF\\White.ref\r\nBaseMarks=1\r\n"
        "[ReadOnly]\r\nSerialNo=\"SN0042\"\r\nNumPix=600\r\n";
    WriteTextFile(Native("c/vrn32/lamp.stp"), windowsFile);

    {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("File: " + Native("c/vrn32/lamp.stp") + "\nSection: Setup\nEntry: PkMarks\nNot found",
                              plat::IDYES);
        auto u = NewUnit();
        // A value other than 0 tells a key that was read as 0 from one that was left alone.
        u->PkMarks = 9;
        ASSERT_EQ(ReadSetupFile(*u, kSetup), 1);
        // After a Yes the missing key counts as 0 and the read goes on to the end.
        EXPECT_EQ(u->PkMarks, 0);
        EXPECT_STREQ(u->Title.data(), "Made on Windows");
        EXPECT_EQ(u->IntegrationTime, 0.25f);
        EXPECT_EQ(u->OffsetVoltage, 2.5f);
        // The mode is kept in one byte: 300 - 256 = 44.
        EXPECT_EQ(u->SAMode, 44);
        EXPECT_EQ(u->NumPtsUsed, 500);  // single beam: the live count
        EXPECT_EQ(u->ShowRefTrace, 0);
        EXPECT_EQ(u->BaseMarks, 1);
        EXPECT_STREQ(u->RefFileName.data(), "C:\\VRN32\\REF\\White.ref");
        // The stored folder is dropped for that of the setup, while the letter case of the name
        // stays. RefFileName above keeps its full path.
        EXPECT_STREQ(u->PageFileName.data(), "c:\\vrn32\\Graph.R$$");
        EXPECT_EQ(u->Xstart, 380);  // from the default setup file
        EXPECT_EQ(u->OpticSwitchEnabled, 1);
        EXPECT_EQ(u->AutoSweep, 0);
        EXPECT_EQ(u->Arrays.ReferenceData[0], 0.0f);  // no companion files: the arrays stay
    }
    {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("Entry: PkMarks", plat::IDNO);
        auto u = NewUnit();
        // A read stopped by No does not put the unit back. These values show which fields are
        // overwritten all the same.
        u->PkMarks = 9, u->BaselineType = 4, SetText(u->SaveFileBegin, "kept");
        EXPECT_EQ(ReadSetupFile(*u, kSetup), 0);
        EXPECT_EQ(u->PkMarks, 0);
        EXPECT_EQ(u->BaselineType, 0);  // numeric keys after the stop read as 0
        // The file says BaseMarks=1, but the key comes after the stop and so is not looked up.
        EXPECT_EQ(u->BaseMarks, 0);
        EXPECT_EQ(u->TriggerMode, 2);  // keys before it stay read
        // This text comes from the default setup and replaces the one set above.
        EXPECT_STREQ(u->SaveFileBegin.data(), "auto");
        // The defaults hold PN-7, which is not fetched once the read has stopped.
        EXPECT_STREQ(u->partNumber.data(), "");
    }
}

TEST_F(SetupFileTest, ModesAreReadBeforeTheCoolerSettings) {
    WriteDefaults();
    // Both keys are missing from both files, so the one that is asked for first shows the order of
    // the read. The No to SAMode2 also silences the question about TempCommand.
    ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "TempCommand", nullptr, kDefaults));
    ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "SAMode2", nullptr, kDefaults));
    WriteTextFile(Native("c/vrn32/lamp.stp"), "[Document]\r\nTitle=t\r\n[Page]\r\nPage0=\r\n");
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Entry: SAMode2", plat::IDNO);
    auto u = NewUnit();
    u->TempCommand = 5;
    EXPECT_EQ(ReadSetupFile(*u, kSetup), 0);
    EXPECT_EQ(u->TempCommand, 0);  // after the stop, without a prompt of its own
    EXPECT_EQ(prompts.Seen().size(), 1u);
}

TEST_F(SetupFileTest, NoAtTheTitleEndsTheReadAfterThePage) {
    WriteTextFile(Native("c/vrn32/lamp.stp"), "[Setup]\r\nTriggerMode=4\r\n");
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Entry: Title", plat::IDNO);
    auto u = NewUnit();
    u->TriggerMode = 1;
    EXPECT_EQ(ReadSetupFile(*u, kSetup), 0);
    // The title comes before the settings, and a stop there leaves them alone: neither the 4 of
    // the file nor a 0 is stored. A stop inside the settings, as in the tests above, sets later
    // numbers to 0.
    EXPECT_EQ(u->TriggerMode, 1);
    EXPECT_EQ(prompts.Seen().size(), 1u);
}

// What a load checks before it touches the unit: a saved setup is whole; the same cut short lacks whole
// sections, which the default setup does not stand in for; a file lacking an entry neither file holds names
// it.
TEST_F(SetupFileTest, GapsOfACutOrIncompleteFileAreNamedBeforeTheLoad) {
    WriteDefaults();
    auto u = KnownUnit();
    WriteSetupFile(*u, kSetup);
    const std::string saved = ReadTextFile(Native("c/vrn32/lamp.stp"));
    EXPECT_EQ(SetupFileGaps(kSetup, kDefaults, Vrn32SetupKeys()), std::nullopt);

    WriteTextFile(Native("c/vrn32/lamp.stp"), saved.substr(0, 700));
    const auto cut = SetupFileGaps(kSetup, kDefaults, Vrn32SetupKeys());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rfind("lacks the sections [", 0), 0u) << *cut;

    // The setup gets its full text back before the key is taken out of it. Otherwise the cut file
    // would still be in place and its missing sections would be named instead of the entry.
    ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "PkMarks", nullptr, kDefaults));
    WriteTextFile(Native("c/vrn32/lamp.stp"), saved);
    ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "PkMarks", nullptr, kSetup));
    EXPECT_EQ(SetupFileGaps(kSetup, kDefaults, Vrn32SetupKeys()),
              std::optional<std::string>("lacks 1 of the entries a setup holds: [Setup] PkMarks"));
}

TEST_F(SetupFileTest, MissingFileIsRefusedBeforeAnyKey) {
    ScriptedPrompt prompts;
    auto u = NewUnit();
    EXPECT_EQ(ReadSetupFile(*u, "c:\\vrn32\\absent.stp"), 0);
    // 7.4 is the value a new unit starts with, so not a single board key has been stored.
    EXPECT_EQ(u->OffsetVoltage, 7.4f);
}

TEST_F(SetupFileTest, BoardValuesComeFromTheBoardSectionOrAreDerived) {
    // Only two of the five values have an entry in this section. The other three have to be worked
    // out or taken from the detector's tables.
    WriteDefaults("\r\n[pcb_area]\r\nVoltsPerCount=0.5\r\nMIN_INT_TIME_IN_MAN=0.125\r\n");
    // A key found in the defaults would win over the board section, so each is removed from both
    // sections it could stand in.
    for (const char* key : {"VoltsPerCount", "MIN_INT_TIME_IN_AUTO", "MIN_INT_TIME_IN_MAN",
                            "ManIntTimeOffset", "AutoIntTimeOffset"}) {
        plat::WritePrivateProfileString("Board", key, nullptr, kDefaults);
        plat::WritePrivateProfileString("Setup", key, nullptr, kDefaults);
    }
    ScriptedPrompt prompts;
    WriteTextFile(Native("c/vrn32/lamp.stp"),
                  "[ReadOnly]\r\nDetectorType=5\r\nEPLDRev=AREA1024x256\r\nSerialNo=A30\r\n");
    auto u = NewUnit();
    ASSERT_EQ(ReadSetupFile(*u, kSetup), 1);
    EXPECT_EQ(u->VoltsPerCount, 0.5f);
    EXPECT_EQ(u->MIN_INT_TIME_IN_MAN, 0.125f);
    EXPECT_EQ(u->ManIntTimeOffset, 0.0045458f);  // SAMode3 0x06 of the defaults asks for the fast table
    // The shortest automatic time is the offset plus one count of the low range.
    EXPECT_EQ(u->MIN_INT_TIME_IN_AUTO, u->AutoIntTimeOffset + u->SecPerCountLow);

    // Without the board section's value the board constant stays.
    ASSERT_TRUE(plat::WritePrivateProfileString("pcb_area", "VoltsPerCount", nullptr, kDefaults));
    auto v = NewUnit();
    ASSERT_EQ(ReadSetupFile(*v, kSetup), 1);
    EXPECT_EQ(v->VoltsPerCount, 0.000305175f);
}

// The count is the position of the last coefficient that is not zero, so a zero in between still
// counts: a=1, b=0, c=2 gives 3. The mode follows the equation name: 0 for Polynomial, 1 as soon
// as it is a Fourier name, 2 for other names and -1 for none.
struct CoeffCase {
    const char* keys;
    int32_t count, mode;
};

TEST_F(SetupFileTest, CoefficientCountAndEquationKind) {
    WriteDefaults();
    const CoeffCase cases[] = {
        {"Eqn=Polynomial\r\na=1\r\nb=0\r\nc=2\r\n", 3, 0},
        {"Eqn=Fourier Polynomial\r\n", 0, 1},
        {"Eqn=poly\r\nv=1e-30\r\n", 22, 2},
        {"Eqn=\r\n", 0, -1},
    };
    ScriptedPrompt prompts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Zeros for all letters keep the coefficients of the default setup, a=1 and c=1/3, from
        // filling the gaps.
        std::string section = "[EvenCoeffs]\r\n";
        for (const char* letter : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
                                   "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v"})
            section += std::string(letter) + "=0\r\n";
        // The case's own keys go in front because the first of two equal keys is the one read. The
        // 14 characters cut off are the section header with its line end, which is already there.
        WriteTextFile(Native("c/vrn32/lamp.stp"),
                      std::string("[EvenCoeffs]\r\n") + c.keys + section.substr(14));
        auto u = NewUnit();
        ASSERT_EQ(ReadSetupFile(*u, kSetup), 1);
        EXPECT_EQ(u->EvenCoeffCount, c.count);
        EXPECT_EQ(u->EvenEqnMode, c.mode);
    }
}

TEST_F(SetupFileTest, PageKeysFollowTheCurrentDocument) {
    ScriptedPrompt prompts;
    auto u = KnownUnit();
    // With no current document the unit's page is stored as Page1, and Page0 names the default
    // page.
    u->CurrentDocument = -1;
    WriteSetupFile(*u, kSetup);
    EXPECT_EQ(plat::ReadProfileValue(kSetup, "Page", "Page1"), std::optional<std::string>("spectra.r$$"));
    // The default page keeps its full path even though it shares the setup's folder, unlike the
    // bare name in Page1.
    EXPECT_EQ(plat::ReadProfileValue(kSetup, "Page", "Page0"),
              std::optional<std::string>("c:\\vrn32\\Default0.r$$"));
    u->CurrentDocument = 0;
    u->PageFileName[0] = '\0';
    WriteSetupFile(*u, "c:\\vrn32\\other.stp");
    EXPECT_EQ(plat::ReadProfileValue("c:\\vrn32\\other.stp", "Page", "Page1"), std::nullopt);
    EXPECT_EQ(plat::ReadProfileValue("c:\\vrn32\\other.stp", "Page", "Page0"),
              std::optional<std::string>("c:\\vrn32\\Default0.r$$"));
}

TEST_F(SetupFileTest, CompanionFallbacksRebuildTheIndexAndMapTheRawFrame) {
    ScriptedPrompt prompts;
    auto u = KnownUnit();
    WriteSetupFile(*u, kSetup);
    // Without the averaged data the read turns to the raw .crb frame and picks its values through
    // the pixel index.
    std::filesystem::remove(Native("c/vrn32/lamp.and"));
    // A pixel index that names no pixel of the arrays is not taken.
    std::string pi = ReadTextFile(Native("c/vrn32/lamp.pi"));
    const int16_t bad = -5;
    // Byte 20 is where entry 10 starts, at two bytes each. One bad entry is enough to drop the
    // whole file, and the index is then built from the detector's segments.
    std::memcpy(&pi[20], &bad, 2);
    WriteTextFile(Native("c/vrn32/lamp.pi"), pi);
    std::string crb;
    for (int p = 0; p < 600; ++p) {
        const float v = 1000.0f + float(p);
        crb.append(reinterpret_cast<const char*>(&v), 4);
    }
    WriteTextFile(Native("c/vrn32/lamp.crb"), crb);

    prompts.ExpectMessage("Pixel index file " + Native("c/vrn32/lamp.pi") + " does not hold 600 pixel numbers");
    auto r = NewUnit();
    ASSERT_EQ(ReadSetupFile(*r, kSetup), 1);
    // Segments of the 600-pixel plain layout with offset -1: point i is pixel i + 1.
    for (int i : {0, 10, 199, 200, 599}) EXPECT_EQ(r->Arrays.PixelIndexArray[i], i + 1) << i;
    // Point 10 is pixel 11, and that number itself selects the value in the frame: 1000 + 11 =
    // 1011.
    EXPECT_EQ(r->Arrays.AveragedLiveData[10], 1011.0f);
    EXPECT_EQ(r->Arrays.LiveData[10], 1011.0f);
}

// The label names the case in a failure. In the foreign list below it is also the end of the
// message the user has to see.
struct BadFile {
    const char* what;
    std::string text;
};

TEST_F(SetupFileTest, MalformedFilesAreRefusedOrReadSafely) {
    WriteDefaults();
    ScriptedPrompt prompts;
    const std::string known = ReadTextFile(Native("c/vrn32/default.s$$"));
    std::string garbage;
    // 7919 is odd, so each run of 256 steps gives every byte value once, nulls and line ends
    // included, and the text is the same on every run.
    for (int i = 0; i < 4096; ++i) garbage += char((i * 7919) & 0xFF);
    // Each text holds a count or offset that would reach outside the arrays or contradict another
    // one. The used count is tried with DualBeamMode=1 because a single beam read ignores it.
    const BadFile refused[] = {
        {"live count past the arrays", "[Setup]\r\nNumPtsLive=16384\r\n"},
        {"negative live count", "[Setup]\r\nNumPtsLive=-1\r\n"},
        {"used count below the live count",
         "[Setup]\r\nDualBeamMode=1\r\nNumPtsUsed=10\r\nNumPtsLive=500\r\n"},
        {"absurd used count", "[Setup]\r\nDualBeamMode=1\r\nNumPtsUsed=2147483647\r\n"},
        {"absurd pixel count", "[ReadOnly]\r\nNumPix=99999\r\nDetectorType=2\r\nEPLDRev=X\r\n"},
        {"resampled count past the arrays", "[Setup]\r\nLinearizeLive=1\r\nreqPts=70000\r\n"},
        {"segment offset before the array", "[Setup]\r\niIndx1=-5\r\n"},
        {"segment offset past the array", "[Setup]\r\niIndx3=30000\r\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        WriteTextFile(Native("c/vrn32/lamp.stp"), c.text);
        auto u = NewUnit();
        // These values occur neither in the files nor in the defaults. If they are still there
        // afterwards, the limits were checked before the first field was stored, and no defaults
        // were taken.
        u->NumPtsLive = 3, u->TriggerMode = 6, u->Pix11 = 17;
        SetText(u->Title, "before");
        EXPECT_EQ(ReadSetupFile(*u, kSetup), 0);
        EXPECT_EQ(u->NumPtsLive, 3);
        EXPECT_EQ(u->TriggerMode, 6);
        EXPECT_EQ(u->Pix11, 17);
        EXPECT_STREQ(u->Title.data(), "before");
        EXPECT_EQ(u->OffsetVoltage, 7.4f);
    }
    // Damaged files that still hold a known section are loaded, with the defaults filling in what
    // is lost.
    const BadFile readable[] = {
        {"truncated", known.substr(0, known.size() / 2)},
        {"10 MB line", "[Setup]\r\nSaveFileBegin=" + std::string(10 << 20, 'z') + "\r\nTriggerMode=5\r\n"},
        {"no line ends", "[Setup]TriggerMode=5"},
    };
    for (const auto& c : readable) {
        SCOPED_TRACE(c.what);
        WriteTextFile(Native("c/vrn32/lamp.stp"), c.text);
        auto u = NewUnit();
        EXPECT_EQ(ReadSetupFile(*u, kSetup), 1);
        // The field keeps at most 59 characters and the null, however long the line is.
        EXPECT_LE(std::strlen(u->SaveFileBegin.data()), 59u);
        EXPECT_EQ(u->NumPtsUsed, 600);
    }
    // Something else under the setup's name is reported and refused before any key is read: neither the
    // defaults nor the file's stray keys reach the unit, and the file stays as it was.
    const BadFile foreign[] = {
        {"is empty", ""},
        {"holds none of the sections", garbage},
        {"holds none of the sections", "Lamp hours 1200\r\n[Lamp]\r\nTriggerMode=5\r\n"},
    };
    for (const auto& c : foreign) {
        // Two cases share a label, so the trace shows the start of the text instead.
        SCOPED_TRACE(c.text.substr(0, 16));
        WriteTextFile(Native("c/vrn32/lamp.stp"), c.text);
        prompts.ExpectMessage("Setup file " + Native("c/vrn32/lamp.stp") + " " + c.what);
        auto u = NewUnit();
        u->TriggerMode = 6, u->OffsetVoltage = 1.5f;
        EXPECT_EQ(ReadSetupFile(*u, kSetup), 0);
        EXPECT_EQ(u->TriggerMode, 6);
        EXPECT_EQ(u->OffsetVoltage, 1.5f);
        EXPECT_EQ(ReadTextFile(Native("c/vrn32/lamp.stp")), c.text);
    }
}

TEST_F(SetupFileTest, ShortCompanionFilesLeaveTheArrays) {
    WriteDefaults();
    ScriptedPrompt prompts;
    WriteTextFile(Native("c/vrn32/lamp.stp"), "[Setup]\r\nTriggerMode=1\r\n");
    // 499 values are 1996 bytes, while the 600 points of the default setup need 2400. A short file
    // is reported and not used, but the load as a whole still succeeds.
    WriteTextFile(Native("c/vrn32/lamp.bg"), std::string(499 * 4, '\x01'));
    // A longer wavelength file is read in part: an axis of 500 points, then anything.
    std::string wc;
    for (int i = 0; i < 500; ++i) {
        const float x = 500.0f + 0.5f * float(i);
        wc.append(reinterpret_cast<const char*>(&x), 4);
    }
    WriteTextFile(Native("c/vrn32/lamp.wc"), wc + std::string(20 << 20, '\x02'));
    prompts.ExpectMessage("Background file " + Native("c/vrn32/lamp.bg") + " is 1996 bytes long where 600 values");
    auto u = NewUnit();
    u->Arrays.BackgroundData[0] = 42;
    ASSERT_EQ(ReadSetupFile(*u, kSetup), 1);
    EXPECT_EQ(u->Arrays.BackgroundData[0], 42.0f);
    // The last of the 500 axis values: 500 + 0.5 * 499 = 749.5.
    EXPECT_EQ(u->Arrays.BaseWavelengthTable[499], 749.5f);
}

}  // namespace
}  // namespace vrn32

namespace vrn32 {
namespace {

// The load guard's segment rule, counts taken in 64 bits: ends that wrap a 32-bit count are refused even
// where the order makes the segment look empty.
TEST(SetupLoadGuard, SegmentsFitTheArraysWhateverTheirEnds) {
    // The offset is added to both ends, so 1 to 1024 with -1 takes elements 0 to 1023, and 10 to
    // 20 with -11 would start at -1. A segment whose end lies before its start is empty and fits.
    // In the last case the count is -4294967294, which 32 bits would turn into 2.
    const struct {
        int32_t first, last, offset;
        bool fits;
    } cases[] = {{1, 1024, -1, true},          {0, -1, 0, true},         {5, 2, 0, true},
                 {-1, 10, 0, false},           {0, 16384, 0, false},     {10, 20, -11, false},
                 {1999999872, -1999999872, 0, false}, {2147483647, -2147483647 - 1, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SegmentFits(c.first, c.last, c.offset), c.fits) << c.first << " " << c.last << " " << c.offset;
    }
}

}  // namespace
}  // namespace vrn32
