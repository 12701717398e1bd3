#include "chart/Chart.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr int kTitle = 2105;
constexpr int kSubtitle = 2110;
constexpr int kSubsets = 2115;
constexpr int kPoints = 2120;
constexpr int kSubsetLabels = 2125;
constexpr int kXData = 2135;
constexpr int kYData = 2140;
constexpr int kSubsetColours = 2190;
constexpr int kZData = 2900;
constexpr int kAppendX = 3658;
constexpr int kAppendY = 3276;
constexpr int kDeskColour = 2320;
constexpr int kGraphColour = 2335;
constexpr int kHotSpot = 2610;
constexpr int kLegendSubsets = 2624;
constexpr int kMousePosition = 2637;
constexpr int kXLabel = 3000;
constexpr int kYLabel = 3005;
constexpr int kPlotRect = 3023;
constexpr int kYScaleMode = 3050;
constexpr int kYMin = 3055;
constexpr int kYMax = 3060;
constexpr int kShownSubsets = 3080;
constexpr int kMouseMode = 3247;
constexpr int kZoomXMin = 3248;
constexpr int kZoomXMax = 3249;
constexpr int kZoomYMin = 3284;
constexpr int kZoomYMax = 3285;
constexpr int kXScaleMode = 3615;
constexpr int kXMin = 3620;
constexpr int kXMax = 3625;
constexpr int kManualScale = 3;
constexpr int kMouseZoomBox = 1;
constexpr double kSubsetPickPixels = 5.0;
constexpr int kLabelsShown = 3290, kLabelX = 3291, kLabelY = 3292, kLabelText = 3293, kLabelColour = 3236;
constexpr int kLabelTextSize = 3242;
constexpr int kTableSelector = 2977, kTableRows = 2951, kTableColumns = 2952, kTableCells = 2954,
              kTableShown = 2968, kTablePosition = 2961, kTableColour = 2964, kTableTextSize = 2965;
// The position of a table at the plot's right side.
constexpr int kTableAtRight = 2;

const std::set<int> kDoubleProperties = {kYMin,     kYMax,     kXMin, kXMax, kZoomXMin, kZoomXMax,
                                         kZoomYMin, kZoomYMax, 3212,  3685,  4050};
// Properties that each table keeps for itself.
const std::set<int> kTableProperties = {kTableRows,   kTableColumns,  kTableShown, kTablePosition,
                                        kTableColour, kTableTextSize, 2962,        2963};
const std::set<int> kStringProperties = {kTitle, kSubtitle, kXLabel, kYLabel};

QColor FromColourWord(int word) {
    return QColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
}

