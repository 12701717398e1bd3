/*
 * Tests the 256-byte unit information block from formatting to loading. KnownUnit supplies fixed
 * values, and SealedBlock formats and seals them into the bytes that the layout, parsing and
 * damage tests start from. A block holds a four-byte length, 248 bytes of zero-padded key text and
 * a four-byte checksum. Loading checks the record before it parses the text, fills the unit and
 * its Identity copy, and then runs the detector configuration. Tests that call the parser directly
 * cut out the text and terminate it themselves.
 */
#include "vrn32/UnitInfoBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "vrn32/ImageRecord.h"

namespace vrn32 {
namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// These are the exact bytes expected for KnownUnit, in the order the formatter writes the keys, so
// the two must be changed together. The DetectorType key carries the DetectorFamily field.
constexpr const char* kText =
    "SerialNo=A25\r\nEPLDRev=AREA512x64USB2 20040312\r\nNewFIFOs=3\r\nFifoSizeK=64\r\nDetectorType=5\r\n"
    "NumPix=1024\r\nNumInputs=2\r\n";

std::unique_ptr<UnitState> KnownUnit() {
    auto u = std::make_unique<UnitState>();
    SetText(u->SerialNo, "A25");
    SetText(u->EPLDRev, "AREA512x64USB2 20040312");
    u->NewFIFOs = 3, u->FifoSizeK = 64, u->DetectorFamily = 5, u->NumPix = 1024, u->NumInputs = 2;
    u->UnitFolderDrive = "c:", u->UnitFolderDir = "\\vrn32\\";
    return u;
}

std::vector<uint8_t> SealedBlock(const UnitState& u) {
    // The buffer is larger than a block and filled with 0xEE, so padding that was never written
    // would not pass for zeros. The formatter stops at 252, that is 4 bytes of length and 248 of
    // text, and sealing adds 4 bytes of checksum to reach 256.
    std::vector<uint8_t> block(300, 0xEE);
    ImageText image{block.data(), block.data() + block.size()};
    EXPECT_EQ(FormatUnitInfoBlock(u, image), 1);
    EXPECT_EQ(image.pos - block.data(), 252);
    uint32_t length = 0;
    EXPECT_EQ(SealImageRecord(image, block.data(), kUnitInfoBlockBytes, &length), 1);
    EXPECT_EQ(length, 256u);
    block.resize(256);
    return block;
}

TEST(UnitInfoBlock, KnownKeysGiveTheLayoutAndChecksum) {
    const auto block = SealedBlock(*KnownUnit());
    const size_t textLength = std::strlen(kText);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[4]), textLength), kText);
    // The padding has to be zeros: it terminates the text and adds nothing to the checksum.
    for (size_t i = 4 + textLength; i < 252; ++i) ASSERT_EQ(block[i], 0) << i;
    // 256 stored little-endian adds 1; then every text byte.
    uint32_t expected = 1;
    for (size_t i = 0; i < textLength; ++i) expected += uint8_t(kText[i]);
    uint32_t stored;
    std::memcpy(&stored, &block[252], 4);
    EXPECT_EQ(stored, expected);
}

TEST(UnitInfoBlock, ParsesBackIntoTheUnitAndItsIdentityCopy) {
    TempHome home;
    ScriptedPrompt prompts;
    const auto block = SealedBlock(*KnownUnit());
    auto u = std::make_unique<UnitState>();
    u->UnitFolderDrive = "c:", u->UnitFolderDir = "\\vrn32\\";
    u->SAMode3 = 0x20;
    uint32_t length = 0;
    ASSERT_EQ(LoadOnboardIdentity(*u, block.data(), block.size(), &length), 1);
    EXPECT_EQ(length, 256u);
    EXPECT_STREQ(u->SerialNo.data(), "A25");
    EXPECT_STREQ(u->Identity.EPLDRev.data(), "AREA512x64USB2 20040312");
    EXPECT_EQ(u->NewFIFOs, 3);
    EXPECT_EQ(u->Identity.FifoSizeK, 64);
    EXPECT_EQ(u->Identity.DetectorFamily, 5);
    EXPECT_EQ(u->Identity.NumPix, 1024);
    EXPECT_EQ(u->NumInputs, 2);
    // The detector configuration ran for the block's identity.
    EXPECT_EQ(u->SerialNumberValue, 25);
    EXPECT_EQ(u->ManIntTimeOffset, 0.0014738f);

    // Room for 60 characters and the terminator.
    char serial[61], revision[61];
    int32_t fifo = 0, type = 0;
    ASSERT_EQ(ReadUnitSerial(*u, block.data(), block.size(), serial, revision, &fifo, &type), 1);
    EXPECT_STREQ(serial, "A25");
    EXPECT_STREQ(revision, "AREA512x64USB2 20040312");
    EXPECT_EQ(fifo, 64);
    EXPECT_EQ(type, 5);
}

TEST(UnitInfoBlock, DamagedBlocksAreRefusedAndChangeNothing) {
    const auto good = SealedBlock(*KnownUnit());
    std::vector<std::vector<uint8_t>> bad;
    auto length = good;
    length[0] = 0;
    length[1] = 2;  // 512: over the block's limit
    bad.push_back(length);
    auto sum = good;
    // Flipping the lowest bit puts the stored sum off by exactly one.
    sum[252] ^= 1;
    bad.push_back(sum);
    auto text = good;
    // Offset 12 is the equals sign after SerialNo (4 + 8). Replacing it raises the byte sum by 27
    // while the stored sum stays the same.
    text[12] = 'X';
    bad.push_back(text);
    // The length field still says 256, but only 200 bytes are handed over.
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 200));
    for (const auto& b : bad) {
        auto u = std::make_unique<UnitState>();
        SetText(u->SerialNo, "before");
        // Starting from 99 shows that a refused load sets the length to 0 and does not just leave
        // it alone.
        uint32_t l = 99;
        EXPECT_EQ(LoadOnboardIdentity(*u, b.data(), b.size(), &l), 0);
        EXPECT_EQ(l, 0u);
        EXPECT_STREQ(u->SerialNo.data(), "before");
        char serial[61] = "x", revision[61] = "x";
        int32_t fifo = 7, type = 7;
        EXPECT_EQ(ReadUnitSerial(*u, b.data(), b.size(), serial, revision, &fifo, &type), 0);
        EXPECT_EQ(fifo, 7);
    }
}

