// How the grid maps rows and columns to pixels, paints itself, scrolls by whole cells and sizes rows and
// columns to their contents.
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "GridCtrl.h"

namespace {

// Empty rectangles are passed over, so EraseAreas can hand in strips whose edges have met or
// crossed. Right and bottom are exclusive here, as they are in ClientRect and in the clip box that
// paintEvent builds.
void Fill(QPainter* dc, const GridRect& rect, COLORREF colour) {
    if (!rect.IsEmpty())
        dc->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), ColourToQt(colour));
}

}  // namespace

// --- Sizes and positions ---

int CGridCtrl::RowHeight(int row) const {
    // Outside the grid the answer is -1, which keeps it apart from 0, the height of a hidden row.
    return row >= 0 && row < m_rowCount ? m_rowHeights[row] : -1;
}

int CGridCtrl::ColumnWidth(int col) const {
    return col >= 0 && col < m_columnCount ? m_columnWidths[col] : -1;
}

// A height of 0 is accepted and hides the row; a negative one is refused. UpdateScrollBars must
// follow the change, because it recomputes the ranges from the new total and drops the cached
// first scrolled cell.
bool CGridCtrl::SetRowHeight(int row, int height) {
    if (row < 0 || row >= m_rowCount || height < 0) return false;
    m_rowHeights[row] = height;
    UpdateScrollBars();
    return true;
}

bool CGridCtrl::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= m_columnCount || width < 0) return false;
    m_columnWidths[col] = width;
    UpdateScrollBars();
    return true;
}

int CGridCtrl::TotalHeight() const {
    int total = 0;
    for (int row = 0; row < m_rowCount; ++row) total += m_rowHeights[row];
    return total;
}

int CGridCtrl::TotalWidth() const {
    int total = 0;
    for (int col = 0; col < m_columnCount; ++col) total += m_columnWidths[col];
    return total;
}

int CGridCtrl::HeaderRowsHeight() const {
    int total = 0;
    for (int row = 0; row < m_headerRowCount; ++row) total += m_rowHeights[row];
    return total;
}

int CGridCtrl::HeaderColumnsWidth() const {
    int total = 0;
    for (int col = 0; col < m_headerColumnCount; ++col) total += m_columnWidths[col];
    return total;
}

GridRect CGridCtrl::ClientRect() const {
    return {0, 0, viewport()->width(), viewport()->height()};
}

// Turns the two pixel scroll positions into the first row and column shown after the headings. A
// position inside a column rounds up to the next one, so cells always start whole at the headings.
// With no heading columns, widths of 50 and a position of 60, the sum goes 50, 100 and the answer
// is column 2. The walk stops at the last row or column. The result is cached until a scroll or a
// size change clears it; force reads the bars again.
CellPos CGridCtrl::FirstScrolledCell(bool force) {
    if (!force && m_firstScrolledCache.row >= 0 && m_firstScrolledCache.col >= 0) return m_firstScrolledCache;
    const int horz = ScrollPos32(SB_HORZ);
    int col = m_headerColumnCount;
    for (int sum = 0; sum < horz && col < m_columnCount - 1; ++col) sum += m_columnWidths[col];
    const int vert = ScrollPos32(SB_VERT);
    int row = m_headerRowCount;
    for (int sum = 0; sum < vert && row < m_rowCount - 1; ++row) sum += m_rowHeights[row];
    m_firstScrolledCache = {row, col};
    return m_firstScrolledCache;
}

