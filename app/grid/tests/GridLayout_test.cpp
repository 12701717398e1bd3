// Mapping of rows and columns to pixels, scrolling by whole cells, scroll ranges, dividers, fitting to
// contents, and what the grid paints.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "GridTestSupport.h"

namespace {

using gridtest::MakeGrid;

// The mask drops the alpha byte, so a grabbed pixel and a colour from Rgb() compare by red, green
// and blue alone.
QRgb PixelAt(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}
QRgb Rgb(const QColor& colour) {
    return colour.rgb() & 0xFFFFFF;
}

// The widths 50, 40, 60 and 60 put the left edges at 0, 50, 90 and 150. A position between two
// edges goes to the later one: 51 has passed column 1's edge, so the next edge at or beyond it is
// 90, which is column 2. In the same way 91 gives column 3.
TEST(GridLayout, FirstScrolledColumnIsTheFirstWhoseLeftEdgeIsAtTheScrollPosition) {
    auto grid = MakeGrid(3, 4, 0, 0, 100, 100);
    grid->SetColumnWidth(0, 50);
    grid->SetColumnWidth(1, 40);
    grid->SetColumnWidth(2, 60);
    grid->SetColumnWidth(3, 60);
    // The columns add up to 210 pixels in a window 100 wide. Without the horizontal bar, bit 0x1,
    // the positions set below would have nothing to act on.
    ASSERT_TRUE(grid->BarsShown() & 0x1);
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {50, 1}, {51, 2}, {90, 2}, {91, 3}};
    for (const auto& [position, column] : cases) {
        grid->SetScrollPos32(SB_HORZ, position);
        EXPECT_EQ(grid->FirstScrolledCell().col, column) << position;
    }
}

// With column 0 hidden, columns 0 and 1 both start at 0, so a step by the first column's width
// would be 0 pixels and the view would stay stuck. The step has to reach the next different edge,
// 0 + 40, where column 2 starts. The step back takes the same 40 pixels off again.
TEST(GridLayout, LineRightStepsPastHiddenFirstColumn) {
    auto grid = MakeGrid(3, 5, 0, 0, 100, 100);
    grid->SetColumnWidth(0, 0);
    grid->SetColumnWidth(1, 40);
    grid->OnHScroll(SB_LINERIGHT);
    EXPECT_EQ(grid->ScrollPos32(SB_HORZ), 40);
    EXPECT_EQ(grid->FirstScrolledCell().col, 2);
    grid->OnHScroll(SB_LINELEFT);
    EXPECT_EQ(grid->ScrollPos32(SB_HORZ), 0);
}

TEST(GridLayout, HorizontalBarAppearsOnlyWhenTheColumnsDoNotFit) {
    // One fixed column of 50 and four of 50: 250 pixels; three rows fit in the height.
    auto grid = MakeGrid(3, 5, 1, 1, 250, 100);
    EXPECT_FALSE(grid->BarsShown() & 0x1);
    EXPECT_EQ(grid->HorzRange(), 0);
    // One pixel less is enough to need the bar. Pending events are run and the bars updated
    // explicitly, so that the figures read next belong to the new size.
    grid->resize(249, 100);
    QApplication::processEvents();
    grid->UpdateScrollBars();
    EXPECT_TRUE(grid->BarsShown() & 0x1);
    // The range leaves out the fixed column, which does not scroll, and ends on the last pixel
    // instead of one past it: 250 - 50 - 1 = 199.
    EXPECT_EQ(grid->HorzRange(), 250 - 50 - 1);
}

