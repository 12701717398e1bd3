#pragma once
// The traces of a page document beside the live one: a page opened from a setup brings the trace files it
// lists, each read into its trace.
#include "vrn32/UnitState.h"

namespace vrn32nt {

struct BoardState;

// Reads a two-column data file into trace `trace` of document `document`: its points, or, when the file
// holds more than MAX_DATA, the first MAX_DATA values with the trace's point count kept, after "Too many
// points." The trace takes the file's name as its title and the document counts as modified. 1 when the file
// was read; 0 when it cannot be, and the trace is left as it was.
int LoadSlotFile(BoardState& board, vrn32::UnitState& unit, int document, int trace, const char* path);

// A page just opened: every trace on the axis of the live data, then each trace file the page lists read
// into its trace (a file that cannot be found is reported and skipped).
void OpenPageTraces(BoardState& board, vrn32::UnitState& unit, int document);

// Opens page document `path` into document `document` with its traces and makes it the current one. With
// `reset` a page that cannot be found gives way to the folder's "default1.r$$", and the page becomes an
// untitled one, "UNTITLED.RAW" in the folder, marked modified: a later save must not overwrite the page it
// came from. 1 when the page was read; 0 when not.
int OpenSetupDocument(BoardState& board, vrn32::UnitState& unit, const char* path, int document, bool reset);

// The page a setup file names: opened under its own name, so that the setup saved again names it; a page
// that cannot be found is reported and gives way to an untitled copy of the folder's default page.
int OpenNamedPage(BoardState& board, vrn32::UnitState& unit, const char* path, int document);

}  // namespace vrn32nt
