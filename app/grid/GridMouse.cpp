// The grid's mouse state machine (selecting, resizing by dividers, heading clicks, starting edits), the
// right button and the wheel, and the visibility operations the mouse and the keyboard share.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "GridCtrl.h"

namespace {

// Qt's mouse events are narrowed to plain handlers that drive one shared mode, m_dragMode.
// Hovering sets the two "over divider" modes, a press turns those into sizing or starts a
// selection or a pending edit, and a release carries the mode out and clears it. m_pressCell,
// m_pressPoint and m_lastPoint carry the gesture from press to release, and m_leftDown tells a
// drag that began in the grid from a bare move. The visibility helpers work in client coordinates
// and move the view through the scroll handlers, one line at a time.
constexpr int kModeNothing = 0;
constexpr int kModeSelectAll = 1;
constexpr int kModeSelectColumns = 2;
constexpr int kModeSelectRows = 3;
constexpr int kModeSelectCells = 4;
constexpr int kModeOverRowDivider = 6;
constexpr int kModeSizingRow = 7;
constexpr int kModeOverColumnDivider = 8;
constexpr int kModeSizingColumn = 9;
constexpr int kModeEditPending = 10;

}  // namespace

// --- Visibility ---

bool CGridCtrl::IsCellSelected(int row, int col) {
    // A virtual grid (m_ownerData) is answered from m_selection, other grids from the cell's own
    // state flag. With selecting switched off every cell reads as unselected, whatever either one
    // still holds.
    if (!m_canSelect || !IsInside(row, col)) return false;
    if (m_ownerData) return m_selection.Contains(row, col);
    return CellState(row, col) & GridStateSelected;
}

// Adds up widths and heights from the first scrolled cell, or from 0 for a heading cell, until it
// reaches the target. Only the near edge has to lie inside the client area, so a partly shown cell
// counts as visible. With a heading column of 40, columns of 100, column 1 scrolled first and a
// right edge at 250, column 3 starts at 240 and is visible, while column 4 starts at 340 and is
// not.
bool CGridCtrl::IsCellVisible(int row, int col) {
    if (!IsInside(row, col)) return false;
    const CellPos first = FirstScrolledCell();
    if (row >= m_headerRowCount && row < first.row) return false;
    if (col >= m_headerColumnCount && col < first.col) return false;
    const GridRect client = ClientRect();
    int x = col < m_headerColumnCount ? 0 : HeaderColumnsWidth();
    // A heading target starts from column 0 and a body target from the first scrolled column,
    // since the columns scrolled away take no room between the two.
    for (int c = col < m_headerColumnCount ? 0 : first.col; c < col; ++c) {
        if (x >= client.right) return false;
        x += m_columnWidths[c];
    }
    if (x >= client.right) return false;
    int y = row < m_headerRowCount ? 0 : HeaderRowsHeight();
    for (int r = row < m_headerRowCount ? 0 : first.row; r < row; ++r) {
        if (y >= client.bottom) return false;
        y += m_rowHeights[r];
    }
    return y < client.bottom;
}

// Scrolls the cell into view in two stages: first one line for each shown row or column between
// the view and the target, then further lines while the far edge is still cut off. Nothing scrolls
// while painting is off.
void CGridCtrl::EnsureVisible(int row, int col) {
    if (!m_paintOn || !IsInside(row, col)) return;
    // Remembered because scrolling can move the keyboard focus; the last line gives it back if it
    // did.
    QWidget* focus = QApplication::focusWidget();
    const CellSpan visible = VisibleCellSpan();
    if (col >= m_headerColumnCount) {
        // The visible span was read once, before any scrolling, so the number of steps is fixed.
        // With columns 3 to 7 showing and column 10 wanted, 8, 9 and 10 take one step each, or two
        // steps in all if column 9 has no width. At most one of the two loops runs. Heading
        // columns don't scroll and skip both.
        for (int c = visible.maxCol + 1; c <= col; ++c)
            if (m_columnWidths[c] > 0) OnHScroll(SB_LINERIGHT);
        for (int c = visible.minCol - 1; c >= col; --c)
            if (m_columnWidths[c] > 0) OnHScroll(SB_LINELEFT);
    }
    if (row >= m_headerRowCount) {
        for (int r = visible.maxRow + 1; r <= row; ++r)
            if (m_rowHeights[r] > 0) OnVScroll(SB_LINEDOWN);
        for (int r = visible.minRow - 1; r >= row; --r)
            if (m_rowHeights[r] > 0) OnVScroll(SB_LINEUP);
    }
    // Partly hidden at the right or bottom edge: a line at a time, until it shows or the view stops moving.
    const GridRect client = ClientRect();
    GridRect rect;
    // CellRect refills rect on every pass, as each scroll moves the cell. A cell wider than the
    // view stops once its left edge reaches the headings, so its beginning stays in sight.
    while (CellRect(row, col, rect) && rect.right > client.right && HeaderColumnsWidth() < rect.left) {
        const int before = ScrollPos32(SB_HORZ);
        OnHScroll(SB_LINERIGHT);
        // An unchanged position means the scroll range is used up; without this exit the loop
        // would never end.
        if (ScrollPos32(SB_HORZ) == before) break;
    }
    while (CellRect(row, col, rect) && rect.bottom > client.bottom && HeaderRowsHeight() < rect.top) {
        const int before = ScrollPos32(SB_VERT);
        OnVScroll(SB_LINEDOWN);
        if (ScrollPos32(SB_VERT) == before) break;
    }
    if (focus && focus != QApplication::focusWidget()) focus->setFocus(Qt::OtherFocusReason);
}

