// Printing: page counts across and down, what each page holds, and a real print job to a PDF file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <set>

#include "GridTestSupport.h"

namespace {

// One PrintCell call; heading cells are noted like body cells.
struct Printed {
    int page;
    int row;
    int col;
};

// Cells that note where they were printed.
std::vector<Printed>* g_printed = nullptr;
// Set by ProbeGrid::PrintPage, because PrintCell is not given the page number.
int g_page = 0;

class ProbeCell : public CGridCell {
  public:
    // Notes the call, then lets the base class draw, so the pages still carry ink. While g_printed
    // is null nothing is noted.
    bool PrintCell(QPainter* dc, int row, int col, GridRect rect) override {
        if (g_printed) g_printed->push_back({g_page, row, col});
        return CGridCell::PrintCell(dc, row, col, rect);
    }
};

class ProbeGrid : public CGridCtrl {
  public:
    ProbeGrid() {
        SetCellClass([] { return std::make_unique<ProbeCell>(); });
        setFrameStyle(QFrame::NoFrame);
    }
    void PrintPage(QPainter* dc, GridPrintInfo& info) override {
        // Must come before the base call, during which the cells are printed and read g_page.
        g_page = info.currentPage;
        CGridCtrl::PrintPage(dc, info);
    }
};

// A page of 800 x 1000 pixels at the screen's resolution: 600 x 750 logical units with screen scaling.
QImage Page() {
    QImage page(800, 1000, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
}

// Runs a whole job: BeginPrinting, one PrintPage for each page from minPage to maxPage, then
// EndPrinting, all sharing one info. Returns the cell calls in print order; `pages`, when given,
// also receives an image of each page.
std::vector<Printed> PrintAll(CGridCtrl& grid, std::vector<QImage>* pages = nullptr) {
    std::vector<Printed> printed;
    g_printed = &printed;
    // No page is printed on this image; it only gives BeginPrinting and EndPrinting a painter of
    // the page's size and resolution.
    QImage first = Page();
    GridPrintInfo info;
    info.drawRect = {0, 0, first.width(), first.height()};
    {
        QPainter dc(&first);
        grid.BeginPrinting(&dc, info);
    }
    for (int page = info.minPage; page <= info.maxPage; ++page) {
        QImage image = Page();
        QPainter dc(&image);
        info.currentPage = page;
        grid.PrintPage(&dc, info);
        dc.end();
        if (pages) pages->push_back(image);
    }
    {
        QPainter dc(&first);
        grid.EndPrinting(&dc, info);
    }
    // The list is local to this function, so the pointer must not outlive the call.
    g_printed = nullptr;
    return printed;
}

// `rows` and `cols` include the one heading row and heading column: 6 by 4 gives 5 body rows and 3
// body columns.
void Shape(CGridCtrl& grid, int rows, int cols) {
    grid.SetRowCount(rows);
    grid.SetColumnCount(cols);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int r = 0; r < rows; ++r) grid.SetRowHeight(r, 20);
    for (int c = 0; c < cols; ++c) grid.SetColumnWidth(c, 50);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) grid.SetCellText(r, c, QString("%1:%2").arg(r).arg(c));
}

TEST(GridPrint, SmallGridPrintsOnePage) {
    ProbeGrid grid;
    Shape(grid, 6, 4);
    std::vector<QImage> pages;
    const auto printed = PrintAll(grid, &pages);
    EXPECT_EQ(grid.PrintPageCount(), 1);
    // 6 x 4 cells, headings included, each printed once because there is only one page.
    EXPECT_EQ(printed.size(), 24u);
    ASSERT_EQ(pages.size(), 1u);
    // Some ink in the footer band (page number, date and the rule above them) and in the cells.
    const QImage footer = pages[0].copy(0, 900, 800, 100);
    EXPECT_NE(footer, Page().copy(0, 900, 800, 100));
}

