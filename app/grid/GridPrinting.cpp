// Printing the grid: pages across and down, each with a header line, the heading rows and columns, the body
// cells that fit, the grid lines and a footer with the page number and the date.
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <ctime>
#include <memory>

#include "GridCtrl.h"

namespace {

// Lays the grid out in logical units and lets the painter scale them to the printer. Print runs
// the job: BeginPrinting works out the logical page, the room for body cells and the number of
// pages, PrintPage draws each page, and EndPrinting closes the job. The measures pass between them
// in members, so the page methods depend on BeginPrinting having run, and the heading methods on
// the start row and column PrintPage has just set. Pages run across first, then down.
constexpr const char* kFontSample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ";

QRect Area(const GridRect& rect) {
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

// The form of the date follows the C library's current locale, and the bytes are decoded as local
// 8-bit text to match.
QString LocalDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128] = {};
    std::strftime(text, sizeof text, "%c", &local);
    return QString::fromLocal8Bit(text);
}

}  // namespace

// A negative argument leaves that setting alone, while zero is a real value and removes the space.
// Header, footer and gap are counted in text lines, left and right in character widths.
void CGridCtrl::SetPrintMargins(int header, int footer, int left, int right, int top, int bottom, int gap) {
    if (header >= 0) m_headerLines = header;
    if (footer >= 0) m_footerLines = footer;
    if (left >= 0) m_leftMargin = left;
    if (right >= 0) m_rightMargin = right;
    if (top >= 0) m_topMargin = top;
    if (bottom >= 0) m_bottomMargin = bottom;
    if (gap >= 0) m_gapLines = gap;
}

// Climbs from the parent, not the grid itself, to the nearest widget with a title; the result is
// empty if none has one.
QString CGridCtrl::CaptionAbove() const {
    for (const QWidget* window = parentWidget(); window; window = window->parentWidget())
        if (!window->windowTitle().isEmpty()) return window->windowTitle();
    return {};
}

// Prints on the given printer, which stays the caller's, or on one chosen in a dialog. Returns
// false when the dialog is cancelled, the painter can't start or a new page fails.
bool CGridCtrl::Print(QPrinter* printer) {
    // Declared before the painter so that it is destroyed after it; a painter must not outlive its
    // device.
    std::unique_ptr<QPrinter> chosen;
    if (!printer) {
        chosen = std::make_unique<QPrinter>(QPrinter::HighResolution);
        QPrintDialog dialog(chosen.get(), this);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        if (dialog.exec() != QDialog::Accepted) return false;
        printer = chosen.get();
    }
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty()) name = CaptionAbove();
    // Set before the painter begins, because QPrinter refuses a new name once a job is active.
    printer->setDocName(name);

    QPainter dc;
    if (!dc.begin(printer)) return false;
    GridPrintInfo info;
    info.drawRect = {0, 0, printer->width(), printer->height()};
    BeginPrinting(&dc, info);
    bool ok = true;
    for (int page = info.minPage; page <= info.maxPage; ++page) {
        // The painter already starts on a fresh page, so only the second and later ones are asked
        // for.
        if (page > info.minPage && !printer->newPage()) {
            ok = false;
            break;
        }
        info.currentPage = page;
        PrintPage(&dc, info);
    }
    EndPrinting(&dc, info);
    // A failed job still runs EndPrinting and is aborted while the painter is active.
    if (!ok) printer->abort();
    dc.end();
    return ok;
}

// Finds the first body row of a band of pages by packing rows in the way BeginPrinting counts
// them, so the two must change together. With one heading row, rows of 30 and room for 100, rows 1
// to 3 fill band 0 and band 1 starts at row 4. Band 0 gives the first body row.
int CGridCtrl::SkipRows(int band) const {
    int row = m_headerRowCount;
    int sum = 0;
    for (int skipped = 0; skipped < band && row < m_rowCount; ++row) {
        sum += m_rowHeights[row];
        if (sum > m_printRowHeight) {
            ++skipped;
            // The row that overflowed opens the next band, so its height is carried over instead
            // of starting from zero.
            sum = m_rowHeights[row];
            if (skipped == band) break;
        }
    }
    return row;
}

