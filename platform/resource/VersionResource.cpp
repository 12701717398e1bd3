// Compiled into each library that carries a version resource, with the build's version.
#include "plat/VersionResource.h"

extern "C" __attribute__((visibility("default"), used)) const char LumoVersionResource[] =
    PLAT_VERSION_MARKER LUMO_VERSION_TEXT;