// Annotations keep their colour unless it would vanish into the graph area behind them (white labels, the
// default, on a white graph): then they take black or white, whichever stands out.
QColor VisibleOn(const QColor& colour, const QColor& background) {
    constexpr int kMinLightnessGap = 96;
    if (std::abs(colour.lightness() - background.lightness()) >= kMinLightnessGap) return colour;
    return background.lightness() > 127 ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace

class ChartWindow : public QCustomPlot {
  public:
    ChartWindow(QWidget* parent) : QCustomPlot(parent) {
        title_ = new QCPTextElement(this, QString(), QFont("sans", 11, QFont::Bold));
        plotLayout()->insertRow(0);
        plotLayout()->addElement(0, 0, title_);
        connect(selectionRect(), &QCPSelectionRect::accepted, this,
                [this](const QRect& rect, QMouseEvent*) { ZoomBoxDone(rect); });
    }

    void SetInt(int property, int value) {
        if (kTableProperties.count(property)) {
            tables_[GetInt(kTableSelector)].ints[property] = value;
            return;
        }
        ints_[property] = value;
        if (property == kSubsets || property == kPoints) {
            ResizeData();
            MarkLayout();
        }
    }
    int GetInt(int property) const {
        if (kTableProperties.count(property)) {
            auto table = tables_.find(GetInt(kTableSelector));
            if (table == tables_.end()) return 0;
            auto value = table->second.ints.find(property);
            return value == table->second.ints.end() ? 0 : value->second;
        }
        auto it = ints_.find(property);
        return it == ints_.end() ? 0 : it->second;
    }
    size_t DataSize() const {
        return static_cast<size_t>(std::max(GetInt(kSubsets), 0)) *
               static_cast<size_t>(std::max(GetInt(kPoints), 0));
    }
    void ResizeData() {
        x_.resize(DataSize(), static_cast<float>(kChartNoValue));
        y_.resize(DataSize(), static_cast<float>(kChartNoValue));
    }
    std::vector<float>* FloatData(int property) {
        if (property == kXData) return &x_;
        if (property == kYData) return &y_;
        if (property == kZData) return &z_;
        return nullptr;
    }

    // A strip chart's append: every subset's points move left by `count` and the new ones come in at the end.
    void Append(std::vector<float>& data, const float* values, int count) {
        const int subsets = GetInt(kSubsets), points = GetInt(kPoints);
        if (!values || count <= 0 || subsets <= 0 || points <= 0) return;
        const int taken = std::min(count, points);
        for (int s = 0; s < subsets; ++s) {
            float* row = data.data() + static_cast<size_t>(s) * points;
            std::copy(row + taken, row + points, row);
            std::copy_n(values + static_cast<size_t>(s) * count + (count - taken), taken, row + points - taken);
        }
        MarkAllData();
    }

    void Notify(int event) {
        if (notify_) notify_(event);
    }

    // Which subsets need their points again, and whether the set of graphs must be made anew.
    void MarkData(int first, int count) {
        const int points = GetInt(kPoints);
        if (points <= 0 || count <= 0) return;
        for (int s = first / points; s <= (first + count - 1) / points; ++s) dirtySubsets_.insert(s);
    }
    void MarkAllData() { allDirty_ = true; }
    void MarkLayout() { layoutDirty_ = true; }

    void FillGraph(QCPGraph* graph, int s) {
        const int points = GetInt(kPoints);
        QVector<double> keys, values;
        keys.reserve(points);
        values.reserve(points);
        const size_t offset = static_cast<size_t>(s) * static_cast<size_t>(points);
        for (int i = 0; i < points; ++i) {
            const float x = x_[offset + i], y = y_[offset + i];
            if (x == static_cast<float>(kChartNoValue) || y == static_cast<float>(kChartNoValue)) continue;
            keys.push_back(x);
            values.push_back(y);
        }
        graph->setData(keys, values);
    }

    void Rebuild() {
        const int subsets = GetInt(kSubsets);
        std::vector<int> shown;
        std::set<int> seen;
        for (int s : ints(kShownSubsets))
            if (s >= 0 && s < subsets && seen.insert(s).second) shown.push_back(s);
        std::set<int> legendSubsets;
        for (int s : ints(kLegendSubsets))
            if (s >= 0) legendSubsets.insert(s);

        if (!z_.empty()) {
            RebuildColourMap();
        } else if (layoutDirty_ || shown != graphSubsets_) {
            clearGraphs();
            graphSubsets_ = shown;
            const std::vector<int>& colours = ints(kSubsetColours);
            for (int s : shown) {
                QCPGraph* graph = addGraph();
                QColor colour =
                    colours.empty() ? QColor(Qt::black) : FromColourWord(colours[s % colours.size()]);
                graph->setPen(QPen(colour, 1.0));
                graph->setName(QString::fromStdString(labels_[s]));
                FillGraph(graph, s);
                if (!legendSubsets.count(s)) graph->removeFromLegend();
            }
        } else if (!map_) {
            // Only the subsets whose points changed are handed to their graphs again.
            for (int g = 0; g < graphCount(); ++g) {
                if (allDirty_ || dirtySubsets_.count(graphSubsets_[g])) FillGraph(graph(g), graphSubsets_[g]);
            }
        }
        layoutDirty_ = allDirty_ = false;
        dirtySubsets_.clear();
        legend->setVisible(!legendSubsets.empty() && legend->itemCount() > 0);

        title_->setText(QString::fromStdString(strings_[kTitle]));
        xAxis->setLabel(QString::fromStdString(strings_[kXLabel]));
        yAxis->setLabel(QString::fromStdString(strings_[kYLabel]));
        if (ints_.count(kDeskColour)) setBackground(FromColourWord(GetInt(kDeskColour)));
        if (ints_.count(kGraphColour)) axisRect()->setBackground(FromColourWord(GetInt(kGraphColour)));

        bool found = false;
        if (GetInt(kXScaleMode) == kManualScale) {
            xAxis->setRange(doubles_[kXMin], doubles_[kXMax]);
        } else if (map_) {
            map_->rescaleKeyAxis();
        } else if (graphCount() > 0) {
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
        if (GetInt(kYScaleMode) == kManualScale) {
            yAxis->setRange(doubles_[kYMin], doubles_[kYMax]);
        } else if (map_) {
            map_->rescaleValueAxis();
        } else if (graphCount() > 0) {
            for (int g = 0; g < graphCount(); ++g) graph(g)->rescaleValueAxis(g > 0, true);
        }
        setSelectionRectMode(GetInt(kMouseMode) == kMouseZoomBox ? QCP::srmCustom : QCP::srmNone);
        DrawAnnotations();
    }

    struct Table {
        std::map<int, int> ints;
        std::map<std::pair<int, int>, std::string> cells;
    };
    int TableInt(const Table& table, int property) const {
        auto it = table.ints.find(property);
        return it == table.ints.end() ? 0 : it->second;
    }

    void DrawAnnotations() {
        clearItems();
        const int labelSize = std::clamp(GetInt(kLabelTextSize), 0, 1000);
        QFont labelFont("sans", labelSize > 0 ? std::max(6, labelSize / 10) : 9);
        if (GetInt(kLabelsShown) == 1) {
            const std::vector<double>& xs = labelDoubles_[kLabelX];
            const std::vector<double>& ys = labelDoubles_[kLabelY];
            const std::vector<int>& colours = ints(kLabelColour);
            for (const auto& [index, text] : labelTexts_) {
                if (index < 0 || static_cast<size_t>(index) >= xs.size() ||
                    static_cast<size_t>(index) >= ys.size())
                    continue;
                auto* item = new QCPItemText(this);
                // "|l" is the left-aligned form of a label.
                const bool left = text.rfind("|l", 0) == 0;
                item->setText(QString::fromStdString(left ? text.substr(2) : text));
                item->setPositionAlignment(left ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                : (Qt::AlignHCenter | Qt::AlignBottom));
                item->position->setCoords(xs[index], ys[index]);
                item->setFont(labelFont);
                item->setColor(VisibleOn(static_cast<size_t>(index) < colours.size()
                                             ? FromColourWord(colours[index])
                                             : QColor(Qt::black),
                                         GraphBackground()));
            }
        }
        for (const auto& [selector, table] : tables_) {
            if (TableInt(table, kTableShown) != 1) continue;
            const int rows = std::clamp(TableInt(table, kTableRows), 0, 1000);
            const int columns = std::clamp(TableInt(table, kTableColumns), 0, 100);
            QString text;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < columns; ++c) {
                    auto cell = table.cells.find({r, c});
                    text += QString::fromStdString(cell == table.cells.end() ? std::string() : cell->second)
                                .leftJustified(13, ' ');
                }
                if (r + 1 < rows) text += '\n';
            }
            auto* item = new QCPItemText(this);
            item->setText(text);
            item->setFont(
                QFont("monospace", std::max(6, std::clamp(TableInt(table, kTableTextSize), 0, 1000) / 10)));
            item->setColor(VisibleOn(FromColourWord(TableInt(table, kTableColour)), GraphBackground()));
            item->position->setType(QCPItemPosition::ptAxisRectRatio);
            const bool right = TableInt(table, kTablePosition) == kTableAtRight;
            item->setPositionAlignment(Qt::AlignTop | (right ? Qt::AlignRight : Qt::AlignLeft));
            item->position->setCoords(right ? 0.99 : 0.01, 0.01);
        }
    }

    const std::vector<int>& ints(int property) { return intArrays_[property]; }
    QColor GraphBackground() {
        return ints_.count(kGraphColour) ? FromColourWord(GetInt(kGraphColour)) : QColor(Qt::white);
    }

    std::map<int, int> ints_;
    std::map<int, double> doubles_;
    std::map<int, std::string> strings_;
    std::map<int, std::vector<int>> intArrays_;
    std::map<int, std::string> labels_;
    std::map<int, std::vector<double>> labelDoubles_;
    std::map<int, std::string> labelTexts_;
    std::map<int, Table> tables_;
    std::vector<float> x_, y_, z_;
    QCPColorMap* map_ = nullptr;
    std::vector<int> graphSubsets_;
    std::function<void(int)> notify_;
    std::set<int> dirtySubsets_;
    bool allDirty_ = true;
    bool layoutDirty_ = true;

    // An area plot: cell i sits at (x[i], y[i]) with the colour of z[i]; cells without a value stay clear.
    void RebuildColourMap() {
        clearGraphs();
        graphSubsets_.clear();
        if (!map_) map_ = new QCPColorMap(xAxis, yAxis);
        const size_t cells = std::min({x_.size(), y_.size(), z_.size()});
        const float none = static_cast<float>(kChartNoValue);
        std::set<float> keys, values;
        double zmin = 0, zmax = 0;
        bool any = false;
        for (size_t i = 0; i < cells; ++i) {
            if (x_[i] == none || y_[i] == none) continue;
            keys.insert(x_[i]);
            values.insert(y_[i]);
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
        data->fillAlpha(0);
        for (size_t i = 0; i < cells; ++i) {
            if (x_[i] == none || y_[i] == none || z_[i] == none) continue;
            int k = 0, v = 0;
            data->coordToCell(x_[i], y_[i], &k, &v);
            data->setCell(k, v, z_[i]);
            data->setAlpha(k, v, 255);
        }
        QCPColorGradient gradient;
        const std::vector<int>& colours = ints(kSubsetColours);
        if (colours.size() < 2) {
            gradient.loadPreset(QCPColorGradient::gpJet);
        } else {
            gradient.clearColorStops();
            for (size_t c = 0; c < colours.size(); ++c)
                gradient.setColorStopAt(static_cast<double>(c) / static_cast<double>(colours.size() - 1),
                                        FromColourWord(colours[c]));
        }
        map_->setGradient(gradient);
        map_->setDataRange(QCPRange(zmin, zmax > zmin ? zmax : zmin + 1.0));
    }

  protected:
    // An empty graph has nothing to paint into (Qt warns for every layer it tries); it paints at its first
    // real size.
    void resizeEvent(QResizeEvent* event) override {
        if (event->size().isEmpty()) return;
        QCustomPlot::resizeEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        QCustomPlot::mousePressEvent(event);
        TakeMouse(event->pos(), true);
        Notify(event->button() == Qt::RightButton ? kChartRightButton : kChartButtonDown);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QCustomPlot::mouseMoveEvent(event);
        TakeMouse(event->pos(), false);
        Notify(kChartMouseMove);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QCustomPlot::mouseReleaseEvent(event);
        TakeMouse(event->pos(), false);
        Notify(kChartButtonUp);
    }

  private:
    void TakeMouse(const QPoint& pos, bool hotSpot) {
        intArrays_[kMousePosition] = {pos.x(), pos.y()};
        const QRect area = axisRect()->rect();
        intArrays_[kPlotRect] = {area.left(), area.top(), area.right(), area.bottom()};
        if (!hotSpot) return;
        int kind = area.contains(pos) ? kChartHotSpotPlotArea : kChartHotSpotNone, subset = -1;
        for (int g = 0; g < graphCount() && kind != kChartHotSpotNone; ++g) {
            const double distance = graph(g)->selectTest(pos, false);
            if (distance >= 0 && distance < kSubsetPickPixels) {
                kind = kChartHotSpotSubset;
                subset = graphSubsets_[g];
                break;
            }
        }
        intArrays_[kHotSpot] = {kind, subset};
    }
    void ZoomBoxDone(const QRect& rect) {
        const QRect r = rect.normalized();
        doubles_[kZoomXMin] = xAxis->pixelToCoord(r.left());
        doubles_[kZoomXMax] = xAxis->pixelToCoord(r.right());
        doubles_[kZoomYMin] = yAxis->pixelToCoord(r.bottom());
        doubles_[kZoomYMax] = yAxis->pixelToCoord(r.top());
        Notify(kChartZoomBox);
    }

    QCPTextElement* title_;
};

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

void ChartSetArray(ChartHandle chart, int property, const void* values, int count) {
    if (property == kAppendX || property == kAppendY) {
        chart->Append(property == kAppendX ? chart->x_ : chart->y_, static_cast<const float*>(values), count);
        return;
    }
    if (property == kZData) {
        const size_t cells = chart->DataSize();
        chart->z_.assign(cells, static_cast<float>(kChartNoValue));
        if (values) std::memcpy(chart->z_.data(), values, std::min(cells, static_cast<size_t>(std::max(count, 0))) * sizeof(float));
        chart->MarkLayout();
        return;
    }
    if (std::vector<float>* data = chart->FloatData(property)) {
        const size_t n =
            count == 0 ? data->size() : std::min(data->size(), static_cast<size_t>(std::max(count, 0)));
        if (values) std::memcpy(data->data(), values, n * sizeof(float));
        chart->MarkAllData();
        return;
    }
    if (kDoubleProperties.count(property)) {
        if (values && count > 0) chart->doubles_[property] = *static_cast<const double*>(values);
        return;
    }
    if (property == kLabelX || property == kLabelY) {
        const double* first = static_cast<const double*>(values);
        chart->labelDoubles_[property].assign(first, first + (values ? std::max(count, 0) : 0));
        return;
    }
    if (property == kLabelText) {
        if (!values) chart->labelTexts_.clear();
        return;
    }
    chart->MarkLayout();
    std::vector<int>& list = chart->intArrays_[property];
    const int* first = static_cast<const int*>(values);
    list.assign(first, first + (values ? std::max(count, 0) : 0));
}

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
    if (property == kLabelText && index >= 0) {
        chart->labelTexts_[index] = text ? text : "";
        return;
    }
    if (property != kSubsetLabels) return;
    chart->labels_[index] = text ? text : "";
    chart->MarkLayout();
}