// Queues a repaint of one cell and returns whether it did. False means painting is off, or the
// cell is outside the grid or out of view, so nothing was invalidated.
bool CGridCtrl::RedrawCell(int row, int col) {
    if (!m_paintOn || !IsInside(row, col) || !IsCellVisible(row, col)) return false;
    GridRect rect;
    if (!CellRect(row, col, rect)) return false;
    viewport()->update(QRect(rect.left, rect.top, rect.Width() + 2, rect.Height() + 2));
    return true;
}

// --- Qt events ---

void CGridCtrl::mousePressEvent(QMouseEvent* event) {
    // The right button is ignored here because it acts on release, in OnRButtonUp.
    if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint(), event->modifiers());
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        OnRButtonUp(event->position().toPoint());
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton);
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this in place of the second press, so OnLButtonDown doesn't run for it and
    // m_pressCell is still the cell of the first press. The release that follows goes through
    // OnLButtonUp as usual.
    if (event->button() == Qt::LeftButton) OnLButtonDblClk(event->position().toPoint());
}

void CGridCtrl::wheelEvent(QWheelEvent* event) {
    OnMouseWheel(event->angleDelta().y());
    // Accepted even when nothing could scroll, so the wheel doesn't pass on to a parent widget.
    event->accept();
}

// --- Handlers ---

namespace {

// Turns a client point into one measured from the cell's top left corner, the form the cells'
// click methods are given. A cell without an origin yields (0, 0).
QPoint Relative(CGridCtrl& grid, CellPos cell, QPoint point) {
    QPoint origin;
    return grid.CellOrigin(cell.row, cell.col, origin) ? point - origin : QPoint(0, 0);
}

}  // namespace

// Takes the left edge from row 0. It returns -1 when the column has no position, and the sizing
// code gives up on a negative result.
int CGridCtrl::ColumnLeft(int col) {
    QPoint origin;
    return CellOrigin(0, col, origin) ? origin.x() : -1;
}

int CGridCtrl::RowTop(int row) {
    QPoint origin;
    return CellOrigin(row, 0, origin) ? origin.y() : -1;
}

void CGridCtrl::StopScrollTimer() {
    m_scrollTimer.stop();
}

// Draws the two-pixel guide at m_lastPoint while a divider is dragged; in other modes it draws
// nothing.
void CGridCtrl::DrawTrackBand(QPainter* dc) {
    if (!m_leftDown || (m_dragMode != kModeSizingColumn && m_dragMode != kModeSizingRow)) return;
    const GridRect client = ClientRect();
    dc->save();
    // Inverts the pixels already there, so the band shows on light and dark cells alike and the
    // black of the fill has no effect. The grid must therefore be painted before the band.
    dc->setCompositionMode(QPainter::RasterOp_NotDestination);
    if (m_dragMode == kModeSizingColumn)
        dc->fillRect(QRect(m_lastPoint.x(), client.top, 2, client.Height()), Qt::black);
    else
        dc->fillRect(QRect(client.left, m_lastPoint.y(), client.Width(), 2), Qt::black);
    dc->restore();
}

