/*
 * Decides whether a configuration file can be used before its counts and indices are relied on.
 * The checks return a fault as text or nothing, and the functions that show messages are built on
 * them. Opening a file by hand runs from readability through counts to the devices and setup files
 * of this machine, and stops at the first fault. Start-up leaves out the machine checks but can
 * fall back to the default configuration, or set a damaged default aside and write a new one.
 */
#include "ConfigurationCheck.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ConfigurationFile.h"
#include "FirstRun.h"
#include "IniReaders.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

namespace {

// Faults are worded to follow the file's name, as in "Configuration file X is empty."; a new one
// has to fit that sentence.
constexpr const char* kOutOfRange = "holds counts or indices out of range";

// A file that is there but is no configuration (emptied, or overwritten with something else): what is wrong
// with it, or nothing. Its keys would otherwise all read as their defaults.
std::optional<std::string> NotAConfiguration(const std::string& path) {
    std::error_code ec;
    const std::string resolved = plat::ResolvePath(path);
    // A missing path or a directory gets no fault here; Unreadable is the check that reports a
    // missing file.
    if (!std::filesystem::is_regular_file(resolved, ec)) return std::nullopt;
    // The error code keeps file_size from throwing, and a size that could not be read does not
    // count as empty.
    if (std::filesystem::file_size(resolved, ec) == 0 && !ec) return std::string("is empty");
    // Section names are compared without regard to case, so [lumo32] is accepted as well.
    for (const std::string& section : plat::ProfileSectionNames(path))
        if (strcasecmp(section.c_str(), "LUMO32") == 0) return std::nullopt;
    return std::string("holds no [Lumo32] section");
}

// Absent keys take the defaults given here (one source on device 0, one view showing source 0),
// which fit. That is why a file without the program's section has to be caught by
// NotAConfiguration first.
bool CountsFit(const std::string& path) {
    int found = 0;
    int sources = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nSources", 1);
    // Checked before the loop, since this count bounds it and later limits the source index of
    // each view.
    if (sources <= 0 || sources > kMaxSources) return false;
    for (int i = 0; i < sources; ++i) {
        int device = lumo32ini::ReadConfigInt(found, path, "Source" + std::to_string(i), "DeviceNum", 0);
        if (device < 0 || device >= kMaxSources) return false;
    }
    int views = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nViews", 1);
    if (views <= 0 || views > kMaxViews) return false;
    for (int v = 0; v < views; ++v) {
        std::string section = "View" + std::to_string(v);
        int listSize = lumo32ini::ReadConfigInt(found, path, section, "SourceListSize", 1);
        // A view may list no source at all, whereas the file needs at least one source and one
        // view.
        if (listSize < 0 || listSize > kMaxSources) return false;
        for (int m = 0; m < listSize; ++m) {
            int source = lumo32ini::ReadConfigInt(found, path, section, "ndxSource" + std::to_string(m), 0);
            // The limit is the file's own count and not kMaxSources: with nSources=2 a view may
            // name source 0 or 1, and 2 is refused.
            if (source < 0 || source >= sources) return false;
        }
    }
    return true;
}

std::optional<std::string> Unreadable(const std::string& path) {
    const std::string resolved = plat::ResolvePath(path);
    std::error_code ec;
    if (!std::filesystem::exists(resolved, ec)) return std::string("is not found");
    // The file is opened just to see whether it can be. errno is read right after the failure, so
    // a call put in between could change the reason shown.
    if (plat::OpenUserFile(resolved)) return std::nullopt;
    return std::string("cannot be read: ") + std::strerror(errno);
}

// A free name beside `path` for the damaged file: "setup$1.damaged.txt", then "setup$1.damaged2.txt" and on.
std::string SetAsideName(const std::string& native, int attempt) {
    // Only the last extension is split off: "a.b.txt" becomes "a.b.damaged.txt".
    const std::filesystem::path p(native);
    const std::string number = attempt > 1 ? std::to_string(attempt) : std::string();
    return (p.parent_path() / (p.stem().string() + ".damaged" + number + p.extension().string())).string();
}

// Moves the file to a free name beside it without replacing anything there; the new name, or nothing.
std::optional<std::string> SetAside(const std::string& native, std::string& reason) {
    // Tries up to 999 names. The move itself finds out whether a name is taken; looking first
    // would leave a gap in which another program could create it.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string target = SetAsideName(native, attempt);
        if (renameat2(AT_FDCWD, native.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST) continue;
        // A file system that cannot rename without replacing: a second link, then the old name goes.
        if (errno == EINVAL || errno == ENOSYS) {
            // link also refuses an existing name, so nothing is replaced on this way either. The
            // old name goes only after the new one exists, which keeps the contents reachable
            // throughout.
            if (link(native.c_str(), target.c_str()) == 0) {
                unlink(native.c_str());
                return target;
            }
            if (errno == EEXIST) continue;
        }
        // Reached on an error other than a taken name, from the rename or from the link tried
        // after it; more numbers would not help.
        reason = std::strerror(errno);
        return std::nullopt;
    }
    reason = "no free name was found beside it";
    return std::nullopt;
}

// A file of several sources without a section for each (never what Create Configuration writes: each would
// read as device 0 on the default setup), or nothing.
std::optional<std::string> MissingSourceSection(const std::string& path) {
    int found = 0;
    const int sources = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nSources", 1);
    // A single source may do without its section and read as the defaults. Counts below 1 also
    // pass here, because CountsFit refuses them.
    if (sources <= 1) return std::nullopt;
    const std::vector<std::string> sections = plat::ProfileSectionNames(path);
    for (int i = 0; i < sources; ++i) {
        const std::string name = "Source" + std::to_string(i);
        const bool present = std::any_of(sections.begin(), sections.end(), [&](const std::string& section) {
            return strcasecmp(section.c_str(), name.c_str()) == 0;
        });
        // The first gap is reported: nSources=3 with [Source0] and [Source2] gives "names 3
        // sources and holds no [Source1] section".
        if (!present)
            return plat::CrtFormat("names %d sources and holds no [%s] section", sources, name.c_str());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FoundSetupFile(const std::string& setup, const std::string& configurationPath) {
    // The empty string counts as found, so callers must test the optional and not the string
    // inside it.
    if (setup.empty()) return std::string();
    if (plat::OpenUserFile(plat::ResolvePath(setup))) return setup;
    const plat::PathParts file = plat::SplitPath(setup);
    const plat::PathParts config = plat::SplitPath(configurationPath);
    // Takes the folder from the configuration and the name from the setup: D:\b\c.txt naming
    // C:\a\x.spc leads to D:\b\x.spc.
    const std::string beside = plat::MakePath(config.drive, config.dir, file.fname, file.ext);
    if (plat::OpenUserFile(plat::ResolvePath(beside))) return beside;
    return std::nullopt;
}

// The order matters: a file that cannot be opened must not be judged by default values, and the
// source count has to be within its limit before the sections are looked up one by one.
std::optional<std::string> ConfigurationFault(const std::string& path) {
    if (auto unreadable = Unreadable(path)) return unreadable;
    if (auto fault = NotAConfiguration(path)) return fault;
    if (!CountsFit(path)) return std::string(kOutOfRange);
    if (auto missing = MissingSourceSection(path)) return missing;
    return std::nullopt;
}

bool CheckConfigurationCounts(const std::string& path) {
    if (const auto fault = NotAConfiguration(path)) {
        plat::MessageBox(plat::CrtFormat("Configuration file %s %s.", path.c_str(), fault->c_str()),
                         kConfigurationErrorCaption, plat::MB_OK);
        return false;
    }
    if (CountsFit(path)) return true;
    plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
    return false;
}

// Expects counts that have already passed CountsFit, as CheckConfigurationToOpen ensures; the
// ranges are not tested again here.
std::optional<std::string> SourcesFault(const std::string& path, int installedDevices) {
    int found = 0;
    const int sources = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nSources", 1);
    if (auto missing = MissingSourceSection(path)) return missing;
    // Gives "1 device is installed" or "2 devices are installed".
    const std::string installed =
        plat::CrtFormat("%d device%s installed", installedDevices, installedDevices == 1 ? " is" : "s are");
    if (sources > installedDevices)
        return plat::CrtFormat("names %d sources, and %s. Run vrnsetup", sources, installed.c_str());
    for (int i = 0; i < sources; ++i) {
        const int device = lumo32ini::ReadConfigInt(found, path, "Source" + std::to_string(i), "DeviceNum", 0);
        // Device numbers start at 0, so with 2 devices installed a source on device 2 is refused.
        if (device >= installedDevices)
            return plat::CrtFormat("names device %d, and %s. Run vrnsetup", device, installed.c_str());
    }
    // The setup files the sources load, at their place or beside the configuration as the load finds them.
    for (int i = 0; i < sources; ++i) {
        // The stored name may be relative to the data root and is expanded before the search.
        const std::string setup = ConfiguredFileName(
            lumo32ini::ReadConfigString(found, path, "Source" + std::to_string(i), "SetupFilename", ""));
        if (!FoundSetupFile(setup, path))
            return plat::CrtFormat(
                "names the setup file %s for source %d, which is not found, neither there "
                "nor beside the configuration",
                plat::ResolvePath(setup).c_str(), i);
    }
    return std::nullopt;
}

bool CheckConfigurationToOpen(const std::string& path, int installedDevices) {
    const std::string named = plat::ResolvePath(path);
    if (const auto unreadable = Unreadable(path)) {
        plat::MessageBox(plat::CrtFormat("Configuration file %s %s.", named.c_str(), unreadable->c_str()),
                         kConfigurationErrorCaption, plat::MB_OK);
        return false;
    }
    // Shows its own message, so there is nothing to add here on failure.
    if (!CheckConfigurationCounts(path)) return false;
    if (const auto fault = SourcesFault(path, installedDevices)) {
        plat::MessageBox(plat::CrtFormat("Configuration file %s %s.", named.c_str(), fault->c_str()),
                         kConfigurationErrorCaption, plat::MB_OK);
        return false;
    }
    return true;
}

std::optional<std::string> StartupConfiguration(const std::string& path, const std::string& defaultPath) {
    std::optional<std::string> fault = ConfigurationFault(path);
    if (!fault) return path;
    const std::string native = plat::ResolvePath(path);
    const std::string defaultNative = plat::ResolvePath(defaultPath);
    std::string told;
    // Resolved names are compared, so a default file that is merely spelled differently is still
    // treated as the default.
    if (native != defaultNative) {
        // Not the program's own file: it is named and left where it is; the default one is opened instead.
        told = plat::CrtFormat("Configuration file %s %s.\r\n", native.c_str(), fault->c_str());
        // From here on the fault is that of the default file, which is the one reported and set
        // aside below.
        fault = ConfigurationFault(defaultPath);
        if (!fault) {
            plat::MessageBox(told + "The configuration " + defaultNative + " is opened instead.",
                             kConfigurationErrorCaption, plat::MB_OK);
            return defaultPath;
        }
    }
    std::error_code ec;
    const bool exists = std::filesystem::exists(defaultNative, ec);
    std::string reason;
    std::optional<std::string> keptAs;
    // A default that does not exist leaves keptAs empty and goes straight on to being made.
    if (exists) {
        told += plat::CrtFormat("Configuration file %s %s.\r\n", defaultNative.c_str(), fault->c_str());
        // Has to come before the new file is written, which takes the same name; if the move
        // fails, start-up gives up and leaves the damaged file in place.
        keptAs = SetAside(defaultNative, reason);
        if (!keptAs) {
            plat::MessageBox(told + "It could not be set aside to make a new one: " + reason + ".",
                             kConfigurationErrorCaption, plat::MB_OK);
            return std::nullopt;
        }
    }
    // Made the way a first start makes it.
    if (!WriteFirstRunConfiguration(defaultPath, &reason)) {
        plat::MessageBox(told + ConfigurationNotSavedMessage(defaultPath, reason), kConfigurationErrorCaption,
                         plat::MB_OK);
        return std::nullopt;
    }
    // A missing default configuration is made anew without a word, as a first start makes it.
    if (keptAs || !told.empty()) {
        if (keptAs) told += "It is kept as " + *keptAs + ".\r\n";
        plat::MessageBox(told + "A new configuration of device 0 is opened: " + defaultNative + ".",
                         kConfigurationErrorCaption, plat::MB_OK);
    }
    return defaultPath;
}
