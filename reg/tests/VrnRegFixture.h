/*
 * Lets tests seed and inspect the registry through the platform calls, so the library under test
 * is not used to check itself. AttachOn sets a simulated Windows version and then runs the attach
 * entry, and the destructor puts both the version and the fault hook back. Tests derive from the
 * class or use it directly.
 */
#pragma once
// A fresh data root per test, and direct access to the store for setting up and checking values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TempHome.h"
#include "VrnReg.h"
#include "plat/OsVersion.h"
#include "plat/Registry.h"

extern "C" plat::BOOL DllMain(void* module, plat::DWORD reason, void* reserved);

namespace vrnreg::testing {

constexpr char kService[] = "VarnelDrv";
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv";

// Holds the bytes as stored, so text normally includes its terminating NUL.
struct StoredValue {
    plat::DWORD type = 0;
    std::string bytes;
};

class VrnRegTest : public ::testing::Test {
  protected:
    // The version is reset before the attach, so the library returns to the default kind and the
    // next test does not inherit this one's. This body runs while home_ still exists.
    ~VrnRegTest() override {
        plat::SetRegistryFaultHook(nullptr);
        plat::SetOsVersionForTest(std::nullopt);
        DllMain(nullptr, plat::DLL_PROCESS_ATTACH, nullptr);
    }

    // Missing keys along the path are created. A failed ASSERT leaves only this helper, not the
    // calling test, and it requires a void return type.
    static void SetValue(plat::HKEY root, const std::string& path, const char* name, plat::DWORD type,
                         const std::string& bytes) {
        plat::HKEY key = nullptr;
        ASSERT_EQ(plat::RegCreateKeyEx(root, path.c_str(), 0, plat::KEY_ALL_ACCESS, &key, nullptr),
                  plat::ERROR_SUCCESS);
        ASSERT_EQ(plat::RegSetValueEx(key, name, type, bytes.data(), static_cast<plat::DWORD>(bytes.size())),
                  plat::ERROR_SUCCESS);
        plat::RegCloseKey(key);
    }
    // Registry text is stored with its terminator, so the NUL is appended to become part of the
    // counted size.
    static void SetText(plat::HKEY root, const std::string& path, const char* name, const std::string& text) {
        SetValue(root, path, name, plat::REG_SZ, text + '\0');
    }
    static void SetDword(plat::HKEY root, const std::string& path, const char* name, plat::DWORD value) {
        SetValue(root, path, name, plat::REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4));
    }
    static void CreateKey(plat::HKEY root, const std::string& path) {
        plat::HKEY key = nullptr;
        ASSERT_EQ(plat::RegCreateKeyEx(root, path.c_str(), 0, plat::KEY_ALL_ACCESS, &key, nullptr),
                  plat::ERROR_SUCCESS);
        plat::RegCloseKey(key);
    }
    // Whatever the reason for a failed open, it counts as absent.
    static bool KeyExists(plat::HKEY root, const std::string& path) {
        plat::HKEY key = nullptr;
        if (plat::RegOpenKeyEx(root, path.c_str(), 0, plat::KEY_READ, &key) != plat::ERROR_SUCCESS)
            return false;
        plat::RegCloseKey(key);
        return true;
    }
    // The first query, without a buffer, obtains the size; the second fetches the data. A missing
    // key or value gives an empty optional.
    static std::optional<StoredValue> Value(plat::HKEY root, const std::string& path, const char* name) {
        plat::HKEY key = nullptr;
        if (plat::RegOpenKeyEx(root, path.c_str(), 0, plat::KEY_READ, &key) != plat::ERROR_SUCCESS) return {};
        StoredValue v;
        plat::DWORD size = 0;
        std::optional<StoredValue> result;
        if (plat::RegQueryValueEx(key, name, &v.type, nullptr, &size) == plat::ERROR_SUCCESS) {
            v.bytes.resize(size);
            if (plat::RegQueryValueEx(key, name, &v.type, v.bytes.data(), &size) == plat::ERROR_SUCCESS)
                result = v;
        }
        plat::RegCloseKey(key);
        return result;
    }
    // Chooses the operating system and runs the library's attach entry as the system would.
    static void AttachOn(plat::DWORD platform, plat::DWORD major, plat::DWORD minor, bool queryOk = true) {
        plat::OsVersionInfo v;
        v.platformId = platform;
        v.majorVersion = major;
        v.minorVersion = minor;
        v.extendedQueryOk = queryOk;
        v.plainQueryOk = queryOk;
        plat::SetOsVersionForTest(v);
        DllMain(nullptr, plat::DLL_PROCESS_ATTACH, nullptr);
    }

    plat::testing::TempHome home_;
};

}  // namespace vrnreg::testing