void CGridCtrl::OnMouseMove(QPoint point, bool leftHeld) {
    // Both conditions matter: the button may be held from a press that didn't start here, and such
    // a move is treated as hovering.
    if (leftHeld && m_leftDown) {
        if (m_dragMode != kModeNothing && IsInside(m_pressCell)) {
            switch (m_dragMode) {
                case kModeSelectColumns:
                case kModeSelectRows:
                case kModeSelectCells: {
                    const CellPos cell = GetCellFromPt(point);
                    // Moves within the current focus cell are skipped, so the selection is worked
                    // out again only when the pointer enters another cell.
                    if (IsInside(cell) && cell != m_focusCell) {
                        OnSelecting(cell);
                        // In a cell selection a heading cell still extends the selection but
                        // doesn't take the focus. Row and column selections let the focus follow
                        // into the headings.
                        if (!(m_dragMode == kModeSelectCells && IsFixedCell(cell.row, cell.col)))
                            SetFocusCell(cell);
                    }
                    break;
                }
                case kModeSizingRow:
                case kModeSizingColumn:
                    // Only the band moves during the drag; the size itself is set on release. The
                    // update is deferred, so the paint finds the m_lastPoint stored below.
                    viewport()->update();
                    break;
                default:
                    break;
            }
        }
        m_lastPoint = point;
        return;
    }
    // Columns are tested first, so where two dividers cross the column wins.
    if (m_columnDividersMove && IsOnColumnDivider(point)) {
        viewport()->setCursor(Qt::SizeHorCursor);
        m_dragMode = kModeOverColumnDivider;
    } else if (m_rowDividersMove && IsOnRowDivider(point)) {
        viewport()->setCursor(Qt::SizeVerCursor);
        m_dragMode = kModeOverRowDivider;
    } else if (m_dragMode != kModeNothing) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_dragMode = kModeNothing;
    }
    if (m_dragMode == kModeNothing) {
        const CellPos cell = GetCellFromPt(point);
        if (!m_ownerData || m_hoverInOwnerData) {
            if (CGridCellBase* hovered = CellAt(cell.row, cell.col)) hovered->OnMouseOver();
        }
        // The cell under the pointer chooses the cursor; a virtual grid shows the arrow.
        CGridCellBase* under = m_ownerData ? nullptr : CellAt(cell.row, cell.col);
        if (!under || !under->OnSetCursor(viewport())) viewport()->setCursor(Qt::ArrowCursor);
    }
    m_lastPoint = point;
}

