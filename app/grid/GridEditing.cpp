// Editing a cell: whether it may be edited, the owner's permission, the in-place edit over the cell, and
// taking the finished text back with validation and the owner's second word.
#include "GridCtrl.h"

// Carries a cell edit from permission to stored text. OnEditCell screens the request, asks the
// owner and has the cell open its edit with the rectangle and starting key. The finished text
// comes back through OnEndInPlaceEdit to OnEndEditCell, which stores it or puts the old text back.
// A Tab or navigation key that ended the edit is then replayed, and editing resumes at the focus
// cell.
bool CGridCtrl::IsCellEditable(int row, int col) {
    if (!m_canEdit || !IsInside(row, col)) return false;
    return !(CellState(row, col) & GridStateReadOnly);
}

void CGridCtrl::OnEditCell(int row, int col, QPoint point, UINT key) {
    if (!IsInside(row, col) || !IsCellEditable(row, col)) return;
    // Scrolling comes first because the rectangle handed to the edit depends on where the cell now
    // lies.
    EnsureVisible(row, col);
    GridRect rect;
    if (!IsCellVisible(row, col) || !CellRect(row, col, rect)) return;
    // A negative answer from the owner cancels the edit before the cell is touched.
    if (NotifyOwner(row, col, GridNotifyBeginEdit) < 0) return;
    CGridCellBase* cell = CellAt(row, col);
    if (!cell) return;
    cell->StartEdit(row, col, rect, point, kInPlaceEditId, key);
}

int CGridCtrl::EndEditing() {
    if (!IsInside(m_focusCell)) return 0;
    CGridCellBase* cell = CellAt(m_focusCell.row, m_focusCell.col);
    if (!cell || !cell->IsEditing()) return 0;
    cell->StopEdit();
    return 1;
}

void CGridCtrl::OnEndEditCell(int row, int col, const QString& text) {
    if (!IsInside(row, col)) return;
    const QString old = GetItemText(row, col);
    if (old != text) {
        // The new text goes in before the checks, so an owner handling the notification already
        // reads it from the grid. CheckEdit runs first, and a text it rejects never reaches the
        // owner.
        SetCellTextRaw(row, col, text);
        if (ValidateEdit(row, col, text) && NotifyOwner(row, col, GridNotifyEndEdit) >= 0) {
            SetModified(true, row, col);
            RedrawCell(row, col);
        } else {
            SetCellTextRaw(row, col, old);
        }
    }
    // Runs for unchanged and rejected text too, so the cell learns of the end in each case.
    if (CGridCellBase* cell = CellAt(row, col)) cell->EditEnded();
}

bool CGridCtrl::ValidateEdit(int row, int col, const QString& text) {
    CGridCellBase* cell = CellAt(row, col);
    return !cell || cell->CheckEdit(text);
}

void CGridCtrl::SetModified(bool modified, int row, int col) {
    // An edited column is no longer sorted.
    if (col < 0 || col == m_sortColumn) SetSortColumn(-1);
    // A negative row or column addresses the whole grid: SetModified(false, -1, -1) clears
    // m_changed, and the loop below then clears the flag on every cell.
    if (row < 0 || col < 0) {
        m_changed = modified;
    } else if (!m_ownerData && IsInside(row, col)) {
        if (CGridCellBase* cell = CellAt(row, col)) {
            const UINT state = cell->GetState();
            cell->SetState(modified ? (state | GridStateModified) : (state & ~GridStateModified));
        }
        if (modified) m_changed = true;
    }
    if (!m_changed && !m_ownerData) {
        for (CellRow& cells : m_rows) {
            for (GridCellSlot& slot : cells) {
                // A slot without its own cell object keeps the state bits itself.
                if (CGridCellBase* own = slot.Object())
                    own->SetState(own->GetState() & ~GridStateModified);
                else
                    slot.SetState(slot.State() & ~GridStateModified);
            }
        }
    }
}

QString CGridCtrl::GetItemText(int row, int col) {
    CGridCellBase* cell = CellAt(row, col);
    return cell ? cell->GetText() : QString();
}

QSize CGridCtrl::GetTextExtent(int row, int col, const QString& text) {
    CGridCellBase* cell = CellAt(row, col);
    return cell ? cell->MeasureText(text, nullptr) : QSize(0, 0);
}

void CGridCtrl::SetSortColumn(int col) {
    if (m_sortColumn >= 0) RedrawCell(0, m_sortColumn);
    m_sortColumn = col;
    if (col >= 0) RedrawCell(0, col);
}

LRESULT CGridCtrl::OnEndInPlaceEdit(GridDisplayRequest& request) {
    const GridItem& item = request.item;
    OnEndEditCell(item.row, item.col, item.text);
    const UINT key = static_cast<UINT>(item.lParam);
    // The range takes in Page Up, Page Down, End, Home and the arrows; Enter and Escape fall
    // outside it and just finish.
    if (key == VK_TAB || (key >= VK_PRIOR && key <= VK_DOWN)) {
        OnKeyDown(key, m_editEndModifiers);
        OnEditCell(m_focusCell.row, m_focusCell.col, QPoint(-1, -1), key);
    }
    return 0;
}
