/*
 * Exercises the registry calls of plat, whose data lives in one text file per root key under the
 * temporary home folder. Tests work mainly through the handle calls and look at the store files
 * where the stored form matters, or write such a file themselves to see how it is parsed. The
 * fixture supplies a fresh home and short helpers for creating, opening and querying. Beyond plain
 * storage the tests cover the rights of a handle, deletion under an open handle, injected write
 * failures, a read-only folder and processes writing at the same time.
 */
#include "plat/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ReadOnlyFolder.h"
#include "TempHome.h"

namespace {

using namespace plat;
using plat::testing::ReadTextFile;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// Gives each test its own store, since gtest builds a new fixture object, and with it a new home
// folder, for each one.
class RegistryTest : public ::testing::Test {
  protected:
    // Takes away a hook even when an assertion ends the test early; otherwise it could fail writes
    // in the tests that follow.
    ~RegistryTest() override { SetRegistryFaultHook(nullptr); }

    // Records a failure without stopping the test, because gtest's ASSERT macros cannot be used in
    // a function that returns a value. The caller closes the returned key.
    HKEY Create(HKEY root, const char* path, DWORD access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, path, REG_OPTION_NON_VOLATILE, access, &key, nullptr), ERROR_SUCCESS)
            << path;
        return key;
    }
    LONG Open(HKEY root, const char* path, DWORD access, HKEY* key) {
        return RegOpenKeyEx(root, path, 0, access, key);
    }
    // Asks for the size with a null buffer first, then fetches the data into a string of just that
    // length. The name may be empty, and embedded zeros are kept.
    std::string QueryBytes(HKEY key, const char* name, DWORD* type = nullptr) {
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueEx(key, name, type, nullptr, &size), ERROR_SUCCESS) << name;
        std::string out(size, '\0');
        EXPECT_EQ(RegQueryValueEx(key, name, type, out.data(), &size), ERROR_SUCCESS) << name;
        return out;
    }

    TempHome home_;
};

// The type is a label stored beside the bytes and does not change them: no terminator is added or
// removed, and a REG_DWORD of two bytes stays two bytes long.
TEST_F(RegistryTest, ValuesComeBackByteExact) {
    // Mixes quotes, a backslash, control characters, a byte above 127 and an embedded zero, which
    // the text form has to escape. The length is taken with sizeof, since strlen would stop at
    // that zero.
    static const char kAwkward[] = "q\"uo\\te\r\n\t\x01\xff=[x]\0tail";
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"Terminated", REG_SZ, std::string("A1234\0", 6)},
        {"Unterminated", REG_SZ, "A1234"},
        {"Awkward", REG_SZ, std::string(kAwkward, sizeof kAwkward - 1)},
        {"Empty", REG_SZ, ""},
        {"ImagePath", REG_EXPAND_SZ, std::string("\\??\\C:\\vrn32\\VarnelDrv.sys\0", 27)},
        {"DeviceCount", REG_DWORD, std::string("\x03\x00\x00\x80", 4)},
        {"ShortDword", REG_DWORD, std::string("\x07\x00", 2)},
        {"Blob", REG_BINARY, std::string("\x00\x01\xfe\xff", 4)},
        {"NoBytes", REG_BINARY, ""},
        {"Multi", 7, std::string("a\0b\0\0", 5)},
        {"", REG_SZ, "default value"},
        {"name with \"quotes\" = and \\", REG_DWORD, std::string("\x01\x02\x03\x04", 4)},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv");
    for (const Case& c : cases) {
        ASSERT_EQ(RegSetValueEx(key, c.name, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS)
            << c.name;
    }
    RegCloseKey(key);
    // A fresh handle reads the store file anew.
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv", KEY_READ, &key),
              ERROR_SUCCESS);
    for (const Case& c : cases) {
        // Starts with a type that no case uses, so a call that leaves it unset is noticed.
        DWORD type = 99;
        EXPECT_EQ(QueryBytes(key, c.name, &type), c.bytes) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    RegCloseKey(key);

    std::string text = ReadTextFile(home_ / "registry/HKLM.txt");
    EXPECT_NE(text.find("[SYSTEM\\CurrentControlSet\\Services\\VarnelDrv]"), std::string::npos) << text;
    // The bytes 03 00 00 80 are read with the lowest first, which gives the number 80000003 in the
    // text.
    EXPECT_NE(text.find("\"DeviceCount\"=dword:80000003"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Unterminated\"=sz:\"A1234\""), std::string::npos) << text;
}

