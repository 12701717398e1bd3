/*
 * Holds spectrum traces as consecutive slots of equal length in two flat arrays, x and y, and
 * sends every changed slot on to the chart. The chart's Points and Subsets properties are the only
 * record of the slot length and the slot count, so each function reads them from the chart first.
 * A new trace passes through three steps in a fixed order: widen the slots, raise the count, copy
 * the points. Loading a file adds checks before these steps and the header after them. The arrays
 * belong to the caller and must have room for kTraceValues floats each.
 */
#include "ChartTransfer.h"

#include <QWidget>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "CsvTraceFile.h"
#include "DeviceState.h"
#include "Lumo32View.h"
#include "TraceFile.h"
#include "TraceFileNames.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

namespace {

using namespace chartprop;

// Redraws the chart from its data: reinitialise, reset the image, then ask the widget for a
// repaint. The widget may be null, in which case no repaint is requested.
void Rebuild(ChartHandle chart) {
    ChartReinitialize(chart);
    ChartResetImage(chart, 0, 0);
    if (QWidget* w = ChartWidget(chart)) w->update();
}

void SendSlot(ChartHandle chart, const float* x, const float* y, int k, int p) {
    // Slot k starts at value k * p in the array and in the chart alike: with p = 100, trace 2
    // fills values 200 to 299.
    const size_t first = static_cast<size_t>(k) * p;
    ChartSetData(chart, XData, static_cast<int>(first), p, x + first, nullptr);
    ChartSetData(chart, YData, static_cast<int>(first), p, y + first, nullptr);
}

// Trace files are text. NUL bytes or other control characters mark a file of another kind, in which a few
// bytes that happen to read as numbers would otherwise be drawn as a trace.
bool HoldsBinaryData(const std::string& path) {
    constexpr size_t kLookedAt = 1 << 16;
    plat::UniqueFile in = plat::OpenUserFile(path);
    if (!in) return false;  // the reader reports a file it cannot open
    std::string head(kLookedAt, '\0');
    // Cuts the buffer to the bytes really read; otherwise the NUL padding behind a short text file
    // would count as binary data.
    head.resize(std::fread(head.data(), 1, head.size(), in.get()));
    for (const char c : head) {
        // Without the unsigned cast, a character above 0x7F, such as a degree sign, could be
        // negative and fall below 0x20. Tab, line feed, carriage return, form feed and the old DOS
        // end-of-file mark 0x1A are let through.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A) return true;
    }
    return false;
}

bool Fits(int subsets, int points) {
    // The product is formed in 64 bits, so a large slot length cannot overflow int and pass the
    // comparison.
    return subsets >= 0 && subsets <= kMaxTraces && points >= 0 &&
           static_cast<long long>(subsets) * points <= kTraceValues;
}

// Moves each trace from stride q to stride p in place: a wider stride moves the last trace first, a narrower
// one the first, so no trace is overwritten before it has moved. A widened trace ends in no-value points.
void MoveToStride(float* values, int subsets, int q, int p) {
    const size_t from = static_cast<size_t>(q), to = static_cast<size_t>(p), keep = std::min(from, to);
    // memmove is needed because old and new places can overlap. With q = 4 and p = 6, trace 1
    // moves from values 4-7 to 6-9, and 10-11 then become no-value points.
    auto move = [&](size_t i) { std::memmove(values + i * to, values + i * from, keep * sizeof(float)); };
    if (p > q) {
        // The test comes before the decrement, so the unsigned index stops after 0 and does not
        // wrap.
        for (size_t i = static_cast<size_t>(subsets); i-- > 0;) {
            move(i);
            std::fill(values + i * to + from, values + i * to + to, kNoValueMarker);
        }
    } else {
        for (size_t i = 0; i < static_cast<size_t>(subsets); ++i) move(i);
    }
}

}  // namespace

