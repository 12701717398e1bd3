/*
 * Drives the peak verify dialog without running it modally: each test fills m_Text, calls
 * InitDialog to load it into the edit, then works on the edit directly. OnOK copies the edited
 * text back to m_Text, while OnCancel leaves m_Text as the caller set it. The last test measures
 * tab stops in the dialog's own font to check that a report's columns line up.
 */
#include "PeakVerifyDlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "InstrumentTestReport.h"
#include "PointTable.h"
#include "plat/Prompt.h"

namespace {

TEST(PeakVerifyDlg, ShowsTheTextAndGivesTheEditedTextBackOnOk) {
    CPeakVerifyDlg dlg(nullptr, "Pixel to Wavelength Correspondances");
    dlg.m_Text = calibration::PointTableText({{512.25, 546.08, 1.5}});
    ASSERT_TRUE(dlg.InitDialog());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Pixel to Wavelength Correspondances");
    EXPECT_EQ(dlg.Edit()->toPlainText().toStdString(),
              "Pixel\tTheory\tStd. Deviation\n512.250\t546.080\t1.500\n");

    // Ctrl+Tab types a tab at the caret.
    dlg.Edit()->moveCursor(QTextCursor::End);
    dlg.Edit()->insertPlainText("600");
    QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    QCoreApplication::sendEvent(dlg.Edit(), &ctrlTab);
    dlg.Edit()->insertPlainText("700.5");
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), plat::IDOK);
    const auto points = calibration::ParsePointTable(dlg.m_Text);
    // The heading line yields no point, so the two are the original row and the typed one.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[1].wavelength, 700.5);
    // The edit holds bare \n, as checked above, so finding \r\n here shows that OnOK restores the
    // line ends.
    EXPECT_NE(dlg.m_Text.find("\r\n600\t700.5"), std::string::npos);
}

TEST(PeakVerifyDlg, CancelKeepsTheCallersText) {
    CPeakVerifyDlg dlg;
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Peak Verify");
    dlg.m_Text = "a\tb\r\n";
    ASSERT_TRUE(dlg.InitDialog());
    dlg.Edit()->setPlainText("changed");
    dlg.OnCancel();
    EXPECT_EQ(dlg.Result(), plat::IDCANCEL);
    EXPECT_EQ(dlg.m_Text, "a\tb\r\n");
}

// Where each tab-separated field of a line starts in the edit, in pixels.
std::vector<double> FieldStarts(const QPlainTextEdit& edit, const QString& line) {
    const QFontMetricsF metrics(edit.font());
    const double stop = edit.tabStopDistance();
    std::vector<double> starts{0.0};
    double x = 0;
    const QStringList fields = line.split('\t');
    for (int k = 0; k + 1 < fields.size(); ++k) {
        x += metrics.horizontalAdvance(fields[k]);
        // A tab moves to the next stop strictly beyond the text: with stops every 80 pixels, text
        // ending at 95 goes to 160, and text ending exactly at 80 also goes to 160.
        x = (std::floor(x / stop) + 1) * stop;
        starts.push_back(x);
    }
    return starts;
}

// The USP report as the dialog shows it: in each table block every figure stands under its column's heading.
TEST(PeakVerifyDlg, TheUspReportsFiguresStandUnderTheirHeadings) {
    calibration::UspResults r;
    r.lines = {{1013.975f, 1013.98f}, {1128.74f, 1128.74f}};
    r.noise = {0.0071f, 0.00033f, 0.0042f, 0.00019f};
    CPeakVerifyDlg dlg(nullptr, "USP<1119> Test Results");
    dlg.m_Text = calibration::UspReport(r);
    ASSERT_TRUE(dlg.InitDialog());
    const QStringList lines = dlg.Edit()->toPlainText().split('\n');
    std::vector<double> heading;
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith("Diagnostic") || line.contains("test:")) {
            // A block ends here, so its heading must not be applied to the rows of the next one.
            heading.clear();
            continue;
        }
        if (!line.contains('\t')) continue;
        if (line.contains("Min Limit")) {
            heading = FieldStarts(*dlg.Edit(), line);
            continue;
        }
        // Exact comparison works because every start is a whole multiple of the same stop. It also
        // requires equal column counts, and a tabbed row with no heading before it fails.
        EXPECT_EQ(FieldStarts(*dlg.Edit(), line), heading) << line.toStdString();
    }
}

}  // namespace
