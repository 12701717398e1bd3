// Stretching columns and rows over the client area, and the display mode switches.
#include <gtest/gtest.h>

#include "GridTestSupport.h"

namespace {

using gridtest::MakeGrid;

// Includes fixed and hidden columns, so the positions match the column numbers and a hidden column
// shows as 0.
std::vector<int> Widths(const CGridCtrl& grid) {
    std::vector<int> widths;
    for (int c = 0; c < grid.GetColumnCount(); ++c) widths.push_back(grid.ColumnWidth(c));
    return widths;
}

struct SpreadCase {
    const char* name;
    int clientWidth;
    std::vector<int> widths;
    bool expandFixed;
    std::vector<int> expected;
};

// The spare width is shared evenly and the remainder goes out one pixel at a time from the left.
// For 160 against 150, 10 over 3 is 3 each with 1 left: 54, 53, 53. A shortage works the same way
// with minus signs.
TEST(GridFit, ExpandColumnsToFitSpreadsTheSpareWidth) {
    // With 161 against 100, two visible columns get 30 each; the odd pixel falls to hidden column
    // 0 and is lost, so the sum is 160. With 3 against 105 each column loses 34, and the first
    // stops at 1.
    const std::vector<SpreadCase> cases = {
        {"ten spare over three", 160, {50, 50, 50}, true, {54, 53, 53}},
        {"seven short over three", 143, {50, 50, 50}, true, {47, 48, 48}},
        {"a fixed column keeps its width", 210, {50, 50, 50, 50}, false, {50, 54, 53, 53}},
        {"hidden columns take nothing", 160, {50, 0, 50, 50}, true, {54, 0, 53, 53}},
        {"a hidden column uses up a remainder place", 161, {0, 50, 50}, true, {0, 80, 80}},
        {"never below one pixel", 3, {5, 50, 50}, true, {1, 16, 16}},
    };
    for (const SpreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int cols = static_cast<int>(c.widths.size());
        auto grid = MakeGrid(3, cols, 1, 1, c.clientWidth, 200);
        for (int col = 0; col < cols; ++col) grid->SetColumnWidth(col, c.widths[col]);
        grid->ExpandColumnsToFit(c.expandFixed);
        EXPECT_EQ(Widths(*grid), c.expected);
    }
}

TEST(GridFit, ExpandRowsToFitSpreadsTheSpareHeight) {
    auto grid = MakeGrid(4, 2, 1, 0, 200, 100);
    grid->ExpandRowsToFit(false);
    EXPECT_EQ(grid->RowHeight(0), 20);
    // The fixed row keeps 20, which leaves 80 for three rows of 20: 6 more each, and the remaining
    // 2 pixels go to rows 1 and 2.
    EXPECT_EQ(grid->RowHeight(1), 27);
    EXPECT_EQ(grid->RowHeight(2), 27);
    EXPECT_EQ(grid->RowHeight(3), 26);
    EXPECT_EQ(grid->TotalHeight(), 100);
}

TEST(GridFit, ExpandToFitFillsTheClientBothWays) {
    auto grid = MakeGrid(4, 3, 1, 1, 317, 211);
    grid->ExpandToFit(true);
    EXPECT_EQ(grid->TotalWidth(), 317);
    EXPECT_EQ(grid->TotalHeight(), 211);
    // An exact fit in both directions leaves no reason for a scroll bar.
    EXPECT_EQ(grid->BarsShown(), 0);
}

TEST(GridFit, ExpandLastColumnGivesTheSpareWidthToTheLastVisibleColumn) {
    auto grid = MakeGrid(3, 4, 1, 1, 300, 200);
    // With column 3 hidden, the visible widths add up to 150, so column 2 takes the other 150 and
    // reaches 200.
    grid->SetColumnWidth(3, 0);
    grid->ExpandLastColumn();
    EXPECT_EQ(Widths(*grid), (std::vector<int>{50, 50, 200, 0}));

    auto narrow = MakeGrid(3, 4, 1, 1, 150, 200);
    narrow->ExpandLastColumn();
    EXPECT_EQ(Widths(*narrow), (std::vector<int>{50, 50, 50, 50})) << "already wider than the client";

    auto single = MakeGrid(3, 3, 1, 1, 300, 200);
    single->SetColumnWidth(1, 0);
    single->SetColumnWidth(2, 0);
    single->ExpandLastColumn();
    EXPECT_EQ(single->ColumnWidth(0), 50) << "column 0 alone is never stretched";
}

TEST(GridFit, AutoFillMakesAGridOfDefaultCellsFillingTheClient) {
    auto grid = MakeGrid(0, 0, 0, 0, 300, 200);
    grid->AutoFill();
    EXPECT_EQ(grid->GetFixedRowCount(), 1);
    EXPECT_EQ(grid->GetFixedColumnCount(), 1);
    // One column more than the whole default widths that fit; the columns are then fitted to
    // exactly 300.
    EXPECT_EQ(grid->GetColumnCount(), 300 / grid->BodyTemplate().GetWidth() + 1);
    EXPECT_EQ(grid->TotalWidth(), 300);
    EXPECT_EQ(grid->TotalHeight(), 200);
}

TEST(GridModes, GridLinesTakeOnlyTheFourModes) {
    CGridCtrl grid;
    grid.SetGridLines(1);
    EXPECT_EQ(grid.GetGridLines(), 1);
    grid.SetGridLines(7);
    // A value outside the range is ignored, and the earlier mode stays in force.
    EXPECT_EQ(grid.GetGridLines(), 1);
    grid.SetGridLines(0);
    EXPECT_EQ(grid.GetGridLines(), 0);
}

TEST(GridModes, ListModeClearsSelectionSortAndHeadingColumnPicks) {
    auto grid = MakeGrid(5, 4, 1, 1);
    // Sort mark and selection are set first, so that the switch to list mode has something to
    // clear.
    grid->SortItems(2, true);
    grid->SetSelectedRange(1, 1, 2, 2);
    grid->SetListMode(true);
    EXPECT_TRUE(grid->IsListMode());
    EXPECT_EQ(grid->SelectedCount(), 0);
    EXPECT_EQ(grid->GetSortColumn(), -1);
    EXPECT_FALSE(grid->IsHeaderRowPick());
}

TEST(GridModes, EditCommandsRouteThroughTheCommandTable) {
    auto grid = MakeGrid(4, 4, 1, 1);
    grid->SetFocusCell(1, 1);
    EXPECT_TRUE(grid->OnCmdMsg(ID_EDIT_SELECT_ALL));
    // Select all leaves out the fixed row and column: 3 by 3 cells.
    EXPECT_EQ(grid->SelectedCount(), 9);
    ui::CCmdUI cut(ID_EDIT_CUT);
    grid->OnUpdateCmdMsg(cut);
    EXPECT_TRUE(cut.enabled);
    grid->SetEditable(false);
    // The same object is used again, so the grid must actively switch the enabled flag off.
    grid->OnUpdateCmdMsg(cut);
    EXPECT_FALSE(cut.enabled);
    grid->SetSelectable(false);
    ui::CCmdUI all(ID_EDIT_SELECT_ALL);
    grid->OnUpdateCmdMsg(all);
    EXPECT_FALSE(all.enabled);
}

}  // namespace
