// The focus cell, the selected cells and the keyboard of the grid.
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTimerEvent>
#include <algorithm>

#include "GridCtrl.h"

namespace {

// Maps a Qt key to the VK code that OnKeyDown switches on. A key with no counterpart gives 0, and
// keyPressEvent then skips OnKeyDown. Tab and Backtab share VK_TAB, so only the Shift modifier
// tells them apart afterwards.
UINT VirtualKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_F2:
            return VK_F2;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Backspace:
            return VK_BACK;
        default:
            break;
    }
    // Qt numbers these keys by their ASCII codes, so Key_C arrives as 'C' and matches the letter
    // cases in OnKeyDown unchanged.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<UINT>(qtKey);
    return 0;
}

}  // namespace

// Moves the focus and returns the cell that had it before, also when the request is refused. (-1,
// -1) takes the focus away.
CellPos CGridCtrl::SetFocusCell(int row, int col) {
    const CellPos previous = m_focusCell;
    if (row == previous.row && col == previous.col) return previous;
    if (row < -1 || col < -1) return previous;
    // A request for a heading lands on the nearest body cell: with one header row, row 0 becomes
    // row 1. -1 is left alone because it means no focus.
    if (row != -1) row = std::max(row, m_headerRowCount);
    if (col != -1) col = std::max(col, m_headerColumnCount);
    const CellPos next{row, col};
    // A focus outside the grid would be a cell nobody can draw, edit or move from.
    if (!(row == -1 && col == -1) && !IsInside(next)) return previous;
    // Clamping can lead back to the current cell, as when row 0 is asked for while the focus is in
    // row 1 below a single header row.
    if (next == previous) return previous;
    // Stored before any drawing, so the redraws of both cells below already work with the new
    // focus.
    m_focusCell = next;

    // An owner-data grid has no stored state to change; there the redraw alone shows the move.
    auto mark = [&](CellPos cell, bool focused) {
        if (!m_ownerData) {
            if (CGridCellBase* stored = CellAt(cell.row, cell.col)) {
                const UINT state = stored->GetState();
                stored->SetState(focused ? (state | GridStateFocused) : (state & ~GridStateFocused));
            }
        }
        DrawCellNow(cell.row, cell.col);
    };
    // Redraws only the headings that differ between the two cells. A move from (2, 3) to (2, 5)
    // redraws the headings of columns 3 and 5 and leaves the row heading alone.
    auto redrawHeadings = [&](CellPos cell, CellPos other) {
        if (!m_headersFollowFocus) return;
        if (cell.col != other.col)
            for (int r = 0; r < m_headerRowCount; ++r) DrawCellNow(r, cell.col);
        if (cell.row != other.row)
            for (int c = 0; c < m_headerColumnCount; ++c) DrawCellNow(cell.row, c);
    };
    if (IsInside(previous)) {
        mark(previous, false);
        redrawHeadings(previous, next);
    }
    if (IsInside(next)) {
        mark(next, true);
        redrawHeadings(next, previous);
    }
    return previous;
}

