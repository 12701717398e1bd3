// The identification commands against the real library: a basis built from trace files, saved and loaded
// again, targets removed, and the best match of a known trace shown.
#include <cmath>

#include "AnalysisFixture.h"
#include "Lumo32App.h"
#include "ProgramRooms.h"
#include "Resource.h"
#include "RexidDlgs.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

// The device gets as many points as a full trace file has lines, so a target and the view's trace
// agree in length; the tests that use 63 or 10 points count on failing that agreement.
constexpr int kPoints = 64;

// Target 0 is a ramp from 100 to 163; any other target is a sine between 50 and 150 that runs
// through about two periods in 64 points. The two differ in form and not just in scale, so scaling
// a trace cannot make one pass for the other.
float Shape(int target, int i) {
    return target == 0 ? 100.0f + i : 100.0f + 50.0f * std::sin(i / 5.0f);
}

// Each line holds a position, a tab, a value and a closing tab, so target 0 starts with 400 and
// 100 and ends with 463 and 163. %g keeps six significant digits, so the sine values in the file
// are rounded against those Shape returns.
std::string TraceFile(int target) {
    std::string text;
    for (int i = 0; i < kPoints; ++i) text += plat::CrtFormat("%g\t%g\t\r\n", 400.0 + i, Shape(target, i));
    return text;
}

class Rexid : public AnalysisView {
  protected:
    void SetUp() override {
        AnalysisView::SetUp();
        UseDevices(1, 1, kPoints);
        // A failed assertion here skips the test body, so the tests can take a loaded library for
        // granted.
        LoadRexid("start.bas", doc.Rexid(), REXID_FILE);
        ASSERT_TRUE(analysis->RexidLoaded());
        plat::testing::WriteTextFile(home / "alpha.dat", TraceFile(0));
        plat::testing::WriteTextFile(home / "beta.dat", TraceFile(1));
    }
    void TearDown() override {
        // One test unloads the library itself, so this call also comes when it is already
        // unloaded. It uses the document and therefore runs before the base tears down.
        UnloadRexid(doc.Rexid());
        AnalysisView::TearDown();
    }
    // Plays the user in the add dialog. The assertion only says that the command was handled,
    // which is also so when the target is refused; whether it was taken has to be read from
    // m_TargetCount or the expected message.
    void AddTarget(const std::string& file, const std::string& name) {
        // The strings are captured by copy because the hook stays in runDialog after this method
        // returns. The cast to a reference throws if the command opens another kind of dialog.
        runDialog = [file, name](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CAddTargetDlg&>(d);
            dialog.InitDialog();
            dialog.m_FileEdit->setText(QString::fromStdString(file));
            dialog.m_NameEdit->setText(QString::fromStdString(name));
            dialog.OnOK();
            return dialog.Result();
        };
        ASSERT_TRUE(view->OnCmdMsg(ID_REXID_ADD_TRACE));
    }
    // Only arms the dialog hook: the command that opens the dialog has to follow, before another
    // helper replaces the hook.
    void ChooseEntry(int index) {
        runDialog = [index](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CBasisTargetsDlg&>(d);
            dialog.InitDialog();
            // With an empty list the selection is left alone and OK is still pressed, so the
            // removal goes on to the library and its refusal can be tested.
            if (dialog.m_List->count() > index) dialog.m_List->setCurrentIndex(index);
            dialog.OnOK();
            return dialog.Result();
        };
    }
    // Fit window over the whole axis, both traces scaled, the lower error wins, every target acceptable.
    void MatchSettings() {
        runDialog = [](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CBasisParamsDlg&>(d);
            dialog.InitDialog();
            dialog.m_MinEdit->setText("0");
            dialog.m_MaxEdit->setText("10000");
            dialog.m_GainBox->setCurrentIndex(1);
            dialog.m_SelectBox->setCurrentIndex(1);
            dialog.m_SignalEdit->setText("0");
            dialog.m_NoiseEdit->setText("100");
            dialog.m_MethodBox->setCurrentIndex(0);
            dialog.m_PointsEdit->setText("9");
            dialog.OnOK();
            return dialog.Result();
        };
        ASSERT_TRUE(view->OnCmdMsg(ID_REXID_BASIS_SETTINGS));
    }
};