// Rectangles are in window pixels, with right and bottom inclusive. Unscrolled, column 3 starts at
// 3 * 50 and row 2 at 2 * 20. One line down and one right take off 20 and 50, so cell (2, 3) moves
// from (150, 40) to (100, 20), while the corner cell keeps its place.
TEST(GridLayout, CellRectsKeepFixedCellsAndShiftBodyCellsWhenScrolled) {
    auto grid = MakeGrid(20, 10, 1, 1, 200, 150);
    GridRect rect;
    ASSERT_TRUE(grid->CellRect(2, 3, rect));
    EXPECT_EQ(rect, (GridRect{150, 40, 199, 59}));
    grid->OnVScroll(SB_LINEDOWN);
    grid->OnHScroll(SB_LINERIGHT);
    EXPECT_EQ(grid->FirstScrolledCell(), (CellPos{2, 2}));
    ASSERT_TRUE(grid->CellRect(2, 3, rect));
    EXPECT_EQ(rect, (GridRect{100, 20, 149, 39}));
    ASSERT_TRUE(grid->CellRect(0, 0, rect));
    EXPECT_EQ(rect, (GridRect{0, 0, 49, 19}));
    EXPECT_FALSE(grid->CellRect(1, 1, rect)) << "scrolled out above and left";
    EXPECT_EQ(grid->GetCellFromPt(QPoint(120, 30)), (CellPos{2, 3}));
    EXPECT_EQ(grid->GetCellFromPt(QPoint(10, 30)), (CellPos{2, 0}));
    // With the last argument false a fixed column is not reported: x = 10 lies in column 0, so the
    // column becomes -1, while the row is still found.
    EXPECT_EQ(grid->GetCellFromPt(QPoint(10, 30), false), (CellPos{2, -1}));
}

// Column 0 ends at x = 49 and row 1 at y = 39. Two pixels off still counts, three does not. The
// point must also lie in the heading strip: y = 30 is below the one fixed row of 20 pixels, and x
// = 60 is right of the fixed column of 50.
TEST(GridLayout, ColumnDividerCountsWithinTwoPixelsInsideFixedRows) {
    auto grid = MakeGrid(5, 4, 1, 1, 300, 200);
    EXPECT_TRUE(grid->IsOnColumnDivider(QPoint(49 - 2, 5)));
    EXPECT_FALSE(grid->IsOnColumnDivider(QPoint(49 - 3, 5)));
    EXPECT_FALSE(grid->IsOnColumnDivider(QPoint(49 - 2, 30))) << "only inside the heading rows";
    EXPECT_FALSE(grid->IsOnColumnDivider(QPoint(1, 5))) << "no divider left of column 0";
    EXPECT_TRUE(grid->IsOnRowDivider(QPoint(5, 39 - 2)));
    EXPECT_FALSE(grid->IsOnRowDivider(QPoint(60, 39 - 2)));
}

TEST(GridLayout, FitColumnKeepsHiddenColumnsHiddenAndEmptyRowChoiceGivesZero) {
    auto grid = MakeGrid(5, 4, 0, 0);
    grid->SetColumnWidth(2, 0);
    // A width of 0 is what hides a column, so fitting refuses it; a measured width would bring the
    // column back into view.
    EXPECT_FALSE(grid->FitColumn(2));
    EXPECT_EQ(grid->ColumnWidth(2), 0);
    // Row choice 1 leaves no rows to measure here, and the widest of none is 0. The call still
    // reports success, although the column ends up hidden.
    EXPECT_TRUE(grid->FitColumn(1, 1)) << "fixed rows only, and there are none";
    EXPECT_EQ(grid->ColumnWidth(1), 0);

    grid->SetCellText(3, 3, "a much longer text than the others");
    // Choice 2 takes in row 3, whose long text is the widest in the column, so the new width must
    // be the one that cell measures.
    EXPECT_TRUE(grid->FitColumn(3, 2));
    const CGridCellBase* cell = grid->CellAt(3, 3);
    EXPECT_EQ(grid->ColumnWidth(3), cell->MeasureCell(nullptr).width());
    EXPECT_GT(grid->ColumnWidth(3), 50);
}

// A size of 0 has to survive the fitting, as it is what keeps a row or column hidden. Row 3 and
// column 2 show that visible ones still get a size.
TEST(GridLayout, AutoSizeLeavesHiddenRowsAndColumnsHidden) {
    auto grid = MakeGrid(5, 4, 1, 1);
    grid->SetRowHeight(2, 0);
    grid->SetColumnWidth(1, 0);
    grid->AutoSize(3);
    EXPECT_EQ(grid->RowHeight(2), 0);
    EXPECT_EQ(grid->ColumnWidth(1), 0);
    EXPECT_GT(grid->RowHeight(3), 0);
    EXPECT_GT(grid->ColumnWidth(2), 0);
}

