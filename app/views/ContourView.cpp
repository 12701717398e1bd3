/*
 * Draws a matrix as a contour chart, taken from the live frame memory, from a text file, or as the
 * difference of two square matrix files. Each source sizes the shared cell arrays through
 * Allocate, fills them row by row with their minimum and maximum, and hands over to BuildAreaPlot
 * or BuildDifferencePlot. m_Live is set for the live source alone and lets OnUpdate refill the
 * cells; loading a file clears it. The file readers touch the arrays only after a file has been
 * read in full, so a refused one leaves the plot as it was.
 */
#include "ContourView.h"

#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "DeviceState.h"
#include "FileText.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MatrixFile.h"
#include "Resource.h"
#include "ValueDlg.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "plat/SavePlan.h"

namespace {

constexpr int kContourChartId = 1000;
constexpr const char* kSquareMatrixFilter = "Square Matrix (*.mat)|*.mat|All Files (*.*)|*.*||";
constexpr int kDifferenceColourLimit = 50;
constexpr int kDifferenceColours[] = {0xFFFFFF, 0x646464, 0x0000FF, 0x0000AF, 0x000064, 0x000032, 0x00FF00, 0x00AF00,
                                      0x006400, 0x003200, 0xFF0000, 0xAF0000, 0x640000, 0x320000, 0xFF00FF, 0xFF00C8,
                                      0xFF0096, 0xFF0064, 0xC800FF, 0x96FFFF, 0x64FFFF, 0x32FFFF, 0x000000};
// The largest matrix the cell arrays may hold.
constexpr int64_t kMaxCells = int64_t(kSpectrumPoints);

// Gives nothing when the dialog is cancelled, which the callers take as the end of their command.
std::optional<std::string> ChooseMatrix(bool save, const char* title, const char* ext, const char* filter,
                                        const std::string& name) {
    plat::FileDialogRequest request;
    request.save = save;
    request.title = title;
    request.defaultExt = ext;
    request.filter = filter;
    request.fileName = name;
    return plat::Prompts().ChooseFile(request);
}

// Why a file is no matrix text: one that cannot be read, holds bytes no text holds, or has no row of numbers
// under its header line. Nothing for a file that may be one.
std::optional<std::string> MatrixTextFault(const std::string& path) {
    const std::optional<std::string> text =
        path.empty() ? std::nullopt : plat::ReadUserFile(plat::ResolvePath(path));
    if (!text) return "cannot be opened";
    for (const char c : *text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters. The cast keeps accented letters from getting a text file refused.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\r' && c != '\n') return std::string("is not a text file");
    }
    // The missing line end is tested first: npos + 1 wraps to 0, and the header itself would be
    // read as the first row. One number is enough here, as ReadMatrixRows goes through the rows
    // later.
    const size_t header = text->find('\n');
    float label = 0;
    if (header == std::string::npos || std::sscanf(text->c_str() + header + 1, "%g", &label) != 1)
        return std::string("holds no row of numbers under its header line");
    return std::nullopt;
}

}  // namespace

CContourView::CContourView() {
    OnCommand(ID_SAVE_SQUARE_MATRIX, [this] { OnSaveSquareMatrix(); });
    OnCommand(ID_OPEN_BANDWIDTH_SCAN, [this] { OnOpenBandwidthScan(); });
    OnCommand(ID_SHOW_DIFFERENCE_MATRIX, [this] { OnShowDifferenceMatrix(); });
    OnCommand(ID_SHOW_CURSOR, [this] { OnShowCursor(); });
    // The item can be picked at any time, and its check mark follows m_Cursor.
    OnUpdateCommandUI(ID_SHOW_CURSOR, [this](ui::CCmdUI& state) {
        state.Enable(1);
        state.SetCheck(m_Cursor);
    });
}

// Takes a new record only from a spectrum view on this view's own document. The answer rests on
// the record held, so one taken earlier still counts when no device is at hand. True also means
// that pixels is above zero, and the callers divide by it.
bool CContourView::TakeLiveMatrix() {
    CLumo32View* spectrum = m_SpectrumView;
    if (spectrum && static_cast<ui::CDocument*>(spectrum->GetDocument()) == GetDocument())
        if (const DeviceState* d = SpectrumViewDevice(spectrum)) m_FrameMemory = TakeFrameMemory(*d);
    return m_FrameMemory.pixels > 0 && m_FrameMemory.values && m_FrameMemory.axis;
}

