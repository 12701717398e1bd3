/*
 * Plots how the signal at a few chosen wavelengths changes over time. OnInitialUpdate runs the
 * dialogs and then one of two readers, ReadBinaryFile or ReadAsciiSeries. Both fill the flat
 * arrays m_X and m_Y, subset after subset, and set m_SubsetCount and m_PointsPerSubset, on which
 * the chart, the scale fitting and the trace export depend. The chart is built after a reader
 * succeeds; a failing reader leaves its reason in m_ReadFault and the view is marked cancelled.
 * The binary reader can also filter the spectra and write them to a text file in the same pass.
 */
#include "KineticView.h"

#include <QWidget>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>

#include "DeviceState.h"
#include "DriverTable.h"
#include "FileText.h"
#include "KineticDialogs.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "Resource.h"
#include "TraceFile.h"
#include "ValueDlg.h"
#include "ViewDialogs.h"
#include "ui/Frame.h"
#include "chart/ChartProperties.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace {

constexpr int kKineticChartId = 1006;
constexpr size_t kSubtitleChars = 128;
constexpr size_t kKineticLabelChars = 47;
// One export row holds a whole spectrum, so a stream buffer of 1 MiB saves many small writes.
constexpr size_t kExportBuffer = 1 << 20;

// Appends `value` as "%.7g" in the runtime's exponent form, and a tab.
void AppendValue(std::string& row, double value) {
    char text[32];
    row.append(text, static_cast<size_t>(plat::CrtFormatG(text, value, 7)));
    row += '\t';
}

}  // namespace