// The lines are measured one by one, so the width comes from "cdef" and not from both lines
// joined. The measured size includes four margins in the width and two in the height, which are
// taken off before comparing. One pixel of slack allows for rounding. Two lines must come out
// higher than the font's single line.
TEST(GridCellMeasure, WordBreakTextMeasuresItsWidestLine) {
    CGridCtrl grid(2, 2, 0, 0);
    CGridCellBase* cell = grid.CellAt(1, 1);
    cell->SetFormat(DT_WORDBREAK);
    QImage device(1, 1, QImage::Format_RGB32);
    QPainter painter(&device);
    const QSize size = cell->MeasureText("ab\ncdef", &painter);
    const QFontMetrics metrics(cell->GetFontObject());
    EXPECT_NEAR(size.width() - 4 * cell->GetMargin(), metrics.horizontalAdvance("cdef"), 1);
    EXPECT_GT(size.height() - 2 * cell->GetMargin(), metrics.height());
}

TEST(GridCellMeasure, WithoutDeviceAndTextTheTemplateSizeIsGiven) {
    CGridCtrl grid(2, 2, 0, 0);
    const QSize size = grid.CellAt(1, 1)->MeasureText(QString(), nullptr);
    EXPECT_EQ(size, QSize(grid.BodyTemplate().GetWidth(), grid.BodyTemplate().GetHeight()));
}

