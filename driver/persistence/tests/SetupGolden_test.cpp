// The setup file and the flash setup image as stored before: a fixed unit must still write them byte for
// byte, and the stored copies must read back into a unit that writes them again unchanged. Files and flash
// pages written by earlier versions rely on both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Resample.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/OnboardSetupImage.h"
#include "vrn32/SetupFile.h"

namespace vrn32 {
namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// Set to write the golden files anew from the current code instead of comparing with them.
constexpr const char* kRewriteGolden = "LUMO_REWRITE_GOLDEN";
// The paths handed to the code under test use drive letters and backslashes. Under TempHome this
// one lands at c/vrn32/golden.stp below the temporary home, which is where the tests look for it.
constexpr const char* kSetup = "c:\\vrn32\\golden.stp";
constexpr uint32_t kImageLimit = 65536;

// The golden files are taken from the source tree, so a rewrite changes the copies kept there and
// not a build output.
std::filesystem::path GoldenPath(const char* name) {
    return std::filesystem::path(LUMO_TEST_SOURCE_DIR) / "tests" / "golden" / name;
}

// Binary mode keeps carriage returns as they are stored. A missing file gives an empty string and
// no error, so the tests assert that the text is not empty before they compare it.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The Date line is the clock's; the rest of the file is the unit's.
std::string WithoutDate(const std::string& text) {
    // getline removes only the newline, so a carriage return stays in the line and is still
    // compared. A last line without a newline gains one, so both sides of a comparison have to
    // pass through here.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("Date=", 0) != 0) out += line + "\n";
    }
    return out;
}

// The arrays must be allocated before anything fills or reads them. The drive and folder match the
// paths the tests use, so files looked up beside the setup stay inside the temporary home.
std::unique_ptr<UnitState> NewUnit() {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    u->UnitFolderDrive = "c:";
    u->UnitFolderDir = "\\vrn32\\";
    return u;
}

