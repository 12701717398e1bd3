/*
 * Drives the calibration dialogs in process and checks what they hand back. The graph tests feed
 * point arrays to the display window, send key and mouse events straight to its chart widget, then
 * read back the arrays, chart properties or rendered pixels. The value dialog tests follow one
 * order: InitDialog fills the controls, the test edits them, and OnOK either moves the entries
 * into the members or refuses them. Where a refusal is tested, its message is registered with the
 * scripted prompt before OnOK raises it.
 */
#include "CalibrationDialogs.h"
#include "DisplayWindowDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>

#include "ScriptedPrompt.h"
#include "chart/ChartProperties.h"
#include "plat/Prompt.h"

namespace {

// The point picked on the graph (which counts in x order) goes from both arrays, in the caller's order.
TEST(CalibrationDialogs, DisplayWindowDeletesThePickedPoint) {
    CDisplayWindowDlg dlg(nullptr, {30, 10, 20, 40}, {3, 1, 2, 4});
    ASSERT_TRUE(dlg.InitDialog());
    EXPECT_EQ(ChartGetString(dlg.Chart(), chartprop::Title), "Linearization Data");
    EXPECT_EQ(ChartGetString(dlg.Chart(), chartprop::XLabel), "Sample Level");
    EXPECT_EQ(ChartGetString(dlg.Chart(), chartprop::YLabel), "Reference Level");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // Nothing is picked until the user clicks.
    QApplication::sendEvent(ChartWidget(dlg.Chart()), &press);
    EXPECT_EQ(dlg.X().size(), 4u);
    // CursorPoint is a zero-based rank in x order: the sorted values are 10, 20, 30, 40, so 2
    // means x = 30. In the caller's unsorted arrays that point is index 0, so an index used
    // without mapping it back would delete 20 instead.
    ChartSetInt(dlg.Chart(), chartprop::CursorPoint, 2);  // the third point from the left: x = 30
    QApplication::sendEvent(ChartWidget(dlg.Chart()), &press);
    EXPECT_EQ(dlg.X(), (std::vector<float>{10, 20, 40}));
    EXPECT_EQ(dlg.Y(), (std::vector<float>{1, 2, 4}));
    EXPECT_EQ(ChartGetInt(dlg.Chart(), chartprop::Points), 3);
}

// Red pixels: the data cursor's crosshair, which no curve of this window uses.
int CursorPixels(QWidget* graph) {
    const QImage image = graph->grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Red must be strong and stand out from both other channels, so white (255, 255, 255)
            // fails with differences of 0, while a blended edge such as (255, 190, 190) still
            // counts with differences of 65.
            red += qRed(pixel) > 200 && qRed(pixel) - qGreen(pixel) > 60 && qRed(pixel) - qBlue(pixel) > 60;
        }
    return red;
}

