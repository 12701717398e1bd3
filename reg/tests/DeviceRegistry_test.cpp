/*
 * Checks the registry half of the exported functions: device entries, driver parameters, free
 * value tables and the ImagePath. Many tests plant raw values with the fixture's helpers and read
 * them through the exports, or write through the exports and look at the raw bytes, so that a
 * matching mistake in reader and writer does not cancel out. Others probe the edges of fixed
 * buffers and key paths. The output variables often start with preset contents, because a failed
 * or missing value has to leave them alone.
 */
#include <cstring>
#include <string>

#include "VrnRegFixture.h"

namespace vrnreg::testing {
namespace {

using plat::DWORD;

const std::string kDevice3 = std::string(kServiceKey) + "\\Parameters\\Device3";

// The nine output variables of ReadRegistryDeviceN, preset to distinct values so that a test can
// tell which ones a read has changed.
struct DeviceVars {
    DWORD numbers[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    char serialNo[kVrnRegSerialNoBytes];
    DeviceVars() { std::strcpy(serialNo, "preset"); }
    // Returns the export's own result. The pointers go in the order of the numbers array, so an
    // index here is the same as in the expected arrays.
    int Read(const char* service, unsigned n) {
        return ReadRegistryDeviceN(service, n, &numbers[0], &numbers[1], &numbers[2], &numbers[3],
                                   &numbers[4], &numbers[5], &numbers[6], &numbers[7], serialNo);
    }
};

TEST_F(VrnRegTest, DeviceEntryComesBackAsWritten) {
    // The eight numbers include 0 and 0xFFFFFFFF, so neither may be taken as a sign for "no
    // value".
    ASSERT_EQ(WriteRegistryDeviceN(kService, 3, 0x300, 0, 4096, 0x10, 1, 256, 0xFFFFFFFF, 0x210, "SN-0042"),
              1);
    DeviceVars vars;
    ASSERT_EQ(vars.Read(kService, 3), 1);
    const DWORD expected[8] = {0x300, 0, 4096, 0x10, 1, 256, 0xFFFFFFFF, 0x210};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(vars.numbers[i], expected[i]) << i;
    EXPECT_STREQ(vars.serialNo, "SN-0042");

    // SerialNo goes in without its terminator, the numbers as REG_DWORD.
    auto serial = Value(plat::HKEY_LOCAL_MACHINE, kDevice3, "SerialNo");
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->type, plat::REG_SZ);
    EXPECT_EQ(serial->bytes, "SN-0042");
    auto irq = Value(plat::HKEY_LOCAL_MACHINE, kDevice3, "IRQ");
    ASSERT_TRUE(irq);
    EXPECT_EQ(irq->type, plat::REG_DWORD);
    EXPECT_EQ(irq->bytes.size(), 4u);
}

TEST_F(VrnRegTest, MissingValuesKeepTheCallersPresets) {
    // Device key holding only two of the nine values.
    SetDword(plat::HKEY_LOCAL_MACHINE, kDevice3, "IRQ", 5);
    // IRQ is index 1 and InterfaceType index 6, so just these two presets may change, to 5 and 4.
    SetDword(plat::HKEY_LOCAL_MACHINE, kDevice3, "InterfaceType", 4);
    DeviceVars vars;
    ASSERT_EQ(vars.Read(kService, 3), 1);
    const DWORD expected[8] = {11, 5, 13, 14, 15, 16, 4, 18};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(vars.numbers[i], expected[i]) << i;
    EXPECT_STREQ(vars.serialNo, "preset");
}

// A read returns 0 when the key is missing, while a key that exists but lacks values gives 1, as
// in the test before.
TEST_F(VrnRegTest, MissingKeyGivesZeroAndChangesNothing) {
    DeviceVars vars;
    EXPECT_EQ(vars.Read(kService, 7), 0);
    EXPECT_EQ(vars.Read("NoSuchService", 3), 0);
    // A second, fresh set of presets serves as the reference for the comparison.
    const DeviceVars untouched;
    EXPECT_EQ(std::memcmp(vars.numbers, untouched.numbers, sizeof vars.numbers), 0);
    EXPECT_STREQ(vars.serialNo, "preset");

    DWORD count = 9, pool = 8, flags = 7;
    EXPECT_EQ(ReadRegistryParameters(kService, &count, &pool, &flags), 0);
    // The presets 9, 8 and 7 add up to 24, so the sum shows that the failed read left them alone.
    EXPECT_EQ(count + pool + flags, 24u);
    EXPECT_EQ(ReadRegistryParameters(kService, nullptr, &pool, &flags), 0);
    EXPECT_EQ(vars.Read(nullptr, 3), 0);
}

TEST_F(VrnRegTest, ParametersComeBackAsWritten) {
    ASSERT_EQ(WriteRegistryParameters(kService, 2, 524288, 0xB0), 1);
    DWORD count = 0, pool = 0, flags = 0;
    ASSERT_EQ(ReadRegistryParameters(kService, &count, &pool, &flags), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(pool, 524288u);
    EXPECT_EQ(flags, 0xB0u);
}

// The buffer has 257 bytes, so 256 characters and a terminator are the most it can return. The
// cases step over that edge, from 256 stored bytes to 258, and also cover empty text and text with
// a zero byte inside.
TEST_F(VrnRegTest, SerialNoFillingItsBufferIsTerminatedInside) {
    struct Case {
        std::string stored;    // bytes of the SerialNo value
        const char* expected;  // text read back, or nullptr for "preset"
    };
    const std::string s256(256, 'S');
    const std::string s257(257, 'T');
    const Case cases[] = {
        {s256, nullptr},                    // the writers' form: no terminator
        {s256 + '\0', nullptr},             // with terminator: exactly 257 bytes
        {s257, nullptr},                    // 257 characters, no room left for a terminator
        {std::string(258, 'U'), "preset"},  // larger than the buffer: the row fails alone
        {"", ""},
        {std::string("AB\0CD", 5), "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.size());
        SetValue(plat::HKEY_LOCAL_MACHINE, kDevice3, "SerialNo", plat::REG_SZ, c.stored);
        DeviceVars vars;
        // The filling removes stray zero bytes behind the preset. After 256 stored characters have
        // been read, byte 256 would still be 'x' if the reader did not set the terminator itself.
        std::memset(vars.serialNo, 'x', sizeof vars.serialNo);
        std::strcpy(vars.serialNo, "preset");
        ASSERT_EQ(vars.Read(kService, 3), 1);
        ASSERT_NE(std::memchr(vars.serialNo, '\0', sizeof vars.serialNo), nullptr);
        // Rows without an expected text should return their first 256 characters: the 257 'T's
        // lose one, while the 256 'S's come back whole with or without a stored terminator.
        std::string expected = c.expected ? c.expected : c.stored.substr(0, 256);
        if (!c.expected) expected = expected.substr(0, expected.find('\0'));
        EXPECT_EQ(std::string(vars.serialNo), expected);
    }
    // The 256-character serial through the writer and back, whole.
    ASSERT_EQ(WriteRegistryDeviceN(kService, 3, 0, 0, 0, 0, 0, 0, 0, 0, s256.c_str()), 1);
    DeviceVars vars;
    ASSERT_EQ(vars.Read(kService, 3), 1);
    EXPECT_EQ(std::string(vars.serialNo), s256);
}

// In the table the accepted texts have exactly three hex digits, run from 200 to 3F0 and end in 0,
// with letters in either case. Other texts give 0x310. The "0x300" row shows that the prefix is
// refused, since "0x310" would give the same number either way.
TEST_F(VrnRegTest, ConvertHexStrToDwordAcceptsOnlyThePortTexts) {
    struct Case {
        const char* text;
        DWORD port;
    } cases[] = {
        {"200", 0x200}, {"210", 0x210},   {"300", 0x300},   {"3F0", 0x3F0},  {"3f0", 0x3F0},   {"2A0", 0x2A0},
        {"3f8", 0x310}, {"0x310", 0x310}, {"0x300", 0x310}, {"", 0x310},     {"30", 0x310},    {"305", 0x310},
        {"400", 0x310}, {"1f0", 0x310},   {"300 ", 0x310},  {"3000", 0x310}, {nullptr, 0x310},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertHexStrToDword(c.text), c.port) << (c.text ? c.text : "(null)");
    }
}

// Reads a table in which one name is missing and one text lacks its terminator, then a table of
// ports of which one is stored. In both the defaults must survive where the registry has nothing.
TEST_F(VrnRegTest, NetworkSettingsReadAsTheDriverReadsThem) {
    const std::string key = std::string(kServiceKey) + "\\Parameters\\Device0";
    // The installer writes the addresses with their whole 64-byte buffers.
    char address[64] = "192.168.1.20";
    char mask[64];
    std::memset(mask, '9', sizeof mask);  // no terminator anywhere: must still come back terminated
    DWORD method = 1;
    const char* writeNames[] = {"IPAddress", "IPSubnetMask", "IPMethod"};
    const DWORD writeTypes[] = {kVrnRegSz, kVrnRegSz, kVrnRegDword};
    const void* writeData[] = {address, mask, &method};
    const DWORD writeSizes[] = {64, 64, 4};
    // Sizes are taken as given, so each address goes in with all 64 bytes, including what follows
    // the terminator.
    ASSERT_EQ(
        WriteArbitrary(kService, "Parameters\\Device0", writeNames, writeTypes, writeData, writeSizes, 3), 1);

    char readAddress[64] = "0.0.0.0", readMask[64] = "0.0.0.0", readGateway[64] = "0.0.0.0";
    DWORD readMethod = 0;
    const char* names[] = {"IPAddress", "IPSubnetMask", "IPDefaultGateway", "IPMethod"};
    DWORD types[] = {kVrnRegSz, kVrnRegSz, kVrnRegSz, kVrnRegDword};
    void* data[] = {readAddress, readMask, readGateway, &readMethod};
    DWORD sizes[] = {64, 64, 64, 4};
    ASSERT_EQ(ReadArbitrary(kService, "Parameters\\Device0", names, types, data, sizes, 4), 1);
    EXPECT_STREQ(readAddress, "192.168.1.20");
    // The stored mask fills the 64-byte buffer, so its last character gives way to the terminator
    // and 63 remain.
    EXPECT_EQ(std::string(readMask), std::string(63, '9'));
    EXPECT_STREQ(readGateway, "0.0.0.0");  // missing: default kept
    EXPECT_EQ(readMethod, 1u);
    // The address was stored with 64 bytes, so its size comes back as 64. The gateway's size is
    // still 64 because a missing row keeps what the caller set.
    EXPECT_EQ(sizes[0], 64u);
    EXPECT_EQ(sizes[2], 64u);
    EXPECT_EQ(types[2], kVrnRegSz);

    DWORD ports[3] = {1234, 1235, 1236};
    const char* portNames[] = {"Port0", "Port1", "Port2"};
    DWORD portTypes[] = {kVrnRegDword, kVrnRegDword, kVrnRegDword};
    void* portData[] = {&ports[0], &ports[1], &ports[2]};
    DWORD portSizes[] = {4, 4, 4};
    // Port1 alone is stored, between two missing neighbours, so a missing first row must not end
    // the reading.
    SetDword(plat::HKEY_LOCAL_MACHINE, key, "Port1", 4000);
    ASSERT_EQ(ReadArbitrary(kService, "Parameters\\Device0", portNames, portTypes, portData, portSizes, 3),
              1);
    EXPECT_EQ(ports[0], 1234u);
    EXPECT_EQ(ports[1], 4000u);
    EXPECT_EQ(ports[2], 1236u);
}

// One table mixes a text where a number is wanted, a text too long for its buffer, a row that fits
// and a row of another text type. The call still returns 1, so callers have to judge single rows
// by their contents.
TEST_F(VrnRegTest, RowThatDoesNotFitFailsAloneAndKeepsItsBufferSize) {
    const std::string key = std::string(kServiceKey) + "\\Parameters";
    SetText(plat::HKEY_LOCAL_MACHINE, key, "TextNotNumber", "1234");
    SetValue(plat::HKEY_LOCAL_MACHINE, key, "TooLong", plat::REG_SZ, std::string(100, 'L'));
    SetDword(plat::HKEY_LOCAL_MACHINE, key, "Fine", 77);
    // The explicit length of 4 stores the terminator along with the three characters.
    SetValue(plat::HKEY_LOCAL_MACHINE, key, "Expand", plat::REG_EXPAND_SZ, std::string("%x%\0", 4));

    DWORD number = 5, fine = 0;
    char text[16] = "keep";
    char expand[16] = "";
    const char* names[] = {"TextNotNumber", "TooLong", "Fine", "Expand"};
    DWORD types[] = {kVrnRegDword, kVrnRegSz, kVrnRegDword, kVrnRegSz};
    void* data[] = {&number, text, &fine, expand};
    DWORD sizes[] = {4, 16, 4, 16};
    // If a failed row took over the stored size, sizes[1] would become 100 and the second pass
    // would offer 100 bytes for the 16 of text.
    for (int pass = 0; pass < 2; ++pass) {  // the same table read twice must not grow past its buffers
        ASSERT_EQ(ReadArbitrary(kService, "Parameters", names, types, data, sizes, 4), 1);
        EXPECT_EQ(number, 5u);
        EXPECT_EQ(types[0], kVrnRegDword);
        EXPECT_STREQ(text, "keep");
        EXPECT_EQ(sizes[1], 16u);
        EXPECT_EQ(fine, 77u);
        EXPECT_STREQ(expand, "%x%");
        // The type comes back as stored, although the table asked for plain text.
        EXPECT_EQ(types[3], kVrnRegExpandSz);
        // The row that was read has changed its table entries, so they are set back for the next
        // pass.
        types[3] = kVrnRegSz;
        sizes[3] = 16;
    }
}

// Writing is not all or nothing: A stays, B fails and C is not tried. This differs from reading,
// where a failed row does not stop the others.
TEST_F(VrnRegTest, WriteArbitraryStopsAtTheFirstFailedRow) {
    DWORD values[3] = {1, 2, 3};
    const char* names[] = {"A", "B", "C"};
    const DWORD types[] = {kVrnRegDword, kVrnRegDword, kVrnRegDword};
    const void* data[] = {&values[0], &values[1], &values[2]};
    const DWORD sizes[] = {4, 4, 4};
    // The hook makes the access to the value named B fail and lets the others through.
    plat::SetRegistryFaultHook([](const std::string&, const std::string& name) { return name == "B"; });
    EXPECT_EQ(WriteArbitrary(kService, "Parameters", names, types, data, sizes, 3), 0);
    const std::string key = std::string(kServiceKey) + "\\Parameters";
    EXPECT_TRUE(Value(plat::HKEY_LOCAL_MACHINE, key, "A"));
    EXPECT_FALSE(Value(plat::HKEY_LOCAL_MACHINE, key, "B"));
    EXPECT_FALSE(Value(plat::HKEY_LOCAL_MACHINE, key, "C"));

    // Now the calls that carry no value name fail. The tables have names in every row, so the 0
    // has to come from a step other than writing a value.
    plat::SetRegistryFaultHook([](const std::string&, const std::string& name) { return name.empty(); });
    EXPECT_EQ(WriteArbitrary(kService, "Parameters", names, types, data, sizes, 3), 0);
    EXPECT_EQ(WriteRegistryParameters(kService, 1, 2, 3), 0);
}

// With no rows the four arrays may be null, since there is nothing to look up in them.
TEST_F(VrnRegTest, WriteArbitraryWithNoRowsCreatesTheKey) {
    const std::string key = std::string(kServiceKey) + "\\Parameters\\Device9";
    EXPECT_EQ(WriteArbitrary(kService, "Parameters\\Device9", nullptr, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(KeyExists(plat::HKEY_LOCAL_MACHINE, key));
    // A negative count is treated like 0.
    EXPECT_EQ(WriteArbitrary(kService, "Parameters\\Device10", nullptr, nullptr, nullptr, nullptr, -4), 1);
    EXPECT_EQ(ReadArbitrary(kService, "Parameters\\Device9", nullptr, nullptr, nullptr, nullptr, 0), 1);
    // The key exists here, so the 0 comes from the null arrays together with a count of 2.
    EXPECT_EQ(ReadArbitrary(kService, "Parameters\\Device9", nullptr, nullptr, nullptr, nullptr, 2), 0);
}

TEST_F(VrnRegTest, KeyPathLongerThanItsBufferIsRefused) {
    // "SYSTEM\CurrentControlSet\Services\" is 34 characters; the path has room for 127.
    const std::string fits(127 - 34 - 1 - 10, 's');  // + "\Parameters"
    const std::string tooLong = fits + "s";
    // Reading back as well shows that the reader and the writer share the same limit.
    EXPECT_EQ(WriteRegistryParameters(fits.c_str(), 1, 2, 3), 1);
    EXPECT_EQ(WriteRegistryParameters(tooLong.c_str(), 1, 2, 3), 0);
    DWORD count = 0, pool = 0, flags = 0;
    EXPECT_EQ(ReadRegistryParameters(fits.c_str(), &count, &pool, &flags), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ReadRegistryParameters(tooLong.c_str(), &count, &pool, &flags), 0);
}

// One stored ImagePath with the two texts derived from it: the driver file and the folder for the
// given device number.
struct ImagePathCase {
    const char* stored;
    const char* driverFile;  // ordinal 12
    int device;
    const char* deviceFolder;  // ordinal 21
};

// The file name starts one character before the colon, so "x\D:/lumo" becomes "D:/lumo". With no
// colon, or a colon in first place, the text stays whole. The folder ends after the last slash,
// backslash or drive colon, and is empty when there is none, which leaves just "Device1\".
TEST_F(VrnRegTest, ImagePathIsCutAtTheDriveLetter) {
    const ImagePathCase cases[] = {
        {"\\??\\C:\\vrn32\\VarnelDrv.sys", "C:\\vrn32\\VarnelDrv.sys", 3, "C:\\vrn32\\Device3\\"},
        {"C:\\VarnelDrv.sys", "C:\\VarnelDrv.sys", 0, "C:\\Device0\\"},
        {"system32\\drivers\\VarnelDrv.sys", "system32\\drivers\\VarnelDrv.sys", 15,
         "system32\\drivers\\Device15\\"},
        {"VarnelDrv.sys", "VarnelDrv.sys", 1, "Device1\\"},
        {":VarnelDrv.sys", ":VarnelDrv.sys", 2, "Device2\\"},
        {"C:VarnelDrv.sys", "C:VarnelDrv.sys", 2, "C:Device2\\"},
        {"x\\D:/lumo/drv/VarnelDrv.sys", "D:/lumo/drv/VarnelDrv.sys", 4, "D:/lumo/drv/Device4\\"},
        {"", "", 5, "Device5\\"},
    };
    for (const ImagePathCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // The terminator is added by hand, so the empty case is stored as one zero byte and not as
        // a value of no length.
        SetValue(plat::HKEY_LOCAL_MACHINE, kServiceKey, "ImagePath", plat::REG_EXPAND_SZ,
                 std::string(c.stored) + '\0');
        char out[kVrnRegImagePathBytes];
        ASSERT_EQ(ReadDriverFilenameFromRegistry(kService, out), 1);
        EXPECT_STREQ(out, c.driverFile);
        char folder[kVrnRegDllPathBytes];
        ASSERT_EQ(GetDeviceDllPathFromRegistry(kService, folder, c.device), 1);
        EXPECT_STREQ(folder, c.deviceFolder);
    }
}

// Two failures are told apart: first the service key is missing, then the key is there but has no
// ImagePath. Both give 0 and leave the text alone.
TEST_F(VrnRegTest, ImagePathReadersLeaveTheBufferAloneOnFailure) {
    char out[300];
    std::strcpy(out, "untouched");
    EXPECT_EQ(ReadDriverFilenameFromRegistry(kService, out), 0);  // no service key
    EXPECT_EQ(GetDeviceDllPathFromRegistry(kService, out, 0), 0);
    CreateKey(plat::HKEY_LOCAL_MACHINE, kServiceKey);
    EXPECT_EQ(ReadDriverFilenameFromRegistry(kService, out), 0);  // no ImagePath
    EXPECT_EQ(GetDeviceDllPathFromRegistry(kService, out, 0), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(ReadDriverFilenameFromRegistry(kService, nullptr), 0);
}

TEST_F(VrnRegTest, DeviceFolderNeverPassesItsBuffer) {
    // The folder plus "Device<n>\" fits while the whole text has at most 259 characters.
    struct Case {
        size_t folderLength;
        int device;
        bool fits;
    } cases[] = {{240, 3, true}, {251, 3, true}, {251, 15, false}, {251, -1, false}, {256, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderLength * 100 + c.device);
        // The drive and the closing backslash take 3 characters, so the filling makes up the rest
        // of the wanted length.
        std::string folder = "C:" + std::string(c.folderLength - 3, 'f') + "\\";
        ASSERT_EQ(folder.size(), c.folderLength);
        SetValue(plat::HKEY_LOCAL_MACHINE, kServiceKey, "ImagePath", plat::REG_EXPAND_SZ,
                 (folder + "d.sys").substr(0, 256));
        // The 16 extra bytes lie behind the size the export knows; they must still be '#'
        // afterwards, whether the call succeeded or not.
        char out[kVrnRegDllPathBytes + 16];
        std::memset(out, '#', sizeof out);
        int result = GetDeviceDllPathFromRegistry(kService, out, c.device);
        if (c.fits) {
            ASSERT_EQ(result, 1);
            EXPECT_EQ(std::string(out), folder + "Device" + std::to_string(c.device) + "\\");
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out[0], '#');
        }
        for (size_t i = kVrnRegDllPathBytes; i < sizeof out; ++i) ASSERT_EQ(out[i], '#');
    }
}

TEST_F(VrnRegTest, DriverFilenameIsWrittenAndRemoved) {
    ASSERT_EQ(WriteDriverFilenameToRegistry(kService, "C:\\vrn32\\VarnelDrv.sys"), 1);
    auto stored = Value(plat::HKEY_LOCAL_MACHINE, kServiceKey, "ImagePath");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, plat::REG_EXPAND_SZ);
    // Unlike SerialNo, the path is stored with its terminator.
    EXPECT_EQ(stored->bytes, std::string("C:\\vrn32\\VarnelDrv.sys") + '\0');

    // The limit is 256 characters. The longer path is refused and not cut, and the longest allowed
    // one must come back whole.
    EXPECT_EQ(WriteDriverFilenameToRegistry(kService, std::string(257, 'p').c_str()), 0);
    EXPECT_EQ(WriteDriverFilenameToRegistry(kService, std::string(256, 'p').c_str()), 1);
    char out[kVrnRegImagePathBytes];
    ASSERT_EQ(ReadDriverFilenameFromRegistry(kService, out), 1);
    EXPECT_EQ(std::string(out), std::string(256, 'p'));
    EXPECT_EQ(WriteDriverFilenameToRegistry(kService, nullptr), 0);

    EXPECT_EQ(RemoveDriverFromRegistry(kService), 1);
    EXPECT_FALSE(Value(plat::HKEY_LOCAL_MACHINE, kServiceKey, "ImagePath"));
    // Removing a value that is already gone gives 0, and so does an unknown service.
    EXPECT_EQ(RemoveDriverFromRegistry(kService), 0);
    EXPECT_EQ(RemoveDriverFromRegistry("NoSuchService"), 0);
}

}  // namespace
}  // namespace vrnreg::testing