// With select true the range replaces the selection: old cells are unmarked, the kept ones come
// back and the range is added. With select false the cells of the range are unmarked and the rest
// stay. Negative bounds with select true just clear.
void CGridCtrl::SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool redrawNow,
                                 bool select) {
    (void)redrawNow;  // cells are repainted with the next paint event either way
    if (!m_canSelect) return;
    // Negative bounds must stay negative, since they stand for no range. Clamping them to the
    // first body cell would turn a clearing call into a selection.
    if (minRow >= 0) minRow = std::max(minRow, m_headerRowCount);
    if (maxRow >= 0) maxRow = std::max(maxRow, m_headerRowCount);
    if (minCol >= 0) minCol = std::max(minCol, m_headerColumnCount);
    if (maxCol >= 0) maxCol = std::max(maxCol, m_headerColumnCount);
    bool changed = false;

    // Stored cells keep their other state bits, such as read-only. An owner-data cell gets the
    // selected bit or 0 alone. m_selection is not written here but follows from SetCellState.
    auto mark = [&](int row, int col, bool on) {
        UINT state = on ? GridStateSelected : 0;
        if (!m_ownerData) {
            const UINT current = CellState(row, col);
            state = on ? (current | GridStateSelected) : (current & ~GridStateSelected);
        }
        SetCellState(row, col, state);
        changed = true;
    };

    if (select) {
        // Walks a copy, because each unmarked cell changes m_selection during the walk.
        const GridSelectionSet previous = m_selection;
        previous.ForEach([&](CellPos cell) {
            // A selected position can lie outside the grid once the grid has become smaller. It
            // has no cell to update, so its bit is dropped directly.
            if (IsInside(cell))
                mark(cell.row, cell.col, false);
            else
                m_selection.Set(cell.row, cell.col, false);
        });
        // Kept cells return only alongside a real range, and not where a single row may be
        // selected, as they would add further rows to it.
        if (!(m_rowPick && m_oneRowOnly) && minRow >= 0 && minCol >= 0 && maxRow >= 0 && maxCol >= 0) {
            m_keptSelection.ForEach([&](CellPos cell) {
                if (IsInside(cell)) mark(cell.row, cell.col, true);
            });
        }
    }
    // A range that fails this test marks nothing, but the clearing above still stands.
    if (IsInside(CellSpan{minRow, minCol, maxRow, maxCol})) {
        for (int row = minRow; row <= maxRow; ++row) {
            for (int col = minCol; col <= maxCol; ++col) {
                // Kept cells inside the range are already marked and are skipped, so only cells
                // that really change go through SetCellState.
                const bool selected = m_selection.Contains(row, col);
                if (select != selected) mark(row, col, select);
            }
        }
    }
    if (changed) Refresh();
}

void CGridCtrl::SelectAllCells() {
    SetSelectedRange(m_headerRowCount, m_headerColumnCount, m_rowCount - 1, m_columnCount - 1, false, true);
}

// Selects whole body columns from the anchor to the cell, in either direction: anchor column 5 and
// cell column 2 give columns 2 to 5. A cell in the header columns leaves the selection as it is.
void CGridCtrl::SelectColumns(CellPos cell, bool redrawNow, bool select) {
    if (!IsInside(cell) || cell.col < m_headerColumnCount) return;
    const int first = m_oneColumnOnly ? cell.col : std::min(m_anchorCell.col, cell.col);
    const int last = m_oneColumnOnly ? cell.col : std::max(m_anchorCell.col, cell.col);
    SetSelectedRange(m_headerRowCount, first, m_rowCount - 1, last, redrawNow, select);
}

void CGridCtrl::SelectRows(CellPos cell, bool redrawNow, bool select) {
    if (!IsInside(cell) || cell.row < m_headerRowCount) return;
    // The one-row limit counts only when rows are picked whole; otherwise the rows from the anchor
    // to the cell are taken.
    const bool single = m_rowPick && m_oneRowOnly;
    const int first = single ? cell.row : std::min(m_anchorCell.row, cell.row);
    const int last = single ? cell.row : std::max(m_anchorCell.row, cell.row);
    SetSelectedRange(first, m_headerColumnCount, last, m_columnCount - 1, redrawNow, select);
}

// The anchor and the cell are opposite corners in any order: anchor (5, 2) and cell (3, 4) give
// rows 3 to 5 and columns 2 to 4. A fixed cell is ignored, so a drag across the headings keeps the
// last range.
void CGridCtrl::SelectCells(CellPos cell, bool redrawNow, bool select) {
    if (!IsInside(cell) || IsFixedCell(cell.row, cell.col)) return;
    SetSelectedRange(std::min(m_anchorCell.row, cell.row), std::min(m_anchorCell.col, cell.col),
                     std::max(m_anchorCell.row, cell.row), std::max(m_anchorCell.col, cell.col), redrawNow,
                     select);
}

// Extends the selection to the cell in the way m_dragMode says; mode 0 means no drag and selects
// nothing. OnKeyDown sets the mode briefly to use the same path.
void CGridCtrl::OnSelecting(CellPos cell) {
    if (!m_canSelect) return;
    switch (m_dragMode) {
        case 1:
            SelectAllCells();
            break;
        case 2:
            SelectColumns(cell, false, true);
            break;
        case 3:
            SelectRows(cell, false, true);
            break;
        case 4:
            SelectCells(cell, false, true);
            break;
        default:
            break;
    }
}

