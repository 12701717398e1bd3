/*
 * Checks the library from the outside, as importing programs and several processes at once see it.
 * A table of expected ordinals, names and addresses is compared first with the library's own
 * ordinal table and dynamic symbols, then with what the loader returns by ordinal. Functions
 * obtained that way are also called, under a simulated Windows 95. The last test forks two writers
 * that fill separate device entries of one service, and the parent reads them all back once both
 * have ended.
 */
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "VrnRegFixture.h"
#include "plat/Module.h"

namespace vrnreg::testing {
namespace {

using plat::DWORD;

// The expected contract for importers: the ordinals run from 2 to 23 without a gap. The addresses
// come from the test program's own linkage, so comparing them also shows that the lookups reach
// the same loaded copy of the library. Changing an ordinal here means breaking programs that bind
// by number.
const std::map<unsigned, std::pair<const char*, void*>>& Exports() {
    static const std::map<unsigned, std::pair<const char*, void*>> exports = {
        {2, {"InstallDriver", reinterpret_cast<void*>(&InstallDriver)}},
        {3, {"RemoveDriver", reinterpret_cast<void*>(&RemoveDriver)}},
        {4, {"StartDriver", reinterpret_cast<void*>(&StartDriver)}},
        {5, {"StopDriver", reinterpret_cast<void*>(&StopDriver)}},
        {6, {"OpenDevice", reinterpret_cast<void*>(&OpenDevice)}},
        {7, {"WriteRegistryDeviceN", reinterpret_cast<void*>(&WriteRegistryDeviceN)}},
        {8, {"WriteRegistryParameters", reinterpret_cast<void*>(&WriteRegistryParameters)}},
        {9, {"ReadRegistryDeviceN", reinterpret_cast<void*>(&ReadRegistryDeviceN)}},
        {10, {"ReadRegistryParameters", reinterpret_cast<void*>(&ReadRegistryParameters)}},
        {11, {"ConvertHexStrToDword", reinterpret_cast<void*>(&ConvertHexStrToDword)}},
        {12, {"ReadDriverFilenameFromRegistry", reinterpret_cast<void*>(&ReadDriverFilenameFromRegistry)}},
        {13, {"ConfigurePCMCIA", reinterpret_cast<void*>(&ConfigurePCMCIA)}},
        {14, {"UnConfigurePCMCIA", reinterpret_cast<void*>(&UnConfigurePCMCIA)}},
        {15, {"ConfigureEventLogging", reinterpret_cast<void*>(&ConfigureEventLogging)}},
        {16, {"UnConfigureEventLogging", reinterpret_cast<void*>(&UnConfigureEventLogging)}},
        {17, {"WriteDriverFilenameToRegistry", reinterpret_cast<void*>(&WriteDriverFilenameToRegistry)}},
        {18, {"RemoveDriverFromRegistry", reinterpret_cast<void*>(&RemoveDriverFromRegistry)}},
        {19, {"RemoveLumo32FromRegistry", reinterpret_cast<void*>(&RemoveLumo32FromRegistry)}},
        {20, {"RemoveUsbDriverFromRegistry", reinterpret_cast<void*>(&RemoveUsbDriverFromRegistry)}},
        {21, {"GetDeviceDllPathFromRegistry", reinterpret_cast<void*>(&GetDeviceDllPathFromRegistry)}},
        {22, {"ReadArbitrary", reinterpret_cast<void*>(&ReadArbitrary)}},
        {23, {"WriteArbitrary", reinterpret_cast<void*>(&WriteArbitrary)}},
    };
    return exports;
}

TEST_F(VrnRegTest, OrdinalTableNamesEveryExport) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so this inspects
    // the copy the test is linked to and does not load another. The handle still counts as a
    // reference and is closed at the end.
    void* library = dlopen("libVrnReg.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    auto tableFn = reinterpret_cast<plat::OrdinalTableFn>(dlsym(library, "PlatOrdinalTable"));
    ASSERT_NE(tableFn, nullptr);
    std::map<unsigned, std::string> table;
    // An entry with a null name ends the table. emplace reports false for an ordinal already seen,
    // which catches duplicates that a plain assignment would hide.
    for (const plat::OrdinalEntry* e = tableFn(); e->name; ++e) {
        EXPECT_TRUE(table.emplace(e->ordinal, e->name).second) << "ordinal " << e->ordinal << " twice";
    }
    // Equal sizes together with the lookups below rule out extra entries. An ordinal missing from
    // the table yields an empty name there and fails the comparison.
    ASSERT_EQ(table.size(), Exports().size());
    for (const auto& [ordinal, export_] : Exports()) {
        EXPECT_EQ(table[ordinal], export_.first) << ordinal;
        EXPECT_EQ(dlsym(library, export_.first), export_.second) << export_.first;
    }
    // These two can be found by name, yet they have no ordinal, since the table was just shown to
    // match Exports().
    EXPECT_NE(dlsym(library, "DllMain"), nullptr);
    EXPECT_NE(dlsym(library, "GetOsKind"), nullptr);
    dlclose(library);
}

TEST_F(VrnRegTest, ImportersBindByOrdinalThroughTheLoader) {
    // Windows 95 when the loader attaches the library: the service functions must then do nothing.
    plat::OsVersionInfo win95;
    // The version has to be set before LoadLibrary, because the kind is settled when the library
    // is attached. Windows 4.0 on this platform is kind 2.
    win95.platformId = plat::VER_PLATFORM_WIN32_WINDOWS;
    win95.majorVersion = 4;
    win95.minorVersion = 0;
    plat::SetOsVersionForTest(win95);
    plat::HMODULE module = plat::LoadLibrary("VRNREG.DLL");
    ASSERT_NE(module, nullptr) << plat::LastLoadError();
    EXPECT_EQ(GetOsKind(), 2);

    for (const auto& [ordinal, export_] : Exports()) {
        EXPECT_EQ(reinterpret_cast<void*>(plat::GetProcAddressByOrdinal(module, ordinal)), export_.second)
            << ordinal;
    }
    // The numbers just below and just above the range must give null and not a neighbouring
    // function.
    EXPECT_EQ(plat::GetProcAddressByOrdinal(module, 1), nullptr);
    EXPECT_EQ(plat::GetProcAddressByOrdinal(module, 24), nullptr);

    using ConvertFn = DWORD (*)(const char*);
    using WriteParametersFn = int (*)(const char*, DWORD, DWORD, DWORD);
    using ReadParametersFn = int (*)(const char*, DWORD*, DWORD*, DWORD*);
    using InstallFn = int (*)(plat::SC_HANDLE, const char*, const char*, const char*);
    // A lookup by ordinal carries no type information, so the function types above must agree with
    // the real signatures; the compiler cannot check the casts.
    auto convert =
        reinterpret_cast<ConvertFn>(plat::GetProcAddressByOrdinal(module, kOrdConvertHexStrToDword));
    auto writeParameters = reinterpret_cast<WriteParametersFn>(
        plat::GetProcAddressByOrdinal(module, kOrdWriteRegistryParameters));
    auto readParameters =
        reinterpret_cast<ReadParametersFn>(plat::GetProcAddressByOrdinal(module, kOrdReadRegistryParameters));
    auto install = reinterpret_cast<InstallFn>(plat::GetProcAddressByOrdinal(module, kOrdInstallDriver));
    // All four pointers are tested before the first call, as calling a null one would end the
    // whole test program.
    ASSERT_TRUE(convert && writeParameters && readParameters && install);
    EXPECT_EQ(convert("3F0"), 0x3F0u);
    // The registry functions work on kind 2 as well; the service functions are the ones that do
    // nothing there.
    ASSERT_EQ(writeParameters(kService, 1, 524288, 0x10), 1);
    DWORD count = 0, pool = 0, flags = 0;
    ASSERT_EQ(readParameters(kService, &count, &pool, &flags), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(install(nullptr, kService, "x", "c:\\x.sys"), 1);  // kind 2: nothing done
    // Looks for the Type value and not for the service key, because the parameters written above
    // belong to the same service.
    EXPECT_FALSE(Value(plat::HKEY_LOCAL_MACHINE, kServiceKey, "Type"));
    EXPECT_TRUE(plat::FreeLibrary(module));
}

TEST_F(VrnRegTest, TwoProcessesWritingDeviceEntriesLoseNothing) {
    constexpr int kWriters = 2;
    constexpr unsigned kDevicesEach = 10;
    pid_t children[kWriters];
    // Both children are started before either is waited for, so their writes can overlap. An entry
    // lost by one process overwriting the other's work would show up in the parent's check.
    for (int w = 0; w < kWriters; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            int failures = 0;
            for (unsigned i = 0; i < kDevicesEach; ++i) {
                // The writers use separate numbers, 0 to 9 and 10 to 19. Writer 1 with i = 3 gets
                // n = 13, base 0x230, serial SN13 and an address ending in 1.3. The bases repeat
                // between writers, but n, the serial and the address do not.
                unsigned n = static_cast<unsigned>(w) * kDevicesEach + i;
                std::string serial = "SN" + std::to_string(n);
                // The comparison binds tighter than +=, so each call that does not return 1 adds
                // one failure.
                failures += WriteRegistryDeviceN(kService, n, 0x200 + 0x10 * i, n, 4096, 0, 0, 256, 4, 0,
                                                 serial.c_str()) != 1;
                // The whole 64 bytes are handed over below, so the buffer is zeroed first and
                // holds no leftover stack contents after the text.
                char address[64] = {};
                std::snprintf(address, sizeof address, "10.0.%u.%u", static_cast<unsigned>(w), i);
                const char* names[] = {"IPAddress"};
                const DWORD types[] = {kVrnRegSz};
                const void* data[] = {address};
                const DWORD sizes[] = {64};
                std::string subkey = "Parameters\\Device" + std::to_string(n);
                failures += WriteArbitrary(kService, subkey.c_str(), names, types, data, sizes, 1) != 1;
            }
            // The result travels in the exit status, as a failed expectation in the child would
            // not reach the parent. _exit also keeps the child from destroying the shared
            // temporary home.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    // Reading starts only after both writers have ended successfully, so a missing entry cannot be
    // one that was still to come.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (unsigned n = 0; n < kWriters * kDevicesEach; ++n) {
        SCOPED_TRACE(n);
        DWORD v[8] = {};
        char serial[kVrnRegSerialNoBytes] = "";
        ASSERT_EQ(
            ReadRegistryDeviceN(kService, n, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], serial),
            1);
        EXPECT_EQ(v[1], n);
        // n % 10 recovers the writer's own index: device 13 gives 3 and therefore 0x230.
        EXPECT_EQ(v[0], 0x200 + 0x10 * (n % kDevicesEach));
        EXPECT_EQ(std::string(serial), "SN" + std::to_string(n));
        // The preset differs from every address written, so a read that reports success without
        // filling the buffer is noticed.
        char address[64] = "0.0.0.0";
        const char* names[] = {"IPAddress"};
        DWORD types[] = {kVrnRegSz};
        void* data[] = {address};
        DWORD sizes[] = {64};
        std::string subkey = "Parameters\\Device" + std::to_string(n);
        ASSERT_EQ(ReadArbitrary(kService, subkey.c_str(), names, types, data, sizes, 1), 1);
        EXPECT_EQ(std::string(address),
                  "10.0." + std::to_string(n / kDevicesEach) + "." + std::to_string(n % kDevicesEach));
    }
}

}  // namespace
}  // namespace vrnreg::testing
