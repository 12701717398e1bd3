#pragma once
// The graph window the programs draw their traces in: numbered properties set and read through a small set of
// operations, then re-initialised and repainted. Drawn with QCustomPlot (GPL-3): only the programs link this.
#include <functional>
#include <string>
#include <vector>

class QPrinter;
class QRect;
class QWidget;
class ChartWindow;

using ChartHandle = ChartWindow*;

// Mouse events the graph reports to its owner.
constexpr int kChartButtonDown = 3954;
constexpr int kChartZoomBox = 3966;
constexpr int kChartRightButton = 3968;
constexpr int kChartMouseMove = 3969;
constexpr int kChartButtonUp = 3971;

// Hot-spot kinds of chartprop::HotSpot: {kind, subset}.
constexpr int kChartHotSpotNone = 0;
constexpr int kChartHotSpotPlotArea = 3;
constexpr int kChartHotSpotSubset = 5;

// A point with no data, in every float and double array of the graph.
constexpr double kChartNoValue = -9999.0;

// Null when the window cannot be made.
ChartHandle ChartCreate(int objectType, const QRect& rect, QWidget* parent, int controlId);
void ChartDestroy(ChartHandle chart);
void ChartSetInt(ChartHandle chart, int property, int value);
int ChartGetInt(ChartHandle chart, int property);
// Data properties (XData, YData) take floats, count 0 meaning subsets x points; index lists take ints, count
// 0 empties them; single-value double properties take one double. ZData takes one z value per point (subsets
// x points, count given) and turns the graph into an area plot of (x, y) cells coloured by z through the
// colour table. AppendX and AppendY append `count` x or y values to every subset (count values per subset,
// one subset after the other); the older points move left. The numbers are named in chart/ChartProperties.h.
void ChartSetArray(ChartHandle chart, int property, const void* values, int count);
// Fills `destination` with the property's elements; returns their number.
int ChartGetArray(ChartHandle chart, int property, void* destination);
void ChartSetIndexedString(ChartHandle chart, int property, int index, const char* text);
std::string ChartGetIndexedString(ChartHandle chart, int property, int index);
void ChartGetDouble(ChartHandle chart, int property, int index, double* value);
void ChartSetString(ChartHandle chart, int property, const std::string& text);
std::string ChartGetString(ChartHandle chart, int property);
// Writes elements first..first+count-1 of an array property from `values`, or with `*fill` when null.
void ChartSetData(ChartHandle chart, int property, int first, int count, const void* values,
                  const void* fill);
// The chart's whole state (properties, labels, data) as an image, and back. An image is the library's own;
// loading refuses one it did not write and leaves the chart as it was.
std::vector<unsigned char> ChartSaveImage(ChartHandle chart);
bool ChartLoadImage(ChartHandle chart, const void* image, size_t size);
// The chart's look without its data points (subset and point counts 0): a graph template to load into another
// chart.
std::vector<unsigned char> ChartSaveImagePartial(ChartHandle chart);
// The library's own settings dialog (titles, axis labels, grid, legend place), modal. True after OK.
bool ChartCustomize(ChartHandle chart);
// The printer the chart prints on; its settings stay with the chart between prints.
QPrinter* ChartPrinter(ChartHandle chart);
// Prints the chart on one page of its printer with the current settings; false when nothing was printed
// (no printer and no output file set).
bool ChartPrint(ChartHandle chart, int, int, int, int);
// The print dialog on the chart's printer; OK prints. False when cancelled or nothing was printed.
bool ChartPrintDialog(ChartHandle chart, int, int);
// The library's export (its command 53053): the picture (PNG, JPEG or BMP by the file's extension) or the
// data of the shown subsets as text, one x column and one y column per subset, tab separated. Written to a
// temporary name and renamed; false when the file could not be written.
bool ChartExport(ChartHandle chart, const std::string& path, bool data);
enum class ChartExportResult { Cancelled, Written, Failed };
// The export dialog: what to export and where, then ChartExport. OK waits for a file to be named, and a typed
// name of an existing file is asked about before the dialog closes. `path` (when given) gets the file it was
// to write.
ChartExportResult ChartExportDialog(ChartHandle chart, std::string* path = nullptr);
// Data cursor: while CursorMode is not 0 the graph marks the point of the first shown subset nearest to the
// last click (or the middle point until then) and, with CursorPromptTracking set, prints its x and y beside
// it. CursorPoint is the point index; a caller that sets it to -1 (no point picked) gets no mark. Applies every changed property to the picture.
void ChartReinitialize(ChartHandle chart);
void ChartResetImage(ChartHandle chart, int, int);
// The graph coordinates under a window point; false without axes.
bool ChartDeviceToGraph(ChartHandle chart, int x, int y, double* graphX, double* graphY);
// Where the graph reports its mouse events.
void ChartSetNotify(ChartHandle chart, std::function<void(int event)> notify);
// Annotations. Labels: LabelX and LabelY (doubles), LabelText, LabelType and LabelColour (ints) by label
// index, shown while LabelsShown is 1, LabelTextSize; ChartSetArray with no values empties x, y or text.
// Tables: the table chosen by TableSelector holds its own rows, columns, shown flag, position, colour and
// text size; its cells (TableCells) are set by row and column.
void ChartSetIndexedDouble(ChartHandle chart, int property, int index, double value);
double ChartGetIndexedDouble(ChartHandle chart, int property, int index);
void ChartSetCell(ChartHandle chart, int property, int row, int column, const char* text);
std::string ChartGetCell(ChartHandle chart, int property, int row, int column);
// Redraws table `table` (the refresh the view calls after it changed cells).
void ChartRefreshTable(ChartHandle chart, int table, int);
// The QWidget of the graph, for placing and grabbing it.
QWidget* ChartWidget(ChartHandle chart);
// The labels and tables as the picture shows them: each text with the colour it is drawn in (0x00BBGGRR),
// the colour of the graph area behind it and how it is turned, so a check can tell whether a user can read it.
struct ChartDrawnText {
    std::string text;
    int colour = 0;
    int background = 0;
    double rotation = 0;  // degrees clockwise
    bool grounded = false;  // drawn on a ground of its own, over whatever lies under it
    double left = 0, top = 0, right = 0, bottom = 0;  // the box it covers, in the graph widget's pixels
};
std::vector<ChartDrawnText> ChartDrawnTexts(ChartHandle chart);
// The plot area (inside the axes), in the graph widget's pixels.
void ChartPlotArea(ChartHandle chart, double* left, double* top, double* right, double* bottom);