// Decides what the gesture will be, in a fixed order: an edit of the focused cell, a Ctrl press on
// a selected cell, a divider drag, then a selection. The first that applies returns, so later
// steps may assume the earlier ones didn't.
void CGridCtrl::OnLButtonDown(QPoint point, Qt::KeyboardModifiers modifiers) {
    setFocus(Qt::MouseFocusReason);
    m_pressPoint = point;
    m_leftDown = true;
    m_pressCell = GetCellFromPt(point);
    // m_leftDown is already set, but the cell stored is outside the grid; OnMouseMove tests for
    // that and drags nothing.
    if (!IsInside(m_pressCell)) return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    if (shift) {
        // Shift extends from the existing anchor, and the focus cell stands in when there is none.
        if (!IsInside(m_anchorCell)) m_anchorCell = m_focusCell;
    } else {
        m_anchorCell = m_pressCell;
    }
    // Ends any open edit before the press can move the focus or the selection away from its cell.
    EndEditing();
    if (CGridCellBase* cell = CellAt(m_pressCell.row, m_pressCell.col))
        cell->OnClickDown(Relative(*this, m_pressCell, point));

    if (m_pressCell == m_focusCell && !ctrl && IsCellEditable(m_pressCell)) {
        GridRect text;
        CGridCellBase* cell = CellAt(m_pressCell.row, m_pressCell.col);
        // TextArea narrows the rectangle CellRect filled in, so only a press on the text counts.
        // Editing waits for the release, and moves in this mode change nothing but m_lastPoint.
        if (cell && CellRect(m_pressCell.row, m_pressCell.col, text) && cell->TextArea(text) &&
            point.x() >= text.left && point.x() <= text.right && point.y() >= text.top &&
            point.y() <= text.bottom) {
            m_dragMode = kModeEditPending;
            m_lastPoint = point;
            return;
        }
    }

    if (!IsCellSelected(m_pressCell)) {
        // A press on a divider leaves the focus where it was. Otherwise the focus goes to the
        // nearest body cell: with one heading row and one heading column, a press at row 0, column
        // 3 focuses row 1, column 3.
        if (m_dragMode != kModeOverRowDivider && m_dragMode != kModeOverColumnDivider) {
            SetFocusCell(-1, -1);
            if (m_rowCount > m_headerRowCount && m_columnCount > m_headerColumnCount)
                SetFocusCell(std::max(m_pressCell.row, m_headerRowCount),
                             std::max(m_pressCell.col, m_headerColumnCount));
        }
    } else if (ctrl) {
        // Handled completely here, before a drag mode or the scroll timer starts, so dragging on
        // from a Ctrl press on a selected cell extends nothing.
        SetFocusCell(m_pressCell);
        if (m_rowPick)
            SelectRows(m_pressCell, true, false);
        else
            SelectCells(m_pressCell, true, false);
        m_lastPoint = point;
        return;
    }

    // The pointer may not have moved since the mode was last cleared, so the dividers are tested
    // again at the press itself.
    if (m_dragMode == kModeNothing) {
        if (m_columnDividersMove && IsOnColumnDivider(point)) {
            viewport()->setCursor(Qt::SizeHorCursor);
            m_dragMode = kModeOverColumnDivider;
        } else if (m_rowDividersMove && IsOnRowDivider(point)) {
            viewport()->setCursor(Qt::SizeVerCursor);
            m_dragMode = kModeOverRowDivider;
        }
    }

    const int slack = m_dividerSlack;
    if (m_dragMode == kModeOverColumnDivider) {
        const int lastCol = m_columnCount - 1;
        // A last column narrower than the slack is almost impossible to hit, so a press close to
        // the right end of the visible cells is taken to mean it.
        if (m_columnWidths[lastCol] < slack) {
            GridRect visible;
            VisibleCellSpan(&visible);
            if (std::abs(point.x() - visible.right) < slack) m_pressCell.col = lastCol;
        }
        int left = ColumnLeft(m_pressCell.col);
        if (left < 0) return;
        if (!m_hiddenColumnsDraggable) {
            const bool rightBorder = point.x() - left >= slack;
            if (!(rightBorder && m_pressCell.col + 1 >= m_columnCount)) {
                // A press at a cell's left edge belongs to the column before it, hence the offset
                // of 1. The walk passes over hidden columns: at the left edge of column 5, with
                // column 4 hidden and column 3 shown, it stops at column 4, and the step below
                // then picks column 3. When hidden columns may be dragged the walk is left out and
                // column 4 is sized instead.
                const int offset = rightBorder ? 0 : 1;
                bool found = false;
                while (m_pressCell.col - offset >= 0) {
                    if (m_columnWidths[m_pressCell.col - offset] > 0) {
                        found = true;
                        break;
                    }
                    --m_pressCell.col;
                }
                if (!found) return;
                left = ColumnLeft(m_pressCell.col);
                if (left < 0) return;
            }
        }
        // A press right of a divider sizes the column left of it, unless that is a tiny last column.
        if (point.x() - left < slack && (m_pressCell.col < lastCol || m_columnWidths[lastCol] >= slack)) {
            if (m_pressCell.col - 1 < 0 || ColumnLeft(m_pressCell.col - 1) < 0) return;
            --m_pressCell.col;
        }
        m_dragMode = kModeSizingColumn;
        m_lastPoint = point;
        viewport()->update();
        return;
    }
    if (m_dragMode == kModeOverRowDivider) {
        const int lastRow = m_rowCount - 1;
        // Rows follow the same steps as columns, with heights for widths and the bottom edge for
        // the right one.
        if (m_rowHeights[lastRow] < slack) {
            GridRect visible;
            VisibleCellSpan(&visible);
            if (std::abs(point.y() - visible.bottom) < slack) m_pressCell.row = lastRow;
        }
        int top = RowTop(m_pressCell.row);
        if (top < 0) return;
        if (!m_hiddenRowsDraggable) {
            const bool bottomBorder = point.y() - top >= slack;
            if (!(bottomBorder && m_pressCell.row + 1 >= m_rowCount)) {
                const int offset = bottomBorder ? 0 : 1;
                bool found = false;
                // At the top edge of row 8, with rows 7 and 6 hidden, the walk moves to row 6 and
                // the step below it to row 5, the nearest shown row above the divider.
                while (m_pressCell.row - offset >= 0) {
                    if (m_rowHeights[m_pressCell.row - offset] > 0) {
                        found = true;
                        break;
                    }
                    --m_pressCell.row;
                }
                if (!found) return;
                top = RowTop(m_pressCell.row);
                if (top < 0) return;
            }
        }
        if (point.y() - top < slack && (m_pressCell.row < lastRow || m_rowHeights[lastRow] >= slack)) {
            if (m_pressCell.row - 1 < 0 || RowTop(m_pressCell.row - 1) < 0) return;
            --m_pressCell.row;
        }
        m_dragMode = kModeSizingRow;
        m_lastPoint = point;
        viewport()->update();
        return;
    }

    // Sent before the selection changes, so the owner can still see the old one.
    NotifyOwner(m_pressCell.row, m_pressCell.col, GridNotifySelChanging);
    m_keptSelection.Clear();
    // With Ctrl, what was selected before the press is kept aside; without it the kept set is
    // empty.
    if (ctrl) m_keptSelection = m_selection;
    // Rows are tested first, so a press in the corner, which is in both headings, goes to
    // OnFixedRowClick.
    if (m_pressCell.row < m_headerRowCount) {
        OnFixedRowClick(m_pressCell);
    } else if (m_pressCell.col < m_headerColumnCount) {
        OnFixedColumnClick(m_pressCell);
    } else {
        m_dragMode = m_rowPick ? kModeSelectRows : kModeSelectCells;
        OnSelecting(m_pressCell);
        // Only a selection begun in the body runs the timer; OnLButtonUp stops it.
        m_scrollTimer.start(m_scrollPeriod, this);
    }
    m_lastPoint = point;
}

