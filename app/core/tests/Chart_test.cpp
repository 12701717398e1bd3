// The graph window the spectrum view draws with: array properties and their counts, data ranges, the
// coordinate mapping, and the mouse zoom box it reports to its owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart/Chart.h"
#include "chart/ChartProperties.h"

namespace {

struct ChartWindowTest : ::testing::Test {
    void SetUp() override {
        parent = std::make_unique<QWidget>();
        parent->resize(600, 400);
        chart = ChartCreate(304, QRect(0, 0, 600, 400), parent.get(), 1001);
        ASSERT_NE(chart, nullptr);
        parent->show();
        ChartSetNotify(chart, [this](int event) { events.push_back(event); });
    }
    void TearDown() override { ChartDestroy(chart); }
    std::vector<float> Data(int property) {
        std::vector<float> data(ChartGetArray(chart, property, nullptr));
        ChartGetArray(chart, property, data.data());
        return data;
    }
    void SetRange(double x0, double x1, double y0, double y1) {
        ChartSetInt(chart, chartprop::XScaleMode, 3);
        ChartSetInt(chart, chartprop::YScaleMode, 3);
        const std::pair<int, double> values[] = {
            {chartprop::XMin, x0}, {chartprop::XMax, x1}, {chartprop::YMin, y0}, {chartprop::YMax, y1}};
        for (auto [id, v] : values) ChartSetArray(chart, id, &v, 1);
        ChartReinitialize(chart);
        ChartResetImage(chart, 0, 0);
    }

    struct Label {
        double x, y;
        const char* text;
    };
    template <size_t N>
    void ShowLabels(const Label (&labels)[N]) {
        for (size_t i = 0; i < N; ++i) {
            ChartSetIndexedDouble(chart, chartprop::LabelX, static_cast<int>(i), labels[i].x);
            ChartSetIndexedDouble(chart, chartprop::LabelY, static_cast<int>(i), labels[i].y);
            ChartSetIndexedString(chart, chartprop::LabelText, static_cast<int>(i), labels[i].text);
        }
        ChartSetInt(chart, chartprop::LabelsShown, 1);
    }

