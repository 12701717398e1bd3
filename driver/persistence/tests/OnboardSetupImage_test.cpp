/*
 * Formats a unit's setup into the record kept in flash, seals it and parses it back into a second
 * unit. A record is a four-byte length, text lines ending in a marker and a NUL, binary arrays,
 * and a four-byte checksum. Populate and Image produce a valid record, and Parse goes through the
 * same steps as a load: verify, terminate, parse. Replace and Reseal spoil one detail and make
 * length and checksum agree again, so that the parser has to find the fault and not the checksum.
 * Which arrays a record holds depends on flash version, family, serial number and a flag, so
 * saving and loading must agree on them.
 */
#include "vrn32/OnboardSetupImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "vrn32/FlashPageTable.h"
#include "vrn32/ImageRecord.h"

namespace vrn32 {
namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;

// Few points keep the sizes easy to work out: the three basic arrays take (3 * 8 + 1) * 4 = 100
// bytes.
constexpr int kPoints = 8;

std::unique_ptr<UnitState> MakeUnit(const TempHome& home) {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    // The folder ends with a slash because the page file name is put directly behind it.
    u->UnitFolderDir = home.path() + "/";
    SetText(u->DefaultsPath, (home / "default.s$$").c_str());
    SetText(u->SerialNo, "SIM1001");
    SetText(u->EPLDRev, "QZ20050614 SIPDA");
    u->NumPix = 16;
    return u;
}

// A unit state with every kind of line and recognisable arrays.
void Populate(UnitState& u, int flashVersion, int family) {
    SetText(u.Title, "Lamp check");
    // The flash version is kept in NewFIFOs and is saved with the image, so a load has to bring it
    // back.
    u.NewFIFOs = flashVersion;
    u.DetectorFamily = family;
    u.OffsetVoltage = 7.25f, u.IntegrationTime = 0.25f, u.ContSweepTime = 0.5f;
    // These three are powers of two (1/4096, 2 to the -20th and 1/1024) and exact in a float, so
    // their printed digits are not blurred by rounding.
    u.VoltsPerCount = 0.000244140625f, u.SecPerCountLow = 0.00000095367431640625f,
    u.SecPerCountHigh = 0.0009765625f;
    // 0x83 is above 127, so it shows whether the value is written as 131 or as a negative number.
    u.TriggerMode = 4, u.SAMode2 = 0x83, u.DefaultColor = -2, u.FLastPoint = 1234, u.SaveFileIntvl = 60;
    SetText(u.SaveFileBegin, "c:\\data\\run.dat");
    u.MC1 = 1.5, u.DegK = 2856.0f, u.AvgSamples = 4.0f, u.tsBetaStored = 0.625;
    // Coefficient 1 stays zero between two that are set, so a load that counted non-zero values
    // would find 2 and not the expected 3.
    u.EvenCoeffs[0] = 1.0, u.EvenCoeffs[2] = 2.5e-7;
    SetText(u.EvenEqn, "Polynomial");
    u.ManIntTimeOffset = 0.002f, u.DA_GAIN = 12.5f, u.LightSwitchEnabled = 1;
    u.NumPtsUsed = u.NumPtsLive = kPoints;
    // The first segment covers pixels 1 to 8 with offset -1, which is entries 0 to 7. The other
    // two run from 1 to 0 and are empty.
    u.Pix11 = 1, u.Pix12 = kPoints, u.iIndx1 = -1;
    u.Pix21 = 1, u.Pix22 = 0, u.Pix31 = 1, u.Pix32 = 0;
    // The loop goes one element past the points. Each array has its own range of values, so arrays
    // stored or loaded in the wrong order would be noticed.
    for (int i = 0; i <= kPoints; ++i) {
        u.Arrays.BaseWavelengthTable[i] = 400.0f + 2.0f * float(i);
        u.Arrays.BackgroundData[i] = 1000.0f + float(i);
        u.Arrays.ReferenceData[i] = 5000.0f + float(i);
        u.Arrays.FileReference[i] = 42.0f + float(i);
        u.Arrays.PixelIndexArray[i] = int16_t(kPoints - i);
    }
    u.Arrays.ReferenceData[kPoints] = 0.2f;  // the reference's integration time
}

std::vector<uint8_t> Image(UnitState& u, int8_t always, uint32_t limit = 32768) {
    // The fill of 0xEE is not zero, so a terminator that the formatter failed to write would not
    // be there by chance.
    std::vector<uint8_t> buffer(limit + 1, 0xEE);
    // Writing starts four bytes in, leaving room for the length, which is known only when the
    // record is sealed.
    ImageText image{buffer.data() + 4, buffer.data() + limit, false};
    EXPECT_EQ(FormatOnboardSetup(u, image, always), 1);
    uint32_t length = 0;
    // An empty vector means the record did not fit within the limit.
    if (!SealImageRecord(image, buffer.data(), limit, &length)) return {};
    buffer.resize(length);
    return buffer;
}

// What the load does with a record read from flash: verify it, end its text, parse it.
int Parse(UnitState& u, std::vector<uint8_t> record, int8_t always) {
    // The result -1 means the record itself was refused, which keeps it apart from the 0 of a
    // parser that refused the contents.
    if (!VerifyImageRecord(record.data(), record.size(), uint32_t(record.size()))) return -1;
    // This overwrites the last checksum byte, so it has to come after the verification. It ends
    // the text even in a record that has no NUL of its own.
    record.back() = 0;
    IniReads reads{0, u.DefaultsPath.data()};
    return ParseOnboardSetup(u, reads, record.data(), uint32_t(record.size()), always);
}

void Reseal(std::vector<uint8_t>& record) {
    // The length is stored first because the checksum covers it; in the other order the sum would
    // belong to the old length.
    const uint32_t length = uint32_t(record.size());
    std::memcpy(record.data(), &length, 4);
    const uint32_t sum = ImageChecksum(record.data(), length - 4);
    std::memcpy(record.data() + length - 4, &sum, 4);
}

std::vector<uint8_t> Replace(std::vector<uint8_t> record, const std::string& from, const std::string& to) {
    // Built from iterators, so the string also holds the binary part behind the first NUL. If the
    // text is not found, the replace call throws and the test ends there.
    std::string s(record.begin(), record.end());
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    std::vector<uint8_t> out(s.begin(), s.end());
    Reseal(out);
    return out;
}

TEST(FlashPageTable, AddressesAndLimitsByVersion) {
    struct Case {
        int version;
        std::array<uint32_t, 6> pages;
        uint32_t low, high, saveLimit;
    } cases[] = {
        {5, {256, 256, 256, 256, 256, 256}, 32512, 32512, 256},
        {4, {256, 16384, 16384, 16384, 16384, 16384}, 16128, 16128, 16384},
        {3, {256, 65536, 65536, 65536, 65536, 65536}, 65000, 65000, 65536},
        {2, {256, 32768, 65536, 98304, 65536, 98304}, 32767, 32767, 98304},
        {1, {256, 16384, 32768, 49152, 65536, 98304}, 16384, 32768, 98304},
        {0, {256, 16384, 32768, 49152, 65536, 98304}, 16384, 32768, 98304},
        {6, {256, 16384, 32768, 49152, 65536, 98304}, 16384, 32768, 256},
    };
    // Version 5 puts all six slots at one address, and its limit fills what lies behind it: 256 +
    // 32512 = 32768. Version 2 has three large pages, so slots 4 and 5 share the addresses of
    // slots 2 and 3. The unknown version 6 gets the addresses of version 1 but a save limit of
    // 256.
    for (const Case& c : cases) {
        const FlashPageTable t = MakeFlashPageTable(c.version);
        EXPECT_EQ(t.PageAddress, c.pages) << c.version;
        EXPECT_EQ(t.Limit(0), c.low) << c.version;
        // The limit changes between slots 3 and 4, so both sides of that step are checked.
        EXPECT_EQ(t.Limit(3), c.low) << c.version;
        EXPECT_EQ(t.Limit(4), c.high) << c.version;
        EXPECT_EQ(t.SaveAddressLimit, c.saveLimit) << c.version;
        // The unit block takes bytes 0 to 255, which is why slot 0 begins at 256 for each version.
        EXPECT_EQ(t.UnitBlockAddress, 0u);
        EXPECT_EQ(t.UnitBlockBytes, 256u);
    }
}

TEST(OnboardSetupImage, TextLinesInTheirForms) {
    TempHome home;
    auto u = MakeUnit(home);
    Populate(*u, 2, 2);
    const auto record = Image(*u, 0);
    // Reading as a C string stops at the NUL behind the marker, so text holds the lines and none
    // of the arrays.
    const std::string text(reinterpret_cast<const char*>(record.data() + 4));
    const std::string page0 = "Page0=" + home.path() + "/Default0.r$$\r\n";
    // Most of the expected pieces begin with a line end, so that a key cannot be found as the tail
    // of a longer one.
    for (const std::string& line :
         {"Title=Lamp check\r\nOffsetVoltage=7.25\r\nIntegrationTime=0.25\r\nContSweepTime=0.5\r\n"
          "VoltsPerCount=2.44140625e-004\r\nSecPerCountLow=9.536743164e-007\r\nSecPerCountHigh=9.765625e-"
          "004\r\n" +
              page0 + "TriggerMode=4\r\nTempCommand=0\r\n",
          std::string("\r\nSAMode2=131\r\n"), std::string("\r\nDefaultColor=-2\r\n"),
          std::string("\r\nFLastPoint=1234L\r\n"), std::string("\r\nSaveFileBegin=c:\\data\\run.dat\r\n"),
          std::string("\r\nMC1=1.5000000000\r\n"), std::string("\r\nDegK=2856.0000000000\r\n"),
          std::string("\r\nAvgSamples=4\r\n"), std::string("\r\ntsBeta=0.6250000000\r\n"),
          std::string("\r\nec=2.5e-007\r\n"), std::string("\r\neEqn=Polynomial\r\n"),
          std::string("\r\nMAX_DATA=16383\r\n"),
          std::string(
              "\r\nDisplayBufferAvg=0\r\nDisplayBufferLoad=0\r\nGlobal_Arrays=Single_Prec_Bin\r\n")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text.substr(0, 400);
    }
    EXPECT_EQ(text.find("Page1="), std::string::npos);  // slot 0 is the current page
    // Marker and its NUL, then A, B, C (N + 1) and nothing else for version 2, family 2.
    EXPECT_EQ(record.size(), 4 + text.size() + 1 + (3 * kPoints + 1) * 4 + 4);
}

// Presence of the file reference (D) and the pixel index (E) by flash version, family, serial and flag.
TEST(OnboardSetupImage, OptionalArraysRoundTripByVersion) {
    // Versions 3 to 5 carry both arrays whatever the family and serial number. In the older ones
    // the pixel index depends on the unit: A3 has it and A2 does not, with version and family the
    // same. The flag -1 adds the file reference to version 2 but not the index.
    struct Case {
        int version, family;
        const char* serial;
        int8_t always;
        bool d, e;
    } cases[] = {
        {0, 2, "SIM1001", 0, false, false}, {1, 1, "SIM1001", 0, false, true},
        {2, 3, "A2", 0, false, false},      {2, 3, "A3", 0, false, true},
        {2, 1, "none", 0, false, false},    {2, 2, "SIM1001", -1, true, false},
        {3, 2, "A1", 0, true, true},        {4, 0, "A1", 0, true, true},
        {5, 5, "", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " family " << c.family << " serial "
                                        << c.serial << " always " << int(c.always));
        TempHome home;
        ScriptedPrompt prompts;
        auto saved = MakeUnit(home);
        Populate(*saved, c.version, c.family);
        SetText(saved->SerialNo, c.serial);
        const auto record = Image(*saved, c.always);
        const std::string text(reinterpret_cast<const char*>(record.data() + 4));
        // What is left after the length, the text with its NUL, and the checksum.
        const size_t arrays = record.size() - 4 - text.size() - 1 - 4;
        // The pixel index takes four bytes a point because it holds 2 * 8 entries of two bytes.
        EXPECT_EQ(arrays, (3 * kPoints + 1) * 4 + (c.d ? kPoints * 4 : 0) + (c.e ? kPoints * 4 : 0));

        auto loaded = MakeUnit(home);
        // The serial number has to be set before parsing: it helps decide which arrays to expect,
        // and a different one could make the parser look for an array that is not there.
        SetText(loaded->SerialNo, c.serial);
        ASSERT_EQ(Parse(*loaded, record, c.always), 1);
        EXPECT_STREQ(loaded->Title.data(), "Lamp check");
        // MakeUnit sets neither the version nor the family, so these values can only come from the
        // image.
        EXPECT_EQ(loaded->NewFIFOs, c.version);
        EXPECT_EQ(loaded->DetectorFamily, c.family);
        EXPECT_EQ(loaded->TriggerMode, 4);
        EXPECT_EQ(loaded->SAMode2, 0x83);
        EXPECT_EQ(loaded->DefaultColor, -2);
        EXPECT_EQ(loaded->FLastPoint, 1234);
        EXPECT_STREQ(loaded->SaveFileBegin.data(), "c:\\data\\run.dat");
        EXPECT_FLOAT_EQ(loaded->OffsetVoltage, 7.25f);
        EXPECT_STREQ(loaded->OffsetVoltageText.data(), "7.25");
        EXPECT_DOUBLE_EQ(loaded->tsBeta, 0.625);
        // The text has a single tsBeta line, written from tsBetaStored, and the load puts it in
        // both members.
        EXPECT_DOUBLE_EQ(loaded->tsBetaStored, 0.625);
        EXPECT_EQ(loaded->LightSwitchDisabled, 0);
        EXPECT_DOUBLE_EQ(loaded->EvenCoeffs[2], 2.5e-7);
        // The count reaches up to the last coefficient that is not zero, index 2, and includes the
        // zero at index 1.
        EXPECT_EQ(loaded->EvenCoeffCount, 3);
        EXPECT_EQ(loaded->EvenEqnMode, 0);
        EXPECT_EQ(loaded->OddCoeffCount, 0);
        EXPECT_EQ(loaded->OddEqnMode, -1);
        EXPECT_FLOAT_EQ(loaded->ManIntTimeOffset, 0.002f);
        EXPECT_FLOAT_EQ(loaded->DA_GAIN, 12.5f);
        EXPECT_EQ(loaded->AutoSweep, 0);
        EXPECT_EQ(loaded->OpticSwitchEnabled, 1);
        EXPECT_STREQ(loaded->PageFileName.data(), (home / "Default0.r$$").c_str());
        for (int i = 0; i < kPoints; ++i) {
            EXPECT_FLOAT_EQ(loaded->Arrays.WavelengthTable[i], 400.0f + 2.0f * float(i));
            EXPECT_FLOAT_EQ(loaded->Arrays.BackgroundData[i], 1000.0f + float(i));
            EXPECT_FLOAT_EQ(loaded->Arrays.ReferenceData[i], 5000.0f + float(i));
            // The copy holds background plus reference: (1000 + i) + (5000 + i) = 6000 + 2 * i.
            EXPECT_FLOAT_EQ(loaded->Arrays.StoredCopy[i], 6000.0f + 2.0f * float(i));
            // Without a stored file reference the load fills in 100 for each point and leaves no
            // old values.
            EXPECT_FLOAT_EQ(loaded->Arrays.FileReference[i], c.d ? 42.0f + float(i) : 100.0f);
            if (c.e) {
                EXPECT_EQ(loaded->Arrays.PixelIndexArray[i], kPoints - i);
            }
        }
        // Without the stored index the pixel index follows the detector's segments, each entry offset + p =
        // p.
        if (!c.e) {
            std::vector<int16_t> expected(kArrayElements);
            // The expectation starts as a copy of the loaded array, and just the entries inside
            // the segments are replaced. Entries outside them are compared with themselves, so
            // nothing is claimed about those.
            std::copy_n(loaded->Arrays.PixelIndexArray.get(), kArrayElements, expected.begin());
            const UnitState& l = *loaded;
            for (const auto& [first, last, offset] :
                 {std::tuple{l.Pix11, l.Pix12, l.iIndx1}, std::tuple{l.Pix21, l.Pix22, l.iIndx2},
                  std::tuple{l.Pix31, l.Pix32, l.iIndx3}})
                for (int p = first; p <= last; ++p) expected[size_t(offset + p)] = int16_t(p);
            for (int i = 0; i < kArrayElements; ++i)
                ASSERT_EQ(l.Arrays.PixelIndexArray[i], expected[size_t(i)]) << i;
            EXPECT_EQ(l.Arrays.PixelIndexArray[l.iIndx3 + l.Pix32], l.Pix32);
        }
        EXPECT_FLOAT_EQ(loaded->Arrays.ReferenceData[kPoints], 0.2f);
        // The element behind the points is the integration time here too, and is not a sum like
        // the ones before it.
        EXPECT_FLOAT_EQ(loaded->Arrays.StoredCopy[kPoints], 0.2f);
    }
}

TEST(OnboardSetupImage, StoresTheUnshiftedTableAndShiftsAgainOnLoad) {
    TempHome home;
    ScriptedPrompt prompts;
    auto saved = MakeUnit(home);
    Populate(*saved, 3, 2);
    saved->wtc_ShiftNm = 0.5f, saved->wtc_Enable = 1;
    const auto record = Image(*saved, 0);
    auto loaded = MakeUnit(home);
    ASSERT_EQ(Parse(*loaded, record, 0), 1);
    // Point 3 is 400 + 2 * 3 = 406 nm and is shown at 406.5. Had the shifted table been saved,
    // each save and load would move the axis by another 0.5 nm.
    EXPECT_FLOAT_EQ(loaded->Arrays.BaseWavelengthTable[3], 406.0f);
    EXPECT_FLOAT_EQ(loaded->Arrays.WavelengthTable[3], 406.5f);
}

TEST(OnboardSetupImage, TooLongForThePageIsNotSealed) {
    TempHome home;
    auto u = MakeUnit(home);
    Populate(*u, 3, 2);
    const auto whole = Image(*u, 0);
    ASSERT_FALSE(whole.empty());
    // One byte less than needed is refused and the exact length is accepted, so the limit itself
    // still counts as fitting.
    EXPECT_TRUE(Image(*u, 0, uint32_t(whole.size()) - 1).empty());
    EXPECT_EQ(Image(*u, 0, uint32_t(whole.size())).size(), whole.size());
    // A record checked against a limit one below its length is refused as it is read.
    EXPECT_FALSE(VerifyImageRecord(whole.data(), whole.size(), uint32_t(whole.size()) - 1));
    auto spoiled = whole;
    // The first byte of the checksum. The limit in the check below is generous, so the changed bit
    // is the one reason to refuse.
    spoiled[whole.size() - 4] ^= 1;
    EXPECT_FALSE(VerifyImageRecord(spoiled.data(), spoiled.size(), 32768));
}

TEST(OnboardSetupImage, WithoutTheMarkerTheTextAppliesAndTheArraysStay) {
    TempHome home;
    ScriptedPrompt prompts;
    auto saved = MakeUnit(home);
    Populate(*saved, 3, 2);
    const auto whole = Image(*saved, 0);
    const std::string text(reinterpret_cast<const char*>(whole.data() + 4));
    // Four bytes of length and the text up to the marker, so the last line is whole and the marker
    // is gone.
    std::vector<uint8_t> record(whole.begin(), whole.begin() + 4 + long(text.find("Global_Arrays")));
    // One NUL to end the text and four bytes for the checksum that Reseal writes.
    record.resize(record.size() + 5, 0);
    Reseal(record);
    auto loaded = MakeUnit(home);
    loaded->Arrays.BackgroundData[2] = -7.0f;
    // The unit gets a wavelength axis of its own, which it needs for a record without arrays to be
    // accepted.
    for (int i = 0; i < kPoints; ++i) loaded->Arrays.WavelengthTable[i] = 500.0f + float(i);
    ASSERT_EQ(Parse(*loaded, record, 0), 1);
    EXPECT_EQ(loaded->TriggerMode, 4);
    EXPECT_EQ(loaded->NumPtsUsed, kPoints);
    EXPECT_FLOAT_EQ(loaded->Arrays.BackgroundData[2], -7.0f);
    EXPECT_FLOAT_EQ(loaded->Arrays.WavelengthTable[2], 502.0f);

    // A unit with no axis of its own cannot take the text alone: it would plot the table it has.
    auto bare = MakeUnit(home);
    bare->TriggerMode = 9;
    // The same record was accepted just above, so the refusal is due to the unit and not to the
    // record. TriggerMode stays 9 although the text has a valid line for it.
    EXPECT_EQ(Parse(*bare, record, 0), 0);
    EXPECT_EQ(bare->TriggerMode, 9);
}

// Counts and arrays of the image that do not fit refuse the whole image: nothing of it is taken.
TEST(OnboardSetupImage, RefusedImagesLeaveTheUnitAsItWas) {
    TempHome home;
    auto saved = MakeUnit(home);
    Populate(*saved, 3, 2);
    const auto whole = Image(*saved, 0);
    // The record becomes twelve bytes shorter than its points call for, yet it has a valid length
    // and checksum.
    auto truncated = std::vector<uint8_t>(whole.begin(), whole.end() - 12);
    Reseal(truncated);
    auto badIndex = whole;
    // Counts back from the end: four bytes of checksum and 2 * 8 index entries of two bytes, 36 in
    // all, so this is the first entry of the pixel index.
    const size_t indexAt = whole.size() - 4 - 2 * kPoints * 2;
    badIndex[indexAt] = 0xFF, badIndex[indexAt + 1] = 0xFF;  // pixel -1
    Reseal(badIndex);
    // Each record passes verification and has one thing wrong. 900 points fit the unit's arrays
    // but would need over 10000 bytes of data, far more than this image has, so counts must be
    // held against the image as well as the arrays.
    const struct Case {
        const char* name;
        std::vector<uint8_t> record;
    } cases[] = {
        {"pointsPastTheArrays", Replace(whole, "\r\nNumPtsUsed=8\r\n", "\r\nNumPtsUsed=20000\r\n")},
        {"morePointsThanTheImageHolds", Replace(whole, "\r\nNumPtsUsed=8\r\n", "\r\nNumPtsUsed=900\r\n")},
        {"liveAboveUsed", Replace(whole, "\r\nNumPtsLive=8\r\n", "\r\nNumPtsLive=9\r\n")},
        {"negativeCount", Replace(whole, "\r\nNumPtsUsed=8\r\n", "\r\nNumPtsUsed=-1\r\n")},
        {"maxDataPastTheArrays", Replace(whole, "\r\nMAX_DATA=16383\r\n", "\r\nMAX_DATA=30000\r\n")},
        {"segmentPastTheArrays", Replace(whole, "\r\nPix12=8\r\n", "\r\nPix12=17000\r\n")},
        {"arraysCutShort", truncated},
        {"pixelIndexOutside", badIndex},
    };
    for (const Case& c : cases) {
        ScriptedPrompt prompts;
        auto u = MakeUnit(home);
        u->TriggerMode = 9;
        u->Arrays.BackgroundData[0] = -3.0f;
        SetText(u->Title, "before");
        EXPECT_EQ(Parse(*u, c.record, 0), 0) << c.name;
        EXPECT_EQ(u->TriggerMode, 9) << c.name;
        // The image's other lines are valid, and zero here shows that they were not applied before
        // the bad one was found.
        EXPECT_EQ(u->NumPtsUsed, 0) << c.name;
        EXPECT_STREQ(u->Title.data(), "before") << c.name;
        EXPECT_FLOAT_EQ(u->Arrays.BackgroundData[0], -3.0f) << c.name;
    }
}

// A key missing from the image comes from the default setup file; missing there too, the prompt asks and
// "No" stops the load.
TEST(OnboardSetupImage, MissingKeysFallBackThenPrompt) {
    TempHome home;
    auto saved = MakeUnit(home);
    Populate(*saved, 3, 2);
    const auto whole = Image(*saved, 0);
    // One line end is put back, so that the lines on either side stay apart and no other key is
    // lost.
    const auto noTrigger = Replace(whole, "\r\nTriggerMode=4\r\n", "\r\n");
    {
        // The value 7 differs from the 4 that was saved, so it shows where the parser took it
        // from.
        plat::testing::WriteTextFile(home / "default.s$$", "[Setup]\r\nTriggerMode=7\r\n");
        ScriptedPrompt prompts;
        auto u = MakeUnit(home);
        ASSERT_EQ(Parse(*u, noTrigger, 0), 1);
        EXPECT_EQ(u->TriggerMode, 7);
    }
    {
        // The defaults file still exists but has lost the key, which leaves the prompt as the last
        // resort.
        plat::testing::WriteTextFile(home / "default.s$$", "[Setup]\r\n");
        ScriptedPrompt prompts;
        prompts.ExpectMessage("TriggerMode", plat::IDNO);
        auto u = MakeUnit(home);
        // After the No the parser returns 0 as for a refused image, and the unit keeps the zero it
        // started with.
        EXPECT_EQ(Parse(*u, noTrigger, 0), 0);
        EXPECT_EQ(u->TriggerMode, 0);
    }
}

}  // namespace
}  // namespace vrn32
