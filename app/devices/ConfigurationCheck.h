#pragma once
// Counts and indices of a configuration file, checked before any of them touches the document's tables: up to
// 16 sources, each naming one of the 16 registry devices, up to 32 views, up to 16 devices per view, each
// naming one of the sources. A configuration that cannot be used is found before anything depends on it: by
// Open Configuration before the working one closes, and by start-up, which sets a damaged one aside and makes
// a new one rather than ending on it at every start.
#include <optional>
#include <string>

constexpr int kMaxSources = 16;
constexpr int kMaxViews = 32;
inline constexpr const char* kIllegalConfigurationMessage =
    "Illegal or corrupted configuration file. Re-Run vrnsetup.";
inline constexpr const char* kConfigurationErrorCaption = "configuration file error";

// True when the file's counts fit; otherwise shows the illegal-configuration message and returns false. A file
// that is empty or holds no program section is refused with a message that names it.
bool CheckConfigurationCounts(const std::string& path);
// The same for a file about to be opened in place of the working one, checked whole before anything closes: a
// file that is missing or cannot be read is named, and so is one whose sources cannot be loaded here (see
// SourcesFault); `installedDevices` is the device registry's count.
bool CheckConfigurationToOpen(const std::string& path, int installedDevices);

// What keeps the sources of a configuration from loading on this machine, or nothing: a file of several
// sources without a section for each (never what Create Configuration writes: each would read as device 0 on
// the default setup), more sources than devices installed, a source on a device that is not installed, or a
// setup file that is found neither where the source names it nor beside the configuration.
std::optional<std::string> SourcesFault(const std::string& path, int installedDevices);

// What makes the file no usable configuration ("is not found", "is empty", "holds no [Lumo32] section",
// "holds counts or indices out of range", "names 5 sources and holds no [Source1] section"), or nothing.
std::optional<std::string> ConfigurationFault(const std::string& path);

// Start-up's configuration, from `path` (the recent or named one, already the default one when that could
// not be read). A usable one is taken as it is. One that cannot be used is named; when it is the default
// configuration it is kept under a name of its own (never overwritten), and the default is made anew the way
// a first start makes it, for device 0. Gives the file to open, or nothing after a message when not even a
// new one could be written.
// The setup file a source names, as the configuration's load finds it: at its place, else the file of that
// name beside the configuration; empty for a source that names none (it loads the default setup); nothing
// when it is found neither way.
std::optional<std::string> FoundSetupFile(const std::string& setup, const std::string& configurationPath);

std::optional<std::string> StartupConfiguration(const std::string& path, const std::string& defaultPath);
