/*
 * Checks that a unit's settings survive the trip through the setup file and through the flash
 * image, with the table from BoardSetupKeys() driving the writing, the reading and the comparing.
 * SimUnit builds a consistent simulated unit, GiveEveryKeyAValue marks its fields with values tied
 * to their place in the table, and ExpectSameKeys compares two units key by key afterwards.
 * Further tests read hand-made, foreign or out-of-range files and check either the loaded fields
 * or that a refused read changed nothing. Setup paths resolve inside a TempHome, so a test creates
 * one before it writes, and ScriptedPrompt supplies the answers to messages.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BoardSetupKeys.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/SetupFile.h"
#include "vrn32/SetupForms.h"

// The board library's setup file and flash setup image, both through its one key table.
namespace vrn32nt {
namespace {

using vrn32::SetupKey;
using vrn32::SetupStorage;
using vrn32::UnitState;

// The same file is reached in two ways: the library gets this drive path, while the tests open
// home / "c/vrn32/board.stp" directly. The folder matches UnitFolderDrive plus UnitFolderDir in
// SimUnit.
constexpr const char* kSetup = "c:\\vrn32\\board.stp";

// Builds a fresh unit with the same contents on each call, so a second one can serve as the
// "before" picture of the first. The order matters: the arrays are allocated before the loop fills
// them, and the identity and detector values are set before ConfigureForDetectorType works on
// them.
std::unique_ptr<UnitState> SimUnit() {
    auto u = std::make_unique<UnitState>();
    vrn32::AllocateUnitArrays(*u);
    u->UnitFolderDrive = "c:";
    u->UnitFolderDir = "\\vrn32\\";
    vrn32::SetText(u->SerialNo, "SIM1001");
    vrn32::SetText(u->EPLDRev, "QZ20050614 SIPDA");
    u->DetectorFamily = 2, u->NumPix = 2048, u->NewFIFOs = 1, u->FifoSizeK = 64, u->NumInputs = 1;
    vrn32::ConfigureForDetectorType(*u);
    u->iIndx1 = u->iIndx2 = u->iIndx3 = -1;
    u->NumPtsLive = u->NumPtsUsed = 2048;
    for (int i = 0; i < vrn32::kArrayElements; ++i) {
        // Gives a rising wavelength for the whole allocated length, not just the live pixels:
        // element 0 is 850.42 and element 2047 is about 1710.16.
        u->Arrays.BaseWavelengthTable[i] = u->Arrays.WavelengthTable[i] = 850.0f + 0.42f * float(i + 1);
        // Pixel numbers start at 1, so element 0 holds 1 and element 2047 holds 2048; elements
        // past the detector's end hold 0.
        u->Arrays.PixelIndexArray[i] = int16_t(i < 2048 ? i + 1 : 0);
    }
    return u;
}

// Keys that lay out the arrays or name the unit keep the simulated unit's values; ShowRefTrace follows
// DualBeamMode.
bool Layout(const SetupKey& k) {
    // A running number in one of these could turn on a mode or change a count, and a read refuses
    // counts that do not fit the arrays. The names are the table's keys, not the unit's field
    // names.
    static const std::set<std::string> layout = {
        "Pix11",         "Pix12",    "Pix21",    "Pix22",      "Pix31",          "Pix32",
        "iIndx1",        "iIndx2",   "iIndx3",   "NumPtsLive", "NumPtsUsed",     "DualBeamMode",
        "LinearizeLive", "reqPts",   "MAX_DATA", "NumPix",     "NewFIFOs",       "FifoSizeK",
        "DetectorType",  "SerialNo", "EPLDRev",  "NumInputs",  "MathOnlineFlag", "ShowRefTrace"};
    return layout.count(k.key) > 0;
}

// Every other key gets a value of its own; the coefficients carry more digits than 10.
void GiveEveryKeyAValue(UnitState& u) {
    int i = 0;
    for (const SetupKey& k : BoardSetupKeys()) {
        // Counts before the layout keys are skipped, so a value depends only on the key's place in
        // the table. Two units filled this way therefore hold equal values, which the refused-read
        // test relies on.
        ++i;
        if (Layout(k)) continue;
        // Yields an untyped pointer to the key's field inside the unit; the cast in each case
        // below has to agree with k.storage, or neighbouring fields would be overwritten.
        void* at = vrn32::SetupKeyField(u, k);
        switch (k.storage) {
            case SetupStorage::I32:
                *static_cast<int32_t*>(at) = 1000 + i;
                break;
            case SetupStorage::I16:
                *static_cast<int16_t*>(at) = int16_t(100 + i);
                break;
            case SetupStorage::U16:
                *static_cast<uint16_t*>(at) = uint16_t(0x300 + i);
                break;
            // Only the low eight bits are kept, so the key at place 257 would get 1 again.
            case SetupStorage::U8:
                *static_cast<uint8_t*>(at) = uint8_t(i);
                break;
            // A quarter, like the half used for plain doubles below, is exact in binary, so a
            // value such as 12.25 can be written as short text and read back bit for bit.
            case SetupStorage::F32:
                *static_cast<float*>(at) = float(i) + 0.25f;
                break;
            case SetupStorage::F64:
                *static_cast<double*>(at) =
                    k.value == vrn32::SetupValue::Coefficient ? 1.234567890123 + i : 0.5 + i;
                break;
            case SetupStorage::Chars:
                // textSize bounds the write including the terminating zero; the key at place 12
                // gets "T12".
                std::snprintf(static_cast<char*>(at), k.textSize, "T%d", i);
                break;
        }
    }
}

// Returns a field's contents as a string so that one comparison serves every storage type. Numbers
// are compared by their raw bytes, so a coefficient that lost its last digits on the way through
// text counts as different.
std::string Bytes(UnitState& u, const SetupKey& k) {
    const auto* at = static_cast<const char*>(vrn32::SetupKeyField(u, k));
    // Text stops at its terminator, because leftover bytes behind it are not part of the value;
    // strnlen also keeps the scan inside a field that is completely full.
    return k.storage == SetupStorage::Chars ? std::string(at, strnlen(at, k.textSize))
                                            : std::string(at, vrn32::SetupKeyBytes(k));
}

// Every key of the table holds what `expected` held; after a read, a forced key holds its forced value.
void ExpectSameKeys(UnitState& expected, UnitState& read, uint16_t skipped, bool afterRead = true) {
    // `skipped` is a mask of key flags, and a key carrying one of them is not compared; 0 skips
    // none by flag. The lengths 13 and 11 make the name tests prefix tests, so SecPerCountLow and
    // SecPerCountHigh both match.
    for (const SetupKey& k : BoardSetupKeys()) {
        // The board constants are the detector configuration's, from the unit's identity and control bits.
        if ((k.flags & skipped) || std::strncmp(k.key, "VoltsPerCount", 13) == 0 ||
            std::strncmp(k.key, "SecPerCount", 11) == 0)
            continue;
        SCOPED_TRACE(k.key);
        // With afterRead false the forced keys are compared like the rest, since a refused read
        // must not have applied the forced values either.
        if (afterRead && (k.flags & vrn32::kForcedOnRead)) {
            EXPECT_EQ(*static_cast<int32_t*>(vrn32::SetupKeyField(read, k)), k.forced);
        } else {
            EXPECT_EQ(Bytes(read, k), Bytes(expected, k));
        }
    }
}

TEST(BoardSetupFile, WrittenFileReadsBackEveryKeyAndForcesTheWriteOnlyOnes) {
    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    auto saved = SimUnit();
    GiveEveryKeyAValue(*saved);
    // These get plain on/off values in place of their running numbers, so the exact lines
    // AutoSweep=1 and OpticSwitchEnabled=0 can be looked for in the text below.
    saved->AutoSweep = 1, saved->PksOnline = 1, saved->OpticSwitchEnabled = 0;
    // The save replaces the file by a written copy: what the table does not know stays.
    plat::testing::WriteTextFile(home / "c/vrn32/board.stp", "[Notes]\r\nKeep=1\r\n[Setup]\r\nSPEC1=77\r\n");
    ASSERT_EQ(vrn32::WriteSetupFile(*saved, kSetup, BoardSetupKeys()), 1);

    const std::string text = plat::testing::ReadTextFile(home / "c/vrn32/board.stp");
    for (const char* line :
         {"[Board]\r\nAddress=", "\r\nSPEC1=", "\r\nComputername=", "\r\nDate=", "[EvenCoeffs]\r\nFPScaler=",
          "\r\nAutoSweep=1\r\n", "\r\nOpticSwitchEnabled=0\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // LUMO1 is the field behind the key SPEC1, so finding it would mean a field name was written
    // as a key. The file tells even and odd coefficients apart by section, while the image puts a
    // prefix on the letter, hence no "ea=" here.
    for (const char* absent : {"LUMO1", "fUseVref", "Buffer_Cap", "\r\nea="})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // The save must leave no second file beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(home / "c/vrn32/board.stp.new"));
    EXPECT_NE(text.find("[Notes]\r\nKeep=1\r\n"), std::string::npos);

    auto read = SimUnit();
    ASSERT_EQ(vrn32::ReadSetupFile(*read, kSetup, vrn32::NoBoardLink(), BoardSetupKeys()), 1);
    ExpectSameKeys(*saved, *read, vrn32::kNotInFile);
    // Both sides must be logical opposites after the read: any nonzero LightSwitchEnabled goes
    // with a LightSwitchDisabled of 0.
    EXPECT_EQ(read->LightSwitchDisabled, !read->LightSwitchEnabled);
}

// A file typed from the key list of the format, every value 1: it loads without a single prompt.
TEST(BoardSetupFile, HandWrittenFileOfItsKeysLoadsWithoutAPrompt) {
    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    const std::pair<const char*, const char*> sections[] = {
        {"Document", "Title"},
        {"Board",
         "Address OffsetVoltage IntegrationTime ContSweepTime VoltsPerCount SecPerCountLow SecPerCountHigh"},
        {"Page", "Page0"},
        {"Setup",
         "TriggerMode TempCommand CCDCoolerEnable SAMode SAMode2 SAMode3 Pix11 Pix12 Pix21 Pix22 Pix31 Pix32 "
         "iIndx1 "
         "iIndx2 iIndx3 NumPtsLive DarkFrameMode NocompensationFlag SubtractDarkFlag CCDDarkFlag ShowOffFlag "
         "ShowMinMax MultiPageTrig PaintMode LiveFlag AverageFlag AvgN AvgSamples AutoRedrawFlag GraphCoord "
         "ScreenCoord DefaultColor FFirstPoint FLastPoint FSkipFactor FType CompressFlag SmoothFlag "
         "GroupSizePix "
         "GroupAvgFlag MathOper MC1 MC2 ndx1 ndx2 ndx3 MathOnlineFlag MathD1FileName MathD2FileName "
         "NoCompFlag "
         "OffCompXRefFlag LiveOffsetComp TrackSensors NormAUFlag NormDBFlag NormMaxFlag NormBBFlag "
         "NormBBradFlag "
         "UseRawFlag DegK Multiplier NormFileFlag SPEC1 SPEC2 SPEC3 Spectrum1 Spectrum2 Spectrum3 bias "
         "DarkSensors "
         "OnLineColor CIE_Observer RefIntTime Xinit Xincr Xstart Xstop LinearizeLive nPtsInt reqPts firstX "
         "lastX "
         "strtIndx OnlineSmooth RefFileName BinRefFileName CalMode BgndMode RefMode NumPtsUsed ShowRefTrace "
         "DualBeamMode SA_DescendingOrder Ref_Illum ref_illum_degK Online_CRI CRI_RefIll CRI_RefDegK "
         "AutoSaveFlag "
         "SaveFileBegin SaveFileIntvl AutoColorHdr AutoPeakHdr AutoInstHdr AutoTraceData PkThresh PkNoise "
         "PkSmoothPix pkMaxNm pkMinNm PkMarks BaseMarks BaselineType BaseLevel Online_Area LeftAreaIndex "
         "RightAreaIndex AreaTrace AreaScaler LightSwitchEnabled MAX_DATA TsVer tsBeta tsOffset tsNumber "
         "DAbias "
         "ADbias NidaqDev Sw1ActvLo io16 iDACmsb PDA_c0 PDA_c1 PDA_c2 SA_LinearizePixels wtc_ShiftNm "
         "wtc_Enable "
         "wtc_pk0 wtc_pk1 wtc_pk2 iDACmsb2 XdetTyp RefInput_RefIntTime Xunits BaseCm1 wtc_WarmupMsec "
         "wtc_StartIntTime wtc_OffsetVolts wtc_Averages mx0 mx1 mx2 mx3 mx4 mx5 mx6 mx7 ProbeMode "
         "m_BgWaitMsec "
         "m_RefWaitMsec wtc_nm0 wtc_nm1 wtc_nm2 wtc_epix wtc_dydx wtc_pkth wtc_btyp wtc_bth wtc_bpct wtc_nzp "
         "wtc_mode wtc_b wtc_m CentroidNumPix CentroidInterp CentroidRatio partNumber DisplayBufferAvg "
         "DisplayBufferLoad"},
        {"ReadOnly",
         "NoBoard CalVersion MultiInputUnit DBUnit DoubleFiberUnit SN3 OutEnabled NoiseFactor NoiseLimit "
         "NewFIFOs "
         "FifoSizeK DetectorType SerialNo EPLDRev NumPix NumInputs"},
        {"EvenCoeffs", "FPScaler Eqn a b c d e f g h i j k l m n o p q r s t u v"},
        {"OddCoeffs", "FPScaler Eqn a b c d e f g h i j k l m n o p q r s t u v"},
    };
    std::string file;
    for (const auto& [section, keys] : sections) {
        file += "[" + std::string(section) + "]\r\n";
        std::istringstream words(keys);
        // SPEC2 alone gets 2, so the checks on LUMO1 and LUMO2 would notice the two keys being
        // swapped. The section "Page" becomes "[Page]", then "Page0=1", each ended by a carriage
        // return and line feed.
        for (std::string key; words >> key;) file += key + (key == "SPEC2" ? "=2\r\n" : "=1\r\n");
    }
    plat::testing::WriteTextFile(home / "c/vrn32/board.stp", file);

    auto u = SimUnit();
    EXPECT_EQ(vrn32::ReadSetupFile(*u, kSetup, vrn32::NoBoardLink(), BoardSetupKeys()), 1);
    EXPECT_EQ(u->LUMO1, 1);
    EXPECT_EQ(u->LUMO2, 2);
    EXPECT_EQ(u->BoardBase, 1);
    EXPECT_EQ(u->OpticSwitchEnabled, 1);
    EXPECT_STREQ(u->EvenEqn.data(), "1");
    // The letters a to v are 22 coefficients, each 1 in this file; FPScaler and Eqn are not
    // counted.
    EXPECT_EQ(u->EvenCoeffCount, 22);
    EXPECT_EQ(u->EvenEqnMode, 2);
}

// The other driver's setup file lacks this library's SPEC1-3: each is asked for. No leaves the unit as it
// was; Yes to each takes the file with those three at 0.
TEST(BoardSetupFile, FileOfTheOtherDriversFormatAsksForTheKeysItLacks) {
    plat::testing::TempHome home;
    auto other = SimUnit();
    GiveEveryKeyAValue(*other);
    {
        // Each script lives in its own block, so it is gone before the next one is created. This
        // one answers OK to whatever the save may ask.
        plat::testing::ScriptedPrompt quiet;
        quiet.AnswerAllMessages(plat::IDOK);
        // Called without a key table, the save uses its default one, which produces the file
        // lacking SPEC1 to SPEC3.
        vrn32::WriteSetupFile(*other, kSetup);
    }
    auto u = SimUnit();
    auto before = SimUnit();
    {
        plat::testing::ScriptedPrompt prompts;
        // One message is enough here: the first No ends the read with 0, so SPEC2 and SPEC3 are
        // not asked for.
        prompts.ExpectMessage("Entry: SPEC1\nNot found", plat::IDNO);
        EXPECT_EQ(vrn32::ReadSetupFile(*u, kSetup, vrn32::NoBoardLink(), BoardSetupKeys()), 0);
    }
    ExpectSameKeys(*before, *u, 0, false);
    {
        plat::testing::ScriptedPrompt prompts;
        for (const char* key : {"SPEC1", "SPEC2", "SPEC3"})
            prompts.ExpectMessage(std::string("Entry: ") + key + "\nNot found", plat::IDYES);
        EXPECT_EQ(vrn32::ReadSetupFile(*u, kSetup, vrn32::NoBoardLink(), BoardSetupKeys()), 1);
    }
    EXPECT_EQ(u->LUMO1, 0);
    // The other unit's running number shows that the remaining keys really came from the file and
    // were not left at SimUnit's value.
    EXPECT_EQ(u->Spectrum1, other->Spectrum1);
}

TEST(BoardSetupFile, CountsThatDoNotFitTheArraysLeaveTheUnitAsItWas) {
    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    auto saved = SimUnit();
    ASSERT_EQ(vrn32::WriteSetupFile(*saved, kSetup, BoardSetupKeys()), 1);
    // Each case is a set of lines edited together in one file. The last two pair a mode with a
    // count, because the count is to be refused with that mode on.
    const std::vector<std::vector<std::string>> cases = {{"NumPtsLive=99999"},
                                                         {"NumPtsLive=-3"},
                                                         {"DualBeamMode=1", "NumPtsUsed=20000"},
                                                         {"LinearizeLive=1", "reqPts=16384"}};
    for (const auto& edits : cases) {
        SCOPED_TRACE(edits.back());
        // Starts again from the good file each time, so the edits of one case do not carry over
        // into the next.
        std::string text = plat::testing::ReadTextFile(home / "c/vrn32/board.stp");
        for (const std::string& edit : edits) {
            const std::string key = edit.substr(0, edit.find('='));
            // The line break in front and the "=" behind make the match cover a whole key name,
            // not the tail of a longer one.
            const size_t at = text.find("\r\n" + key + "=");
            // Has to stop the test here: npos + 2 wraps round to 1, and the replacement would then
            // hit unrelated text.
            ASSERT_NE(at, std::string::npos);
            // Swaps the old line for the new one and keeps both line breaks. at + 2 is the first
            // letter of the key, and the length runs to the next break, so for "NumPtsLive=2048"
            // 15 characters are replaced.
            text.replace(at + 2, text.find("\r\n", at + 2) - at - 2, edit);
        }
        plat::testing::WriteTextFile(home / "c/vrn32/bad.stp", text);
        auto u = SimUnit();
        // The file was saved from a plain SimUnit, so these different values make even a partly
        // applied read visible in the comparison below.
        GiveEveryKeyAValue(*u);
        auto before = SimUnit();
        GiveEveryKeyAValue(*before);
        EXPECT_EQ(vrn32::ReadSetupFile(*u, "c:\\vrn32\\bad.stp", vrn32::NoBoardLink(), BoardSetupKeys()), 0);
        ExpectSameKeys(*before, *u, 0, false);
    }
}

// The flash image through the same table: the image's own key names, no identity or file-only keys.
TEST(BoardSetupImage, ImageReadsBackEveryKeyItCarries) {
    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    auto saved = SimUnit();
    GiveEveryKeyAValue(*saved);
    saved->AutoSweep = 1, saved->PksOnline = 1, saved->OpticSwitchEnabled = 0;
    std::vector<uint8_t> buffer(0x10000);
    // The text starts four bytes into the buffer, leaving the front for SealImageRecord, and may
    // run to the buffer's end.
    vrn32::ImageText image{buffer.data() + 4, buffer.data() + buffer.size(), false};
    ASSERT_EQ(vrn32::FormatOnboardSetup(*saved, image, 0, BoardSetupKeys()), 1);
    uint32_t length = 0;
    ASSERT_EQ(vrn32::SealImageRecord(image, buffer.data(), uint32_t(buffer.size()), &length), 1);

    // Taken as a C string, so the text ends at the first zero byte.
    const std::string text(reinterpret_cast<const char*>(buffer.data() + 4));
    for (const char* line : {"Title=", "\r\nSPEC1=", "\r\neFPScaler=", "\r\nov=", "\r\nPage0="})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The line break before NumPix keeps the longer key CentroidNumPix from matching.
    for (const char* absent : {"Address=", "Computername=", "SerialNo=", "\r\nNumPix=", "LUMO1", "PgaGain"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // The auto-save keys follow GroupAvgFlag in the image.
    EXPECT_LT(text.find("\r\nGroupAvgFlag="), text.find("\r\nAutoSaveFlag="));
    // With the check above, this places the auto-save keys between GroupAvgFlag and MathOper,
    // which are neighbours in the setup file's key list.
    EXPECT_LT(text.find("\r\nAutoTraceData="), text.find("\r\nMathOper="));

    auto read = SimUnit();
    // Puts a zero at the record's last byte, so a scan of the text ends within `length`.
    buffer[length - 1] = 0;
    vrn32::IniReads reads{0, read->DefaultsPath.data()};
    ASSERT_EQ(vrn32::ParseOnboardSetup(*read, reads, buffer.data(), length, 0, BoardSetupKeys()), 1);
    // Leaves out the keys the image does not carry and those marked as written only; forced keys
    // are still checked against their forced value.
    ExpectSameKeys(*saved, *read, vrn32::kNotInImage | vrn32::kImageWriteOnly);
}

}  // namespace
}  // namespace vrn32nt