TEST_F(Rexid, AddTargetsFindTheBestMatchAndShowIt) {
    // The order of adding gives the indexes: alpha becomes 0 and beta 1, the same numbers that
    // Shape takes and m_MatchResult reports.
    AddTarget(home / "alpha.dat", "alpha");
    AddTarget(home / "beta.dat", "beta");
    EXPECT_EQ(analysis->m_TargetCount, 2);
    EXPECT_EQ(analysis->m_TargetNames[1], "beta");
    MatchSettings();
    // Both start at 0, which is neither expected value, so a call that writes nothing fails the
    // checks. The values not looked at are passed as null.
    int method = 0, points = 0;
    doc.Rexid().REXID_GetBasisSettings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &method, &points);
    EXPECT_EQ(method, -1) << "\"No Processing\" is sent as -1";
    EXPECT_EQ(points, 9);

    // The view's trace becomes beta's own shape, so the match has to be target 1 with an amplitude
    // of 1 and no noise left in four decimals.
    for (int i = 0; i < kPoints; ++i) view->TraceValuesToWrite(1 - 1)[i] = Shape(1, i);
    // The labels are placed within these ranges: the expected x of 410 lies a tenth of the way
    // from 400 to 500, the expected y of 160 four fifths of the way from 0 to 200.
    view->SetRanges(AxisRange{400, 500, 0, 200});
    analysis->m_MatchDisplayOn = 1;
    analysis->OnViewUpdate();
    EXPECT_EQ(analysis->m_MatchResult, 1);
    EXPECT_EQ(Label(0), "|lbeta");
    EXPECT_EQ(Label(1), "|lAmplitude: 1.0000");
    EXPECT_EQ(Label(2), "|lNoise:     0.0000");
    EXPECT_EQ(ChartGetIndexedDouble(view->Chart(), chartprop::LabelX, 0), 410.0);
    EXPECT_EQ(ChartGetIndexedDouble(view->Chart(), chartprop::LabelY, 1), 160.0);

    // A trace of another length matches nothing.
    analysis->FindMatch(view->GetTraceY(0), kPoints - 1);
    analysis->DrawMatchDisplay();
    EXPECT_EQ(Label(0), "|lNo Match");
}

TEST_F(Rexid, SaveLoadAndRemoveTargets) {
    CLumo32App app(WithProgramRooms());
    AddTarget(home / "alpha.dat", "alpha");
    AddTarget(home / "beta.dat", "beta");
    plat::testing::WriteTextFile(home / "saved/readme.txt", "basis folder\r\n");
    const std::string basis = home / "saved/two.bas";
    prompts.ExpectFile(basis);
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_SAVE_BASIS));

    // Removing entry 0 moves beta from index 1 to index 0.
    ChooseEntry(0);
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_REMOVE_TRACE));
    EXPECT_EQ(analysis->m_TargetCount, 1);
    EXPECT_EQ(analysis->m_TargetNames[0], "beta");

    // Cleared so that the path found in the setting afterwards can only come from the load.
    app.m_Settings.Basis.clear();
    prompts.ExpectFile(basis);
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_LOAD_BASIS));
    // One target was still in memory and the file holds two: a count of 2, not 3, shows that
    // loading replaces the basis instead of adding to it.
    EXPECT_EQ(analysis->m_TargetCount, 2);
    EXPECT_EQ(analysis->m_TargetNames[0], "alpha");
    EXPECT_EQ(app.m_Settings.Basis, basis);
    EXPECT_EQ(analysis->m_MatchDisplayOn, 1) << "a basis loaded from the menu shows its matches at once";

    // A view starting with the Basis setting loads it and shows its matches.
    CViewAnalysis starting(*view);
    // This relies on the load above having left the path in the Basis setting.
    starting.OnFirstUpdate();
    EXPECT_EQ(starting.m_MatchDisplayOn, 1);
    EXPECT_EQ(starting.m_TargetNames[1], "beta");

    // A failed add leaves the names and says so.
    prompts.ExpectMessage("Error. Target not added.");
    AddTarget(home / "missing.dat", "gamma");
    EXPECT_EQ(analysis->m_TargetCount, 2);
}

// A basis path longer than the library keeps is refused with a message: nothing is written and the Basis
// setting keeps naming the basis it named.
TEST_F(Rexid, ALongBasisPathIsRefusedAndTheSettingKept) {
    CLumo32App app(WithProgramRooms());
    AddTarget(home / "alpha.dat", "alpha");
    app.m_Settings.Basis = "c:\\bases\\kept.bas";
    // Each folder name stays short enough for common file systems; only the whole path is too
    // long. The folders, their separator and the file name make 253 characters, and the home
    // folder in front has to bring the rest, which the assertion below checks.
    const std::string folder = home / (std::string(120, 'a') + "/" + std::string(120, 'b'));
    plat::testing::WriteTextFile(folder + "/readme.txt", "basis folder\r\n");
    const std::string basis = folder + "/targets.bas";
    ASSERT_GT(basis.size(), 259u);
    prompts.ExpectFile(basis).ExpectMessage("The path is longer than 259 characters:\n" + basis);
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_SAVE_BASIS));
    prompts.VerifyAllShown();
    EXPECT_FALSE(plat::FileExists(basis));
    // A path cut to 259 characters would name another file, so that one must not appear either.
    const std::string cut = basis.substr(0, 259);
    EXPECT_FALSE(plat::FileExists(cut));
    EXPECT_EQ(app.m_Settings.Basis, "c:\\bases\\kept.bas");
}

