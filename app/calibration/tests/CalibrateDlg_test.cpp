/*
 * Drives the calibration dialog without a user: the tests call its handlers directly, answer its
 * prompts from a script and read the outcome from Result(), the pixel list and the kept settings.
 * Each test writes descriptor files into a temporary folder or cancels the folder choice, then
 * opens the dialog with InitDialog before pressing anything. Calibration points reach the dialog
 * through CalibrateKept(), which outlives a single dialog, so the fixture and the looping crop
 * test reset it first.
 */
#include "CalibrateDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DescriptorText.h"
#include "CalibrationViewStandIns.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"

namespace {

using namespace calibration;

using calibration::testing::NoView;

// Stands in for the unit's driver with an axis that is just the pixel number, 1 to 1024, matching
// the pixel list and numPix the fixture sets.
DriverTable PixelAxisDriver() {
    DriverTable t;
    t.VRN_GetInternalArray = [](int* out, int* count, int, int*) {
        // The parameter is typed int* but the values are floats, so they are written through a
        // cast; the caller's buffer must have room for 1024 of them.
        auto* x = reinterpret_cast<float*>(out);
        for (int i = 0; i < 1024; ++i) x[i] = float(i + 1);
        *count = 1024;
        return 0;
    };
    return t;
}

class CalibrateDlgTest : public ::testing::Test {
  protected:
    CalibrateDlgTest() {
        // Points and choices left by an earlier test would otherwise carry over into this one.
        CalibrateKept() = CalibrateDlgKept{};
        for (int p = 1; p <= 1024; ++p) dlg_.pixels.entries.push_back(int16_t(p));
        dlg_.pixels.firstPixel = 1;
        dlg_.numPix = 1024;
        dlg_.names = {home_.path() + "/", "unit7", home_ / "unit7.stp"};
        // Catches the preview as "caption|text" in shown_, so a test can compare it without a
        // window opening.
        dlg_.showText = [this](const std::string& caption, std::string& text) {
            shown_.push_back(caption + "|" + text);
            return false;
        };
    }
    plat::testing::TempHome home_;
    NoView view_;
    DriverTable driver_ = PixelAxisDriver();
    // Declared after view_ and driver_ because members are built in order of declaration and the
    // dialog is constructed from both.
    CCalibrateDlg dlg_{view_, driver_};
    std::vector<std::string> shown_;
};

TEST_F(CalibrateDlgTest, WithoutAFolderTheUserMayGiveUp) {
    // The folder picker of the prompt provider, cancelled.
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectFolder(std::nullopt)
        .ExpectMessage("You cannot continue without selecting a\nHardware Descriptor Path.\nAbort?", plat::IDYES);
    EXPECT_FALSE(dlg_.InitDialog());
    prompts.VerifyAllShown();
    EXPECT_EQ(dlg_.Result(), CCalibrateDlg::kResultClose);
}

TEST_F(CalibrateDlgTest, ListsTheFolderPreviewsAndCalibrates) {
    // The list shows the part of the file name before the underscore, QZ1234 here, while the text
    // given to DescriptorText comes back in the assembly field.
    plat::testing::WriteTextFile(home_ / "hd/QZ1234_rev2.hd", calibration::testing::DescriptorText("ASM-1"));
    plat::testing::WriteTextFile(home_ / "hd/QZ77_a.hd", calibration::testing::DescriptorText("ASM-77"));
    int asked = 0;
    dlg_.chooseFolder = [&]() -> std::optional<std::string> {
        ++asked;
        return home_ / "hd/";
    };
    plat::testing::ScriptedPrompt prompts;
    ASSERT_TRUE(dlg_.InitDialog());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(dlg_.UnitTypes()->count(), 2);
    EXPECT_EQ(dlg_.UnitTypes()->itemText(0).toStdString(), "QZ1234");
    EXPECT_EQ(dlg_.Assem()->text().toStdString(), "ASM-1");
    // Index 1 is also what the kept settings must hold at the end of the test.
    dlg_.OnSelectUnitType(1);
    EXPECT_EQ(dlg_.Assem()->text().toStdString(), "ASM-77");
    std::string folder;
    ASSERT_TRUE(ReadHardwareFolderSetting(folder));
    EXPECT_EQ(folder, home_ / "hd/");

    const CalCoefficients k{400, 0.5, 1, -1};
    // The points lie exactly on the model, one for each of its four coefficients, so the fit must
    // give back b = 0.5 to within rounding. They are added after InitDialog, and the preview and
    // the calibration both use them.
    for (double p : {50.0, 300.0, 600.0, 900.0})
        CalibrateKept().lines.points.push_back({p, EvalCalibration(p, k), 1});
    dlg_.OnPreview();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].rfind("Fit Preview|pixel\ttheory\tfit\terror\tweight\r\n", 0), 0u);

    // With prompting off the calibration needs no file answers, and none are scripted.
    dlg_.PromptToSave()->setChecked(false);
    dlg_.OnCalibrate();
    EXPECT_EQ(dlg_.Result(), CCalibrateDlg::kResultCalibrated);
    EXPECT_NEAR(dlg_.result.k.b, 0.5, 1e-9);
    EXPECT_EQ(dlg_.pixels.retained.size(), 1024u);
    // What the dialog keeps for the next opening.
    EXPECT_EQ(CalibrateKept().unitTypeIndex, 1);
    EXPECT_EQ(CalibrateKept().promptToSave, 0);
}

