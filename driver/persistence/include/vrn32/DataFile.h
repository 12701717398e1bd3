#pragma once
// The driver's headed data files: optional header blocks (sampling parameters, colorimetry, peak table), the
// "**HeaderEnd**" line, then X and Y columns as "%.7g" TAB "%.7g" TAB. Header and data lines end in a bare
// LF, the end-of-header line in CR LF; a file without headers is a plain XY file with CR LF lines.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "ColorRendering.h"
#include "PeakFinder.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// The blocks as text, for writers that compose a whole file.
std::string Header1Text(UnitState& unit, const char* file, const char* comment);
std::string Header2Text(const UnitState& unit, const char* comment);
std::string Header3Text(const UnitState& unit, const PeakTable& peaks, const char* comment);
constexpr const char* kHeaderEndLine = "**HeaderEnd**\r\n";
// `count` points (none when negative); plain XY lines end in CR LF.
std::string XYColumnsText(const float* x, const float* y, int count, bool plain);

// One block each: `create` nonzero replaces the file, zero appends. 1 on success, 0 when the file cannot be
// written; a replaced file is written to a temporary name first, so a failure keeps the previous one.
int WriteHeader1(UnitState& unit, const char* file, const char* comment, int create);
int WriteHeader2(const UnitState& unit, const char* file, const char* comment, int create);
int WriteHeader3(const UnitState& unit, const PeakTable& peaks, const char* file, const char* comment,
                 int create);
int WriteHeaderEnd(const char* file);
int AppendXYColumns(const float* x, const float* y, const int* count, const char* file);
int WriteXYFile(const float* x, const float* y, const int* count, const char* file);

// Trace `trace` of document `document` as a plain XY file with its own point count; clears the document's
// modified flag even when the write failed.
int WriteTraceDataFile(UnitState& unit, const char* file, int document, int trace);
// The plain XY text of that trace (clearing the document's modified flag, as the write does); nothing when the
// trace holds no data.
std::optional<std::string> TraceDataFileText(UnitState& unit, int document, int trace);
// Trace `trace` of the current document with the blocks asked for (all flags clear: the data alone), written
// whole to a temporary name and renamed. 1 on success.
int WriteDataFile(UnitState& unit, const char* file, int trace, int header1, int header2, int header3,
                  int data, const char* comment);
// What WriteDataFile writes, made without writing it (a trace written without headers counts as saved);
// nothing when there is nothing to write.
std::optional<std::string> DataFileText(UnitState& unit, const char* file, int trace, int header1, int header2,
                                        int header3, int data, const char* comment);
// Writes a made file to a temporary name and renames it into place. 1 on success.
int WriteMadeFile(const char* file, const std::string& contents);

// VRN_SaveDataFile: trace 0 of document 0, with the sampling and colorimetry headers when asked (without
// them a plain XY file) carrying the caller's comment (null: none), written whole and renamed. 1 on success.
int WriteDocumentDataFile(UnitState& unit, const char* file, int header1, int header2, int columns,
                          const char* comment);
// A data file an export was asked for and could not write, said with the user's file and the reason (`error`
// 0: there was no trace to write).
void ReportUnsavedDataFile(const char* caption, const char* file, int error);

// 1 and the value (cut to valueSize - 1 characters) when `key` stands in the file's header block: the first
// occurrence anywhere in the header text, the value from one character behind it up to a TAB, CR or LF.
int GetHeaderValue(const char* file, const char* key, char* value, size_t valueSize);

}  // namespace vrn32
