// Stretching rows and columns to the client area, and the display mode switches.
#include <QScrollBar>
#include <cstdlib>

#include "GridCtrl.h"

namespace {

// Spreads `free` pixels over the visible sizes from `first` on: the quotient to each, the remainder one
// pixel at a time from `first`. A visible size never drops below one pixel, so shrinking hides nothing.
void Spread(std::vector<int>& sizes, int count, int first, int free) {
    int visible = 0;
    for (int i = first; i < count; ++i)
        if (sizes[i] != 0) ++visible;
    if (visible == 0) return;
    const int each = free / visible;
    for (int i = first; i < count; ++i)
        if (sizes[i] != 0) sizes[i] = std::max(1, sizes[i] + each);
    const int remainder = std::abs(free) % visible;
    for (int i = first; i < first + remainder && i < count; ++i)
        if (sizes[i] != 0) sizes[i] = std::max(1, sizes[i] + (free > 0 ? 1 : -1));
}

}  // namespace

void CGridCtrl::ExpandColumnsToFit(bool expandFixed) {
    if (expandFixed ? m_columnCount == 0 : m_columnCount <= m_headerColumnCount) return;
    ShowBars(SB_HORZ, false);
    // The client width with the horizontal bar off; a vertical bar still takes its share.
    const int client =
        maximumViewportSize().width() - ((m_barsShown & 0x2) ? verticalScrollBar()->sizeHint().width() : 0);
    Spread(m_columnWidths, m_columnCount, expandFixed ? 0 : m_headerColumnCount, client - TotalWidth());
    Refresh();
    UpdateScrollBars();
}

void CGridCtrl::ExpandRowsToFit(bool expandFixed) {
    if (expandFixed ? m_rowCount == 0 : m_rowCount <= m_headerRowCount) return;
    ShowBars(SB_VERT, false);
    const int client = maximumViewportSize().height() -
                       ((m_barsShown & 0x1) ? horizontalScrollBar()->sizeHint().height() : 0);
    Spread(m_rowHeights, m_rowCount, expandFixed ? 0 : m_headerRowCount, client - TotalHeight());
    Refresh();
    UpdateScrollBars();
}

void CGridCtrl::ExpandToFit(bool expandFixed) {
    ExpandColumnsToFit(expandFixed);
    ExpandRowsToFit(expandFixed);
    ExpandColumnsToFit(expandFixed);
    Refresh();
}

void CGridCtrl::ExpandLastColumn() {
    if (m_columnCount == 0) return;
    int last = m_columnCount - 1;
    while (last >= 0 && m_columnWidths[last] == 0) --last;
    if (last <= 0) return;
    ShowBars(SB_HORZ, false);
    const int client =
        maximumViewportSize().width() - ((m_barsShown & 0x2) ? verticalScrollBar()->sizeHint().width() : 0);
    const int free = client - TotalWidth();
    if (free > 0) {
        m_columnWidths[last] += free;
        Refresh();
    }
    UpdateScrollBars();
}

void CGridCtrl::SetGridLines(int value) {
    if (value < 0 || value > 3) return;
    m_lineMode = value;
    Refresh();
}

void CGridCtrl::SetListMode(bool on) {
    ResetSelectedRange();
    SetSortColumn(-1);
    m_rowPick = on;
    m_headerRowPick = false;
    Refresh();
}

void CGridCtrl::SetVirtualMode(bool on) {
    DeleteAllItems();
    m_ownerData = on;
    if (on) {
        m_canEdit = false;
        m_headerSorts = false;
        m_fitRowsStyle = 1;
        m_headerColumnPick = false;
        m_headerRowPick = false;
    }
}
