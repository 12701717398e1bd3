#pragma once
// The window system the chart readers need in a fuzz run: one off-screen application and one spectrum-view
// chart with its trace arrays, kept for the whole run.
#include <QApplication>
#include <QRect>
#include <cstdlib>
#include <memory>

#include "ChartTransfer.h"
#include "Lumo32View.h"

struct FuzzChart {
    static FuzzChart& Get() {
        static FuzzChart chart;
        return chart;
    }
    ChartHandle chart = nullptr;
    std::unique_ptr<float[]> x{new float[kTraceValues]}, y{new float[kTraceValues]};

    // Back to one empty trace of a few points, as a fresh view starts.
    void Reset() {
        SetChartSubsets(chart, x.get(), y.get(), 1);
        OnResizeTraces(chart, x.get(), y.get(), 16);
    }

  private:
    FuzzChart() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit the window system's own statics may be gone before this object would be.
        new QApplication(argc, argv);
        chart = ChartCreate(304, QRect(0, 0, 400, 300), nullptr, 1001);
        if (!chart) std::abort();
        Reset();
    }
};

// The font cache is freed only with the application, which this run never destroys.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
