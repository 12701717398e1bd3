/*
 * Finds the data folder and the installed data files, and converts between full paths and names
 * relative to the data folder. LumoHome reads the environment anew on each call and the other home
 * functions build on it, so a changed variable takes effect at once. HomeRelativeName shortens a
 * path below the folder and FromHomeRelativeName extends it again; a path that lies elsewhere
 * passes through both unchanged.
 */
#include "plat/Home.h"

#include "plat/Module.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace plat {

std::string LumoHome() {
    std::string home;
    if (const char* env = std::getenv("LUMO_HOME"); env && *env) {
        home = env;
    } else {
        const char* user = std::getenv("HOME");
        // An empty HOME counts as unset; the passwd entry comes next, and /tmp when there is none.
        if (!user || !*user) {
            const passwd* pw = getpwuid(getuid());
            user = pw ? pw->pw_dir : "/tmp";
        }
        home = std::string(user) + "/.local/share/lumo";
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    std::error_code ec;
    // An error is dropped here; HomeNotWritable then meets it when it tries to make a file.
    std::filesystem::create_directories(home, ec);
    return home;
}

std::string HomePath(const std::string& relative) {
    if (relative.empty()) return LumoHome();
    return LumoHome() + "/" + relative;
}

namespace {

bool IsStoredWindowsName(const std::string& name) {
    return !name.empty() && (name.front() == '\\' || (name.size() >= 2 && name[1] == ':'));
}

// `path` below `root` (both whole, normalised): the part after the root, or nothing.
std::optional<std::string> RelativeBelow(const std::filesystem::path& root,
                                         const std::filesystem::path& path) {
    const std::string r = root.string(), p = path.string();
    // With the root /data/lumo, /data/lumo/x/y gives x/y, while /data/lumo2/x fails the slash test
    // and the root itself fails the length test. The length test also keeps the index in range.
    if (r.empty() || p.size() <= r.size() + 1 || p.compare(0, r.size(), r) != 0 || p[r.size()] != '/')
        return std::nullopt;
    return p.substr(r.size() + 1);
}

}  // namespace

std::string HomeRelativeName(const std::string& path) {
    if (path.empty() || IsStoredWindowsName(path)) return path;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path whole = fs::absolute(path, ec).lexically_normal();
    const fs::path home = fs::absolute(LumoHome(), ec).lexically_normal();
    if (ec) return path;
    // Tried before links are resolved, so a link inside the folder that points out of it still
    // gets a relative name.
    if (auto below = RelativeBelow(home, whole)) return *below;
    // The same folders reached through a symbolic link.
    const fs::path realHome = fs::weakly_canonical(home, ec);
    // The second call is skipped after an error, since its own success would clear `ec` and hide
    // the first failure.
    const fs::path realPath = ec ? fs::path() : fs::weakly_canonical(whole, ec);
    if (!ec) {
        if (auto below = RelativeBelow(realHome, realPath)) return *below;
    }
    return path;
}

std::optional<std::string> HomeNotWritable() {
    std::string probe = HomePath(".lumo-write-test-XXXXXX");
    errno = 0;
    // mkstemp writes the name it chose into `probe`, which the unlink below relies on.
    const int fd = mkstemp(probe.data());
    if (fd < 0) return std::string(errno ? std::strerror(errno) : "no file can be made there");
    close(fd);
    unlink(probe.c_str());
    return std::nullopt;
}

std::string ShippedDataFolder() {
    char program[4096] = {};
    if (GetModuleFileName(nullptr, program, sizeof program) == 0) return {};
    // A program at /opt/x/bin/prog looks in /opt/x/share.
    return (std::filesystem::path(program).parent_path().parent_path() / "share" / LUMO_SHIPPED_DATA_NAME)
        .string();
}

std::string ShippedDataFolderOfLibraries() {
    namespace fs = std::filesystem;
    const std::string libraries = LibraryFolder();
    if (!libraries.empty()) {
        fs::path above = fs::path(libraries).parent_path();
        // For libraries in /opt/x/lib/plug this tries /opt/x/lib/share, then /opt/x/share.
        for (int level = 0; level < 2 && !above.empty(); ++level, above = above.parent_path()) {
            std::error_code error;
            const fs::path shipped = above / "share" / LUMO_SHIPPED_DATA_NAME;
            if (fs::is_directory(shipped, error)) return shipped.string();
        }
    }
    return ShippedDataFolder();
}

bool HomeOverlaps(const std::string& folder) {
    if (folder.empty()) return false;
    namespace fs = std::filesystem;
    // Whole and without a trailing separator, links followed as far as the path exists.
    const auto whole = [](const std::string& path, fs::path& out) {
        std::error_code ec;
        out = fs::weakly_canonical(fs::absolute(path, ec), ec);
        // "/a/b/" has an empty last part and would not compare equal to "/a/b".
        if (!out.has_filename()) out = out.parent_path();
        return !ec;
    };
    fs::path home, other;
    if (!whole(LumoHome(), home) || !whole(folder, other)) return false;
    // Either folder lying inside the other counts, as does being the same one.
    return home == other || RelativeBelow(other, home) || RelativeBelow(home, other);
}

std::optional<std::string> HomeSharesShippedData() {
    const std::string shipped = ShippedDataFolder();
    if (!HomeOverlaps(shipped)) return std::nullopt;
    return "The data folder " + LumoHome() + " shares its place with the installed files in " + shipped +
           ", which an installation replaces.\r\nSet LUMO_HOME to a folder of its own.";
}

std::string FromHomeRelativeName(const std::string& name) {
    if (name.empty() || IsStoredWindowsName(name) || name.front() == '/') return name;
    return HomePath(name);
}

}  // namespace plat
