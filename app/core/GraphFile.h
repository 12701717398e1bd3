#pragma once
// Graph files: a spectrum view's chart kept whole (image size, the chart's image, then an archive of the
// trace names) so that it can be opened again, and the use of such files as a source of traces.
#include <optional>
#include <string>
#include <vector>

#include "TraceHeader.h"
#include "chart/Chart.h"

// Writes the chart's image and the names of the first `traceCount` traces that have a header. A failed
// create shows "Could not create file." with the file and the reason (caption "CreateFile"); a chart that
// gives no image leaves the file empty.
void WriteGraphFile(ChartHandle chart, const std::string& path, int traceCount,
                    const TraceHeaderVector& headers);
// The bytes of that file, for a save that writes it with others as one set.
std::string GraphFileBytes(ChartHandle chart, int traceCount, const TraceHeaderVector& headers);
// The same without a message: nothing when written, else why it could not be.
std::optional<std::string> SaveGraphFileQuietly(ChartHandle chart, const std::string& path, int traceCount,
                                                const TraceHeaderVector& headers);

// "Serialize Partial...": the size and the chart's partial image (the look without the data). A chart that
// gives no image leaves the file empty.
void WritePartialGraphFile(ChartHandle chart, const std::string& path);

// The trace names kept after the image; none when the file has no archive part. A version other than 1 shows
// "Unexpected file version in setup.".
std::vector<std::string> ReadGraphFileNames(const std::string& path);

// Loads a graph file's image into `chart`. False after "Could not open file." ("CreateFile") or "Could not
// read graph file." ("ReadFile").
bool ReadGraphFile(ChartHandle chart, const std::string& path);

// Copies traces s .. s+c-1 (c = -1: all from s on) of a graph file into slots d on of the target chart and
// arrays, growing its points per subset to the file's; replace sets the subset count to the traces copied.
// The number copied; 0 after a message.
int ImportGraphFileTraces(ChartHandle chart, const std::string& path, float* x, float* y, int s, int c, int d,
                          bool replace);
// The number of traces in a graph file; 0 when it cannot be read.
int CountGraphFileTraces(const std::string& path);

// The archived-string form of the graph file's trace names: a length prefix of 1, 3 or 7 bytes, then the
// characters.
void AppendArchiveString(std::string& out, const std::string& text);
