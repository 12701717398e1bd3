// The spectrum view's option dialogs: laser values that follow each other, the axis range's four-decimal
// form, and the framework's refusal of text where a number belongs.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "ScriptedPrompt.h"
#include "ViewOptionDlgs.h"

namespace {

TEST(WavelengthUnitsDlg, EachLaserValueFollowsTheOther) {
    plat::testing::ScriptedPrompt prompts;
    CWavelengthUnitsDlg dlg;
    dlg.InitDialog();
    struct Case {
        bool wavelength;
        const char* typed;
        float expectedWavelength, expectedWavenumber;
    };
    const Case cases[] = {
        {true, "785", 785.0f, 12738.853f},
        {true, "0", 0.0001f, 1e11f},
        {false, "12500", 800.0f, 12500.0f},
        {false, "0", 1e11f, 0.0001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        (c.wavelength ? dlg.m_WavelengthEdit : dlg.m_WavenumberEdit)->setText(c.typed);
        c.wavelength ? dlg.OnChangeWavelength() : dlg.OnChangeWavenumber();
        EXPECT_FLOAT_EQ(dlg.m_LaserWavelength, c.expectedWavelength);
        EXPECT_FLOAT_EQ(dlg.m_LaserWavenumber, c.expectedWavenumber);
        EXPECT_EQ(dlg.m_WavenumberEdit->text().toStdString(), ui::FormatDialogFloat(c.expectedWavenumber, 6));
    }
    prompts.ExpectMessage(ui::kParseRealMessage);
    dlg.m_WavelengthEdit->setText("laser");
    dlg.OnChangeWavelength();
    EXPECT_FLOAT_EQ(dlg.m_LaserWavenumber, 0.0001f);
    prompts.VerifyAllShown();
}

TEST(AxisRangeDlg, ShowsFourDecimalsAndReadsBackInOrder) {
    plat::testing::ScriptedPrompt prompts;
    CAxisRangeDlg dlg;
    dlg.m_XMin = 200, dlg.m_XMax = 1100.5, dlg.m_YMin = -5, dlg.m_YMax = 65535;
    dlg.InitDialog();
    EXPECT_EQ(dlg.m_XMaxEdit->text(), "1100.5000");
    EXPECT_EQ(dlg.m_YMinEdit->text(), "-5.0000");
    dlg.m_YMaxEdit->setText("4000");
    dlg.OnOK();
    EXPECT_EQ(dlg.Result(), plat::IDOK);
    EXPECT_EQ(dlg.m_YMax, 4000.0);
    EXPECT_EQ(dlg.m_XMin, 200.0);

    CAxisRangeDlg bad;
    bad.InitDialog();
    bad.m_XMinEdit->setText("left");
    prompts.ExpectMessage(ui::kParseRealMessage);
    bad.OnOK();
    EXPECT_EQ(bad.Result(), 0);
    prompts.VerifyAllShown();
}

}  // namespace
