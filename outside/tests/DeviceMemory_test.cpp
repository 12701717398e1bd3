/*
 * Exercises a block of memory that several processes share, through calls that copy it out and in
 * whole, read one word of it or hold its lock. The first read in a new home creates the block and
 * fills it from the registry, so a test writes its registry keys before that. Changes follow a
 * get, change and set pattern, and forked children play the part of other processes. The block
 * outlives its users, so tests discard it when they are done.
 */
#include "vrndevicemem.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "TempHome.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/ServiceManager.h"

namespace {

// The destructor body runs before home_ is destroyed, so the block is discarded while the home it
// belongs to still exists.
class DeviceMemory : public ::testing::Test {
  protected:
    ~DeviceMemory() override { VRNDEV_Discard(); }
    plat::testing::TempHome home_;
};

// Copies the bytes instead of casting the pointer, because some tests read at offsets that are not
// multiples of four.
int32_t IntAt(const std::vector<uint8_t>& b, size_t offset) {
    int32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

void SetDword(plat::HKEY key, const char* name, plat::DWORD v) {
    plat::RegSetValueEx(key, name, plat::REG_DWORD, &v, 4);
}

TEST_F(DeviceMemory, FirstAttachFillsTheBlockFromTheRegistryStore) {
    plat::HKEY service = nullptr, dev1 = nullptr, params = nullptr;
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv",
                                   0, plat::KEY_ALL_ACCESS, &service, nullptr),
              plat::ERROR_SUCCESS);
    const char image[] = "c:\\vrn32\\Device0\\varneldrv.sys";
    // The size includes the closing zero, as registry strings are stored with it; for "SN77" below
    // that makes 5.
    plat::RegSetValueEx(service, "ImagePath", plat::REG_EXPAND_SZ, image, sizeof image);
    ASSERT_EQ(plat::RegCreateKeyEx(service, "Parameters", 0, plat::KEY_ALL_ACCESS, &params, nullptr),
              plat::ERROR_SUCCESS);
    // Two devices are announced but only Device1 gets a key. Device 0 must then show kind -1 in
    // the block instead of a kind that looks valid.
    SetDword(params, "DeviceCount", 2);
    ASSERT_EQ(plat::RegCreateKeyEx(params, "Device1", 0, plat::KEY_ALL_ACCESS, &dev1, nullptr),
              plat::ERROR_SUCCESS);
    SetDword(dev1, "InterfaceType", 4);
    plat::RegSetValueEx(dev1, "SerialNo", plat::REG_SZ, "SN77", 5);
    plat::RegCloseKey(dev1);
    plat::RegCloseKey(params);
    plat::RegCloseKey(service);

    std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
    VRNDEV_GetSharedMem(block.data());
    EXPECT_STREQ(reinterpret_cast<char*>(block.data() + kDmbDriverPathOffset), image);
    EXPECT_EQ(IntAt(block, kDmbUnitCountOffset), 2);
    // The kinds are 32-bit values in device order, so device 1 is 4 bytes in. The serial numbers
    // lie in slots of kDmbSerialBytes each.
    EXPECT_EQ(IntAt(block, kDmbDeviceKindsOffset + 4), 4);
    EXPECT_EQ(IntAt(block, kDmbDeviceKindsOffset), -1);
    EXPECT_STREQ(reinterpret_cast<char*>(block.data() + kDmbSerialsOffset + kDmbSerialBytes), "SN77");
    EXPECT_EQ(IntAt(block, kDmbRunningWordsOffset + 4), 0);
}

// The installer re-installs device 1 as a USB unit with another serial after the block was made.
void ReinstallDevice1(plat::DWORD kind, const char* serial) {
    // Creates the key on the first call and opens it on later ones, so the values below replace
    // the earlier ones.
    plat::HKEY dev = nullptr;
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE,
                                   "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters\\Device1", 0,
                                   plat::KEY_ALL_ACCESS, &dev, nullptr),
              plat::ERROR_SUCCESS);
    SetDword(dev, "InterfaceType", kind);
    plat::RegSetValueEx(dev, "SerialNo", plat::REG_SZ, serial,
                        static_cast<plat::DWORD>(std::strlen(serial) + 1));
    plat::RegCloseKey(dev);
}

// A nonzero running word marks a copy of the driver as using that device. The whole block is read,
// changed and written back without the lock, which is enough where no other process is at work.
void SetRunningWord(int device, int32_t value) {
    std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
    VRNDEV_GetSharedMem(block.data());
    std::memcpy(block.data() + kDmbRunningWordsOffset + 4 * device, &value, 4);
    VRNDEV_SetSharedMem(block.data());
}

