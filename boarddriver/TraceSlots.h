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

}  // namespace vrn32nt
