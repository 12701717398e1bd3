#pragma once
// Counts and indices of a configuration file, checked before any of them touches the document's tables: up to
// 16 sources, each naming one of the 16 registry devices, up to 32 views, up to 16 devices per view, each
// naming one of the sources.
#include <string>

constexpr int kMaxSources = 16;
constexpr int kMaxViews = 32;
inline constexpr const char* kIllegalConfigurationMessage =
    "Illegal or corrupted configuration file. Re-Run vrnsetup.";
inline constexpr const char* kConfigurationErrorCaption = "configuration file error";

// True when the file's counts fit; otherwise shows the illegal-configuration message and returns false. A file
// that is empty or holds no program section is refused with a message that names it.
bool CheckConfigurationCounts(const std::string& path);
