// Counts, cell storage, fixed rows and columns, virtual mode, and the guards against coordinates outside
// the grid.
#include <gtest/gtest.h>

#include <QMimeData>

#include "GridTestSupport.h"

namespace {

using gridtest::MakeGrid;

// The fixed rows are part of the row count, so asking for two in an empty grid has to create them.
TEST(GridModel, EmptyGridGrowsRowsForFixedCount) {
    CGridCtrl grid;
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_TRUE(grid.SetFixedRowCount(2));
    EXPECT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(grid.GetFixedRowCount(), 2);
}

// The fixed count may not exceed the row count, so cutting six rows to two pulls the three fixed
// rows down to two. The focus was in row 5, which is gone, so it falls back to (-1, -1) and does
// not point at a missing cell.
TEST(GridModel, ShrinkingBelowFixedLowersFixedCountAndClearsFocusInRemovedRow) {
    CGridCtrl grid(6, 4, 3, 1);
    grid.SetFocusCell(5, 2);
    ASSERT_EQ(grid.GetFocusCell(), (CellPos{5, 2}));
    EXPECT_TRUE(grid.SetRowCount(2));
    EXPECT_EQ(grid.GetFixedRowCount(), 2);
    EXPECT_EQ(grid.GetFocusCell(), (CellPos{-1, -1}));
    EXPECT_EQ(grid.CellAt(2, 0), nullptr);
}

// The mask 0x70 picks out the fixed bits. The corner has them all, a cell in a heading row has
// Fixed and FixedRow, one in a heading column has Fixed and FixedCol, and a body cell has none.
TEST(GridModel, CellsCarryFixedBitsThatFollowTheFixedCounts) {
    CGridCtrl grid(4, 4, 1, 1);
    EXPECT_EQ(grid.CellState(0, 0) & 0x70, 0x70u);
    EXPECT_EQ(grid.CellState(0, 2) & 0x70, GridStateFixed | GridStateFixedRow);
    EXPECT_EQ(grid.CellState(2, 0) & 0x70, GridStateFixed | GridStateFixedCol);
    EXPECT_EQ(grid.CellState(2, 2) & 0x70, 0u);

    // The colour is set while row 1 is still a body row. Once the row becomes fixed the cell goes
    // back to kClrDefault, so an old body colour cannot show through in a heading.
    grid.SetCellBackColour(1, 2, 0x0000FF);
    grid.SetFixedRowCount(2);
    EXPECT_EQ(grid.CellState(1, 2) & 0x70, GridStateFixed | GridStateFixedRow);
    EXPECT_EQ(grid.CellAt(1, 2)->GetBackClr(), kClrDefault)
        << "a newly fixed cell takes the template's colours";

    // Dropping the fixed rows must not simply clear the Fixed bit along row 0: cell (0, 0) also
    // lies in fixed column 0 and keeps Fixed with FixedCol, losing just FixedRow.
    grid.SetFixedRowCount(0);
    EXPECT_EQ(grid.CellState(0, 2) & 0x70, 0u);
    EXPECT_EQ(grid.CellState(0, 0) & 0x70, GridStateFixed | GridStateFixedCol) << "still in a fixed column";
}

// A row needs at least one column to hold its heading, so the grid makes one. Index -1 is accepted
// here and the new row becomes row 0.
TEST(GridModel, InsertRowOnGridWithoutColumnsMakesOneWithHeadingRowHeight) {
    CGridCtrl grid;
    EXPECT_EQ(grid.InsertRow(QString(), -1), 0);
    EXPECT_EQ(grid.GetColumnCount(), 1);
    EXPECT_EQ(grid.RowHeight(0), grid.HeaderRowTemplate().GetHeight());
}

// The old row 2 moves to row 3 with its contents. The new cell in column 0 needs its fixed bits as
// well as its text, because the fixed column count does not change and nothing else would set them
// here.
TEST(GridModel, InsertRowPutsHeadingInColumnZeroAndShiftsRowsDown) {
    CGridCtrl grid(4, 3, 1, 1);
    grid.SetCellText(2, 1, "below");
    EXPECT_EQ(grid.InsertRow("Newest Row", 2), 2);
    EXPECT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(grid.GetItemText(2, 0), "Newest Row");
    EXPECT_EQ(grid.GetItemText(3, 1), "below");
    EXPECT_EQ(grid.CellState(2, 0) & GridStateFixedCol, GridStateFixedCol);
}

// With four rows, one of them fixed, 0 lies among the headings, and 4 and 9 are past the last row.
// Even 4, one past the end, is refused. A negative index other than -1 gets no special meaning.
TEST(GridModel, InsertRowAtFixedOrMissingIndexIsRefused) {
    CGridCtrl grid(4, 3, 1, 1);
    for (int index : {0, 4, 9, -2}) {
        EXPECT_EQ(grid.InsertRow("x", index), -1) << index;
        EXPECT_EQ(grid.GetRowCount(), 4);
    }
}

// Removing one of two fixed rows leaves one; if the count stayed at 2, a body row would slide up
// into the headings. The text in row 3 moves up to row 2.
TEST(GridModel, DeleteRowOfFixedRowLowersFixedCount) {
    CGridCtrl grid(5, 3, 2, 0);
    grid.SetCellText(3, 1, "kept");
    EXPECT_TRUE(grid.DeleteRow(0));
    EXPECT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetFixedRowCount(), 1);
    EXPECT_EQ(grid.GetItemText(2, 1), "kept");
}

