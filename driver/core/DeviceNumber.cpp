#include "vrn32/DeviceNumber.h"

#include <cstring>

namespace vrn32 {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int DeviceNumberFromPath(const char* path) {
    if (!path) return 0;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = !slash ? backslash : (!backslash ? slash : (slash > backslash ? slash : backslash));
    if (!last || last - path < 2) return 0;
    const char first = last[-2];
    const char second = last[-1];
    // Both characters when the first is a digit (as atoi reads them), else the second alone.
    int number = 0;
    if (IsDigit(first)) {
        number = IsDigit(second) ? (first - '0') * 10 + (second - '0') : first - '0';
    } else if (IsDigit(second)) {
        number = second - '0';
    }
    return (number >= 0 && number < kMaxDevices) ? number : 0;
}

}  // namespace vrn32
