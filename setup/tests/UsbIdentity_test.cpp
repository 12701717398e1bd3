// The USB identity scan against simulated units: serial numbers, device codes written into the identity
// records, bad information blocks, and the scan's end at the first missing unit.
#include <gtest/gtest.h>

#include <cstring>

#include "KeyValueText.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "UsbIdentity.h"
#include "plat/Clock.h"
#include "sim/Instruments.h"

namespace {

using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// Builds an information block: a 4-byte length, the text, a 4-byte sum of all the bytes before it,
// both numbers low byte first, then 16 bytes of 0xEE that lie outside the block. The length counts
// itself and the checksum, so "x" gives 4 + 1 + 4 = 9. lengthAdjust and checksumAdjust falsify the
// stored numbers; the checksum stays where the true length puts it.
std::vector<uint8_t> Block(const std::string& text, int lengthAdjust = 0, int checksumAdjust = 0) {
    std::vector<uint8_t> bytes(4 + text.size() + 4 + 16, 0xEE);
    const uint32_t length = static_cast<uint32_t>(4 + text.size() + 4) + lengthAdjust;
    const uint32_t trueLength = static_cast<uint32_t>(4 + text.size() + 4);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(length >> (8 * i));
    std::memcpy(bytes.data() + 4, text.data(), text.size());
    uint32_t sum = 0;
    // The sum takes in the length bytes as stored, adjusted or not, so the length has to be
    // written before this loop.
    for (uint32_t i = 0; i < trueLength - 4; ++i) sum += bytes[i];
    sum += checksumAdjust;
    for (int i = 0; i < 4; ++i) bytes[trueLength - 4 + i] = static_cast<uint8_t>(sum >> (8 * i));
    return bytes;
}

// The expected codes hold NumPix / 128 in the low byte: 1024 gives 8, 512 gives 4. The high byte
// for KTUSB1 is 4 with detector type 1 and 3 with the others here; for CHILLUSB2 it is 2 or 1, as
// XdetTyp is 1 or 0. 65535 / 128 is 511 or 0x1FF, of which 0xFF is left; 65536 + 256 counts as 256
// and gives 2.
TEST(UsbIdentity, DeviceCodesByModel) {
    const struct {
        const char* epld;
        int detectorType;
        int numPix;
        int xdetTyp;
        std::optional<uint16_t> code;
    } cases[] = {
        {"QZ KTUSB1", 1, 1024, 0, 0x0408},
        {"QZ KTUSB1", 0, 512, 0, 0x0304},
        // Only the low 8 bits of the block count go with other detector types.
        {"KTUSB1", 2, 65535, 0, 0x03FF},
        {"CHILLUSB2 X", 0, 256, 1, 0x0202},
        {"CHILLUSB2", 0, 1024, 0, 0x0108},
        // NumPix counts as a 16-bit number.
        {"CHILLUSB2", 0, 65536 + 256, 0, 0x0102},
        {"QZ20050614 SIPDA", 1, 1024, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        UnitInformation unit;
        unit.epldRev = c.epld;
        unit.detectorType = c.detectorType;
        unit.numPix = c.numPix;
        bool asked = false;
        const auto code = DeviceCode(unit, [&] {
            asked = true;
            return c.xdetTyp;
        });
        EXPECT_EQ(code, c.code) << c.epld << " " << c.numPix;
        // XdetTyp may be asked for only where the code depends on it, which is for the CHILLUSB2
        // units.
        EXPECT_EQ(asked, std::string(c.epld).find("CHILLUSB2") != std::string::npos) << c.epld;
    }
}

TEST(UsbIdentity, ChecksummedBlocks) {
    EXPECT_EQ(ChecksummedBlockText(Block("SerialNo=A\r\n")), "SerialNo=A\r\n");
    // Text stops at its terminator.
    EXPECT_EQ(ChecksummedBlockText(Block(std::string("AB\0CD", 5))), "AB");
    // The true length for "x" is 9, so the adjustments store 0, -1, 109 and 5. The bytes number 25
    // in all, and a length of 5 cannot hold the two 4-byte numbers.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"length 0", Block("x", -9)},
        {"negative length", Block("x", -10)},
        {"length beyond the bytes read", Block("x", 100)},
        {"length too short for a checksum", Block("x", -4)},
        {"checksum off by one", Block("SerialNo=A", 0, 1)},
        {"fewer bytes than a length", {1, 0}},
    };
    for (const auto& c : bad) EXPECT_FALSE(ChecksummedBlockText(c.bytes)) << c.what;
}

TEST(UsbIdentity, InformationKeysAreReadUntilTheFirstMissing) {
    UnitInformation all = ParseUnitInformation(
        "SerialNo=KT7\r\nEPLDRev=X KTUSB1\r\nNewFIFOs=3\r\nFifoSizeK=64\r\nDetectorType=1\r\nNumPix=1024");
    EXPECT_EQ(all.serialNo, "KT7");
    EXPECT_EQ(all.epldRev, "X KTUSB1");
    EXPECT_EQ(all.fifoSizeK, 64);
    EXPECT_EQ(all.detectorType, 1);
    EXPECT_EQ(all.numPix, 1024);
    EXPECT_EQ(all.newFifos, 3);
    // NewFIFOs and FifoSizeK are left out, so reading ends before DetectorType and NumPix, which
    // keep 0 although the text has them.
    UnitInformation gap = ParseUnitInformation("SerialNo=KT7\r\nEPLDRev=E\r\nDetectorType=1\r\nNumPix=1024");
    EXPECT_EQ(gap.detectorType, 0);
    EXPECT_EQ(gap.numPix, 0);
    // Only SerialNo may stand at the start; other keys need a line break before them.
    EXPECT_EQ(ParseUnitInformation("EPLDRev=E\r\nSerialNo=S").serialNo, "S");
    EXPECT_EQ(ParseUnitInformation("EPLDRev=E\r\nSerialNo=S").epldRev, "");
    EXPECT_EQ(FindLineValue("SerialNo=S\r\nPort0=5000", "Port0", false), "5000");
    EXPECT_EQ(FindLineValue("XPort0=1\r\n", "Port0", true), std::nullopt);
}

TEST(UsbIdentity, ScanWritesDeviceCodesUntilTheFirstMissingUnit) {
    TempHome home;
    WriteTextFile(home / "sim/units.ini",
                  "[Unit0]\r\nSerialNo=KT1001\r\nEPLDRev=QZ KTUSB1\r\nDetectorType=1\r\nNumPix=1024\r\n"
                  "[Unit1]\r\nSerialNo=CH2002\r\nEPLDRev=QZ CHILLUSB2\r\nNewFIFOs=2\r\nNumPix=256\r\n"
                  "[Unit2]\r\nSerialNo=SI3003\r\n"
                  "[Unit3]\r\nSerialNo=GONE\r\nUnplugged=1\r\n"
                  "[Unit4]\r\nSerialNo=KT5005\r\nEPLDRev=QZ KTUSB1\r\n");
    sim::Instruments& instruments = sim::Instruments::Get();
    instruments.Reload();
    std::vector<std::shared_ptr<sim::Unit>> units;
    for (int i = 0; i < 5; ++i) units.push_back(instruments.UsbUnit(i));
    // The chilled unit's setup image asks for the other detector type.
    const std::vector<uint8_t> image = Block("[Setup]\r\nXdetTyp=1\r\nNumPix=256\r\n");
    {
        std::lock_guard lock(units[1]->Mutex());
        ASSERT_TRUE(units[1]->flash().WriteBlock(256, image.data(), image.size()));
    }
    // Unit 2 is set up as neither KTUSB1 nor CHILLUSB2 and is to get no code. Its first 8 bytes,
    // with the code's bytes 5 and 6 among them, are kept to compare after the scan.
    std::array<uint8_t, 8> before;
    {
        std::lock_guard lock(units[2]->Mutex());
        std::copy_n(units[2]->flash().BootBlock().begin(), 8, before.begin());
    }

    plat::testing::ScriptedPrompt prompts;
    UsbSerialNumbers serials;
    // Units 0 to 2 are counted. Unit 3 is unplugged and ends the scan, so unit 4 is not reached
    // though it is there, and its serial number stays empty.
    EXPECT_EQ(ScanUsbUnits(serials), 3);
    EXPECT_EQ(serials[0], "KT1001");
    EXPECT_EQ(serials[1], "CH2002");
    EXPECT_EQ(serials[2], "SI3003");
    EXPECT_EQ(serials[3], "");
    EXPECT_EQ(serials[4], "");

    auto code = [&](int unit) {
        std::lock_guard lock(units[unit]->Mutex());
        const auto& boot = units[unit]->flash().BootBlock();
        // The code lies low byte first: 0x0408 is 0x08 in byte 5 and 0x04 in byte 6.
        return boot[5] | boot[6] << 8;
    };
    EXPECT_EQ(code(0), 0x0408);
    EXPECT_EQ(code(1), 0x0202);
    {
        std::lock_guard lock(units[2]->Mutex());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), units[2]->flash().BootBlock().begin()));
    }
    EXPECT_NE(code(4), 0x0408);
}