void CGridCtrl::OnLButtonUp(QPoint point) {
    m_leftDown = false;
    StopScrollTimer();
    // A copy, so the notifications and size changes below all work with the cell that was pressed,
    // whatever happens to m_pressCell meanwhile.
    const CellPos press = m_pressCell;
    if (m_dragMode == kModeEditPending) {
        OnEditCell(m_focusCell.row, m_focusCell.col, Relative(*this, m_focusCell, point), VK_LBUTTON);
    } else if (m_dragMode == kModeSizingColumn) {
        viewport()->update();
        // A press and release on the same spot is a plain click on the divider and must not change
        // the size. A release at exactly (0, 0) is ignored too.
        if (point != m_pressPoint && point != QPoint(0, 0)) {
            const int left = ColumnLeft(press.col);
            if (left >= 0) {
                // The new width runs from the column's left edge to the pointer. With the edge at
                // 120, a release at 185 gives 65; a release at 100 gives -20, which is raised to
                // 1, or to 0 where columns may vanish.
                SetColumnWidth(press.col, std::max(point.x() - left, m_columnsMayVanish ? 0 : 1));
                Refresh();
            }
        }
    } else if (m_dragMode == kModeSizingRow) {
        viewport()->update();
        if (point != m_pressPoint && point != QPoint(0, 0)) {
            const int top = RowTop(press.row);
            if (top >= 0) {
                SetRowHeight(press.row, std::max(point.y() - top, m_rowsMayVanish ? 0 : 1));
                Refresh();
            }
        }
    } else {
        // The focus cell and the pressed cell differ after a drag or a press in a heading: the
        // selection change and OnClick go to the focus cell, the click notice to the pressed one.
        NotifyOwner(m_focusCell.row, m_focusCell.col, GridNotifySelChanged);
        if (CGridCellBase* cell = CellAt(m_focusCell.row, m_focusCell.col))
            cell->OnClick(Relative(*this, m_focusCell, point));
        NotifyOwner(press.row, press.col, GridNotifyClick);
    }
    m_dragMode = kModeNothing;
    viewport()->setCursor(Qt::ArrowCursor);
    if (IsInside(press)) {
        const int id = m_controlId;
        // Queued so that the receivers run after this handler has returned and the mouse state is
        // settled. Qt drops the call if the grid is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, id] { emit Command(id); }, Qt::QueuedConnection);
    }
    // Releasing the mouse is also a move: the pointer may rest on a divider again.
    OnMouseMove(point, false);
}