// A target the library does not take is refused with the reason (it says only that it failed); a basis
// without targets is not saved as one.
TEST_F(Rexid, AFailedAddSaysWhyAndAnEmptyBasisIsNotSaved) {
    // No file choice is expected here, only the message: the refusal comes before a file name is
    // asked for.
    prompts.ExpectMessage("The basis holds no target: there is nothing to save.");
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_SAVE_BASIS));
    prompts.VerifyAllShown();
    ASSERT_EQ(prompts.Seen().back().caption, "Save Basis File");

    // An SPC file begins with its flags and version byte and a header of mostly zero bytes.
    std::string spc(512, '\0');
    spc[1] = 'K';
    plat::testing::WriteTextFile(home / "trace.spc", spc);
    std::string shortTrace;
    for (int i = 0; i < 10; ++i) shortTrace += plat::CrtFormat("%d\t%d\t\r\n", 400 + i, i);
    plat::testing::WriteTextFile(home / "short.dat", shortTrace);
    // The cases share one growing basis, so their order matters: short.dat can only be refused for
    // its 10 points once alpha.dat has set the length to 64. The last column is the count after
    // each case: 0, 0, 1, 1, 2.
    const struct {
        const char* file;
        std::string says;  // empty: taken
        int targets;
    } cases[] = {
        {"trace.spc", home / "trace.spc" + " is not a text trace: Rexid reads ASCII traces", 0},
        {"missing.dat", home / "missing.dat" + " cannot be opened.", 0},
        {"alpha.dat", "", 1},
        {"short.dat", home / "short.dat" + " holds 10 points; the targets of the basis have 64.", 1},
        {"beta.dat", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.says.empty()) prompts.ExpectMessage("Error. Target not added.\r\n" + c.says);
        AddTarget(home / c.file, c.file);
        prompts.VerifyAllShown();
        EXPECT_EQ(analysis->m_TargetCount, c.targets);
    }
    // With two targets held, the command refused at the start of the test now asks for a file and
    // writes it.
    prompts.ExpectFile(home / "two.bas");
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_SAVE_BASIS));
    prompts.VerifyAllShown();
    EXPECT_TRUE(plat::FileExists(home / "two.bas"));
}

// The figures of a perfect match: the ratio over no noise and a value that rounds to zero are shown as such,
// not as "inf" and "-0.0000".
TEST_F(Rexid, APerfectMatchShowsItsFiguresInWords) {
    AddTarget(home / "alpha.dat", "alpha");
    view->SetRanges(AxisRange{400, 500, 0, 200});
    analysis->m_MatchDisplayOn = 1;
    // The match result and its figures are set by hand and drawn directly, without running a
    // match, so the labels show exactly these values. Index 0 is alpha, the only target.
    analysis->m_MatchResult = 0;
    // Four decimals would print this as "-0.0000"; the label has to drop the sign.
    analysis->m_Amplitude = -0.00001f;
    analysis->m_Noise = 0.0f;
    analysis->m_Snra = INFINITY;
    analysis->m_Snre = 0.25f;
    analysis->DrawMatchDisplay();
    EXPECT_EQ(Label(0), "|lalpha");
    EXPECT_EQ(Label(1), "|lAmplitude: 0.0000");
    EXPECT_EQ(Label(2), "|lNoise:     0.0000");
    EXPECT_EQ(Label(3), "|lSNRA:      perfect (noise 0)");
    EXPECT_EQ(Label(4), "|lSNRE:      0.2500");
}

TEST_F(Rexid, RemovingFromAnEmptyBasisReportsTheLibrarysRefusal) {
    ChooseEntry(0);
    prompts.ExpectMessage("Error. Target not removed.");
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_REMOVE_TRACE));
    EXPECT_EQ(analysis->m_TargetCount, 0);
}

TEST_F(Rexid, WithoutTheLibraryTheCommandsOnlySaySo) {
    // Undoes the loading done in SetUp. Each command below must then be handled, show one message
    // and leave the basis empty.
    UnloadRexid(doc.Rexid());
    for (plat::UINT id :
         {ID_REXID_LOAD_BASIS, ID_REXID_SAVE_BASIS, ID_REXID_ADD_TRACE, ID_REXID_FIND_MATCH}) {
        prompts.ExpectMessage("REXID.DLL not loaded. Function not available");
        ASSERT_TRUE(view->OnCmdMsg(id));
    }
    EXPECT_EQ(analysis->m_TargetCount, 0);
}

TEST_F(Rexid, ShowGraphSwitchesToTheResultDisplay) {
    // The command toggles: the first call leaves m_GraphShown at 0 and shows the result labels,
    // the second sets it to 1 and brings the axis title back. No target was added, so the result
    // reads "No Match".
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_SHOW_GRAPH));
    EXPECT_EQ(analysis->m_GraphShown, 0);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::MarginTop), -550);
    EXPECT_EQ(Label(0), "|lNo Match");
    EXPECT_EQ(ChartGetIndexedDouble(view->Chart(), chartprop::LabelY, 0), -100030.0);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::LabelTextSize), 800);
    ASSERT_TRUE(view->OnCmdMsg(ID_REXID_SHOW_GRAPH));
    EXPECT_EQ(analysis->m_GraphShown, 1);
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::XLabel), "nanometers");
}

}  // namespace