// Takes the two halves of a Windows FILETIME. The fields are not padded and a colon precedes the
// milliseconds, so 9:03:07 and 5 ms reads 9:3:7:5. A time that cannot be converted gives an empty
// text.
std::string KineticStartText(uint32_t low, uint32_t high) {
    plat::FILETIME ft{low, high};
    plat::SYSTEMTIME st;
    if (!plat::FileTimeToSystemTime(&ft, &st)) return {};
    return plat::CrtFormat("%d/%d/%d %d:%d:%d:%d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                           st.wMilliseconds);
}

// Gives each wanted wavelength the index of its nearest axis point, or -1 for none. On an axis of
// 400, 500, 600 a wanted 540 is 140, 40 and 60 away and gets channel 1, while 700 is out of range
// and stays -1. The readers make one subset of each channel that is not -1, in this order.
void FindKineticChannels(const float* axis, int points, const float wavelengths[kKineticWavelengths],
                         int channels[kKineticWavelengths]) {
    std::fill_n(channels, kKineticWavelengths, -1);
    if (points < 1) return;
    // The axis may run either way (wavenumbers descend).
    const float low = std::min(axis[0], axis[points - 1]), high = std::max(axis[0], axis[points - 1]);
    for (int w = 0; w < kKineticWavelengths; ++w) {
        const float wanted = wavelengths[w];
        // The negated form makes a NaN wavelength fail the test and be skipped.
        if (!(wanted >= low && wanted <= high)) continue;
        int nearest = -1;
        float distance = 0;
        for (int k = 0; k < points; ++k) {
            const float d = std::fabs(axis[k] - wanted);
            if (std::isnan(d)) continue;
            // The strict comparison keeps the lower index on a tie: 550 is 50 away from both 500
            // and 600 and goes to 500.
            if (nearest < 0 || d < distance) {
                nearest = k;
                distance = d;
            }
        }
        // A point already taken by an earlier wavelength is not used twice, so no two subsets
        // repeat one curve. With 510 and 520 on the axis 400, 500, 600 the second stays -1.
        if (std::find(channels, channels + w, nearest) == channels + w) channels[w] = nearest;
    }
}

// Labels are numbered by subset, not by wavelength field: channels that begin 3, -1, 7 make the
// third wavelength Trace 1. The readers leave out the same -1 entries, so label i belongs to
// subset i. The number shown is the wavelength asked for, not the axis value found.
std::vector<std::string> KineticSubsetLabels(const float wavelengths[kKineticWavelengths],
                                             const int channels[kKineticWavelengths]) {
    std::vector<std::string> labels;
    for (int w = 0; w < kKineticWavelengths; ++w) {
        if (channels[w] < 0) continue;
        const int subset = static_cast<int>(labels.size());
        labels.push_back(plat::CrtFormat("Trace %i, %.3f nm", subset, static_cast<double>(wavelengths[w]))
                             .substr(0, kKineticLabelChars));
    }
    return labels;
}

// Writes one line per point, x and y with a tab after each. A point whose x is the no-value marker
// is left out, so there can be fewer lines than points.
std::string TimeHistoryText(const float* x, const float* y, int points) {
    std::string text;
    for (int i = 0; i < points; ++i)
        if (x[i] != kNoValueMarker)
            text += plat::CrtFormat("%.7g\t%.7g\t\n", static_cast<double>(x[i]), static_cast<double>(y[i]));
    return text;
}

// The share of the values' range left free above and below them when the scales are fitted.
constexpr double kKineticFitMargin = 0.05;

std::string KineticTitle(int method) {
    static const char* const kTitles[] = {"Kinetic Data - Smooth, Degree 2-3",
                                          "Kinetic Data - Smooth, Degree 4-5",
                                          "Kinetic Data - First Derivative, Degree 2",
                                          "Kinetic Data - First Derivative, Degree 3-4",
                                          "Kinetic Data - First Derivative, Degree 5-6",
                                          "Kinetic Data - Second Derivative, Degree 2-3",
                                          "Kinetic Data - Second Derivative, Degree 4-5"};
    // A method of -1, meaning no filter, gets the plain title, as does any other number outside
    // the table.
    return method >= 0 && method < 7 ? kTitles[method] : "Kinetic Data";
}

CKineticView::CKineticView() {
    m_X.reset(new (std::nothrow) float[kSpectrumPoints]);
    m_Y.reset(new (std::nothrow) float[kSpectrumPoints]);
    // Both arrays or neither: OnInitialUpdate tests m_X alone to learn whether there is memory, so
    // a half success is undone. The early return also leaves the commands unregistered.
    if (!m_X || !m_Y) {
        m_X.reset();
        m_Y.reset();
        plat::MessageBox(kKineticViewMemoryMessage, "malloc error", plat::MB_OK);
        return;
    }
    std::fill_n(m_X.get(), kSpectrumPoints, static_cast<float>(kChartNoValue));
    std::fill_n(m_Y.get(), kSpectrumPoints, static_cast<float>(kChartNoValue));
    // The first proposal in the dialogs is kinetic.dat in the program's directory.
    const plat::PathParts program = plat::SplitPath(ProgramModulePath());
    m_FileName = plat::MakePath(program.drive, program.dir, "kinetic", ".dat");
    OnCommand(ID_DATA_CURSOR_ON, [this] { OnDataCursor(); });
    OnCommand(ID_SAVE_TRACE, [this] { OnSaveTrace(); });
    OnUpdateCommandUI(ID_DATA_CURSOR_ON, [this](ui::CCmdUI& state) {
        state.Enable(m_Chart != nullptr);
        state.SetCheck(m_DataCursor);
    });
    OnCommand(ID_ZOOM_FIT_XY, [this] { OnFitScales(true); });
    OnCommand(ID_ZOOM_AUTOSCALE_Y, [this] { OnFitScales(false); });
    for (ui::UINT id : {ID_ZOOM_FIT_XY, ID_ZOOM_AUTOSCALE_Y})
        OnUpdateCommandUI(id, [this](ui::CCmdUI& state) { state.Enable(m_Chart != nullptr); });
}

// Runs the format dialog, then the one for that format, then reads and shows the data. The second
// dialog's settings are copied into the view after it is accepted, so cancelling keeps the earlier
// ones.
void CKineticView::OnInitialUpdate() {
    if (!m_X) return;
    CKineticFormatDlg format(this);
    format.m_Format = m_DataFormat;
    if (format.DoModal() != plat::IDOK || format.m_Format < 0) {
        m_Cancelled = true;
        return;
    }
    m_DataFormat = format.m_Format;
    if (m_DataFormat == 1) {
        CAsciiFilesDlg files(this);
        files.m_FileName = m_FileName;
        files.m_Interval = m_Interval;
        std::copy_n(m_Wavelengths, kKineticWavelengths, files.m_Wavelengths);
        if (files.DoModal() != plat::IDOK) {
            m_Cancelled = true;
            return;
        }
        m_FileName = files.m_FileName;
        m_Interval = files.m_Interval;
        // Limited before the cast, since 4000000000 would turn into a negative int and pass for an
        // empty series. A count of 0 stays 0 and makes ReadAsciiSeries count the files itself.
        m_AsciiFileCount = static_cast<int>(std::min<unsigned>(files.m_FileCount, INT32_MAX));
        std::copy_n(files.m_Wavelengths, kKineticWavelengths, m_Wavelengths);
        // The series is plotted as stored. Without a method KineticTitle gives the plain title,
        // and the cleared start text keeps an earlier file's time out of the subtitle.
        m_SavGolayPoints = 0;
        m_SavGolayMethod = -1;
        m_StartText.clear();
        if (!ReadAsciiSeries()) return RefuseData();
        ShowData();
        return;
    }
    CKineticLoadDlg dialog(this);
    dialog.m_FileName = m_FileName;
    dialog.m_OutputFile = m_OutputFile;
    std::copy_n(m_Wavelengths, kKineticWavelengths, dialog.m_Wavelengths);
    dialog.m_SavGolayPoints = m_SavGolayPoints;
    dialog.m_SavGolayMethod = m_SavGolayMethod;
    if (dialog.DoModal() != plat::IDOK) {
        m_Cancelled = true;
        return;
    }
    m_FileName = dialog.m_FileName;
    m_OutputFile = dialog.m_OutputFile;
    m_OutputChosen = dialog.m_OutputChosen;
    std::copy_n(dialog.m_Wavelengths, kKineticWavelengths, m_Wavelengths);
    m_SavGolayPoints = dialog.m_SavGolayPoints;
    m_SavGolayMethod = dialog.m_SavGolayMethod;
    m_StartText = dialog.m_StartTime;
    if (!ReadBinaryFile()) return RefuseData();
    ShowData();
}

// A window with nothing to show is not left open: the user is told which file and why, and it closes.
void CKineticView::RefuseData() {
    plat::MessageBox(m_ReadFault + ". Nothing is shown.", "Open Kinetic Data",
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
    m_Cancelled = true;
}

// Must follow a successful read, because it draws from the arrays and counts the reader left.
void CKineticView::ShowData() {
    BuildChart();
    // For an ASCII series m_FileName is by now the prefix without its number, so run000012.dat
    // gives the title "run". OnSaveTrace builds its suggested file name on this title.
    m_WindowTitle = plat::SplitPath(m_FileName).fname;
    if (ui::CMDIChildWnd* frame = GetParentFrame()) frame->setWindowTitle(QString::fromStdString(m_WindowTitle));
    std::vector<int> shown(m_SubsetCount);
    for (int s = 0; s < m_SubsetCount; ++s) shown[s] = s;
    ChartSetArray(m_Chart, chartprop::ShownSubsets, shown.data(), m_SubsetCount);
    // OnFitScales returns without drawing when it finds no usable values, so the redraw here is
    // needed for an empty chart.
    RedrawViewChart(m_Chart);
}

// Reads the file frame by frame and keeps the chosen channels for the plot. m_SubsetCount is set
// before the frames are read but m_PointsPerSubset only once all have arrived, so after a false
// return the two do not belong together.
bool CKineticView::ReadBinaryFile() {
    KineticDataReader file;
    // Every subset keeps one point per frame in the arrays.
    m_ReadFault.clear();
    if (!file.Open(m_FileName)) {
        m_ReadFault = plat::ResolvePath(m_FileName) + " " + file.fault;
        return false;
    }
    // Multiplied in 64 bits so that a large frame count from the file cannot overflow. The limit
    // reserves room for every wavelength, even when fewer are found on the axis.
    if (int64_t(file.frames) * kKineticWavelengths > int64_t(kSpectrumPoints)) {
        m_ReadFault = plat::CrtFormat("%s holds %d frames, more than the %d a window shows",
                                      plat::ResolvePath(m_FileName).c_str(), file.frames,
                                      int(kSpectrumPoints / kKineticWavelengths));
        return false;
    }
    const int n = file.points, frames = file.frames;
    const float* axis = file.axis.data();
    FindKineticChannels(axis, n, m_Wavelengths, m_Channels);
    // Maps a subset to its channel: channels that begin 3, -1, 7 give 3, 7, so subset 1 is read
    // from channel 7.
    std::vector<int> found;
    for (int channel : m_Channels)
        if (channel >= 0) found.push_back(channel);
    m_SubsetCount = static_cast<int>(found.size());
    m_Interval = file.interval;

    const float none = static_cast<float>(kChartNoValue);
    // The axis spacing handed to the filter, taken from the first two points: 400.0 and 400.5 give
    // 0.5, and a descending axis gives a negative step. With fewer than two points, or a no-value
    // marker in either, it is 1.
    const float step = n >= 2 && axis[0] != none && axis[1] != none ? axis[1] - axis[0] : 1.0f;
    const DriverTable& driver = DeviceDriver(dynamic_cast<const CLumo32Doc*>(GetDocument()), 0);
    // Reads every frame into the plot and, with `out`, writes its row of the export; false when the file
    // ends early.
    int f = 0;
    // Plot and export share one pass over the reader. The frame counter f lives outside the
    // lambda, so its value afterwards tells how far the file went.
    const auto readFrames = [&](std::FILE* out) {
        if (out) {
            // setvbuf has to come before any other operation on the stream.
            std::setvbuf(out, nullptr, _IOFBF, kExportBuffer);
            // The first row is the start time followed by the axis. Data rows begin with their
            // seconds, so each value stands below its axis value.
            m_StartText = KineticStartText(file.startLow, file.startHigh);
            std::string row = m_StartText + "\t";
            for (int i = 0; i < n; ++i) AppendValue(row, axis[i]);
            row += '\n';
            std::fwrite(row.data(), 1, row.size(), out);
        }
        std::vector<float> frame(n), processed(n);
        std::string row;
        for (; f < frames && file.NextFrame(frame.data()); ++f) {
            // The filter needs the whole spectrum, since a filtered point depends on its
            // neighbours; the channels are picked from the result.
            if (m_SavGolayMethod >= 0)
                driver.Call(&DriverTable::VRN_CalcSavGolayEx, m_SavGolayMethod, m_SavGolayPoints,
                            frame.data(), processed.data(), n, step);
            else
                processed = frame;
            const float seconds = static_cast<float>(f) * m_Interval;
            for (int s = 0; s < m_SubsetCount; ++s) {
                // Subset s fills the elements from s * frames on: with 100 frames, frame 5 of
                // subset 2 goes to element 205. The size check before the pass keeps this inside
                // the arrays.
                m_X[static_cast<size_t>(s) * frames + f] = seconds;
                m_Y[static_cast<size_t>(s) * frames + f] = processed[found[s]];
            }
            if (out) {
                row = plat::CrtFormat("%.6f\t", static_cast<double>(seconds));
                // The export gets all points of the processed spectrum, not just the plotted
                // channels.
                for (float v : processed) AppendValue(row, v);
                row += '\n';
                std::fwrite(row.data(), 1, row.size(), out);
            }
        }
        return f == frames;
    };
    // The export goes row by row to a file that takes the target's place when complete; a file that shrank
    // while it was read is not plotted, and its text is not kept. The plot does not depend on the text file:
    // one that cannot be written is said. A name typed over an existing file is asked about; one chosen in
    // the file dialog was asked about there.
    bool read = false;
    if (!m_OutputFile.empty()) {
        plat::SavePlan plan("Open Kinetic Data");
        plan.AddStreamed(
            plat::ResolvePath(m_OutputFile),
            [&](const plat::SavePlan::Stream& exported) {
                // fclose closes the descriptor under its stream, so the stream gets a duplicate
                // and the plan's own descriptor stays open. If fdopen fails, the duplicate has to
                // be closed by hand.
                const int fd = dup(exported.descriptor);
                std::FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
                if (!out) {
                    if (fd >= 0) ::close(fd);
                    return false;
                }
                // From here on the reader is being used up, so the plain pass further down must
                // not run as well.
                read = true;
                const bool complete = readFrames(out);
                // The error flag must be read before fclose, which ends the stream. fclose can
                // itself fail while flushing the last buffer, so its result counts too.
                const bool written = !std::ferror(out);
                return std::fclose(out) == 0 && written && complete;
            },
            m_OutputChosen.When(m_OutputFile));
        // Failures are told apart: the user declined, the text could not be written, or the source
        // ended early. The last gets no message here, because m_ReadFault reports it below.
        const bool done = plan.WriteQuietly(false);
        if (plan.Declined())
            plat::MessageBox(
                plat::CrtFormat("Nothing was written: %s is kept as it was.", m_OutputFile.c_str()),
                "Open Kinetic Data", plat::MB_OK);
        else if (!done && (!read || f == frames))
            plat::MessageBox(plat::CrtFormat("Could not write the kinetic data to %s.", m_OutputFile.c_str()),
                             "file write error", plat::MB_OK);
    }
    // Without an export, or when the callback never got its stream, no frame has been read and f
    // is still 0, so the arrays are filled now.
    if (!read) readFrames(nullptr);
    const bool complete = f == frames;
    if (!complete) {
        m_ReadFault = plat::CrtFormat("%s ends after %d of its %d frames",
                                      plat::ResolvePath(m_FileName).c_str(), f, frames);
        return false;
    }
    m_PointsPerSubset = frames;
    return true;
}

// Loads a series of trace files, one time point per file. From run000012.dat the prefix is "run"
// and the first number 12, so name(3) is run000015.dat. Names are built with six digits and
// leading zeros, and the files must be named that way.
bool CKineticView::ReadAsciiSeries() {
    // The chosen file's trailing digits (at most six) number the series; the prefix is what comes before.
    const std::string chosen = m_FileName;
    const plat::PathParts parts = plat::SplitPath(m_FileName);
    size_t digits = 0;
    while (digits < 6 && digits < parts.fname.size() &&
           std::isdigit(static_cast<unsigned char>(parts.fname[parts.fname.size() - 1 - digits])))
        ++digits;
    const std::string prefix = parts.fname.substr(0, parts.fname.size() - digits);
    // Six digits at most, so atoi cannot overflow. A name without trailing digits starts its
    // series at 0.
    const int first = digits ? std::atoi(parts.fname.substr(parts.fname.size() - digits).c_str()) : 0;
    // The member now holds the prefix name, which later becomes the window title; the copy in
    // chosen keeps the full name for the messages.
    m_FileName = plat::MakePath(parts.drive, parts.dir, prefix, parts.ext);
    auto name = [&](int j) {
        return plat::MakePath(parts.drive, parts.dir, prefix + plat::CrtFormat("%06d", first + j), parts.ext);
    };
    // Every subset keeps one point per file in the arrays.
    const int most = static_cast<int>(kSpectrumPoints / kKineticWavelengths);
    int count = m_AsciiFileCount;
    // Counting stops at the first missing number, after 999999, or at the most points a subset can
    // hold.
    if (count == 0)
        while (count < most && first + count <= 999999 && plat::FileExists(name(count))) ++count;
    // Begins a sentence that each failing branch completes. After a success it stays unfinished,
    // which does no harm because RefuseData shows it only after a failure.
    m_ReadFault = plat::ResolvePath(chosen) + " starts ";
    if (count <= 0 || count > most) {
        m_ReadFault +=
            count <= 0 ? "no numbered series of trace files" : "a series longer than a window shows";
        return false;
    }

    std::vector<float> axis, values;
    std::vector<int> found;
    int firstPoints = 0;
    for (int j = 0; j < count; ++j) {
        int n = 0;
        if (!ReadTraceFile(axis, values, name(j), n, nullptr)) {
            m_ReadFault += "a series whose file " + plat::ResolvePath(name(j)) + " is no trace file";
            return false;
        }
        // The smallest of the reported count and the two lengths keeps the indexing inside both
        // vectors.
        n = std::min({n, static_cast<int>(axis.size()), static_cast<int>(values.size())});
        // Channels are looked up once, on the first file's axis, and reused as indexes into the
        // later files. The equal point count demanded below keeps those indexes in range.
        if (j == 0) {
            firstPoints = n;
            FindKineticChannels(axis.data(), n, m_Wavelengths, m_Channels);
            for (int channel : m_Channels)
                if (channel >= 0) found.push_back(channel);
        }
        // Every file of one series has the axis of the first.
        if (n != firstPoints) {
            m_ReadFault += "a series whose file " + plat::ResolvePath(name(j)) + " has another point count";
            return false;
        }
        // Time comes from the position in the series: with an interval of 0.5 the fourth file lies
        // at 1.5 seconds.
        const float seconds = static_cast<float>(j) * m_Interval;
        for (size_t s = 0; s < found.size(); ++s) {
            // Same layout as for a binary file, with one point per file: in a series of 3 files,
            // subset 1 fills elements 3 to 5.
            m_X[s * count + j] = seconds;
            m_Y[s * count + j] = values[found[s]];
        }
    }
    m_SubsetCount = static_cast<int>(found.size());
    m_PointsPerSubset = count;
    return true;
}

// Needs the arrays and both counts from a reader. NewChart has to come first, because m_Chart is
// read right after it and everything else is set on that handle.
void CKineticView::BuildChart() {
    NewChart(kKineticChartId);
    ChartHandle c = m_Chart;
    SetChartStart(c);
    ChartSetString(c, chartprop::Title, KineticTitle(m_SavGolayMethod));
    ChartSetString(c, chartprop::Subtitle, m_StartText.substr(0, kSubtitleChars));
    ChartSetString(c, chartprop::YLabel, "Time History");
    ChartSetString(c, chartprop::XLabel, "Seconds");
    SetChartLook(c);
    // The two counts say how the flat arrays passed next are divided: 2 subsets of 100 points make
    // 200 values, the second subset starting at element 100.
    ChartSetInt(c, chartprop::Subsets, m_SubsetCount);
    ChartSetInt(c, chartprop::Points, m_PointsPerSubset);
    const int values = m_SubsetCount * m_PointsPerSubset;
    ChartSetData(c, chartprop::XData, 0, values, m_X.get(), nullptr);
    ChartSetData(c, chartprop::YData, 0, values, m_Y.get(), nullptr);
    // Each subset is labelled with the wavelength it follows; a wavelength not found has no subset.
    const std::vector<std::string> labels = KineticSubsetLabels(m_Wavelengths, m_Channels);
    std::vector<int> labelled;
    for (int i = 0; i < static_cast<int>(labels.size()) && i < m_SubsetCount; ++i) {
        ChartSetIndexedString(c, chartprop::SubsetLabel, i, labels[static_cast<size_t>(i)].c_str());
        labelled.push_back(i);
    }
    ChartSetArray(c, chartprop::LegendSubsets, labelled.data(), static_cast<int>(labelled.size()));
    ChartSetArray(c, chartprop::ShownSubsets, labelled.data(), static_cast<int>(labelled.size()));
    OnFitScales(true);
}

// Sets manual scales from the data. With x true both axes are fitted to all usable points; with
// false X is left alone and Y is fitted to the points inside a manual X range. With no usable
// point the scales stay as they are.
void CKineticView::OnFitScales(bool x) {
    if (!m_Chart) return;
    const size_t values = size_t(std::max(m_SubsetCount, 0)) * size_t(std::max(m_PointsPerSubset, 0));
    double xmin = 0, xmax = 0;
    ChartGetDouble(m_Chart, chartprop::XMin, 0, &xmin);
    ChartGetDouble(m_Chart, chartprop::XMax, 0, &xmax);
    const bool xManual = ChartGetInt(m_Chart, chartprop::XScaleMode) == chartprop::ManualScale;
    std::optional<std::pair<double, double>> xs, ys;
    const auto widen = [](std::optional<std::pair<double, double>>& r, double v) {
        r = r ? std::pair{std::min(r->first, v), std::max(r->second, v)} : std::pair{v, v};
    };
    for (size_t i = 0; i < values; ++i) {
        const float px = m_X[i], py = m_Y[i];
        if (px == kNoValueMarker || py == kNoValueMarker || !std::isfinite(px) || !std::isfinite(py)) continue;
        widen(xs, px);
        // Unless X is on a manual scale its limits are not used as a window, and all usable points
        // count towards Y.
        if (x || !xManual || (px >= xmin && px <= xmax)) widen(ys, py);
    }
    // xs is widened before ys for the same point, so a filled ys means xs is filled too and can be
    // read below.
    if (!ys) return;
    if (x) {
        // A single time has no width, so the axis is made one second long: 5 becomes 5 to 6.
        const double lo = xs->first, hi = xs->second > xs->first ? xs->second : xs->first + 1.0;
        ChartSetInt(m_Chart, chartprop::XScaleMode, chartprop::ManualScale);
        ChartSetArray(m_Chart, chartprop::XMin, &lo, 1);
        ChartSetArray(m_Chart, chartprop::XMax, &hi, 1);
    }
    // Values from 2 to 4 get a margin of 0.1 and a scale of 1.9 to 4.1. A flat curve has no range,
    // so its margin comes from its level and is at least 1: 100 gives 95 to 105, and 3 gives 2 to
    // 4.
    const double margin = ys->second > ys->first ? (ys->second - ys->first) * kKineticFitMargin
                                                 : std::max(1.0, std::abs(ys->first) * kKineticFitMargin);
    const double lo = ys->first - margin, hi = ys->second + margin;
    ChartSetInt(m_Chart, chartprop::YScaleMode, chartprop::ManualScale);
    ChartSetArray(m_Chart, chartprop::YMin, &lo, 1);
    ChartSetArray(m_Chart, chartprop::YMax, &hi, 1);
    RedrawViewChart(m_Chart);
}

void CKineticView::OnDataCursor() {
    if (!m_Chart) return;
    // The command's check mark is drawn from this flag, so it changes together with the chart's
    // cursor.
    m_DataCursor = !m_DataCursor;
    SetDataCursor(m_Chart, m_DataCursor);
    if (GetDocument()) GetDocument()->UpdateAllViews(nullptr);
}

void CKineticView::OnSaveTrace() {
    if (!m_Chart) return;
    CValueDlg dialog(this);
    dialog.m_Label = "Select Trace";
    dialog.m_Caption = "Save Trace";
    dialog.m_Value = 0.0f;
    if (dialog.DoModal() != plat::IDOK) return;
    // Rounded and range-checked as a double before the cast, because converting NaN or an
    // out-of-range value to int is undefined. An entry of 1.6 selects trace 2, and the negated
    // test below also turns NaN away.
    const double t = std::round(static_cast<double>(dialog.m_Value));
    // Only a subset on the chart has points to save.
    if (!(t >= 0 && t < m_SubsetCount)) {
        plat::MessageBox(
            plat::ShownFormat("There is no trace %g. Select a trace from 0 to %d.", t, m_SubsetCount - 1),
            "Save Trace", plat::MB_OK);
        return;
    }
    const int subset = static_cast<int>(t);
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save ASCII Trace(s)";
    request.filter = "Trace (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.fileName = plat::CrtFormat("%s_%d.dat", m_WindowTitle.c_str(), subset);
    std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return;
    // Where the trace starts in the flat arrays: trace 2 with 100 points per subset begins at
    // element 200.
    const size_t first = static_cast<size_t>(subset) * m_PointsPerSubset;
    // Cleared first, so that the failure message does not report an error left over from an
    // earlier call.
    errno = 0;
    if (!plat::SavePlan::WriteOne(plat::ResolvePath(*chosen),
                               TimeHistoryText(m_X.get() + first, m_Y.get() + first, m_PointsPerSubset)))
        plat::MessageBox(NotWrittenMessage("Error. Could not write trace data.", *chosen, errno), "file write error",
                         plat::MB_OK);
}