// The same packing across the page: with no heading columns, columns of 80 and room for 200, slice
// 1 starts at column 2. When the grid is scaled to the page width there is one slice and this
// gives the first body column.
int CGridCtrl::SkipColumns(int slice) const {
    int col = m_headerColumnCount;
    int sum = 0;
    for (int skipped = 0; skipped < slice && col < m_columnCount; ++col) {
        sum += m_columnWidths[col];
        if (sum > m_printColumnWidth) {
            ++skipped;
            sum = m_columnWidths[col];
            if (skipped == slice) break;
        }
    }
    return col;
}

void CGridCtrl::BeginPrinting(QPainter* dc, GridPrintInfo& info) {
    QPaintDevice* device = dc->device();
    if (!device) return;
    // Kept at 1 or more because it becomes the divisor below when the printer reports no
    // resolution.
    const int screenDpiX = std::max(1, logicalDpiX());
    const int screenDpiY = std::max(1, logicalDpiY());
    // A device that reports no resolution is taken at the screen's.
    const int printerDpiX = device->logicalDpiX() > 0 ? device->logicalDpiX() : screenDpiX;
    const int printerDpiY = device->logicalDpiY() > 0 ? device->logicalDpiY() : screenDpiY;

    m_pageFont = QFont(QStringLiteral("Arial"));
    // Ten logical units, not printer pixels; the window and viewport set in PrintPage enlarge it
    // together with the cells.
    m_pageFont.setPixelSize(10);
    m_pageFont.setWeight(QFont::Normal);
    const QFontMetrics metrics(m_pageFont, device);
    m_charHeight = metrics.height();
    m_charWidth = metrics.horizontalAdvance(QLatin1String(kFontSample)) / 52;
    const int marginWidth = m_charWidth * (m_leftMargin + m_rightMargin);

    m_physicalPageWidth = info.drawRect.Width();
    m_physicalPageHeight = info.drawRect.Height();
    if (m_pageScaleToScreen) {
        // The page is measured in screen units and then cut to three quarters: 4800 pixels at 600
        // dpi on a 96 dpi screen give 768, then 576. Cells keep one fixed printed size, so a wide
        // grid spreads over several pages across.
        m_logicalPageWidth = m_physicalPageWidth * screenDpiX / printerDpiX * 3 / 4;
        m_logicalPageHeight = m_physicalPageHeight * screenDpiY / printerDpiY * 3 / 4;
    } else {
        // The logical page is made as wide as the whole grid and its margins, so all columns fit
        // on one page, and its height keeps the paper's proportions. A width of 1000 on a page of
        // 4800 by 6600 gives 1375. The product is taken in 64 bits, since it can exceed an int.
        m_logicalPageWidth = TotalWidth() + marginWidth;
        m_logicalPageHeight = m_physicalPageWidth > 0
                                  ? static_cast<int>(static_cast<long long>(m_logicalPageWidth) *
                                                     m_physicalPageHeight / m_physicalPageWidth)
                                  : 0;
    }

    // What remains for body rows after the header, the footer, the gap on both sides and the
    // heading rows, which are repeated on every page. With a height of 800, 2 header and 2 footer
    // lines, a gap of 1, a line height of 12 and headings of 20, that is 800 - 72 - 20 = 708.
    m_printRowHeight = m_logicalPageHeight - (m_headerLines + m_footerLines + 2 * m_gapLines) * m_charHeight -
                       HeaderRowsHeight();
    // Starts at 1, so a grid without body rows still prints a page with its headings.
    m_pagesDown = 1;
    int sum = 0;
    for (int row = m_headerRowCount; row < m_rowCount; ++row) {
        sum += m_rowHeights[row];
        if (sum > m_printRowHeight) {
            ++m_pagesDown;
            sum = m_rowHeights[row];
        }
    }
    m_printColumnWidth = m_logicalPageWidth - HeaderColumnsWidth() - marginWidth;
    m_pagesAcross = 1;
    // Only the screen scale can need more than one page across; the other mode sized the page to
    // hold every column.
    if (m_pageScaleToScreen) {
        sum = 0;
        for (int col = m_headerColumnCount; col < m_columnCount; ++col) {
            sum += m_columnWidths[col];
            if (sum > m_printColumnWidth) {
                ++m_pagesAcross;
                sum = m_columnWidths[col];
            }
        }
    }
    info.minPage = 1;
    info.maxPage = m_pagesDown * m_pagesAcross;
    info.currentPage = 1;
}

