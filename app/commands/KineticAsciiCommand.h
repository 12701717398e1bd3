#pragma once
// "View Kinetic ASCII...": a run of samples of a kinetic text export shown as the spectrum view's traces.
#include <string>

#include "chart/Chart.h"

class CLumo32View;

// Puts samples first .. first+count-1 of the file on the chart as subsets 0 .. count-1, each with the common
// x values (subsets past the end of the file stay empty). The samples read; -1 (chart untouched) when the
// file cannot be read or count subsets of its points do not fit the arrays, 0 (chart untouched) when it holds
// no whole sample from `first` on. `cut`: the file ended in the middle of a sample line, which is left out;
// `why`: what the reader said of a file it refused.
int ShowKineticAsciiFile(ChartHandle chart, const std::string& path, float* x, float* y, int first, int count,
                         bool* cut = nullptr, std::string* why = nullptr);

void AddKineticAsciiCommand(CLumo32View& view);
