// The focus cell and the selection as the keyboard moves them, and the auto-scroll of a mouse selection
// dragged out of the window.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QLineEdit>

#include "GridTestSupport.h"

namespace {

using gridtest::Click;
using gridtest::Key;
using gridtest::MakeGrid;

// Turns a cell into a point for the mouse helpers, using the cell's current rectangle, so it must
// be called again after a scroll.
QPoint CentreOf(CGridCtrl& grid, int row, int col) {
    GridRect rect;
    EXPECT_TRUE(grid.CellRect(row, col, rect));
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

// Lists the cells row by row, which is the order the expected lists use. Fixed cells are scanned
// too, so one that was selected by mistake would show up.
std::vector<CellPos> Selected(CGridCtrl& grid) {
    std::vector<CellPos> cells;
    for (int r = 0; r < grid.GetRowCount(); ++r)
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            if (grid.IsCellSelected(r, c)) cells.push_back({r, c});
    return cells;
}

// Returns the visible editor inside the viewport, or null, which the tests read as "no edit is
// open".
QLineEdit* OpenEdit(CGridCtrl& grid) {
    for (QLineEdit* edit : grid.viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible()) return edit;
    return nullptr;
}

TEST(GridFocus, FocusIsNeverAFixedCell) {
    CGridCtrl grid(5, 5, 1, 1);
    // A fixed target is moved to the first body cell, here (1,1). The focused bit has to follow
    // the focus, so at the next move the old cell must lose it.
    grid.SetFocusCell(0, 0);
    EXPECT_EQ(grid.GetFocusCell(), (CellPos{1, 1}));
    EXPECT_TRUE(grid.CellState(1, 1) & GridStateFocused);
    grid.SetFocusCell(2, 3);
    EXPECT_FALSE(grid.CellState(1, 1) & GridStateFocused);
    EXPECT_TRUE(grid.CellState(2, 3) & GridStateFocused);
}

// The click on (2,1) sets the anchor. Two Shift+Down presses take the focus to row 4 and select
// rows 2 to 4. Plain Right selects only (4,2) and makes it the anchor, so Shift+Up selects (3,2)
// and (4,2), and nothing of column 1.
TEST(GridKeys, PlainMoveSelectsTheNewCellAndShiftExtendsFromTheAnchor) {
    auto grid = MakeGrid(8, 4, 1, 1);
    Click(*grid, CentreOf(*grid, 2, 1));
    ASSERT_EQ(grid->GetFocusCell(), (CellPos{2, 1}));
    Key(*grid, Qt::Key_Down, Qt::ShiftModifier);
    Key(*grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{4, 1}));
    EXPECT_EQ(Selected(*grid), (std::vector<CellPos>{{2, 1}, {3, 1}, {4, 1}}));
    Key(*grid, Qt::Key_Right);
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{4, 2}));
    EXPECT_EQ(Selected(*grid), (std::vector<CellPos>{{4, 2}}));
    Key(*grid, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Selected(*grid), (std::vector<CellPos>{{3, 2}, {4, 2}})) << "the plain move set a new anchor";
}

TEST(GridKeys, ListModeWithSingleRowSelectionSelectsOnlyTheNewRow) {
    auto grid = MakeGrid(8, 4, 1, 1);
    grid->SetListMode(true);
    grid->SetSingleRowSelection(true);
    Click(*grid, CentreOf(*grid, 2, 2));
    Key(*grid, Qt::Key_Down, Qt::ShiftModifier);
    // In list mode a selected row means its body cells, here columns 1 to 3. Shift would normally
    // extend from row 2, but single row selection lets row 2 go.
    EXPECT_EQ(Selected(*grid), (std::vector<CellPos>{{3, 1}, {3, 2}, {3, 3}}));
}

// Each case: starting focus, key, modifiers, hidden columns, expected focus.
struct MoveCase {
    const char* name;
    CellPos from;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Columns set to zero width before the move; the focus must step over them.
    std::vector<int> hiddenColumns;
    CellPos to;
};

