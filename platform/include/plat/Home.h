#pragma once
// The one data root: every machine-wide state lives below it.
#include <optional>
#include <string>

namespace plat {

// $LUMO_HOME, or ~/.local/share/lumo when it is not set. Created on first use. Read anew on every call,
// so a test that points LUMO_HOME at a fresh folder sees only that folder.
std::string LumoHome();

// LumoHome() joined with a relative path ("registry", "c/vrn32").
std::string HomePath(const std::string& relative);

// A file's name as the data root's own files keep it: a native name below the root relative to it ("d0.stp",
// "setups/d1.stp"), so that a root copied or moved elsewhere names its own files; a Windows name (mapped
// below the root already) and any other name as given.
std::string HomeRelativeName(const std::string& path);
// Why the data root takes no new file (a read-only mount, a folder of another user), or nothing when it does.
std::optional<std::string> HomeNotWritable();

// The files the suite ships for its programs to read (the simulated unit's setup files and descriptors,
// Rexid's fallback entries): share/lumo-suite beside the running program's bin/ folder, in the build tree and
// installed alike. Its name differs from the data root's: an installation into ~/.local would otherwise put
// them into ~/.local/share/lumo, the default data root, and a later one write over what the user saved there.
std::string ShippedDataFolder();
// The same folder as the suite's libraries find it, whichever program loaded them (one outside the suite's
// bin/ folder too): share/lumo-suite above the libraries' folder (lib/ in the build tree, lib/lumo/
// installed); the running program's when there is none.
std::string ShippedDataFolderOfLibraries();
// True when the data root is `folder`, lies inside it or holds it (through symbolic links too): what is
// installed there and what the user makes would share a folder.
bool HomeOverlaps(const std::string& folder);
// What a program says and ends on when the data root and the shipped data share a folder; nothing when not.
std::optional<std::string> HomeSharesShippedData();

// The file a kept name stands for: a relative native name lies below the data root; any other name as given.
std::string FromHomeRelativeName(const std::string& name);

}  // namespace plat
