// The grid at the size of a full data table: plain cells live in place, a cell gets an object of its own
// only when it needs one and keeps what it had, selections of millions of cells are bits, and sorting a
// long column needs no deep recursion.
#include <gtest/gtest.h>

#include <QMimeData>
#include <memory>

#include "GridCtrl.h"

namespace {

TEST(GridCellStore, PlainCellsStayInPlaceUntilTheyNeedMore) {
    CGridCtrl grid(4, 4, 1, 1);
    ASSERT_TRUE(grid.SetCellText(2, 2, "546.0743"));
    ASSERT_TRUE(grid.SetCellLatin1(2, 3, "-1.234567e+012"));
    EXPECT_EQ(grid.SlotAt(2, 2)->Object(), nullptr);
    EXPECT_EQ(grid.SlotAt(2, 3)->Object(), nullptr);
    EXPECT_EQ(grid.GetItemText(2, 3).toStdString(), "-1.234567e+012");
    EXPECT_TRUE(grid.CellAt(2, 2)->IsModified());

    // Setting a default changes nothing; a colour gives the cell an object that keeps its text and state.
    grid.SetCellBackColour(2, 2, kClrDefault);
    EXPECT_EQ(grid.SlotAt(2, 2)->Object(), nullptr);
    grid.SetCellState(2, 2, grid.CellState(2, 2) | GridStateReadOnly);
    grid.SetCellBackColour(2, 2, 0x0000FF);
    ASSERT_NE(grid.SlotAt(2, 2)->Object(), nullptr);
    EXPECT_EQ(grid.GetItemText(2, 2).toStdString(), "546.0743");
    EXPECT_EQ(grid.CellAt(2, 2)->GetBackClr(), 0x0000FFu);
    EXPECT_TRUE(grid.CellState(2, 2) & GridStateReadOnly);
    EXPECT_EQ(grid.CellAt(2, 2)->GetFormat(), grid.BodyTemplate().GetFormat());

    // Text too long for the slot, or outside Latin-1, moves the cell into an object as well.
    const QString longText = "a heading longer than the slot holds";
    grid.SetCellText(1, 1, longText);
    EXPECT_NE(grid.SlotAt(1, 1)->Object(), nullptr);
    EXPECT_EQ(grid.GetItemText(1, 1), longText);
    grid.SetCellText(1, 2, QString::fromUtf8("\xce\xbb nm"));
    EXPECT_NE(grid.SlotAt(1, 2)->Object(), nullptr);
    EXPECT_EQ(grid.GetItemText(1, 2), QString::fromUtf8("\xce\xbb nm"));
    // The fixed cells carry their fixed bits in place.
    EXPECT_EQ(grid.CellState(0, 2) & 0x70, GridStateFixed | GridStateFixedRow);
    EXPECT_EQ(grid.SlotAt(0, 2)->Object(), nullptr);
}

TEST(GridCellStore, SelectingMillionsOfCellsAndCopyingPartOfThem) {
    CGridCtrl grid;
    grid.SetRowCount(16385);
    grid.SetColumnCount(257);
    grid.SetFixedRowCount(1);
    for (int r = 1; r <= 3; ++r)
        for (int c = 0; c < 3; ++c) grid.SetCellLatin1(r, c, std::to_string(r * 10 + c));
    grid.SelectAllCells();
    EXPECT_EQ(grid.SelectedCount(), 16384 * 257);
    EXPECT_EQ(grid.SelectedCellSpan(), (CellSpan{1, 0, 16384, 256}));
    EXPECT_TRUE(grid.IsCellSelected(16384, 256));
    grid.SetSelectedRange(1, 0, 2, 1);
    EXPECT_EQ(grid.SelectedCount(), 4);
    EXPECT_FALSE(grid.IsCellSelected(16384, 256));
    std::unique_ptr<QMimeData> copied(grid.MakeClipboardData());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text().toStdString(), "10\t11\n20\t21");
}

TEST(GridCellStore, LongColumnsSortWithoutDeepRecursionAndEqualRowsKeepTheirOrder) {
    constexpr int kRows = 200000;
    CGridCtrl grid;
    grid.SetRowCount(kRows + 1);
    grid.SetColumnCount(2);
    grid.SetFixedRowCount(1);
    // One key for every row: the worst case of a recursive quicksort.
    for (int r = 1; r <= kRows; ++r) {
        grid.SetCellLatin1(r, 0, "7");
        grid.SetCellLatin1(r, 1, std::to_string(r));
    }
    grid.SetCellLatin1(kRows, 0, "1");
    ASSERT_TRUE(grid.SortItems(CGridCtrl::CompareNumbers, 0, true));
    EXPECT_EQ(grid.GetItemText(1, 0).toStdString(), "1");
    EXPECT_EQ(grid.GetItemText(1, 1).toStdString(), std::to_string(kRows));
    EXPECT_EQ(grid.GetItemText(2, 1).toStdString(), "1");
    EXPECT_EQ(grid.GetItemText(kRows, 1).toStdString(), std::to_string(kRows - 1));
}

}  // namespace