// The span starts at the first scrolled cell, so heading cells lie outside it, and it ends with
// the row and column that reach the window's edge, even if cut off. With 20 pixels of headings,
// rows of 20 and a window 70 high, y runs 40, 60, 80 and the third scrolled row is the last. A
// grid with heading rows alone gives a maxRow below minRow, so loops over the span do nothing.
CellSpan CGridCtrl::VisibleCellSpan(GridRect* rect, bool force) {
    const CellPos first = FirstScrolledCell(force);
    const GridRect client = ClientRect();
    int y = HeaderRowsHeight();
    int row = first.row;
    for (; row < m_rowCount; ++row) {
        y += m_rowHeights[row];
        if (y >= client.bottom) break;
    }
    int x = HeaderColumnsWidth();
    int col = first.col;
    for (; col < m_columnCount; ++col) {
        x += m_columnWidths[col];
        if (x >= client.right) break;
    }
    // The rectangle starts at the window's corner and so includes the headings; it ends where the
    // cells end or at the window's edge, whichever comes first. EraseAreas paints what lies beyond
    // it in the outside colour.
    if (rect) *rect = {0, 0, std::min(x, client.right), std::min(y, client.bottom)};
    return {first.row, first.col, std::min(row, m_rowCount - 1), std::min(col, m_columnCount - 1)};
}

// Fails for cells scrolled away above or to the left, but a cell past the right or bottom edge
// still gets an origin, which then lies outside the window. Heading cells are measured from 0 and
// do not depend on the scroll position; the others are measured from the end of the headings,
// starting at the first scrolled cell.
bool CGridCtrl::CellOrigin(int row, int col, QPoint& origin) {
    if (!IsInside(row, col)) return false;
    const CellPos first = FirstScrolledCell();
    if (row >= m_headerRowCount && row < first.row) return false;
    if (col >= m_headerColumnCount && col < first.col) return false;
    int x = 0;
    if (col < m_headerColumnCount) {
        for (int c = 0; c < col; ++c) x += m_columnWidths[c];
    } else {
        x = HeaderColumnsWidth();
        for (int c = first.col; c < col; ++c) x += m_columnWidths[c];
    }
    int y = 0;
    if (row < m_headerRowCount) {
        for (int r = 0; r < row; ++r) y += m_rowHeights[r];
    } else {
        y = HeaderRowsHeight();
        for (int r = first.row; r < row; ++r) y += m_rowHeights[r];
    }
    origin = QPoint(x, y);
    return true;
}

bool CGridCtrl::CellRect(int row, int col, GridRect& rect) {
    QPoint origin;
    if (!CellOrigin(row, col, origin)) return false;
    // The right and bottom edges stop one pixel short of the cell's full size, which leaves room
    // for the grid line. A cell at x 100 with width 50 gets right 149, and OnDraw puts its
    // vertical line on pixel 149.
    rect = {origin.x(), origin.y(), origin.x() + m_columnWidths[col] - 1, origin.y() + m_rowHeights[row] - 1};
    return true;
}

// Row and column are looked up separately, so a point beyond the last column but level with a row
// gives a cell with its row set and its column left at the default. Callers must check the result,
// as CellRect does through IsInside. Hidden columns and rows are never hit: they add 0 to the
// running edge, and the comparison with it is strict.
CellPos CGridCtrl::GetCellFromPt(QPoint point, bool allowFixed) {
    const CellPos first = FirstScrolledCell();
    // When there are heading cells alone, the first scrolled cell lies outside the grid, and
    // without headings allowed there is nothing to hit.
    if (!allowFixed && !IsInside(first)) return {};
    CellPos cell;
    const int fixedWidth = HeaderColumnsWidth();
    if (point.x() >= fixedWidth) {
        int x = fixedWidth;
        for (int col = first.col; col < m_columnCount; ++col) {
            x += m_columnWidths[col];
            if (point.x() < x) {
                cell.col = col;
                break;
            }
        }
    } else if (point.x() >= 0 && allowFixed) {
        int x = 0;
        for (int col = 0; col < m_headerColumnCount; ++col) {
            x += m_columnWidths[col];
            if (point.x() < x) {
                cell.col = col;
                break;
            }
        }
    }
    const int fixedHeight = HeaderRowsHeight();
    if (point.y() >= fixedHeight) {
        int y = fixedHeight;
        for (int row = first.row; row < m_rowCount; ++row) {
            y += m_rowHeights[row];
            if (point.y() < y) {
                cell.row = row;
                break;
            }
        }
    } else if (point.y() >= 0 && allowFixed) {
        int y = 0;
        for (int row = 0; row < m_headerRowCount; ++row) {
            y += m_rowHeights[row];
            if (point.y() < y) {
                cell.row = row;
                break;
            }
        }
    }
    return cell;
}

