// Cut, copy and paste of cell text as tab- and line-separated plain text, the guarded replacement of one
// cell's text that they all use, and sorting the rows by one column.
#include <algorithm>
#include <vector>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <cstdlib>

#include "GridCtrl.h"

// Changes, copies, pastes and sorts cell text. Cut builds the clipboard text from the selected
// span and then clears through the same span; paste splits incoming text into fields and walks
// rows and columns from a starting cell. Clearing and pasting both go through ReplaceCellText,
// where the owner can refuse before and after the change. Rows and columns of size zero count as
// hidden, and copy, clear and paste pass over them. Sorting stands apart: it works out a row order
// first and then moves rows together with their heights.
void CGridCtrl::ReplaceCellText(int row, int col, const QString& text) {
    if (!IsCellEditable(row, col)) return;
    // A negative answer refuses the edit before anything is written. Without an owner NotifyOwner
    // returns 0, so the edit goes on.
    if (NotifyOwner(row, col, GridNotifyBeginEdit) < 0) return;
    const QString old = GetItemText(row, col);
    if (old == text) return;
    // The cell is marked changed only once the change is accepted; a refused one leaves no trace.
    SetCellTextRaw(row, col, text);
    // The new text is already in the cell here, so the owner can read it while deciding. If
    // ValidateEdit refuses, no end-edit notification is sent.
    if (ValidateEdit(row, col, text) && NotifyOwner(row, col, GridNotifyEndEdit) >= 0) {
        SetModified(true, row, col);
        DrawCellNow(row, col);
    } else {
        SetCellTextRaw(row, col, old);
    }
}

void CGridCtrl::ClearCells(int minRow, int minCol, int maxRow, int maxCol) {
    if (!IsInside(CellSpan{minRow, minCol, maxRow, maxCol})) return;
    for (int row = minRow; row <= maxRow; ++row) {
        if (m_rowHeights[row] == 0) continue;
        for (int col = minCol; col <= maxCol; ++col)
            if (m_columnWidths[col] != 0) ReplaceCellText(row, col, QString());
    }
    Refresh();
}

void CGridCtrl::ClearSelectedText() {
    if (!m_canEdit) return;
    const CellSpan span = SelectedCellSpan();
    if (IsInside(span)) ClearCells(span.minRow, span.minCol, span.maxRow, span.maxCol);
}

// Builds one line per visible row, with a tab between visible columns. An unselected cell leaves
// its field empty but keeps its tab: a, b, c with b unselected becomes a, two tabs, c, so the
// columns still line up on paste. The caller owns the result; null means there is no valid span.
QMimeData* CGridCtrl::MakeClipboardData() {
    const CellSpan span = SelectedCellSpan();
    if (!IsInside(span)) return nullptr;
    if (m_ownerData) HintOwnerRange(span);
    QString text;
    bool firstLine = true;
    for (int row = span.minRow; row <= span.maxRow; ++row) {
        if (m_rowHeights[row] == 0) continue;
        if (!firstLine) text += QLatin1Char('\n');
        firstLine = false;
        bool firstField = true;
        for (int col = span.minCol; col <= span.maxCol; ++col) {
            if (m_columnWidths[col] == 0) continue;
            if (!firstField) text += QLatin1Char('\t');
            firstField = false;
            const CGridCellBase* cell = CellAt(row, col);
            if (cell && cell->IsSelected()) text += cell->GetText();
        }
    }
    if (m_ownerData) HintOwnerRange({});
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

bool CGridCtrl::PasteTextAt(int row, int col, const QMimeData* data) {
    if (!IsInside(row, col) || !IsCellEditable(row, col) || !data || !data->hasText()) return false;
    QString text = data->text();
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end >= 0) text.truncate(end);

    int targetRow = row;
    // Each line takes the next visible row. An empty line changes no cell but still uses up a row.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        while (targetRow < m_rowCount && m_rowHeights[targetRow] == 0) ++targetRow;
        if (targetRow >= m_rowCount) break;
        int targetCol = col;
        qsizetype pos = 0;
        while (pos < line.size()) {
            qsizetype separator = pos;
            while (separator < line.size() && line[separator] != QLatin1Char('\t') &&
                   line[separator] != QLatin1Char(','))
                ++separator;
            // Trimming also takes off the carriage return of a CR LF line end. In 1,2,,4 the third
            // field is empty and so clears its cell, while a separator at the very end of a line
            // adds no further field.
            const QString field = line.mid(pos, separator - pos).trimmed();
            pos = separator + 1;
            while (targetCol < m_columnCount && m_columnWidths[targetCol] == 0) ++targetCol;
            if (targetCol >= m_columnCount) break;
            ReplaceCellText(targetRow, targetCol, field);
            // Reading the state first in owner-data mode would ask the owner to fill the cell, so
            // there it is simply cleared.
            if (!m_ownerData) {
                SetCellState(targetRow, targetCol, CellState(targetRow, targetCol) & ~GridStateSelected);
            } else {
                SetCellState(targetRow, targetCol, 0);
            }
            // Moves on even when ReplaceCellText refused the cell, so later fields keep their
            // columns.
            ++targetCol;
        }
        ++targetRow;
    }
    Refresh();
    return true;
}

