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
    // What is no laser's line yet ("0" on the way to "0.5", "-", a word) changes nothing and says nothing
    // while it is typed.
    const Case cases[] = {
        {true, "785", 785.0f, 12738.853f},   {true, "0", 785.0f, 12738.853f},  {true, "-5", 785.0f, 12738.853f},
        {true, "laser", 785.0f, 12738.853f}, {false, "12500", 800.0f, 12500.0f}, {false, "0", 800.0f, 12500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        (c.wavelength ? dlg.m_WavelengthEdit : dlg.m_WavenumberEdit)->setText(c.typed);
        c.wavelength ? dlg.OnChangeWavelength() : dlg.OnChangeWavenumber();
        EXPECT_FLOAT_EQ(dlg.m_LaserWavelength, c.expectedWavelength);
        EXPECT_FLOAT_EQ(dlg.m_LaserWavenumber, c.expectedWavenumber);
        EXPECT_EQ((c.wavelength ? dlg.m_WavelengthEdit : dlg.m_WavenumberEdit)->text().toStdString(), c.typed)
            << "the typed field is the user's";
    }
    prompts.VerifyAllShown();
}

// OK with a Raman shift takes only a laser's line, said with its range; the other units need no laser.
TEST(WavelengthUnitsDlg, ARamanShiftNeedsALaserLine) {
    plat::testing::ScriptedPrompt prompts;
    struct Case {
        int units;
        const char* typed;
        const char* message;  // none: taken
    };
    const Case cases[] = {
        {2, "-5", "Laser Wavelength (nm) must be between 100 and 100000."},
        {2, "0", "Laser Wavelength (nm) must be between 100 and 100000."},
        {2, "abc", ui::kParseRealMessage},
        {2, "785", nullptr},
        {0, "0.0001", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CWavelengthUnitsDlg dlg;
        dlg.m_Units = c.units;
        dlg.m_LaserWavelength = 0.0001f;
        dlg.m_LaserWavenumber = 1e11f;
        dlg.InitDialog();
        dlg.m_WavelengthEdit->setText(c.typed);
        dlg.OnChangeWavelength();
        if (c.message) prompts.ExpectMessage(c.message);
        dlg.OnOK();
        prompts.VerifyAllShown();
        EXPECT_EQ(dlg.Result(), c.message ? 0 : plat::IDOK);
        if (!c.message && c.units == 2) {
            EXPECT_NEAR(dlg.m_LaserWavenumber, 1e7 / 785.0, 0.1);
        }
    }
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