// Row dividers can be grabbed over the heading columns alone. Both edges of a cell count: with a
// slack of 3 and a row from top 20 to bottom 39, y 20 to 22 and 37 to 39 are on a divider. The
// answer does not tell which edge was hit, so a caller has to work out whether the row above is
// meant. The top edge of row 0 has no row above it and does not count.
bool CGridCtrl::IsOnRowDivider(QPoint point) {
    if (point.x() < 0 || point.x() >= HeaderColumnsWidth()) return false;
    const CellPos cell = GetCellFromPt(point);
    GridRect rect;
    if (!CellRect(cell.row, cell.col, rect)) return false;
    if (point.y() - rect.top < m_dividerSlack && cell.row != 0) return true;
    return rect.bottom - point.y() < m_dividerSlack;
}

// Works as IsOnRowDivider does with the axes exchanged: it answers over the heading rows, and the
// left edge of column 0 does not count.
bool CGridCtrl::IsOnColumnDivider(QPoint point) {
    if (point.y() < 0 || point.y() >= HeaderRowsHeight()) return false;
    const CellPos cell = GetCellFromPt(point);
    GridRect rect;
    if (!CellRect(cell.row, cell.col, rect)) return false;
    if (point.x() - rect.left < m_dividerSlack && cell.col != 0) return true;
    return rect.right - point.x() < m_dividerSlack;
}

// --- Painting ---

void CGridCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the exclusive
    // edges the drawing code compares against.
    const GridRect clip{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    if (m_offscreenPaint && !area.isEmpty()) {
        // The buffer is sized in device pixels and told its ratio, so drawing stays in logical
        // coordinates and text remains sharp on a scaled screen.
        const qreal ratio = viewport()->devicePixelRatioF();
        QPixmap buffer(area.size() * ratio);
        buffer.setDevicePixelRatio(ratio);
        // A new QPixmap has undefined contents, and OnDraw draws nothing while painting is
        // switched off, so the buffer needs a colour of its own first.
        buffer.fill(palette().color(QPalette::Window));
        {
            // This painter lives in its own block so that it has finished with the buffer before
            // the buffer is copied to the window.
            QPainter memory(&buffer);
            // The buffer covers the dirty area alone; the shift lets OnDraw go on using window
            // coordinates.
            memory.translate(-area.topLeft());
            OnDraw(&memory, clip);
        }
        painter.drawPixmap(area.topLeft(), buffer);
    } else {
        OnDraw(&painter, clip);
    }
    // Comes last, straight on the window, so that it lies over the cells whichever way they were
    // painted.
    DrawTrackBand(&painter);
}

void CGridCtrl::EraseAreas(QPainter* dc, const GridRect& clip) {
    const int fixedWidth = HeaderColumnsWidth();
    const int fixedHeight = HeaderRowsHeight();
    GridRect visible;
    VisibleCellSpan(&visible);
    if (clip.left < fixedWidth && clip.top < fixedHeight)
        Fill(dc, {clip.left, clip.top, fixedWidth, fixedHeight}, m_tplCorner.GetBackClr());
    if (clip.left < fixedWidth && clip.top < visible.bottom)
        Fill(dc, {clip.left, clip.top, fixedWidth, visible.bottom}, m_tplHeaderColumn.GetBackClr());
    if (clip.top < fixedHeight && clip.right > fixedWidth)
        Fill(dc, {fixedWidth - 1, clip.top, visible.right, fixedHeight}, m_tplHeaderRow.GetBackClr());
    // The body is cut to the clip box, the visible cells and the area after the headings. If these
    // do not overlap, the edges cross and Fill passes the rectangle over.
    GridRect body{std::max({visible.left, clip.left, fixedWidth}),
                  std::max({visible.top, clip.top, fixedHeight}), std::min(visible.right, clip.right),
                  std::min(visible.bottom, clip.bottom)};
    Fill(dc, body, m_tplBody.GetBackClr());
    if (visible.right < clip.right)
        Fill(dc, {visible.right, clip.top, clip.right, clip.bottom}, m_colourOutside);
    // This strip ends at visible.right because the strip to the right of the cells has already
    // been filled down to the clip's bottom.
    if (visible.bottom < clip.bottom)
        Fill(dc, {clip.left, visible.bottom, visible.right, clip.bottom}, m_colourOutside);
}

