#pragma once
// Target trace files: two columns, X then Y, optionally behind a "**Header" ... "**HeaderEnd**" block.
#include <optional>
#include <string>
#include <vector>

namespace rexid {

struct TraceData {
    std::vector<float> x;
    std::vector<float> y;
};

// Reads the points up to the end of the file or an empty line. Nothing when the file cannot be opened or
// read, a header has no end marker, a data line does not hold two finite numbers, the last line was cut
// (no line end after it) or the file holds more than kMaxPoints points: `why`, when given, then says so,
// naming the file.
std::optional<TraceData> ReadTraceFile(const std::string& path, std::string* why = nullptr);

// A trace file's text: one "%.7g\t%.7g\t" line per point with CR LF ends.
std::string TraceFileText(const float* x, const float* y, int count);
// Writes TraceFileText through a temporary file, so a failed write leaves any previous file as it was.
bool WriteTraceFile(const std::string& path, const float* x, const float* y, int count);

}  // namespace rexid
