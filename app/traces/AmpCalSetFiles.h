#pragma once
// The amplitude-calibration set (headed trace files base.000, base.001 ... taken in pairs at increasing
// integration times) turned into the inputs of the amplitude linearisation: the table of all traces
// (".asc"), the even- and odd-pixel response files ("evn", "odd") and the level file ("lev").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading a set: one reader for every part of the program that takes set files, level tables and their
// integration times - the headed trace file reader and its header key search.
struct AmpCalTrace {
    std::vector<float> x, y;
};
// The rows of a set file or level table (after its header block when it has one), at most `maxRows`.
// Nothing when the file cannot be read, a row holds a value that is no number, or the file ends inside a row.
std::optional<AmpCalTrace> ReadAmpCalTrace(const std::string& path, int maxRows);
// The rows of a level table a fit takes, at most `maxRows`: its writer ends the rows with the "FPScaler="
// line, which is the table's last row and is not used; a table without it loses its last numeric row
// instead. Nothing when the file cannot be read.
std::optional<AmpCalTrace> ReadLevelTable(const std::string& path, int maxRows);
// The integration time of a set file: "IntTime", else "Integration Time"; nothing when neither is there.
std::optional<double> SetFileIntTime(const std::string& path);
// Why `startPath` cannot start a set (a phrase after the file's name: "holds no integration time"), or
// nothing: it must hold rows and an integration time and have the second file of its pair beside it.
std::optional<std::string> AmpCalStartFault(const std::string& startPath);
// "<base>.%03u": the numbered file of a set.
std::string AmpCalSetFileName(const std::string& base, unsigned number);
// The start path without its extension ("c:\\cal\\$ampcal$.000" -> "c:\\cal\\$ampcal$").
std::string AmpCalSetBase(const std::string& startPath);

// The calibration window of the amplitude-calibration settings.
struct AmpCalWindowSettings {
    int width = 0;  // W, pixels
    int mode = 0;   // 0 centred on the peak, 1 after it, 2 before it
};

// Reads base.(first) ... (count 0 or less: the run of set files present, at most 1000) and writes the
// table. 1 written; 0 when a file cannot be read, has no integration time, or the files differ in length.
int BuildAmpCalTable(int first, int count, const std::string& base, const std::string& tablePath, int& points,
                     int& pairs);

// Writes base.asc, base.evn, base.odd and base.lev for the set named by `setPath` (any extension), using
// the device's pixel numbers (one per data point) to keep even and odd pixels apart. 1 when all are written;
// -1 when one could not be written, which is said, naming it; 0 when the set gives no tables.
int WriteAmpCalFiles(const std::string& setPath, const std::vector<int16_t>& pixelIndex,
                     const AmpCalWindowSettings& window);
// The same over W consecutive points, without pixel parity (and the same results).
int WriteAmpCalFilesAll(const std::string& setPath, const AmpCalWindowSettings& window);