TEST(GridKeys, FocusMoves) {
    // In the 10 by 6 grid the body is rows 1 to 9 and columns 1 to 5. Arrows stop at its edges,
    // while Tab goes on to the next row: from (2,5) to (3,1). At (9,5) and, backwards, at (1,1)
    // there is nowhere left to go and the focus stays.
    const std::vector<MoveCase> cases = {
        {"right over two hidden columns", {2, 1}, Qt::Key_Right, Qt::NoModifier, {2, 3}, {2, 4}},
        {"right at the last column stays", {2, 5}, Qt::Key_Right, Qt::NoModifier, {}, {2, 5}},
        {"left into the fixed column stays", {2, 1}, Qt::Key_Left, Qt::NoModifier, {}, {2, 1}},
        {"up into the fixed row stays", {1, 2}, Qt::Key_Up, Qt::NoModifier, {}, {1, 2}},
        {"tab wraps to the next row", {2, 5}, Qt::Key_Tab, Qt::NoModifier, {}, {3, 1}},
        {"tab at the very last cell stays", {9, 5}, Qt::Key_Tab, Qt::NoModifier, {}, {9, 5}},
        {"shift tab wraps to the previous row", {3, 1}, Qt::Key_Backtab, Qt::ShiftModifier, {}, {2, 5}},
        {"shift tab does not wrap into a fixed row", {1, 1}, Qt::Key_Backtab, Qt::ShiftModifier, {}, {1, 1}},
        {"home goes to the first body column", {4, 4}, Qt::Key_Home, Qt::NoModifier, {}, {4, 1}},
        {"home skips hidden columns", {4, 4}, Qt::Key_Home, Qt::NoModifier, {1}, {4, 2}},
        {"ctrl home goes to the first body cell", {4, 4}, Qt::Key_Home, Qt::ControlModifier, {}, {1, 1}},
        {"end goes to the last column", {4, 2}, Qt::Key_End, Qt::NoModifier, {}, {4, 5}},
        {"end skips hidden columns", {4, 2}, Qt::Key_End, Qt::NoModifier, {5}, {4, 4}},
        {"ctrl end goes to the last cell", {4, 2}, Qt::Key_End, Qt::ControlModifier, {}, {9, 5}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new grid for each case, so hidden columns and focus don't carry over.
        auto grid = MakeGrid(10, 6, 1, 1, 500, 400);
        for (int col : c.hiddenColumns) grid->SetColumnWidth(col, 0);
        grid->SetFocusCell(c.from);
        Key(*grid, c.key, c.modifiers);
        EXPECT_EQ(grid->GetFocusCell(), c.to);
    }
}

TEST(GridKeys, ShiftTabWrappingOutOfViewScrollsUpALineAndFullyRight) {
    auto grid = MakeGrid(30, 12, 1, 1, 300, 200);
    // Scrolls down first, so that the row above the first visible one is a hidden body row and not
    // the fixed row.
    for (int i = 0; i < 5; ++i) grid->OnVScroll(SB_LINEDOWN);
    const int first = grid->FirstScrolledCell().row;
    ASSERT_GT(first, 2);
    grid->SetFocusCell(first, 1);
    Key(*grid, Qt::Key_Backtab, Qt::ShiftModifier);
    // From column 1 of the top visible row the focus wraps to the last column of the row above,
    // which is out of view both upwards and to the right. The view has to move up by exactly one
    // row and also sideways.
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{first - 1, 11}));
    EXPECT_EQ(grid->FirstScrolledCell().row, first - 1);
    EXPECT_TRUE(grid->IsCellVisible(first - 1, 11));
    EXPECT_GT(grid->ScrollPos32(SB_HORZ), 0);
}