    std::unique_ptr<QWidget> parent;
    ChartHandle chart = nullptr;
    std::vector<int> events;
};

TEST_F(ChartWindowTest, DataArraysFollowSubsetsAndPoints) {
    ChartSetInt(chart, chartprop::Subsets, 2);
    ChartSetInt(chart, chartprop::Points, 3);
    // New room holds no data.
    EXPECT_EQ(Data(chartprop::XData), std::vector<float>(6, -9999.0f));
    const float x[6] = {1, 2, 3, 4, 5, 6};
    ChartSetArray(chart, chartprop::XData, x, 0);  // 0: subsets x points
    EXPECT_EQ(Data(chartprop::XData), std::vector<float>(x, x + 6));
    // A range of subset 1, and a range past the end is cut at the end.
    const float y[3] = {7, 8, 9};
    ChartSetData(chart, chartprop::XData, 3, 3, y, nullptr);
    const float fill = -1.0f;
    ChartSetData(chart, chartprop::XData, 5, 10, nullptr, &fill);
    EXPECT_EQ(Data(chartprop::XData), (std::vector<float>{1, 2, 3, 7, 8, -1}));
    ChartSetData(chart, chartprop::XData, -1, 2, y, nullptr);
    EXPECT_EQ(Data(chartprop::XData)[0], 1.0f);
}

TEST_F(ChartWindowTest, IndexListsAreReplacedAndEmptiedByCount) {
    const int list[3] = {0, 2, 1};
    ChartSetArray(chart, chartprop::ShownSubsets, list, 3);
    int out[8] = {};
    EXPECT_EQ(ChartGetArray(chart, chartprop::ShownSubsets, out), 3);
    EXPECT_EQ(out[1], 2);
    ChartSetArray(chart, chartprop::ShownSubsets, list, 0);
    EXPECT_EQ(ChartGetArray(chart, chartprop::ShownSubsets, out), 0);
    ChartSetIndexedString(chart, chartprop::SubsetLabel, 4, "Trace 4");
    EXPECT_EQ(ChartGetIndexedString(chart, chartprop::SubsetLabel, 4), "Trace 4");
    EXPECT_EQ(ChartGetIndexedString(chart, chartprop::SubsetLabel, 5), "");
}

TEST_F(ChartWindowTest, ManualScaleMapsWindowPointsToGraphCoordinates) {
    SetRange(100, 200, 0, 1000);
    double left = 0, right = 0, top = 0, bottom = 0, ignored = 0;
    // Somewhere inside the window the axes run from the manual minimum to the maximum, increasing.
    ASSERT_TRUE(ChartDeviceToGraph(chart, 100, 200, &left, &bottom));
    ASSERT_TRUE(ChartDeviceToGraph(chart, 500, 100, &right, &top));
    EXPECT_LT(left, right);
    EXPECT_GT(top, bottom);
    const double middleX = (left + right) / 2;
    double mapped = 0;
    ChartDeviceToGraph(chart, 300, 150, &mapped, &ignored);
    EXPECT_NEAR(mapped, middleX, 1e-9);
}

TEST_F(ChartWindowTest, MouseZoomBoxReportsItsRanges) {
    SetRange(100, 200, 0, 1000);
    ChartSetInt(chart, chartprop::MouseMode, 1);
    ChartReinitialize(chart);
    QWidget* w = ChartWidget(chart);
    const QPoint from(150, 100), to(400, 250);
    QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    EXPECT_NE(std::find(events.begin(), events.end(), kChartZoomBox), events.end());
    EXPECT_EQ(events.front(), kChartButtonDown);
    EXPECT_EQ(events.back(), kChartButtonUp);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, expectX0 = 0, expectY1 = 0;
    ChartGetDouble(chart, chartprop::ZoomXMin, 0, &x0);
    ChartGetDouble(chart, chartprop::ZoomXMax, 0, &x1);
    ChartGetDouble(chart, chartprop::ZoomYMin, 0, &y0);
    ChartGetDouble(chart, chartprop::ZoomYMax, 0, &y1);
    ChartDeviceToGraph(chart, from.x(), from.y(), &expectX0, &expectY1);
    EXPECT_NEAR(x0, expectX0, 1e-9);
    EXPECT_NEAR(y1, expectY1, 1e-9);
    EXPECT_LT(x0, x1);
    EXPECT_LT(y0, y1);
    // The hot spot of the press: inside the plotting area.
    int hotSpot[2] = {};
    ASSERT_EQ(ChartGetArray(chart, chartprop::HotSpot, hotSpot), 2);
    EXPECT_EQ(hotSpot[0], kChartHotSpotPlotArea);
}

// The row of the window where most pixels have this colour, in graph y.
// Colours are matched by their strongest channel: lines are drawn smoothed.
bool Near(QColor pixel, QColor colour) {
    auto lead = [](QColor c) { return c.red() > c.blue() ? 0 : 2; };
    const int channels[3] = {pixel.red(), pixel.green(), pixel.blue()};
    const int l = lead(colour);
    return channels[l] - std::max(channels[1], channels[2 - l]) > 60;
}

double GraphRowOf(ChartHandle chart, QColor colour) {
    const QImage image = ChartWidget(chart)->grab().toImage();
    int bestRow = -1, bestCount = 0;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x) count += Near(image.pixelColor(x, y), colour);
        if (count > bestCount) bestCount = count, bestRow = y;
    }
    double gx = 0, gy = -1;
    if (bestRow >= 0) ChartDeviceToGraph(chart, 0, bestRow, &gx, &gy);
    return gy;
}

TEST_F(ChartWindowTest, ChangedSubsetIsRedrawnAndTheOtherKept) {
    ChartSetInt(chart, chartprop::Subsets, 2);
    ChartSetInt(chart, chartprop::Points, 2);
    const float x[4] = {0, 100, 0, 100}, y[4] = {10, 10, 90, 90};
    ChartSetArray(chart, chartprop::XData, x, 0);
    ChartSetArray(chart, chartprop::YData, y, 0);
    const int colours[2] = {0x0000FF, 0xFF0000};  // red, blue
    ChartSetData(chart, chartprop::SubsetColours, 0, 2, colours, nullptr);
    const int shown[2] = {0, 1};
    ChartSetArray(chart, chartprop::ShownSubsets, shown, 2);
    SetRange(0, 100, 0, 100);
    EXPECT_NEAR(GraphRowOf(chart, Qt::blue), 90, 3);
    EXPECT_NEAR(GraphRowOf(chart, Qt::red), 10, 3);

    const float lower[2] = {50, 50};
    ChartSetData(chart, chartprop::YData, 2, 2, lower, nullptr);
    ChartReinitialize(chart);
    ChartResetImage(chart, 0, 0);
    EXPECT_NEAR(GraphRowOf(chart, Qt::blue), 50, 3);
    EXPECT_NEAR(GraphRowOf(chart, Qt::red), 10, 3);
}

