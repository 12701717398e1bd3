/*
 * Turns the reported OS version into one small number, kept in an atomic that the other functions
 * read; it stays 0 until UpdateOsKind runs.
 */
#include "OsKind.h"

#include <atomic>

namespace vrnreg {

namespace {
std::atomic<int> osKind{0};
}

int OsKindOf(const plat::OsVersionInfo& v) {
    if (!v.extendedQueryOk && !v.plainQueryOk) return 0;
    if (v.platformId == plat::VER_PLATFORM_WIN32_WINDOWS) {
        // Versions up to 4.0 give 2 and later ones, such as 4.10, give 3.
        return (v.majorVersion < 4 || (v.majorVersion == 4 && v.minorVersion == 0)) ? 2 : 3;
    }
    if (v.platformId == plat::VER_PLATFORM_WIN32_NT) {
        // The result is at least 4, above the limit in HasKernelServices; version 10 gives 10.
        return v.majorVersion <= 4 ? 4 : static_cast<int>(v.majorVersion);
    }
    return 1;
}

void UpdateOsKind() {
    osKind = OsKindOf(plat::GetOsVersion());
}

int CurrentOsKind() {
    return osKind;
}

bool HasKernelServices() {
    return osKind > 3;
}

}  // namespace vrnreg