// Paints in layers that depend on their order: backgrounds, then cells, then grid lines over both.
// Nothing is drawn while painting is off.
void CGridCtrl::OnDraw(QPainter* dc, const GridRect& clip) {
    if (!m_paintOn) return;
    EraseAreas(dc, clip);
    const int fixedHeight = HeaderRowsHeight();
    const int fixedWidth = HeaderColumnsWidth();
    const CellPos first = FirstScrolledCell();
    GridRect visible;
    const CellSpan span = VisibleCellSpan(&visible);
    // In virtual mode the owner hears of the visible range before its cells are asked for one by
    // one, and an empty range at the end of the drawing closes the hint.
    if (m_ownerData) HintOwnerRange(span);

    // A position without a cell keeps the background from EraseAreas. The rectangle leaves the
    // last pixel each way to the grid line, as in CellRect.
    auto drawCell = [&](int row, int col, int x, int y) {
        CGridCellBase* cell = CellAt(row, col);
        if (cell)
            cell->Draw(dc, row, col, {x, y, x + m_columnWidths[col] - 1, y + m_rowHeights[row] - 1}, false);
    };
    // One pass over a block of rows and columns; rows and columns outside the clip box are passed over.
    auto pass = [&](int firstRow, int lastRow, int top, int firstCol, int lastCol, int left, bool clipped) {
        // The running position advances over rows that are passed over too, otherwise the rows
        // after them would be drawn too high. A clipped pass ends at the first row that starts at
        // or below the clip's bottom.
        int y = top;
        for (int row = firstRow; row <= lastRow; ++row) {
            const int height = m_rowHeights[row];
            if (clipped && y >= clip.bottom) break;
            if (!clipped || y + height - 1 >= clip.top) {
                int x = left;
                for (int col = firstCol; col <= lastCol; ++col) {
                    const int width = m_columnWidths[col];
                    if (clipped && x >= clip.right) break;
                    if (!clipped || x + width - 1 >= clip.left) drawCell(row, col, x, y);
                    x += width;
                }
            }
            y += height;
        }
    };
    // The four blocks are the corner, the heading columns, the heading rows and the scrolled body.
    // The corner is drawn without clipping. Without headings the last index is -1 and a pass does
    // nothing.
    pass(0, m_headerRowCount - 1, 0, 0, m_headerColumnCount - 1, 0, false);
    pass(first.row, span.maxRow, fixedHeight, 0, m_headerColumnCount - 1, 0, true);
    pass(0, m_headerRowCount - 1, 0, first.col, span.maxCol, fixedWidth, true);
    pass(first.row, span.maxRow, fixedHeight, first.col, span.maxCol, fixedWidth, true);

    // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the painter's scale.
    dc->setPen(QPen(ColourToQt(m_colourLines), 0));
    // Mode 2 draws vertical lines, mode 1 horizontal ones and mode 3 both. Lines cover the
    // scrolled area alone and sit on the last pixel of a cell: headings 40 wide and a first column
    // of 60 put the first line at x 99.
    if (m_lineMode == 2 || m_lineMode == 3) {
        int x = fixedWidth;
        for (int col = first.col; col <= span.maxCol; ++col) {
            x += m_columnWidths[col];
            dc->drawLine(x - 1, fixedHeight, x - 1, visible.bottom - 1);
        }
    }
    if (m_lineMode == 1 || m_lineMode == 3) {
        int y = fixedHeight;
        for (int row = first.row; row <= span.maxRow; ++row) {
            y += m_rowHeights[row];
            dc->drawLine(fixedWidth, y - 1, visible.right - 1, y - 1);
        }
    }
    dc->setPen(Qt::NoPen);
    if (m_ownerData) HintOwnerRange({});
}