// Fields of the item count only if their bit is in the mask, so the text colour filled in below
// leaves the cell at its default. The state goes further than the cell: the selected bit shows up
// in the grid's selection, and the read-only bit makes the cell refuse editing.
TEST(GridModel, SetItemAppliesMaskedFields) {
    CGridCtrl grid(3, 3, 1, 1);
    GridItem item;
    item.row = 1;
    item.col = 2;
    item.mask = GridItemText | GridItemBackColour | GridItemState;
    item.text = "value";
    item.backColour = 0x00E0FFFF;
    item.textColour = 0x123456;  // not in the mask
    item.state = GridStateSelected | GridStateReadOnly;
    ASSERT_TRUE(grid.SetItem(&item));
    const CGridCellBase* cell = grid.CellAt(1, 2);
    EXPECT_EQ(cell->GetText(), "value");
    EXPECT_EQ(cell->GetBackClr(), 0x00E0FFFFu);
    EXPECT_EQ(cell->GetTextClr(), kClrDefault);
    EXPECT_TRUE(grid.IsCellSelected(1, 2));
    EXPECT_FALSE(grid.IsCellEditable(1, 2));
}

// Every operation that takes a row or a column refuses one outside the grid and changes nothing.
TEST(GridModel, CoordinatesOutsideTheGridAreRefused) {
    // The list pairs a bad row with a good column and the reverse, so neither check can hide
    // behind the other. It takes in -1, the first index past the end, 4, and values beyond 16
    // bits.
    auto grid = MakeGrid(4, 4, 1, 1);
    const std::vector<CellPos> outside = {{-1, 1}, {1, -1}, {4, 1}, {1, 4}, {-5, -5}, {70000, 2}, {2, 70000}};
    for (const CellPos cell : outside) {
        SCOPED_TRACE(testing::Message() << cell.row << "," << cell.col);
        EXPECT_FALSE(grid->SetCellText(cell.row, cell.col, "x"));
        EXPECT_EQ(grid->CellAt(cell.row, cell.col), nullptr);
        EXPECT_EQ(grid->GetItemText(cell.row, cell.col), "");
        EXPECT_FALSE(grid->SetCellState(cell.row, cell.col, GridStateSelected));
        EXPECT_EQ(grid->CellState(cell.row, cell.col), 0u);
        EXPECT_FALSE(grid->SetCellBackColour(cell.row, cell.col, 0));
        EXPECT_FALSE(grid->IsCellEditable(cell.row, cell.col));
        EXPECT_FALSE(grid->IsCellVisible(cell.row, cell.col));
        EXPECT_FALSE(grid->RedrawCell(cell.row, cell.col));
        // The calls that take a single index are tried just when that index is the bad one. In {4,
        // 1}, for example, column 1 is valid and would rightly be resized.
        if (cell.row < 0 || cell.row >= 4) {
            EXPECT_FALSE(grid->SetRowHeight(cell.row, 10));
            EXPECT_EQ(grid->RowHeight(cell.row), -1);
            EXPECT_FALSE(grid->FitRow(cell.row));
        }
        if (cell.col < 0 || cell.col >= 4) {
            EXPECT_FALSE(grid->SetColumnWidth(cell.col, 10));
            EXPECT_EQ(grid->ColumnWidth(cell.col), -1);
            EXPECT_FALSE(grid->FitColumn(cell.col));
        }
        grid->SetFocusCell(cell.row, cell.col);
        EXPECT_EQ(grid->GetFocusCell(), (CellPos{-1, -1}));
        // These calls give no result to check here. That they changed no text comes out in the
        // loop at the end, which compares the cells with the "row,column" text they started with.
        grid->OnEditCell(cell.row, cell.col, QPoint(-1, -1), '7');
        grid->EnsureVisible(cell.row, cell.col);
        grid->ReplaceCellText(cell.row, cell.col, "y");
        QMimeData data;
        data.setText("1\t2");
        EXPECT_FALSE(grid->PasteTextAt(cell.row, cell.col, &data));
        // One corner is outside and the other is not, or for the selection both may be. A range
        // with a bad first corner is dropped as a whole and not cut down to the grid.
        grid->ClearCells(cell.row, cell.col, 2, 2);
        grid->SetSelectedRange(cell.row, cell.col, 9, 9);
        EXPECT_EQ(grid->SelectedCount(), 0);
    }
    EXPECT_FALSE(grid->DeleteRow(4));
    EXPECT_FALSE(grid->DeleteRow(-1));
    EXPECT_FALSE(grid->SetRowCount(-1));
    EXPECT_FALSE(grid->SetColumnCount(-3));
    EXPECT_FALSE(grid->SetFixedRowCount(-1));
    // Here the row is valid and the height is what gets refused.
    EXPECT_FALSE(grid->SetRowHeight(1, -1));
    EXPECT_FALSE(grid->SetItem(nullptr));
    EXPECT_FALSE(grid->SortItems(4, true));
    EXPECT_FALSE(grid->SortItems(-1, true));
    EXPECT_EQ(grid->GetRowCount(), 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(grid->GetItemText(r, c), QString("%1,%2").arg(r).arg(c));
}

// Selection can be asked for through the cell's state or through the grid's count and span, and
// both have to agree after setting and after clearing. The empty span has its minimums at the row
// and column counts, 4 and 4, and its maximums at -1, so a loop from minimum to maximum runs zero
// times.
TEST(GridModel, SelectionStateAndMapStayTogether) {
    CGridCtrl grid(4, 4, 1, 1);
    EXPECT_TRUE(grid.SetCellState(3, 2, GridStateSelected));
    EXPECT_EQ(grid.SelectedCount(), 1);
    EXPECT_TRUE(grid.IsCellSelected(3, 2));
    EXPECT_EQ(grid.SelectedCellSpan(), (CellSpan{3, 2, 3, 2}));
    grid.SetCellState(3, 2, 0);
    EXPECT_EQ(grid.SelectedCount(), 0);
    EXPECT_EQ(grid.SelectedCellSpan(), (CellSpan{4, 4, -1, -1})) << "empty selection gives an invalid span";
}

// Plays the owner of a virtual grid: it answers each display request by writing a text made from
// the row and column into the request, and keeps the range hints in order of arrival. The handler
// captures this, so the object has to stay where it is while the grid sends notifications.
struct VirtualOwner {
    int requests = 0;
    std::vector<CellSpan> hints;
    void Attach(CGridCtrl& grid) {
        grid.SetNotifyHandler([this](GridNotifyHeader& header) -> LRESULT {
            if (header.code == GridNotifyGetDisplayInfo) {
                auto& request = static_cast<GridDisplayRequest&>(header);
                ++requests;
                request.item.text = QString("v%1.%2").arg(request.item.row).arg(request.item.col);
            } else if (header.code == GridNotifyRangeHint) {
                hints.push_back(static_cast<GridRangeHint&>(header).range);
            }
            return 0;
        });
    }
};

// Turning the mode on drops the stored cells and changes several settings at once. A test or
// caller that wants rows must therefore set the counts after the switch, as the tests below do.
TEST(GridVirtual, SwitchingOnEmptiesTheGridAndMakesItReadOnly) {
    CGridCtrl grid(5, 5, 1, 1);
    grid.SetCellText(2, 2, "data");
    grid.SetVirtualMode(true);
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_FALSE(grid.IsEditable());
    EXPECT_FALSE(grid.IsHeaderSort());
    EXPECT_EQ(grid.GetFitRowsStyle(), 1);
    EXPECT_FALSE(grid.IsHeaderRowPick());
    EXPECT_FALSE(grid.IsHeaderColumnPick());
}

// No cell is stored, so SetCellText and SetCellState both return false. The selection is still
// recorded, and the state bits are put together on request from the fixed counts, the selection
// and the focus cell. Row 65539 is 65536 + 3: an index cut to 16 bits would mistake it for the
// selected row 3.
TEST(GridVirtual, CellsComeFromTheOwnerWithTheirStateBits) {
    CGridCtrl grid;
    grid.SetVirtualMode(true);
    VirtualOwner owner;
    owner.Attach(grid);
    grid.SetRowCount(100000);
    grid.SetColumnCount(4);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    EXPECT_FALSE(grid.SetCellText(3, 2, "x")) << "nothing is stored in virtual mode";
    EXPECT_EQ(grid.GetItemText(99999, 3), "v99999.3");
    EXPECT_EQ(grid.CellState(0, 2) & 0x70, GridStateFixed | GridStateFixedRow);
    EXPECT_FALSE(grid.SetCellState(3, 2, GridStateSelected));
    EXPECT_TRUE(grid.IsCellSelected(3, 2)) << "the selection map is the record";
    EXPECT_TRUE(grid.CellState(3, 2) & GridStateSelected);
    EXPECT_FALSE(grid.IsCellSelected(65539, 2)) << "a row 65536 further on is another cell";
    grid.SetFocusCell(5, 1);
    EXPECT_TRUE(grid.CellState(5, 1) & GridStateFocused);
}

// Both an owner and a callback are present, and the request goes to the callback alone, so the
// owner's count stays at 0. The parameter given at registration comes back with the request.
TEST(GridVirtual, CallbackReplacesTheNotification) {
    CGridCtrl grid;
    grid.SetVirtualMode(true);
    VirtualOwner owner;
    owner.Attach(grid);
    grid.SetRowCount(3);
    grid.SetColumnCount(3);
    LPARAM seenParam = -1;
    grid.SetCellInfoCallback(
        [&](GridDisplayRequest* request, LPARAM param) {
            seenParam = param;
            request->item.text = QString("Callback %1,%2").arg(request->item.row).arg(request->item.col);
        },
        42);
    EXPECT_EQ(grid.GetItemText(1, 2), "Callback 1,2");
    EXPECT_EQ(seenParam, 42);
    EXPECT_EQ(owner.requests, 0);
}

TEST(GridVirtual, PaintingAndFittingBracketTheirRequestsWithRangeHints) {
    auto grid = MakeGrid(0, 0, 0, 0, 300, 200);
    grid->SetVirtualMode(true);
    VirtualOwner owner;
    owner.Attach(*grid);
    grid->SetRowCount(1000);
    grid->SetColumnCount(3);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    // Setting up may already have caused hints and requests, so both records are emptied before
    // the one painting that is measured.
    owner.hints.clear();
    owner.requests = 0;
    grid->grab();
    ASSERT_GE(owner.hints.size(), 2u);
    // The first hint starts at row 1, the first row below the heading. A hint of all -1 closes the
    // bracket, which tells an owner that the announced range is finished.
    EXPECT_EQ(owner.hints.front().minRow, 1);
    EXPECT_LT(owner.hints.front().maxRow, 100) << "only the rows in view are asked for";
    EXPECT_EQ(owner.hints.back(), (CellSpan{-1, -1, -1, -1}));
    EXPECT_GT(owner.requests, 0);
    EXPECT_LT(owner.requests, 1000);

    owner.hints.clear();
    // Fitting without a row choice follows the style that virtual mode sets, so the hint names row
    // 0 of column 2 and the other 999 rows are not asked for.
    EXPECT_TRUE(grid->FitColumn(2));
    ASSERT_EQ(owner.hints.size(), 2u);
    EXPECT_EQ(owner.hints[0], (CellSpan{0, 2, 0, 2})) << "virtual mode fits to the fixed rows only";
    EXPECT_EQ(owner.hints[1], (CellSpan{-1, -1, -1, -1}));
}

// The false result means that no rows were moved. Column and direction are recorded all the same,
// and the height of 33 stays with row 2, as a height moved on its own would part from the owner's
// data.
TEST(GridVirtual, SortingLeavesRowsToTheOwner) {
    CGridCtrl grid;
    grid.SetVirtualMode(true);
    grid.SetRowCount(5);
    grid.SetColumnCount(2);
    grid.SetRowHeight(2, 33);
    EXPECT_FALSE(grid.SortItems(1, false));
    EXPECT_EQ(grid.GetSortColumn(), 1);
    EXPECT_FALSE(grid.IsSortAscending());
    EXPECT_EQ(grid.RowHeight(2), 33);
}

}  // namespace