TEST(GridKeys, PageDownMovesByTheRowsTheViewMovedAndThenToTheLastRow) {
    auto grid = MakeGrid(40, 4, 1, 1, 300, 200);
    grid->SetFocusCell(2, 1);
    Key(*grid, Qt::Key_PageDown);
    // The first body row is row 1, so subtracting 1 gives the number of rows scrolled. The focus
    // moves by the same number and keeps its place in the window.
    const int moved = grid->FirstScrolledCell().row - 1;
    EXPECT_GT(moved, 0);
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{2 + moved, 1}));
    // More pages than the 40 rows need: once the view can't scroll any further, the focus goes to
    // the last row, 39, and stays there.
    for (int i = 0; i < 10; ++i) Key(*grid, Qt::Key_PageDown);
    EXPECT_EQ(grid->GetFocusCell().row, 39);
    EXPECT_TRUE(grid->IsCellVisible(39, 1));
    Key(*grid, Qt::Key_PageUp);
    EXPECT_LT(grid->GetFocusCell().row, 39);
}

TEST(GridKeys, FocusMovesOutOfViewScrollIt) {
    auto grid = MakeGrid(40, 20, 1, 1, 300, 200);
    grid->SetFocusCell(1, 1);
    // Twenty steps down and twelve to the right from (1,1) lead to (21,13), outside the first view
    // in both directions.
    for (int i = 0; i < 20; ++i) Key(*grid, Qt::Key_Down);
    for (int i = 0; i < 12; ++i) Key(*grid, Qt::Key_Right);
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{21, 13}));
    EXPECT_TRUE(grid->IsCellVisible(21, 13));
    GridRect rect;
    ASSERT_TRUE(grid->CellRect(21, 13, rect));
    // A cell that is only partly in view is not enough: its bottom and right edges must also lie
    // inside the viewport.
    EXPECT_LE(rect.bottom, grid->viewport()->height());
    EXPECT_LE(rect.right, grid->viewport()->width());
}

TEST(GridKeys, WithoutSelectionTheFocusStillMoves) {
    auto grid = MakeGrid(8, 4, 1, 1);
    grid->SetSelectable(false);
    grid->SetFocusCell(2, 2);
    // With selection switched off, Shift has nothing to extend, but the focus moves as usual.
    Key(*grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{3, 2}));
    EXPECT_TRUE(Selected(*grid).empty());
}

TEST(GridKeys, CtrlASelectsEveryBodyCellAndTellsTheOwner) {
    auto grid = MakeGrid(4, 4, 1, 1);
    gridtest::Owner owner;
    owner.Attach(*grid);
    grid->SetFocusCell(1, 1);
    Key(*grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->SelectedCount(), 9);
    EXPECT_EQ(grid->SelectedCellSpan(), (CellSpan{1, 1, 3, 3}));
    // Selecting nine cells sends one pair of notices, changing before changed, and not one pair
    // for each cell.
    ASSERT_EQ(owner.seen.size(), 2u);
    EXPECT_EQ(owner.seen[0].code, GridNotifySelChanging);
    EXPECT_EQ(owner.seen[1].code, GridNotifySelChanged);
    EXPECT_FALSE(OpenEdit(*grid)) << "a Ctrl letter types nothing";
}

TEST(GridKeys, TypingACharacterOpensTheEditorWithItEscapeDoesNot) {
    auto grid = MakeGrid(6, 4, 1, 1);
    grid->SetFocusCell(3, 2);
    // Escape also arrives with a character of its own, so the grid must filter it out before it
    // treats typed text as the start of an edit.
    Key(*grid, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(OpenEdit(*grid), nullptr);
    Key(*grid, Qt::Key_7, Qt::NoModifier, "7");
    QLineEdit* edit = OpenEdit(*grid);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "7");
    EXPECT_TRUE(grid->IsCellInEdit(3, 2));
}