// With nothing selected the minimums are the row and column counts and the maximums -1, so a loop
// from minimum to maximum does not run.
CellSpan CGridCtrl::SelectedCellSpan() const {
    return m_selection.Bounds(m_rowCount, m_columnCount);
}

void CGridCtrl::ResetSelectedRange() {
    // Cleared as well, or the next range selected would bring the kept cells back.
    m_keptSelection.Clear();
    SetSelectedRange(-1, -1, -1, -1, false, true);
    SetFocusCell(-1, -1);
}

void CGridCtrl::OnEditSelectAll() {
    NotifyOwner(m_pressCell.row, m_pressCell.col, GridNotifySelChanging);
    SelectAllCells();
    NotifyOwner(m_focusCell.row, m_focusCell.col, GridNotifySelChanged);
}

void CGridCtrl::OnUpdateEditSelectAll(ui::CCmdUI& state) {
    state.Enable(m_canSelect);
}

// --- Keyboard ---

void CGridCtrl::keyPressEvent(QKeyEvent* event) {
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // Backtab becomes VK_TAB, so Shift has to be set for OnKeyDown to move backwards.
    if (event->key() == Qt::Key_Backtab) modifiers |= Qt::ShiftModifier;
    // One press can reach both handlers, the key first. Enter does nothing in OnKeyDown and starts
    // the edit through OnChar.
    if (const UINT key = VirtualKey(event->key())) OnKeyDown(key, modifiers);
    const QString text = event->text();
    if (!text.isEmpty()) {
        const UINT ch = text.at(0).unicode();
        // Control codes other than these four, and 127, are not typed text and must not start an
        // edit.
        if ((ch >= 32 && ch != 127) || ch == VK_BACK || ch == VK_TAB || ch == VK_RETURN || ch == VK_ESCAPE)
            OnChar(ch, modifiers);
    }
    event->accept();
}

void CGridCtrl::inputMethodEvent(QInputMethodEvent* event) {
    // A character composed by an input method starts an edit like a typed one; Tab has no meaning here.
    const QString text = event->commitString();
    // The event carries no modifiers, so the current ones are asked of the application. The other
    // conditions match those of OnChar.
    if (!text.isEmpty() && !(QGuiApplication::keyboardModifiers() & Qt::ControlModifier) && m_dragMode == 0 &&
        text.at(0).unicode() != VK_ESCAPE)
        OnEditCell(m_focusCell.row, m_focusCell.col, QPoint(-1, -1), text.at(0).unicode());
    event->accept();
}

