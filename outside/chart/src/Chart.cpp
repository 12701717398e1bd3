/*
 * Keeps a chart as maps of numbered properties plus float arrays of points, and turns them into
 * QCustomPlot objects on request. Setters mostly just store a value and mark what became stale;
 * ChartReinitialize runs Rebuild, which brings graphs, texts, axes and annotations up to date, and
 * ChartResetImage then paints. Traces that change as a whole are drawn together by one bulk
 * object, while traces updated in part move to a buffered layer that can be redrawn alone. Mouse
 * events are stored as properties before the owner is notified. The same stored state feeds
 * printing, export and the saved image.
 */
#include "chart/Chart.h"
#include "chart/ChartProperties.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "LabelPlacement.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace {

namespace cp = chartprop;

// A press closer than this to a trace counts as a press on that trace; see TakeMouse.
constexpr double kSubsetPickPixels = 5.0;

// The layer for partly updated traces and for all annotations. Refresh repaints it by itself when
// nothing else changed.
const char* const kLiveLayer = "live";

// The array calls read and write these as one double in doubles_. A double property missing from
// this set would fall through to the int lists and have its bytes copied as ints.
const std::set<int> kDoubleProperties = {
    cp::YMin,     cp::YMax,     cp::XMin,     cp::XMax,      cp::ZoomXMin,
    cp::ZoomXMax, cp::ZoomYMin, cp::ZoomYMax, cp::Threshold, cp::ContourInterval,
    cp::NoValueZ};
// Properties that each table keeps for itself.
const std::set<int> kTableProperties = {cp::TableRows,     cp::TableColumns,   cp::TableShown,
                                        cp::TablePosition, cp::TableColour,    cp::TableTextSize,
                                        cp::TableBorder,   cp::TablePrintStyle};
const std::set<int> kStringProperties = {cp::Title, cp::Subtitle, cp::XLabel, cp::YLabel};

// The lowest byte is red and the third is blue: 0x0000FF gives red, 0xFF0000 gives blue.
QColor FromColourWord(int word) {
    return QColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
}

}  // namespace

// The traces that only change with a full rebuild, drawn together. On screen they are rasterised straight
// into one image (hundreds of traces of thousands of points would take QPainter several frames); printed or
// exported they are drawn as vector polylines. Outside the anonymous namespace: ChartWindow, whose name the
// public header gives, holds one.
class BulkTraces : public QCPLayerable {
  public:
    explicit BulkTraces(QCustomPlot* plot) : QCPLayerable(plot, "main") {}
    // Borrowed from the plot, which owns the graphs. They are drawn in this order, so a later
    // trace lies over an earlier one.
    std::vector<QCPGraph*> graphs;

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(false); }
    // Limits drawing to the plot area; the vector branch relies on it, since its polylines may run
    // past the axes.
    QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }
    void draw(QCPPainter* painter) override {
        QCPAxis* x = mParentPlot->xAxis;
        QCPAxis* y = mParentPlot->yAxis;
        const QRect area = mParentPlot->axisRect()->rect();
        if (graphs.empty() || area.isEmpty() || !x || !y) return;
        // Printing sets this mode. The image below would be fixed at screen resolution on paper.
        if (painter->modes().testFlag(QCPPainter::pmVectorized)) {
            for (QCPGraph* g : graphs) {
                QPolygonF line;
                // FillGraph already left out points without a value, so the line joins the
                // neighbours of a gap.
                for (const QCPGraphData& d : *g->data())
                    line << QPointF(x->coordToPixel(d.key), y->coordToPixel(d.value));
                painter->setPen(g->pen());
                painter->drawPolyline(line);
            }
            return;
        }
        // Linear axes: pixel = a * coordinate + b.
        const double ax = x->coordToPixel(1) - x->coordToPixel(0), bx = x->coordToPixel(0) - area.left();
        // The y factor is negative because pixels count downwards. On x, an axis from 0 to 100
        // over 500 pixels starting at pixel 60 gives ax = 5 and bx = 0, so the coordinate 20 lands
        // in image column 100.
        const double ay = y->coordToPixel(1) - y->coordToPixel(0), by = y->coordToPixel(0) - area.top();
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        // Untouched pixels stay transparent, so the grid and the background drawn earlier show
        // through.
        image.fill(Qt::transparent);
        const int w = image.width(), h = image.height();
        auto* bits = reinterpret_cast<uint32_t*>(image.bits());
        // Rows are addressed in 32-bit pixels by the image's own line length, which need not
        // follow from its width.
        const qsizetype stride = image.bytesPerLine() / 4;
        for (QCPGraph* g : graphs) {
            // Full alpha makes the colour word equal to its premultiplied form, so it can be
            // stored in the image without conversion.
            const uint32_t colour = g->pen().color().rgba() | 0xFF000000u;
            bool first = true;
            int segments = 0;
            double px = 0, py = 0;
            for (const QCPGraphData& d : *g->data()) {
                const double nx = ax * d.key + bx, ny = ay * d.value + by;
                // Each point after the first closes a segment from the one before. The counter is
                // 0 for the first segment alone, which therefore draws its start too. A trace of
                // one point draws nothing.
                if (!first) Segment(bits, stride, w, h, px, py, nx, ny, colour, segments++ == 0);
                first = false;
                px = nx, py = ny;
            }
        }
        painter->drawImage(area.topLeft(), image);
    }

  private:
    // A segment after the first leaves out its start: the previous one ended there.
    static void Segment(uint32_t* bits, qsizetype stride, int w, int h, double x0, double y0, double x1,
                        double y1, uint32_t colour, bool withStart) {
        // Nothing to draw when both ends lie beyond the same edge.
        if ((x0 < 0 && x1 < 0) || (x0 >= w && x1 >= w) || (y0 < 0 && y1 < 0) || (y0 >= h && y1 >= h)) return;
        const double dx = x1 - x0, dy = y1 - y0;
        // One step more than the longer side, so no pixel along it is skipped and the count is at
        // least 1, which keeps the division below valid. From (10,10) to (13,11) there are 4 steps
        // of 0.75 in x and 0.25 in y. The upper limit bounds the work for a segment whose ends lie
        // far outside the image.
        const int steps = std::min(static_cast<int>(std::max(std::abs(dx), std::abs(dy))) + 1, 4 * (w + h));
        // 16.16 fixed point: the walk along the segment is two additions per pixel.
        constexpr double kOne = 65536.0;
        int64_t fx = static_cast<int64_t>(x0 * kOne), fy = static_cast<int64_t>(y0 * kOne);
        const int64_t sx = static_cast<int64_t>(dx / steps * kOne),
                      sy = static_cast<int64_t>(dy / steps * kOne);
        int i = 0;
        // The start pixel is passed over by taking one step first, so the loop still ends on the
        // segment's end.
        if (!withStart) ++i, fx += sx, fy += sy;
        for (; i <= steps; ++i, fx += sx, fy += sy) {
            // Adding 32768, one half in this format, rounds to the nearest pixel: 11.5 becomes 12,
            // 12.25 becomes 12.
            const int64_t ix = (fx + 32768) >> 16, iy = (fy + 32768) >> 16;
            // As an unsigned number a negative index is huge, so one comparison per axis rejects
            // both sides. Without it a segment that leaves the image would write outside the pixel
            // buffer.
            if (static_cast<uint64_t>(ix) < static_cast<uint64_t>(w) &&
                static_cast<uint64_t>(iy) < static_cast<uint64_t>(h))
                bits[iy * stride + ix] = colour;
        }
    }
};