// True means that a repaint has been asked for, not that the cell is already painted. The two
// extra pixels take in the grid line, which CellRect leaves out.
bool CGridCtrl::DrawCellNow(int row, int col) {
    if (!m_paintOn || !IsCellVisible(row, col)) return false;
    GridRect rect;
    if (!CellRect(row, col, rect)) return false;
    // Widgets paint only inside their paint event: the cell is invalidated and painted with the next one.
    viewport()->update(QRect(rect.left, rect.top, rect.Width() + 2, rect.Height() + 2));
    return true;
}

// The flag is set first because UpdateScrollBars and Refresh both do nothing while it is off. Size
// changes made in the meantime have not reached the scroll bars, so these are brought up to date
// before the repaint.
void CGridCtrl::SetRedraw(bool on) {
    m_paintOn = on;
    if (on) {
        UpdateScrollBars();
        Refresh();
    }
}

void CGridCtrl::Refresh() {
    if (m_paintOn) viewport()->update();
}

void CGridCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (m_inResize) return;
    // Showing or hiding a bar resizes the viewport and brings another resize event while this one
    // is still running; the flag makes that inner event return early.
    m_inResize = true;
    EndEditing();
    UpdateScrollBars();
    m_inResize = false;
}

// --- Scrolling ---

int CGridCtrl::ScrollPos32(int bar, bool track) const {
    // Any value other than SB_HORZ means the vertical bar. During a drag the slider position can
    // run ahead of the bar's value, and track asks for the former.
    const QScrollBar* scroll = bar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    return track ? scroll->sliderPosition() : scroll->value();
}

// QScrollBar::setValue limits the position to the bar's range, so callers may pass one beyond the
// end. The cache is cleared first, because a changed value leads to scrollContentsBy at once.
void CGridCtrl::SetScrollPos32(int bar, int position) {
    m_firstScrolledCache = {};
    QScrollBar* scroll = bar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    scroll->setValue(position);
}

// The whole viewport is repainted instead of shifting its pixels, because the picture moves by
// whole cells and not by the distance given. With columns of 50, going from position 0 to 60 moves
// the picture by 100.
void CGridCtrl::scrollContentsBy(int, int) {
    m_firstScrolledCache = {};
    viewport()->update();
}

void CGridCtrl::ShowBars(int bar, bool show) {
    auto apply = [&](int bit, bool horizontal) {
        // m_barsShown holds bit 1 for the horizontal bar and bit 2 for the vertical one. The
        // policy is left alone when nothing changes, which avoids a needless new layout.
        if (((m_barsShown & bit) != 0) == show) return;
        m_barsShown = show ? (m_barsShown | bit) : (m_barsShown & ~bit);
        const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (horizontal)
            setHorizontalScrollBarPolicy(policy);
        else
            setVerticalScrollBarPolicy(policy);
    };
    if (bar == SB_HORZ || bar == SB_BOTH) apply(0x1, true);
    if (bar == SB_VERT || bar == SB_BOTH) apply(0x2, false);
}

