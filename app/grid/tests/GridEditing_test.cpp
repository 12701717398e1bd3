// Editing a cell in place: how the edit starts, the keys that end it, and how the grid keeps, validates or
// reverts the new text with its owner's answers.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "GridTestSupport.h"

namespace {

using gridtest::Click;
using gridtest::Key;
using gridtest::MakeGrid;
using gridtest::Owner;

// Gives the mouse tests a point well inside the cell. A cell without a rectangle is reported as a
// failure but does not stop the caller.
QPoint CentreOf(CGridCtrl& grid, int row, int col) {
    GridRect rect;
    EXPECT_TRUE(grid.CellRect(row, col, rect));
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

// Looks for the editor among the viewport's children. The visibility check passes over an editor
// that is hidden but not yet destroyed; null means that no edit is open.
QLineEdit* OpenEdit(CGridCtrl& grid) {
    for (QLineEdit* edit : grid.viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible()) return edit;
    return nullptr;
}

// Two steps are needed because processEvents leaves deferred deletions pending when no event loop
// is running. The second call carries them out, so an editor closed with deleteLater is really
// gone.
void Settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class GridEdit : public ::testing::Test {
  protected:
    // Every test starts with the focus on (3,2), whose text is "3,2", an owner that records
    // notices, and no modified marks.
    void SetUp() override {
        grid = MakeGrid(8, 5, 1, 1, 400, 300);
        owner.Attach(*grid);
        grid->SetModified(false);
        grid->SetFocusCell(3, 2);
    }
    // Sends the character with key code 0, so only the text can start the edit. Returns the
    // editor, or null when the grid refused to open one.
    QLineEdit* Type(const QString& ch) {
        Key(*grid, 0, Qt::NoModifier, ch);
        return OpenEdit(*grid);
    }
    std::unique_ptr<CGridCtrl> grid;
    Owner owner;
};

TEST_F(GridEdit, TypedCharacterReplacesTheTextAndEnterKeepsIt) {
    QLineEdit* edit = Type("7");
    ASSERT_NE(edit, nullptr);
    // The typed character replaces "3,2" and does not extend it. The 5 then goes to the editor
    // itself, which makes "75".
    EXPECT_EQ(edit->text(), "7");
    Key(*edit, Qt::Key_5, Qt::NoModifier, "5");
    Key(*edit, Qt::Key_Return, Qt::NoModifier, "\r");
    Settle();
    EXPECT_EQ(OpenEdit(*grid), nullptr);
    EXPECT_EQ(grid->GetItemText(3, 2), "75");
    EXPECT_TRUE(grid->CellAt(3, 2)->IsModified());
    EXPECT_TRUE(grid->IsModified());
    EXPECT_FALSE(grid->IsCellInEdit(3, 2));
    EXPECT_EQ(owner.Count(GridNotifyBeginEdit), 1);
    EXPECT_EQ(owner.Count(GridNotifyEndEdit), 1);
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{3, 2})) << "Enter does not move";
}

TEST_F(GridEdit, EscapeRestoresTheTextAndMarksNothing) {
    QLineEdit* edit = Type("x");
    ASSERT_NE(edit, nullptr);
    Key(*edit, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    Settle();
    EXPECT_EQ(grid->GetItemText(3, 2), "3,2");
    EXPECT_FALSE(grid->CellAt(3, 2)->IsModified());
    EXPECT_FALSE(grid->IsModified());
    // Escape drops the edit without asking the owner, so there is no end notice to refuse.
    EXPECT_EQ(owner.Count(GridNotifyEndEdit), 0);
}

TEST_F(GridEdit, BackspaceDeletesTheLastCharacter) {
    QLineEdit* edit = Type("\b");
    ASSERT_NE(edit, nullptr);
    // Backspace starts the edit from the old text, unlike other typed characters: "3,2" loses its
    // last character and "3," remains.
    EXPECT_EQ(edit->text(), "3,");
}

TEST_F(GridEdit, ClickOnTheFocusCellEditsOnReleaseWithCaretAtTheEnd) {
    const QPoint point = CentreOf(*grid, 3, 2);
    // Press and release are sent separately because the press alone must not open the editor.
    gridtest::Mouse(*grid, QEvent::MouseButtonPress, point);
    EXPECT_EQ(OpenEdit(*grid), nullptr) << "the edit waits for the release";
    gridtest::Mouse(*grid, QEvent::MouseButtonRelease, point);
    QLineEdit* edit = OpenEdit(*grid);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "3,2");
    // Position 3 is the end of the three characters "3,2". With nothing selected, the next typed
    // character is added and the old text stays.
    EXPECT_EQ(edit->cursorPosition(), 3);
    EXPECT_FALSE(edit->hasSelectedText());
}

