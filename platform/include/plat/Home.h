#pragma once
// The one data root: every machine-wide state lives below it.
#include <string>

namespace plat {

// $LUMO_HOME, or ~/.local/share/lumo when it is not set. Created on first use. Read anew on every call,
// so a test that points LUMO_HOME at a fresh folder sees only that folder.
std::string LumoHome();

// LumoHome() joined with a relative path ("registry", "c/vrn32").
std::string HomePath(const std::string& relative);

}  // namespace plat
