/*
 * Folds the platform's version record into one small number, with 0 kept for a failed query, which
 * is also what g_OsVersionCode holds until it is set.
 */
#include "OsVersionCode.h"

#include <algorithm>

#include "plat/OsVersion.h"

int g_OsVersionCode = 0;

int GetOsVersionCode() {
    plat::OsVersionInfo info = plat::GetOsVersion();
    // The extended record first, the plain one when that fails.
    if (!info.extendedQueryOk && !info.plainQueryOk) return 0;
    switch (info.platformId) {
        case plat::VER_PLATFORM_WIN32_WINDOWS:
            return info.majorVersion == 4 && info.minorVersion == 0 ? 2 : 3;
        case plat::VER_PLATFORM_WIN32_NT:
            // The floor keeps NT results clear of codes 0 to 3: major version 3 gives 4, while 10
            // stays 10.
            return std::max<int>(static_cast<int>(info.majorVersion), 4);
        default:
            return 1;
    }
}
