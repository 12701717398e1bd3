// Picks of the calibration edition on the simulated unit, answered as a user answers them: each ends with
// what its name says, or says why not, in words that match the buttons and the outcome.
#include "ProgramOnSimulatedUnit.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include "CalibrationDialogs.h"
#include "NextDialog.h"
#include "PeakDetectionDlg.h"
#include "plat/Prompt.h"

namespace {

class PickOutcomes : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override { StartOnInstalledUnit(); }
};

// A fresh unit has neither an auto-calibration background nor a run: the settings say there is no time used
// yet (not "IntTime= 0.0000"), and a single spectrum is refused with what to do first, instead of a question
// naming a YES button the box lacks and a result titled "Calibration initialization cancelled.".
TEST_F(PickOutcomes, AutocalPicksOnAFreshUnitSayWhatIsMissing) {
    prompts.ExpectMessage("IntTime= none yet");
    ASSERT_TRUE(frame->SendCommand(ID_GET_AUTOCAL_SETTINGS));
    prompts.VerifyAllShown();

    const size_t before = prompts.Seen().size();
    prompts.ExpectMessage("Pick Initialize Autocal first.");
    ASSERT_TRUE(frame->SendCommand(ID_SAMPLE_AUTOCAL_SPECTRUM));
    prompts.VerifyAllShown();
    for (size_t i = before; i < prompts.Seen().size(); ++i) {
        const plat::testing::PromptRecord& p = prompts.Seen()[i];
        EXPECT_EQ(p.text.find("Select YES"), std::string::npos) << p.text;
        EXPECT_EQ(p.caption.find("cancelled"), std::string::npos) << p.caption;
    }
}

// A shift typed with "Apply Wavelength Shift" off is not kept by the unit: the pick says so instead of
// dropping it. Applied, or left as shown, nothing is said.
TEST_F(PickOutcomes, AShiftTypedWithApplyOffIsNotDroppedWithoutAWord) {
    const struct {
        const char* typed;  // empty: left as shown
        bool apply;
        const char* said;  // none: nothing
    } cases[] = {
        {"2", false, "The wavelength shift of 2 nm was not applied"},
        {"", false, nullptr},
        {"2", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.apply ? " applied" : " not applied"));
        const size_t before = prompts.Seen().size();
        if (c.said) prompts.ExpectMessage(c.said);
        NextDialog<CShiftWavelengthDlg> answer([&c](CShiftWavelengthDlg& d) {
            if (*c.typed) d.Edit()->setText(c.typed);
            d.Apply()->setChecked(c.apply);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SHIFT_WAVELENGTH_CAL));
        ASSERT_TRUE(answer.Shown());
        prompts.VerifyAllShown();
        if (!c.said) {
            EXPECT_EQ(prompts.Seen().size(), before);
        }
    }
}

// Peak Detection with no labels and no table asked for (its defaults) shows nothing on the chart: it says how
// many peaks it found and how to show them. With labels asked for, the labels are what it shows.
TEST_F(PickOutcomes, PeakDetectionWithNothingToShowSaysWhatItFound) {
    ScanSingle();
    const struct {
        const char* labels;
        bool says;
    } cases[] = {{"0", true}, {"5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labels);
        frame->SetPaneText(kMessagePane, "");
        NextDialog<CPeakDetectionDlg> answer([&c](CPeakDetectionDlg& d) {
            d.m_LabelCountEdit->setText(c.labels);
            d.m_TableRowsEdit->setText("0");
            d.m_LabelSizeEdit->setText("12");
            d.OnOK();
            if (d.isVisible()) d.OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_PEAK_DETECTION));
        ASSERT_TRUE(answer.Shown());
        const std::string pane = frame->GetPaneText(kMessagePane);
        EXPECT_EQ(pane.rfind("Peak Detection: ", 0) == 0, c.says) << pane;
        if (c.says) {
            EXPECT_NE(pane.find(" peaks found in trace 0; none shown."), std::string::npos) << pane;
        }
    }
}

}  // namespace
#endif