TEST_F(ChartWindowTest, ImageKeepsAnnotationsAndOlderImagesStillLoad) {
    ChartSetInt(chart, chartprop::Subsets, 1);
    ChartSetInt(chart, chartprop::Points, 2);
    const float x[2] = {0, 100}, y[2] = {10, 20};
    ChartSetArray(chart, chartprop::XData, x, 0);
    ChartSetArray(chart, chartprop::YData, y, 0);
    std::vector<unsigned char> plain = ChartSaveImage(chart);
    ChartSetInt(chart, chartprop::LabelsShown, 1);
    ChartSetIndexedDouble(chart, chartprop::LabelX, 0, 42.0);
    ChartSetIndexedString(chart, chartprop::LabelText, 0, "peak");
    ChartSetInt(chart, chartprop::TableSelector, 2);
    ChartSetCell(chart, chartprop::TableCells, 1, 0, "cell");
    const std::vector<unsigned char> image = ChartSaveImage(chart);

    ChartHandle other = ChartCreate(304, QRect(0, 0, 100, 100), nullptr, 1002);
    ASSERT_TRUE(ChartLoadImage(other, image.data(), image.size()));
    EXPECT_EQ(ChartGetIndexedDouble(other, chartprop::LabelX, 0), 42.0);
    EXPECT_EQ(ChartGetIndexedString(other, chartprop::LabelText, 0), "peak");
    ChartSetInt(other, chartprop::TableSelector, 2);
    EXPECT_EQ(ChartGetCell(other, chartprop::TableCells, 1, 0), "cell");

    // An image of the first version ends after the data: no annotation part.
    plain[4] = 1;
    plain.resize(plain.size() - 12);
    ASSERT_TRUE(ChartLoadImage(other, plain.data(), plain.size()));
    EXPECT_EQ(Data(chartprop::YData).size(), 2u);
    EXPECT_EQ(ChartGetIndexedString(other, chartprop::LabelText, 0), "");
    // A cut image is refused and leaves the chart as it was.
    EXPECT_FALSE(ChartLoadImage(other, image.data(), image.size() - 3));
    EXPECT_EQ(ChartGetInt(other, chartprop::Points), 2);
    ChartDestroy(other);
}

}  // namespace

