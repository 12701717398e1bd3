/*
 * Loads, queries and frees shared libraries on Linux through Windows-style module calls, and
 * checks handles, paths, versions and error codes. A probe library built for these tests counts
 * its attaches and keeps a small counter, so a test can tell a shared module from a fresh copy by
 * calling into it. Several tests load the same probe, so each successful load must be matched by a
 * FreeLibrary: when tests share a process, a leftover reference keeps old state alive and breaks
 * the checks on unmapping.
 */
#include "plat/Module.h"
#include "plat/VersionResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "TempHome.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using testing::ReadTextFile;
using testing::TempHome;
using testing::WriteTextFile;

// An error gives an empty string instead of an exception, because the error_code overload of
// canonical then returns an empty path.
std::string RealPath(const std::string& path) {
    std::error_code ec;
    return fs::canonical(path, ec).string();
}

// A mapping's line ends in the path of its file, so the leading slash and the closing newline pin
// the match to the whole file name and keep longer names from counting.
bool IsMapped(const std::string& fileName) {
    return ReadTextFile("/proc/self/maps").find("/" + fileName + "\n") != std::string::npos;
}

// A return value equal to the buffer size means the name was cut, so that case gives an empty
// string, not a shortened path. A failed call returns 0 and gives an empty string too.
std::string FileNameOf(HMODULE module) {
    char buffer[PATH_MAX];
    DWORD n = GetModuleFileName(module, buffer, sizeof buffer);
    return std::string(buffer, n < sizeof buffer ? n : 0);
}

// Puts a copy of the built probe library at `path`.
void CopyProbe(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(LOADER_PROBE_FILE, path, fs::copy_options::overwrite_existing);
}