int OnCopyTraceData(ChartHandle chart, const float* sourceX, const float* sourceY, int n, int k, float* x,
                    float* y) {
    const int p = ChartGetInt(chart, Points);
    // Slot k ends at (k + 1) * p, hence k + 1 in the check. A refusal comes before the first
    // write, so arrays and chart stay as they were.
    if (n < 0 || n > p || k < 0 || !Fits(k + 1, p)) return 0;
    const size_t first = static_cast<size_t>(k) * p;
    std::copy_n(sourceX, n, x + first);
    std::copy_n(sourceY, n, y + first);
    std::fill(x + first + n, x + first + p, kNoValueMarker);
    std::fill(y + first + n, y + first + p, kNoValueMarker);
    SendSlot(chart, x, y, k, p);
    ChartReinitialize(chart);
    return 1;
}

int OnResizeTraces(ChartHandle chart, float* x, float* y, int p) {
    const int subsets = ChartGetInt(chart, Subsets), q = ChartGetInt(chart, Points);
    // Checked with the larger stride, because the move touches the arrays at both the old and the
    // new one.
    if (!Fits(subsets, std::max(p, q))) return 0;
    if (p != q) {
        MoveToStride(x, subsets, q, p);
        MoveToStride(y, subsets, q, p);
    }
    ChartSetInt(chart, Points, p);
    // Every slot is sent again, since with a new stride all but the first start at another offset.
    for (int i = 0; i < subsets; ++i) SendSlot(chart, x, y, i, p);
    ChartReinitialize(chart);
    return 1;
}

bool SetChartSubsets(ChartHandle chart, float* x, float* y, int count) {
    const int old = ChartGetInt(chart, Subsets), p = ChartGetInt(chart, Points);
    if (count < 1 || !Fits(count, p)) return false;
    // Going from 2 to 4 traces of 100 points clears values 200 to 399. Lowering the count clears
    // nothing here; such slots are cleared when the count rises over them again.
    if (count > old) {
        std::fill(x + static_cast<size_t>(old) * p, x + static_cast<size_t>(count) * p, kNoValueMarker);
        std::fill(y + static_cast<size_t>(old) * p, y + static_cast<size_t>(count) * p, kNoValueMarker);
    }
    ChartSetInt(chart, Subsets, count);
    for (int i = old; i < count; ++i) SendSlot(chart, x, y, i, p);
    ChartReinitialize(chart);
    return true;
}

void CloseChartTrace(ChartHandle chart, float* x, float* y, TraceHeaderVector& headers) {
    const int subsets = ChartGetInt(chart, Subsets), p = ChartGetInt(chart, Points);
    if (subsets <= 1) return;
    const size_t first = static_cast<size_t>(subsets - 1) * p;
    std::fill(x + first, x + first + p, kNoValueMarker);
    std::fill(y + first, y + first + p, kNoValueMarker);
    // The header list may be shorter than the trace count; then the last trace has no header to
    // remove.
    if (headers.size() >= static_cast<size_t>(subsets)) headers.erase(headers.begin() + (subsets - 1));
    ChartSetInt(chart, Subsets, subsets - 1);
    for (int i = 0; i < subsets - 1; ++i) SendSlot(chart, x, y, i, p);
    Rebuild(chart);
}

int AddTraceToChart(ChartHandle chart, float* x, float* y, const float* sourceX, const float* sourceY, int n,
                    int k) {
    // The slots are widened first, because OnCopyTraceData refuses more points than a slot holds.
    // The maximum means that a short trace never narrows the others.
    if (!OnResizeTraces(chart, x, y, std::max(ChartGetInt(chart, Points), n))) {
        plat::MessageBox("Could not resize subsets.", "OnResizeTraces", plat::MB_OK);
        return 0;
    }
    // With 2 traces and k = 5 the count becomes 6, and slots 2 to 4 stay empty. A k below the
    // count replaces that trace.
    if (k >= ChartGetInt(chart, Subsets) && !SetChartSubsets(chart, x, y, k + 1)) {
        plat::MessageBox("Too many points.", "OnCopyTraceData", plat::MB_OK);
        return 0;
    }
    if (!OnCopyTraceData(chart, sourceX, sourceY, n, k, x, y)) {
        plat::MessageBox("Too many points.", "OnCopyTraceData", plat::MB_OK);
        return 0;
    }
    Rebuild(chart);
    return 1;
}