void CGridCtrl::UpdateScrollBars() {
    // Cleared before the early returns, since the caller may have changed sizes even when the bars
    // cannot be updated now.
    m_firstScrolledCache = {};
    if (!m_paintOn || m_inUpdateBars) return;
    // The whole area inside the frame, as if no bar were shown.
    const QSize client = maximumViewportSize();
    if (client.isEmpty()) return;
    // Changing a bar's policy can resize the viewport, and resizeEvent calls this method again.
    // The flag stops that nested call, so each way out from here on has to reset it.
    m_inUpdateBars = true;
    const int fixedHeight = HeaderRowsHeight();
    const int fixedWidth = HeaderColumnsWidth();
    // The headings fill the window and leave no room for scrolled cells, so there is nothing to
    // scroll: both bars go and both ranges become 0.
    if (client.width() <= fixedWidth || client.height() <= fixedHeight) {
        ShowBars(SB_BOTH, false);
        m_horzRange = m_vertRange = 0;
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        m_inUpdateBars = false;
        return;
    }
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    const int scrollHeight = TotalHeight() - fixedHeight;
    const int scrollWidth = TotalWidth() - fixedWidth;
    // A bar takes space from the other direction and can make the second bar necessary. Take a
    // window of 200 by 100, bars of 15, no headings and cells 190 wide and 300 high: the height
    // does not fit, so the width drops to 185; that is less than 190, so the height drops to 85,
    // and both bars are shown.
    int width = client.width();
    if (client.height() - fixedHeight < scrollHeight) width -= barWidth;
    width -= fixedWidth;
    int height = client.height();
    if (width < scrollWidth) height -= barHeight;

    const bool vertical = height - fixedHeight < scrollHeight;
    m_vertRange = vertical ? scrollHeight - 1 : 0;
    const bool horizontal = width < scrollWidth;
    m_horzRange = horizontal ? scrollWidth - 1 : 0;
    ShowBars(SB_VERT, vertical);
    ShowBars(SB_HORZ, horizontal);

    // The bar's range ends where the last page starts, as a page-sized scroll box does.
    const int horzPage = m_horzRange ? width : 0;
    horizontalScrollBar()->setPageStep(std::max(horzPage, 1));
    horizontalScrollBar()->setRange(0, std::max(0, m_horzRange - horzPage + 1));
    const int vertPage = m_vertRange ? height - fixedHeight : 0;
    verticalScrollBar()->setPageStep(std::max(vertPage, 1));
    // m_vertRange is the scrolled height less 1, so 1 is added back. With 300 pixels of rows and a
    // page of 85 the bar ends at 299 - 85 + 1 = 215. It therefore ends before m_vertRange, and the
    // scroll handlers rely on setValue to hold them to that end.
    verticalScrollBar()->setRange(0, std::max(0, m_vertRange - vertPage + 1));
    // New ranges can move the positions, and the layout changes above can lead to the cache being
    // filled again, so it is cleared once more.
    m_firstScrolledCache = {};
    m_inUpdateBars = false;
}

// Translates Qt's slider actions into Windows scroll codes. Qt reports an action after moving the
// slider position but before taking it over as the value, so setting the slider back to the value
// at the end cancels Qt's own step. The vertical names serve both bars: OnHScroll relies on pairs
// such as SB_LINEDOWN and SB_LINERIGHT being equal, as they are in Windows.
void CGridCtrl::OnScrollAction(int bar, int action) {
    QScrollBar* scroll = bar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    int code = -1;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            break;
        default:
            break;
    }
    if (code >= 0) {
        if (bar == SB_HORZ)
            OnHScroll(code);
        else
            OnVScroll(code);
    }
    // The bar's own step is replaced by the grid's whole-cell step.
    scroll->setSliderPosition(scroll->value());
}

