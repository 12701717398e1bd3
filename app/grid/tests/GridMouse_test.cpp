// The mouse: selecting by dragging and by headings, resizing by dividers, heading sorts, the right button,
// the wheel, and what the owner is told.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWheelEvent>

#include "GridTestSupport.h"

namespace {

using gridtest::Click;
using gridtest::Drag;
using gridtest::Hover;
using gridtest::MakeGrid;
using gridtest::Mouse;
using gridtest::Owner;

// The cell has to be in view, otherwise CellRect fails and the expectation reports it. Cell (1, 1)
// unscrolled covers 50..99 by 20..39 and gives (74, 29).
QPoint CentreOf(CGridCtrl& grid, int row, int col) {
    GridRect rect;
    EXPECT_TRUE(grid.CellRect(row, col, rect));
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

// The event goes straight to the viewport and is handled before sendEvent returns, so the scroll
// position can be read at once. A delta of 120 is one notch, and negative values scroll down.
void Wheel(CGridCtrl& grid, int delta) {
    QWheelEvent event(QPointF(50, 50), grid.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &event);
}

// Dragging from (1, 1) to (3, 2) covers three rows by two columns, six cells, and the focus
// follows the pointer. The order of notifications matters to an owner: changing, changed, then the
// click. The command arrives later, once the event loop runs.
TEST(GridMouseSelect, DraggingSelectsTheRectangleAndTellsTheOwner) {
    auto grid = MakeGrid(8, 6, 1, 1);
    Owner owner;
    owner.Attach(*grid);
    QSignalSpy commands(grid.get(), &CGridCtrl::Command);
    grid->SetDlgCtrlID(1004);
    Mouse(*grid, QEvent::MouseButtonPress, CentreOf(*grid, 1, 1));
    Drag(*grid, CentreOf(*grid, 3, 2));
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{3, 2}));
    Mouse(*grid, QEvent::MouseButtonRelease, CentreOf(*grid, 3, 2));
    EXPECT_EQ(grid->SelectedCellSpan(), (CellSpan{1, 1, 3, 2}));
    EXPECT_EQ(grid->SelectedCount(), 6);
    ASSERT_EQ(owner.seen.size(), 3u);
    EXPECT_EQ(owner.seen[0].code, GridNotifySelChanging);
    EXPECT_EQ(owner.seen[1].code, GridNotifySelChanged);
    EXPECT_EQ(owner.seen[2].code, GridNotifyClick);
    EXPECT_EQ(owner.seen[2].row, 1) << "the click names the press cell";
    EXPECT_TRUE(commands.isEmpty()) << "the command is posted, not sent";
    QApplication::processEvents();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.front().front().toInt(), 1004);
}

// The plain click sets the anchor at (2, 2), and the shift click spans from there to (4, 3). In
// list mode a click on one cell takes the whole body row, columns 1 to 5, without the fixed
// column.
TEST(GridMouseSelect, ShiftClickExtendsFromTheAnchorAndListModeTakesRows) {
    auto grid = MakeGrid(8, 6, 1, 1);
    Click(*grid, CentreOf(*grid, 2, 2));
    Click(*grid, CentreOf(*grid, 4, 3), Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedCellSpan(), (CellSpan{2, 2, 4, 3}));

    grid->SetListMode(true);
    Click(*grid, CentreOf(*grid, 5, 2));
    EXPECT_EQ(grid->SelectedCellSpan(), (CellSpan{5, 1, 5, 5}));
}

// A heading stands for its body cells: the selection leaves out fixed cells, and the focus goes to
// the first body row. The corner selects 5 * 4 = 20 cells. With row picking off, a click on row 3
// must leave those 20 and not cut them to 4.
TEST(GridMouseSelect, HeadingClicksSelectColumnsRowsOrEverything) {
    auto grid = MakeGrid(6, 5, 1, 1);
    Click(*grid, CentreOf(*grid, 0, 3));
    EXPECT_EQ(grid->SelectedCellSpan(), (CellSpan{1, 3, 5, 3}));
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{1, 3}));
    Click(*grid, CentreOf(*grid, 2, 0));
    EXPECT_EQ(grid->SelectedCellSpan(), (CellSpan{2, 1, 2, 4}));
    Click(*grid, CentreOf(*grid, 0, 0));
    EXPECT_EQ(grid->SelectedCount(), 20);
    grid->SetHeaderColumnPick(false);
    Click(*grid, CentreOf(*grid, 3, 0));
    EXPECT_EQ(grid->SelectedCount(), 20) << "row headings select nothing when switched off";
}