// A lookup finds a name in whatever case it is given, while the spelling used at its creation is
// what enumeration and the store file show.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Vrn Lumo32\\Lumo32");
    const char first[] = "c:\\a.cfg";
    const char second[] = "c:\\b.cfg";
    ASSERT_EQ(RegSetValueEx(key, "File1", REG_SZ, first, sizeof first), ERROR_SUCCESS);
    // Replaces the data of "File1" and does not add a second value; the name stays as first
    // written.
    ASSERT_EQ(RegSetValueEx(key, "FILE1", REG_SZ, second, sizeof second), ERROR_SUCCESS);
    RegCloseKey(key);

    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\vrn lumo32\\LUMO32\\Recent File List", 0,
                             KEY_ALL_ACCESS, &key, &disposition),
              ERROR_SUCCESS);
    // The parent keys already exist under another spelling, so only the last part of the path is
    // new.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);

    ASSERT_EQ(Open(HKEY_CURRENT_USER, "software\\VRN LUMO32\\lumo32", KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryBytes(key, "file1"), std::string(second, sizeof second));
    char name[64];
    // On entry this is the room in the buffer, on return the length of the name without its
    // terminator, so it must be set again before the next call.
    DWORD nameSize = sizeof name;
    ASSERT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "File1");
    EXPECT_EQ(nameSize, 5u);
    nameSize = sizeof name;
    ASSERT_EQ(RegEnumKeyEx(key, 0, name, &nameSize), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Recent File List");
    RegCloseKey(key);

    std::string text = ReadTextFile(home_ / "registry/HKCU.txt");
    EXPECT_NE(text.find("[Software\\Vrn Lumo32\\Lumo32\\Recent File List]"), std::string::npos) << text;
    // The roots have separate files, and nothing here wrote to the local machine root.
    EXPECT_FALSE(std::filesystem::exists(home_ / "registry/HKLM.txt"));
}

TEST_F(RegistryTest, SmallBufferFailsWithNeededSizeAndLeavesBufferAlone) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "K");
    const char text[] = "0123456789";
    ASSERT_EQ(RegSetValueEx(key, "V", REG_SZ, text, sizeof text), ERROR_SUCCESS);

    // The value needs 11 bytes and the buffer has 8. The type and the needed size are still
    // reported, but no part of the data is copied.
    char buffer[8] = "xxxxxxx";
    DWORD size = sizeof buffer;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueEx(key, "V", &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(buffer, "xxxxxxx");

    // A null buffer turns the call into a size query, which succeeds even though the size passed
    // in is 0. A buffer without a size is refused.
    size = 0;
    EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);

    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key, "Missing", &type, buffer, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Rights are fixed when the handle is opened, and each call checks them before it looks at the
