// The trigger mode dialogs: which radios a mode opens with, what the choices make on OK, and the Illegal
// Mode questions that correct a choice or cancel the dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>

#include "ScriptedPrompt.h"
#include "TriggerModeDlg.h"

namespace {

using plat::testing::ScriptedPrompt;

// Checks the opening state without building a dialog: DeriveTriggerRadios turns a stored mode and
// the two options into radio choices. The mode it hands back is either the one given or 0, so a
// stored mode that does not fit the options is dropped.
TEST(TriggerModeDlg, RadiosFollowTheModeTheDialogOpensWith) {
    struct Case {
        bool area;
        int mode, a, e;
        TriggerRadios expected;
    };
    // Area mode 9 stays 9 with a and e at 0, but becomes 0 with both at 1, while area mode 16
    // stays 16 with both at 1. The same number can also select different radios in the two
    // dialogs: 12 and 20 each differ between area and linear.
    const Case cases[] = {
        {true, 4, 0, 0, {1, 0, 4}},    {true, 7, 1, 1, {1, 1, 7}},    {true, 9, 0, 0, {0, 1, 9}},
        {true, 9, 1, 1, {0, 1, 0}},    {true, 12, 0, 0, {0, 0, 12}},  {true, 12, 1, 0, {0, 0, 0}},
        {true, 16, 1, 1, {0, 1, 16}},  {true, 20, 0, 0, {0, 1, 20}},  {true, 25, 1, 1, {1, 0, 25}},
        {true, 27, 0, 0, {1, 1, 27}},  {true, 31, 1, 1, {0, 1, 31}},  {true, 0, 0, 1, {0, 0, 0}},
        {false, 12, 0, 0, {0, 1, 12}}, {false, 12, 1, 0, {0, 0, 0}},  {false, 20, 0, 0, {0, 0, 20}},
        {false, 27, 1, 1, {0, 1, 27}}, {false, 5, 0, 0, {1, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.area ? "area " : "linear ") + std::to_string(c.mode));
        const TriggerRadios r = DeriveTriggerRadios(c.area, c.mode, c.a, c.e);
        EXPECT_EQ(r.clocking, c.expected.clocking);
        EXPECT_EQ(r.trigger, c.expected.trigger);
        EXPECT_EQ(r.mode, c.expected.mode);
    }
}

// The reverse direction: MapTriggerChoices yields either a mode with its averaging and E values,
// or a question and no usable mode. Small changes decide which: area 1, 2, 1 asks a question with
// a at 0 but gives mode 27 with a at 1.
TEST(TriggerModeDlg, ChoicesMapToModesOrQuestions) {
    struct Case {
        bool area;
        int t, b, c, a, e;
        int mode, averaging, optionE;
        const char* question;  // start of the question, or null
    };
    // The options are outputs as well as inputs. Area 1, 0, 0 with a at 1 and e at 0 gives mode 15
    // and returns optionE as 1.
    const Case cases[] = {
        {true, 0, 0, 1, 0, 0, 23, 0, 0, nullptr},
        {true, 0, 2, 0, 1, 1, 15, 1, 0, nullptr},  // internal trigger clears E
        {true, 0, 1, 1, 0, 0, 0, 0, 0, "Multiple spectra buffering not allowed in Asynchronous Clocking Mode with"},
        {true, 1, 0, 0, 0, 1, 0, 0, 1, "Single spectrum sampling not allowed in Synchronous Clocking Mode with"},
        {true, 1, 0, 0, 1, 0, 15, 0, 1, nullptr},
        {true, 1, 1, 0, 0, 0, 19, 0, 0, nullptr},
        {true, 1, 1, 1, 0, 0, 0, 0, 0, "Multiple spectra collection / display"},
        {true, 1, 2, 0, 0, 0, 8, 1, 0, nullptr},
        {true, 1, 2, 1, 0, 0, 0, 0, 0, "Multiple spectra display not allowed in Asynchronous Mode.\r\nPress Yes to "
                                       "select Synchronous Mode"},
        {true, 1, 2, 1, 1, 1, 27, 1, 0, nullptr},
        {false, 0, 2, 0, 0, 0, 1, 1, 0, nullptr},
        {false, 0, 0, 1, 0, 0, 4, 0, 0, nullptr},
        {false, 1, 1, 0, 0, 0, 11, 0, 0, nullptr},
        {false, 1, 1, 0, 1, 0, 1, 0, 1, nullptr},
        {false, 1, 0, 0, 0, 0, 0, 0, 0, "Single spectrum sampling not allowed in Synchronous Clocking Mode.\r\n"},
        {false, 1, 2, 1, 0, 0, 0, 0, 0, "Multiple spectra display not allowed in Asynchronous Mode.\r\nPress Yes to "
                                        "select Single Sample Mode"},
        {false, 1, 2, 1, 1, 0, 5, 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.area ? "area " : "linear ") + std::to_string(c.t) + std::to_string(c.b) +
                     std::to_string(c.c) + " A" + std::to_string(c.a));
        const TriggerMapping m = MapTriggerChoices(c.area, c.t, c.b, c.c, c.a, c.e);
        // In rows with a question, the zeros for mode, averaging and optionE are fillers and are
        // not compared.
        if (c.question) {
            // Must be an ASSERT, because the next line builds a std::string from the pointer,
            // which is undefined for null. A failure here ends the test, so later rows do not run.
            ASSERT_NE(m.question, nullptr);
            // rfind with position 0 can match only at the very start, so the row needs just the
            // opening words of the question.
            EXPECT_EQ(std::string(m.question).rfind(c.question, 0), 0u) << m.question;
            continue;
        }
        EXPECT_EQ(m.question, nullptr);
        EXPECT_EQ(m.mode, c.mode);
        EXPECT_EQ(m.averaging, c.averaging);
        EXPECT_EQ(m.optionE, c.optionE);
    }
}

