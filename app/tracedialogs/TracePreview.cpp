/*
 * Draws a run of the view's traces in a chart of its own inside a dialog's frame. Show copies the
 * points and colours out of the view, hands them to the chart and has it redrawn. The chart is
 * created at the first range that holds a trace and reused until Clear, which a range without
 * traces also triggers.
 */
#include "TracePreview.h"

#include <QRect>
#include <QWidget>
#include <algorithm>

#include "Lumo32View.h"

namespace {
constexpr int kPreviewObjectType = 304;
constexpr int kPreviewControlId = 1010;
}  // namespace

CTracePreview::CTracePreview(QWidget* frame) : frame_(frame) {}

CTracePreview::~CTracePreview() {
    Clear();
}

void CTracePreview::Clear() {
    // The chart was given pointers into x_ and y_, so it is destroyed before they are emptied.
    if (chart_) ChartDestroy(chart_);
    chart_ = nullptr;
    shown_ = 0;
    x_.clear();
    y_.clear();
}

void CTracePreview::Show(const CLumo32View& view, int first, int count) {
    first = std::max(first, 0);
    // With 5 traces in the view, first 3 and count 4 leave 2 traces. A start past the end makes
    // the count zero or negative, which clears the preview below.
    count = std::min(count, view.TraceCount() - first);
    const int points = view.PointsPerTrace();
    if (!view.Chart() || count < 1 || points < 1) {
        Clear();
        return;
    }
    if (!chart_) {
        chart_ =
            ChartCreate(kPreviewObjectType, QRect(QPoint(0, 0), frame_->size()), frame_, kPreviewControlId);
        if (!chart_) return;
    }
    const size_t values = static_cast<size_t>(count) * static_cast<size_t>(points);
    // One copy covers the whole range, which relies on the view keeping the points of successive
    // traces back to back.
    x_.assign(view.GetTraceX(first), view.GetTraceX(first) + values);
    y_.assign(view.GetTraceY(first), view.GetTraceY(first) + values);
    // Each trace keeps the colour it has in the view's chart.
    std::vector<int> colours(
        static_cast<size_t>(std::max(ChartGetArray(view.Chart(), chartprop::SubsetColours, nullptr), 0)));
    if (!colours.empty()) ChartGetArray(view.Chart(), chartprop::SubsetColours, colours.data());
    std::vector<int> mine(static_cast<size_t>(count)), shown(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        // Colours repeat when there are fewer than traces: with 4 colours, trace 5 takes colour 1.
        mine[k] = colours.empty() ? 0 : colours[static_cast<size_t>(first + k) % colours.size()];
        shown[k] = k;
    }
    ChartSetInt(chart_, chartprop::Subsets, count);
    ChartSetInt(chart_, chartprop::Points, points);
    ChartSetArray(chart_, chartprop::XData, x_.data(), 0);
    ChartSetArray(chart_, chartprop::YData, y_.data(), 0);
    ChartSetArray(chart_, chartprop::SubsetColours, mine.data(), count);
    ChartSetArray(chart_, chartprop::ShownSubsets, shown.data(), count);
    ChartReinitialize(chart_);
    ChartResetImage(chart_, 0, 0);
    // The frame may have been resized since the chart was created, so the chart is fitted to it on
    // each call.
    ChartWidget(chart_)->setGeometry(QRect(QPoint(0, 0), frame_->size()));
    shown_ = count;
}
