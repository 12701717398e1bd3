#include "PeakVerifyDlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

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
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[1].wavelength, 700.5);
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

}  // namespace