namespace {

TEST(GridCells, ResetKeepsOnlyTheDataAndTakePropertiesCopiesTheRest) {
    CGridCtrl grid(3, 3, 1, 1);
    CGridCellBase* cell = grid.CellAt(1, 1);
    cell->SetText("t");
    cell->SetData(77);
    cell->SetBackClr(0x0000FF);
    GridFont bold{grid.GetGridFont()};
    bold.font.setBold(true);
    cell->SetFont(&bold);

    // The copy is taken before the reset, since ResetCell also clears the cell's link to its grid.
    // The copy keeps that link and its own bold font.
    CGridCell copy;
    copy.TakeProperties(*cell);
    EXPECT_EQ(copy.GetText(), "t");
    EXPECT_EQ(copy.GetData(), 77);
    EXPECT_EQ(copy.GetBackClr(), 0x0000FFu);
    EXPECT_EQ(copy.GetGrid(), &grid);
    EXPECT_FALSE(copy.IsDefaultFont());
    EXPECT_TRUE(copy.GetFontObject().bold());

    cell->ResetCell();
    EXPECT_EQ(cell->GetText(), "");
    EXPECT_EQ(cell->GetData(), 77);
    EXPECT_EQ(cell->GetBackClr(), kClrDefault);
    EXPECT_TRUE(cell->IsDefaultFont());
    EXPECT_EQ(cell->GetGrid(), nullptr);
}

// Templates serve many cells, so a state or data value set on one is ignored. Which template a
// cell uses depends on whether its row and its column are fixed: both give the corner, one gives a
// heading template, neither gives the body.
TEST(GridCells, TemplatesAreReadOnlyAndKeepNoStateOrData) {
    CGridCtrl grid(2, 2, 1, 1);
    CGridDefaultCell& tpl = grid.BodyTemplate();
    tpl.SetState(GridStateSelected);
    tpl.SetData(5);
    EXPECT_EQ(tpl.GetState(), GridStateReadOnly);
    EXPECT_EQ(tpl.GetData(), 0);
    EXPECT_EQ(tpl.GetFormat(), DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    EXPECT_EQ(grid.CellAt(1, 1)->TemplateCell(), &grid.BodyTemplate());
    EXPECT_EQ(grid.CellAt(0, 1)->TemplateCell(), &grid.HeaderRowTemplate());
    EXPECT_EQ(grid.CellAt(1, 0)->TemplateCell(), &grid.HeaderColumnTemplate());
    EXPECT_EQ(grid.CellAt(0, 0)->TemplateCell(), &grid.CornerTemplate());
}

}  // namespace