int AddTraceWithHeader(ChartHandle chart, float* x, float* y, const float* sourceX, const float* sourceY,
                       int n, const std::string& headerText, int k, TraceHeaderVector& headers) {
    if (!AddTraceToChart(chart, x, y, sourceX, sourceY, n, k)) return 0;
    // The header list has to reach index k before headers[k] is used.
    GrowTraceHeaders(headers, k);
    if (!headerText.empty()) ParseTraceHeader(headers[k], headerText, "dat");
    Rebuild(chart);
    return 1;
}

int ReadAsciiFile(ChartHandle chart, const std::string& path, float* x, float* y, int k,
                  TraceHeaderVector& headers) {
    if (HoldsBinaryData(path)) {
        plat::MessageBox(plat::CrtFormat("%s is not a trace file: it holds binary data.", path.c_str()),
                         "file error", plat::MB_OK);
        return 0;
    }
    // The file is read into local vectors, so a failed or empty read returns before chart, arrays
    // or headers change.
    std::vector<float> fx, fy;
    std::string text;
    int n = 0;
    bool cut = false, lastLineCut = false;
    std::string notRead;
    // A CSV file from another program holds pairs only; every other is a headed trace file.
    const bool read =
        KindOfPath(path) == TraceFileKind::Csv
            ? ReadCsvTraceFile(fx, fy, path, kTraceFileMaxPoints, &cut, &lastLineCut, notRead)
            : ReadTraceFile(fx, fy, path, n, &text, false, &cut, kTraceFileMaxPoints, &lastLineCut, &notRead);
    // The CSV reader is not given n, so the count is taken from the vector for both kinds.
    n = static_cast<int>(fx.size());
    if (!read) {
        plat::MessageBox("ReadAsciiFile failed.\r\n" + path + ": " +
                             (!notRead.empty()           ? notRead
                              : plat::FileExists(path) ? "it could not be read as a file"
                                                         : "there is no such file"),
                         "file error", plat::MB_OK);
        return 0;
    }
    // A file cut at the point limit or in its last line is only reported; the points that were
    // read still go on to the chart.
    if (cut)
        plat::MessageBox(plat::CrtFormat("%s holds more points than a trace takes: the first %d were read.",
                                         path.c_str(), n),
                         "file error", plat::MB_OK);
    if (lastLineCut)
        plat::MessageBox(
            plat::CrtFormat("%s ends in the middle of a line: its last point is left out, and the %d "
                            "points before it were read.",
                            path.c_str(), n),
            "file error", plat::MB_OK);
    // A file without one data row reads as no points: it would become a trace with nothing to show.
    if (n <= 0) {
        plat::MessageBox(plat::CrtFormat("%s holds no trace data.", path.c_str()), "file error", plat::MB_OK);
        return 0;
    }
    if (!AddTraceToChart(chart, x, y, fx.data(), fy.data(), n, k)) return 0;
    GrowTraceHeaders(headers, k);
    ParseTraceHeader(headers[k], text, "dat");
    // Set after the header text is parsed, so that the path stands whatever that text holds.
    headers[k].name = path;
    Rebuild(chart);
    return 1;
}

void SetDataCursor(ChartHandle chart, int on) {
    // The settings are multiples of the switch, so it must be 0 or 1: 1 gives 2, 1, 1, 1 and 3,
    // while 0 clears all five.
    ChartSetInt(chart, chartprop::CursorMode, 2 * on);
    ChartSetInt(chart, chartprop::CursorMarker, on);
    ChartSetInt(chart, chartprop::CursorSetup, on);
    ChartSetInt(chart, chartprop::CursorPromptTracking, on);
    ChartSetInt(chart, chartprop::CursorPromptStyle, 3 * on);
}