TEST(GridMouseSort, SameHeadingTwiceSortsAscendingThenDescending) {
    auto grid = MakeGrid(4, 3, 1, 1);
    grid->SetHeaderSort(true);
    grid->SetCellText(1, 2, "b");
    grid->SetCellText(2, 2, "c");
    grid->SetCellText(3, 2, "a");
    auto column = [&] {
        return QStringList{grid->GetItemText(1, 2), grid->GetItemText(2, 2), grid->GetItemText(3, 2)};
    };
    Click(*grid, CentreOf(*grid, 0, 2));
    EXPECT_EQ(column(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(grid->IsSortAscending());
    Click(*grid, CentreOf(*grid, 0, 2));
    EXPECT_EQ(column(), (QStringList{"c", "b", "a"}));
    Click(*grid, CentreOf(*grid, 0, 1));
    EXPECT_TRUE(grid->IsSortAscending()) << "another heading starts ascending";
}

class GridDivider : public ::testing::Test {
  protected:
    void SetUp() override { grid = MakeGrid(6, 5, 1, 1, 400, 300); }
    // Column 2 spans x 100..149; its right divider is at 149.
    void DragDivider(QPoint from, QPoint to) {
        // The pointer reaches the divider before the button goes down, the order a real mouse
        // gives.
        Hover(*grid, from);
        Mouse(*grid, QEvent::MouseButtonPress, from);
        Drag(*grid, to);
        Mouse(*grid, QEvent::MouseButtonRelease, to);
    }
    std::unique_ptr<CGridCtrl> grid;
};

// The new width is the pointer's x less the column's left edge, 180 - 100 = 80. The press at 148
// instead of 149 does not shift the result, and column 3 moves along with its width unchanged.
TEST_F(GridDivider, DraggingAColumnDividerSetsTheWidth) {
    DragDivider(QPoint(148, 5), QPoint(180, 5));
    EXPECT_EQ(grid->ColumnWidth(2), 80);
    EXPECT_EQ(grid->ColumnWidth(3), 50);
}

// x = 151 already lies in column 3 but within two pixels of the divider at 149, so column 2 is
// sized: 170 - 100 = 70.
TEST_F(GridDivider, PressJustRightOfADividerSizesTheColumnOnItsLeft) {
    DragDivider(QPoint(151, 5), QPoint(170, 5));
    EXPECT_EQ(grid->ColumnWidth(2), 70);
    EXPECT_EQ(grid->ColumnWidth(3), 50);
}

// The pointer at 60 would give 60 - 100 = -40. The width stops at 0, or at 1 when columns may not
// vanish. It is set back to 50 in between so that the divider is at 149 again.
TEST_F(GridDivider, DraggingLeftOfTheColumnGivesZeroOrOne) {
    DragDivider(QPoint(148, 5), QPoint(60, 5));
    EXPECT_EQ(grid->ColumnWidth(2), 0);
    grid->SetColumnWidth(2, 50);
    grid->SetColumnsMayVanish(false);
    DragDivider(QPoint(148, 5), QPoint(60, 5));
    EXPECT_EQ(grid->ColumnWidth(2), 1);
}

// Worked out from the pointer, the width would be 148 - 100 = 48. A press and release on the same
// spot must not shave off those two pixels.
TEST_F(GridDivider, ReleasingWhereItWasPressedChangesNothing) {
    DragDivider(QPoint(148, 5), QPoint(148, 5));
    EXPECT_EQ(grid->ColumnWidth(2), 50);
}

TEST_F(GridDivider, DraggingARowDividerSetsTheHeight) {
    // Row 2 spans y 40..59 in the heading column.
    DragDivider(QPoint(10, 58), QPoint(10, 90));
    EXPECT_EQ(grid->RowHeight(2), 50);
    EXPECT_EQ(grid->RowHeight(3), 20);
}

TEST_F(GridDivider, DoubleClickOnADividerFitsTheColumnOnItsLeft) {
    grid->SetCellText(3, 2, "a text much wider than fifty pixels");
    const int wanted = grid->CellAt(3, 2)->MeasureCell(nullptr).width();
    // A real double click begins with an ordinary press and release, which must leave the width
    // alone before the second press does the fitting.
    DragDivider(QPoint(148, 5), QPoint(148, 5));
    Mouse(*grid, QEvent::MouseButtonDblClick, QPoint(148, 5));
    EXPECT_EQ(grid->ColumnWidth(2), wanted);
}

// Fitting refuses a hidden column, so the search goes on to the left until it meets a visible one.
// Column 3 has to stay at 0.
TEST_F(GridDivider, DoubleClickNextToAHiddenColumnFitsTheNearestVisibleOne) {
    grid->SetColumnWidth(3, 0);
    grid->SetCellText(3, 2, "a text much wider than fifty pixels");
    const int wanted = grid->CellAt(3, 2)->MeasureCell(nullptr).width();
    // Column 4 starts at 150: its left divider belongs to hidden column 3, then to column 2.
    DragDivider(QPoint(151, 5), QPoint(151, 5));
    Mouse(*grid, QEvent::MouseButtonDblClick, QPoint(151, 5));
    EXPECT_EQ(grid->ColumnWidth(3), 0);
    EXPECT_EQ(grid->ColumnWidth(2), wanted);
}

// The focus goes to the first body cell under the heading, while the notification names the cell
// really clicked, row 0. A point beyond the 250 by 120 pixels of cells is still reported, with -1
// for both.
TEST(GridMouseRight, RightClickMovesTheFocusAndTellsTheOwner) {
    auto grid = MakeGrid(6, 5, 1, 1);
    Owner owner;
    owner.Attach(*grid);
    Mouse(*grid, QEvent::MouseButtonRelease, CentreOf(*grid, 0, 3), Qt::RightButton);
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{1, 3}));
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0].code, GridNotifyRightClick);
    EXPECT_EQ(owner.seen[0].row, 0);
    Mouse(*grid, QEvent::MouseButtonRelease, QPoint(390, 290), Qt::RightButton);
    ASSERT_EQ(owner.seen.size(), 2u);
    EXPECT_EQ(owner.seen[1].row, -1);
    EXPECT_EQ(owner.seen[1].col, -1);
}

