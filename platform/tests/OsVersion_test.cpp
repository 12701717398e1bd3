/*
 * Checks which Windows version the program is told it runs on. GetOsVersion uses an override set
 * by SetOsVersionForTest if there is one, and otherwise the LUMO_OS_VERSION variable, which is
 * looked at again on later calls. Both outlast a single test, so the fixture clears them.
 */
#include "plat/OsVersion.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace plat;

class OsVersionTest : public ::testing::Test {
  protected:
    // Runs even when an assertion ends the test early.
    ~OsVersionTest() override {
        SetOsVersionForTest(std::nullopt);
        unsetenv("LUMO_OS_VERSION");
    }
};

TEST_F(OsVersionTest, EnvironmentChoosesTheVersionAndBadTextGivesNt51) {
    // Text must be three numbers for platform, major and minor: 1.4.10 gives version 4.10. A bad
    // part discards the whole text, so 1.4 does not keep its 4.
    struct Case {
        const char* env;
        DWORD platform, major, minor;
    } cases[] = {
        {nullptr, VER_PLATFORM_WIN32_NT, 5, 1},        {"2.5.1", VER_PLATFORM_WIN32_NT, 5, 1},
        {"1.4.10", VER_PLATFORM_WIN32_WINDOWS, 4, 10}, {"0.3.1", VER_PLATFORM_WIN32s, 3, 1},
        {"2.10.0", VER_PLATFORM_WIN32_NT, 10, 0},      {"", VER_PLATFORM_WIN32_NT, 5, 1},
        {"1.4", VER_PLATFORM_WIN32_NT, 5, 1},          {"1.4.0.0", VER_PLATFORM_WIN32_NT, 5, 1},
        {"a.b.c", VER_PLATFORM_WIN32_NT, 5, 1},        {"1..0", VER_PLATFORM_WIN32_NT, 5, 1},
        {"-1.4.0", VER_PLATFORM_WIN32_NT, 5, 1},       {"1.4.99999999999", VER_PLATFORM_WIN32_NT, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env) {
            setenv("LUMO_OS_VERSION", c.env, 1);
        } else {
            unsetenv("LUMO_OS_VERSION");
        }
        OsVersionInfo v = GetOsVersion();
        EXPECT_EQ(v.platformId, c.platform);
        EXPECT_EQ(v.majorVersion, c.major);
        EXPECT_EQ(v.minorVersion, c.minor);
        EXPECT_TRUE(v.extendedQueryOk && v.plainQueryOk);
    }
}

TEST_F(OsVersionTest, TestOverrideWinsOverTheEnvironment) {
    setenv("LUMO_OS_VERSION", "1.4.0", 1);
    OsVersionInfo failed;
    failed.extendedQueryOk = false;
    failed.plainQueryOk = false;
    SetOsVersionForTest(failed);
    EXPECT_FALSE(GetOsVersion().extendedQueryOk);
    EXPECT_FALSE(GetOsVersion().plainQueryOk);
    SetOsVersionForTest(std::nullopt);
    EXPECT_EQ(GetOsVersion().platformId, VER_PLATFORM_WIN32_WINDOWS);
}

}  // namespace