std::string ChartGetIndexedString(ChartHandle chart, int property, int index) {
    if (property == kLabelText) {
        auto it = chart->labelTexts_.find(index);
        return it == chart->labelTexts_.end() ? std::string() : it->second;
    }
    if (property != kSubsetLabels) return {};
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
        const size_t end = std::min(data->size(), static_cast<size_t>(first) + static_cast<size_t>(count));
        for (size_t i = static_cast<size_t>(first); i < end; ++i) {
            const float* source =
                values ? static_cast<const float*>(values) + (i - first) : static_cast<const float*>(fill);
            if (source) (*data)[i] = *source;
        }
        chart->MarkData(first, static_cast<int>(end) - first);
        return;
    }
    chart->MarkLayout();
    std::vector<int>& list = chart->intArrays_[property];
    if (list.size() < static_cast<size_t>(first) + static_cast<size_t>(count)) list.resize(first + count, 0);
    for (int i = 0; i < count; ++i) {
        const int* source = values ? static_cast<const int*>(values) + i : static_cast<const int*>(fill);
        if (source) list[first + i] = *source;
    }
}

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
    if (HasArea(chart)) chart->replot(QCustomPlot::rpImmediateRefresh);
}

bool ChartDeviceToGraph(ChartHandle chart, int x, int y, double* graphX, double* graphY) {
    if (!chart->xAxis || !chart->yAxis) return false;
    if (graphX) *graphX = chart->xAxis->pixelToCoord(x);
    if (graphY) *graphY = chart->yAxis->pixelToCoord(y);
    return true;
}