// Acts on the mode that hovering left behind: over a divider it fits the column or row to its
// contents, elsewhere it may open an edit and then reports the double click.
void CGridCtrl::OnLButtonDblClk(QPoint point) {
    const CellPos cell = GetCellFromPt(point);
    if (!IsInside(cell)) return;
    GridRect rect;
    if (m_dragMode == kModeOverColumnDivider) {
        int col = cell.col;
        // Near the left edge the divider belongs to the column before, and hidden columns are
        // passed over: at the left edge of column 5, with column 4 hidden, column 3 is fitted.
        if (CellRect(cell.row, cell.col, rect) && point.x() - rect.left < m_dividerSlack) --col;
        while (col >= 0 && m_columnWidths[col] == 0) --col;
        if (col < 0) return;
        FitColumn(col, m_fitRowsStyle, true);
        Refresh();
    } else if (m_dragMode == kModeOverRowDivider) {
        int row = cell.row;
        if (CellRect(cell.row, cell.col, rect) && point.y() - rect.top < m_dividerSlack) --row;
        while (row >= 0 && m_rowHeights[row] == 0) --row;
        if (row < 0) return;
        FitRow(row, true);
        Refresh();
    } else if (m_dragMode == kModeNothing) {
        const QPoint relative = Relative(*this, cell, point);
        if (!IsFixedCell(cell.row, cell.col) && IsInside(m_pressCell) && CellRect(cell.row, cell.col, rect)) {
            CGridCellBase* target = CellAt(cell.row, cell.col);
            if (target && target->TextArea(rect) && point.x() >= rect.left && point.x() <= rect.right &&
                point.y() >= rect.top && point.y() <= rect.bottom)
                OnEditCell(cell.row, cell.col, relative, VK_LBUTTON);
        }
        // Looked up again rather than reusing the pointer from before OnEditCell. Heading cells
        // get the double click too, though they never open an edit here.
        if (CGridCellBase* target = CellAt(cell.row, cell.col)) target->OnDblClick(relative);
        NotifyOwner(cell.row, cell.col, GridNotifyDoubleClick);
    }
}

void CGridCtrl::OnRButtonUp(QPoint point) {
    const CellPos cell = GetCellFromPt(point);
    EndEditing();
    if (!IsInside(cell)) {
        NotifyOwner(-1, -1, GridNotifyRightClick);
        return;
    }
    SetFocusCell(-1, -1);
    // The focus is kept to the body, but the click and the notice below still name the cell really
    // hit, even a heading.
    SetFocusCell(std::max(cell.row, m_headerRowCount), std::max(cell.col, m_headerColumnCount));
    if (CGridCellBase* target = CellAt(cell.row, cell.col)) target->OnRClick(Relative(*this, cell, point));
    NotifyOwner(cell.row, cell.col, GridNotifyRightClick);
}

void CGridCtrl::OnMouseWheel(int delta) {
    // A wheel setting of -1 means a page per notch, and a notch is 120 units in Qt.
    if (m_wheelLines == -1) {
        for (int notch = 0; notch < std::abs(delta) / 120; ++notch)
            OnVScroll(delta > 0 ? SB_PAGEUP : SB_PAGEDOWN);
        return;
    }
    // Multiplying first lets fine wheels scroll: 40 units at 3 lines give 1 line, where dividing
    // first would give 0. What is left over isn't carried to the next event, so 30 units at 3
    // lines do nothing.
    const int lines = std::abs(delta) * m_wheelLines / 120;
    for (int line = 0; line < lines; ++line) OnVScroll(delta > 0 ? SB_LINEUP : SB_LINEDOWN);
}

void CGridCtrl::OnFixedRowClick(CellPos cell) {
    if (!IsInside(cell)) return;
    if (m_headerSorts) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A new column sorts upwards; the column already sorted upwards turns downwards.
        const bool ascending = cell.col != m_sortColumn || !m_sortUp;
        SortItems(cell.col, ascending);
        QApplication::restoreOverrideCursor();
        Refresh();
    }
    if (m_headerRowPick) {
        // The mode is set even after a sort, so one press can both sort and start a column
        // selection that later moves extend.
        m_dragMode = cell.col < m_headerColumnCount ? kModeSelectAll : kModeSelectColumns;
        OnSelecting(cell);
    }
}

// Without row picking by the headings the mode stays as it was and no drag selection starts.
void CGridCtrl::OnFixedColumnClick(CellPos cell) {
    if (!m_headerColumnPick || !IsInside(cell)) return;
    m_dragMode = cell.row < m_headerRowCount ? kModeSelectAll : kModeSelectRows;
    OnSelecting(cell);
}