namespace {

// Peak labels and the peak table in the view's default annotation colour (white) on its white graph, and a
// coloured label on a black one: each is drawn in a colour a user can read.
TEST_F(ChartWindowTest, AnnotationsStayReadableOnTheGraphColour) {
    struct Case {
        int graph, annotation, expected;
    };
    const Case cases[] = {{0xFFFFFF, 0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF, 0xFFFFFF},
                          {0xFFFFFF, 0x0000FF, 0x0000FF}, {0x000000, 0x000000, 0xFFFFFF}};
    for (const Case& c : cases) {
        ChartSetInt(chart, chartprop::GraphColour, c.graph);
        ChartSetIndexedDouble(chart, chartprop::LabelX, 0, 1.0);
        ChartSetIndexedDouble(chart, chartprop::LabelY, 0, 2.0);
        ChartSetIndexedString(chart, chartprop::LabelText, 0, "546.074, 20000.0");
        ChartSetData(chart, chartprop::LabelColour, 0, 1, &c.annotation, nullptr);
        ChartSetInt(chart, chartprop::LabelsShown, 1);
        ChartSetInt(chart, chartprop::TableSelector, 0);
        ChartSetInt(chart, chartprop::TableRows, 2);
        ChartSetInt(chart, chartprop::TableColumns, 1);
        ChartSetCell(chart, chartprop::TableCells, 0, 0, "Wavelength");
        ChartSetCell(chart, chartprop::TableCells, 1, 0, "546.074");
        ChartSetInt(chart, chartprop::TableColour, c.annotation);
        ChartSetInt(chart, chartprop::TableShown, 1);
        const std::vector<ChartDrawnText> texts = ChartDrawnTexts(chart);
        ASSERT_EQ(texts.size(), 2u);
        for (const ChartDrawnText& t : texts) {
            EXPECT_EQ(t.colour, c.expected) << t.text << " graph " << c.graph;
            EXPECT_EQ(t.background, c.graph);
        }
    }
}

bool Apart(const ChartDrawnText& a, const ChartDrawnText& b) {
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

// Peak labels crowd where a spectrum has many maxima close together. Turned a quarter, as the peak display
// asks, each takes a line's width; labels that would cover one another (they come highest peak first) are
// all drawn, the later ones moved clear of those drawn before. A table has a ground of its own over the
// traces.
TEST_F(ChartWindowTest, CrowdedLabelsAreAllDrawnApartAndTablesHaveAGround) {
    SetRange(400, 700, 0, 100);
    const struct {
        int angle;
        double rotation;
    } cases[] = {{270, 90}, {90, -90}, {0, 0}};
    const Label labels[] = {{546.074, 90, "546.074, 90.0"},
                            {546.5, 85, "546.500, 85.0"},
                            {560, 88, "560.000, 88.0"},
                            {600, 60, "600.000, 60.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        ChartSetData(chart, chartprop::LabelAngles, 0, 1, &c.angle, nullptr);
        ShowLabels(labels);
        ChartSetInt(chart, chartprop::TableSelector, 0);
        ChartSetInt(chart, chartprop::TableRows, 1);
        ChartSetInt(chart, chartprop::TableColumns, 1);
        ChartSetCell(chart, chartprop::TableCells, 0, 0, "Wavelength");
        ChartSetInt(chart, chartprop::TableShown, 1);
        std::vector<ChartDrawnText> drawn;
        for (const ChartDrawnText& t : ChartDrawnTexts(chart)) {
            if (t.text.rfind("Wavelength", 0) == 0) {
                EXPECT_TRUE(t.grounded);
                continue;
            }
            drawn.push_back(t);
            EXPECT_EQ(t.rotation, c.rotation) << t.text;
            EXPECT_FALSE(t.grounded) << t.text;
        }
        std::vector<std::string> texts;
        for (size_t i = 0; i < drawn.size(); ++i) {
            texts.push_back(drawn[i].text);
            for (size_t j = i + 1; j < drawn.size(); ++j)
                EXPECT_TRUE(Apart(drawn[i], drawn[j])) << drawn[i].text << " / " << drawn[j].text;
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"546.074, 90.0", "546.500, 85.0", "560.000, 88.0",
                                                   "600.000, 60.0"}));
    }
}

// The peak table's cells are padded to one width in a fixed-width font, so its columns line up under their
// headings only when every row starts at the table's left edge: a row drawn centred on the longest one
// shifts each shorter row to the right.
TEST_F(ChartWindowTest, PeakTableRowsStartAtOneEdgeSoColumnsLineUp) {
    SetRange(400, 700, 0, 100);
    const char* cells[][2] = {{"Wavelength", "Area"}, {"1.5", "2"}, {"763.647", "1.91863e+06"}};
    ChartSetInt(chart, chartprop::TableSelector, 0);
    ChartSetInt(chart, chartprop::TableRows, 3);
    ChartSetInt(chart, chartprop::TableColumns, 2);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            ChartSetCell(chart, chartprop::TableCells, row, column, cells[row][column]);
    ChartSetInt(chart, chartprop::TableColour, 0x000000);
    ChartSetInt(chart, chartprop::TableShown, 1);
    const std::vector<ChartDrawnText> texts = ChartDrawnTexts(chart);
    ASSERT_EQ(texts.size(), 1u);
    const ChartDrawnText& table = texts.front();
    ChartResetImage(chart, 0, 0);
    const QImage image = ChartWidget(chart)->grab().toImage();
    // The first dark pixel of each row's band.
    const int top = static_cast<int>(table.top) + 2, bottom = static_cast<int>(table.bottom) - 2;
    std::vector<int> starts;
    for (int row = 0; row < 3; ++row) {
        int start = image.width();
        for (int y = top + (bottom - top) * row / 3; y < top + (bottom - top) * (row + 1) / 3; ++y)
            for (int x = static_cast<int>(table.left); x < static_cast<int>(table.right); ++x)
                if (qGray(image.pixel(x, y)) < 128) start = std::min(start, x);
        starts.push_back(start);
    }
    ASSERT_LT(starts[0], image.width());
    EXPECT_LE(std::abs(starts[1] - starts[0]), 1);
    EXPECT_LE(std::abs(starts[2] - starts[0]), 1);
}

// The highest peaks reach the top of the plot, where the peak table sits, and peaks near an end of the axis
// put a label across the plot's edge: every label is still drawn, inside the plot, clear of the table and of
// every other label, and near its point; one with room at its point stays there. A peak off the plot (the
// graph zoomed in) keeps its label off the plot too.
TEST_F(ChartWindowTest, LabelsAreMovedInsideThePlotAndClearOfTheTableNeverLeftOut) {
    SetRange(400, 700, 0, 100);
    const Label labels[] = {
        {680, 99, "680.000, 99.0"},   {430, 90, "430.000, 90.0"}, {699.5, 70, "699.500, 70.0"},
        {400.5, 40, "400.500, 40.0"}, {600, 50, "600.000, 50.0"}, {600.5, 49, "600.500, 49.0"},
        {601, 48, "601.000, 48.0"},   {640, 5, "640.000, 5.0"},   {760, 50, "760.000, 50.0"}};
    const int count = static_cast<int>(std::size(labels)), onPlot = count - 1, low = onPlot - 1;
    ShowLabels(labels);
    ChartSetInt(chart, chartprop::TableSelector, 0);
    ChartSetInt(chart, chartprop::TableRows, 5);
    ChartSetInt(chart, chartprop::TableColumns, 4);
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 4; ++column)
            ChartSetCell(chart, chartprop::TableCells, row, column, "Wavelength");
    ChartSetInt(chart, chartprop::TableTextSize, 90);
    ChartSetInt(chart, chartprop::TableShown, 1);

