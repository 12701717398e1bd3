#pragma once
// A fresh data root and a chosen Windows version for one test, with the registry and service store read
// back directly.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TempHome.h"
#include "plat/OsVersion.h"
#include "plat/Types.h"

inline constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv";
inline constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters";

class InstallTest : public ::testing::Test {
  protected:
    ~InstallTest() override;
    // Sets the version every later query (ours and VrnReg's) sees; returns the installer's OS code.
    int UseWindows(plat::DWORD platformId, plat::DWORD major, plat::DWORD minor);

    static std::optional<plat::DWORD> Dword(const std::string& key, const char* name);
    static std::optional<std::string> Text(const std::string& key, const char* name);
    // Every byte a value holds, its terminator included.
    static std::optional<std::string> StoredBytes(const std::string& key, const char* name);
    static bool KeyExists(const std::string& key);
    static bool ServiceExists();
    static bool ServiceRunning();

    plat::testing::TempHome home;
};