// Ends any in-place edit before the cells move, then turns the code into a new pixel position.
// Line steps use the width of a column, page steps the width left beside the headings.
void CGridCtrl::OnHScroll(int code) {
    EndEditing();
    const int pos = ScrollPos32(SB_HORZ);
    const CellPos first = FirstScrolledCell();
    const int span = ClientRect().Width() - HeaderColumnsWidth();
    switch (code) {
        case SB_LINELEFT:
            if (pos >= 1 && first.col > m_headerColumnCount) {
                // Hidden columns have width 0, and stepping onto one would leave the position
                // where it was, so the search goes on to a column with a width or to the first one
                // after the headings.
                int col = first.col - 1;
                while (col > m_headerColumnCount && m_columnWidths[col] == 0) --col;
                SetScrollPos32(SB_HORZ, std::max(pos - m_columnWidths[col], 0));
            }
            break;
        case SB_LINERIGHT:
            if (pos < m_horzRange && first.col >= m_headerColumnCount && first.col < m_columnCount) {
                int col = first.col;
                while (col < m_columnCount - 1 && m_columnWidths[col] == 0) ++col;
                SetScrollPos32(SB_HORZ, pos + m_columnWidths[col]);
            }
            break;
        case SB_PAGELEFT:
            if (pos >= 1) SetScrollPos32(SB_HORZ, std::max(pos - span, 0));
            break;
        case SB_PAGERIGHT:
            if (pos < m_horzRange) SetScrollPos32(SB_HORZ, std::min(m_horzRange, pos + span));
            break;
        case SB_LEFT:
            if (pos > 0) SetScrollPos32(SB_HORZ, 0);
            break;
        case SB_RIGHT:
            // m_horzRange lies beyond the bar's end; setValue cuts it down to the last page.
            if (pos < m_horzRange) SetScrollPos32(SB_HORZ, m_horzRange);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // Takes the dragged slider position as the new value; FirstScrolledCell then rounds it
            // up to a whole column.
            SetScrollPos32(SB_HORZ, ScrollPos32(SB_HORZ, true));
            break;
        default:
            break;
    }
}

// The vertical counterpart of OnHScroll, with row heights in place of column widths and the same
// reliance on setValue for the upper limit.
void CGridCtrl::OnVScroll(int code) {
    EndEditing();
    const int pos = ScrollPos32(SB_VERT);
    const CellPos first = FirstScrolledCell();
    const int span = ClientRect().Height() - HeaderRowsHeight();
    switch (code) {
        case SB_LINEUP:
            if (pos >= 1 && first.row > m_headerRowCount) {
                int row = first.row - 1;
                while (row > m_headerRowCount && m_rowHeights[row] == 0) --row;
                SetScrollPos32(SB_VERT, std::max(pos - m_rowHeights[row], 0));
            }
            break;
        case SB_LINEDOWN:
            if (pos < m_vertRange && first.row >= m_headerRowCount && first.row < m_rowCount) {
                // With no heading rows and heights 20, 0, 30, 20, position 20 gives row 1, which
                // is hidden. The search moves on to row 2, the position becomes 50 and row 3 comes
                // first, if the bar reaches that far. Without the search the position would stay
                // at 20.
                int row = first.row;
                while (row < m_rowCount - 1 && m_rowHeights[row] == 0) ++row;
                SetScrollPos32(SB_VERT, pos + m_rowHeights[row]);
            }
            break;
        case SB_PAGEUP:
            if (pos >= 1) SetScrollPos32(SB_VERT, std::max(pos - span, 0));
            break;
        case SB_PAGEDOWN:
            if (pos < m_vertRange) SetScrollPos32(SB_VERT, std::min(m_vertRange, pos + span));
            break;
        case SB_TOP:
            if (pos > 0) SetScrollPos32(SB_VERT, 0);
            break;
        case SB_BOTTOM:
            if (pos < m_vertRange) SetScrollPos32(SB_VERT, m_vertRange);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            SetScrollPos32(SB_VERT, ScrollPos32(SB_VERT, true));
            break;
        default:
            break;
    }
}

// --- Fitting to contents ---

namespace {

// Measuring needs no screen, only a painter to say that text is measured on a device.
struct MeasureDevice {
    // The image has to be declared before the painter: members are built in this order and
    // destroyed in reverse, so the painter always has a live image beneath it.
    QImage image{1, 1, QImage::Format_RGB32};
    QPainter painter{&image};
};

}  // namespace

