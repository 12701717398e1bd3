// Copy, cut and paste of cell text through the clipboard, clearing with Delete, and sorting rows.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QMimeData>
#include <algorithm>
#include <memory>

#include "GridTestSupport.h"

namespace {

using gridtest::Key;
using gridtest::MakeGrid;
using gridtest::Owner;

// Works out the click point from the cell's rectangle, so tests don't depend on row heights and
// column widths. EXPECT is used because ASSERT can't return from a function that has a result; a
// failed lookup is recorded but the caller still gets a point.
QPoint CentreOf(CGridCtrl& grid, int row, int col) {
    GridRect rect;
    EXPECT_TRUE(grid.CellRect(row, col, rect));
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

QString CopiedText(CGridCtrl& grid) {
    std::unique_ptr<QMimeData> data(grid.MakeClipboardData());
    return data ? data->text() : QString("<none>");
}

// Writes the texts from left to right starting at col, replacing the "row,col" text that the tests
// expect in a cell they have not written to.
void Fill(CGridCtrl& grid, int row, int col, const QStringList& texts) {
    for (int i = 0; i < texts.size(); ++i) grid.SetCellText(row, col + i, texts[i]);
}

TEST(GridCopy, HiddenColumnsLeaveNoFieldAndLinesEndInLineFeedOnly) {
    auto grid = MakeGrid(5, 5, 1, 1);
    Fill(*grid, 1, 1, {"a", "b", "c"});
    Fill(*grid, 2, 1, {"d", "e", "f"});
    // Zero width is what hides a column here. Column 2 lies inside the selected range, yet "b" and
    // "e" disappear together with their tabs, so row 1 gives "a\tc" and not "a\t\tc".
    grid->SetColumnWidth(2, 0);
    grid->SetSelectedRange(1, 1, 2, 3);
    EXPECT_EQ(CopiedText(*grid), "a\tc\nd\tf");
}

TEST(GridCopy, CtrlClickedCellsCopyTheirBoundingBlockWithEmptyFields) {
    auto grid = MakeGrid(5, 5, 1, 1);
    Fill(*grid, 1, 1, {"a", "b", "c"});
    Fill(*grid, 2, 1, {"d", "e", "f"});
    gridtest::Click(*grid, CentreOf(*grid, 1, 1));
    // The control click adds (2,3) to the selection made by the first click. The bounding block is
    // then rows 1 to 2 by columns 1 to 3: row 1 gives "a" and two empty fields, row 2 gives two
    // empty fields and "f". The texts b, c, d and e lie inside the block but are not selected, so
    // they are left out.
    gridtest::Click(*grid, CentreOf(*grid, 2, 3), Qt::ControlModifier);
    EXPECT_EQ(grid->SelectedCount(), 2);
    EXPECT_EQ(CopiedText(*grid), "a\t\t\n\t\tf");
}

TEST(GridCopy, NothingSelectedGivesNoData) {
    auto grid = MakeGrid(5, 5, 1, 1);
    EXPECT_EQ(grid->MakeClipboardData(), nullptr);
    ui::CCmdUI copy(ID_EDIT_COPY);
    // The update call returns true because the grid handles the command, even though its answer is
    // to disable it. The return value and the enabled flag are separate results.
    EXPECT_TRUE(grid->OnUpdateCmdMsg(copy));
    EXPECT_FALSE(copy.enabled);
}

TEST(GridCopy, CtrlCPutsTheTextOnTheClipboardEvenWhenReadOnly) {
    auto grid = MakeGrid(5, 5, 1, 1);
    grid->SetEditable(false);
    grid->SetFocusCell(1, 1);
    grid->SetSelectedRange(1, 1, 1, 2);
    // A known text on the clipboard shows that the key press really replaced it.
    QGuiApplication::clipboard()->setText("before");
    Key(*grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1,1\t1,2");
    // The marker is put back before the command route is tried; otherwise the text left by Ctrl+C
    // would satisfy the second check as well.
    QGuiApplication::clipboard()->setText("before");
    EXPECT_TRUE(grid->OnCmdMsg(ID_EDIT_COPY));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1,1\t1,2");
}

TEST(GridCut, ClearsTheWholeBoundingRectangle) {
    auto grid = MakeGrid(5, 5, 1, 1);
    grid->SetFocusCell(1, 1);
    // The flag is OR-ed into the current state so that the cell's other state bits survive.
    grid->SetCellState(1, 1, grid->CellState(1, 1) | GridStateSelected);
    grid->SetCellState(2, 2, grid->CellState(2, 2) | GridStateSelected);
    grid->OnEditCut();
    // Only the two diagonal cells are selected, so (1,2) and (2,1) are copied as empty fields:
    // "1,1", tab, line feed, tab, "2,2". The commas belong to the cell texts.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1,1\t\n\t2,2");
    // Cut clears more than it copies: (1,2) and (2,1) lose their texts although these never
    // reached the clipboard. Cell (3,3) lies outside the rectangle and keeps its text.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) EXPECT_EQ(grid->GetItemText(r, c), "") << r << "," << c;
    EXPECT_EQ(grid->GetItemText(3, 3), "3,3");
}

TEST(GridCut, ReadOnlyGridCutsNothing) {
    auto grid = MakeGrid(5, 5, 1, 1);
    grid->SetEditable(false);
    grid->SetSelectedRange(1, 1, 2, 2);
    QGuiApplication::clipboard()->setText("kept");
    // On a read-only grid, cut must not act as a copy either, so the clipboard is checked as well
    // as the cell.
    grid->OnEditCut();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(grid->GetItemText(1, 1), "1,1");
}

// Pasted text, target cell, hidden rows, and the expected texts of rows 1..3, columns 1..3.
struct PasteCase {
    const char* name;
    QString text;
    // The cell that receives the first field; later fields go right and later lines go down from
    // here.
    CellPos at;
    // -1 stands for no hidden row.
    int hiddenRow;
    // Counted from zero while the body cells count from 1, so rows[0][0] is the text expected in
    // cell (1,1).
    std::vector<QStringList> rows;
};

TEST(GridPaste, FieldsAndLinesLandInCells) {
    // An empty line and an empty field differ. In "p\n\nq" at (1,3) the empty line only moves on a
    // row, so (2,3) keeps "2,3" and q lands in (3,3). In "m,,n" at (3,1) the empty field is
    // written, so (3,2) becomes empty. The zero character is joined on as a QChar because a plain
    // C string would already end there.
    const std::vector<PasteCase> cases = {
        {"tab and comma both separate",
         "1,2\t3",
         {1, 1},
         -1,
         {{"1", "2", "3"}, {"2,1", "2,2", "2,3"}, {"3,1", "3,2", "3,3"}}},
        {"carriage return is trimmed",
         "x\r\ny",
         {1, 1},
         -1,
         {{"x", "1,2", "1,3"}, {"y", "2,2", "2,3"}, {"3,1", "3,2", "3,3"}}},
        {"fields are trimmed, a trailing separator adds nothing",
         " a , b ,",
         {2, 2},
         -1,
         {{"1,1", "1,2", "1,3"}, {"2,1", "a", "b"}, {"3,1", "3,2", "3,3"}}},
        {"an empty line takes a row",
         "p\n\nq",
         {1, 3},
         -1,
         {{"1,1", "1,2", "p"}, {"2,1", "2,2", "2,3"}, {"3,1", "3,2", "q"}}},
        {"hidden rows are stepped over",
         "u\nv",
         {1, 1},
         2,
         {{"u", "1,2", "1,3"}, {"2,1", "2,2", "2,3"}, {"v", "3,2", "3,3"}}},
        {"empty fields between separators clear cells",
         "m,,n",
         {3, 1},
         -1,
         {{"1,1", "1,2", "1,3"}, {"2,1", "2,2", "2,3"}, {"m", "", "n"}}},
        {"text after a zero is ignored",
         QString("k") + QChar(0) + "z",
         {1, 1},
         -1,
         {{"k", "1,2", "1,3"}, {"2,1", "2,2", "2,3"}, {"3,1", "3,2", "3,3"}}},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh grid, since the expected rows also list the untouched cells with
        // their starting texts.
        auto grid = MakeGrid(4, 4, 1, 1);
        // Zero height hides the row. With row 2 hidden, "u\nv" fills rows 1 and 3, and row 2 keeps
        // its texts.
        if (c.hiddenRow >= 0) grid->SetRowHeight(c.hiddenRow, 0);
        QMimeData data;
        data.setText(c.text);
        // ASSERT leaves the whole test, so a refused paste also skips the remaining cases.
        ASSERT_TRUE(grid->PasteTextAt(c.at.row, c.at.col, &data));
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 3; ++col)
                EXPECT_EQ(grid->GetItemText(r, col), c.rows[r - 1][col - 1]) << r << "," << col;
    }
}

// In a 3 by 3 grid a paste at (2,1) has room for columns 1 and 2 of row 2 only. So "a" and "b" are
// kept, "c" and "d" fall off the right edge, and the second and third lines fall below the last
// row. The call still returns true, and the grid does not grow.
TEST(GridPaste, TextBeyondTheGridIsDropped) {
    auto grid = MakeGrid(3, 3, 1, 1);
    QMimeData data;
    data.setText("a\tb\tc\td\ne\tf\tg\nh");
    ASSERT_TRUE(grid->PasteTextAt(2, 1, &data));
    EXPECT_EQ(grid->GetItemText(2, 1), "a");
    EXPECT_EQ(grid->GetItemText(2, 2), "b");
    EXPECT_EQ(grid->GetRowCount(), 3);
}

TEST(GridPaste, ReadOnlyCellIsLeftAloneAndItsNeighboursChange) {
    auto grid = MakeGrid(4, 4, 1, 1);
    Owner owner;
    owner.Attach(*grid);
    grid->SetCellState(1, 2, grid->CellState(1, 2) | GridStateReadOnly);
    QMimeData data;
    data.setText("x\ty\tz");
    ASSERT_TRUE(grid->PasteTextAt(1, 1, &data));
    EXPECT_EQ(grid->GetItemText(1, 1), "x");
    EXPECT_EQ(grid->GetItemText(1, 2), "1,2");
    EXPECT_EQ(grid->GetItemText(1, 3), "z");
    // The read-only cell is skipped before the owner hears of it: no notice for column 2 may
    // appear, not even the start of an edit.
    for (const gridtest::Notice& notice : owner.seen) EXPECT_NE(notice.col, 2) << notice.code;
}

TEST(GridPaste, WithoutTextOrOnAReadOnlyTargetNothingIsPasted) {
    auto grid = MakeGrid(4, 4, 1, 1);
    // Data that carries no text and a null pointer are both refused. They are tried while the grid
    // is still editable, so the read-only setting can't be the cause.
    QMimeData empty;
    EXPECT_FALSE(grid->PasteTextAt(1, 1, &empty));
    EXPECT_FALSE(grid->PasteTextAt(1, 1, nullptr));
    QMimeData data;
    data.setText("x");
    grid->SetEditable(false);
    EXPECT_FALSE(grid->PasteTextAt(1, 1, &data));
    EXPECT_EQ(grid->GetItemText(1, 1), "1,1");
}

TEST(GridPaste, CtrlVPastesAtTheFocusCell) {
    auto grid = MakeGrid(4, 4, 1, 1);
    grid->SetFocusCell(2, 2);
    // Unlike the PasteTextAt tests, this one goes through the real clipboard and the key handling;
    // the focus cell supplies the target.
    QGuiApplication::clipboard()->setText("p\tq");
    ui::CCmdUI paste(ID_EDIT_PASTE);
    grid->OnUpdateCmdMsg(paste);
    EXPECT_TRUE(paste.enabled);
    Key(*grid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid->GetItemText(2, 2), "p");
    EXPECT_EQ(grid->GetItemText(2, 3), "q");
}

// Delete runs as an edit to empty text: the owner gets a begin notice and then an end notice, and
// nothing else. An answer of -1 to the end notice brings back the old text and leaves the cell
// unmarked.
TEST(GridDelete, DeleteAsksTheOwnerTwiceAndARefusalRestores) {
    auto grid = MakeGrid(4, 4, 1, 1);
    Owner owner;
    owner.Attach(*grid);
    grid->SetFocusCell(2, 2);
    Key(*grid, Qt::Key_Delete);
    EXPECT_EQ(grid->GetItemText(2, 2), "");
    ASSERT_EQ(owner.seen.size(), 2u);
    EXPECT_EQ(owner.seen[0].code, GridNotifyBeginEdit);
    EXPECT_EQ(owner.seen[1].code, GridNotifyEndEdit);
    EXPECT_TRUE(grid->CellAt(2, 2)->IsModified());

    // Clears the mark left by the first deletion before the refused one is tried.
    grid->SetModified(false);
    owner.endEditAnswer = -1;
    grid->SetFocusCell(3, 3);
    Key(*grid, Qt::Key_Delete);
    EXPECT_EQ(grid->GetItemText(3, 3), "3,3");
    EXPECT_FALSE(grid->CellAt(3, 3)->IsModified()) << "a refused change leaves no mark";
}

// Reads the body rows from top to bottom and leaves out the fixed ones. The column itself may be a
// fixed one, which the sort tests use to follow the row headings.
std::vector<QString> Column(CGridCtrl& grid, int col) {
    std::vector<QString> texts;
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        texts.push_back(grid.GetItemText(r, col));
    return texts;
}

TEST(GridSort, NumbersAndTextOrderDifferently) {
    auto grid = MakeGrid(4, 2, 1, 1);
    grid->SetCellText(1, 1, "10");
    grid->SetCellText(2, 1, "9");
    grid->SetCellText(3, 1, "-1");
    ASSERT_TRUE(grid->SortItems(CGridCtrl::CompareNumbers, 1, true));
    EXPECT_EQ(Column(*grid, 1), (std::vector<QString>{"-1", "9", "10"}));
    ASSERT_TRUE(grid->SortItems(1, true));
    // Without a compare function the sort goes by text: "10" comes before "9" because the
    // character 1 sorts before 9.
    EXPECT_EQ(Column(*grid, 1), (std::vector<QString>{"-1", "10", "9"}));
    ASSERT_TRUE(grid->SortItems(CGridCtrl::CompareNumbers, 1, false));
    EXPECT_EQ(Column(*grid, 1), (std::vector<QString>{"10", "9", "-1"}));
}

TEST(GridSort, WholeRowsMoveWithTheirHeightsAndHeadingsStay) {
    auto grid = MakeGrid(4, 3, 1, 1);
    grid->SetCellText(0, 1, "heading");
    grid->SetCellText(1, 1, "c");
    grid->SetCellText(2, 1, "a");
    grid->SetCellText(3, 1, "b");
    // The odd height marks the row that starts as row 2, so the test can see it arrive at row 1
    // with its text "a".
    grid->SetRowHeight(2, 33);
    grid->SetFocusCell(2, 2);
    grid->SetSelectedRange(1, 1, 2, 2);
    ASSERT_TRUE(grid->SortItems(1, true));
    EXPECT_EQ(Column(*grid, 1), (std::vector<QString>{"a", "b", "c"}));
    // Column 0 still holds the starting texts and so shows where each row came from: a from row 2,
    // b from row 3, c from row 1.
    EXPECT_EQ(Column(*grid, 0), (std::vector<QString>{"2,0", "3,0", "1,0"}));
    EXPECT_EQ(Column(*grid, 2), (std::vector<QString>{"2,2", "3,2", "1,2"}));
    EXPECT_EQ(grid->RowHeight(1), 33);
    EXPECT_EQ(grid->GetItemText(0, 1), "heading");
    EXPECT_EQ(grid->GetSortColumn(), 1);
    // Sorting drops both the selection and the focus, so code that needs a focus cell afterwards
    // must set it again; (-1,-1) means none.
    EXPECT_EQ(grid->SelectedCount(), 0);
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{-1, -1}));
}