// data.
TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced) {
    // The subkey gives the enumeration below something to find, so a permitted call returns
    // success and not the end of the list.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "K\\Sub"));
    const DWORD one = 1;
    struct Case {
        DWORD access;
        bool canQuery, canSet, canEnumerate, canCreate;
    } cases[] = {
        {KEY_READ, true, false, true, false},       {KEY_QUERY_VALUE, true, false, false, false},
        {KEY_SET_VALUE, false, true, false, false}, {KEY_WRITE, false, true, false, true},
        {KEY_ALL_ACCESS, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        HKEY key = nullptr;
        ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "K", c.access, &key), ERROR_SUCCESS);
        auto expect = [](bool allowed) { return allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; };
        EXPECT_EQ(RegSetValueEx(key, "V", REG_DWORD, &one, 4), expect(c.canSet));
        // Removes the value just set, which leaves the key unchanged for the next row. Without the
        // right to set, the answer is access denied although there is no value to delete.
        EXPECT_EQ(RegDeleteValue(key, "V"), expect(c.canSet));
        DWORD size = 0;
        // The value does not exist, so "not found" shows that the query was let through, while a
        // handle without the right is told access denied.
        EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, nullptr, &size),
                  c.canQuery ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        char name[16];
        DWORD nameSize = sizeof name;
        EXPECT_EQ(RegEnumKeyEx(key, 0, name, &nameSize), expect(c.canEnumerate));
        HKEY sub = nullptr;
        EXPECT_EQ(RegCreateKeyEx(key, "New", 0, KEY_ALL_ACCESS, &sub, nullptr), expect(c.canCreate));
        if (sub) {
            RegCloseKey(sub);
            // Takes the new key away again so that each row starts from the same store.
            EXPECT_EQ(RegDeleteKey(key, "New"), ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysDeleteTreeRemovesAll) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0547&Pid_1002\\5&1"));
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0547&Pid_2235"));
    HKEY usb = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB", KEY_ALL_ACCESS, &usb),
              ERROR_SUCCESS);
    HKEY child = nullptr;
    // Opened before the deletions to see what becomes of a handle whose key disappears.
    ASSERT_EQ(Open(usb, "vid_0547&pid_1002\\5&1", KEY_ALL_ACCESS, &child), ERROR_SUCCESS);

    // This key still has "5&1" below it, which the plain delete refuses to remove. The sibling
    // without subkeys can be deleted, once.
    EXPECT_EQ(RegDeleteKey(usb, "Vid_0547&Pid_1002"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(usb, "Vid_0547&Pid_2235"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(usb, "Vid_0547&Pid_2235"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(usb, "VID_0547&PID_1002"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(usb, "Vid_0547&Pid_1002"), ERROR_FILE_NOT_FOUND);

    const DWORD one = 1;
    // The handle stays valid as a handle but its key is gone, and that has its own error code. It
    // still has to be closed.
    EXPECT_EQ(RegSetValueEx(child, "V", REG_DWORD, &one, 4), ERROR_KEY_DELETED);
    char name[32];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(usb, 0, name, &nameSize), ERROR_NO_MORE_ITEMS);
    RegCloseKey(child);

    // Without a subkey the tree call empties the key and keeps it.
    ASSERT_EQ(RegSetValueEx(usb, "V", REG_DWORD, &one, 4), ERROR_SUCCESS);
    RegCloseKey(Create(usb, "A\\B"));
    EXPECT_EQ(RegDeleteTree(usb, nullptr), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(usb, "V", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegEnumKeyEx(usb, 0, name, &nameSize), ERROR_NO_MORE_ITEMS);
    RegCloseKey(usb);
    // An empty subkey name means the key itself, and a root cannot be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
}

// Subkeys come sorted without regard to case, values in the order in which they were added.
TEST_F(RegistryTest, EnumerationWalksSubkeysAndValuesInOrder) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Parameters");
    for (const char* sub : {"Device1", "device0", "Device10", "Device1\\Deeper"})
        RegCloseKey(Create(key, sub));
    for (const char* name : {"Zeta", "Alpha", "Mid"}) {
        // Stores one byte only, the first letter of the name, which the data size is checked
        // against below.
        ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, name, 1), ERROR_SUCCESS);
    }
    std::vector<std::string> subkeys;
    char name[32];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name;
        LONG rc = RegEnumKeyEx(key, i, name, &nameSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        subkeys.push_back(name);
    }
    // Comparing with case would put "device0" last, since small letters sort after capitals.
    // "Deeper" is absent because only direct children are listed.
    EXPECT_EQ(subkeys, (std::vector<std::string>{"device0", "Device1", "Device10"}));

    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        // Both sizes are set anew in each round, because the call overwrites them with the lengths
        // it found.
        DWORD nameSize = sizeof name;
        char data[4];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        LONG rc = RegEnumValue(key, i, name, &nameSize, &type, data, &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(dataSize, 1u);
        values.push_back(name);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));

    // "Zeta" has 4 characters and needs 5 with its terminator, so a size of 4 is one too small;
    // "device0" needs 8.
    DWORD small = 4;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &small), ERROR_MORE_DATA);
    small = 4;
    EXPECT_EQ(RegEnumValue(key, 0, name, &small, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);
}