// A hidden column is refused, so fitting does not bring it back. Callers that fit several columns
// pass updateBars as false and update the bars once themselves.
bool CGridCtrl::FitColumn(int col, int style, bool updateBars) {
    if (col < 0 || col >= m_columnCount || m_columnWidths[col] <= 0) return false;
    if (style == 0) style = m_fitRowsStyle;
    // Bit 1 of the style takes in the heading rows and bit 2 the rows after them. With 10 rows, 2
    // of them headings, style 1 measures rows 0 to 1, style 2 rows 2 to 9 and style 3 all of them.
    const int firstRow = (style & 1) ? 0 : m_headerRowCount;
    const int lastRow = (style & 2) ? m_rowCount - 1 : m_headerRowCount - 1;
    MeasureDevice device;
    if (m_ownerData) HintOwnerRange({firstRow, col, lastRow, col});
    // In virtual mode the width restarts at 0, so the loop below can also make the column
    // narrower, and the cells are fetched one at a time through CellAt.
    m_columnWidths[col] = m_ownerData ? 0 : MeasureColumn(col, firstRow, lastRow, &device.painter, false, nullptr);
    for (int row = firstRow; m_ownerData && row <= lastRow; ++row)
        if (CGridCellBase* cell = CellAt(row, col))
            m_columnWidths[col] = std::max(m_columnWidths[col], cell->MeasureCell(&device.painter).width());
    if (m_ownerData) HintOwnerRange({});
    if (updateBars) UpdateScrollBars();
    return true;
}

// The row takes the height of its tallest cell, heading cells and cells in hidden columns
// included. Hidden rows are refused, as FitColumn refuses hidden columns.
bool CGridCtrl::FitRow(int row, bool updateBars) {
    if (row < 0 || row >= m_rowCount || m_rowHeights[row] <= 0) return false;
    MeasureDevice device;
    if (m_ownerData) HintOwnerRange({row, 0, row, m_columnCount - 1});
    int height = 0;
    for (int col = 0; col < m_columnCount; ++col)
        if (CGridCellBase* cell = CellAt(row, col))
            height = std::max(height, cell->MeasureCell(&device.painter).height());
    m_rowHeights[row] = height;
    if (m_ownerData) HintOwnerRange({});
    if (updateBars) UpdateScrollBars();
    return true;
}

void CGridCtrl::AutoSizeColumns(int style) {
    for (int col = 0; col < m_columnCount; ++col)
        if (m_columnWidths[col] > 0) FitColumn(col, style, false);
    UpdateScrollBars();
}

// Fits widths and heights in one pass over the cells, leaving hidden rows and columns hidden. Rows
// outside the range chosen by the style keep their heights.
void CGridCtrl::AutoSize(int style) {
    if (style == 0) style = m_fitRowsStyle;
    const int firstRow = (style & 1) ? 0 : m_headerRowCount;
    const int lastRow = (style & 2) ? m_rowCount - 1 : m_headerRowCount - 1;
    MeasureDevice device;
    if (m_ownerData) HintOwnerRange({firstRow, 0, lastRow, m_columnCount - 1});
    // Visible rows restart at 1 and not at 0, because 0 marks a hidden row and the measuring below
    // would pass them over.
    for (int row = firstRow; row <= lastRow; ++row)
        if (m_rowHeights[row] > 0) m_rowHeights[row] = 1;
    for (int col = 0; col < m_columnCount; ++col) {
        if (m_columnWidths[col] <= 0) continue;
        m_columnWidths[col] = 0;
        if (!m_ownerData) {
            // Handing over the row heights lets the same measurement raise them while it finds the
            // column's width.
            m_columnWidths[col] = MeasureColumn(col, firstRow, lastRow, &device.painter, true, &m_rowHeights);
            continue;
        }
        for (int row = firstRow; row <= lastRow; ++row) {
            if (m_rowHeights[row] <= 0) continue;
            CGridCellBase* cell = CellAt(row, col);
            if (!cell) continue;
            // The size is taken before the next fetch, since virtual mode refills one shared cell.
            // A row starting at 1 with cells 18, 24 and 20 high ends at 24.
            const QSize size = cell->MeasureCell(&device.painter);
            m_columnWidths[col] = std::max(m_columnWidths[col], size.width());
            m_rowHeights[row] = std::max(m_rowHeights[row], size.height());
        }
    }
    if (m_ownerData) HintOwnerRange({});
    UpdateScrollBars();
    Refresh();
}