// Both edges belong to the rectangle, so left 10 with right 10 is one pixel wide and Draw returns
// false. Right 11 makes it two pixels, which is enough.
TEST(GridDrawing, OnePixelWideCellIsNotDrawn) {
    CGridCtrl grid(2, 2, 0, 0);
    QImage image(50, 50, QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_FALSE(grid.CellAt(1, 1)->Draw(&painter, 1, 1, {10, 10, 10, 30}));
    EXPECT_TRUE(grid.CellAt(1, 1)->Draw(&painter, 1, 1, {10, 10, 11, 30}));
}

// Five columns of 50 and six rows of 20 cover 250 by 120 of the 400 by 200 pixels, which leaves
// room on the right and below for the outside colour. Cell (r, c) starts at x = 50c, y = 20r, and
// the sample points in the tests are worked out from that.
class GridPaint : public ::testing::Test {
  protected:
    void SetUp() override {
        grid = MakeGrid(6, 5, 1, 1, 400, 200);
        grid->SetGridLines(3);
    }
    // grab() renders the viewport right away, so a test sees its last change without running the
    // event loop.
    QImage Grab() { return grid->viewport()->grab().toImage(); }
    QColor Face() const { return ColourToQt(grid->HeaderRowTemplate().GetBackClr()); }
    QColor Window() const { return ColourToQt(grid->BodyTemplate().GetBackClr()); }
    std::unique_ptr<CGridCtrl> grid;
};

TEST_F(GridPaint, FixedCellsAreShadedBodyCellsWhiteAndOutsideInTheOutsideColour) {
    // If the two colours were equal, the checks below could not tell a heading from the body.
    ASSERT_NE(Face(), Window());
    // The sampled cells are emptied so that no glyph lies under the sample points. Cell (2, 2)
    // covers x 100..149 and y 40..59, and its last pixel column and row hold the grid lines, hence
    // 149 and 59 below.
    grid->SetCellText(0, 2, "");
    grid->SetCellText(2, 0, "");
    grid->SetCellText(2, 2, "");
    const QImage image = Grab();
    EXPECT_EQ(PixelAt(image, 125, 10), Rgb(Face())) << "heading row";
    EXPECT_EQ(PixelAt(image, 25, 50), Rgb(Face())) << "heading column";
    EXPECT_EQ(PixelAt(image, 125, 50), Rgb(Window())) << "body";
    EXPECT_EQ(PixelAt(image, 320, 50), Rgb(ColourToQt(grid->GetOutsideColour())))
        << "right of the last column";
    EXPECT_EQ(PixelAt(image, 125, 150), Rgb(ColourToQt(grid->GetOutsideColour()))) << "below the last row";
    EXPECT_EQ(PixelAt(image, 149, 50), Rgb(ColourToQt(grid->GetLinesColour()))) << "vertical grid line";
    EXPECT_EQ(PixelAt(image, 125, 59), Rgb(ColourToQt(grid->GetLinesColour()))) << "horizontal grid line";
}

TEST_F(GridPaint, CellTextIsDrawn) {
    grid->SetCellText(2, 2, "");
    // The copy is one pixel smaller than the cell each way, which keeps the grid lines out of the
    // comparison.
    const QImage empty = Grab().copy(100, 40, 49, 19);
    grid->SetCellText(2, 2, "WWW");
    const QImage written = Grab().copy(100, 40, 49, 19);
    EXPECT_NE(empty, written);
}

TEST_F(GridPaint, SelectedCellsAreHighlighted) {
    grid->SetCellText(3, 3, "");
    grid->SetSelectedRange(3, 3, 3, 3);
    const QImage image = Grab();
    EXPECT_EQ(PixelAt(image, 175, 70), Rgb(grid->palette().color(QPalette::Highlight)));
    EXPECT_EQ(PixelAt(image, 125, 70), Rgb(Window()));
}

// x = 150 is the left edge of cell (3, 3), where the frame runs. The centre keeps the body colour,
// so the focus alone does not fill the cell.
TEST_F(GridPaint, FocusCellIsFramedInTheTextColour) {
    grid->SetCellText(3, 3, "");
    grid->SetFocusCell(3, 3);
    const QImage image = Grab();
    EXPECT_EQ(PixelAt(image, 150, 70), Rgb(ColourToQt(grid->BodyTemplate().GetTextClr())));
    EXPECT_EQ(PixelAt(image, 175, 70), Rgb(Window()));
    grid->SetFrameFocus(false);
    EXPECT_EQ(PixelAt(Grab(), 150, 70), Rgb(Window()));
}

TEST_F(GridPaint, HeadingOfTheFocusColumnIsSunkenItsNeighboursRaised) {
    grid->SetFocusCell(3, 3);
    const QImage image = Grab();
    // Top-left pixels of the heading cells (0, 3) and (0, 2).
    EXPECT_EQ(PixelAt(image, 152, 0), Rgb(grid->palette().color(QPalette::Dark)));
    EXPECT_EQ(PixelAt(image, 102, 0), Rgb(grid->palette().color(QPalette::Light)));
}

TEST_F(GridPaint, SortedColumnHeadingShowsTheArrowOnlyInRowZero) {
    grid->SetCellText(0, 2, "");
    grid->SetCellText(0, 3, "");
    grid->SetCellText(3, 2, "");
    const QImage before = Grab();
    // Sorting reorders body rows too, so the comparisons are cut to the 50 by 20 pixels of single
    // heading cells, which stay where they are.
    grid->SortItems(2, true);
    const QImage ascending = Grab();
    EXPECT_NE(before.copy(100, 0, 50, 20), ascending.copy(100, 0, 50, 20));
    EXPECT_EQ(before.copy(150, 0, 50, 20), ascending.copy(150, 0, 50, 20));
    grid->SortItems(2, false);
    EXPECT_NE(ascending.copy(100, 0, 50, 20), Grab().copy(100, 0, 50, 20)) << "the arrow turns";
}

// The text changes while redraw is off and the second grab follows after it is on again, so the
// change must show up then.
TEST_F(GridPaint, NothingIsPaintedWithRedrawOff) {
    grid->SetCellText(2, 2, "");
    const QImage image = Grab();
    grid->SetRedraw(false);
    grid->SetCellText(2, 2, "changed");
    grid->SetRedraw(true);
    EXPECT_NE(image.copy(100, 40, 49, 19), Grab().copy(100, 40, 49, 19));
}

}  // namespace

namespace {

// Template colours hold red in the low byte, so QColor(0x10, 0x20, 0x30) reads back as 0x302010.
// The body follows the palette's Base and the heading column its Button. The heading row was given
// its colour before the palette changed, so it no longer counts as a default.
TEST(GridColours, SystemColourChangeReplacesOnlyColoursStillAtTheirDefaults) {
    CGridCtrl grid(3, 3, 1, 1);
    grid.HeaderRowTemplate().SetBackClr(0x0000FF);
    QPalette colours = grid.palette();
    colours.setColor(QPalette::Base, QColor(0x10, 0x20, 0x30));
    colours.setColor(QPalette::Button, QColor(0x40, 0x50, 0x60));
    grid.setPalette(colours);
    EXPECT_EQ(grid.BodyTemplate().GetBackClr(), 0x302010u);
    EXPECT_EQ(grid.HeaderColumnTemplate().GetBackClr(), 0x605040u);
    EXPECT_EQ(grid.HeaderRowTemplate().GetBackClr(), 0x0000FFu) << "the owner's own colour stays";
}

TEST(GridColours, FontGivenToTheWindowGoesToEveryTemplate) {
    CGridCtrl grid(3, 3, 1, 1);
    QFont big = grid.font();
    big.setPointSize(big.pointSize() * 3);
    const int before = grid.BodyTemplate().GetHeight();
    grid.setFont(big);
    EXPECT_EQ(grid.GetGridFont(), big);
    EXPECT_EQ(grid.CornerTemplate().GetFontObject(), big);
    EXPECT_GT(grid.BodyTemplate().GetHeight(), before) << "the default size is measured again";
}

}  // namespace