// Changes a variable, or removes it when `value` is null, until the end of the scope. The name is
// kept as a pointer and used again in the destructor, so it must outlive the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before the change, since setenv and unsetenv may invalidate the text getenv
        // returned. An empty optional means the variable was unset, which differs from being set
        // to empty text.
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// The mapping takes what follows the last slash of either kind, drops a .dll ending whatever its
// case, and adds lib and .so. A finished shared object name stays as it is, and another ending
// such as .fit counts as part of the name. When nothing is left, the result is empty.
TEST(MapLibraryName, MapsWindowsNamesToSharedObjects) {
    struct Case {
        const char* windows;
        const char* mapped;
    };
    const Case cases[] = {
        {"VRN32.DLL", "libVRN32.so"},
        {"VrnDeviceMem", "libVrnDeviceMem.so"},
        {"paddle.Dll", "libpaddle.so"},
        {"c:\\vrn32\\Device3\\VRN32.dll", "libVRN32.so"},
        {"/opt/lumo/Device3/NIDAQ32.DLL", "libNIDAQ32.so"},
        {"libVrnReg.so", "libVrnReg.so"},
        {"curve.fit", "libcurve.fit.so"},
        {".dll", ""},
        {"", ""},
        {"c:\\vrn32\\", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MapLibraryName(c.windows), c.mapped) << c.windows;
}

TEST(LoadLibrary, FindsABareNameIgnoringCaseBesideThePlatformLibrary) {
    HMODULE module = LoadLibrary("LOADERPROBE.DLL");
    ASSERT_NE(module, nullptr) << LastLoadError();
    EXPECT_EQ(FileNameOf(module), RealPath(LOADER_PROBE_FILE));
    EXPECT_EQ(GetProc<int (*)()>(module, "ProbeAttaches")(), 1);
    // DllMain got the module handle, and the library finds itself from its own address.
    EXPECT_EQ(GetProc<void* (*)()>(module, "ProbeAttachedAs")(), module);
    EXPECT_EQ(GetProc<void* (*)()>(module, "ProbeOwnModule")(), module);
    EXPECT_EQ(GetProc<const char* (*)()>(module, "ProbeAttachedFrom")(), FileNameOf(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(IsMapped("libLoaderProbe.so"));
}

TEST(LoadLibrary, CountsReferencesAndDetachesOnTheLastFree) {
    HMODULE first = LoadLibrary("loaderprobe");
    ASSERT_NE(first, nullptr) << LastLoadError();
    HMODULE second = LoadLibrary("LoaderProbe.dll");
    EXPECT_EQ(second, first);
    // The counter lives in the test because it is read after the library has been unloaded. The
    // probe adds to it through this address on detach, so it must outlive the last FreeLibrary.
    int detaches = 0;
    GetProc<void (*)(int*)>(first, "ProbeCountDetachesIn")(&detaches);
    auto bump = GetProc<int (*)()>(first, "ProbeBump");
    EXPECT_EQ(bump(), 1);
    EXPECT_EQ(GetProc<int (*)()>(first, "ProbeAttaches")(), 1);

    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(detaches, 0);
    EXPECT_EQ(bump(), 2);  // still loaded, state kept
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(detaches, 1);
    EXPECT_FALSE(IsMapped("libLoaderProbe.so"));

    // Cleared so that the code checked next comes from the failing call. The handle is stale by
    // now: its last reference is gone.
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    HMODULE again = LoadLibrary("LoaderProbe");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetProc<int (*)()>(again, "ProbeBump")(), 1);  // a fresh copy of the library
    EXPECT_TRUE(FreeLibrary(again));
}

TEST(LoadLibrary, CopiesInTwoDeviceFoldersAreTwoModulesWithTheirOwnState) {
    TempHome home;
    const std::string device3 = home / "Device3";
    const std::string device12 = home / "c/vrn32/Device12";
    CopyProbe(device3 + "/libLoaderProbe.so");
    CopyProbe(device12 + "/libLoaderProbe.so");

    HMODULE a = LoadLibrary((device3 + "/LOADERPROBE.DLL").c_str());
    ASSERT_NE(a, nullptr) << LastLoadError();
    HMODULE b = LoadLibrary("C:\\VRN32\\DEVICE12\\LoaderProbe.dll");  // a stored Windows path
    ASSERT_NE(b, nullptr) << LastLoadError();
    ASSERT_NE(a, b);

    auto bumpA = GetProc<int (*)()>(a, "ProbeBump");
    auto bumpB = GetProc<int (*)()>(b, "ProbeBump");
    // Different addresses for one export show that the code is mapped twice; the counters below
    // then run apart, 3 in one module and 1 in the other.
    ASSERT_NE(bumpA, bumpB);
    bumpA();
    bumpA();
    EXPECT_EQ(bumpA(), 3);
    EXPECT_EQ(bumpB(), 1);
    EXPECT_EQ(GetProc<int (*)()>(a, "ProbeAttaches")(), 1);
    EXPECT_EQ(GetProc<int (*)()>(b, "ProbeAttaches")(), 1);

    auto folder = [](HMODULE m) {
        char buffer[PATH_MAX];
        int n = GetProc<int (*)(char*, int)>(m, "ProbeFolder")(buffer, sizeof buffer);
        return std::string(buffer, n);
    };
    EXPECT_EQ(folder(a), RealPath(device3));
    EXPECT_EQ(folder(b), RealPath(device12));
    EXPECT_EQ(FileNameOf(a), RealPath(device3 + "/libLoaderProbe.so"));
    EXPECT_EQ(FileNameOf(b), RealPath(device12 + "/libLoaderProbe.so"));

    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(bumpB(), 2);
    EXPECT_TRUE(FreeLibrary(b));
}

// A module's version is read from the module as loaded: a copy whose resource an update rewrote gives the new
// version, and a library without a resource gives none.
TEST(FileVersion, IsTheLoadedModulesOwnResource) {
    TempHome home;
    const std::string built = LUMO_VERSION_TEXT;
    std::string newer = built;
    // Each character but the commas turns into 9, so a text like 1,20,3 would become 9,99,9. The
    // length must stay the same, as a longer or shorter text would shift the bytes after it and
    // ruin the file offsets inside the library.
    for (char& c : newer)
        if (c != ',') c = '9';
    // The update: the same library with its resource's version text replaced in the file.
    const std::string updated = home / "Device0/libLoaderProbe.so";
    CopyProbe(updated);
    std::string bytes = ReadTextFile(updated);
    const std::string resource = std::string("LumoFileVersion=") + built;
    const size_t at = bytes.find(resource);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, resource.size(), std::string("LumoFileVersion=") + newer);
    WriteTextFile(updated, bytes);

    // The bare name finds the untouched probe and the path finds the rewritten copy, so the
    // version has to follow the handle and not the library's name.
    const struct {
        std::string library, version;
    } cases[] = {{"LoaderProbe", built}, {updated, newer}, {"vrnplat", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        HMODULE module = LoadLibrary(c.library.c_str());
        ASSERT_NE(module, nullptr) << LastLoadError();
        EXPECT_EQ(FileVersion(module), c.version);
        EXPECT_TRUE(FreeLibrary(module));
    }
    EXPECT_EQ(FileVersion(nullptr), "");
}

TEST(LoadLibrary, NameWithAFolderIsLookedUpInThatFolderOnly) {
    TempHome home;
    fs::create_directories(home / "empty");
    // The first two names end in a library that a bare name would find, so a fallback to the usual
    // folders would make them succeed. The last has no folder and is found nowhere.
    for (std::string name : {home / "empty/LoaderProbe.dll", std::string("c:\\nowhere\\LoaderProbe.dll"),
                             std::string("NoSuchLibrary.dll")}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(name.c_str()), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
        EXPECT_NE(LastLoadError().find(name), std::string::npos) << LastLoadError();
    }
}

TEST(LoadLibrary, SearchesLibraryPathFoldersAfterThePlatformFolder) {
    TempHome home;
    CopyProbe(home / "extra/libExtraProbe.so");
    {
        ScopedEnv env("LUMO_LIBRARY_PATH", nullptr);
        EXPECT_EQ(LoadLibrary("ExtraProbe.dll"), nullptr);
    }
    // Colons separate the folders; the one that does not exist and the empty entry must both be
    // passed over. The / binds tighter than the +, so the folder is joined first, and setenv
    // copies the text before the temporary string ends.
    ScopedEnv env("LUMO_LIBRARY_PATH", ("/nonexistent::" + home / "extra").c_str());
    HMODULE module = LoadLibrary("EXTRAPROBE.DLL");
    ASSERT_NE(module, nullptr) << LastLoadError();
    EXPECT_EQ(FileNameOf(module), RealPath(home / "extra/libExtraProbe.so"));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoadLibrary, RefusedAttachFailsTheLoadAndUnloads) {
    // The second round shows that a refused load leaves nothing behind: a remembered handle would
    // be returned in place of the same refusal.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SetLastError(0);
        EXPECT_EQ(LoadLibrary("LoaderProbeRefusing.dll"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
        EXPECT_NE(LastLoadError().find("LoaderProbeRefusing.dll"), std::string::npos) << LastLoadError();
        EXPECT_FALSE(IsMapped("libLoaderProbeRefusing.so"));
    }
}

TEST(LoadLibrary, BadInputFailsCleanly) {
    TempHome home;
    WriteTextFile(home / "libJunk.so", "not a shared object\n");
    fs::create_directories(home / "libFolder.so");
    struct Case {
        const char* name;
        LONG error;
    };
    const std::string junk = home / "Junk.dll";
    const std::string folder = home / "Folder.dll";
    // Null and empty names are refused as parameters, while a name that maps to no library counts
    // as not found. A file that is no shared object is a format error, and a folder with a
    // library's name is treated as absent.
    const Case cases[] = {
        {nullptr, ERROR_INVALID_PARAMETER},   {"", ERROR_INVALID_PARAMETER},
        {".dll", ERROR_MOD_NOT_FOUND},        {"c:\\vrn32\\", ERROR_MOD_NOT_FOUND},
        {junk.c_str(), ERROR_BAD_EXE_FORMAT}, {folder.c_str(), ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(c.name), nullptr) << (c.name ? c.name : "(null)");
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << (c.name ? c.name : "(null)");
    }

    int notAModule = 0;
    // A non-null address that LoadLibrary never returned, so comparing a handle with null is not
    // enough to reject it.
    HMODULE bogus = reinterpret_cast<HMODULE>(&notAModule);
    for (HMODULE m : {HMODULE{nullptr}, bogus}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(m, "ProbeBump"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GetProcAddressByOrdinal(m, 2), nullptr);
        EXPECT_FALSE(FreeLibrary(m));
    }
    char buffer[16];
    // Null is not tried here because for this call it stands for the program itself.
    EXPECT_EQ(GetModuleFileName(bogus, buffer, sizeof buffer), 0u);
    EXPECT_EQ(ModuleFromAddress(nullptr), nullptr);
    EXPECT_EQ(ModulePathOf(nullptr), "");
}

TEST(GetProcAddress, FindsStandardCallExportsOnlyByTheirDecoratedNames) {
    HMODULE module = LoadLibrary("LoaderProbe");
    ASSERT_NE(module, nullptr) << LastLoadError();
    struct Case {
        const char* name;
        bool found;
    };
    // The number after @ is the size of the arguments in bytes: two ints of 4 bytes give
    // _ProbeAdd@8, no arguments give @0. The bare name, another size, a missing size and trailing
    // characters must miss, with no near match accepted.
    const Case cases[] = {
        {"_ProbeAdd@8", true},
        {"_ProbeReset@0", true},
        {"ProbeBump", true},
        {"DllMain", true},
        {"ProbeAdd", false},
        {"ProbeReset", false},
        {"_ProbeAdd@4", false},
        {"_ProbeAdd@", false},
        {"_ProbeAdd@8x", false},
        {"_@8", false},
        {"", false},
        {nullptr, false},
        // A symbol of a library the probe depends on is not the probe's export.
        {"_ZN4plat12GetLastErrorEv", false},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        FARPROC proc = GetProcAddress(module, c.name);
        EXPECT_EQ(proc != nullptr, c.found) << (c.name ? c.name : "(null)");
        if (!c.found) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND))
                << (c.name ? c.name : "(null)");
        }
    }
    EXPECT_EQ(GetProc<int (*)(int, int)>(module, "_ProbeAdd@8")(2, 3), 5);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(GetProcAddressByOrdinal, BindsThroughTheLibrarysOrdinalTable) {
    HMODULE module = LoadLibrary("LoaderProbe");
    ASSERT_NE(module, nullptr) << LastLoadError();
    EXPECT_EQ(GetProcAddressByOrdinal(module, 2), GetProcAddress(module, "ProbeBump"));
    EXPECT_EQ(GetProcAddressByOrdinal(module, 3), GetProcAddress(module, "_ProbeReset@0"));
    auto bump = reinterpret_cast<int (*)()>(GetProcAddressByOrdinal(module, 2));
    ASSERT_NE(bump, nullptr);
    bump();
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddressByOrdinal(module, 3))(), 0);
    // 0 and 65535 are the ends of the 16-bit ordinal range; 1 and 7 lie inside it but are not in
    // the probe's table.
    for (unsigned missing : {0u, 1u, 7u, 65535u}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddressByOrdinal(module, missing), nullptr) << missing;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << missing;
    }
    EXPECT_TRUE(FreeLibrary(module));

    // A library without a table has no ordinals.
    HMODULE plat = LoadLibrary("vrnplat");
    ASSERT_NE(plat, nullptr) << LastLoadError();
    EXPECT_EQ(GetProcAddressByOrdinal(plat, 2), nullptr);
    // Gives back just the reference taken above; the test program itself uses this library, since
    // LoadLibrary lives in it.
    EXPECT_TRUE(FreeLibrary(plat));
}