// A configured unit whose stored values differ from key to key, so a key read into or written from another
// key's field shows in the bytes.
std::unique_ptr<UnitState> GoldenUnit() {
    auto u = NewUnit();
    SetText(u->Title, "Golden \"setup\"");
    SetText(u->SerialNo, "SN0042");
    SetText(u->EPLDRev, "QZ39971218 19971218");
    u->DetectorFamily = 2, u->NumPix = 600, u->NewFIFOs = 3, u->FifoSizeK = 64, u->NumInputs = 2;
    // The configuration works from the family and pixel count set just above. It also sets fields
    // of its own, ManIntTimeOffset among them, so it has to run before the assignments below or it
    // could overwrite golden values.
    ConfigureForDetectorType(*u);
    u->OffsetVoltage = 1.25f, u->IntegrationTime = 0.02f, u->ContSweepTime = 0.5f;
    u->TriggerMode = 3, u->TempCommand = -10.5f, u->CCDCoolerEnable = 1;
    u->SAMode = 0x82, u->SAMode2 = 0xFF, u->SAMode3 = 0x06;
    u->iIndx1 = -1, u->iIndx2 = -1, u->iIndx3 = -1;
    u->NumPtsLive = 500, u->NumPtsUsed = 600, u->DualBeamMode = 1, u->ShowRefTrace = 1;
    // From here to SaveFileIntvl the values count up by one from 11 to 85, so a wrong number in
    // the output names the field it came from: a 47 where 46 belongs means OnlineSmooth was
    // written for CIE_Observer. A new field needs a value outside that run.
    u->DarkFrameMode = 11, u->NocompensationFlag = 12, u->SubtractDarkFlag = 13, u->CCDDarkFlag = 14;
    u->ShowOffFlag = 15, u->ShowMinMax = 16, u->MultiPageTrig = 17, u->PaintMode = 18, u->LiveFlag = 19;
    u->AverageFlag = 20, u->AutoRedrawFlag = 21, u->GraphCoord = 22, u->ScreenCoord = 23;
    u->FType = 24, u->CompressFlag = 25, u->SmoothFlag = 26, u->GroupAvgFlag = 27, u->MathOper = 28;
    u->NoCompFlag = 29, u->OffCompXRefFlag = 30, u->LiveOffsetComp = 31, u->TrackSensors = 32;
    u->NormAUFlag = 33, u->NormDBFlag = 34, u->NormMaxFlag = 35, u->NormBBFlag = 36, u->NormBBradFlag = 37;
    u->UseRawFlag = 38, u->LUMO1 = 39, u->LUMO2 = 40, u->LUMO3 = 41, u->Spectrum1 = 42, u->Spectrum2 = 43;
    u->Spectrum3 = 44, u->OnLineColor = 45, u->CIE_Observer = 46, u->OnlineSmooth = 47;
    u->CalVersion = 48, u->MultiInputUnit = 49, u->DBUnit = 50, u->DoubleFiberUnit = 51, u->SN3 = 52;
    u->OutEnabled = 53, u->SA_DescendingOrder = 54, u->Ref_Illum = 55, u->Online_CRI = 56, u->CRI_RefIll = 57;
    u->AutoSaveFlag = 58, u->AutoColorHdr = 59, u->AutoPeakHdr = 60, u->AutoInstHdr = 61;
    u->AutoTraceData = 62, u->PksOnline = 63, u->PkMarks = 64, u->BaseMarks = 65, u->BaselineType = 66;
    u->Online_Area = 67, u->AreaTrace = 68, u->fUseVref = 69, u->DAbias = 70, u->ADbias = 71;
    u->Sw1ActvLo = 72, u->io16 = 73, u->iDACmsb = 74, u->Lamp2ActvLo = 75, u->wtc_WarmupMsec = 76;
    u->wtc_Averages = 77, u->m_BgWaitMsec = 78, u->m_RefWaitMsec = 79, u->wtc_epix = 80, u->wtc_btyp = 81;
    u->iDACmsb2 = 82, u->CentroidInterp = 83, u->DisplayBufferLoad = 84, u->SaveFileIntvl = 85;
    u->AvgN = 2, u->AvgSamples = 16, u->DefaultColor = -3, u->FFirstPoint = 7, u->MC1 = 1.5, u->MC2 = -2.25;
    // The output range agrees with itself: 401 points from 380 in steps of 1 end at 380 + 400 =
    // 780, which is Xstop.
    u->MathOnlineFlag = 1, u->LinearizeLive = 1, u->reqPts = 401, u->Xstart = 380, u->Xincr = 1,
    u->Xstop = 780, u->Xinit = 381.5f;
    SetText(u->MathD1FileName, "c:\\vrn32\\math1.dat");
    SetText(u->MathD2FileName, "c:\\vrn32\\math2.dat");
    SetText(u->RefFileName, "c:\\vrn32\\ref\\white.ref");
    SetText(u->BinRefFileName, "c:\\vrn32\\ref\\white.bin");
    u->NormFileFlag = 1, u->bias = 0, u->DegK = 2856, u->Multiplier = 1.5f, u->RefIntTime = 0.04f;
    u->OpticSwitchEnabled = 1, u->NoiseFactor = 3, u->NoiseLimit = 4.5f, u->ref_illum_degK = 6504.25;
    u->CRI_RefDegK = 5000.5f;
    SetText(u->SaveFileBegin, "auto");
    u->PkThresh = 100, u->PkNoise = 7.25f, u->PkSmoothPix = 3, u->pkMaxNm = 700.5f, u->pkMinNm = 410.25f;
    u->BaseLevel = 0.5f, u->AreaScaler = 2;
    u->LightSwitchEnabled = 1, u->LightSwitchDisabled = 0, u->TsVer = 2, u->tsBeta = u->tsBetaStored = 3950;
    u->tsOffset = 0.125, u->tsNumber = 8, u->NidaqDev = 0, u->PDA_c0 = 0.001, u->PDA_c1 = -0.5;
    u->PDA_c2 = 1e-9, u->SA_LinearizePixels = 1, u->BaseCm1 = 12345.5f;
    u->wtc_ShiftNm = 0.75f, u->wtc_Enable = 1, u->wtc_mode = 0, u->wtc_pk = {1, 2, 3}, u->Xunits = 1;
    u->wtc_nm = {435.75f, 546.0625f, 696.5f}, u->wtc_dydx = 0.375f, u->wtc_pkth = 0.625f, u->wtc_bth = 0.0625f;
    u->wtc_bpct = 12.5f, u->wtc_nzp = 3.5f, u->wtc_StartIntTime = 0.015f, u->wtc_OffsetVolts = 6.75f;
    u->PgaGain = 2, u->mx = {1, 2, 3, 4, 5, 6, 7, 8}, u->ProbeMode = 2, u->wtc_b = 0.5, u->wtc_m = 0.001;
    u->RefInput_RefIntTime = 0.03f, u->Buffer_Cap = 12, u->DA_GAIN = 6000, u->DA_INTCPT = 0.75f;
    u->ManIntTimeOffset = 0.002f, u->AutoIntTimeOffset = 0.003f;
    u->EvenFPScaler = 0.1, SetText(u->EvenEqn, "Polynomial");
    // One third has no exact decimal form, and 1e-300 and -2.5e-17 below need long exponents, so
    // these values test how doubles are printed and read back.
    u->EvenCoeffs[0] = 1, u->EvenCoeffs[2] = 1.0 / 3;
    u->OddFPScaler = 1e-300, SetText(u->OddEqn, "Fourier");
    u->OddCoeffs[21] = -2.5e-17;
    // Each count is one more than the highest coefficient index set above: index 2 gives 3 and
    // index 21 gives 22. The tests expect 22 again after reading.
    u->EvenCoeffCount = 3, u->EvenEqnMode = 0, u->OddCoeffCount = 22, u->OddEqnMode = 1;
    u->CentroidNumPix = 5, u->CentroidRatio = 0.25f, SetText(u->partNumber, "PN-7"), u->DisplayBufferAvg = 1;
    SetText(u->PageFileName, "c:\\vrn32\\spectra.r$$");
    UnitArrays& a = u->Arrays;
    // The loop covers 1200 elements, twice the 600 pixels, so the part of each array behind the
    // pixels holds known values too.
    for (int i = 0; i < 1200; ++i) {
        // Steps of 0.5 from 400 and the shift of 0.75 are exact in a float, so the tables can be
        // compared for equality. Pixel 10 gives 400 + 5 = 405 in the base table and 405.75 in the
        // shifted one.
        a.BaseWavelengthTable[i] = 400.0f + 0.5f * float(i);
        a.WavelengthTable[i] = a.BaseWavelengthTable[i] + u->wtc_ShiftNm;
        a.BackgroundData[i] = 100.0f + float(i % 7);
        a.ReferenceData[i] = 2000.0f + float(i);
        a.FileReference[i] = 95.5f;
        // Pixel numbers start at 1: element 0 holds 1, element 599 holds 600, and the elements
        // from 600 on hold 0.
        a.PixelIndexArray[i] = int16_t(i < 600 ? i + 1 : 0);
        a.AveragedLiveData[i] = float(i) / 3.0f;
        for (auto& m : a.TraceMathArrays) m[i] = float(i) * 0.25f;
    }
    // The element just behind the 600 pixels gets the same 0.04 as RefIntTime. This must follow
    // the loop, which puts 2600 there.
    a.ReferenceData[600] = 0.04f;
    // The weights are computed from the unit alone, so this comes after the settings and tables
    // have their final values.
    ComputeResampleWeights(*u);
    return u;
}

