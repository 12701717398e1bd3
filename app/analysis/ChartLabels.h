#pragma once
// The labels the analysis displays and the calibration dialogs draw on a chart.
#include "chart/Chart.h"
#include "chart/ChartProperties.h"

// Removes every label, so that a display starts from an empty chart and no label of another remains.
inline void ClearChartLabels(ChartHandle chart) {
    for (int p : {chartprop::LabelX, chartprop::LabelY, chartprop::LabelText, chartprop::LabelType})
        ChartSetArray(chart, p, nullptr, 0);
}