void ChartSetNotify(ChartHandle chart, std::function<void(int)> notify) {
    chart->notify_ = std::move(notify);
}

void ChartSetIndexedDouble(ChartHandle chart, int property, int index, double value) {
    if ((property != kLabelX && property != kLabelY) || index < 0) return;
    std::vector<double>& list = chart->labelDoubles_[property];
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
    if (property != kTableCells || row < 0 || column < 0) return;
    chart->tables_[chart->GetInt(kTableSelector)].cells[{row, column}] = text ? text : "";
}

std::string ChartGetCell(ChartHandle chart, int property, int row, int column) {
    if (property != kTableCells) return {};
    auto table = chart->tables_.find(chart->GetInt(kTableSelector));
    if (table == chart->tables_.end()) return {};
    auto cell = table->second.cells.find({row, column});
    return cell == table->second.cells.end() ? std::string() : cell->second;
}

void ChartRefreshTable(ChartHandle chart, int, int) {
    chart->DrawAnnotations();
    if (HasArea(chart)) chart->replot(QCustomPlot::rpQueuedReplot);
}

QWidget* ChartWidget(ChartHandle chart) {
    return chart;
}

std::vector<ChartDrawnText> ChartDrawnTexts(ChartHandle chart) {
    std::vector<ChartDrawnText> texts;
    if (!chart) return texts;
    ChartReinitialize(chart);
    auto word = [](const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); };
    const QBrush brush = chart->axisRect()->backgroundBrush();
    const int background = word(brush.style() == Qt::NoBrush ? QColor(Qt::white) : brush.color());
    for (int i = 0; i < chart->itemCount(); ++i) {
        if (auto* item = dynamic_cast<QCPItemText*>(chart->item(i)))
            texts.push_back({item->text().toStdString(), word(item->color()), background});
    }
    return texts;
}