// Discards the old cells and sets all four arrays to zero, so call it only when the new matrix is
// certain. The product is an int: callers must have bounded rows and columns beforehand.
void CContourView::Allocate(int rows, int columns) {
    m_Rows = rows;
    m_Columns = columns;
    m_Cells = rows * columns;
    m_X.assign(m_Cells, 0.0f);
    m_Y.assign(m_Cells, 0.0f);
    m_Z.assign(m_Cells, 0.0f);
    m_Display.assign(m_Cells, 0.0f);
}

// The record lies spectrum by spectrum, the cells pixel by pixel, so this transposes. With 1024
// pixels, row 2 of spectrum 3 is read from 3 x 1024 + 2 = 3074 and goes to cell 2 x columns + 3.
// The range starts afresh from the first cell at each call.
void CContourView::FillLiveCells() {
    const FrameMemoryRecord& m = m_FrameMemory;
    int i = 0;
    for (int j = 0; j < m_Rows; ++j) {
        for (int k = 0; k < m_Columns; ++k, ++i) {
            m_Y[i] = m.axis[j];
            m_X[i] = static_cast<float>(k);
            m_Z[i] = m.values[static_cast<size_t>(k) * m.pixels + j];
            m_Minimum = i == 0 ? m_Z[i] : std::min(m_Minimum, m_Z[i]);
            m_Maximum = i == 0 ? m_Z[i] : std::max(m_Maximum, m_Z[i]);
        }
    }
}

// The column count is the number of whole spectra in the record: a size of 64 with 1000 pixels
// gives 65536 / 1000 = 65 columns, and the last 536 values are not used.
void CContourView::OnInitialUpdate() {
    if (!TakeLiveMatrix()) return;
    // The record was checked to hold size x 1024 values, so rows x columns cells fit in it.
    Allocate(m_FrameMemory.pixels, m_FrameMemory.sizeKB * 1024 / m_FrameMemory.pixels);
    FillLiveCells();
    m_Live = true;
    BuildAreaPlot();
}

void CContourView::OnUpdate(ui::CView*, long, void*) {
    if (!m_Chart || !m_Live || !TakeLiveMatrix()) return;
    // The chart and the arrays were sized for the first record. One of another shape would be read
    // or drawn with the wrong row length, so the plot stays as it is.
    if (m_FrameMemory.pixels != m_Rows || m_FrameMemory.sizeKB * 1024 / m_FrameMemory.pixels != m_Columns)
        return;
    FillLiveCells();
    // The arrays cross over here as in BuildAreaPlot: m_Y holds the row labels and goes to the
    // chart's X, m_X holds the spectrum numbers and goes to its Y.
    ChartSetArray(m_Chart, chartprop::XData, m_Y.data(), m_Cells);
    ChartSetArray(m_Chart, chartprop::YData, m_X.data(), m_Cells);
    ChartSetArray(m_Chart, chartprop::ZData, m_Z.data(), m_Cells);
    RedrawViewChart(m_Chart);
}

void CContourView::BuildAreaPlot() {
    NewChart(kContourChartId);
    ChartHandle c = m_Chart;
    // Each matrix row becomes one subset and each spectrum a point in it, the order in which the
    // cells lie.
    ChartSetInt(c, chartprop::Subsets, m_Rows);
    ChartSetInt(c, chartprop::Points, m_Columns);
    ChartSetArray(c, chartprop::XData, m_Y.data(), m_Cells);
    ChartSetArray(c, chartprop::YData, m_X.data(), m_Cells);
    ChartSetArray(c, chartprop::ZData, m_Z.data(), m_Cells);
    // About a hundredth of the range in whole steps, worked in doubles: a range near the float limits does
    // not overflow, and one that is not a number (a "nan" value in the file) takes the smallest step.
    const double tenths = (static_cast<double>(m_Maximum) - static_cast<double>(m_Minimum)) * 0.010204081 * 10;
    // A range of 250 gives 25.5 tenths, cut to 25, then 2, and the added one makes the interval 3.
    // That one also keeps a flat matrix from getting an interval of zero.
    const double interval = std::isnan(tenths) ? 1.0 : std::trunc(std::trunc(tenths) / 10) + 1;
    ChartSetArray(c, chartprop::ContourInterval, &interval, 1);
    std::vector<int> colours;
    // The three loops make 32 + 32 + 35 = 99 colours. Their largest channel value is 250, so none
    // spills into its neighbour; a longer loop or steeper step must stay below 256.
    for (int i = 0; i < 32; ++i) colours.push_back((95 + 5 * i) << 16 | (0x1F + 7 * i) << 8);
    for (int i = 0; i < 32; ++i) colours.push_back((95 + 5 * i) << 8);
    for (int i = 0; i < 35; ++i) colours.push_back((0x80 + 3 * i) * 0x010101);
    ChartSetData(c, chartprop::SubsetColours, 0, static_cast<int>(colours.size()), colours.data(), nullptr);
    std::vector<int> greys;
    // Multiplying by 0x010101 copies one value into all three channels. The last grey is 2 x 99 +
    // 50 = 248.
    for (int i = 0; i < 100; ++i) greys.push_back((2 * i + 50) * 0x010101);
    ChartSetData(c, chartprop::GreyTable, 0, static_cast<int>(greys.size()), greys.data(), nullptr);
    ChartSetString(c, chartprop::Title, "Area Plot");
    ChartSetString(c, chartprop::Subtitle, "");
    // The axes say what they hold: the rows' wavelengths across, the spectra up.
    ChartSetString(c, chartprop::XLabel, "wavelength");
    ChartSetString(c, chartprop::YLabel, "spectrum");
    RedrawViewChart(c);
}