// Each cell draws its bottom and right edges, and only the first row and column add the top and
// left ones, so a shared edge isn't drawn twice. Mode 1 gives horizontal lines, 2 vertical and 3
// both. A pen of width 0 stays one device pixel wide under any scaling.
void CGridCtrl::PrintGridLines(QPainter* dc, const GridRect& rect, bool firstRow, bool firstCol) {
    dc->setPen(QPen(Qt::black, 0));
    if (m_lineMode == 1 || m_lineMode == 3) {
        dc->drawLine(rect.left, rect.bottom, rect.right, rect.bottom);
        if (firstRow) dc->drawLine(rect.left, rect.top, rect.right, rect.top);
    }
    if (m_lineMode == 2 || m_lineMode == 3) {
        dc->drawLine(rect.right, rect.top, rect.right, rect.bottom);
        if (firstCol) dc->drawLine(rect.left, rect.top, rect.left, rect.bottom);
    }
}

void CGridCtrl::PrintRowSegment(int firstCol, int endCol, int row, GridRect& rect, QPainter* dc,
                                bool firstCell) {
    // rect holds the row's top and bottom and the left edge of the first cell; it ends after the last cell.
    bool first = firstCell;
    for (int col = firstCol; col < endCol; ++col) {
        const int width = m_columnWidths[col];
        if (width == 0) continue;
        // Edges are inclusive, hence the -1: a cell at 40 with width 60 ends at 99 and the next
        // begins at 100.
        const GridRect cellRect{rect.left, rect.top, rect.left + width - 1, rect.bottom};
        if (CGridCellBase* cell = CellAt(row, col)) cell->PrintCell(dc, row, col, cellRect);
        // A top of 0 marks the first row on the page, because PrintPage moves the origin to the
        // grid's top. The left edge is drawn by the first column with a width, not by a hidden one
        // before it.
        PrintGridLines(dc, cellRect, rect.top == 0, first);
        first = false;
        rect.left += width;
    }
}

namespace {

// The end (exclusive) of the run of sizes from `start` that fits in `room`; the first always goes in, so
// an oversized row or column is printed clipped rather than never.
int FitRun(const std::vector<int>& sizes, int start, int count, int room) {
    // With sizes of 30 and room for 100, three fit and the result is start + 3. With a first size
    // of 150 that one alone is taken.
    int used = 0;
    int end = start;
    for (; end < count; ++end) {
        if (end > start && used + sizes[end] > room) break;
        used += sizes[end];
    }
    return end;
}

}  // namespace

// Draws the heading columns beside the body rows of the current page, starting below the heading
// rows. It fits the rows just as PrintPage does, so headings and cells stay level.
void CGridCtrl::PrintFixedColumns(QPainter* dc, GridPrintInfo&) {
    const int endRow = FitRun(m_rowHeights, m_pageStartRow, m_rowCount, m_printRowHeight);
    int y = HeaderRowsHeight();
    for (int row = m_pageStartRow; row < endRow; ++row) {
        if (m_rowHeights[row] == 0) continue;
        GridRect rect{0, y, 0, y + m_rowHeights[row] - 1};
        PrintRowSegment(0, m_headerColumnCount, row, rect, dc, true);
        y += m_rowHeights[row];
    }
}

void CGridCtrl::PrintFixedRows(QPainter* dc, GridPrintInfo&) {
    const int endCol = FitRun(m_columnWidths, m_pageStartColumn, m_columnCount, m_printColumnWidth);
    int y = 0;
    for (int row = 0; row < m_headerRowCount; ++row) {
        if (m_rowHeights[row] == 0) continue;
        GridRect rect{0, y, 0, y + m_rowHeights[row] - 1};
        // This call leaves rect.left at the end of the heading columns, which is where the next
        // call goes on with the page's own columns; their order can't be swapped.
        PrintRowSegment(0, m_headerColumnCount, row, rect, dc, true);
        PrintRowSegment(m_pageStartColumn, endCol, row, rect, dc, m_headerColumnCount == 0);
        y += m_rowHeights[row];
    }
}

