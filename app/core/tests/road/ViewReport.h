#pragma once
// A "report" of the user script read back: the active view as it was shown, its first trace and the texts
// drawn on its graph.
#include <string>
#include <utility>
#include <vector>

namespace road {

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;  // the graph's pixels
};

struct DrawnText {
    int colour = 0;
    int background = 0;
    std::string text;
    Box box;
};

struct ViewReport {
    std::string status, title, subtitle, xlabel, ylabel;
    // The dialog bar: its amplitude units box, integration time and averages as shown.
    std::string unitsBox, intTime, averages;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int traces = 0;
    std::vector<std::pair<double, double>> xy;
    Box plot;  // the plot area inside the axes
    std::vector<DrawnText> texts;
};

ViewReport ReadReport(const std::string& path);

// The mean of the trace's y values, 0 for no points.
double MeanY(const ViewReport& report);

}  // namespace road