bool CContourView::ReadMatrixFile(const std::string& path, int columns, std::string& why) {
    // The row limit comes from the frame memory record, so a view that has never held one refuses
    // every file here.
    const int rows = m_FrameMemory.pixels;
    // The product is taken in 64 bits before Allocate forms it as an int.
    if (columns < 1 || rows < 1 || int64_t(rows) * columns > kMaxCells) {
        why = plat::CrtFormat("cannot be shown as %d spectra of %d points", columns, rows);
        return false;
    }
    // Rows beyond the arrays are left unread.
    const std::optional<MatrixRows> matrix = ReadMatrixRows(path, 1, true, columns, rows, why);
    if (!matrix) return false;
    // The file may hold fewer rows than the limit, so the arrays are sized by the rows really
    // read.
    Allocate(matrix->rows, columns);
    float minimum = 100000.0f, maximum = -100000.0f;
    for (int cell = 0; cell < m_Cells; ++cell) {
        const float value = matrix->values[cell];
        // Division and remainder recover the position: with 10 columns, cell 23 is row 2, spectrum
        // 3.
        m_X[cell] = static_cast<float>(cell % columns);
        m_Y[cell] = matrix->labels[cell / columns];
        m_Z[cell] = value;
        // The first value replaces the starting limits, so a matrix wholly above 100000 still gets
        // its true minimum.
        minimum = cell == 0 ? value : std::min(minimum, value);
        maximum = cell == 0 ? value : std::max(maximum, value);
    }
    m_Minimum = minimum;
    m_Maximum = maximum;
    // SquareMatrixText reads these bounds. Its trailing rows run from 511 to columns - 2: with 600
    // columns that is 88 rows, which brings a matrix of 512 rows to 600, and with 512 columns or
    // fewer there are none.
    m_PadBefore = 0;
    m_PadAfter = 511;
    m_PaddingSet = true;
    m_Live = false;
    return true;
}