void CGridCtrl::OnEditCut() {
    if (!m_canEdit) return;
    QMimeData* data = MakeClipboardData();
    if (!data) return;
    QGuiApplication::clipboard()->setMimeData(data);
    ClearSelectedText();
}

void CGridCtrl::OnEditCopy() {
    if (QMimeData* data = MakeClipboardData()) QGuiApplication::clipboard()->setMimeData(data);
}

void CGridCtrl::OnEditPaste() {
    if (!m_canEdit) return;
    const CellPos target = IsInside(m_focusCell) ? m_focusCell : FirstScrolledCell();
    if (!IsInside(target)) return;
    // While the target is being edited in a line edit, the text goes into that editor and the
    // cells are left alone.
    if (CGridCellBase* cell = CellAt(target.row, target.col); cell && cell->IsEditing()) {
        if (auto* edit = qobject_cast<QLineEdit*>(cell->EditWindow())) {
            edit->paste();
            return;
        }
    }
    PasteTextAt(target.row, target.col, QGuiApplication::clipboard()->mimeData());
}

void CGridCtrl::OnUpdateEditCopy(ui::CCmdUI& state) {
    state.Enable(IsInside(SelectedCellSpan()) && !m_selection.Empty());
}

void CGridCtrl::OnUpdateEditCut(ui::CCmdUI& state) {
    state.Enable(m_canEdit && IsInside(SelectedCellSpan()) && !m_selection.Empty());
}

void CGridCtrl::OnUpdateEditPaste(ui::CCmdUI& state) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    state.Enable(IsInside(m_focusCell) && IsCellEditable(m_focusCell) && data && data->hasText());
}

// --- Sorting ---

int CGridCtrl::CompareText(const CGridCellBase* a, const CGridCellBase* b, LPARAM) {
    if (!a || !b) return 0;
    return QString::compare(a->GetText(), b->GetText(), Qt::CaseSensitive);
}

// Compares the leading whole number as atol reads it: 9 comes before 10, 12abc counts as 12, and
// text with no leading number counts as 0.
int CGridCtrl::CompareNumbers(const CGridCellBase* a, const CGridCellBase* b, LPARAM) {
    if (!a || !b) return 0;
    const long x = std::atol(a->GetText().toLocal8Bit().constData());
    const long y = std::atol(b->GetText().toLocal8Bit().constData());
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool CGridCtrl::SortItems(int col, bool ascending, LPARAM data) {
    return SortItems(m_compare ? m_compare : CompareFunction(CompareText), col, ascending, data);
}

bool CGridCtrl::SortItems(const CompareFunction& compare, int col, bool ascending, LPARAM data) {
    if (col < 0 || col >= m_columnCount || !compare) return false;
    SetSortColumn(col);
    m_sortUp = ascending;
    ResetSelectedRange();
    SetFocusCell(-1, -1);
    // A virtual grid holds no rows to move: the owner sorts its own data by the sort column and direction.
    if (m_ownerData) return false;
    const int low = m_headerRowCount, high = m_rowCount - 1;
    if (low >= high) return false;
    // The rows are ordered by a permutation and moved once: no recursion, and a comparison never sees a row
    // that moved under it. Rows that compare equal keep their order.
    std::vector<int> order(static_cast<size_t>(high - low + 1));
    for (size_t i = 0; i < order.size(); ++i) order[i] = low + static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compare(CellAt(a, col), CellAt(b, col), data);
        // Turning the test round, and not the finished order, keeps equal rows in their original
        // order when sorting downwards too.
        return ascending ? c < 0 : c > 0;
    });
    std::vector<CellRow> rows;
    std::vector<int> heights;
    rows.reserve(order.size());
    heights.reserve(order.size());
    // Rows are taken out first and put back afterwards, since writing straight into m_rows could
    // overwrite a row not yet taken. With low 2 and order 4, 2, 3, old row 4 lands in row 2.
    for (int from : order) {
        rows.push_back(std::move(m_rows[from]));
        heights.push_back(m_rowHeights[from]);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        const int row = low + static_cast<int>(i);
        m_rows[row] = std::move(rows[i]);
        m_rowHeights[row] = heights[i];
        // Plain cells hold no position, so just the cells with an object need new coordinates.
        for (int c = 0; c < m_columnCount; ++c)
            if (CGridCellBase* own = m_rows[row][c].Object()) own->SetCoords(row, c);
    }
    return true;
}

void CGridCtrl::SwapRows(int a, int b) {
    if (!m_ownerData) {
        std::swap(m_rows[a], m_rows[b]);
        for (int col = 0; col < m_columnCount; ++col) {
            if (CGridCellBase* own = m_rows[a][col].Object()) own->SetCoords(a, col);
            if (CGridCellBase* own = m_rows[b][col].Object()) own->SetCoords(b, col);
        }
    }
    std::swap(m_rowHeights[a], m_rowHeights[b]);
}