TEST(UnitInfoBlock, TextThatDoesNotFitIsNotFormatted) {
    auto u = KnownUnit();
    // 60-character serial and revision: the seven lines take more than 248 bytes only with long values.
    SetText(u->SerialNo, std::string(60, 's').c_str());
    SetText(u->EPLDRev, std::string(60, 'e').c_str());
    // Each of these numbers takes 11 characters. With keys and line ends the seven lines come to
    // 255 bytes, 7 more than the 248 available.
    u->NewFIFOs = u->FifoSizeK = u->DetectorFamily = u->NumPix = u->NumInputs = -2000000000;
    std::vector<uint8_t> block(256, 0xEE);
    ImageText image{block.data(), block.data() + block.size()};
    EXPECT_EQ(FormatUnitInfoBlock(*u, image), 0);
    // A refusal leaves the write position where it was.
    EXPECT_EQ(image.pos, block.data());
    // One byte short of a full block is refused although the text would end at 252, because the
    // checksum must fit as well.
    std::vector<uint8_t> small(255);
    ImageText tooSmall{small.data(), small.data() + small.size()};
    EXPECT_EQ(FormatUnitInfoBlock(*KnownUnit(), tooSmall), 0);
}

TEST(UnitInfoBlock, MissingKeysComeFromTheDefaultsOrTheUser) {
    TempHome home;
    WriteTextFile(home / "c/vrn32/default.s$$", "[NumInputs]\r\nNumInputs=4\r\n");
    const std::string body =
        "SerialNo=B7\r\nEPLDRev=QZ39990514\r\nNewFIFOs=2\r\nFifoSizeK=32\r\nDetectorType=2\r\n";
    std::vector<uint8_t> block(256, 0);
    std::memcpy(&block[4], body.data(), body.size());
    // The position is set to 252, where the formatter would have left it, so that sealing puts the
    // checksum into the last four bytes.
    ImageText image{block.data() + 252, block.data() + 256};
    uint32_t length;
    ASSERT_EQ(SealImageRecord(image, block.data(), 256, &length), 1);

    {
        ScriptedPrompt prompts;
        // NumInputs is found in the defaults file and raises no question. NumPix is in neither
        // place, so the user is asked, and yes carries on with 0.
        prompts.ExpectMessage("Section: ReadOnly\nEntry: NumPix\nNot found", plat::IDYES);
        auto u = std::make_unique<UnitState>();
        u->UnitFolderDrive = "c:", u->UnitFolderDir = "\\vrn32\\";
        ASSERT_EQ(LoadOnboardIdentity(*u, block.data(), block.size(), &length), 1);
        EXPECT_EQ(u->NumInputs, 4);
        EXPECT_EQ(u->Identity.NumPix, 0);
        EXPECT_EQ(u->NumPix, 2069);  // the sony board's own count when the unit gives none
        EXPECT_STREQ(u->Identity.SerialNo.data(), "B7");
    }
    {
        ScriptedPrompt prompts;
        // Answering no stops the reading at NumPix. The fields before it keep what was read, but
        // the Identity copy is not made.
        prompts.ExpectMessage("Entry: NumPix", plat::IDNO);
        auto u = std::make_unique<UnitState>();
        u->UnitFolderDrive = "c:", u->UnitFolderDir = "\\vrn32\\";
        u->NumInputs = 9;
        IniReads reads{0, "c:\\vrn32\\default.s$$"};
        // The 248 text bytes without length and checksum, plus a terminator for the parser.
        std::vector<uint8_t> text(block.begin() + 4, block.begin() + 252);
        text.push_back(0);
        EXPECT_EQ(ParseUnitIdentity(*u, reads, reinterpret_cast<const char*>(text.data())), 0);
        EXPECT_EQ(reads.stop, 1);
        EXPECT_STREQ(u->SerialNo.data(), "B7");  // read before the stop
        EXPECT_EQ(u->DetectorFamily, 2);
        EXPECT_EQ(u->NumInputs, 9);  // not read after it
        EXPECT_STREQ(u->Identity.SerialNo.data(), "");
    }
}

TEST(UnitInfoBlock, AbsurdPixelCountIsRefused) {
    TempHome home;
    ScriptedPrompt prompts;
    auto u = KnownUnit();
    u->NumPix = 40000;
    const auto block = SealedBlock(*u);
    auto target = std::make_unique<UnitState>();
    IniReads reads;
    std::vector<uint8_t> text(block.begin() + 4, block.begin() + 252);
    text.push_back(0);
    EXPECT_EQ(ParseUnitIdentity(*target, reads, reinterpret_cast<const char*>(text.data())), 0);
    // The refusal leaves the pixel count at its initial value. Unlike a stop by the user, it also
    // leaves the serial unset, although that key comes before NumPix in the text.
    EXPECT_EQ(target->NumPix, kNumPixAtLoad);
    EXPECT_STREQ(target->SerialNo.data(), "");
}

}  // namespace
}  // namespace vrn32