// Revert to Pixels drops the unit's calibration only when the user says so; anything else leaves the dialog
// open, as the calibrated case beside it closes it.
TEST_F(CalibrateDlgTest, RevertToPixelsAsksFirst) {
    plat::testing::WriteTextFile(home_ / "hd/QZ1234_rev2.hd", calibration::testing::DescriptorText("ASM-1"));
    dlg_.chooseFolder = [&]() -> std::optional<std::string> { return home_ / "hd/"; };
    const struct {
        int answer;
        bool closes;
    } cases[] = {{plat::IDNO, false}, {plat::IDYES, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A fresh dialog for each answer, so a result set by one case cannot pass for the outcome
        // of the next.
        CCalibrateDlg dlg{view_, driver_};
        dlg.pixels = dlg_.pixels;
        dlg.numPix = 1024;
        dlg.chooseFolder = dlg_.chooseFolder;
        plat::testing::ScriptedPrompt prompts;
        ASSERT_TRUE(dlg.InitDialog());
        // The result before the question is asked; answering No must leave exactly this value.
        const int open = dlg.Result();
        prompts.ExpectMessage(CCalibrateDlg::kRevertQuestion, c.answer);
        dlg.OnRevert();
        prompts.VerifyAllShown();
        EXPECT_EQ(dlg.Result(), c.closes ? CCalibrateDlg::kResultRevert : open);
    }
}

// The crop range is read by the dialogs' value rule: a range end typed "7OO" is said and the dialog stays
// open, not read as 7 (which would leave the range empty and the crop skipped); "700" crops.
TEST_F(CalibrateDlgTest, ACropEndThatIsNoNumberIsRefused) {
    plat::testing::WriteTextFile(home_ / "hd/QZ1234_rev2.hd", calibration::testing::DescriptorText("ASM-1"));
    const CalCoefficients k{400, 0.5, 1, -1};
    // Blanks around a number are accepted, but an empty range end is refused just like one with
    // letters in it.
    const struct {
        const char* end;
        bool calibrates;
    } cases[] = {{"7OO", false}, {"700", true}, {" 700 ", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // Without this reset each round would add its four points to those of the rounds before.
        CalibrateKept() = CalibrateDlgKept{};
        for (double p : {50.0, 300.0, 600.0, 900.0})
            CalibrateKept().lines.points.push_back({p, EvalCalibration(p, k), 1});
        CCalibrateDlg dlg{view_, driver_};
        dlg.pixels = dlg_.pixels;
        dlg.numPix = 1024;
        dlg.chooseFolder = [&]() -> std::optional<std::string> { return home_ / "hd/"; };
        plat::testing::ScriptedPrompt prompts;
        ASSERT_TRUE(dlg.InitDialog());
        const int open = dlg.Result();
        dlg.PromptToSave()->setChecked(false);
        dlg.Crop()->setChecked(true);
        dlg.CropStart()->setText("500");
        dlg.CropEnd()->setText(c.end);
        // Must be scripted before OnCalibrate, which shows the message and takes the answer within
        // the call.
        if (!c.calibrates) prompts.ExpectMessage(ui::kParseRealMessage);
        dlg.OnCalibrate();
        prompts.VerifyAllShown();
        if (!c.calibrates) {
            EXPECT_EQ(dlg.Result(), open);
            continue;
        }
        EXPECT_EQ(dlg.Result(), CCalibrateDlg::kResultCalibrated);
        // Kept: the pixels whose neighbours reach into 500 .. 700 nm on the fit, worked out from the model
        // at the ends (one pixel beyond each end).
        ASSERT_FALSE(dlg.pixels.retained.empty());
        // The four checks pin both ends to a single pixel on the rising axis: first is the last
        // pixel below 500 nm, since first + 1 already reaches it, and last is the first pixel
        // above 700 nm, since last - 1 does not pass it.
        const int first = dlg.pixels.retained.front(), last = dlg.pixels.retained.back();
        EXPECT_LT(EvalCalibration(first, k), 500.0);
        EXPECT_GE(EvalCalibration(first + 1, k), 500.0);
        EXPECT_GT(EvalCalibration(last, k), 700.0);
        EXPECT_LE(EvalCalibration(last - 1, k), 700.0);
    }
}

// The unit's own type is offered until the user chooses one (not the first of the list), and every setting is
// where a click reaches it: no button lies over the crop box or its range.
TEST_F(CalibrateDlgTest, OffersTheUnitsOwnTypeAndEverySettingCanBeReached) {
    // The part number QZ771-SN4 begins with QZ77 as well as QZ771, so taking the first type that
    // fits as a prefix would offer the wrong one. Each descriptor carries its own file name as
    // text, which shows in the assembly field which file was read.
    for (const char* name : {"QZ1234_rev2.hd", "QZ77_a.hd", "QZ771_b.hd"})
        plat::testing::WriteTextFile(home_ / ("hd/" + std::string(name)), calibration::testing::DescriptorText(name));
    dlg_.chooseFolder = [&]() -> std::optional<std::string> { return home_ / "hd/"; };
    dlg_.partNumber = "QZ771-SN4";
    plat::testing::ScriptedPrompt prompts;
    ASSERT_TRUE(dlg_.InitDialog());
    EXPECT_EQ(dlg_.UnitTypes()->currentText().toStdString(), "QZ771");
    EXPECT_EQ(dlg_.Assem()->text().toStdString(), "QZ771_b.hd");

    // The dialog is shown and its events handled first, so that the positions read below are the
    // ones a user would meet.
    dlg_.show();
    QApplication::processEvents();
    for (QWidget* setting : std::initializer_list<QWidget*>{dlg_.UnitTypes(), dlg_.PromptToSave(), dlg_.Crop(),
                                                             dlg_.CropStart(), dlg_.CropEnd()}) {
        const QPoint centre = setting->geometry().center();
        // childAt gives the innermost widget at the point, which may be a part inside the setting,
        // so the loop climbs until it meets the setting or a direct child of the dialog. A widget
        // lying over the setting ends the climb elsewhere and fails the check.
        QWidget* reached = dlg_.childAt(centre);
        while (reached && reached != setting && reached->parentWidget() != &dlg_) reached = reached->parentWidget();
        EXPECT_EQ(reached, setting) << setting->objectName().toStdString();
        // The centre alone would miss a button covering just an edge, so the whole rectangles are
        // compared too.
        for (QPushButton* button : dlg_.findChildren<QPushButton*>())
            EXPECT_FALSE(button->geometry().intersects(setting->geometry()))
                << button->text().toStdString() << " over " << setting->objectName().toStdString();
    }
    dlg_.hide();
}

}  // namespace