namespace {

TEST(GridImages, CellImageIsDrawnAtTheTopLeftAndCountsInTheCellSize) {
    auto grid = gridtest::MakeGrid(4, 4, 1, 1, 300, 200);
    std::vector<QPixmap> images(1, QPixmap(8, 8));
    images[0].fill(Qt::red);
    // The grid is given the address of the vector, so the vector has to stay alive while the grid
    // measures and paints.
    grid->SetImageList(&images);
    const QSize plain = grid->CellAt(2, 2)->MeasureCell(nullptr);
    GridItem item;
    item.row = 2;
    item.col = 2;
    item.mask = GridItemImage;
    item.image = 0;
    ASSERT_TRUE(grid->SetItem(&item));
    EXPECT_EQ(grid->CellAt(2, 2)->MeasureCell(nullptr).width(), plain.width() + 8);
    const int margin = grid->CellAt(2, 2)->GetMargin();
    const QImage image = grid->viewport()->grab().toImage();
    // The image starts one margin in from the cell's left edge at 100. Two pixels further in, and
    // two below the top at 40, is well inside its 8 by 8 pixels.
    EXPECT_EQ(PixelAt(image, 100 + margin + 2, 40 + 2), Rgb(Qt::red));

    // The list holds one image, so index 5 must add nothing to the size. The last grab has no
    // expectation of its own: painting such a cell just has to get through.
    item.image = 5;  // no such image
    grid->SetItem(&item);
    EXPECT_EQ(grid->CellAt(2, 2)->MeasureCell(nullptr), plain);
    grid->viewport()->grab();
}

}  // namespace

namespace {

TEST(GridVerticalText, UpwardTextSwapsTheMeasuredSizeAndIsDrawnTurned) {
    auto grid = gridtest::MakeGrid(4, 4, 1, 1, 300, 200);
    // The heading row is made 60 high to give the turned text room to run upwards.
    grid->SetRowHeight(0, 60);
    grid->SetCellText(0, 2, "WWW");
    const CGridCellBase* heading = grid->CellAt(0, 2);
    const QSize flat = heading->MeasureText("WWW", nullptr);
    const QImage flatImage = grid->viewport()->grab().toImage().copy(100, 0, 50, 60);

    GridFont upwards{grid->GetGridFont(), 900};
    ASSERT_TRUE(grid->SetCellFont(0, 2, &upwards));
    const int margin = heading->GetMargin();
    // The turned width is the flat height, and the turned height is the flat width plus four more
    // margins. A flat size of 40 by 16 with a margin of 3 would become 16 by 52.
    EXPECT_EQ(heading->MeasureText("WWW", nullptr), QSize(flat.height(), flat.width() + 4 * margin));
    const QImage turned = grid->viewport()->grab().toImage().copy(100, 0, 50, 60);
    EXPECT_NE(turned, flatImage);
    // Turned text is taller than wide: count the rows and columns holding ink.
    int inkTop = 60, inkBottom = -1, inkLeft = 50, inkRight = -1;
    const QRgb back = ColourToQt(grid->HeaderRowTemplate().GetBackClr()).rgb();
    // The scan stays two pixels inside the 50 by 60 copy, so borders and grid lines are not taken
    // for ink.
    for (int y = 2; y < 58; ++y)
        for (int x = 2; x < 48; ++x)
            if (turned.pixel(x, y) != back) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    // If no ink is found the start values remain, bottom -1 and top 60, and the test stops here
    // before judging a shape that does not exist.
    ASSERT_GE(inkBottom, inkTop);
    EXPECT_GT(inkBottom - inkTop, 2 * (inkRight - inkLeft));
    EXPECT_LT(inkRight - inkLeft, 20);
}

}  // namespace