namespace {

constexpr uint32_t kImageMagic = 0x49434C4C;  // "LLCI"
constexpr uint32_t kImageVersion = 1;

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
    void Text(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
};

class ImageReader {
  public:
    ImageReader(const unsigned char* p, size_t n) : p_(p), n_(n) {}
    bool ok = true;
    uint32_t U32() {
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
        if (ok && static_cast<uint64_t>(c) * itemBytes > n_ - pos_) Fail();
        return ok ? c : 0;
    }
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

std::vector<unsigned char> ChartSaveImage(ChartHandle chart) {
    if (!chart) return {};
    ImageWriter w;
    w.U32(kImageMagic);
    w.U32(kImageVersion);
    w.U32(static_cast<uint32_t>(chart->ints_.size()));
    for (const auto& [k, v] : chart->ints_) w.I32(k), w.I32(v);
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
    w.U32(static_cast<uint32_t>(chart->x_.size()));
    for (size_t i = 0; i < chart->x_.size(); ++i) w.F32(chart->x_[i]), w.F32(chart->y_[i]);
    return w.bytes;
}

bool ChartLoadImage(ChartHandle chart, const void* image, size_t size) {
    if (!chart || !image) return false;
    ImageReader r(static_cast<const unsigned char*>(image), size);
    if (r.U32() != kImageMagic || r.U32() != kImageVersion) return false;
    std::map<int, int> ints;
    std::map<int, double> doubles;
    std::map<int, std::string> strings, labels;
    std::map<int, std::vector<int>> arrays;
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
    for (uint32_t i = 0; i < points && r.ok; ++i) x[i] = r.F32(), y[i] = r.F32();
    const auto count = [&](int property) {
        auto it = ints.find(property);
        return it == ints.end() ? 0 : std::max(it->second, 0);
    };
    if (!r.AtEnd() || static_cast<uint64_t>(count(kSubsets)) * count(kPoints) != points) return false;
    chart->ints_ = std::move(ints);
    chart->doubles_ = std::move(doubles);
    chart->strings_ = std::move(strings);
    chart->intArrays_ = std::move(arrays);
    chart->labels_ = std::move(labels);
    chart->x_ = std::move(x);
    chart->y_ = std::move(y);
    chart->MarkAllData();
    chart->MarkLayout();
    return true;
}