    const struct {
        int angle;
        int tablePosition;
    } cases[] = {{270, 0}, {270, chartprop::TableAtRight}, {0, 0}, {90, chartprop::TableAtRight}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " table at " << c.tablePosition);
        ChartSetData(chart, chartprop::LabelAngles, 0, 1, &c.angle, nullptr);
        ChartSetInt(chart, chartprop::TableSelector, 0);
        ChartSetInt(chart, chartprop::TablePosition, c.tablePosition);
        double left = 0, top = 0, right = 0, bottom = 0;
        ChartPlotArea(chart, &left, &top, &right, &bottom);
        const auto pixel = [&](double x, double y) {
            return std::pair(left + (x - 400) / 300 * (right - left), bottom - y / 100 * (bottom - top));
        };
        std::vector<ChartDrawnText> drawn, tables;
        for (const ChartDrawnText& t : ChartDrawnTexts(chart)) (t.grounded ? tables : drawn).push_back(t);
        ASSERT_EQ(tables.size(), 1u);
        ASSERT_EQ(drawn.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) EXPECT_EQ(drawn[i].text, labels[i].text);
        for (int i = 0; i < onPlot; ++i) {
            const ChartDrawnText& t = drawn[i];
            const double slack = 1.0;  // the item rounds its box to whole pixels
            EXPECT_GE(t.left, left - slack) << t.text;
            EXPECT_GE(t.top, top - slack) << t.text;
            EXPECT_LE(t.right, right + slack) << t.text;
            EXPECT_LE(t.bottom, bottom + slack) << t.text;
            EXPECT_TRUE(Apart(t, tables[0])) << t.text << " lies under the table";
            for (int j = i + 1; j < onPlot; ++j)
                EXPECT_TRUE(Apart(t, drawn[j])) << t.text << " / " << drawn[j].text;
            const auto [px, py] = pixel(labels[i].x, labels[i].y);
            const double across = std::max({t.left - px, px - t.right, 0.0});
            EXPECT_LE(across, 3 * (c.angle == 0 ? t.bottom - t.top : t.right - t.left))
                << t.text << " far from its point";
        }
        // The lowest peak's label has room where it belongs: ending at its point, centred over it.
        const auto [px, py] = pixel(labels[low].x, labels[low].y);
        EXPECT_NEAR((drawn[low].left + drawn[low].right) / 2, px, 1.5);
        EXPECT_NEAR(drawn[low].bottom, py, 1.5);
        EXPECT_GE(drawn[onPlot].left, right) << "a label of a peak off the plot is drawn on it";
    }
}

}  // namespace