TEST(UsbIdentity, BadBlockIsSkippedAndAFailedWriteIsReported) {
    TempHome home;
    WriteTextFile(home / "sim/units.ini",
                  "[Unit0]\r\nSerialNo=BAD\r\nCorruptChecksum=1\r\n"
                  "[Unit1]\r\nSerialNo=KT2\r\nEPLDRev=KTUSB1\r\n");
    sim::Instruments::Get().Reload();
    UsbSerialNumbers serials;
    plat::testing::ScriptedPrompt prompts;
    // The bad block costs unit 0 its serial number but not its place: it is still counted, and the
    // scan goes on to unit 1.
    EXPECT_EQ(ScanUsbUnits(serials), 2);
    EXPECT_EQ(serials[0], "");
    EXPECT_EQ(serials[1], "KT2");

    // A unit that stops answering cannot have its record verified.
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    std::optional<UsbUnitPipes> pipes = UsbUnitPipes::Open(1);
    ASSERT_TRUE(pipes);
    // This write has to succeed first, so that the failure below can be put down to the missing
    // replies.
    ASSERT_TRUE(pipes->WriteDeviceCode(0x0307));
    auto unit = sim::Instruments::Get().UsbUnit(1);
    sim::Faults faults = unit->GetFaults();
    faults.missingReplies = true;
    unit->SetFaults(faults);
    EXPECT_FALSE(pipes->WriteDeviceCode(0x0308));
    EXPECT_FALSE(UsbUnitPipes::Open(2));
}

}  // namespace
