/*
 * Reports the computer name, the user name and the version text; a name that cannot be found comes
 * back empty.
 */
#include "plat/Host.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace plat {

std::string ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, so a name cut short still ends.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string UserName() {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit.
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        return found->pw_name;
    }
    // Containers often run with a user id that has no passwd entry.
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return {};
}

std::string VersionText() {
    return LUMO_VERSION_TEXT;
}

}  // namespace plat
