// The trace header pages: their texts, the prediction page's tab stops and the sheet over one header.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>

#include "HeaderPages.h"
#include "ScriptedPrompt.h"

namespace {

TEST(HeaderPages, TabStopsAreRunningSumsTimesTheCharacterWidth) {
    // Stops go in as column widths and come out as positions: 10 and 10+30=40, times a character
    // width of 6, give 60 and 240.
    std::vector<int> stops = {10, 30};
    ScaleTabStops(stops, 6);
    EXPECT_EQ(stops, (std::vector<int>{60, 240}));
}

TEST(HeaderPages, DefaultHeaderShowsNoPeakOrConstituentRows) {
    const TraceHeader h;
    const std::string peaks = Header3Text(h.peaks);
    // rfind with position 0 matches only at the start, so this checks a prefix. With a count of
    // zero the text must also end at the column headings, with no row after them.
    EXPECT_EQ(peaks.rfind("NumPeaks: 0\r\n", 0), 0u);
    EXPECT_TRUE(peaks.ends_with("PolyFitA22\t\n"));
    const std::string pls = Header4Text(h.pls);
    EXPECT_EQ(pls.rfind("# of Constituents: 0\r\n", 0), 0u);
    EXPECT_TRUE(pls.ends_with("ConstituentOrder\n"));
}

TEST(HeaderPages, RowsFollowTheCountsButNeverPassTheTables) {
    TraceHeader h;
    h.peaks.NumPeaks = 2;
    h.peaks.peaks[1].values[0] = 512.5f;
    // The leading line break ties the match to the start of a row, so the 1 is the zero-based
    // label of the second peak and not a digit inside another value.
    EXPECT_NE(Header3Text(h.peaks).find("\r\n1\t512.5\t0\t"), std::string::npos);
    // A count taken from a damaged file stops at the table's end.
    h.peaks.NumPeaks = 100000;
    const std::string text = Header3Text(h.peaks);
    EXPECT_NE(text.find(std::to_string(kMaxPeaks - 1) + "\t"), std::string::npos);
    EXPECT_EQ(text.find("\r\n" + std::to_string(kMaxPeaks) + "\t"), std::string::npos);
    h.pls.NumConstituents = 1;
    h.pls.Constituent[0] = "Fat";
    h.pls.PredValue[0] = 3.5;
    EXPECT_NE(Header4Text(h.pls).find("\r\nFat\t3.5\t0\t"), std::string::npos);
}

TEST(HeaderPages, SheetShowsTheHeaderOfTheTrace) {
    plat::testing::ScriptedPrompt prompts;
    TraceHeader h;
    // The title must keep only the part after the last backslash, run7.dat.
    h.name = "c:\\data\\run7.dat";
    h.identity.Comment = "calibration lamp";
    h.acquisition.DeviceNum = 3;
    // 0.25, like 91.5 below, is exact in binary, so the expected text has no rounding digits.
    h.acquisition.IntTime = 0.25f;
    h.notes.R_i[8] = 91.5f;
    CTraceHeaderSheet sheet(4, h);
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Trace 4, File:\"run7.dat\"");
    sheet.InitDialog();
    const std::string page1 = sheet.m_Page1.Edit()->toPlainText().toStdString();
    EXPECT_NE(page1.find("Comment: calibration lamp"), std::string::npos);
    EXPECT_NE(page1.find("Device Number: 3"), std::string::npos);
    EXPECT_NE(page1.find("Integration Time: 0.25"), std::string::npos);
    EXPECT_EQ(page1.find("Software Version"), std::string::npos);
    EXPECT_NE(Header2Text(h.colorimetry, h.notes).find("R_i[8]\t91.5\t\n"), std::string::npos);
    EXPECT_EQ(sheet.GetPageCount(), 4);
    EXPECT_EQ(sheet.TabText(3), "Header4 Predict");
}

TEST(HeaderPages, EveryPageSetsItsTabStops) {
    plat::testing::ScriptedPrompt prompts;
    TraceHeader h;
    CTraceHeaderSheet sheet(0, h);
    sheet.InitDialog();
    // Each page is activated before its edit is examined. The assertion ends the test at a page
    // that cannot be activated, because the checks below go through the pages' edits.
    for (int page = 0; page < 4; ++page) ASSERT_TRUE(sheet.SetActivePage(page)) << page;
    // Pages 1-3: one stop every 50 dialog units, a dialog unit a quarter of the average character width.
    for (CTraceHdrPage* p :
         std::initializer_list<CTraceHdrPage*>{&sheet.m_Page1, &sheet.m_Page2, &sheet.m_Page3}) {
        const int cw = QFontMetrics(p->Edit()->font()).averageCharWidth();
        // Dividing by 4.0 keeps the fraction: a character width of 7 gives 87.5, where integer
        // division would give 87.
        EXPECT_DOUBLE_EQ(p->Edit()->tabStopDistance(), 50 * cw / 4.0);
    }
    // Page 4: a stop after each of the 20 columns.
    QPlainTextEdit* edit = sheet.m_Page4.Edit();
    const int cw = QFontMetrics(edit->font()).averageCharWidth();
    // Widths are in characters and add up to 260, the position of the last stop before scaling.
    const std::vector<int> widths{10, 10, 10, 10, 30, 20, 10, 10, 10, 15,
                                  15, 15, 10, 10, 10, 10, 25, 10, 10, 10};
    QList<qreal> expected;
    int sum = 0;
    // The sum grows inside the expression, so each stop includes its own column: the fourth is at
    // 40 characters and the fifth, after the width of 30, at 70.
    for (int w : widths) expected.push_back((sum += w) * cw);
    // Uneven stops are kept in the document's default text option, not in the single
    // tabStopDistance that the other pages use.
    EXPECT_EQ(edit->document()->defaultTextOption().tabArray(), expected);
}

}  // namespace
