#pragma once
// Keeps the spectrum view's trace arrays (trace k at k x points-per-trace) and its chart (one subset per
// trace) in step when traces are added, resized, removed or loaded from files. Points without data hold
// the no-value marker in both places. Sets the data cursor of a chart, the spectrum view's or a secondary
// view's.
#include <string>

#include "TraceHeader.h"
#include "chart/Chart.h"

// Chart properties 2617, 2622, 3210, 2621, 2620 for the data cursor on (1) or off (0).
void SetDataCursor(ChartHandle chart, int on);

// Copies n points into slot k of the arrays and the chart, the rest of the slot empty. 1; 0 when n exceeds
// the chart's points per subset or the slot lies outside the arrays.
int OnCopyTraceData(ChartHandle chart, const float* sourceX, const float* sourceY, int n, int k, float* x,
                    float* y);

// Changes the common points per subset to p, keeping the first min(p, old) points of every trace. 1; 0 when
// the traces would not fit the arrays.
int OnResizeTraces(ChartHandle chart, float* x, float* y, int p);

// Sets the subset count; slots that come into use start empty. False when the count does not fit.
bool SetChartSubsets(ChartHandle chart, float* x, float* y, int count);

// Removes the last trace and its header; the only trace is never removed.
void CloseChartTrace(ChartHandle chart, float* x, float* y, TraceHeaderVector& headers);

// Reads a headed ASCII trace file into slot k and its header. 1; 0 after a message (also for a file without
// one data row).
int ReadAsciiFile(ChartHandle chart, const std::string& path, float* x, float* y, int k,
                  TraceHeaderVector& headers);

// Places n points in slot k, growing the points per subset and the subset count as needed. 1; 0 after a
// message.
int AddTraceToChart(ChartHandle chart, float* x, float* y, const float* sourceX, const float* sourceY, int n,
                    int k);

// AddTraceToChart, then header k from the header text of a trace file (default header when empty).
int AddTraceWithHeader(ChartHandle chart, float* x, float* y, const float* sourceX, const float* sourceY,
                       int n, const std::string& headerText, int k, TraceHeaderVector& headers);
