// Cut, copy and paste of cell text as tab- and line-separated plain text, the guarded replacement of one
// cell's text that they all use, and sorting the rows by one column.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <cstdlib>

#include "GridCtrl.h"

void CGridCtrl::ReplaceCellText(int row, int col, const QString& text) {
    if (!IsCellEditable(row, col)) return;
    if (NotifyOwner(row, col, GridNotifyBeginEdit) < 0) return;
    const QString old = GetItemText(row, col);
    if (old == text) return;
    // The cell is marked changed only once the change is accepted; a refused one leaves no trace.
    SetCellTextRaw(row, col, text);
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
            const QString field = line.mid(pos, separator - pos).trimmed();
            pos = separator + 1;
            while (targetCol < m_columnCount && m_columnWidths[targetCol] == 0) ++targetCol;
            if (targetCol >= m_columnCount) break;
            ReplaceCellText(targetRow, targetCol, field);
            if (!m_ownerData) {
                if (CGridCellBase* cell = m_rows[targetRow][targetCol].get())
                    SetCellState(targetRow, targetCol, cell->GetState() & ~GridStateSelected);
            } else {
                SetCellState(targetRow, targetCol, 0);
            }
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
    if (CGridCellBase* cell = CellAt(target.row, target.col); cell && cell->IsEditing()) {
        if (auto* edit = qobject_cast<QLineEdit*>(cell->EditWindow())) {
            edit->paste();
            return;
        }
    }
    PasteTextAt(target.row, target.col, QGuiApplication::clipboard()->mimeData());
}

void CGridCtrl::OnUpdateEditCopy(ui::CCmdUI& state) {
    state.Enable(IsInside(SelectedCellSpan()) && !m_selection.empty());
}

void CGridCtrl::OnUpdateEditCut(ui::CCmdUI& state) {
    state.Enable(m_canEdit && IsInside(SelectedCellSpan()) && !m_selection.empty());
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
    return SortRange(compare, col, ascending, data, m_headerRowCount, -1);
}

void CGridCtrl::SwapRows(int a, int b) {
    if (!m_ownerData) {
        std::swap(m_rows[a], m_rows[b]);
        for (int col = 0; col < m_columnCount; ++col) {
            if (m_rows[a][col]) m_rows[a][col]->SetCoords(a, col);
            if (m_rows[b][col]) m_rows[b][col]->SetCoords(b, col);
        }
    }
    std::swap(m_rowHeights[a], m_rowHeights[b]);
}

bool CGridCtrl::SortRange(const CompareFunction& compare, int col, bool ascending, LPARAM data, int low,
                          int high) {
    // A virtual grid holds no rows to move: the owner sorts its own data by the sort column and direction.
    if (m_ownerData || col < 0 || col >= m_columnCount) return false;
    if (high == -1) high = m_rowCount - 1;
    if (low < 0 || high >= m_rowCount || low >= high) return false;
    const CGridCellBase* pivot = CellAt((low + high) / 2, col);
    auto cmp = [&](int row, const CGridCellBase* other) { return compare(CellAt(row, col), other, data); };
    int i = high;
    int j = low;
    while (j <= i) {
        if (ascending) {
            while (j < high && cmp(j, pivot) < 0) ++j;
            while (low < i && cmp(i, pivot) > 0) --i;
        } else {
            while (j < high && cmp(j, pivot) > 0) ++j;
            while (low < i && cmp(i, pivot) < 0) --i;
        }
        if (i < j) break;
        if (cmp(j, CellAt(i, col)) != 0) SwapRows(j, i);
        ++j;
        --i;
    }
    if (low < i) SortRange(compare, col, ascending, data, low, i);
    if (j < high) SortRange(compare, col, ascending, data, j, high);
    return true;
}