// One answer is scripted for two OK presses, since the corrected choices should raise no second
// question.
TEST(TriggerModeDlg, YesCorrectsTheClockingAndTheSecondOkGivesTheMode) {
    ScriptedPrompt prompts;
    CAreaTriggerModeDlg dialog;
    dialog.m_TriggerMode = 0;
    dialog.m_Buffer = 0;
    ASSERT_TRUE(dialog.InitDialog());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Area Array Trigger Mode");
    dialog.TriggerRadio(1)->setChecked(true);
    prompts.ExpectMessage("Single spectrum sampling not allowed in Synchronous Clocking Mode with External",
                          plat::IDYES);
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), 0) << "the dialog stays open";
    // Answering Yes moves the clocking radio itself, which is why the second OK succeeds with no
    // further input.
    EXPECT_TRUE(dialog.ClockingRadio(1)->isChecked());
    EXPECT_EQ(prompts.Seen().back().caption, "Illegal Mode");
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), plat::IDOK);
    EXPECT_EQ(dialog.m_TriggerMode, 27);
    EXPECT_EQ(dialog.m_Averaging, 0);
}

TEST(TriggerModeDlg, NoCancelsTheWholeDialog) {
    ScriptedPrompt prompts;
    CLinearTriggerModeDlg dialog;
    dialog.m_TriggerMode = 0;
    dialog.m_Buffer = 1;
    ASSERT_TRUE(dialog.InitDialog());
    dialog.ClockingRadio(1)->setChecked(true);
    prompts.ExpectMessage("Multiple spectra buffering not allowed in Asynchronous Clocking Mode.", plat::IDNO);
    dialog.OnOK();
    // No ends the dialog as a cancel, not as a return to the choices, and the caller's mode stays
    // at its starting 0.
    EXPECT_EQ(dialog.Result(), plat::IDCANCEL);
    EXPECT_EQ(dialog.m_TriggerMode, 0);
}

// m_Buffer is left unset here. Mode 9 and averaging 1 are both nonzero, so a remapped or cleared
// value would show.
TEST(TriggerModeDlg, NoBufferChoiceKeepsTheModeAndCloses) {
    CLinearTriggerModeDlg dialog;
    dialog.m_TriggerMode = 9;
    dialog.m_Averaging = 1;
    ASSERT_TRUE(dialog.InitDialog());
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), plat::IDOK);
    EXPECT_EQ(dialog.m_TriggerMode, 9);
    EXPECT_EQ(dialog.m_Averaging, 1);
}

TEST(TriggerModeDlg, AreaReadOutChecksAreExchanged) {
    CAreaTriggerModeDlg dialog;
    dialog.m_Buffer = 2;
    dialog.m_TriggerMode = 16;
    dialog.m_Clamp = 1;
    // m_Clamp has to be set before this call, which carries it into the check box; the opposite
    // direction, from box to member, happens on OK.
    ASSERT_TRUE(dialog.InitDialog());
    EXPECT_TRUE(dialog.ClampBox()->isChecked());
    dialog.BinAllRowsBox()->setChecked(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), plat::IDOK);
    EXPECT_EQ(dialog.m_BinAllRows, 1);
    EXPECT_EQ(dialog.m_Clamp, 1);
    // With m_Buffer at 2 the choices are mapped afresh, so the opening mode 16 is replaced by 15
    // with averaging on.
    EXPECT_EQ(dialog.m_TriggerMode, 15);
    EXPECT_EQ(dialog.m_Averaging, 1);
}

}  // namespace