bool RestartBoardService() {
    plat::SC_HANDLE manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    plat::SC_HANDLE service = plat::OpenService(manager, "VarnelDrv", plat::SERVICE_ALL_ACCESS);
    // The service is created the first time and only opened after that. On the first run the stop
    // below finds nothing to stop, so its result is ignored and only the start decides the
    // outcome.
    if (!service)
        service = plat::CreateService(manager, "VarnelDrv", "VarnelDrv Varnel", plat::SERVICE_ALL_ACCESS,
                                      plat::SERVICE_KERNEL_DRIVER, plat::SERVICE_AUTO_START,
                                      plat::SERVICE_ERROR_NORMAL, "c:\\vrn32\\VarnelDrv.sys");
    plat::SERVICE_STATUS status;
    plat::ControlService(service, plat::SERVICE_CONTROL_STOP, &status);
    const bool started = plat::StartService(service, 0, nullptr) != 0;
    plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
    return started;
}

// The table of installed devices follows the registry once the board service is started again, or when no
// copy holds the block; a copy in use keeps the table it attached with until then.
TEST_F(DeviceMemory, TheInstalledDevicesAreReadAgainAfterTheServiceRestartsOrWhenNoCopyRuns) {
    const struct {
        const char* name;
        bool restartService;
    } cases[] = {{"service restarted while a copy runs", true}, {"no copy running", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RestartBoardService());
        ReinstallDevice1(0, "PORT1");
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        VRNDEV_GetSharedMem(block.data());
        ASSERT_EQ(IntAt(block, kDmbDeviceKindsOffset + 4), 0);
        // From here a copy counts as running, so the table must stay as it was when device 1
        // changes.
        SetRunningWord(0, 1);

        ReinstallDevice1(4, "NET2");
        VRNDEV_GetSharedMem(block.data());
        EXPECT_EQ(IntAt(block, kDmbDeviceKindsOffset + 4), 0) << "a copy in use saw the table change";
        // Each case lifts one condition only. After the restart the running word is still 1, so
        // the restart alone must bring the new table; in the other case the service is left alone
        // and the word goes back to 0.
        if (c.restartService) {
            ASSERT_TRUE(RestartBoardService());
        } else {
            SetRunningWord(0, 0);
        }
        VRNDEV_GetSharedMem(block.data());
        EXPECT_EQ(IntAt(block, kDmbDeviceKindsOffset + 4), 4);
        EXPECT_STREQ(reinterpret_cast<char*>(block.data() + kDmbSerialsOffset + kDmbSerialBytes), "NET2");
        // Clears the word and drops the block, so the next case starts without a trace of this
        // one.
        SetRunningWord(0, 0);
        VRNDEV_Discard();
    }
}

TEST_F(DeviceMemory, LoadsByNameWithItsEntryPoints) {
    plat::HMODULE m = plat::LoadLibrary("VrnDeviceMem");
    ASSERT_NE(m, nullptr) << plat::LastLoadError();
    for (const char* name : {"VRNDEV_GetSharedMem", "VRNDEV_SetSharedMem", "VRNDEV_Lock", "VRNDEV_Unlock",
                             "VRNDEV_GetSharedWord"})
        EXPECT_NE(plat::GetProcAddress(m, name), nullptr) << name;
    plat::FreeLibrary(m);
}

// Two processes change their own running words at the same time by get-change-set, with the lock held
// across it, and without it as the driver's attach and detach do.
class TwoProcesses : public DeviceMemory, public ::testing::WithParamInterface<bool> {};

// Two children each add 1 to their own word 300 times, writing back the whole block. Without the
// lock, one child's copy can hold an outdated value of the other's word, so the full counts are
// reached only if a set does not put such old values back.
TEST_P(TwoProcesses, AttachingAtOnceKeepTheirWords) {
    constexpr int kRounds = 300;
    const bool useLock = GetParam();
    auto work = [&](int device) {
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        for (int i = 0; i < kRounds; ++i) {
            // A failed lock ends the child with status 1, which the parent reports through the
            // exit status.
            if (useLock && !VRNDEV_Lock()) return 1;
            VRNDEV_GetSharedMem(block.data());
            int32_t v = IntAt(block, kDmbRunningWordsOffset + 4 * device) + 1;
            std::memcpy(block.data() + kDmbRunningWordsOffset + 4 * device, &v, 4);
            usleep(50);  // widen the window a lost update would need
            VRNDEV_SetSharedMem(block.data());
            if (useLock) VRNDEV_Unlock();
        }
        return 0;
    };
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        // _exit skips the test framework and the fixture's destructor in the child. That
        // destructor would discard the block while the other child and the parent still need it.
        if (children[c] == 0) _exit(work(c == 0 ? 3 : 11));
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
    VRNDEV_GetSharedMem(block.data());
    // Device 3 has its word at 4 * 3 = 12 and device 11 at 4 * 11 = 44. Both start from 0 in a new
    // block, so each must hold exactly 300.
    EXPECT_EQ(IntAt(block, kDmbRunningWordsOffset + 12), kRounds);
    EXPECT_EQ(IntAt(block, kDmbRunningWordsOffset + 44), kRounds);
}