// Runs clipboard keys first, then works out the target cell, then moves selection and focus, and
// scrolls last. Called for key presses and by OnTimer during a drag. Without a focus cell it does
// nothing.
void CGridCtrl::OnKeyDown(UINT key, Qt::KeyboardModifiers modifiers) {
    if (!IsInside(m_focusCell)) return;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (ctrl) {
        switch (key) {
            case VK_INSERT:
            case 'C':
                OnEditCopy();
                break;
            case 'A':
                OnEditSelectAll();
                break;
            case 'V':
                OnEditPaste();
                break;
            case 'X':
                OnEditCut();
                break;
            default:
                break;
        }
    }
    if (shift && key == VK_INSERT) {
        OnEditPaste();
        return;
    }
    if (!IsInside(m_focusCell)) return;  // a paste or cut may have cleared it

    // The switch only changes this copy. If it still equals the focus afterwards, as at the edge
    // of the grid, selection and focus stay untouched.
    CellPos next = m_focusCell;
    bool wrapped = false;
    const int lastRow = m_rowCount - 1;
    const int lastCol = m_columnCount - 1;
    switch (key) {
        case VK_RIGHT:
        case VK_TAB:
            if (key == VK_TAB && shift) {
                int col = next.col - 1;
                while (col >= m_headerColumnCount && m_columnWidths[col] == 0) --col;
                if (col >= m_headerColumnCount) {
                    next.col = col;
                } else if (next.row - 1 >= m_headerRowCount) {
                    // Shift+Tab from the first column goes to the last column with a width in the
                    // row above: with one header column and five columns in all, (3, 1) leads to
                    // (2, 4). In the first body row it stays put.
                    --next.row;
                    next.col = lastCol;
                    while (next.col > m_headerColumnCount && m_columnWidths[next.col] == 0) --next.col;
                    wrapped = true;
                }
            } else {
                int col = next.col + 1;
                while (col <= lastCol && m_columnWidths[col] == 0) ++col;
                if (col <= lastCol) {
                    next.col = col;
                } else if (key == VK_TAB && next.row < lastRow) {
                    ++next.row;
                    next.col = m_headerColumnCount;
                    while (next.col < lastCol && m_columnWidths[next.col] == 0) ++next.col;
                    wrapped = true;
                }
            }
            break;
        case VK_LEFT: {
            int col = next.col - 1;
            while (col >= m_headerColumnCount && m_columnWidths[col] == 0) --col;
            if (col >= m_headerColumnCount) next.col = col;
            break;
        }
        case VK_DOWN: {
            int row = next.row + 1;
            while (row <= lastRow && m_rowHeights[row] == 0) ++row;
            if (row <= lastRow) next.row = row;
            break;
        }
        case VK_UP: {
            int row = next.row - 1;
            while (row >= m_headerRowCount && m_rowHeights[row] == 0) --row;
            if (row >= m_headerRowCount) next.row = row;
            break;
        }
        case VK_PRIOR: {
            const int before = FirstScrolledCell().row;
            OnVScroll(SB_PAGEUP);
            const int after = FirstScrolledCell().row;
            // The focus moves by as many rows as the view did: if the first row goes from 40 to
            // 20, a focus in row 45 goes to 25. A view that did not move is at its top, so the
            // first body row is taken.
            next.row =
                before == after ? m_headerRowCount : std::max(m_headerRowCount, next.row - (before - after));
            break;
        }
        case VK_NEXT: {
            const int before = FirstScrolledCell().row;
            OnVScroll(SB_PAGEDOWN);
            const int after = FirstScrolledCell().row;
            next.row = before == after ? lastRow : std::min(lastRow, next.row + (after - before));
            break;
        }
        // Goes to the first column with a width, and with Ctrl to the top row too. Rows of zero
        // height are skipped downwards, as row 0 of the body may be hidden.
        case VK_HOME:
            if (ctrl) {
                OnVScroll(SB_TOP);
                next.row = m_headerRowCount;
            }
            OnHScroll(SB_LEFT);
            next.col = m_headerColumnCount;
            while (next.col < lastCol && m_columnWidths[next.col] == 0) ++next.col;
            while (next.row < lastRow && m_rowHeights[next.row] == 0) ++next.row;
            break;
        case VK_END:
            if (ctrl) {
                OnVScroll(SB_BOTTOM);
                next.row = lastRow;
            }
            OnHScroll(SB_RIGHT);
            next.col = lastCol;
            while (next.col > m_headerColumnCount && m_columnWidths[next.col] == 0) --next.col;
            while (next.row > m_headerRowCount && m_rowHeights[next.row] == 0) --next.row;
            break;
        case VK_DELETE:
            ReplaceCellText(next.row, next.col, QString());
            break;
        case VK_F2:
            // F2's key code is also the character 'q': passed on as the starting key it would replace the
            // text with a typed q. It edits the text as it is, as Enter does.
            OnEditCell(next.row, next.col, QPoint(-1, -1), VK_RETURN);
            break;
        default:
            return;
    }
    if (next == m_focusCell) return;

    // During a mouse drag the selection is left to OnTimer's own OnSelecting calls, and only the
    // focus moves here. Otherwise a drag mode is borrowed for one call.
    if (m_dragMode == 0) {
        m_keptSelection.Clear();
        m_dragMode = m_rowPick ? 3 : 4;
        // Shift keeps the anchor, so the range grows from it. Shift+Tab only means backwards, so
        // Tab moves the anchor in both directions.
        if (!shift || key == VK_TAB) m_anchorCell = next;
        OnSelecting(next);
        // Must return to 0, or OnChar would take the grid to be in a drag and refuse to start an
        // edit.
        m_dragMode = 0;
    }
    SetFocusCell(next);

    if (!IsCellVisible(next)) {
        switch (key) {
            case VK_TAB:
                if (shift) {
                    // Wrapping backwards lands at the right end of the row above, so the view goes
                    // up a line and fully to the right. Wrapping forwards does the opposite.
                    if (wrapped) {
                        OnVScroll(SB_LINEUP);
                        SetScrollPos32(SB_HORZ, m_horzRange);
                    } else {
                        OnHScroll(SB_LINELEFT);
                    }
                } else if (wrapped) {
                    OnVScroll(SB_LINEDOWN);
                    SetScrollPos32(SB_HORZ, 0);
                } else {
                    OnHScroll(SB_LINERIGHT);
                }
                break;
            case VK_LEFT:
                OnHScroll(SB_LINELEFT);
                break;
            case VK_RIGHT:
                OnHScroll(SB_LINERIGHT);
                break;
            case VK_UP:
                OnVScroll(SB_LINEUP);
                break;
            case VK_DOWN:
                OnVScroll(SB_LINEDOWN);
                break;
            default:
                break;
        }
        EnsureVisible(next);
        Refresh();
    }
    EnsureVisible(next);
}