TEST_F(GridEdit, CtrlClickOnASelectedFocusCellDeselectsInsteadOfEditing) {
    // The cell has to be selected as well as focused, so that the control click has something to
    // switch off.
    grid->SetSelectedRange(3, 2, 3, 2);
    Click(*grid, CentreOf(*grid, 3, 2), Qt::ControlModifier);
    EXPECT_EQ(OpenEdit(*grid), nullptr);
    EXPECT_FALSE(grid->IsCellSelected(3, 2));
}

// How an edit was started decides what the arrow keys do. After typing, Right stores the text,
// moves the focus and opens the next cell. After a mouse start, Right only moves the caret, and
// Ctrl+Right is needed to leave the cell.
TEST_F(GridEdit, ArrowEndsATypedEditAndMovesOnButMovesTheCaretInAMouseEdit) {
    QLineEdit* edit = Type("9");
    ASSERT_NE(edit, nullptr);
    Key(*edit, Qt::Key_Right);
    Settle();
    EXPECT_EQ(grid->GetItemText(3, 2), "9");
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{3, 3}));
    QLineEdit* next = OpenEdit(*grid);
    ASSERT_NE(next, nullptr) << "the next cell opens";
    EXPECT_TRUE(grid->IsCellInEdit(3, 3));
    // Closes the editor that the arrow key opened, so the mouse edit below starts from a clean
    // state.
    Key(*next, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    Settle();

    // Passing VK_LBUTTON as the starting key makes this count as a mouse edit.
    grid->OnEditCell(3, 3, QPoint(0, 0), VK_LBUTTON);
    QLineEdit* mouseEdit = OpenEdit(*grid);
    ASSERT_NE(mouseEdit, nullptr);
    // From the start of the text, Right has room to move the caret from 0 to 1 inside the same
    // editor.
    mouseEdit->setCursorPosition(0);
    Key(*mouseEdit, Qt::Key_Right);
    EXPECT_EQ(OpenEdit(*grid), mouseEdit);
    EXPECT_EQ(mouseEdit->cursorPosition(), 1);
    Key(*mouseEdit, Qt::Key_Right, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(grid->GetFocusCell(), (CellPos{3, 4}));
}

TEST_F(GridEdit, TabEndsTheEditAndOpensTheNextCell) {
    QLineEdit* edit = Type("a");
    ASSERT_NE(edit, nullptr);
    Key(*edit, Qt::Key_Tab, Qt::NoModifier, "\t");
    Settle();
    EXPECT_EQ(grid->GetItemText(3, 2), "a");
    EXPECT_TRUE(grid->IsCellInEdit(3, 3));
}

TEST_F(GridEdit, OwnerRefusingTheStartOpensNothing) {
    // An answer of -1 to the begin notice stops the edit before any editor is made, so Type
    // returns null.
    owner.beginEditAnswer = -1;
    EXPECT_EQ(Type("7"), nullptr);
    EXPECT_EQ(grid->GetItemText(3, 2), "3,2");
}

TEST_F(GridEdit, OwnerRefusingTheChangeRestoresTheText) {
    // Here the edit opens as usual and -1 answers the end notice, so the new text is turned down
    // only after Enter.
    owner.endEditAnswer = -1;
    QLineEdit* edit = Type("7");
    ASSERT_NE(edit, nullptr);
    Key(*edit, Qt::Key_Return, Qt::NoModifier, "\r");
    Settle();
    EXPECT_EQ(grid->GetItemText(3, 2), "3,2");
    EXPECT_FALSE(grid->CellAt(3, 2)->IsModified());
    EXPECT_FALSE(grid->IsCellInEdit(3, 2));
}

// Refuses every text that contains an x, which gives the validation test one refused and one
// accepted input.
class PickyCell : public CGridCell {
  public:
    bool CheckEdit(const QString& text) override { return !text.contains('x'); }
};

TEST(GridEditValidation, CellRefusingTheTextRestoresIt) {
    CGridCtrl grid;
    // The cell class is set before the rows and columns, so that the cells are made by this
    // factory.
    grid.SetCellClass([] { return std::make_unique<PickyCell>(); });
    grid.SetRowCount(3);
    grid.SetColumnCount(3);
    grid.SetCellText(1, 1, "old");
    // Calls the end of the edit directly, without an editor. "bad x" fails the cell's own check
    // and "old" stays; "good" passes.
    grid.OnEndEditCell(1, 1, "bad x");
    EXPECT_EQ(grid.GetItemText(1, 1), "old");
    grid.OnEndEditCell(1, 1, "good");
    EXPECT_EQ(grid.GetItemText(1, 1), "good");
}

TEST_F(GridEdit, UnchangedTextSendsNoEndEditAndMarksNothing) {
    grid->OnEditCell(3, 2, QPoint(0, 0), VK_LBUTTON);
    QLineEdit* edit = OpenEdit(*grid);
    ASSERT_NE(edit, nullptr);
    // Enter on unchanged text counts as no change: the owner is not asked and the cell gets no
    // mark.
    Key(*edit, Qt::Key_Return, Qt::NoModifier, "\r");
    Settle();
    EXPECT_EQ(owner.Count(GridNotifyEndEdit), 0);
    EXPECT_FALSE(grid->CellAt(3, 2)->IsModified());
}

TEST_F(GridEdit, ReadOnlyCellsAndReadOnlyGridsDoNotEdit) {
    grid->SetCellState(3, 2, grid->CellState(3, 2) | GridStateReadOnly);
    EXPECT_EQ(Type("7"), nullptr);
    // Cell (4,2) is not read-only itself, so the second refusal can only come from the grid's own
    // setting. In both cases the owner must not even get a begin notice.
    grid->SetFocusCell(4, 2);
    grid->SetEditable(false);
    EXPECT_EQ(Type("7"), nullptr);
    EXPECT_EQ(owner.Count(GridNotifyBeginEdit), 0);
}

TEST_F(GridEdit, TypingWidensTheEditUpToTheClientEdgeOnly) {
    // Column 4 is the last one, so the editor can grow no further than the edge of the viewport.
    grid->SetFocusCell(3, 4);
    QLineEdit* edit = Type("w");
    ASSERT_NE(edit, nullptr);
    const int startWidth = edit->width();
    for (int i = 0; i < 60; ++i) Key(*edit, Qt::Key_W, Qt::NoModifier, "W");
    EXPECT_GT(edit->width(), startWidth);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to compare it with the
    // width.
    EXPECT_EQ(edit->geometry().right() + 1, grid->viewport()->width());
}

TEST_F(GridEdit, EditingTheSortedColumnClearsTheSortMark) {
    grid->SortItems(2, true);
    ASSERT_EQ(grid->GetSortColumn(), 2);
    // Sorting clears the focus cell, and typing needs one, so the focus set up by the fixture has
    // to be set again.
    grid->SetFocusCell(3, 2);
    QLineEdit* edit = Type("1");
    ASSERT_NE(edit, nullptr);
    Key(*edit, Qt::Key_Return, Qt::NoModifier, "\r");
    Settle();
    EXPECT_EQ(grid->GetSortColumn(), -1);
}

TEST_F(GridEdit, ClearingTheGridWideFlagClearsEveryCellMark) {
    grid->OnEndEditCell(2, 2, "a");
    grid->OnEndEditCell(4, 3, "b");
    ASSERT_TRUE(grid->CellAt(2, 2)->IsModified());
    // Row and column -1 address the whole grid, so one call clears the grid's flag and the marks
    // of both edited cells.
    grid->SetModified(false, -1, -1);
    EXPECT_FALSE(grid->CellAt(2, 2)->IsModified());
    EXPECT_FALSE(grid->CellAt(4, 3)->IsModified());
    EXPECT_FALSE(grid->IsModified());
}

TEST_F(GridEdit, DoubleClickOnABodyCellEdits) {
    const QPoint point = CentreOf(*grid, 5, 3);
    // The first click moves the focus to (5,3), as it would in a real double click, where a single
    // click comes first.
    Click(*grid, point);
    gridtest::Mouse(*grid, QEvent::MouseButtonDblClick, point);
    ASSERT_NE(OpenEdit(*grid), nullptr);
    EXPECT_TRUE(grid->IsCellInEdit(5, 3));
    EXPECT_EQ(owner.Count(GridNotifyDoubleClick), 1);
}

TEST_F(GridEdit, RowsGoingAwayUnderAnOpenEditAreSafe) {
    QLineEdit* edit = Type("7");
    ASSERT_NE(edit, nullptr);
    // Only rows 0 and 1 remain, so the row being edited is gone while its editor is open. Settle
    // then runs the events and the deletion still pending for that editor.
    grid->SetRowCount(2);
    Settle();
    EXPECT_EQ(OpenEdit(*grid), nullptr);
    EXPECT_EQ(grid->GetRowCount(), 2);
}

TEST_F(GridEdit, ScrollingEndsTheEdit) {
    QLineEdit* edit = Type("q");
    ASSERT_NE(edit, nullptr);
    grid->OnVScroll(SB_LINEDOWN);
    Settle();
    EXPECT_EQ(OpenEdit(*grid), nullptr);
    // Scrolling ends the edit like Enter and not like Escape: the typed text is kept.
    EXPECT_EQ(grid->GetItemText(3, 2), "q");
}

}  // namespace

