#pragma once
// File-level glue around the setup file: finding a file that moved with its setup, loading a setup together
// with its page document, and loading a page document into a page slot.
#include <string>

#include "vrn32/BoardLink.h"
#include "vrn32/SetupKeyTable.h"
#include "vrn32/UnitState.h"

namespace vrn32 {


// 1 when the file exists as named or, by its name and extension, beside the current setup file (the default
// setup file when none was loaded), in the unit folder or in the working folder; `name` then holds the path
// found. Else 0, after "File %s not found." when showMessage is set.
int FindFile(UnitState& unit, std::string& name, int showMessage);

// Loads the setup file and the page document it names. A setup loaded from a default setup file (".s$$") is
// saved as "UNTITLED.STP" in its folder. 1 on success; 0 when the file is not found, does not read, or its
// page document does not load (the page name is then cleared). The unit's default page, which a setup saved
// without a page of its own names, need not exist: without it the page in use stays, without a word.
// The board link takes the settings that act on the board, the offset voltage among them. A library with its
// own setup keys names their table; without one the file is read with this library's keys.
int LoadSetupFileFrontEnd(UnitState& unit, const char* name, const BoardLink& board, SetupKeyTable keys = {});

// Loads the page document `name` (falling back to "Default0.r$$" in the unit folder when it is not found)
// into page `page` without its traces and makes it the current page. 1 on success, 0 otherwise.
int LoadPageDocument(UnitState& unit, const char* name, int page);

// Whether `page` names the unit's default page ("Default0.r$$", any case) and it is found nowhere. A setup
// saved without a page of its own names that page, which need not exist: the page in use then stays, without
// a word.
bool DefaultPageMissing(UnitState& unit, const std::string& page);

}  // namespace vrn32
