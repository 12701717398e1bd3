#pragma once
// The operating-system version record that the libraries ask for at load time. Linux has none, so the
// record is configured: LUMO_OS_VERSION="<platform>.<major>.<minor>" (e.g. "2.5.1"), or set by a test.
#include <optional>

#include "plat/Types.h"

namespace plat {

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OsVersionInfo {
    bool extendedQueryOk = true;  // the query with the extended (156-byte) record succeeded
    bool plainQueryOk = true;     // the query with the plain (148-byte) record succeeded
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD majorVersion = 5;
    DWORD minorVersion = 1;
};

// What the system reports: a test override, else LUMO_OS_VERSION, else NT 5.1.
OsVersionInfo GetOsVersion();
void SetOsVersionForTest(std::optional<OsVersionInfo> version);

}  // namespace plat