TEST(GridKeys, KeysWithoutFocusDoNothing) {
    auto grid = MakeGrid(6, 4, 1, 1);
    Key(*grid, Qt::Key_Down);
    Key(*grid, Qt::Key_7, Qt::NoModifier, "7");
    // With no focus cell, an arrow key does not choose one and a typed character has no cell to
    // open.
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{-1, -1}));
    EXPECT_EQ(OpenEdit(*grid), nullptr);
}

// Makes OnTimer callable from the test, which can then run each auto-scroll step by hand and need
// not wait for a real timer.
class TimerGrid : public CGridCtrl {
  public:
    using CGridCtrl::CGridCtrl;
    using CGridCtrl::OnTimer;
};

TEST(GridAutoScroll, DraggingBelowTheWindowScrollsAndExtendsTheSelection) {
    TimerGrid grid(40, 4, 1, 1);
    // Without a frame the viewport starts at the widget's own corner, and the fixed row height
    // below makes the positions predictable.
    grid.setFrameStyle(QFrame::NoFrame);
    grid.resize(300, 200);
    for (int r = 0; r < 40; ++r) grid.SetRowHeight(r, 20);
    grid.show();
    QApplication::processEvents();
    const QPoint press = CentreOf(grid, 2, 1);
    gridtest::Mouse(grid, QEvent::MouseButtonPress, press);
    // The point is 60 pixels below the 200 pixel window. The x position stays in column 1, so the
    // selection grows only downwards.
    gridtest::Drag(grid, QPoint(press.x(), 260));
    const int before = grid.FirstScrolledCell().row;
    grid.OnTimer();
    grid.OnTimer();
    EXPECT_GT(grid.FirstScrolledCell().row, before);
    EXPECT_TRUE(grid.IsCellVisible(grid.GetFocusCell()));
    const CellSpan span = grid.SelectedCellSpan();
    EXPECT_EQ(span.minRow, 2);
    // The selection may end one row short of the focus, so the check allows for that.
    EXPECT_GE(span.maxRow, grid.GetFocusCell().row - 1);
    // Without scrolling, y 260 falls in row 13 (260 / 20). A selection that goes past row 13
    // therefore comes from the scrolling and not from the drag alone.
    EXPECT_GT(span.maxRow, 13);
    EXPECT_EQ(span.minCol, 1);
    gridtest::Mouse(grid, QEvent::MouseButtonRelease, QPoint(press.x(), 260));
    // The position is read after the release, so only the following timer step could change it.
    const int after = grid.FirstScrolledCell().row;
    grid.OnTimer();
    EXPECT_EQ(grid.FirstScrolledCell().row, after) << "the released button stops it";

    // Starts a second drag, which is ended by losing the focus to another window, with no button
    // release at all.
    gridtest::Mouse(grid, QEvent::MouseButtonPress, press);
    gridtest::Drag(grid, QPoint(press.x(), 260));
    QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // sendEvent delivers the event at once, so the grid has handled it before the position is
    // read.
    QApplication::sendEvent(&grid, &lost);
    const int stopped = grid.FirstScrolledCell().row;
    grid.OnTimer();
    EXPECT_EQ(grid.FirstScrolledCell().row, stopped) << "another window took the mouse";
}

}  // namespace

namespace {

// Text from an input method comes as a commit string and without a key press, so it reaches the
// grid by a different way than the typed characters above. It must still open the editor on the
// focus cell with that text.
TEST(GridKeys, InputMethodCharacterOpensTheEditorWithIt) {
    auto grid = gridtest::MakeGrid(6, 4, 1, 1);
    grid->SetFocusCell(2, 2);
    QInputMethodEvent event;
    // The character is written as its UTF-8 bytes, so the test doesn't depend on the encoding of
    // the source.
    event.setCommitString(QString::fromUtf8("\xC3\xA9"));
    QApplication::sendEvent(grid.get(), &event);
    QLineEdit* edit = OpenEdit(*grid);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QString::fromUtf8("\xC3\xA9"));
}

}  // namespace