// A line that cannot be parsed is skipped on its own, and parsing goes on with the next one.
TEST_F(RegistryTest, DamagedStoreFileIsReadAroundItsBadLines) {
    // The two entries with a value under a bad header check that the value is dropped with its
    // header and does not end up in the key above it.
    const std::string badLines[] = {
        "garbage without structure",
        "[Bad\x01Key]\n\"InBadKey\"=dword:00000001",
        "[Unclosed",
        "\"NoEquals\" dword:1",
        "\"NoColon\"=dword",
        "\"BadDword\"=dword:12345678901",
        "\"BadHexDigit\"=dword:zz",
        "\"Unterminated\"=sz:\"abc",
        "\"BadEscape\"=sz:\"a\\qb\"",
        "\"ShortEscape\"=sz:\"a\\x4\"",
        "\"Trailing\"=sz:\"abc\"junk",
        "\"BadHex\"=hex:0,1",
        "\"BadType\"=hex(x):01",
        "\"HugeType\"=hex(99999999999):01",
        "\"Unknown\"=float:1.5",
        "\"Unclosed name=dword:1",
        "[" + std::string(300, 'k') + "]\n\"UnderLongKey\"=dword:00000001",
        std::string("\0\0\0", 3),
    };
    for (const std::string& bad : badLines) {
        SCOPED_TRACE(bad);
        // The bad text stands once before the first good header and once inside the good key. The
        // second header differs only in case, so both good values must end up in one key. CR LF,
        // LF and blanks around a line are mixed on purpose.
        WriteTextFile(home_ / "registry/HKLM.txt", "; header\r\n" + bad +
                                                       "\r\n[Good\\Key]\r\n  \"Kept\"=dword:0000002a  \r\n" +
                                                       bad + "\n[good\\key]\n\"AlsoKept\"=sz:\"x\"\n");
        HKEY key = nullptr;
        ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "good\\key", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        DWORD value = 0;
        DWORD size = sizeof value;
        EXPECT_EQ(RegQueryValueEx(key, "Kept", nullptr, &value, &size), ERROR_SUCCESS);
        // The text 0000002a is hexadecimal, which makes 42.
        EXPECT_EQ(value, 42u);
        EXPECT_EQ(QueryBytes(key, "AlsoKept"), "x");
        DWORD count = 0;
        char name[400];
        // Counts until the first call that fails. Exactly two values must remain, so a bad line
        // that was taken for a value would show here.
        for (;; ++count) {
            DWORD nameSize = sizeof name;
            if (RegEnumValue(key, count, name, &nameSize, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        }
        EXPECT_EQ(count, 2u);
        // A write keeps the good content.
        ASSERT_EQ(RegSetValueEx(key, "New", REG_DWORD, &value, 4), ERROR_SUCCESS);
        EXPECT_EQ(QueryBytes(key, "AlsoKept"), "x");
        RegCloseKey(key);
    }
}

// A header for "A\B\C" is enough to make "A" and "A\B" exist, though neither has a header of its
// own.
TEST_F(RegistryTest, KeysNamedOnlyAsAncestorsExist) {
    // A value before any key header has no key to go to.
    WriteTextFile(home_ / "registry/HKLM.txt", "\"Orphan\"=dword:1\n[A\\B\\C]\n\"V\"=hex:\n");
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "A\\B", KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "A\\X", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    // Asks the root directly, where a value without a header might have been put.
    EXPECT_EQ(RegQueryValueEx(HKEY_LOCAL_MACHINE, "Orphan", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, FaultHookFailsTheChosenWrite) {
    // The hook answers true to make a write fail. The key path it gets has no root name in front.
    SetRegistryFaultHook([](const std::string& keyPath, const std::string& valueName) {
        return keyPath == "SYSTEM\\Fail" || valueName == "Broken";
    });
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\Fail", 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_WRITE_FAULT);
    // A failed creation must leave nothing behind that a later open could find.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "SYSTEM\\Fail", KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    key = Create(HKEY_LOCAL_MACHINE, "SYSTEM\\Fine");
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueEx(key, "Broken", REG_DWORD, &one, 4), ERROR_WRITE_FAULT);
    // Writes under the same key that the hook does not pick go through, so a failure is limited to
    // the chosen value.
    EXPECT_EQ(RegSetValueEx(key, "Whole", REG_DWORD, &one, 4), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(key, "Broken", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    SetRegistryFaultHook(nullptr);
    // With the hook removed the same write succeeds, which shows that the earlier failure left no
    // lasting state.
    EXPECT_EQ(RegSetValueEx(key, "Broken", REG_DWORD, &one, 4), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A null handle and bad arguments have different error codes, and callers may rely on that
// difference.
TEST_F(RegistryTest, BadHandlesAndArgumentsAreRefused) {
    HKEY key = nullptr;
    const DWORD one = 1;
    DWORD size = 4;
    EXPECT_EQ(RegOpenKeyEx(nullptr, "A", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    // One part of a key path may not have 256 characters.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, std::string(256, 'k').c_str(), 0, KEY_READ, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(nullptr, "V", REG_DWORD, &one, 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueEx(HKEY_LOCAL_MACHINE, "V", REG_DWORD, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(nullptr, "V", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(nullptr), ERROR_INVALID_HANDLE);
    // Roots are constants and are not opened, yet closing one is accepted.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// After repeated writes the folder must hold just the store and its lock file.
TEST_F(RegistryTest, WritesLeaveNoTemporaryFiles) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "K");
    for (DWORD i = 0; i < 5; ++i) ASSERT_EQ(RegSetValueEx(key, "V", REG_DWORD, &i, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home_ / "registry")) {
        names.push_back(entry.path().filename().string());
    }
    // The order in which a directory is listed is not defined, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HKLM.lock", "HKLM.txt"}));
}

// A data root on a read-only file system: what the store holds is read as it stands, with or without its
// lock file, and a write fails instead of seeming to succeed.
TEST_F(RegistryTest, AStoreOnAReadOnlyDataRootIsReadAndRefusesWrites) {
    for (const bool lockFile : {true, false}) {
        SCOPED_TRACE(lockFile ? "lock file there" : "no lock file");
        HKEY key = Create(HKEY_LOCAL_MACHINE, "Devices");
        const DWORD count = 3;
        ASSERT_EQ(RegSetValueEx(key, "DeviceCount", REG_DWORD, &count, 4), ERROR_SUCCESS);
        RegCloseKey(key);
        // Removed only after the setup writes, because those may create it again.
        if (!lockFile) std::filesystem::remove(home_ / "registry/HKLM.lock");
        // The callback reports by return code, which the check below translates; each number names
        // the step that went wrong.
        const int result = plat::testing::RunWithFolderReadOnly(home_.path(), [] {
            HKEY read = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Devices", 0, KEY_READ, &read) != ERROR_SUCCESS) return 1;
            DWORD value = 0, size = 4;
            const bool found = RegQueryValueEx(read, "DeviceCount", nullptr, &value, &size) == ERROR_SUCCESS;
            RegCloseKey(read);
            if (!found || value != 3) return 2;
            HKEY written = nullptr;
            // The refusal may come here or at the write below; either is accepted. Only a value
            // that is reported as stored counts as a failure.
            if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Devices", 0, KEY_ALL_ACCESS, &written, nullptr) ==
                ERROR_SUCCESS) {
                // Differs from the stored 3, so the write cannot succeed simply because there is
                // nothing to change.
                const DWORD other = 4;
                const bool stored = RegSetValueEx(written, "DeviceCount", REG_DWORD, &other, 4) == ERROR_SUCCESS;
                RegCloseKey(written);
                if (stored) return 3;
            }
            return 0;
        });
        // The read-only view needs support from the system, so its absence skips the test and does
        // not fail it.
        if (result == plat::testing::kNoReadOnlyView) {
            GTEST_SKIP() << "no mount namespace can be made here";
        }
        EXPECT_EQ(result, 0) << "1: not opened, 2: not read, 3: a write was taken";
    }
}

// Real processes are used because a lock inside one process could not keep two of them apart. If
// the read, change and write of the store were not one unit, a writer would overwrite entries of
// the other.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWriters = 2;
    constexpr int kValuesEach = 60;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            // Failures are counted and passed on through the exit status, since gtest results
            // recorded in a child do not reach the parent.
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i) {
                HKEY key = nullptr;
                std::string path = "Shared\\Writer" + std::to_string(w) + "\\Entry" + std::to_string(i);
                if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) != 0) {
                    ++failures;
                    continue;
                }
                DWORD v = static_cast<DWORD>(i);
                std::string name = "W" + std::to_string(w) + "V" + std::to_string(i);
                failures += RegSetValueEx(key, "Value", REG_DWORD, &v, 4) != 0;
                RegCloseKey(key);
                // Both writers also change one shared key, value by value.
                failures +=
                    RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_ALL_ACCESS, &key, nullptr) != 0;
                failures += RegSetValueEx(key, name.c_str(), REG_DWORD, &v, 4) != 0;
                RegCloseKey(key);
            }
            // Leaves at once, without running destructors or exit handlers on the child's copy of
            // the test, which belongs to the parent.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        // Both children must have ended before the store is read, and each must have exited
        // normally with status 0.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY shared = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Shared", KEY_READ, &shared), ERROR_SUCCESS);
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            // Lies outside the written range of 0 to 59, so a query that leaves it untouched is
            // noticed.
            DWORD v = 99;
            DWORD size = 4;
            std::string name = "W" + std::to_string(w) + "V" + std::to_string(i);
            ASSERT_EQ(RegQueryValueEx(shared, name.c_str(), nullptr, &v, &size), ERROR_SUCCESS) << name;
            EXPECT_EQ(v, static_cast<DWORD>(i));
            HKEY entry = nullptr;
            std::string path = "Writer" + std::to_string(w) + "\\Entry" + std::to_string(i);
            // Opened relative to the shared key, while the writers created it by its full path;
            // both must lead to the same key.
            ASSERT_EQ(Open(shared, path.c_str(), KEY_READ, &entry), ERROR_SUCCESS) << path;
            ASSERT_EQ(RegQueryValueEx(entry, "Value", nullptr, &v, &size), ERROR_SUCCESS);
            EXPECT_EQ(v, static_cast<DWORD>(i));
            RegCloseKey(entry);
        }
    }
    RegCloseKey(shared);
}

}  // namespace
