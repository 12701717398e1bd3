#pragma once
// "Create Spreadsheet...": a set of spectrum files written side by side into one tab-separated text file,
// one column per file and one row per point, optionally after rows of header values; or, transposed, the
// header values alone with one row per file.
#include <string>
#include <vector>

#include "TDatrixDispatch.h"
#include "ToolProgress.h"
#include "plat/ChosenName.h"

// The values of the "Create Spreadsheet Data File" dialog.
struct SpreadsheetSettings {
    std::string inputPath;
    std::string outputPath;
    int maxFiles = 0;
    bool headerData = false;
    int fileSelection = -1;  // 0 by incrementing the base name, 1 the input path as a filter
    int fileFormat = -1;     // 0 headed ASCII trace, 1 generic two-column, 2 generic single-column, 3 SPC
    bool transpose = false;
    plat::ChosenName outputChosen{};  // what the output's file dialog returned, having asked about it
};

// The progress dialog the command reports to.
using SheetProgress = ToolProgress;

// What it wrote and where, for the status bar; empty when it wrote nothing (after saying why).
std::string CreateSpreadsheet(CTDatrixDispatch& datrix, const SpreadsheetSettings& settings,
                              SheetProgress& progress);

// The files of `folder` whose names match `pattern` ("*" and "?" wildcards, any case), folders left out.
std::vector<std::string> FindMatchingFiles(const std::string& folder, const std::string& pattern);

// Splits header text into key/value pairs: tab form (`form` not 0; one pair per line after the first) or
// block form (0; the "**Header" block, tables as one pair per column). The arrays are then sized to `wanted`
// (-1: as found). The number found; -1 when a block-form text lacks its markers.
int SplitHeaderPairs(std::vector<std::string>& keys, std::vector<std::string>& values, const std::string& text,
                     int form, int wanted);

// The next line of `text` from `start`, trimmed ("na" when empty); the start of the line after it, or -1
// when the text is used up.
int GetNextLineToken(std::string& out, const std::string& text, int start);