// Builds a complete sealed record. The text starts at offset 4 because the first four bytes are
// kept for the record length, which sealing fills in along with the checksum. The 0xEE fill makes
// a byte that was skipped differ from a written zero. Only the sealed length is returned, not the
// whole buffer.
std::string Image(UnitState& u) {
    std::vector<uint8_t> buffer(kImageLimit + 1, 0xEE);
    ImageText image{buffer.data() + 4, buffer.data() + kImageLimit, false};
    EXPECT_EQ(FormatOnboardSetup(u, image, 0), 1);
    uint32_t length = 0;
    EXPECT_TRUE(SealImageRecord(image, buffer.data(), kImageLimit, &length));
    return std::string(buffer.begin(), buffer.begin() + length);
}

// What a load from flash does with a stored record.
int ParseImage(UnitState& u, std::string stored) {
    std::vector<uint8_t> record(stored.begin(), stored.end());
    // A record that fails verification gives -1, which keeps it apart from the parser's own
    // result.
    if (!VerifyImageRecord(record.data(), record.size(), kImageLimit)) return -1;
    // The record ends with its checksum, so the last byte is free to become the text's terminator
    // once the sum has been checked. Doing this before the check would alter the stored sum.
    record.back() = 0;
    IniReads reads{0, u.DefaultsPath.data()};
    return ParseOnboardSetup(u, reads, record.data(), uint32_t(record.size()), 0);
}

