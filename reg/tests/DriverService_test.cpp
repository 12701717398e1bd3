/*
 * Checks the service, PCMCIA, event log and clean-up functions by calling them and comparing both
 * the return value and what the registry holds afterwards. Tests seed keys through the fixture,
 * and some pick a Windows version with AttachOn, because the kind found at attach decides whether
 * the service functions act or merely return 1. Failures are forced with a registry fault hook,
 * set after the seeding and cleared before the next row is prepared. One test forks a child
 * process to hold the device while the parent tries to open it.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "VrnRegFixture.h"

namespace vrnreg::testing {
namespace {

using plat::DWORD;

constexpr char kDriverFile[] = "\\??\\C:\\vrn32\\VarnelDrv.sys";
constexpr char kPcmciaKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\National Instruments\\DAQCard-DIO-24";
// The value names under this key are driver names; the tests store empty text as data, so a match
// can rest on the name alone.
constexpr char kCardsKey[] = "HARDWARE\\DESCRIPTION\\SYSTEM\\PCMCIA CARDS";
constexpr char kEventKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\VarnelDrv";
constexpr char kRecentKey[] = "Software\\Vrn Lumo32\\Lumo32\\Recent File List";
constexpr char kUsbKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USB";

class DriverServiceTest : public VrnRegTest {
  protected:
    // The base class and its temporary home are built before this body runs, so the data root is
    // in place when the manager is opened. On the way out the handle is closed before that home is
    // destroyed.
    DriverServiceTest() { manager_ = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS); }
    ~DriverServiceTest() override { plat::CloseServiceHandle(manager_); }

    // Going through c_str() cuts the stored bytes at the first NUL, so the terminator does not
    // spoil comparisons. A missing key and a missing value both give "(none)".
    std::string DriverValue() {
        auto v = Value(plat::HKEY_LOCAL_MACHINE, kPcmciaKey, "Driver");
        return v ? std::string(v->bytes.c_str()) : "(none)";
    }

    plat::SC_HANDLE manager_ = nullptr;
};

TEST_F(DriverServiceTest, OsKindFollowsTheVersionRecord) {
    // A failed query gives 0 whatever the version says, and an unknown platform such as 7 gives 1.
    // For the Windows 9x platform the major number counts before the minor: 3.95 stays at 2
    // although 95 is above 10, 4.10 reaches 3, and 5.0 is 3 although its minor is 0. For NT, 3.51
    // and 4.0 share kind 4, and the later rows give the major number itself.
    struct Case {
        DWORD platform, major, minor;
        bool queryOk;
        int kind;
    } cases[] = {
        {plat::VER_PLATFORM_WIN32_NT, 5, 1, false, 0},
        {plat::VER_PLATFORM_WIN32s, 3, 1, true, 1},
        {7, 5, 0, true, 1},
        {plat::VER_PLATFORM_WIN32_WINDOWS, 3, 95, true, 2},
        {plat::VER_PLATFORM_WIN32_WINDOWS, 4, 0, true, 2},
        {plat::VER_PLATFORM_WIN32_WINDOWS, 4, 10, true, 3},
        {plat::VER_PLATFORM_WIN32_WINDOWS, 4, 90, true, 3},
        {plat::VER_PLATFORM_WIN32_WINDOWS, 5, 0, true, 3},
        {plat::VER_PLATFORM_WIN32_NT, 3, 51, true, 4},
        {plat::VER_PLATFORM_WIN32_NT, 4, 0, true, 4},
        {plat::VER_PLATFORM_WIN32_NT, 5, 0, true, 5},
        {plat::VER_PLATFORM_WIN32_NT, 5, 1, true, 5},
        {plat::VER_PLATFORM_WIN32_NT, 6, 1, true, 6},
        {plat::VER_PLATFORM_WIN32_NT, 10, 0, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + "." + std::to_string(c.major) + "." +
                     std::to_string(c.minor));
        AttachOn(c.platform, c.major, c.minor, c.queryOk);
        EXPECT_EQ(GetOsKind(), c.kind);
    }
    // Only one of the two queries failing still gives a version.
    plat::OsVersionInfo v;
    // The other fields keep the defaults of OsVersionInfo, so the 5 expected below depends on
    // those defaults describing an NT 5 system.
    v.extendedQueryOk = false;
    plat::SetOsVersionForTest(v);
    DllMain(nullptr, plat::DLL_PROCESS_ATTACH, nullptr);
    EXPECT_EQ(GetOsKind(), 5);
}

TEST_F(DriverServiceTest, KindsWithoutKernelServicesReturnOneAndDoNothing) {
    // Gives the service an ImagePath, so that ConfigureEventLogging cannot be held back merely by
    // a missing driver file name.
    WriteDriverFilenameToRegistry(kService, kDriverFile);
    struct Os {
        // Platform 2 is NT, 0 is Win32s and 1 is Windows 9x, so the four rows give the kinds 0, 1,
        // 2 and 3 in that order. The first is an NT 5.1 whose version queries fail.
        DWORD platform, major, minor;
        bool queryOk;
    } systems[] = {{2, 5, 1, false}, {0, 3, 1, true}, {1, 4, 0, true}, {1, 4, 10, true}};
    for (const Os& os : systems) {
        AttachOn(os.platform, os.major, os.minor, os.queryOk);
        SCOPED_TRACE(GetOsKind());
        // Stops the test if a row yields a kind that does have kernel services, where the
        // expectations below would no longer apply.
        ASSERT_LE(GetOsKind(), 3);
        EXPECT_EQ(InstallDriver(manager_, "Other", "Other", kDriverFile), 1);
        EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Other"));
        EXPECT_EQ(StartDriver(manager_, kService), 1);
        EXPECT_EQ(StopDriver(manager_, kService), 1);
        EXPECT_EQ(RemoveDriver(manager_, kService), 1);
        EXPECT_EQ(OpenDevice(kService), 1);
        // 42 is a value the function does not report in these tests, so finding it unchanged
        // proves that the flag was not written.
        int flag = 42;
        EXPECT_EQ(ConfigurePCMCIA(&flag), 1);
        EXPECT_EQ(flag, 42);
        EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, kPcmciaKey));
        EXPECT_EQ(UnConfigurePCMCIA(), 1);
        EXPECT_EQ(ConfigureEventLogging(), 1);
        EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, kEventKey));
        EXPECT_EQ(UnConfigureEventLogging(), 1);
    }
    // The clean-up functions do not look at the kind.
    SetText(plat::HKEY_CURRENT_USER, kRecentKey, "File1", "c:\\vrn32\\a.cfg");
    // The kind is still 3 here, from the last row. Both clean-up functions return 0 when their key
    // is absent, so the entries have to exist for the 1 to mean anything.
    CreateKey(plat::HKEY_LOCAL_MACHINE, std::string(kUsbKey) + "\\Vid_0547&Pid_1002");
    EXPECT_EQ(RemoveLumo32FromRegistry(), 1);
    EXPECT_EQ(RemoveUsbDriverFromRegistry(), 1);
    EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, std::string(kUsbKey) + "\\Vid_0547&Pid_1002"));

    AttachOn(plat::VER_PLATFORM_WIN32_NT, 4, 0);
    EXPECT_EQ(StartDriver(manager_, kService), 0);  // now the service is looked for, and is not there
}

TEST_F(DriverServiceTest, ServiceIsInstalledStartedStoppedAndRemoved) {
    ASSERT_EQ(InstallDriver(manager_, kService, "Varnel Board Driver", kDriverFile), 1);
    // A second installation under the same name is refused with 0 and not treated as success.
    EXPECT_EQ(InstallDriver(manager_, kService, "Varnel Board Driver", kDriverFile), 0);
    auto start = Value(plat::HKEY_LOCAL_MACHINE, kServiceKey, "Start");
    ASSERT_TRUE(start);
    // Start is a little-endian DWORD holding 2, which is automatic start. The explicit length of 4
    // is needed because the literal contains NUL bytes.
    EXPECT_EQ(start->bytes, std::string("\x02\0\0\0", 4));
    char file[kVrnRegImagePathBytes];
    ASSERT_EQ(ReadDriverFilenameFromRegistry(kService, file), 1);
    EXPECT_STREQ(file, "C:\\vrn32\\VarnelDrv.sys");

    // The device can be opened only while the service runs, so it fails before the start and again
    // after the stop. Stopping a stopped service and starting a running one both return 0.
    EXPECT_EQ(OpenDevice(kService), 0);
    EXPECT_EQ(StopDriver(manager_, kService), 0);
    EXPECT_EQ(StartDriver(manager_, kService), 1);
    EXPECT_EQ(StartDriver(manager_, kService), 0);
    EXPECT_EQ(OpenDevice(kService), 1);
    EXPECT_EQ(OpenDevice(kService), 1);  // no handle stays open
    EXPECT_EQ(OpenDevice(std::string(59, 'n').c_str()), 0);
    EXPECT_EQ(OpenDevice(std::string(60, 'n').c_str()), 0);
    EXPECT_EQ(OpenDevice(nullptr), 0);
    EXPECT_EQ(StopDriver(manager_, kService), 1);
    EXPECT_EQ(OpenDevice(kService), 0);
    EXPECT_EQ(RemoveDriver(manager_, kService), 1);
    EXPECT_EQ(RemoveDriver(manager_, kService), 0);
    EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, kServiceKey));
    // On a kind with kernel services a null manager is an error; on the older kinds the same call
    // returns 1 because nothing is attempted.
    EXPECT_EQ(InstallDriver(nullptr, kService, "x", kDriverFile), 0);
    EXPECT_EQ(StartDriver(nullptr, kService), 0);
}

TEST_F(DriverServiceTest, DeviceHeldByAnotherProcessDoesNotOpen) {
    ASSERT_EQ(InstallDriver(manager_, kService, "Varnel Board Driver", kDriverFile), 1);
    ASSERT_EQ(StartDriver(manager_, kService), 1);
    // The child reports through held that it has the device, and the parent uses release to let it
    // go. The two pipes fix the order without any sleeping.
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char ok = plat::OpenServiceDevice("\\\\.\\VarnelDrv") >= 0 ? 'y' : 'n';
        (void)!write(held[1], &ok, 1);
        // The child blocks here with the device still open. It never closes the handle itself; the
        // end of the process does that.
        char go;
        (void)!read(release[0], &go, 1);
        // _exit skips the destructors and exit handlers, so the child does not tear down the
        // fixture or the temporary home the parent is still using.
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(held[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(OpenDevice(kService), 0);
    ASSERT_EQ(write(release[1], "g", 1), 1);
    int status = 0;
    // Waiting for the child to end must come before the next OpenDevice, since the device is
    // released only when the process is gone.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(OpenDevice(kService), 1);
    for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
}

TEST_F(DriverServiceTest, ConfigurePcmciaCases) {
    // A driver already named in the database is kept, even a foreign one, and the flag tells
    // whether that driver still lacks an entry among the cards. With OtherDrv stored, a listed
    // VarnelDrv does not count and the flag is 1, while a listed "otherdrv" clears it, so case is
    // ignored. The failing rows return 0 but still set the flag to 1.
    struct Case {
        const char* name;
        const char* existingDriver;  // nullptr: no Driver value
        bool keyExists;
        const char* listedCard;  // value name under PCMCIA CARDS, nullptr: none
        const char* failOn;      // value name or "" (key creation) made to fail, nullptr: none
        int result;
        int flag;
        const char* driverAfter;
    } cases[] = {
        {"fresh database", nullptr, false, nullptr, nullptr, 1, 1, "VarnelDrv"},
        {"key without Driver", nullptr, true, nullptr, nullptr, 1, 1, "VarnelDrv"},
        {"our driver, card not set up", "VarnelDrv", true, nullptr, nullptr, 1, 1, "VarnelDrv"},
        {"our driver, card set up", "VarnelDrv", true, "VarnelDrv", nullptr, 1, 0, "VarnelDrv"},
        {"other driver, not set up", "OtherDrv", true, "VarnelDrv", nullptr, 1, 1, "OtherDrv"},
        {"other driver, set up", "OtherDrv", true, "otherdrv", nullptr, 1, 0, "OtherDrv"},
        {"key cannot be created", nullptr, false, nullptr, "", 0, 1, "(none)"},
        {"Driver cannot be written", nullptr, true, nullptr, "Driver", 0, 1, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from nothing; otherwise the Driver value or card entry of the row before
        // would decide the result.
        plat::RegDeleteTree(plat::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Pcmcia");
        plat::RegDeleteTree(plat::HKEY_LOCAL_MACHINE, "HARDWARE");
        if (c.keyExists) CreateKey(plat::HKEY_LOCAL_MACHINE, kPcmciaKey);
        if (c.existingDriver) SetText(plat::HKEY_LOCAL_MACHINE, kPcmciaKey, "Driver", c.existingDriver);
        if (c.listedCard) SetText(plat::HKEY_LOCAL_MACHINE, kCardsKey, c.listedCard, "");
        if (c.failOn) {
            std::string failOn = c.failOn;
            // The hook goes in after the seeding, which would otherwise fail too. Creating a key
            // is reported with an empty value name, which is why "" selects that step, and the
            // path test confines the fault to the card's own key.
            plat::SetRegistryFaultHook([failOn](const std::string& path, const std::string& name) {
                return name == failOn && path.find("DAQCard-DIO-24") != std::string::npos;
            });
        }
        int flag = 42;
        EXPECT_EQ(ConfigurePCMCIA(&flag), c.result);
        EXPECT_EQ(flag, c.flag);
        plat::SetRegistryFaultHook(nullptr);
        EXPECT_EQ(DriverValue(), c.driverAfter);
    }
    // The flag pointer is optional, and the call still succeeds without it.
    EXPECT_EQ(ConfigurePCMCIA(nullptr), 1);
}

TEST_F(DriverServiceTest, UnConfigurePcmciaDeletesWhateverDriverIsNamed) {
    // A missing key, a missing Driver value and a driver of another name all count as success.
    EXPECT_EQ(UnConfigurePCMCIA(), 1);
    CreateKey(plat::HKEY_LOCAL_MACHINE, kPcmciaKey);
    EXPECT_EQ(UnConfigurePCMCIA(), 1);
    SetText(plat::HKEY_LOCAL_MACHINE, kPcmciaKey, "Driver", "OtherDrv");
    EXPECT_EQ(UnConfigurePCMCIA(), 1);
    EXPECT_EQ(DriverValue(), "(none)");
}

TEST_F(DriverServiceTest, EventLogSourceIsRegistered) {
    ASSERT_EQ(WriteDriverFilenameToRegistry(kService, kDriverFile), 1);
    ASSERT_EQ(ConfigureEventLogging(), 1);
    auto file = Value(plat::HKEY_LOCAL_MACHINE, kEventKey, "EventMessageFile");
    ASSERT_TRUE(file);
    // REG_EXPAND_SZ lets %SystemRoot% stay in the stored text and be expanded by whoever reads it.
    EXPECT_EQ(file->type, plat::REG_EXPAND_SZ);
    EXPECT_STREQ(file->bytes.c_str(), "%SystemRoot%\\System32\\IOLOGMSG.DLL;C:\\vrn32\\VarnelDrv.sys");
    auto types = Value(plat::HKEY_LOCAL_MACHINE, kEventKey, "TypesSupported");
    ASSERT_TRUE(types);
    EXPECT_EQ(types->type, plat::REG_DWORD);
    // 7 is the sum of the error (1), warning (2) and information (4) event types.
    EXPECT_EQ(types->bytes, std::string("\x07\0\0\0", 4));

    // Registered already: nothing is written again.
    plat::SetRegistryFaultHook([](const std::string&, const std::string&) { return true; });
    // The hook fails whatever it is asked about, so a result of 1 shows that the existing key was
    // enough.
    EXPECT_EQ(ConfigureEventLogging(), 1);
    plat::SetRegistryFaultHook(nullptr);

    EXPECT_EQ(UnConfigureEventLogging(), 1);
    EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, kEventKey));
    // Only the source's own key may go; its parent is shared with the other system event sources.
    EXPECT_TRUE(KeyExists(plat::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System"));
    EXPECT_EQ(UnConfigureEventLogging(), 1);  // never registered
}

TEST_F(DriverServiceTest, FailedEventLogRegistrationLeavesNoHalfMadeKey) {
    struct Case {
        const char* name;
        bool imagePath;
        const char* failOn;
    } cases[] = {
        {"service without ImagePath", false, nullptr},
        {"message file not written", true, "EventMessageFile"},
        {"types not written", true, "TypesSupported"},
        {"key not created", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the service key as well as the event log key, so an ImagePath from an earlier row
        // cannot help the row that must do without one.
        plat::RegDeleteTree(plat::HKEY_LOCAL_MACHINE, "SYSTEM");
        if (c.imagePath) {
            ASSERT_EQ(WriteDriverFilenameToRegistry(kService, kDriverFile), 1);
        } else {
            CreateKey(plat::HKEY_LOCAL_MACHINE, kServiceKey);
        }
        if (c.failOn) {
            std::string failOn = c.failOn;
            plat::SetRegistryFaultHook([failOn](const std::string& path, const std::string& name) {
                return name == failOn && path.find("EventLog") != std::string::npos;
            });
        }
        EXPECT_EQ(ConfigureEventLogging(), 0);
        EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, kEventKey));
        // So the next call tries again instead of reporting success without the values.
        EXPECT_EQ(ConfigureEventLogging(), 0);
        plat::SetRegistryFaultHook(nullptr);
    }
    // With the fault gone and an ImagePath present, registration works, so the failures left
    // nothing behind that blocks it.
    ASSERT_EQ(WriteDriverFilenameToRegistry(kService, kDriverFile), 1);
    EXPECT_EQ(ConfigureEventLogging(), 1);
}

TEST_F(DriverServiceTest, RecentFileEntryOfTheMainProgramIsRemoved) {
    EXPECT_EQ(RemoveLumo32FromRegistry(), 0);  // no key
    CreateKey(plat::HKEY_CURRENT_USER, kRecentKey);
    EXPECT_EQ(RemoveLumo32FromRegistry(), 0);  // no File1
    SetText(plat::HKEY_CURRENT_USER, kRecentKey, "File1", "c:\\vrn32\\a.cfg");
    SetText(plat::HKEY_CURRENT_USER, kRecentKey, "File2", "c:\\vrn32\\b.cfg");
    EXPECT_EQ(RemoveLumo32FromRegistry(), 1);
    EXPECT_FALSE(Value(plat::HKEY_CURRENT_USER, kRecentKey, "File1"));
    EXPECT_TRUE(Value(plat::HKEY_CURRENT_USER, kRecentKey, "File2"));
    // The list belongs to the current user, and the removal must not create the same path under
    // the machine root.
    EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, kRecentKey));
}

TEST_F(DriverServiceTest, OldUsbUnitsAreRemovedFromTheEnumeration) {
    EXPECT_EQ(RemoveUsbDriverFromRegistry(), 0);  // no USB key
    CreateKey(plat::HKEY_LOCAL_MACHINE, std::string(kUsbKey) + "\\Vid_1234&Pid_0001\\6&2");
    // An existing USB key is enough for success, even with no unit to delete; 0 is kept for the
    // case where the USB key itself is missing.
    EXPECT_EQ(RemoveUsbDriverFromRegistry(), 1);  // neither old unit there
    // One unit has keys nested two levels below it and the other carries a value, so deleting has
    // to take whole trees. The unrelated unit must survive with its subkey.
    CreateKey(plat::HKEY_LOCAL_MACHINE, std::string(kUsbKey) + "\\VID_0547&PID_1002\\5&1\\Device Parameters");
    SetText(plat::HKEY_LOCAL_MACHINE, std::string(kUsbKey) + "\\Vid_0547&Pid_2235", "Service", "ezusb");
    EXPECT_EQ(RemoveUsbDriverFromRegistry(), 1);
    EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, std::string(kUsbKey) + "\\Vid_0547&Pid_1002"));
    EXPECT_FALSE(KeyExists(plat::HKEY_LOCAL_MACHINE, std::string(kUsbKey) + "\\Vid_0547&Pid_2235"));
    EXPECT_TRUE(KeyExists(plat::HKEY_LOCAL_MACHINE, std::string(kUsbKey) + "\\Vid_1234&Pid_0001\\6&2"));
}

}  // namespace
}  // namespace vrnreg::testing