void CGridCtrl::PrintPage(QPainter* dc, GridPrintInfo& info) {
    if (m_pagesAcross <= 0 || m_pagesDown <= 0) return;
    dc->save();
    dc->setFont(m_pageFont);
    // Maps logical units to printer pixels, so everything below is placed in grid units.
    dc->setWindow(0, 0, m_logicalPageWidth, m_logicalPageHeight);
    dc->setViewport(0, 0, m_physicalPageWidth, m_physicalPageHeight);
    const int leftMargin = m_leftMargin * m_charWidth;
    const int marginWidth = m_charWidth * (m_leftMargin + m_rightMargin);
    dc->translate(leftMargin, 0);

    GridRect header{0, 0, m_logicalPageWidth - marginWidth, m_headerLines * m_charHeight};
    GridPrintInfo headerInfo = info;
    headerInfo.drawRect = header;
    PrintHeader(dc, headerInfo);
    // From here y = 0 is the top of the heading rows, just under the header and its gap.
    dc->translate(0, header.bottom + m_gapLines * m_charHeight);

    // With 3 pages across, page 5 gives 4 / 3 = 1 and 4 % 3 = 1, the second band down and the
    // second slice across.
    const int band = (info.currentPage - 1) / m_pagesAcross;
    const int slice = (info.currentPage - 1) % m_pagesAcross;
    // Set before the headings are drawn, since both heading methods read them.
    m_pageStartRow = SkipRows(band);
    m_pageStartColumn = SkipColumns(slice);

    PrintFixedColumns(dc, info);
    PrintFixedRows(dc, info);

    const int endRow = FitRun(m_rowHeights, m_pageStartRow, m_rowCount, m_printRowHeight);
    const int endCol = FitRun(m_columnWidths, m_pageStartColumn, m_columnCount, m_printColumnWidth);
    int y = HeaderRowsHeight();
    for (int row = m_pageStartRow; row < endRow; ++row) {
        if (m_rowHeights[row] == 0) continue;
        GridRect rect{HeaderColumnsWidth(), y, 0, y + m_rowHeights[row] - 1};
        PrintRowSegment(m_pageStartColumn, endCol, row, rect, dc, m_headerColumnCount == 0);
        y += m_rowHeights[row];
    }

    // Drops the shift to the grid's top so that the footer can be placed from the page's own
    // bottom edge. The font, the mapping and the left margin go with it and are set again.
    dc->restore();
    dc->save();
    dc->setFont(m_pageFont);
    dc->setWindow(0, 0, m_logicalPageWidth, m_logicalPageHeight);
    dc->setViewport(0, 0, m_physicalPageWidth, m_physicalPageHeight);
    dc->translate(leftMargin, 0);
    GridPrintInfo footerInfo = info;
    footerInfo.drawRect = {0, m_logicalPageHeight - m_footerLines * m_charHeight,
                           m_logicalPageWidth - marginWidth, m_logicalPageHeight};
    PrintFooter(dc, footerInfo);
    dc->restore();
}

// Centres the caption, puts the application's name at the right and rules a line under both. All
// texts share one area, so long ones can overlap.
void CGridCtrl::PrintHeader(QPainter* dc, GridPrintInfo& info) {
    const QRect area = Area(info.drawRect);
    QFont bold = m_pageFont;
    bold.setWeight(QFont::Bold);
    dc->save();
    dc->setFont(bold);
    dc->setPen(Qt::black);
    dc->setBackgroundMode(Qt::TransparentMode);
    dc->drawText(area, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, CaptionAbove());
    dc->drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                 QGuiApplication::applicationDisplayName());
    dc->setPen(QPen(Qt::black, 0));
    dc->drawLine(info.drawRect.left, info.drawRect.bottom, info.drawRect.right, info.drawRect.bottom);
    dc->restore();
}

void CGridCtrl::PrintFooter(QPainter* dc, GridPrintInfo& info) {
    const QRect area = Area(info.drawRect);
    QFont bold = m_pageFont;
    bold.setWeight(QFont::Bold);
    dc->save();
    dc->setPen(QPen(Qt::black, 0));
    dc->drawLine(info.drawRect.left, info.drawRect.top, info.drawRect.right, info.drawRect.top);
    dc->setFont(bold);
    dc->setBackgroundMode(Qt::TransparentMode);
    dc->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 QString::asprintf("Page %d of %d", info.currentPage, info.maxPage));
    // The clock is read for each page, so the time can differ between the pages of a long job.
    dc->drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, LocalDateTime());
    dc->restore();
}

void CGridCtrl::EndPrinting(QPainter*, GridPrintInfo&) {
    // Only the font is let go; the page measures stay until the next BeginPrinting replaces them.
    m_pageFont = QFont();
}