void CContourView::OnOpenBandwidthScan() {
    // A cancel at either prompt ends the command with the file and plot as they were.
    std::optional<std::string> chosen = ChooseMatrix(false, "Open Matrix File", "asc",
                                                     "Matrix (*.asc)|*.asc|All Files (*.*)|*.*||", "*.asc");
    if (!chosen) return;
    // A file that is no matrix is refused before the count is asked for, naming it; a read that fails after
    // the count says why. The plot shown stays in either case.
    const auto refuse = [&](const std::string& why) {
        plat::MessageBox("Matrix file " + plat::ResolvePath(*chosen) + " " + why + ".\r\nThe plot is unchanged.",
                         "Open Bandwidth Scan", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    };
    if (const std::optional<std::string> why = MatrixTextFault(*chosen)) return refuse(*why);
    std::optional<float> spectra =
        AskValue(this, "Enter the Number of Spectra", "Spectra (columns)", static_cast<float>(m_Columns));
    if (!spectra) return;
    // Stored only after both prompts are answered, so that a cancel leaves the earlier name.
    m_MatrixFile = *chosen;
    // Truncated as entered; a count the arrays cannot hold is refused.
    if (!(*spectra >= 1.0f && *spectra <= float(kMaxCells)))
        return refuse(plat::CrtFormat("is not read: the number of spectra is 1 to %lld",
                                      static_cast<long long>(kMaxCells)));
    std::string why;
    // The range test above has to come first, as converting a NaN or an outsized float to int is
    // undefined. It is written as a negation because every comparison with NaN is false, which
    // refuses NaN as well.
    if (!ReadMatrixFile(m_MatrixFile, static_cast<int>(*spectra), why)) return refuse(why);
    BuildAreaPlot();
}

// Writes tab-separated values with no header line or labels. The values come from m_Z, so a
// difference matrix is written with its true differences, even in the cells that the plot leaves
// out.
std::string CContourView::SquareMatrixText() const {
    std::string text;
    // A null pointer makes a padding row, the fill value repeated across all columns.
    auto row = [this, &text](const float* values, float fill) {
        for (int k = 0; k < m_Columns; ++k)
            text += plat::CrtFormat("%g\t", static_cast<double>(values ? values[k] : fill));
        text += "\n";
    };
    if (m_PaddingSet)
        for (int r = 0; r < m_PadBefore; ++r) row(nullptr, m_Minimum);
    // The second condition stops before a row that would run past the cells, with the product
    // again in 64 bits.
    for (int r = 0; r < m_Rows && int64_t(r + 1) * m_Columns <= m_Cells; ++r)
        row(m_Z.data() + static_cast<size_t>(r) * m_Columns, 0);
    if (m_PaddingSet)
        for (int r = m_PadAfter; r <= m_Columns - 2; ++r) row(nullptr, m_Minimum);
    return text;
}

void CContourView::OnSaveSquareMatrix() {
    std::optional<std::string> chosen =
        ChooseMatrix(true, "Save Square Matrix File", "mat", kSquareMatrixFilter, std::string());
    if (!chosen) return;
    // Cleared first, so that the message does not report an error left over from some earlier
    // call.
    errno = 0;
    if (!plat::SavePlan::WriteOne(plat::ResolvePath(*chosen), SquareMatrixText()))
        plat::MessageBox(NotWrittenMessage("Error. Could not write the square matrix.", *chosen, errno),
                         "file write error", plat::MB_OK);
}

bool CContourView::ReadDifference(const std::string& firstPath, const std::string& secondPath,
                                  std::string& why) {
    constexpr int side = kDifferenceSide, cells = side * side;
    // A difference is drawn only from cells both files hold: a file that ends early, has a row short or long
    // or holds something that is no number where a cell belongs, is named and nothing is drawn.
    const auto square = [&](const std::string& path) -> std::optional<MatrixRows> {
        std::optional<MatrixRows> matrix = ReadMatrixRows(path, 0, false, side, side, why);
        // A file that ends after 10 full rows is reported as ending at row 11, the first one
        // missing.
        if (matrix && matrix->rows < side)
            why = plat::CrtFormat("ends at row %d, where a square matrix holds %d rows of %d values",
                                  matrix->rows + 1, side, side);
        if (!matrix || matrix->rows < side) {
            // Two files are in play, so the path goes in front of the reason to tell which one
            // failed.
            why = plat::ResolvePath(path) + " " + why;
            return std::nullopt;
        }
        return matrix;
    };
    const std::optional<MatrixRows> first = square(firstPath);
    if (!first) return false;
    const std::optional<MatrixRows> second = square(secondPath);
    if (!second) return false;
    // The result is built in local vectors and moved into the members once it is complete.
    std::vector<float> x(cells), y(cells), z(cells), shown(cells);
    float minimum = 100000.0f, maximum = -100000.0f;
    bool any = false;
    for (int i = 0; i < cells; ++i) {
        x[i] = static_cast<float>(i % side);
        // Row 3 gets y = -3, so the first row of the file has the highest y and later rows run
        // downwards.
        y[i] = static_cast<float>(-(i / side));
        z[i] = first->values[i] - second->values[i];
        // The limits themselves are kept: with -1 and 3, a difference of 3 is drawn and 3.5
        // becomes the marker in the shown copy, while z keeps the number.
        const bool cut = z[i] < m_MinDifference || z[i] > m_MaxDifference;
        shown[i] = cut ? kNoValueMarker : z[i];
        if (cut) continue;
        // The range covers only the cells that are drawn, so the levels are not stretched by what
        // was cut. If everything was cut, the starting limits remain, the range is negative, and
        // BuildDifferencePlot falls back to one level.
        minimum = any ? std::min(minimum, z[i]) : z[i];
        maximum = any ? std::max(maximum, z[i]) : z[i];
        any = true;
    }
    Allocate(side, side);
    m_X = std::move(x);
    m_Y = std::move(y);
    m_Z = std::move(z);
    m_Display = std::move(shown);
    m_Minimum = minimum;
    m_Maximum = maximum;
    m_PadBefore = 0;
    m_PadAfter = 255;
    m_PaddingSet = true;
    m_Live = false;
    return true;
}

void CContourView::OnShowDifferenceMatrix() {
    // A cancel at any of the four prompts ends the command with the files, limits and plot as they were.
    const std::optional<std::string> first =
        ChooseMatrix(false, "Open Square Matrix File 1", "mat", kSquareMatrixFilter, "*.mat");
    if (!first) return;
    const std::optional<std::string> second =
        ChooseMatrix(false, "Open Square Matrix File 2", "mat", kSquareMatrixFilter, "*.mat");
    if (!second) return;
    std::optional<float> maximum = AskValue(this, "Max Difference Plot(dB)", "Max Difference", m_MaxDifference);
    if (!maximum) return;
    std::optional<float> minimum = AskValue(this, "Min Difference to Plot(dB)", "Min Difference", m_MinDifference);
    if (!minimum) return;
    m_DifferenceFiles[0] = *first;
    m_DifferenceFiles[1] = *second;
    // ReadDifference cuts by these two members, so they must be set before it is called. They are
    // also what the prompts offer next time.
    m_MaxDifference = *maximum;
    m_MinDifference = *minimum;
    std::string why;
    if (!ReadDifference(m_DifferenceFiles[0], m_DifferenceFiles[1], why)) {
        plat::MessageBox("Difference matrix not shown: " + why + ".\r\nThe plot is unchanged.",
                         "Show Difference Matrix", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    BuildDifferencePlot();
}

void CContourView::BuildDifferencePlot() {
    NewChart(kContourChartId);
    ChartHandle c = m_Chart;
    ChartSetInt(c, chartprop::Subsets, kDifferenceSide);
    ChartSetInt(c, chartprop::Points, kDifferenceSide);
    const double none = kChartNoValue;
    // ReadDifference puts a marker into the cut cells, so the chart has to be told which number
    // stands for no value.
    for (int property : {chartprop::NoValueX, chartprop::NoValueZ, chartprop::NoValueY})
        ChartSetArray(c, property, &none, 1);
    ChartSetArray(c, chartprop::XData, m_X.data(), m_Cells);
    ChartSetArray(c, chartprop::YData, m_Y.data(), m_Cells);
    // The shown copy goes to the chart, not m_Z, or the cut cells would be drawn too. Unlike the
    // area plot, X and Y are not crossed over.
    ChartSetArray(c, chartprop::ZData, m_Display.data(), m_Cells);
    const double range = static_cast<double>(m_Maximum) - static_cast<double>(m_Minimum);
    // A flat difference has no interval between levels, nor has one with an endless or missing value: one
    // level then.
    const double interval = std::isfinite(range) && range > 0 ? range / 11 : 0.0;
    ChartSetArray(c, chartprop::ContourInterval, &interval, 1);
    // Eleven intervals need twelve levels: a range of 22 gives an interval of 2 and 22 / 2 + 1 =
    // 12.
    const int levels =
        interval > 0 ? std::min(kDifferenceColourLimit, static_cast<int>(std::fabs(range / interval)) + 1) : 1;
    constexpr int listed = static_cast<int>(std::size(kDifferenceColours));
    for (int level = 0; level < levels; ++level) {
        // Levels beyond the colour list get 0, so a raised level count does not read past its end.
        const int colour = level < listed ? kDifferenceColours[level] : 0;
        ChartSetData(c, chartprop::SubsetColours, level, 1, &colour, nullptr);
        // The greys darken from 255 as the level rises: of 12 levels the last is 255 - 11 x 200 /
        // 12 = 72.
        const int grey = std::max(0, 255 - level * 200 / levels) * 0x010101;
        ChartSetData(c, chartprop::GreyTable, level, 1, &grey, nullptr);
    }
    ChartSetInt(c, chartprop::ContourBackground, 0xFFFFFF);
    ChartSetString(c, chartprop::Title, "Optical Bandwidth Scan");
    ChartSetString(c, chartprop::Subtitle, "");
    RedrawViewChart(c);
}

void CContourView::OnShowCursor() {
    m_Cursor = !m_Cursor;
    // Without a chart the choice is still kept in m_Cursor, where the menu's check mark finds it.
    if (!m_Chart) return;
    SetDataCursor(m_Chart, m_Cursor);
    RedrawViewChart(m_Chart);
}