TEST(GridSort, AnyOrderComesOutSortedWithNothingLost) {
    const std::vector<std::vector<int>> inputs = {
        {5, 4, 3, 2, 1},
        {1, 2, 3, 4, 5},
        {3, 3, 3, 3},
        {2, 1},
        {1},
        {7, -2, 7, 0, 15, -2, 3, 3, 9, 1, 0, 7, 8, -5, 2, 2, 11, 4, 6, 6, 3},
    };
    for (const auto& input : inputs) {
        for (bool ascending : {true, false}) {
            // One row more than there are values, because row 0 is fixed. There is no fixed
            // column, so the values go in column 0.
            auto grid = MakeGrid(static_cast<int>(input.size()) + 1, 2, 1, 0);
            for (size_t i = 0; i < input.size(); ++i)
                grid->SetCellText(static_cast<int>(i) + 1, 0, QString::number(input[i]));
            grid->SortItems(CGridCtrl::CompareNumbers, 0, ascending);
            // The standard sort gives the expected order. Only the numbers are compared, so the
            // order of rows with equal values is left open.
            std::vector<int> expected = input;
            std::sort(expected.begin(), expected.end());
            if (!ascending) std::reverse(expected.begin(), expected.end());
            std::vector<int> got;
            for (const QString& text : Column(*grid, 0)) got.push_back(text.toInt());
            EXPECT_EQ(got, expected) << "ascending " << ascending;
        }
    }
}

TEST(GridSort, OwnerCompareFunctionIsUsed) {
    auto grid = MakeGrid(4, 2, 1, 0);
    grid->SetCellText(1, 1, "bb");
    grid->SetCellText(2, 1, "a");
    grid->SetCellText(3, 1, "ccc");
    // The sign of the result decides the order: "bb" against "a" gives 1, so "a" sorts first when
    // ascending. The call below asks for descending order and gets the longest text first.
    grid->SetCompareFunction([](const CGridCellBase* a, const CGridCellBase* b, LPARAM) {
        return static_cast<int>(a->GetText().size() - b->GetText().size());
    });
    grid->SortItems(1, false);
    EXPECT_EQ(Column(*grid, 1), (std::vector<QString>{"ccc", "bb", "a"}));
}

}  // namespace
