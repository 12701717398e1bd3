#pragma once
// The document (graph page) file: a document's layout as INI text, read and written entry by entry with the
// INI helper family. Keys missing from the file come from "default1.r$$" in the unit folder.
#include "vrn32/IniHelpers.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Section names of the data fields, in the record's order.
extern const char* const kDataFieldSections[kDataFieldCount];

// The range a page starts from before its keys are read.
GraphRange DefaultPageRange();

// Fills document `document` from the file. 1 when the whole file was read; 0 when the user stopped at a
// "Not found" prompt (the values read so far stay), and 0 with nothing changed when the document is not
// open or the file names units or unit conversions that do not exist. The traces are not touched. Leaves the
// unit's fallback file pointed at "default1.r$$".
int LoadDocumentFile(UnitState& unit, const char* fileName, int document);

// Writes document `document` into the file, keeping the file's other entries. A failed entry reports itself
// and the others are still tried; after any failure the previous file stays as it was.
void SaveDocumentFile(UnitState& unit, const char* fileName, int document);

}  // namespace vrn32