TEST(GridPrint, WideAndTallGridGoesAcrossFirstAndRepeatsTheHeadings) {
    ProbeGrid grid;
    Shape(grid, 81, 16);  // 80 body rows of 20, 15 body columns of 50
    const auto printed = PrintAll(grid);
    // The grid is 16 x 50 = 800 wide against 600 units, and 81 x 20 = 1620 high against 750. Pages
    // 1 and 2 hold the first band of rows, 3 and 4 the second, 5 and 6 the third; the checks below
    // rely on that numbering.
    ASSERT_EQ(grid.PrintPagesAcross(), 2);
    ASSERT_EQ(grid.PrintPagesDown(), 3);
    ASSERT_EQ(grid.PrintPageCount(), 6);

    std::map<int, std::set<int>> rowsOn, colsOn;
    std::map<std::pair<int, int>, int> bodyPrints;
    for (const Printed& p : printed) {
        rowsOn[p.page].insert(p.row);
        colsOn[p.page].insert(p.col);
        // Heading cells are left out because they are meant to repeat from page to page.
        if (p.row > 0 && p.col > 0) ++bodyPrints[{p.row, p.col}];
    }
    for (int page = 1; page <= 6; ++page) {
        EXPECT_TRUE(rowsOn[page].count(0)) << "heading row on page " << page;
        EXPECT_TRUE(colsOn[page].count(0)) << "heading column on page " << page;
    }
    EXPECT_EQ(rowsOn[1], rowsOn[2]) << "pages 1 and 2 show the first band of rows";
    EXPECT_NE(colsOn[1], colsOn[2]);
    EXPECT_EQ(colsOn[1], colsOn[3]) << "page 3 starts the second band at the first slice";
    EXPECT_TRUE(rowsOn[1].count(1));
    EXPECT_FALSE(rowsOn[3].count(1));
    EXPECT_TRUE(rowsOn[5].count(80));
    EXPECT_EQ(bodyPrints.size(), 80u * 15u) << "every body cell is printed";
    // The count above shows that no body cell is missing; this shows that none is printed twice
    // where two pages meet.
    for (const auto& [cell, times] : bodyPrints) EXPECT_EQ(times, 1) << cell.first << "," << cell.second;
}

TEST(GridPrint, HiddenRowsAndColumnsTakeNoSpace) {
    ProbeGrid grid;
    Shape(grid, 6, 5);
    grid.SetRowHeight(2, 0);
    grid.SetColumnWidth(3, 0);
    const auto printed = PrintAll(grid);
    for (const Printed& p : printed) {
        EXPECT_NE(p.row, 2);
        EXPECT_NE(p.col, 3);
    }
    // Six rows less row 2, and five columns less column 3.
    EXPECT_EQ(printed.size(), 5u * 4u);
}

TEST(GridPrint, WithoutScreenScalingTheWholeWidthGoesOnOnePage) {
    ProbeGrid grid;
    // 40 columns of 50 are 2000 units, far more than the 600 that fit across with screen scaling.
    Shape(grid, 11, 40);
    grid.SetPageScaleToScreen(false);
    PrintAll(grid);
    EXPECT_EQ(grid.PrintPagesAcross(), 1);
    EXPECT_EQ(grid.PrintPagesDown(), 1);
}

TEST(GridPrint, HeaderTakesTheCaptionOfTheNearestTitledWindow) {
    QWidget dialog;
    dialog.setWindowTitle("Data Table");
    QWidget panel(&dialog);
    // The panel has no title, so the search has to go on past it to the dialog.
    CGridCtrl grid(2, 2, 0, 0, &panel);
    EXPECT_EQ(grid.CaptionAbove(), "Data Table");
}

TEST(GridPrint, PrintMarginsIgnoreNegativeValues) {
    ProbeGrid grid;
    // 41 rows of 20 are 820 units, more than the page's 750, so the rows already need a second
    // page.
    Shape(grid, 41, 3);
    PrintAll(grid);
    const int pages = grid.PrintPagesDown();
    grid.SetPrintMargins(-1, -1, -1, -1, -1, -1, -1);
    PrintAll(grid);
    EXPECT_EQ(grid.PrintPagesDown(), pages);
    // Only the first two values change; -1 keeps each of the others.
    grid.SetPrintMargins(40, 10, -1, -1, -1, -1, -1);
    PrintAll(grid);
    EXPECT_GT(grid.PrintPagesDown(), pages) << "taller header and footer leave less room for rows";
}

// Counts the page objects in the file's raw bytes, or gives -1 when the file cannot be opened,
// which matches no page count.
int PdfPages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QString text = QString::fromLatin1(file.readAll());
    // The lookahead skips "/Type /Pages", the nodes of the page tree, which are not pages
    // themselves.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    int count = 0;
    for (auto it = page.globalMatch(text); it.hasNext(); it.next()) ++count;
    return count;
}

TEST(GridPrint, PrintsToAPdfPrinter) {
    // Declared before the printer, so the folder is removed only after the printer is gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CGridCtrl grid;
    Shape(grid, 200, 4);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = dir.filePath("grid.pdf");
    printer.setOutputFileName(path);
    ASSERT_TRUE(grid.Print(&printer));
    EXPECT_GT(grid.PrintPageCount(), 1);
    EXPECT_EQ(PdfPages(path), grid.PrintPageCount());
}

}  // namespace