namespace {

// Annotations keep their colour unless it would vanish into the graph area behind them (white labels, the
// default, on a white graph): then they take black or white, whichever stands out.
QColor VisibleOn(const QColor& colour, const QColor& background) {
    // Lightness runs from 0 to 255. White (255) on a background of 200 is a gap of 55, too small,
    // and since 200 is above 127 the text turns black. On a black background the gap is 255 and
    // white stays.
    constexpr int kMinLightnessGap = 96;
    if (std::abs(colour.lightness() - background.lightness()) >= kMinLightnessGap) return colour;
    return background.lightness() > 127 ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace

// The chart itself: the property maps, the point arrays and the QCustomPlot objects made from
// them. The free Chart functions write its members directly and raise the marks, so a new setter
// has to choose the right mark: MarkData for some points, MarkAllData for all points, MarkLayout
// when graphs must be made anew.
class ChartWindow : public QCustomPlot {
  public:
    ChartWindow(QWidget* parent) : QCustomPlot(parent) {
        title_ = new QCPTextElement(this, QString(), QFont("sans", 11, QFont::Bold));
        // Puts the title above the axis rect, which moves down to row 1. The subtitle is made here
        // but enters the layout only when it has a text.
        plotLayout()->insertRow(0);
        plotLayout()->addElement(0, 0, title_);
        subtitle_ = new QCPTextElement(this, QString(), QFont("sans", 9));
        // Subsets that get partial data updates are drawn on a layer of their own with the annotations, so a
        // refresh after a scan redraws that layer alone over the buffered picture of the rest.
        addLayer(kLiveLayer, layer("main"), QCustomPlot::limAbove);
        // Hundreds of traces of thousands of points are drawn as plain polylines; smoothing them costs
        // more than a frame.
        setNotAntialiasedElements(QCP::aePlottables);
        setPlottingHint(QCP::phFastPolylines, true);
        // A child of the plot, which deletes it. It draws on the main layer, below the live layer.
        bulk_ = new BulkTraces(this);
        // A buffered layer has a paint buffer of its own; without it Refresh could not redraw the
        // live traces apart from the rest.
        layer(kLiveLayer)->setMode(QCPLayer::lmBuffered);
        // The selection rectangle is used in custom mode, so the plot does not zoom by itself; the
        // box is stored and reported to the owner.
        connect(selectionRect(), &QCPSelectionRect::accepted, this,
                [this](const QRect& rect, QMouseEvent*) { ZoomBoxDone(rect); });
    }

    void SetInt(int property, int value) {
        // A table property goes to the table that TableSelector names at this moment, so the
        // selector must be set first. A table that does not exist yet is created.
        if (kTableProperties.count(property)) {
            tables_[GetInt(cp::TableSelector)].ints[property] = value;
            return;
        }
        ints_[property] = value;
        // Subsets and Points size the arrays together: 3 subsets with 0 points hold nothing, and
        // setting Points to 1000 makes 3000 elements. Values already stored keep their flat
        // position, so a changed point count shifts them between subsets; set both counts before
        // handing over data.
        if (property == cp::Subsets || property == cp::Points) {
            ResizeData();
            MarkLayout();
        }
    }
    // A property that was never set reads as 0. Code that must tell unset from 0, as for the
    // colours and the cursor point, looks into ints_ itself. Lookups here do not create entries.
    int GetInt(int property) const {
        if (kTableProperties.count(property)) {
            auto table = tables_.find(GetInt(cp::TableSelector));
            if (table == tables_.end()) return 0;
            auto value = table->second.ints.find(property);
            return value == table->second.ints.end() ? 0 : value->second;
        }
        auto it = ints_.find(property);
        return it == ints_.end() ? 0 : it->second;
    }
    // Negative counts are taken as 0, and the product is formed in size_t so that large counts do
    // not overflow an int.
    size_t DataSize() const {
        return static_cast<size_t>(std::max(GetInt(cp::Subsets), 0)) *
               static_cast<size_t>(std::max(GetInt(cp::Points), 0));
    }
    // Added elements start as points without a value, so they are not drawn until data arrives.
    // The z array is not resized here; it gets its size when ZData is set.
    void ResizeData() {
        x_.resize(DataSize(), static_cast<float>(kChartNoValue));
        y_.resize(DataSize(), static_cast<float>(kChartNoValue));
    }
    // Null means the property does not hold floats; the array functions use that to go on to the
    // other kinds.
    std::vector<float>* FloatData(int property) {
        if (property == cp::XData) return &x_;
        if (property == cp::YData) return &y_;
        if (property == cp::ZData) return &z_;
        return nullptr;
    }

    // A strip chart's append: every subset's points move left by `count` and the new ones come in at the end.
    void Append(std::vector<float>& data, const float* values, int count) {
        const int subsets = GetInt(cp::Subsets), points = GetInt(cp::Points);
        if (!values || count <= 0 || subsets <= 0 || points <= 0) return;
        // When more values come than a subset holds, only the newest fit. With 5 points and 2 new
        // values, 1 2 3 4 5 becomes 3 4 5 a b; with 8 new values the first 3 are skipped and the
        // other 5 fill the row.
        const int taken = std::min(count, points);
        for (int s = 0; s < subsets; ++s) {
            float* row = data.data() + static_cast<size_t>(s) * points;
            std::copy(row + taken, row + points, row);
            // The source advances by count per subset, not by the number taken, because each
            // subset's block holds count values.
            std::copy_n(values + static_cast<size_t>(s) * count + (count - taken), taken, row + points - taken);
        }
        // Every subset changed, so all are refilled, but none becomes live through an append.
        MarkAllData();
    }

    void Notify(int event) {
        if (notify_) notify_(event);
    }

    // Which subsets need their points again, and whether the set of graphs must be made anew.
    void MarkData(int first, int count) {
        const int points = GetInt(cp::Points);
        if (points <= 0 || count <= 0) return;
        // Turns a range of flat indexes into subsets: with 1000 points, first 1500 and count 1000
        // cover the elements up to 2499 and so subsets 1 and 2.
        for (int s = first / points; s <= (first + count - 1) / points; ++s) {
            dirtySubsets_.insert(s);
            // The first partial update of a subset makes it live. Its graph then has to move to
            // the live layer, so the graphs are made anew once; later updates refill that graph
            // alone. Nothing takes a subset off this list again.
            if (liveSubsets_.insert(s).second) layoutDirty_ = true;
        }
    }
    void MarkAllData() { allDirty_ = true; }
    void MarkLayout() { layoutDirty_ = true; }

    // Copies one subset's row into its graph without the points that lack an x or y. The subset
    // must lie below the subset count, as Rebuild ensures, since the offset is not checked here.
    void FillGraph(QCPGraph* graph, int s) {
        const int points = GetInt(cp::Points);
        QVector<QCPGraphData> data;
        data.reserve(points);
        const size_t offset = static_cast<size_t>(s) * static_cast<size_t>(points);
        bool sorted = true;
        for (int i = 0; i < points; ++i) {
            const float x = x_[offset + i], y = y_[offset + i];
            if (x == static_cast<float>(kChartNoValue) || y == static_cast<float>(kChartNoValue)) continue;
            // The container must be ordered by x for its searches. Noting the order while copying
            // spares the sort for the usual rising x; data that steps back is sorted by set.
            if (!data.isEmpty() && x < data.back().key) sorted = false;
            data.push_back(QCPGraphData(x, y));
        }
        graph->data()->set(data, sorted);
    }

    // Brings the plot objects in line with the stored properties but paints nothing. The order
    // matters: graphs first, then the axis ranges that depend on their points, then the
    // annotations, whose places depend on the ranges.
    void Rebuild() {
        // Anything beyond the points of live subsets needs the whole picture.
        wholePicture_ = wholePicture_ || layoutDirty_ || allDirty_ || !z_.empty();
        const int subsets = GetInt(cp::Subsets);
        std::vector<int> shown;
        // A subset listed twice is drawn once, at its first place, and numbers outside the subset
        // count are dropped. FillGraph relies on that.
        std::set<int> seen;
        for (int s : ints(cp::ShownSubsets))
            if (s >= 0 && s < subsets && seen.insert(s).second) shown.push_back(s);
        std::set<int> legendSubsets;
        for (int s : ints(cp::LegendSubsets))
            if (s >= 0) legendSubsets.insert(s);

        const bool monochrome = GetInt(cp::Monochrome) == 1;
        // The pens are chosen when the graphs are made, so a change of this setting needs new
        // graphs.
        if (monochrome != drawnMonochrome_) layoutDirty_ = true;
        drawnMonochrome_ = monochrome;
        if (!z_.empty()) {
            RebuildColourMap();
        } else if (layoutDirty_ || shown != graphSubsets_) {
            // Clearing deletes the graphs, so the bulk object's pointers to them have to go in the
            // same step.
            clearGraphs();
            bulk_->graphs.clear();
            graphSubsets_ = shown;
            const std::vector<int>& colours = ints(cp::SubsetColours);
            for (int s : shown) {
                QCPGraph* graph = addGraph();
                // Colours go by subset number and not by place in the shown list, so a subset
                // keeps its colour when others are hidden. They repeat when the table is shorter:
                // with 4 colours, subset 5 takes colour 1.
                QColor colour = colours.empty() || monochrome ? QColor(Qt::black)
                                                              : FromColourWord(colours[s % colours.size()]);
                graph->setPen(QPen(colour, 1.0));
                graph->setName(QString::fromStdString(labels_[s]));
                if (liveSubsets_.count(s)) {
                    graph->setLayer(kLiveLayer);
                } else {
                    // Drawn by the bulk layerable; the graph keeps the data for the legend and the mouse.
                    graph->setVisible(false);
                    bulk_->graphs.push_back(graph);
                }
                FillGraph(graph, s);
                // A new graph enters the legend by itself; here it is taken out unless
                // LegendSubsets names it.
                if (!legendSubsets.count(s)) graph->removeFromLegend();
            }
        } else if (!map_) {
            // Only the subsets whose points changed are handed to their graphs again.
            for (int g = 0; g < graphCount(); ++g) {
                // The graph objects, with their pens and layers, stay as they are; a scan that
                // touched one subset costs one copy.
                if (allDirty_ || dirtySubsets_.count(graphSubsets_[g])) FillGraph(graph(g), graphSubsets_[g]);
            }
        }
        // Cleared once the graphs hold the new points. The start of this method has already
        // carried the marks into wholePicture_, which lasts until Refresh has painted.
        layoutDirty_ = allDirty_ = false;
        dirtySubsets_.clear();
        legend->setVisible(!legendSubsets.empty() && legend->itemCount() > 0);

        title_->setText(QString::fromStdString(strings_[cp::Title]));
        ShowSubtitle(QString::fromStdString(strings_[cp::Subtitle]));
        xAxis->setLabel(QString::fromStdString(strings_[cp::XLabel]));
        yAxis->setLabel(QString::fromStdString(strings_[cp::YLabel]));
        // Monochrome overrides both stored colours without changing them, so they come back when
        // it is turned off.
        if (monochrome) {
            setBackground(Qt::white);
            axisRect()->setBackground(Qt::white);
        } else {
            // Asked by presence, because 0 is a real colour, black; an unset colour leaves the
            // background as it is.
            if (ints_.count(cp::DeskColour)) setBackground(FromColourWord(GetInt(cp::DeskColour)));
            if (ints_.count(cp::GraphColour))
                axisRect()->setBackground(FromColourWord(GetInt(cp::GraphColour)));
        }

        bool found = false;
        if (GetInt(cp::XScaleMode) == cp::ManualScale) {
            xAxis->setRange(doubles_[cp::XMin], doubles_[cp::XMax]);
        } else if (map_) {
            map_->rescaleKeyAxis();
        } else if (graphCount() > 0) {
            // The x range is the union over the graphs that have points: with graph 0 empty and
            // graph 1 from 0 to 10 it is 0 to 10. When no graph has points, the axis keeps the
            // range it had.
            QCPRange range = graph(0)->getKeyRange(found);
            for (int g = 1; g < graphCount(); ++g) {
                bool more = false;
                QCPRange r = graph(g)->getKeyRange(more);
                if (more)
                    range =
                        found ? QCPRange(std::min(range.lower, r.lower), std::max(range.upper, r.upper)) : r;
                found = found || more;
            }
            if (found) xAxis->setRange(range);
        }
        if (GetInt(cp::YScaleMode) == cp::ManualScale) {
            yAxis->setRange(doubles_[cp::YMin], doubles_[cp::YMax]);
        } else if (map_) {
            map_->rescaleValueAxis();
        } else if (graphCount() > 0) {
            // The first graph sets the range and the others can only widen it. Only points inside
            // the present x range count, which is why the x axis is settled first.
            for (int g = 0; g < graphCount(); ++g) graph(g)->rescaleValueAxis(g > 0, true);
        }
        setSelectionRectMode(GetInt(cp::MouseMode) == cp::MouseZoomBox ? QCP::srmCustom : QCP::srmNone);
        // After the ranges, since label places are worked out in pixels through both axes.
        DrawAnnotations();
        const PictureState state{xAxis->range().lower, xAxis->range().upper,   yAxis->range().lower,
                                 yAxis->range().upper, title_->text(),         xAxis->label(),
                                 yAxis->label(),       GetInt(cp::DeskColour), GetInt(cp::GraphColour),
                                 monochrome,           legend->visible()};
        // A live update may still need the full picture: when new points widen an automatic axis,
        // the ticks and the other traces, which lie outside the live layer, must be redrawn too.
        if (!(state == drawnState_)) wholePicture_ = true;
        drawnState_ = state;
    }

    // Draws what changed: the live layer alone when only live points and annotations did.
    void Refresh() {
        // Expects Rebuild to have run, since that is what raises wholePicture_. A full replot
        // covers the live layer as well.
        if (wholePicture_ || !layer(kLiveLayer)) {
            replot(QCustomPlot::rpImmediateRefresh);
        } else {
            // Redraws the one layer into its own buffer; repaint then puts the buffers on the
            // screen at once.
            layer(kLiveLayer)->replot();
            repaint();
        }
        wholePicture_ = false;
    }

    // What the last Rebuild showed outside the live layer. Something new that is drawn there and
    // can change without a layout mark belongs here as well, or a live refresh would leave the old
    // picture standing.
    struct PictureState {
        double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
        QString title, xLabel, yLabel;
        int desk = 0, graph = 0;
        bool monochrome = false;
        bool legendShown = false;
        bool operator==(const PictureState&) const = default;
    };
    PictureState drawnState_;
    // True at first, so the first Refresh paints everything.
    bool wholePicture_ = true;
    std::set<int> liveSubsets_;

    // Sparse on purpose of lookup: a property without an entry reads as 0 and a cell without one
    // as blank, whatever the row and column counts say.
    struct Table {
        std::map<int, int> ints;
        std::map<std::pair<int, int>, std::string> cells;
    };
    // Reads a given table, whereas GetInt reads the one TableSelector names; drawing loops over
    // all tables and must not move the selector.
    int TableInt(const Table& table, int property) const {
        auto it = table.ints.find(property);
        return it == table.ints.end() ? 0 : it->second;
    }

    void DrawAnnotations() {
        // All items, the cursor's among them, are deleted and made again from the stored state, so
        // no pointer to an item may be kept across this call.
        clearItems();
        // The size is in tenths of a point: 120 gives 12 points, 40 is raised to the smallest size
        // of 6, and 0 or unset gives 9.
        const int labelSize = std::clamp(GetInt(cp::LabelTextSize), 0, 1000);
        QFont labelFont("sans", labelSize > 0 ? std::max(6, labelSize / 10) : 9);
        // Where labels fall on the widget decides where each can be drawn; that needs the layout of its
        // present size. A graph with no area yet draws them at their points.
        const bool placed = width() > 0 && height() > 0;
        // The axis rect has to have its final place before coordinates are turned into pixels.
        if (placed) updateLayout();
        if (GetInt(cp::LabelsShown) == 1) {
            const std::vector<double>& xs = labelDoubles_[cp::LabelX];
            const std::vector<double>& ys = labelDoubles_[cp::LabelY];
            const std::vector<int>& colours = ints(cp::LabelColour);
            // A label turned a quarter ends at its point and runs up from it (270 reads top to bottom, 90
            // bottom to top), so labels of neighbouring peaks take a line's height each, not their length.
            const std::vector<int>& angles = ints(cp::LabelAngles);
            const int angle = angles.empty() ? 0 : angles[0];
            const bool turned = angle == 90 || angle == 270;
            struct Label {
                int index;
                QString text;
                bool left;  // "|l" is the left-aligned form of a label
            };
            std::vector<Label> labels;
            std::vector<chart::LabelSpot> spots;
            for (const auto& [index, text] : labelTexts_) {
                // A label needs an x and a y at its index; a text that came without them is passed
                // over.
                if (index < 0 || static_cast<size_t>(index) >= xs.size() ||
                    static_cast<size_t>(index) >= ys.size())
                    continue;
                // The mark is cut off before drawing: "|lPeak" shows as "Peak", to the right of
                // its point.
                const bool left = text.rfind("|l", 0) == 0;
                labels.push_back({index, QString::fromStdString(left ? text.substr(2) : text), left});
                if (!placed) continue;
                const QSizeF size = TextBoxSize(labelFont, labels.back().text, QMargins());
                const QPointF point(xAxis->coordToPixel(xs[index]), yAxis->coordToPixel(ys[index]));
                // The box the label would take with no neighbours, in widget pixels. A text of 60
                // by 14 at (200,100) covers x 170 to 230 and y 86 to 100 when centred above the
                // point, x 193 to 207 and y 40 to 100 when turned, and x 200 to 260 and y 93 to
                // 107 when left-aligned.
                const QRectF wanted =
                    left     ? QRectF(point.x(), point.y() - size.height() / 2, size.width(), size.height())
                    : turned ? QRectF(point.x() - size.height() / 2, point.y() - size.width(), size.height(),
                                      size.width())
                             : QRectF(point.x() - size.width() / 2, point.y() - size.height(), size.width(),
                                      size.height());
                spots.push_back({point, wanted});
            }
            // Labels come in the order their owner ranks them (the highest peak first), so the first have the
            // first pick of a place. A table lies over the traces: a label under it could not be read.
            std::vector<QRectF> boxes;
            if (placed) {
                std::vector<QRectF> tables;
                for (const auto& [selector, table] : tables_)
                    if (TableInt(table, cp::TableShown) == 1) tables.push_back(TableBox(table));
                // The result is read by index below: box i must belong to spot i and so to label
                // i.
                boxes = chart::PlaceLabels(spots, axisRect()->rect(), std::move(tables));
            }
            for (size_t i = 0; i < labels.size(); ++i) {
                const Label& label = labels[i];
                auto* item = new QCPItemText(this);
                item->setLayer(kLiveLayer);
                item->setText(label.text);
                if (label.left) {
                    item->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                } else if (turned) {
                    item->setPositionAlignment((angle == 270 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
                    // The rotation is clockwise around the anchor. For 270 the text's right end
                    // sits on the point and is turned by 90; for 90 its left end does and is
                    // turned by -90. Either way the text rises from the point.
                    item->setRotation(angle == 270 ? 90 : -90);
                } else {
                    item->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
                }
                if (placed && boxes[i] != spots[i].wanted) {
                    // The anchor of the place found: the label ends at it as it would at its point.
                    const QRectF& box = boxes[i];
                    // A moved left-aligned label is held at the middle of its left edge. The other
                    // forms, turned ones included, are held at the middle of the bottom edge,
                    // which is where their alignment puts the anchor.
                    const QPointF anchor = label.left ? QPointF(box.left(), box.center().y())
                                                      : QPointF(box.center().x(), box.bottom());
                    // The item's position is in axis coordinates, so the pixel place found has to
                    // be converted back.
                    item->position->setCoords(xAxis->pixelToCoord(anchor.x()),
                                              yAxis->pixelToCoord(anchor.y()));
                } else {
                    // A label that kept its wanted place takes the exact coordinates and avoids
                    // the round trip through pixels.
                    item->position->setCoords(xs[label.index], ys[label.index]);
                }
                item->setFont(labelFont);
                // A label without a colour of its own starts as black; VisibleOn may then change
                // it to suit the background.
                item->setColor(VisibleOn(static_cast<size_t>(label.index) < colours.size()
                                             ? FromColourWord(colours[label.index])
                                             : QColor(Qt::black),
                                         GraphBackground()));
            }
        }
        for (const auto& [selector, table] : tables_) {
            if (TableInt(table, cp::TableShown) != 1) continue;
            auto* item = new QCPItemText(this);
            item->setLayer(kLiveLayer);
            item->setText(TableText(table));
            item->setFont(TableFont(table));
            item->setColor(VisibleOn(FromColourWord(TableInt(table, cp::TableColour)), GraphBackground()));
            // A table lies over the traces: its own ground keeps the lines under it from running through it.
            item->setBrush(QBrush(GraphBackground()));
            item->setPadding(kTablePadding);
            // Cells are padded to one width: rows start at one edge so the columns line up.
            item->setTextAlignment(Qt::AlignTop | Qt::AlignLeft);
            // Placed as a fraction of the plot area, so the table stays put when the axis ranges
            // change.
            item->position->setType(QCPItemPosition::ptAxisRectRatio);
            const bool right = TableAtRight(table);
            item->setPositionAlignment(Qt::AlignTop | (right ? Qt::AlignRight : Qt::AlignLeft));
            item->position->setCoords(right ? 1.0 - kTableInset : kTableInset, kTableInset);
        }
        // Made last, so the cursor lies over labels and tables on the same layer.
        DrawCursor();
    }

    static constexpr double kTableInset = 0.01;  // of the plot's width and height
    static inline const QMargins kTablePadding{4, 2, 4, 2};

    QString TableText(const Table& table) const {
        // The limits bound the text that is built, whatever counts were set or loaded.
        const int rows = std::clamp(TableInt(table, cp::TableRows), 0, 1000);
        const int columns = std::clamp(TableInt(table, cp::TableColumns), 0, 100);
        QString text;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // Each cell is padded to 13 characters: "abc" gets 10 spaces. A longer text is not
                // cut and pushes the rest of its row to the right.
                auto cell = table.cells.find({r, c});
                text += QString::fromStdString(cell == table.cells.end() ? std::string() : cell->second)
                            .leftJustified(13, ' ');
            }
            if (r + 1 < rows) text += '\n';
        }
        return text;
    }
    QFont TableFont(const Table& table) const {
        // A fixed-width font is what makes the padded cells line up. The size is in tenths of a
        // point, 6 points at least.
        return QFont("monospace", std::max(6, std::clamp(TableInt(table, cp::TableTextSize), 0, 1000) / 10));
    }
    bool TableAtRight(const Table& table) const {
        return TableInt(table, cp::TablePosition) == cp::TableAtRight;
    }
    // The size of a text item's box, measured as the item measures itself when it draws.
    static QSizeF TextBoxSize(const QFont& font, const QString& text, const QMargins& padding) {
        const QRect r = QFontMetrics(font).boundingRect(
            0, 0, 0, 0, Qt::TextDontClip | Qt::AlignTop | Qt::AlignHCenter, text);
        return QSizeF(r.width() + padding.left() + padding.right(),
                      r.height() + padding.top() + padding.bottom());
    }
    // Where a table is drawn, in widget pixels.
    QRectF TableBox(const Table& table) {
        // Repeats the placing that DrawAnnotations gives the item, so that labels keep clear of
        // it; the two must change together. For a plot 500 pixels wide from 60, a table 100 wide
        // at the right starts at 60 + 495 - 100 = 455.
        const QSizeF size = TextBoxSize(TableFont(table), TableText(table), kTablePadding);
        const QRectF plot = axisRect()->rect();
        const double top = plot.top() + kTableInset * plot.height();
        const double left = TableAtRight(table)
                                ? plot.left() + (1.0 - kTableInset) * plot.width() - size.width()
                                : plot.left() + kTableInset * plot.width();
        return QRectF(QPointF(left, top), size);
    }

    // The data cursor sits on a point of the first shown subset: the one last clicked, else the middle one. A
    // cursor point set to -1 says that no point is picked, and then no cursor pretends one is.
    void DrawCursor() {
        if (GetInt(cp::CursorMode) == 0 || graphCount() == 0) return;
        QSharedPointer<QCPGraphDataContainer> data = graph(0)->data();
        if (data->isEmpty()) return;
        // The index counts the points held by the graph, from which FillGraph left out those
        // without a value. Presence in ints_ decides here, since 0 is a valid point.
        int index = ints_.count(cp::CursorPoint) ? GetInt(cp::CursorPoint) : data->size() / 2;
        if (index < 0) return;
        // An index left over from a longer trace falls back to the middle point.
        if (index >= data->size()) index = data->size() / 2;
        const QCPGraphData& point = *(data->constBegin() + index);
        // The crosshair is set by coordinates and not tied to the graph, so it follows new data
        // only when the annotations are drawn again.
        auto* tracer = new QCPItemTracer(this);
        tracer->setLayer(kLiveLayer);
        tracer->setStyle(QCPItemTracer::tsCrosshair);
        tracer->setPen(QPen(Qt::red, 1.0, Qt::DashLine));
        tracer->position->setCoords(point.key, point.value);
        if (GetInt(cp::CursorPromptTracking) != 1) return;
        auto* prompt = new QCPItemText(this);
        prompt->setLayer(kLiveLayer);
        prompt->setText(QString("x: %1  y: %2").arg(point.key, 0, 'f', 3).arg(point.value, 0, 'f', 3));
        prompt->setColor(Qt::red);
        prompt->setBrush(QBrush(QColor(255, 255, 255, 220)));
        prompt->setPadding(QMargins(3, 2, 3, 2));
        prompt->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
        prompt->position->setCoords(point.key, point.value);
    }

    // A click with the cursor on moves it to the nearest point of the first shown subset.
    void PlaceCursor(const QPoint& pos) {
        if (GetInt(cp::CursorMode) == 0 || graphCount() == 0 || graph(0)->data()->isEmpty()) return;
        QSharedPointer<QCPGraphDataContainer> data = graph(0)->data();
        const double key = xAxis->pixelToCoord(pos.x());
        // The search is by x alone and returns the last point before the click when there is one.
        // With points at 10, 20 and 30 and a click at 17 it gives 10; the next point, 20, is
        // nearer (3 against 7) and is taken.
        auto it = data->findBegin(key, true);
        if (it == data->constEnd()) it = data->constEnd() - 1;
        auto next = it + 1;
        if (next != data->constEnd() && std::abs(next->key - key) < std::abs(it->key - key)) it = next;
        ints_[cp::CursorPoint] = static_cast<int>(it - data->constBegin());
        DrawAnnotations();
        replot(QCustomPlot::rpQueuedReplot);
    }

    // Asking for a list that was never set creates it empty, which is why this is not const.
    const std::vector<int>& ints(int property) { return intArrays_[property]; }
    QColor GraphBackground() {
        return ints_.count(cp::GraphColour) ? FromColourWord(GetInt(cp::GraphColour)) : QColor(Qt::white);
    }

    std::map<int, int> ints_;
    std::map<int, double> doubles_;
    std::map<int, std::string> strings_;
    std::map<int, std::vector<int>> intArrays_;
    // Names of the subsets for the legend, by subset number; the texts of the labels drawn in the
    // plot are in labelTexts_.
    std::map<int, std::string> labels_;
    std::map<int, std::vector<double>> labelDoubles_;
    std::map<int, std::string> labelTexts_;
    std::map<int, Table> tables_;
    // One row per subset: point i of subset s is at s * points + i. x_ and y_ have the same
    // length.
    std::vector<float> x_, y_, z_;
    // Null until the first area plot; the plot owns it.
    QCPColorMap* map_ = nullptr;
    // Entry g is the subset that graph g draws. TakeMouse and the partial refill depend on the two
    // staying in step.
    std::vector<int> graphSubsets_;
    std::function<void(int)> notify_;
    std::set<int> dirtySubsets_;
    bool allDirty_ = true;
    bool layoutDirty_ = true;
    bool drawnMonochrome_ = false;
    std::unique_ptr<QPrinter> printer_;
    BulkTraces* bulk_ = nullptr;

    // An area plot: cell i sits at (x[i], y[i]) with the colour of z[i]; cells without a value stay clear.
    void RebuildColourMap() {
        clearGraphs();
        graphSubsets_.clear();
        if (!map_) map_ = new QCPColorMap(xAxis, yAxis);
        const size_t cells = std::min({x_.size(), y_.size(), z_.size()});
        const float none = static_cast<float>(kChartNoValue);
        // The distinct x and y values set the size of the grid: x of 1, 2, 3 with y of 10, 20
        // gives 3 by 2 cells.
        std::set<float> keys, values;
        double zmin = 0, zmax = 0;
        bool any = false;
        for (size_t i = 0; i < cells; ++i) {
            if (x_[i] == none || y_[i] == none) continue;
            keys.insert(x_[i]);
            values.insert(y_[i]);
            // A cell without z still counts for the grid above, so its place stays open instead of
            // closing up; it only stays out of the colour range.
            if (z_[i] == none) continue;
            zmin = any ? std::min<double>(zmin, z_[i]) : z_[i];
            zmax = any ? std::max<double>(zmax, z_[i]) : z_[i];
            any = true;
        }
        if (keys.empty()) {
            map_->data()->clear();
            return;
        }
        QCPColorMapData* data = map_->data();
        data->setSize(static_cast<int>(keys.size()), static_cast<int>(values.size()));
        data->setRange(QCPRange(*keys.begin(), *keys.rbegin()), QCPRange(*values.begin(), *values.rbegin()));
        data->fill(zmin);
        // The whole grid starts transparent, and only cells that receive a value are made opaque
        // below.
        data->fillAlpha(0);
        for (size_t i = 0; i < cells; ++i) {
            if (x_[i] == none || y_[i] == none || z_[i] == none) continue;
            int k = 0, v = 0;
            // The cell follows from the position within the range, with even spacing: for x from 1
            // to 3 in 3 cells, 2 falls in the middle one.
            data->coordToCell(x_[i], y_[i], &k, &v);
            data->setCell(k, v, z_[i]);
            data->setAlpha(k, v, 255);
        }
        QCPColorGradient gradient;
        const std::vector<int>& colours = ints(cp::SubsetColours);
        // A gradient needs two ends; with a single colour the division by size - 1 below would be
        // by zero.
        if (colours.size() < 2) {
            gradient.loadPreset(QCPColorGradient::gpJet);
        } else {
            gradient.clearColorStops();
            // The colours are spread evenly from the lowest z to the highest: 5 colours sit at 0,
            // 0.25, 0.5, 0.75 and 1.
            for (size_t c = 0; c < colours.size(); ++c)
                gradient.setColorStopAt(static_cast<double>(c) / static_cast<double>(colours.size() - 1),
                                        FromColourWord(colours[c]));
        }
        map_->setGradient(gradient);
        // When all z are equal the range is widened by 1, since an empty range has no scale for
        // the colours.
        map_->setDataRange(QCPRange(zmin, zmax > zmin ? zmax : zmin + 1.0));
    }

  protected:
    // An empty graph has nothing to paint into (Qt warns for every layer it tries); it paints at its first
    // real size.
    void resizeEvent(QResizeEvent* event) override {
        if (event->size().isEmpty()) return;
        QCustomPlot::resizeEvent(event);
        // Labels were placed for the old size: one may now run off the plot or under a table.
        DrawAnnotations();
    }

    void mousePressEvent(QMouseEvent* event) override {
        QCustomPlot::mousePressEvent(event);
        // Position, hot spot and cursor point are stored before Notify, because the owner reads
        // them back as properties from inside its callback.
        TakeMouse(event->pos(), true);
        if (event->button() == Qt::LeftButton) PlaceCursor(event->pos());
        Notify(event->button() == Qt::RightButton ? kChartRightButton : kChartButtonDown);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QCustomPlot::mouseMoveEvent(event);
        // A move updates the position but not the hot spot, which stays that of the last press;
        // testing every trace on each move would be costly.
        TakeMouse(event->pos(), false);
        Notify(kChartMouseMove);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QCustomPlot::mouseReleaseEvent(event);
        TakeMouse(event->pos(), false);
        Notify(kChartButtonUp);
    }

  private:
    // The subtitle has a row of its own under the title while it has a text.
    void ShowSubtitle(const QString& text) {
        subtitle_->setText(text);
        // Without a subtitle, row 1 holds the axis rect, so it takes the comparison to know
        // whether the subtitle is in place.
        const bool placed = plotLayout()->hasElement(1, 0) && plotLayout()->element(1, 0) == subtitle_;
        if (!text.isEmpty() && !placed) {
            plotLayout()->insertRow(1);
            plotLayout()->addElement(1, 0, subtitle_);
        } else if (text.isEmpty() && placed) {
            // Taking the element out leaves it alive for the next text, where removing it would
            // delete it. The row left empty is then closed up.
            plotLayout()->take(subtitle_);
            plotLayout()->simplify();
        }
    }
    void TakeMouse(const QPoint& pos, bool hotSpot) {
        intArrays_[cp::MousePosition] = {pos.x(), pos.y()};
        const QRect area = axisRect()->rect();
        intArrays_[cp::PlotRect] = {area.left(), area.top(), area.right(), area.bottom()};
        if (!hotSpot) return;
        // A press outside the plot area stays at none, and the loop over the traces does not run.
        int kind = area.contains(pos) ? kChartHotSpotPlotArea : kChartHotSpotNone, subset = -1;
        for (int g = 0; g < graphCount() && kind != kChartHotSpotNone; ++g) {
            const double distance = graph(g)->selectTest(pos, false);
            // A negative distance means that the trace was not hit at all. The first trace near
            // enough wins, in graph order.
            if (distance >= 0 && distance < kSubsetPickPixels) {
                kind = kChartHotSpotSubset;
                subset = graphSubsets_[g];
                break;
            }
        }
        intArrays_[cp::HotSpot] = {kind, subset};
    }
    void ZoomBoxDone(const QRect& rect) {
        const QRect r = rect.normalized();
        doubles_[cp::ZoomXMin] = xAxis->pixelToCoord(r.left());
        doubles_[cp::ZoomXMax] = xAxis->pixelToCoord(r.right());
        // Pixels count downwards, so the lower edge of the box is the smaller y. The axes are not
        // changed here: the owner gets the event, reads these four values and decides.
        doubles_[cp::ZoomYMin] = yAxis->pixelToCoord(r.bottom());
        doubles_[cp::ZoomYMax] = yAxis->pixelToCoord(r.top());
        Notify(kChartZoomBox);
    }

    QCPTextElement* title_;
    // Out of the layout while empty; the plot owns it either way.
    QCPTextElement* subtitle_;
};

// The object type is ignored. With a parent, Qt deletes the chart along with it; otherwise
// ChartDestroy has to.
ChartHandle ChartCreate(int, const QRect& rect, QWidget* parent, int controlId) {
    auto* chart = new ChartWindow(parent);
    chart->setObjectName(QString("chart%1").arg(controlId));
    chart->setGeometry(rect);
    chart->show();
    return chart;
}

void ChartDestroy(ChartHandle chart) {
    delete chart;
}

void ChartSetInt(ChartHandle chart, int property, int value) {
    chart->SetInt(property, value);
}

int ChartGetInt(ChartHandle chart, int property) {
    return chart->GetInt(property);
}

// The property decides how the untyped values are read: as floats for data, doubles for scales and
// label places, ints for everything that reaches the end. Passing another element type would be
// misread without notice.
void ChartSetArray(ChartHandle chart, int property, const void* values, int count) {
    if (property == cp::AppendX || property == cp::AppendY) {
        chart->Append(property == cp::AppendX ? chart->x_ : chart->y_, static_cast<const float*>(values),
                      count);
        return;
    }
    if (property == cp::ZData) {
        // The cell count comes from the present Subsets and Points, so these must be set first.
        // Cells beyond the given count stay without a value.
        const size_t cells = chart->DataSize();
        chart->z_.assign(cells, static_cast<float>(kChartNoValue));
        if (values) std::memcpy(chart->z_.data(), values, std::min(cells, static_cast<size_t>(std::max(count, 0))) * sizeof(float));
        chart->MarkLayout();
        return;
    }
    if (std::vector<float>* data = chart->FloatData(property)) {
        // A count of 0 stands for the whole array, so the caller's buffer must then hold subsets
        // times points floats. A count beyond the array is cut to its length.
        const size_t n =
            count == 0 ? data->size() : std::min(data->size(), static_cast<size_t>(std::max(count, 0)));
        if (values) std::memcpy(data->data(), values, n * sizeof(float));
        chart->MarkAllData();
        return;
    }
    if (kDoubleProperties.count(property)) {
        // Only the first element is used. No mark is needed, because Rebuild reads the scales each
        // time.
        if (values && count > 0) chart->doubles_[property] = *static_cast<const double*>(values);
        return;
    }
    if (property == cp::LabelX || property == cp::LabelY) {
        const double* first = static_cast<const double*>(values);
        // With no values the range is empty and the list is cleared.
        chart->labelDoubles_[property].assign(first, first + (values ? std::max(count, 0) : 0));
        return;
    }
    if (property == cp::LabelText) {
        // The texts themselves come one by one through ChartSetIndexedString; here null empties
        // them and anything else does nothing.
        if (!values) chart->labelTexts_.clear();
        return;
    }
    chart->MarkLayout();
    std::vector<int>& list = chart->intArrays_[property];
    const int* first = static_cast<const int*>(values);
    list.assign(first, first + (values ? std::max(count, 0) : 0));
}

// With a null destination only the number of elements is returned, so a caller can size its buffer
// first. For the others the buffer must hold the full count, as nothing limits the copy.
int ChartGetArray(ChartHandle chart, int property, void* destination) {
    if (std::vector<float>* data = chart->FloatData(property)) {
        if (destination) std::memcpy(destination, data->data(), data->size() * sizeof(float));
        return static_cast<int>(data->size());
    }
    if (kDoubleProperties.count(property)) {
        if (destination) *static_cast<double*>(destination) = chart->doubles_[property];
        return 1;
    }
    const std::vector<int>& list = chart->intArrays_[property];
    if (destination && !list.empty()) std::memcpy(destination, list.data(), list.size() * sizeof(int));
    return static_cast<int>(list.size());
}

void ChartSetIndexedString(ChartHandle chart, int property, int index, const char* text) {
    if (property == cp::LabelText && index >= 0) {
        chart->labelTexts_[index] = text ? text : "";
        return;
    }
    if (property != cp::SubsetLabel) return;
    chart->labels_[index] = text ? text : "";
    // The name is given to a graph when it is made, so a new name needs new graphs.
    chart->MarkLayout();
}

std::string ChartGetIndexedString(ChartHandle chart, int property, int index) {
    if (property == cp::LabelText) {
        auto it = chart->labelTexts_.find(index);
        return it == chart->labelTexts_.end() ? std::string() : it->second;
    }
    if (property != cp::SubsetLabel) return {};
    auto it = chart->labels_.find(index);
    return it == chart->labels_.end() ? std::string() : it->second;
}

void ChartGetDouble(ChartHandle chart, int property, int, double* value) {
    if (value) *value = chart->doubles_[property];
}

void ChartSetString(ChartHandle chart, int property, const std::string& text) {
    chart->strings_[property] = text;
}

std::string ChartGetString(ChartHandle chart, int property) {
    return chart->strings_[property];
}

void ChartSetData(ChartHandle chart, int property, int first, int count, const void* values,
                  const void* fill) {
    if (first < 0 || count <= 0) return;
    if (std::vector<float>* data = chart->FloatData(property)) {
        // Cut at the end of the array. If first lies beyond it, the loop does not run and MarkData
        // gets a count of 0 or less, which it ignores.
        const size_t end = std::min(data->size(), static_cast<size_t>(first) + static_cast<size_t>(count));
        for (size_t i = static_cast<size_t>(first); i < end; ++i) {
            const float* source =
                values ? static_cast<const float*>(values) + (i - first) : static_cast<const float*>(fill);
            // With neither values nor a fill the elements keep their values, though the range is
            // still marked as changed.
            if (source) (*data)[i] = *source;
        }
        // This marks just the subsets touched and makes them live, unlike ChartSetArray, which
        // refills all of them.
        chart->MarkData(first, static_cast<int>(end) - first);
        return;
    }
    chart->MarkLayout();
    std::vector<int>& list = chart->intArrays_[property];
    // An int list grows to take the range, with 0 in any gap, where the float arrays keep the size
    // given by Subsets and Points.
    if (list.size() < static_cast<size_t>(first) + static_cast<size_t>(count)) list.resize(first + count, 0);
    for (int i = 0; i < count; ++i) {
        const int* source = values ? static_cast<const int*>(values) + i : static_cast<const int*>(fill);
        if (source) list[first + i] = *source;
    }
}

// Changes the plot objects only; ChartResetImage paints them.
void ChartReinitialize(ChartHandle chart) {
    chart->Rebuild();
}

namespace {
// A graph that has no size yet has nothing to paint into (Qt warns for every layer); it paints once it is
// laid out.
bool HasArea(const ChartWindow* chart) {
    return chart->width() > 0 && chart->height() > 0;
}
}  // namespace

void ChartResetImage(ChartHandle chart, int, int) {
    // Without an area the pending whole picture mark survives, so the first Refresh with a size
    // still draws everything.
    if (HasArea(chart)) chart->Refresh();
}

// Points outside the plot area are converted too, by extending the axis scale. Either output may
// be null.
bool ChartDeviceToGraph(ChartHandle chart, int x, int y, double* graphX, double* graphY) {
    if (!chart->xAxis || !chart->yAxis) return false;
    if (graphX) *graphX = chart->xAxis->pixelToCoord(x);
    if (graphY) *graphY = chart->yAxis->pixelToCoord(y);
    return true;
}

void ChartSetNotify(ChartHandle chart, std::function<void(int)> notify) {
    // The callback runs directly inside the mouse handlers. An empty function turns the reports
    // off.
    chart->notify_ = std::move(notify);
}

void ChartSetIndexedDouble(ChartHandle chart, int property, int index, double value) {
    if ((property != cp::LabelX && property != cp::LabelY) || index < 0) return;
    std::vector<double>& list = chart->labelDoubles_[property];
    // Setting index 4 of an empty list makes 5 elements, with 0.0 in those skipped. The label
    // moves on the next drawing of the annotations.
    if (list.size() <= static_cast<size_t>(index)) list.resize(static_cast<size_t>(index) + 1, 0.0);
    list[index] = value;
}

double ChartGetIndexedDouble(ChartHandle chart, int property, int index) {
    auto it = chart->labelDoubles_.find(property);
    if (it == chart->labelDoubles_.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
        return 0;
    return it->second[index];
}

void ChartSetCell(ChartHandle chart, int property, int row, int column, const char* text) {
    if (property != cp::TableCells || row < 0 || column < 0) return;
    // Writes to the table TableSelector names and creates it if need be. A cell beyond the table's
    // row and column counts is kept but not drawn until they grow.
    chart->tables_[chart->GetInt(cp::TableSelector)].cells[{row, column}] = text ? text : "";
}

std::string ChartGetCell(ChartHandle chart, int property, int row, int column) {
    if (property != cp::TableCells) return {};
    auto table = chart->tables_.find(chart->GetInt(cp::TableSelector));
    if (table == chart->tables_.end()) return {};
    auto cell = table->second.cells.find({row, column});
    return cell == table->second.cells.end() ? std::string() : cell->second;
}

void ChartRefreshTable(ChartHandle chart, int, int) {
    // The table number is not used: all annotations are made again, since labels also have to give
    // way to a table that changed its size.
    chart->DrawAnnotations();
    if (HasArea(chart)) chart->replot(QCustomPlot::rpQueuedReplot);
}

QWidget* ChartWidget(ChartHandle chart) {
    return chart;
}

std::vector<ChartDrawnText> ChartDrawnTexts(ChartHandle chart) {
    std::vector<ChartDrawnText> texts;
    if (!chart) return texts;
    // Brings the items up to date first, so the answer reflects properties set since the last
    // Rebuild. Nothing is painted, and what is still to be painted stays marked.
    ChartReinitialize(chart);
    // The reverse of FromColourWord: red goes in the lowest byte.
    auto word = [](const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); };
    const QBrush brush = chart->axisRect()->backgroundBrush();
    const int background = word(brush.style() == Qt::NoBrush ? QColor(Qt::white) : brush.color());
    for (int i = 0; i < chart->itemCount(); ++i) {
        // Leaves out the cursor's crosshair, which is no text; the cursor's prompt is one and is
        // listed.
        auto* item = dynamic_cast<QCPItemText*>(chart->item(i));
        if (!item) continue;
        ChartDrawnText t{item->text().toStdString(), word(item->color()), background, item->rotation(),
                         item->brush().style() != Qt::NoBrush};
        const QPointF corners[] = {item->topLeft->pixelPosition(), item->topRight->pixelPosition(),
                                   item->bottomLeft->pixelPosition(), item->bottomRight->pixelPosition()};
        t.left = t.right = corners[0].x();
        t.top = t.bottom = corners[0].y();
        // For a turned text the corner called top left is no longer at the top left, so the
        // upright box is taken over all four corners.
        for (const QPointF& p : corners) {
            t.left = std::min(t.left, p.x()), t.right = std::max(t.right, p.x());
            t.top = std::min(t.top, p.y()), t.bottom = std::max(t.bottom, p.y());
        }
        texts.push_back(t);
    }
    return texts;
}

void ChartPlotArea(ChartHandle chart, double* left, double* top, double* right, double* bottom) {
    if (!chart) return;
    // As a QRectF the right edge is left plus width, one pixel more than the right() of the QRect
    // stored in PlotRect.
    const QRectF plot = chart->axisRect()->rect();
    if (left) *left = plot.left();
    if (top) *top = plot.top();
    if (right) *right = plot.right();
    if (bottom) *bottom = plot.bottom();
}

namespace {

constexpr uint32_t kImageMagic = 0x49434C4C;  // "LLCI"
// Version 2 adds the annotations (labels and tables) after the data.
constexpr uint32_t kImageVersion = 2;
constexpr uint32_t kImageVersionWithoutAnnotations = 1;

// Writes numbers byte by byte with the lowest byte first, whatever the machine's own order:
// 0x01020304 becomes 04 03 02 01. ImageReader is its mirror, and the two must change together.
class ImageWriter {
  public:
    std::vector<unsigned char> bytes;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void I32(int v) { U32(static_cast<uint32_t>(v)); }
    void F64(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        U32(static_cast<uint32_t>(u));
        U32(static_cast<uint32_t>(u >> 32));
    }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    // The length goes before the characters, and there is no terminator.
    void Text(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
};

// A failed read sets ok to false for good, and from then on the reads give 0 or an empty text. The
// loader can therefore read on and judge the outcome once at the end. The bytes are borrowed and
// must outlive the reader.
class ImageReader {
  public:
    ImageReader(const unsigned char* p, size_t n) : p_(p), n_(n) {}
    bool ok = true;
    uint32_t U32() {
        // Comparing with what is left, instead of adding to the position, cannot overflow, as pos_
        // stays within n_.
        if (n_ - pos_ < 4 || !ok) return Fail();
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    int I32() { return static_cast<int>(U32()); }
    double F64() {
        const uint64_t lo = U32(), hi = U32();
        const uint64_t u = lo | (hi << 32);
        double v;
        std::memcpy(&v, &u, 8);
        return v;
    }
    float F32() {
        const uint32_t u = U32();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    std::string Text() {
        const uint32_t size = U32();
        if (!ok || n_ - pos_ < size) return Fail(), std::string();
        std::string s(reinterpret_cast<const char*>(p_ + pos_), size);
        pos_ += size;
        return s;
    }
    // A count of items of at least `itemBytes` each must fit what is left.
    uint32_t Count(size_t itemBytes) {
        const uint32_t c = U32();
        // Checked before anything is allocated or looped over: with 100 bytes left, a count of 20
        // items of 8 bytes fails. The product is formed in 64 bits so that a huge count cannot
        // wrap to a small one.
        if (ok && static_cast<uint64_t>(c) * itemBytes > n_ - pos_) Fail();
        return ok ? c : 0;
    }
    // Bytes left over after the last section make the image invalid as well.
    bool AtEnd() const { return ok && pos_ == n_; }

  private:
    uint32_t Fail() {
        ok = false;
        return 0;
    }
    const unsigned char* p_;
    size_t n_;
    size_t pos_ = 0;
};

}  // namespace

namespace {

// The order of the sections is the file format: ints, doubles, strings, int lists, subset names,
// points, then label places, label texts and tables. ChartLoadImage reads them in the same order,
// so a change needs a new version number.
std::vector<unsigned char> WriteImage(ChartHandle chart, bool withData) {
    ImageWriter w;
    w.U32(kImageMagic);
    w.U32(kImageVersion);
    // A copy, so that a template can state counts of 0 without touching the chart. The zeros also
    // agree with the empty point section, which the loader compares.
    std::map<int, int> ints = chart->ints_;
    if (!withData) ints[cp::Subsets] = ints[cp::Points] = 0;
    w.U32(static_cast<uint32_t>(ints.size()));
    for (const auto& [k, v] : ints) w.I32(k), w.I32(v);
    w.U32(static_cast<uint32_t>(chart->doubles_.size()));
    for (const auto& [k, v] : chart->doubles_) w.I32(k), w.F64(v);
    w.U32(static_cast<uint32_t>(chart->strings_.size()));
    for (const auto& [k, v] : chart->strings_) w.I32(k), w.Text(v);
    w.U32(static_cast<uint32_t>(chart->intArrays_.size()));
    for (const auto& [k, v] : chart->intArrays_) {
        w.I32(k);
        w.U32(static_cast<uint32_t>(v.size()));
        for (int e : v) w.I32(e);
    }
    w.U32(static_cast<uint32_t>(chart->labels_.size()));
    for (const auto& [k, v] : chart->labels_) w.I32(k), w.Text(v);
    const size_t points = withData ? chart->x_.size() : 0;
    w.U32(static_cast<uint32_t>(points));
    for (size_t i = 0; i < points; ++i) w.F32(chart->x_[i]), w.F32(chart->y_[i]);
    w.U32(static_cast<uint32_t>(chart->labelDoubles_.size()));
    for (const auto& [k, v] : chart->labelDoubles_) {
        w.I32(k);
        w.U32(static_cast<uint32_t>(v.size()));
        for (double e : v) w.F64(e);
    }
    w.U32(static_cast<uint32_t>(chart->labelTexts_.size()));
    for (const auto& [k, v] : chart->labelTexts_) w.I32(k), w.Text(v);
    w.U32(static_cast<uint32_t>(chart->tables_.size()));
    for (const auto& [selector, table] : chart->tables_) {
        w.I32(selector);
        w.U32(static_cast<uint32_t>(table.ints.size()));
        for (const auto& [k, v] : table.ints) w.I32(k), w.I32(v);
        w.U32(static_cast<uint32_t>(table.cells.size()));
        for (const auto& [cell, text] : table.cells) w.I32(cell.first), w.I32(cell.second), w.Text(text);
    }
    return w.bytes;
}

}  // namespace

std::vector<unsigned char> ChartSaveImage(ChartHandle chart) {
    if (!chart) return {};
    return WriteImage(chart, true);
}

std::vector<unsigned char> ChartSaveImagePartial(ChartHandle chart) {
    if (!chart) return {};
    return WriteImage(chart, false);
}

// Reads everything into local variables and moves it into the chart only after all checks have
// passed, which is how a refused image leaves the chart as it was.
bool ChartLoadImage(ChartHandle chart, const void* image, size_t size) {
    if (!chart || !image) return false;
    ImageReader r(static_cast<const unsigned char*>(image), size);
    if (r.U32() != kImageMagic) return false;
    const uint32_t version = r.U32();
    if (version != kImageVersion && version != kImageVersionWithoutAnnotations) return false;
    std::map<int, int> ints;
    std::map<int, double> doubles;
    std::map<int, std::string> strings, labels;
    std::map<int, std::vector<int>> arrays;
    // The argument of Count is the least size of one entry in bytes: 8 for two ints, 12 further
    // down for an int and a double, and 8 for an int and the length before a text.
    for (uint32_t n = r.Count(8); n > 0 && r.ok; --n) {
        const int k = r.I32();
        ints[k] = r.I32();
    }
    for (uint32_t n = r.Count(12); n > 0 && r.ok; --n) {
        const int k = r.I32();
        doubles[k] = r.F64();
    }
    for (uint32_t n = r.Count(8); n > 0 && r.ok; --n) {
        const int k = r.I32();
        strings[k] = r.Text();
    }
    for (uint32_t n = r.Count(8); n > 0 && r.ok; --n) {
        std::vector<int>& list = arrays[r.I32()];
        for (uint32_t e = r.Count(4); e > 0 && r.ok; --e) list.push_back(r.I32());
    }
    for (uint32_t n = r.Count(8); n > 0 && r.ok; --n) {
        const int k = r.I32();
        labels[k] = r.Text();
    }
    const uint32_t points = r.Count(8);
    std::vector<float> x(points), y(points);
    // Each point is an x followed by its y. The comma fixes the order of the two reads.
    for (uint32_t i = 0; i < points && r.ok; ++i) x[i] = r.F32(), y[i] = r.F32();
    std::map<int, std::vector<double>> labelDoubles;
    std::map<int, std::string> labelTexts;
    std::map<int, ChartWindow::Table> tables;
    // An image of version 1 ends after the points. The annotation maps then stay empty and replace
    // the chart's, so its old labels and tables go.
    if (version == kImageVersion) {
        for (uint32_t n = r.Count(8); n > 0 && r.ok; --n) {
            std::vector<double>& list = labelDoubles[r.I32()];
            for (uint32_t e = r.Count(8); e > 0 && r.ok; --e) list.push_back(r.F64());
        }
        for (uint32_t n = r.Count(8); n > 0 && r.ok; --n) {
            const int k = r.I32();
            labelTexts[k] = r.Text();
        }
        // At least 12 bytes per table: the selector and the two counts. Each cell likewise needs
        // its row, its column and a text length.
        for (uint32_t n = r.Count(12); n > 0 && r.ok; --n) {
            ChartWindow::Table& table = tables[r.I32()];
            for (uint32_t e = r.Count(8); e > 0 && r.ok; --e) {
                const int k = r.I32();
                table.ints[k] = r.I32();
            }
            for (uint32_t e = r.Count(12); e > 0 && r.ok; --e) {
                const int row = r.I32(), column = r.I32();
                table.cells[{row, column}] = r.Text();
            }
        }
    }
    const auto count = [&](int property) {
        // Negative counts are taken as 0, as DataSize does, so the arrays loaded have the length
        // the chart expects.
        auto it = ints.find(property);
        return it == ints.end() ? 0 : std::max(it->second, 0);
    };
    // Data of 3 subsets with 1000 points must come with exactly 3000 points. Otherwise the rows
    // computed from the counts would run past the arrays.
    if (!r.AtEnd() || static_cast<uint64_t>(count(cp::Subsets)) * count(cp::Points) != points) return false;
    chart->ints_ = std::move(ints);
    chart->doubles_ = std::move(doubles);
    chart->strings_ = std::move(strings);
    chart->intArrays_ = std::move(arrays);
    chart->labels_ = std::move(labels);
    chart->x_ = std::move(x);
    chart->y_ = std::move(y);
    chart->labelDoubles_ = std::move(labelDoubles);
    chart->labelTexts_ = std::move(labelTexts);
    chart->tables_ = std::move(tables);
    // The graphs still show the old state; the new one appears after ChartReinitialize and
    // ChartResetImage.
    chart->MarkAllData();
    chart->MarkLayout();
    return true;
}

bool ChartCustomize(ChartHandle chart) {
    if (!chart) return false;
    QDialog dialog(chart);
    dialog.setObjectName("chartcustomize");
    dialog.setWindowTitle("Graph Settings");
    auto* form = new QFormLayout(&dialog);
    auto* title = new QLineEdit(QString::fromStdString(chart->strings_[cp::Title]), &dialog);
    auto* xLabel = new QLineEdit(QString::fromStdString(chart->strings_[cp::XLabel]), &dialog);
    auto* yLabel = new QLineEdit(QString::fromStdString(chart->strings_[cp::YLabel]), &dialog);
    auto* monochrome = new QCheckBox("Monochrome", &dialog);
    monochrome->setChecked(chart->GetInt(cp::Monochrome) == 1);
    auto* legend = new QComboBox(&dialog);
    // The position in this list is the value stored as LegendStyle, so the entries must keep their
    // order.
    legend->addItems({"Top", "Bottom", "Left", "Right"});
    // The stored value may be any int; it is brought into the list's range.
    legend->setCurrentIndex(std::clamp(chart->GetInt(cp::LegendStyle), 0, 3));
    title->setObjectName("title");
    xLabel->setObjectName("xlabel");
    yLabel->setObjectName("ylabel");
    monochrome->setObjectName("monochrome");
    legend->setObjectName("legend");
    form->addRow("Main title:", title);
    form->addRow("X axis label:", xLabel);
    form->addRow("Y axis label:", yLabel);
    form->addRow("Legend:", legend);
    form->addRow(monochrome);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Nothing is written to the chart before this point, so Cancel leaves it unchanged.
    if (dialog.exec() != QDialog::Accepted) return false;
    chart->strings_[cp::Title] = title->text().toStdString();
    chart->strings_[cp::XLabel] = xLabel->text().toStdString();
    chart->strings_[cp::YLabel] = yLabel->text().toStdString();
    chart->SetInt(cp::Monochrome, monochrome->isChecked() ? 1 : 0);
    chart->SetInt(cp::LegendStyle, legend->currentIndex());
    chart->Rebuild();
    chart->replot(QCustomPlot::rpImmediateRefresh);
    return true;
}

QPrinter* ChartPrinter(ChartHandle chart) {
    if (!chart) return nullptr;
    if (!chart->printer_) {
        // At the screen's resolution the chart's fonts, given in points, keep their size against its layout;
        // the painting stays vector, so nothing is lost on paper. A graph is wider than high: landscape.
        chart->printer_ = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
        chart->printer_->setPageOrientation(QPageLayout::Landscape);
    }
    return chart->printer_.get();
}

// The four numbers are not used; page and orientation come from the chart's printer.
bool ChartPrint(ChartHandle chart, int, int, int, int) {
    QPrinter* printer = ChartPrinter(chart);
    if (!printer) return false;
    // Without a print system and without a file there is nowhere to print to.
    if (printer->outputFormat() == QPrinter::NativeFormat && printer->printerName().isEmpty() &&
        printer->outputFileName().isEmpty())
        return false;
    // Properties set since the last Rebuild reach the paper too.
    chart->Rebuild();
    QCPPainter painter;
    if (!painter.begin(printer)) return false;
    // Modes add up. This one makes BulkTraces draw polylines instead of its screen image.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    // The chart is laid out anew for the printable part of the page, so that it fills the page and its
    // labels are spaced for it.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const double toDevice = printer->resolution() / double(printer->logicalDpiX() > 0 ? printer->logicalDpiX() : 96);
    // The layout is computed in logical pixels and scaled up by the painter: a page 1000 device
    // pixels wide at a ratio of 2 is laid out 500 wide. A very small page is still laid out at 400
    // by 300.
    const int width = std::max(int(page.width() / toDevice), 400), height = std::max(int(page.height() / toDevice), 300);
    painter.scale(toDevice, toDevice);
    chart->toPainter(&painter, width, height);
    // The result of ending the painter decides, so a page that could not be finished counts as not
    // printed.
    return painter.end();
}

bool ChartPrintDialog(ChartHandle chart, int, int) {
    QPrinter* printer = ChartPrinter(chart);
    if (!printer) return false;
    // The dialog works on the chart's own printer, so the choices made here are there again at the
    // next print.
    QPrintDialog dialog(printer, chart);
    if (dialog.exec() != QDialog::Accepted) return false;
    return ChartPrint(chart, 0, 0, 0, 0);
}

bool ChartExport(ChartHandle chart, const std::string& path, bool data) {
    if (!chart || path.empty()) return false;
    // The picture or the text is made whole first, then put in place by the rule of the user's files.
    auto put = [&](const QByteArray& bytes) {
        return plat::SavePlan::WriteOne(plat::ResolvePath(path), std::string(bytes.constData(), size_t(bytes.size())));
    };
    if (!data) {
        chart->Rebuild();
        const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
        // An extension other than these, or none, gets PNG data; the file name is not changed.
        const char* format = suffix == "jpg" || suffix == "jpeg" ? "JPG" : (suffix == "bmp" ? "BMP" : "PNG");
        QByteArray picture;
        QBuffer buffer(&picture);
        buffer.open(QBuffer::WriteOnly);
        // The least size lets a chart that is not yet laid out, or is very small, still give a
        // usable picture.
        if (!chart->toPixmap(std::max(chart->width(), 400), std::max(chart->height(), 300))
                 .save(&buffer, format))
            return false;
        return put(picture);
    }
    const int points = chart->GetInt(cp::Points), subsets = chart->GetInt(cp::Subsets);
    std::vector<int> shown;
    // Filters by range as Rebuild does but keeps duplicates, so a subset listed twice gets two
    // columns.
    for (int s : chart->ints(cp::ShownSubsets))
        if (s >= 0 && s < subsets) shown.push_back(s);
    QByteArray text;
    for (int i = 0; i < points; ++i) {
        for (size_t k = 0; k < shown.size(); ++k) {
            const size_t at = static_cast<size_t>(shown[k]) * static_cast<size_t>(points) + i;
            // A line holds one point number: the x of the first shown subset, then a tab and the y
            // of each shown subset. Nine significant digits are enough to give back the same
            // float. Points without a value are written as their marker.
            if (k == 0) text += QByteArray::number(chart->x_[at], 'g', 9);
            text += '\t';
            text += QByteArray::number(chart->y_[at], 'g', 9);
        }
        text += "\r\n";
    }
    return put(text);
}

namespace {

// The export dialog asks before it writes over a file, as the program's other writers do; a name the save
// dialog of Browse... chose was asked about there.
class ChartExportForm : public QDialog {
  public:
    using QDialog::QDialog;
    // Set by ChartExportDialog before the dialog runs; accept reads it without a check.
    QLineEdit* path = nullptr;
    // The name last picked through Browse... If the user edits the text afterwards, it no longer
    // matches and the question is asked.
    QString chosen;

    // The OK button is connected to QDialog::accept, which is virtual, so the click arrives here.
    void accept() override {
        const std::string name = path->text().toStdString();
        if (!name.empty() && path->text() != chosen && plat::FileExists(name) &&
            plat::MessageBox(plat::CrtFormat("File %s exists. Do you wish to overwrite?", name.c_str()),
                             "File Exists", plat::MB_YESNO) != plat::IDYES)
            return;  // the dialog stays, for another name
        QDialog::accept();
    }
};

}  // namespace

ChartExportResult ChartExportDialog(ChartHandle chart, std::string* written) {
    if (!chart) return ChartExportResult::Cancelled;
    ChartExportForm dialog(chart);
    dialog.setObjectName("chartexport");
    dialog.setWindowTitle("Export");
    auto* form = new QFormLayout(&dialog);
    auto* picture = new QRadioButton("Picture (PNG, JPEG, BMP)", &dialog);
    auto* data = new QRadioButton("Data (text)", &dialog);
    picture->setObjectName("picture");
    data->setObjectName("data");
    picture->setChecked(true);
    auto* path = new QLineEdit(&dialog);
    path->setObjectName("path");
    dialog.path = path;
    auto* browse = new QPushButton("Browse...", &dialog);
    // Captures locals by reference, which holds because the dialog is modal and the function does
    // not return while it is open.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen =
            QFileDialog::getSaveFileName(&dialog, "Export", path->text(),
                                         data->isChecked() ? "Text (*.txt)" : "Picture (*.png *.jpg *.bmp)");
        if (chosen.isEmpty()) return;
        dialog.chosen = chosen;
        path->setText(chosen);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(path);
    row->addWidget(browse);
    form->addRow(picture);
    form->addRow(data);
    form->addRow("File:", row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // OK with no file named would close on nothing exported.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    // Spaces alone do not count as a name.
    QObject::connect(path, &QLineEdit::textChanged, ok,
                     [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    if (dialog.exec() != QDialog::Accepted || path->text().trimmed().isEmpty()) return ChartExportResult::Cancelled;
    const std::string file = path->text().toStdString();
    // Filled in before the write, so the caller can name the file in its message when the export
    // fails.
    if (written) *written = file;
    errno = 0;  // what the write leaves is the reason a failure gives
    return ChartExport(chart, file, data->isChecked()) ? ChartExportResult::Written : ChartExportResult::Failed;
}
