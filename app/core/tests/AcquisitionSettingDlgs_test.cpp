// The small setting dialogs: the multiplexer's gain texts, which flash pages a unit offers, and what each
// dialog hands back after OK.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "AcquisitionSettingDlgs.h"
#include "plat/Prompt.h"

namespace {

// Gain is a reference capacitance divided by the register's own, and the reference is the largest
// value before the first zero. Here 10 and 20 precede the zero, so the reference is 20, giving
// 2.000, 1.000 and, for the 40 beyond the gap, 0.500.
TEST(MuxSettingsDlg, GainIsRelativeToTheLargestLeadingCapacitance) {
    CMuxSettingsDlg dialog;
    const float capacitances[8] = {10, 20, 0, 40};
    std::copy(std::begin(capacitances), std::end(capacitances), dialog.m_Capacitance);
    dialog.m_Register = 3;
    ASSERT_TRUE(dialog.InitDialog());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "NIR Multiplexer Settings");
    const char* texts[8] = {"Cmd0: Capacitance= 10.000 pf : Gain= 2.000 X",
                            "Cmd1: Capacitance= 20.000 pf : Gain= 1.000 X",
                            "Cmd2: N/A",
                            "Cmd3: Capacitance= 40.000 pf : Gain= 0.500 X",
                            "Cmd4: N/A", "Cmd5: N/A", "Cmd6: N/A", "Cmd7: N/A"};
    const bool enabled[8] = {true, true, false, true, false, false, false, false};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(dialog.Radio(r)->text().toStdString(), texts[r]);
        EXPECT_EQ(dialog.Radio(r)->isEnabled(), enabled[r]) << r;
    }
    EXPECT_TRUE(dialog.Radio(3)->isChecked());
    dialog.Radio(1)->setChecked(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), plat::IDOK);
    EXPECT_EQ(dialog.m_Register, 1);
}

// With no capacitances set, register 0 stays enabled although its text is N/A, unlike Cmd2 in the
// previous test, so the dialog still has a register to select.
TEST(MuxSettingsDlg, RegisterZeroStaysSelectableWithoutCapacitances) {
    CMuxSettingsDlg dialog;
    ASSERT_TRUE(dialog.InitDialog());
    EXPECT_TRUE(dialog.Radio(0)->isEnabled());
    EXPECT_EQ(dialog.Radio(0)->text().toStdString(), "Cmd0: N/A");
    EXPECT_FALSE(dialog.Radio(1)->isEnabled());
}

// Each row lists the enabled state of pages 0 to 5. Class 9 expects the same full set as class 1,
// which pins the result for a class outside 1 to 5. Page 0 is offered in every row, so it can be
// the default selection.
TEST(FlashSetupDlg, FlashClassDecidesThePagesOffered) {
    struct Case {
        int flashClass;
        bool enabled[6];
    };
    const Case cases[] = {{1, {1, 1, 1, 1, 1, 1}}, {2, {1, 1, 0, 0, 1, 1}}, {3, {1, 0, 0, 0, 1, 0}},
                          {4, {1, 1, 0, 0, 0, 0}}, {5, {1, 0, 0, 0, 0, 0}}, {9, {1, 1, 1, 1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flashClass);
        CFlashSetupDlg dialog;
        dialog.m_FlashClass = c.flashClass;
        ASSERT_TRUE(dialog.InitDialog());
        for (int i = 0; i < 6; ++i) EXPECT_EQ(dialog.Radio(i)->isEnabled(), c.enabled[i]) << i;
        EXPECT_TRUE(dialog.Radio(0)->isChecked());
    }
}

TEST(FlashSetupDlg, PreselectedPageIsReturnedAndRestrictionNeedsTheCalibrationEdition) {
    CFlashSetupDlg dialog;
    dialog.m_Setup = 4;
    dialog.m_RestrictFactory = 1;
    ASSERT_TRUE(dialog.InitDialog());
    // The restriction disables page 0, so the selection has to come from m_Setup: page 4 is
    // checked and OK returns 4.
    EXPECT_FALSE(dialog.Radio(0)->isEnabled()) << "no application: not the calibration edition";
    EXPECT_TRUE(dialog.Radio(4)->isChecked());
    dialog.OnOK();
    EXPECT_EQ(dialog.m_Setup, 4);
}

TEST(CopyLiveDlg, ChoosingTheReferenceAsksForTheCompensationToo) {
    CCopyLiveDlg dialog;
    ASSERT_TRUE(dialog.InitDialog());
    EXPECT_FALSE(dialog.RecomputeBox()->isChecked());
    // click() emits clicked as a user's press does, whereas setChecked() emits only toggled, so a
    // handler tied to clicks runs here too.
    dialog.Radio(1)->click();
    EXPECT_TRUE(dialog.RecomputeBox()->isChecked());
    dialog.OnOK();
    EXPECT_EQ(dialog.m_Target, 1);
    EXPECT_EQ(dialog.m_Recompute, 1);
}

TEST(SettingDialogs, MembersComeBackAfterOk) {
    CComPortDlg port;
    ASSERT_TRUE(port.InitDialog());
    // No port is selected at first, so choosing index 0 below is a real change and not the
    // default.
    EXPECT_EQ(port.PortBox()->currentIndex(), -1);
    port.PortBox()->setCurrentIndex(0);
    port.OnOK();
    EXPECT_EQ(port.m_Port, 0);

    CTempSetpointDlg temp;
    temp.m_Title = "Device 1 Temperature";
    // -10.5 and -20 are exact in binary floating point, so the text and equality comparisons need
    // no tolerance.
    temp.m_Setpoint = -10.5f;
    ASSERT_TRUE(temp.InitDialog());
    EXPECT_EQ(temp.windowTitle().toStdString(), "Device 1 Temperature");
    EXPECT_EQ(temp.SetpointEdit()->text().toStdString(), "-10.5");
    temp.SetpointEdit()->setText("-20");
    temp.CoolerBox()->setChecked(true);
    temp.OnOK();
    EXPECT_EQ(temp.m_Setpoint, -20.0f);
    EXPECT_EQ(temp.m_CoolerOn, 1);

    CInternalArrayDlg arrays;
    ASSERT_TRUE(arrays.InitDialog());
    EXPECT_EQ(arrays.Radio(15)->text().toStdString(), "ERR Cal Source");
    arrays.Radio(9)->setChecked(true);
    arrays.OnOK();
    EXPECT_EQ(arrays.m_Array, 9);

    CProbeSettingsDlg probe;
    probe.m_ProbeMode = 9;
    ASSERT_TRUE(probe.InitDialog());
    EXPECT_TRUE(probe.Radio(9)->isChecked());
    // After Cancel only the result code is checked; m_ProbeMode is not compared.
    probe.OnCancel();
    EXPECT_EQ(probe.Result(), plat::IDCANCEL);
}

}  // namespace