// Only the variable's presence counts, so setting it to 0 still rewrites the golden files.
bool Rewriting() {
    return std::getenv(kRewriteGolden) != nullptr;
}

TEST(SetupGolden, SetupFileIsWrittenAndReadAsStoredBefore) {
    TempHome home;
    // No question is scripted, and the check at the end requires that none was asked. A key that
    // could not be found and had to be put to the user would therefore fail the test.
    ScriptedPrompt prompts;
    auto u = GoldenUnit();
    WriteSetupFile(*u, kSetup);
    const std::string written = ReadTextFile(home / "c/vrn32/golden.stp");
    const auto golden = GoldenPath("vrn32_setup.stp");
    // After a rewrite the golden file is read back and compared with the text just written, so
    // that comparison proves nothing new; the round trip below is still a real test.
    if (Rewriting()) WriteBytes(golden, written);
    const std::string stored = ReadBytes(golden);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(WithoutDate(written), WithoutDate(stored));

    // The stored file (beside the companion files just written) reads into a unit that writes it again.
    WriteTextFile(home / "c/vrn32/golden.stp", stored);
    // Reading goes into a fresh unit, so a value that was not stored or not read cannot survive
    // from the golden unit.
    auto read = NewUnit();
    ASSERT_EQ(ReadSetupFile(*read, kSetup), 1);
    EXPECT_EQ(read->OddCoeffCount, 22);
    EXPECT_EQ(read->EvenEqnMode, 0);
    EXPECT_EQ(read->tsBetaStored, 3950);
    EXPECT_EQ(read->LightSwitchDisabled, 0);
    // The float nearest to 0.02 is about 0.01999999955, which shows in ten significant digits. The
    // text also keeps a three-digit exponent.
    EXPECT_STREQ(read->IntegrationTimeText.data(), "1.999999955e-002");
    // The second copy goes under another name so that the stored input stays as it was.
    WriteSetupFile(*read, "c:\\vrn32\\again.stp");
    EXPECT_EQ(WithoutDate(ReadTextFile(home / "c/vrn32/again.stp")), WithoutDate(stored));
    EXPECT_TRUE(prompts.Seen().empty());
}

TEST(SetupGolden, FlashImageIsWrittenAndReadAsStoredBefore) {
    TempHome home;
    ScriptedPrompt prompts;
    auto u = GoldenUnit();
    const std::string written = Image(*u);
    const auto golden = GoldenPath("vrn32_setup.img");
    if (Rewriting()) WriteBytes(golden, written);
    const std::string stored = ReadBytes(golden);
    ASSERT_FALSE(stored.empty());
    // No line is filtered out here, so nothing in the image may depend on the clock.
    EXPECT_EQ(written, stored);

    // The image has no pixel count; the unit's identity block gave it before the setup is read.
    auto read = NewUnit();
    read->NumPix = 600;
    ASSERT_EQ(ParseImage(*read, stored), 1);
    EXPECT_EQ(read->OddCoeffCount, 22);
    EXPECT_EQ(read->EvenEqnMode, 0);
    EXPECT_EQ(read->tsBetaStored, 3950);
    EXPECT_EQ(read->AutoSweep, 0);
    EXPECT_EQ(read->OpticSwitchEnabled, 1);
    EXPECT_EQ(read->Arrays.BaseWavelengthTable[10], 405.0f);
    // Formatting and sealing the unit again compares the length and checksum as well as the text.
    EXPECT_EQ(Image(*read), stored);
    EXPECT_TRUE(prompts.Seen().empty());
}

}  // namespace
}  // namespace vrn32
