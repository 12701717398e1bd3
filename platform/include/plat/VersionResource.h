#pragma once
// A loaded library's version resource: the text a library carries to say which build it is, read back from
// the module as the version functions read a module's resource. Every library that is copied, loaded by
// name and named to the user carries one (lumo_version_resource in cmake/Lumo.cmake).

// What the resource's text starts with, before "%d,%d,%d,%d": it lets the one place in the file be found.
#define PLAT_VERSION_MARKER "LumoFileVersion="
// The exported name of the resource.
#define PLAT_VERSION_RESOURCE_NAME "LumoVersionResource"

#include <string>

#include "plat/Module.h"

namespace plat {

// The file version the module's version resource gives, "%d,%d,%d,%d"; empty for a module that carries none.
std::string FileVersion(HMODULE module);

}  // namespace plat