// Three lines take the first scrolled row from 1 to 4, and the opposite notch brings it back. A
// line count of -1 means a page: the window's height less the 20 pixels of the fixed row.
TEST(GridWheel, NotchScrollsItsLinesOrAPage) {
    auto grid = MakeGrid(60, 4, 1, 1, 300, 200);
    grid->SetWheelLines(3);
    Wheel(*grid, -120);
    EXPECT_EQ(grid->FirstScrolledCell().row, 4);
    Wheel(*grid, 120);
    EXPECT_EQ(grid->FirstScrolledCell().row, 1);
    grid->SetWheelLines(-1);
    Wheel(*grid, -120);
    EXPECT_EQ(grid->ScrollPos32(SB_VERT), grid->viewport()->height() - 20) << "one page of the body";
}

// RedrawCell returns false for a valid cell that is scrolled out, just as for one outside the
// grid, so false does not prove a bad coordinate.
TEST(GridVisibility, RedrawAndVisibilityOfScrolledOutCells) {
    auto grid = MakeGrid(60, 20, 1, 1, 300, 200);
    EXPECT_TRUE(grid->RedrawCell(1, 1));
    EXPECT_FALSE(grid->IsCellVisible(40, 1));
    grid->EnsureVisible(40, 15);
    EXPECT_TRUE(grid->IsCellVisible(40, 15));
    EXPECT_FALSE(grid->IsCellVisible(1, 1));
    EXPECT_FALSE(grid->RedrawCell(1, 1));
    EXPECT_TRUE(grid->IsCellVisible(0, 0)) << "fixed cells never scroll away";
}

}  // namespace

namespace {

// Both hidden column 3 and column 2 end where column 4 starts. If hidden columns are draggable,
// column 3 opens to 170 - 150 = 20; otherwise column 2 grows to 170 - 100 = 70. Each pass builds a
// new grid, so the first drag cannot affect the second.
TEST(GridDividerHidden, DraggingNextToAHiddenColumnTakesItOnlyWhenHiddenColumnsAreDraggable) {
    for (bool draggable : {true, false}) {
        SCOPED_TRACE(draggable);
        auto grid = MakeGrid(6, 6, 1, 1, 400, 300);
        grid->SetColumnWidth(3, 0);
        grid->SetHiddenColumnsDraggable(draggable);
        // Column 4 starts at 150, where hidden column 3 and column 2 end.
        Hover(*grid, QPoint(151, 5));
        Mouse(*grid, QEvent::MouseButtonPress, QPoint(151, 5));
        Drag(*grid, QPoint(170, 5));
        Mouse(*grid, QEvent::MouseButtonRelease, QPoint(170, 5));
        if (draggable) {
            EXPECT_EQ(grid->ColumnWidth(3), 20);
            EXPECT_EQ(grid->ColumnWidth(2), 50);
        } else {
            EXPECT_EQ(grid->ColumnWidth(3), 0);
            EXPECT_EQ(grid->ColumnWidth(2), 70);
        }
    }
}

}  // namespace
