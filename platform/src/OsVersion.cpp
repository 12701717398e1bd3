/*
 * Reports a configured operating system version: one set through SetOsVersionForTest comes first,
 * then a well-formed LUMO_OS_VERSION environment variable, then the defaults of OsVersionInfo.
 */
#include "plat/OsVersion.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace plat {

namespace {

std::mutex& OverrideMutex() {
    static std::mutex m;
    return m;
}

std::optional<OsVersionInfo>& Override() {
    static std::optional<OsVersionInfo> version;
    return version;
}

// Takes leading digits off text; on failure neither text nor value changes. Checking after each
// digit keeps v within 64 bits, so 4294967295 passes and 4294967296 is refused.
bool ReadNumber(std::string_view& text, DWORD* value) {
    size_t digits = 0;
    uint64_t v = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        v = v * 10 + static_cast<uint64_t>(text[digits] - '0');
        if (v > 0xffffffffu) return false;
        ++digits;
    }
    if (digits == 0) return false;
    *value = static_cast<DWORD>(v);
    text.remove_prefix(digits);
    return true;
}

// "<platform>.<major>.<minor>", all decimal; anything else is not a version.
std::optional<OsVersionInfo> ParseVersion(std::string_view text) {
    OsVersionInfo info;
    if (!ReadNumber(text, &info.platformId) || !text.starts_with('.')) return {};
    text.remove_prefix(1);
    if (!ReadNumber(text, &info.majorVersion) || !text.starts_with('.')) return {};
    text.remove_prefix(1);
    if (!ReadNumber(text, &info.minorVersion) || !text.empty()) return {};
    return info;
}

}  // namespace

OsVersionInfo GetOsVersion() {
    {
        // The copy is made under the lock. Passing an empty optional to SetOsVersionForTest lifts
        // the override.
        std::lock_guard lock(OverrideMutex());
        if (Override()) return *Override();
    }
    if (const char* env = std::getenv("LUMO_OS_VERSION")) {
        if (std::optional<OsVersionInfo> parsed = ParseVersion(env)) return *parsed;
    }
    return OsVersionInfo{};
}

void SetOsVersionForTest(std::optional<OsVersionInfo> version) {
    std::lock_guard lock(OverrideMutex());
    Override() = version;
}

}  // namespace plat