// Starts an edit with the typed character. Tab is refused only when m_tabMoves is set, as
// OnKeyDown has then already used it to move.
void CGridCtrl::OnChar(UINT ch, Qt::KeyboardModifiers modifiers) {
    if ((modifiers & Qt::ControlModifier) || m_dragMode != 0 || ch == VK_ESCAPE ||
        (ch == VK_TAB && m_tabMoves))
        return;
    OnEditCell(m_focusCell.row, m_focusCell.col, QPoint(-1, -1), ch);
}

// --- Auto-scroll while a mouse selection is dragged outside the cells ---

void CGridCtrl::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_scrollTimer.timerId())
        OnTimer();
    else
        QAbstractScrollArea::timerEvent(event);
}

void CGridCtrl::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Another window or a popup takes the mouse: the release will not come here, so the drag ends now.
    if (m_leftDown &&
        (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)) {
        // All three go together: the timer stops, OnTimer finds no button down, and mode 0 lets
        // the keyboard select and edit again.
        StopScrollTimer();
        m_leftDown = false;
        m_dragMode = 0;
    }
}

// Each tick moves the focus one step towards the pointer through OnKeyDown, then extends the
// selection to the cell at the nearest edge.
void CGridCtrl::OnTimer() {
    if (!m_leftDown) return;
    const QPoint point = m_lastPoint;
    const GridRect client = ClientRect();
    const int fixedHeight = HeaderRowsHeight();
    const int fixedWidth = HeaderColumnsWidth();
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    int x = point.x();
    int y = point.y();
    if (y > client.bottom) {
        OnKeyDown(VK_DOWN, modifiers);
        y = client.bottom;
        OnSelecting(GetCellFromPt(QPoint(std::clamp(x, client.left, client.right), y)));
    } else if (y < fixedHeight) {
        OnKeyDown(VK_UP, modifiers);
        // Just inside the body: with headings 20 high, a pointer at 5 is taken as 21. A point on
        // the headings would give a fixed cell, which SelectCells ignores.
        y = fixedHeight + 1;
        OnSelecting(GetCellFromPt(QPoint(std::clamp(x, client.left, client.right), y)));
    }
    // Tested apart from the vertical case, so a pointer beyond a corner scrolls both ways, with y
    // already corrected.
    if (x > client.right) {
        OnKeyDown(VK_RIGHT, modifiers);
        x = client.right;
        OnSelecting(GetCellFromPt(QPoint(x, std::clamp(y, client.top, client.bottom))));
    } else if (x < fixedWidth) {
        OnKeyDown(VK_LEFT, modifiers);
        x = fixedWidth + 1;
        OnSelecting(GetCellFromPt(QPoint(x, std::clamp(y, client.top, client.bottom))));
    }
}