INSTANTIATE_TEST_SUITE_P(Lock, TwoProcesses, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Locked" : "Unlocked"; });

// The single-word read gives what the whole-block read gives at that offset, for a word written by this
// process or by another one, up to the block's last word.
TEST_F(DeviceMemory, OneWordReadsAsTheWholeBlockHoldsIt) {
    constexpr size_t kDeviceFlags = 344;
    const struct {
        const char* name;
        uint32_t offset;
        uint32_t value;
        bool otherProcess;
    } cases[] = {
        {"first word", 0, 0x01020304u, false},
        {"a device's flags", kDeviceFlags + 4 * 11, 0x08u, false},
        {"a running word set elsewhere", kDmbRunningWordsOffset + 4 * 3, 1u, true},
        {"unaligned", kDmbUnitCountOffset + 1, 0xA5A5A5A5u, false},
        {"last word", kDeviceMemoryBlockBytes - 4, 0xFFFFFFFEu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto write = [&] {
            std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
            VRNDEV_GetSharedMem(block.data());
            std::memcpy(block.data() + c.offset, &c.value, 4);
            VRNDEV_SetSharedMem(block.data());
        };
        // The child writes and ends, and the parent waits for it before reading. The value can
        // then have come only through the shared memory, since the child's own variables are
        // separate copies.
        if (c.otherProcess) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                write();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            write();
        }
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        VRNDEV_GetSharedMem(block.data());
        uint32_t word = 0;
        EXPECT_EQ(VRNDEV_GetSharedWord(c.offset, &word), 1);
        EXPECT_EQ(word, c.value);
        EXPECT_EQ(word, uint32_t(IntAt(block, c.offset)));
    }
}

TEST_F(DeviceMemory, AWordOutsideTheBlockIsRefused) {
    // Block size minus 3 leaves one byte of the word outside. UINT32_MAX - 1 plus 4 wraps round to
    // 2 in 32 bits, so a check that simply adds the word's size would let it pass.
    for (const uint32_t offset : {uint32_t(kDeviceMemoryBlockBytes - 3), uint32_t(kDeviceMemoryBlockBytes),
                                  UINT32_MAX - 1}) {
        SCOPED_TRACE(offset);
        // Starts at 7 to show that a refused read sets the word to 0 and does not leave the old
        // value standing.
        uint32_t word = 7;
        EXPECT_EQ(VRNDEV_GetSharedWord(offset, &word), 0);
        EXPECT_EQ(word, 0u);
    }
    EXPECT_EQ(VRNDEV_GetSharedWord(0, nullptr), 0);
}

TEST_F(DeviceMemory, NullBuffersAreIgnored) {
    VRNDEV_GetSharedMem(nullptr);
    VRNDEV_SetSharedMem(nullptr);
    // The lock counts its holder's calls: the same thread may take it twice and has to give it
    // back twice.
    EXPECT_EQ(VRNDEV_Lock(), 1);
    EXPECT_EQ(VRNDEV_Lock(), 1);  // taken again by the same thread
    VRNDEV_Unlock();
    VRNDEV_Unlock();
    VRNDEV_Unlock();  // one too many does nothing
}

}  // namespace

namespace {

TEST(DeviceMemoryHygiene, BlocksOfRemovedHomesAreClearedWhenABlockIsCreated) {
    std::string leftover;
    {
        plat::testing::TempHome gone;
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        VRNDEV_GetSharedMem(block.data());
        // The block's name is built from a hash of the home's path, so it has to be worked out
        // while the home object is still there.
        leftover = "/dev/shm/lumo-vrndev-" + std::to_string(std::hash<std::string>{}(gone.path()));
        ASSERT_TRUE(std::filesystem::exists(leftover));
    }  // the home goes, its block stays
    plat::testing::TempHome next;
    std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
    // Creating the block for the new home is what clears away blocks whose home is gone. This test
    // has no fixture, so it discards its own block at the end.
    VRNDEV_GetSharedMem(block.data());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    VRNDEV_Discard();
}

}  // namespace