namespace {

TEST(GridEditF2, F2EditsTheTextAsItIs) {
    auto grid = MakeGrid(6, 4, 1, 1);
    grid->SetFocusCell(2, 2);
    Key(*grid, Qt::Key_F2);
    QLineEdit* edit = OpenEdit(*grid);
    ASSERT_NE(edit, nullptr);
    // F2 keeps the old text and puts the caret at its end, where a typed character would have
    // replaced it.
    EXPECT_EQ(edit->text(), "2,2");
    EXPECT_EQ(edit->cursorPosition(), 3);
}

}  // namespace

namespace {

// The default button would accept the dialog if Enter got past the grid, and Escape would reject
// it. Rejecting also gives result 0, so only the visibility check can catch a stray Escape.
TEST(GridInDialog, EnterAndEscapeStayWithTheGridAndItsEdit) {
    QDialog dialog;
    QVBoxLayout layout(&dialog);
    auto* grid = new CGridCtrl(5, 4, 1, 1);
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // The layout makes the dialog the parent of the grid and the button, and the dialog deletes
    // them.
    layout.addWidget(grid);
    layout.addWidget(ok);
    dialog.show();
    QApplication::processEvents();
    grid->SetFocusCell(2, 2);
    Key(*grid, Qt::Key_Return, Qt::NoModifier, "\r");
    QLineEdit* edit = OpenEdit(*grid);
    ASSERT_NE(edit, nullptr) << "Enter opens the cell";
    Key(*edit, Qt::Key_Return, Qt::NoModifier, "\r");
    // The editor gets one more key after Enter has ended the edit. Settle must therefore come
    // after these keys, since it could destroy the editor that the pointer refers to.
    Key(*edit, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    Key(*grid, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    Settle();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
}

TEST(GridInDialog, DestroyingTheGridWithAnOpenEditIsSafe) {
    auto grid = MakeGrid(5, 4, 1, 1);
    grid->SetFocusCell(2, 2);
    Key(*grid, Qt::Key_7, Qt::NoModifier, "7");
    ASSERT_NE(OpenEdit(*grid), nullptr);
    grid.reset();
    // Runs whatever is still queued after the grid is gone, so a late event for the grid or its
    // editor would show up here.
    Settle();
}

}  // namespace
