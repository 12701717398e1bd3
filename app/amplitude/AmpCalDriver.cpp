/*
 * Fills each driver slot by looking up its own name in one entry-point list; a null module leaves
 * every slot null.
 */
#include "AmpCalDriver.h"

AmpCalDriver AmpCalDriver::Bind(const std::function<plat::FARPROC(const char*)>& lookup) {
    AmpCalDriver d;
#define LUMO_AMPCAL_BIND(name) d.name = reinterpret_cast<decltype(d.name)>(lookup(#name));
    LUMO_AMPCAL_ENTRY_POINTS(LUMO_AMPCAL_BIND)
#undef LUMO_AMPCAL_BIND
    return d;
}

AmpCalDriver AmpCalDriver::FromModule(plat::HMODULE module) {
    return Bind([module](const char* name) { return module ? plat::GetProcAddress(module, name) : nullptr; });
}
