#include "plat/Home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace plat {

std::string LumoHome() {
    std::string home;
    if (const char* env = std::getenv("LUMO_HOME"); env && *env) {
        home = env;
    } else {
        const char* user = std::getenv("HOME");
        if (!user || !*user) {
            const passwd* pw = getpwuid(getuid());
            user = pw ? pw->pw_dir : "/tmp";
        }
        home = std::string(user) + "/.local/share/lumo";
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    return home;
}

std::string HomePath(const std::string& relative) {
    if (relative.empty()) return LumoHome();
    return LumoHome() + "/" + relative;
}

}  // namespace plat
