// The spectrum view's chart: a full redraw of 256 traces of 2,048 points, and the per-scan update of one live
// trace among them (its data replaced, the picture refreshed). The baseline copies the same trace set once,
// the least any redraw has to do. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRect>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chart/Chart.h"
#include "chart/ChartProperties.h"

namespace {

constexpr int kTraces = 256;
constexpr int kPoints = 2048;
constexpr int kManualScale = 3;

QApplication& Qt() {
    static int argc = 1;
    static char name[] = "bench_chart";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

struct TraceSet {
    std::vector<float> x, y;
    TraceSet() : x(size_t(kTraces) * kPoints), y(x.size()) {
        for (int t = 0; t < kTraces; ++t)
            for (int i = 0; i < kPoints; ++i) {
                x[size_t(t) * kPoints + i] = 400.0f + 0.25f * i;
                y[size_t(t) * kPoints + i] = 1000.0f + 500.0f * std::sin(0.01f * i + 0.1f * t) + t;
            }
    }
};

// A chart of the view's size with every trace shown.
ChartHandle MakeChart(const TraceSet& set) {
    Qt();
    ChartHandle chart = ChartCreate(304, QRect(0, 0, 1280, 800), nullptr, 1001);
    ChartSetInt(chart, chartprop::Subsets, kTraces);
    ChartSetInt(chart, chartprop::Points, kPoints);
    std::vector<int> shown(kTraces);
    for (int t = 0; t < kTraces; ++t) shown[t] = t;
    ChartSetArray(chart, chartprop::ShownSubsets, shown.data(), kTraces);
    // The view always scales its axes by hand (Zoom Default at set-up).
    const double xMin = 400, xMax = 400 + 0.25 * (kPoints - 1), yMin = 0, yMax = 2000;
    ChartSetInt(chart, chartprop::XScaleMode, kManualScale);
    ChartSetInt(chart, chartprop::YScaleMode, kManualScale);
    ChartSetArray(chart, chartprop::XMin, &xMin, 1);
    ChartSetArray(chart, chartprop::XMax, &xMax, 1);
    ChartSetArray(chart, chartprop::YMin, &yMin, 1);
    ChartSetArray(chart, chartprop::YMax, &yMax, 1);
    ChartSetArray(chart, chartprop::XData, set.x.data(), 0);
    ChartSetArray(chart, chartprop::YData, set.y.data(), 0);
    ChartReinitialize(chart);
    ChartResetImage(chart, 0, 0);
    return chart;
}

void BM_Baseline_CopyTraceSet(benchmark::State& state) {
    const TraceSet set;
    std::vector<float> x(set.x.size()), y(set.y.size());
    for (auto _ : state) {
        std::copy(set.x.begin(), set.x.end(), x.begin());
        std::copy(set.y.begin(), set.y.end(), y.begin());
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_Baseline_CopyTraceSet)->Unit(benchmark::kMillisecond);

// Every subset's data sent and the set of graphs made anew, as after a set-up change.
void BM_FullRedraw256x2048(benchmark::State& state) {
    const TraceSet set;
    ChartHandle chart = MakeChart(set);
    for (auto _ : state) {
        ChartSetInt(chart, chartprop::Points, kPoints);  // marks the layout out of date
        ChartSetArray(chart, chartprop::XData, set.x.data(), 0);
        ChartSetArray(chart, chartprop::YData, set.y.data(), 0);
        ChartReinitialize(chart);
        ChartResetImage(chart, 0, 0);
    }
    ChartDestroy(chart);
}
BENCHMARK(BM_FullRedraw256x2048)->Unit(benchmark::kMillisecond);

// One scan: trace 0's points replaced and the picture refreshed.
void BM_LiveTraceUpdate(benchmark::State& state) {
    TraceSet set;
    ChartHandle chart = MakeChart(set);
    float shift = 0;
    for (auto _ : state) {
        shift += 1.0f;
        for (int i = 0; i < kPoints; ++i) set.y[i] = 1000.0f + 500.0f * std::sin(0.01f * i + shift);
        ChartSetData(chart, chartprop::XData, 0, kPoints, set.x.data(), nullptr);
        ChartSetData(chart, chartprop::YData, 0, kPoints, set.y.data(), nullptr);
        ChartReinitialize(chart);
        ChartResetImage(chart, 0, 0);
    }
    ChartDestroy(chart);
}
BENCHMARK(BM_LiveTraceUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
