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

// Reads at most kMaxPoints points; the data ends at the end of the file or at an empty line. Nothing when
// the file cannot be opened or read, a header has no end marker, or a data line does not hold two numbers.
std::optional<TraceData> ReadTraceFile(const std::string& path);

// Writes one "%.7g\t%.7g\t" line per point with CR LF ends, through a temporary file so a failed write
// leaves any previous file as it was.
bool WriteTraceFile(const std::string& path, const float* x, const float* y, int count);

}  // namespace rexid
