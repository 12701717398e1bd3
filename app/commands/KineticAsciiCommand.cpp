/*
 * Lets the user pick a kinetic text export and puts a run of its samples on the view's chart. The
 * handler reads the file twice: a first pass checks that it can be shown, and a second, once the
 * start and number are known, fetches the samples. That second read runs inside the view's
 * ReplaceTraceSet, which supplies the x and y arrays to fill. Its result decides what follows:
 * negative is a failure, zero means nothing to show, and a positive number leads on to updating
 * the view's counts and display.
 */
#include "KineticAsciiCommand.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "DeviceState.h"
#include "KineticAscii.h"
#include "Lumo32View.h"
#include "Resource.h"
#include "ValueDlg.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace {

constexpr int kShownTraces = 32;

// Rounds an answer to a whole number, so 31.6 gives 32. The negated range test also turns away
// NaN, and the upper bound is checked before the cast, which would be undefined for a value
// outside int.
std::optional<int> Rounded(std::optional<float> value) {
    if (!value) return std::nullopt;
    const double r = std::round(static_cast<double>(*value));
    if (!(r >= 0 && r <= kMaxTraces * 1e6)) return std::nullopt;
    return static_cast<int>(r);
}

void OnViewKineticAscii(CLumo32View& view) {
    if (!view.Chart() || !view.TraceX() || !view.TraceY()) return;
    plat::FileDialogRequest request;
    request.title = "Open Kinetic ASCII File";
    request.defaultExt = "asc";
    request.fileName = "*.asc";
    request.filter = "Kinetic ASCII(*.asc)|*.asc|All Files (*.*)|*.*||";
    const std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    if (!path) return;
    // Used for the messages only; both reads take the path as chosen.
    const std::string file = plat::ResolvePath(*path);
    // The file is read up to its x line (a logged trace file whole) before anything is asked: one that cannot
    // be shown is named now, not after both questions.
    std::string why;
    {
        std::vector<float> xs, ys;
        int points = 0, samples = 0;
        if (!ReadKineticAsciiFile(xs, ys, *path, points, samples, 0, 0, nullptr, &why) || points < 1) {
            plat::MessageBox("Could not read kinetic ASCII file.\r\n" + (why.empty() ? file : why), "file error",
                             plat::MB_OK);
            return;
        }
    }
    const std::optional<float> start = AskValue(&view, "Start Sample:", "Select Traces", 0.0f);
    if (!start) return;
    const std::optional<float> number = AskValue(&view, "Number of Samples:", "Select Traces", 32.0f);
    if (!number) return;
    const std::optional<int> first = Rounded(start), count = Rounded(number);
    if (!first || !count || *count < 1 || *count > kMaxTraces) {
        plat::MessageBox("Select a start sample from 0 and from 1 to 256 samples.", "Select Traces",
                         plat::MB_OK);
        return;
    }
    bool cut = false;
    const int shown = view.ReplaceTraceSet(
        [&](float* x, float* y) { return ShowKineticAsciiFile(view.Chart(), *path, x, y, *first, *count, &cut, &why); });
    if (shown < 0) {
        // The reason stays empty when the size check refused the file, so its path is shown
        // instead.
        plat::MessageBox("Could not read kinetic ASCII file.\r\n" + (why.empty() ? file : why), "file error",
                         plat::MB_OK);
        return;
    }
    // Nothing proven to show: the traces shown stay.
    if (shown == 0) {
        plat::MessageBox(
            plat::CrtFormat("%s holds no whole sample from sample %d on%s. The traces shown stay.",
                            file.c_str(), *first, cut ? ": it ends in the middle of a line" : ""),
            "file error", plat::MB_OK);
        return;
    }
    // With a start of 10 and 3 samples shown, 10 to 12 are on the chart and sample 13 is the one
    // named as cut.
    if (cut)
        plat::MessageBox(
            plat::CrtFormat("%s ends in the middle of sample %d: it is left out, and the %d samples "
                            "before it are shown.",
                            file.c_str(), *first + shown, shown),
            "file error", plat::MB_OK);
    view.TakeCountsFromChart();
    view.ShowTraces(0, kShownTraces);
}

}  // namespace

int ShowKineticAsciiFile(ChartHandle chart, const std::string& path, float* x, float* y, int first, int count,
                         bool* cut, std::string* why) {
    std::vector<float> xs, ys;
    int points = 0, samples = 0;
    if (!chart || count < 1 || count > kMaxTraces ||
        !ReadKineticAsciiFile(xs, ys, path, points, samples, first, count, cut, why))
        return -1;
    // Widened before multiplying so that the product cannot overflow int. Returning here precedes
    // the first write to x or y.
    if (points < 1 || static_cast<int64_t>(points) * count > kTraceValues) return -1;
    if (samples == 0) return 0;
    // Subsets lie back to back: with 100 points, subset 2 fills values 200 to 299. If 5 were asked
    // for and 3 read, subsets 3 and 4 get the no-value marker.
    for (int s = 0; s < count; ++s) {
        float* sx = x + static_cast<size_t>(s) * points;
        float* sy = y + static_cast<size_t>(s) * points;
        std::copy(xs.begin(), xs.end(), sx);
        if (s < samples)
            std::copy_n(ys.begin() + static_cast<size_t>(s) * points, points, sy);
        else
            std::fill_n(sy, points, kNoValueMarker);
    }
    ChartSetInt(chart, chartprop::Subsets, count);
    ChartSetInt(chart, chartprop::Points, points);
    ChartSetData(chart, chartprop::XData, 0, count * points, x, nullptr);
    ChartSetData(chart, chartprop::YData, 0, count * points, y, nullptr);
    ChartReinitialize(chart);
    ChartResetImage(chart, 0, 0);
    // May be less than count, although the chart then still has count subsets.
    return samples;
}

void AddKineticAsciiCommand(CLumo32View& view) {
    // The handler keeps this pointer, so the view must outlive the command.
    CLumo32View* v = &view;
    view.OnCommand(ID_VIEW_KINETIC_ASCII, [v] { OnViewKineticAscii(*v); });
}
