#include "CalibrationDialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "ScriptedPrompt.h"
#include "plat/Prompt.h"

namespace {

TEST(CalibrationDialogs, ShiftDialogExchangesItsValues) {
    CShiftWavelengthDlg dlg;
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Shift Wavelength Calibration");
    ASSERT_TRUE(dlg.InitDialog());
    EXPECT_FALSE(dlg.Apply()->isChecked());
    EXPECT_EQ(dlg.Edit()->text().toStdString(), "0");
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
    CProcessingDlg dlg;
    EXPECT_FALSE(dlg.isModal());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Processing...Please Wait");
}

}  // namespace