// Until the user picks a point no cursor marks one, so Delete doing nothing is what the window shows.
TEST(CalibrationDialogs, DisplayWindowMarksOnlyAPickedPoint) {
    CDisplayWindowDlg dlg(nullptr, {10, 20, 30, 40, 50}, {1, 2, 3, 4, 5});
    ASSERT_TRUE(dlg.InitDialog());
    dlg.resize(400, 300);
    dlg.show();
    QApplication::processEvents();
    QWidget* graph = ChartWidget(dlg.Chart());
    ASSERT_NE(graph, nullptr);
    // The count has to be zero before the click, or the later check for red pixels would prove
    // nothing.
    EXPECT_EQ(CursorPixels(graph), 0);
    // A click near x = 20 picks the second point, and the cursor marks it.
    int column = 0;
    // Walks right along the middle row to the first column whose x reaches 20, skipping columns
    // that do not convert. The points lie 10 apart, so that column is nearest the second one,
    // index 1.
    for (double x = 0, y = 0; column < graph->width(); ++column)
        if (ChartDeviceToGraph(dlg.Chart(), column, graph->height() / 2, &x, &y) && x >= 20) break;
    const QPointF at(column, graph->height() / 2);
    QMouseEvent click(QEvent::MouseButtonPress, at, graph->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(graph, &click);
    QApplication::processEvents();
    EXPECT_EQ(ChartGetInt(dlg.Chart(), chartprop::CursorPoint), 1);
    EXPECT_GT(CursorPixels(graph), 0);
    dlg.hide();
}

// The window shows its points: the graph's axes take in every point, whatever the scale of the values.
TEST(CalibrationDialogs, DisplayWindowDrawsItsPoints) {
    CDisplayWindowDlg dlg(nullptr, {1000, 2000, 3000, 4000}, {20000, 5000, 35000, 12000});
    ASSERT_TRUE(dlg.InitDialog());
    dlg.show();
    QApplication::processEvents();
    QWidget* graph = ChartWidget(dlg.Chart());
    ASSERT_NE(graph, nullptr);
    double left = 0, top = 0, right = 0, bottom = 0;
    // Device rows grow downwards while graph values grow upwards, so pixel (0, 0) gives the
    // smallest x and the largest y. That is why top is compared with 35000 and bottom with 5000.
    ASSERT_TRUE(ChartDeviceToGraph(dlg.Chart(), 0, 0, &left, &top));
    ASSERT_TRUE(ChartDeviceToGraph(dlg.Chart(), graph->width(), graph->height(), &right, &bottom));
    EXPECT_LT(left, 1000);
    EXPECT_GT(right, 4000);
    EXPECT_LT(bottom, 5000);
    EXPECT_GT(top, 35000);
    dlg.hide();
}

TEST(CalibrationDialogs, ShiftDialogExchangesItsValues) {
    CShiftWavelengthDlg dlg;
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Shift Wavelength Calibration");
    ASSERT_TRUE(dlg.InitDialog());
    EXPECT_FALSE(dlg.Apply()->isChecked());
    EXPECT_EQ(dlg.Edit()->text().toStdString(), "0");
    // Edits come after InitDialog, which puts the defaults into the controls; the members are read
    // only after OnOK.
    dlg.Apply()->setChecked(true);
    dlg.Edit()->setText("-0.35");
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), plat::IDOK);
    EXPECT_EQ(dlg.m_Apply, 1);
    EXPECT_FLOAT_EQ(dlg.m_Shift, -0.35f);
}

TEST(CalibrationDialogs, RemovePixelRefusesTextThatIsNoNumber) {
    CRemovePixelDlg dlg;
    ASSERT_TRUE(dlg.InitDialog());
    dlg.Edit()->setText("abc");
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Please enter a number.");
    dlg.OnOK();
    // A refused entry leaves the result unaccepted, and the same dialog then takes a corrected
    // one.
    EXPECT_NE(dlg.Result(), plat::IDOK);
    dlg.Edit()->setText("546.08");
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), plat::IDOK);
    EXPECT_FLOAT_EQ(dlg.m_Wavelength, 546.08f);
}

TEST(CalibrationDialogs, LinearizationPixelsDefaultsAndPositionChoice) {
    CLinearizationPixelsDlg dlg;
    ASSERT_TRUE(dlg.InitDialog());
    EXPECT_EQ(dlg.Pixels()->text().toStdString(), "3");
    EXPECT_TRUE(dlg.Position(0)->isChecked());
    // Positions count from 0, so checking the third button must give m_Position 2.
    dlg.Position(2)->setChecked(true);
    dlg.OddEven()->setChecked(true);
    dlg.OnOK();
    EXPECT_EQ(dlg.m_Position, 2);
    EXPECT_EQ(dlg.m_OddEvenFiles, 1);
}

TEST(CalibrationDialogs, LinearizationPixelsTakesOddCountsOnly) {
    plat::testing::ScriptedPrompt prompts;
    CLinearizationPixelsDlg dlg;
    ASSERT_TRUE(dlg.InitDialog());
    // 4 is even and 0 is no count; -3 is odd, so it is refused for its sign.
    for (const char* refused : {"4", "0", "-3"}) {
        prompts.ExpectMessage("odd number of pixels");
        dlg.Pixels()->setText(refused);
        dlg.OnOK();
        EXPECT_NE(dlg.Result(), plat::IDOK) << refused;
    }
    dlg.Pixels()->setText("5");
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), plat::IDOK);
    EXPECT_EQ(dlg.m_Pixels, 5);
}

TEST(CalibrationDialogs, ProcessingNoticeIsModeless) {
    // The dialog is neither initialised nor shown, so its title and modality must already be set
    // by construction.
    CProcessingDlg dlg;
    EXPECT_FALSE(dlg.isModal());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Processing...Please Wait");
}

}  // namespace