TEST(GetModuleFileName, GivesTheProgramForNullAndCutsAShortBuffer) {
    const std::string program = RealPath("/proc/self/exe");
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(FileNameOf(nullptr), program);

    std::vector<char> exact(program.size() + 1, 'x');
    EXPECT_EQ(GetModuleFileName(nullptr, exact.data(), exact.size()), program.size());
    EXPECT_EQ(std::string(exact.data()), program);

    char shortBuffer[8];
    SetLastError(0);
    // Eight bytes hold seven characters and the terminator. The call returns the buffer size, not
    // the full length, and FileNameOf relies on that to notice a cut name.
    EXPECT_EQ(GetModuleFileName(nullptr, shortBuffer, sizeof shortBuffer), sizeof shortBuffer);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(shortBuffer), program.substr(0, 7));
    EXPECT_EQ(GetModuleFileName(nullptr, nullptr, 0), 0u);
}

TEST(ModulePathOf, NamesTheFileThatHoldsAnAddress) {
    EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&RealPath)), RealPath("/proc/self/exe"));
    const std::string plat = ModulePathOf(reinterpret_cast<const void*>(&LoadLibrary));
    EXPECT_EQ(fs::path(plat).filename(), "libvrnplat.so");
    EXPECT_EQ(fs::path(plat).parent_path(), fs::path(RealPath(LOADER_PROBE_FILE)).parent_path());
    // The folder bare names are found in, wherever the libraries were installed.
    EXPECT_EQ(fs::path(LibraryFolder()), fs::path(plat).parent_path());
    // Only libraries loaded through LoadLibrary are modules.
    EXPECT_EQ(ModuleFromAddress(reinterpret_cast<const void*>(&RealPath)), nullptr);
}

// Four threads each make 100 balanced loads and frees while `held` keeps one reference, so the
// count cannot reach zero and no load may attach the probe again.
TEST(LoadLibrary, LoadsAndFreesFromSeveralThreads) {
    HMODULE held = LoadLibrary("LoaderProbe");
    ASSERT_NE(held, nullptr) << LastLoadError();
    int detaches = 0;
    GetProc<void (*)(int*)>(held, "ProbeCountDetachesIn")(&detaches);
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                HMODULE m = LoadLibrary("LOADERPROBE.DLL");
                // A failed check skips the FreeLibrary after it, so a reference left behind would
                // make the final detach check fail as well.
                if (m != held || !GetProcAddress(m, "ProbeBump") || !FreeLibrary(m)) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(GetProc<int (*)()>(held, "ProbeAttaches")(), 1);
    EXPECT_EQ(detaches, 0);
    EXPECT_TRUE(FreeLibrary(held));
    EXPECT_EQ(detaches, 1);
}

}  // namespace
}  // namespace plat
