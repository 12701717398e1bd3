// The program with the identification library and a Basis setting: the "Rexid" menu reached through the
// frame's command routing, with its real dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CalibratedProgram.h"
#include "DialogBar.h"
#include "LeastSquaresResidual.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "Resource.h"
#include "RexidDlgs.h"
#include "ViewAnalysis.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::WriteTextFile;

std::string TraceFile() {
    std::string text;
    for (int i = 0; i < 64; ++i)
        text += plat::CrtFormat("%g\t%g\t\r\n", 400.0 + i, 100.0 + 50.0 * std::sin(i / 5.0));
    return text;
}

// The program with the identification library, and the Rexid dialogs answered as a user answers them.
class RexidFixture : public CalibratedProgram {
  protected:
    RexidFixture() { withRexid = true; }
    // Add Target takes the file and name `target` gives for the dialog as it opens; Basis Settings is filled
    // by `settings` and confirmed, and cancelled when it refuses what was filled (settingsRefused says so);
    // the choice of targets is confirmed as it stands. Any other dialog fails the test.
    using TargetAnswer = std::function<std::pair<std::string, std::string>(CAddTargetDlg&)>;
    void AnswerRexidDialogs(TargetAnswer target, std::function<void(CBasisParamsDlg&)> settings = {}) {
        settingsRefused = false;
        runAnalysisDialog = [this, target, settings](ui::CDialog& d) {
            if (auto* add = dynamic_cast<CAddTargetDlg*>(&d)) {
                add->InitDialog();
                if (!target) ADD_FAILURE() << "Add Target was not expected";
                const auto [file, name] = target ? target(*add) : std::pair<std::string, std::string>();
                add->m_FileEdit->setText(QString::fromStdString(file));
                add->m_NameEdit->setText(QString::fromStdString(name));
                add->OnOK();
                return add->Result();
            }
            if (auto* params = dynamic_cast<CBasisParamsDlg*>(&d)) {
                params->InitDialog();
                if (!settings) ADD_FAILURE() << "Basis Settings was not expected";
                if (settings) settings(*params);
                params->OnOK();
                settingsRefused = params->Result() != plat::IDOK;
                return settingsRefused ? plat::IDCANCEL : params->Result();
            }
            auto& choice = dynamic_cast<CBasisTargetsDlg&>(d);
            choice.InitDialog();
            choice.OnOK();
            return choice.Result();
        };
    }
    // Add Target with one file, named `name`.
    static TargetAnswer Target(const std::string& file, const std::string& name) {
        return [file, name](CAddTargetDlg&) { return std::make_pair(file, name); };
    }
    bool settingsRefused = false;
};

class RexidProgram : public RexidFixture {
  protected:
    void PrepareHome() override {
        WriteTextFile(home / "band3.dat", TraceFile());
        WriteTextFile(home / "band0.dat", TraceFile());
        // The library writes each target's trace beside the basis: each basis lives in a folder of its own.
        for (const char* folder : {"bases3", "bases0"})
            WriteTextFile(home / (std::string(folder) + "/readme.txt"), "bases\r\n");
    }
    void Configure() override {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileString("Settings", "Basis", home / "first.bas");
    }
    // The view's trace 0 as a sine over its axis, written to live.dat as a target file; its text.
    std::string WriteLiveTrace() {
        const int n = view->PointsPerTrace();
        float* x = view->GetTraceX(0);
        float* y = view->TraceValuesToWrite(0);
        std::string text = "**Header1 Trace\r\n**HeaderEnd**\r\n";
        for (int i = 0; i < n; ++i) {
            y[i] = 1000.0f + 800.0f * std::sin(i / 9.0f);
            text += plat::CrtFormat("%.7g\t%.7g\t\r\n", x[i], y[i]);
        }
        WriteTextFile(home / "live.dat", text);
        return text;
    }
};

// A basis built from the menu without a restart: the trace the user picks for Find Match is matched and
// shown, and Show Results can be switched on.
TEST_F(RexidProgram, FindMatchShowsTheMatchOfABasisBuiltFromTheMenu) {
    ASSERT_GT(view->PointsPerTrace(), 1);
    const std::string text = WriteLiveTrace();
    AnswerRexidDialogs(Target(home / "live.dat", "live"));
    ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
    ASSERT_TRUE(frame->SendCommand(ID_REXID_FIND_MATCH));
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0), "|llive");
    EXPECT_TRUE(frame->QueryCommandUI(ID_SHOW_RESULTS).enabled);

    // The trace files stay the user's: a basis saved beside them neither asks to replace them nor rewrites
    // them, and loads again from them.
    const std::string basis = home / "beside.bas";
    prompts.ExpectFile(basis);
    ASSERT_TRUE(frame->SendCommand(ID_REXID_SAVE_BASIS));
    prompts.VerifyAllShown();
    EXPECT_EQ(ReadTextFile(home / "live.dat"), text);
    prompts.ExpectFile(basis);
    ASSERT_TRUE(frame->SendCommand(ID_REXID_LOAD_BASIS));
    prompts.VerifyAllShown();
    ASSERT_TRUE(frame->SendCommand(ID_REXID_FIND_MATCH));
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0), "|llive");
}

// A basis built from the menu out of a lamp-off and a lamp-on spectrum, its window never set: Find Match on
// the lamp-on spectrum names the lamp-on target whether no error or a large one is allowed, and Show Results
// can then be switched on.
TEST_F(RexidProgram, ATargetOfABasisBuiltFromTheMenuMatchesItself) {
    const int n = view->PointsPerTrace();
    ASSERT_GT(n, 16);
    // Counts over wavelengths, as a unit's traces hold them; the files keep the counts exactly.
    std::vector<float> x(n), off(n), on(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 350.0f + 0.5f * i;
        off[i] = std::round(1000.0f + 5.0f * std::sin(i * 0.7f));
        on[i] = std::round(off[i] + 20000.0f * std::exp(-std::pow((i - 0.6f * n) / (0.2f * n), 2.0f)) +
                           30000.0f * std::exp(-std::pow((i - 0.3f * n) / 3.0f, 2.0f)));
    }
    for (const auto& [file, y] : {std::pair<const char*, const std::vector<float>&>{"off.dat", off},
                                  std::pair<const char*, const std::vector<float>&>{"on.dat", on}}) {
        std::string text = "**Header1 Trace\r\n**HeaderEnd**\r\n";
        for (int i = 0; i < n; ++i) text += plat::CrtFormat("%.7g\t%.7g\t\r\n", x[i], y[i]);
        WriteTextFile(home / file, text);
    }
    const char* noiseMax = nullptr;
    AnswerRexidDialogs(
        [this](CAddTargetDlg& add) {
            return add.m_Existing->count() > 0 ? std::make_pair(home / "on.dat", std::string("lamp on"))
                                               : std::make_pair(home / "off.dat", std::string("lamp off"));
        },
        [&](CBasisParamsDlg& settings) { settings.m_NoiseEdit->setText(noiseMax); });
    ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
    ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
    std::copy(on.begin(), on.end(), view->TraceValuesToWrite(0));
    for (const char* allowed : {"0", "1000"}) {
        SCOPED_TRACE(allowed);
        noiseMax = allowed;
        ASSERT_TRUE(frame->SendCommand(ID_REXID_BASIS_SETTINGS));
        ASSERT_TRUE(frame->SendCommand(ID_REXID_FIND_MATCH));
        EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0), "|llamp on");
        EXPECT_TRUE(frame->QueryCommandUI(ID_SHOW_RESULTS).enabled);
    }
}

// A file that is not a basis is refused once at Load Basis, and the basis built stays; the basis settings
// refuse a match window that ends before it begins.
TEST_F(RexidProgram, LoadBasisRefusesATraceFileOnceAndSettingsRefuseAnEmptyWindow) {
    ASSERT_GT(view->PointsPerTrace(), 1);
    WriteLiveTrace();
    AnswerRexidDialogs(Target(home / "live.dat", "live"), [](CBasisParamsDlg& settings) {
        settings.m_MinEdit->setText("900");
        settings.m_MaxEdit->setText("400");
    });
    ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));

    prompts.ExpectFile(home / "live.dat").ExpectMessage("is not a basis file: it holds no [Basis] section.");
    ASSERT_TRUE(frame->SendCommand(ID_REXID_LOAD_BASIS));
    prompts.VerifyAllShown();
    ASSERT_TRUE(frame->SendCommand(ID_REXID_FIND_MATCH));
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0), "|llive");

    prompts.ExpectMessage("Please enter a number between 900 and ");
    ASSERT_TRUE(frame->SendCommand(ID_REXID_BASIS_SETTINGS));
    prompts.VerifyAllShown();
    EXPECT_TRUE(settingsRefused);
}

// Add Trace takes a target as its file holds it: a file cut in its last row or standing on another axis than
// the basis's first target is refused naming the file and why; a file on the basis's axis beside them is added.
TEST_F(RexidProgram, AddTraceNamesATargetFileCutOrOnAnotherAxis) {
    std::string cut = TraceFile(), other;
    cut.resize(cut.size() - 4);  // the last row's y loses its last digit and the line its end
    for (int i = 0; i < 64; ++i) other += plat::CrtFormat("%g\t%g\t\r\n", 900.0 + i, 100.0);
    WriteTextFile(home / "cut.dat", cut);
    WriteTextFile(home / "other.dat", other);
    std::string chosen;
    AnswerRexidDialogs([&](CAddTargetDlg&) { return std::make_pair(home / chosen, chosen); });
    const struct {
        const char* file;
        const char* why;  // nullptr: added
    } cases[] = {
        {"band3.dat", nullptr},
        {"cut.dat", " ends in the middle of its last line: the file is cut."},
        {"other.dat", " stands on another axis than the basis: its point 1 is at 900, the basis's at 400."},
        {"band0.dat", nullptr},
    };
    // A file added goes without a word: any message then fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        chosen = c.file;
        if (c.why) prompts.ExpectMessage("Error. Target not added.\r\n" + plat::ResolvePath(home / c.file) + c.why);
        ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
        prompts.VerifyAllShown();
    }
}

// A trace without signal (a unit in Watts/sq m without its calibration lamp's reference shows zeros) fits a
// target at amplitude 0 with no error: the display said the target matched, in green, with SNRA "inf". It says
// there is no match and why.
TEST_F(RexidProgram, FindMatchOnATraceWithoutSignalSaysSo) {
    const int n = view->PointsPerTrace();
    ASSERT_GT(n, 1);
    WriteLiveTrace();
    AnswerRexidDialogs(Target(home / "live.dat", "live"));
    ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
    float* y = view->TraceValuesToWrite(0);
    std::fill(y, y + n, 0.0f);
    ASSERT_TRUE(frame->SendCommand(ID_REXID_FIND_MATCH));
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0), "|lNo Match");
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 1), "|lThe trace holds no signal");
    std::vector<int> colours(static_cast<size_t>(ChartGetArray(view->Chart(), chartprop::LabelColour, nullptr)));
    ChartGetArray(view->Chart(), chartprop::LabelColour, colours.data());
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours[0], 0x0000FF) << "red";
}

// Under Gain Unity the noise is in the trace's own counts, so a trace close to its target still fails the
// limit of NoiseMax percent: the display said "No Match" with figures and nothing else. It gives the limits.
TEST_F(RexidProgram, NoMatchSaysTheLimitsTheFiguresMissed) {
    const int n = view->PointsPerTrace();
    ASSERT_GT(n, 1);
    WriteLiveTrace();
    AnswerRexidDialogs(Target(home / "live.dat", "live"), [](CBasisParamsDlg& settings) {
        settings.m_GainBox->setCurrentIndex(0);  // Unity
        settings.m_SignalEdit->setText("50");
        settings.m_NoiseEdit->setText("1.4");
    });
    ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
    ASSERT_TRUE(frame->SendCommand(ID_REXID_BASIS_SETTINGS));
    float* y = view->TraceValuesToWrite(0);
    for (int i = 0; i < n; ++i) y[i] = 1000.0f + 800.0f * std::sin(i / 9.0f) + 20.0f * std::cos(i / 2.0f);
    ASSERT_TRUE(frame->SendCommand(ID_REXID_FIND_MATCH));
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0), "|lNo Match");
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 5),
              "|lMatch needs Amplitude >= 0.5 (SignalMin 50)");
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 6),
              "|land Noise <= 0.014 (NoiseMax 1.4)");
}

// Two targets added from files of one name in two folders, the basis saved beside one of them: each target
// keeps its own data in a file of its own, the user's file is left as it was, and the basis loads both back.
TEST_F(RexidProgram, TargetsOfOneFileNameKeepTheirOwnDataAndTheUsersFile) {
    auto trace = [](double height) {
        std::string text;
        for (int i = 0; i < 64; ++i) text += plat::CrtFormat("%g\t%g\t\r\n", 400.0 + i, height + i);
        return text;
    };
    const std::string mine = trace(100.0), other = trace(5000.0);
    WriteTextFile(home / "c/sample.dat", mine);
    WriteTextFile(home / "b/sample.dat", other);
    for (const char* folder : {"c", "b"}) {
        AnswerRexidDialogs(Target(home / (std::string(folder) + "/sample.dat"), folder));
        ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
    }
    const std::string basis = home / "c/lab.bas";
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        // The second save replaces only the file the first one made for the other target, and asks first.
        prompts.ExpectFile(basis);
        if (save == 1) {
            prompts.ExpectMessage(basis + " already exists.", plat::IDYES);
            prompts.ExpectMessage("Replace existing file " + home / "c/sample_1.dat" + "?", plat::IDYES);
        }
        ASSERT_TRUE(frame->SendCommand(ID_REXID_SAVE_BASIS));
        prompts.VerifyAllShown();
        EXPECT_EQ(ReadTextFile(home / "c/sample.dat"), mine);
    }

    prompts.ExpectFile(basis);
    ASSERT_TRUE(frame->SendCommand(ID_REXID_LOAD_BASIS));
    prompts.VerifyAllShown();
    const RexidEntryPoints* rexid = view->ViewRexid();
    ASSERT_NE(rexid, nullptr);
    ASSERT_EQ(rexid->REXID_GetBasisTarget(0, nullptr, nullptr, nullptr), 2);
    for (int k = 0; k < 2; ++k) {
        std::vector<float> y(16384);
        char name[256] = {}, file[256] = {};
        rexid->REXID_GetBasisTarget(k, y.data(), name, file);
        const double height = std::string(name) == "c" ? 100.0 : 5000.0;
        EXPECT_EQ(y[0], height) << name << " from " << file;
        EXPECT_EQ(y[63], height + 63) << name << " from " << file;
    }
}

// A basis built from the menu, and after a restart a trace over a detector's dark level of 1,200 counts
// (three times the first target, with noise): Find Match names the target an independent least-squares fit
// of the trace prefers, not the faint one whose fit needs the larger gain.
TEST_F(RexidProgram, AfterARestartATraceOverTheDarkLevelMatchesTheTargetAnIndependentFitPrefers) {
    const int n = view->PointsPerTrace();
    ASSERT_GT(n, 16);
    const std::vector<float> x(view->GetTraceX(0), view->GetTraceX(0) + n);
    auto band = [n](double centre, double width, double height) {
        std::vector<float> v(n);
        for (int i = 0; i < n; ++i) v[i] = float(height * std::exp(-std::pow((i - centre * n) / (width * n), 2)));
        return v;
    };
    const std::vector<float> bright = band(0.4, 0.05, 1000.0), faint = band(0.45, 0.15, 50.0);
    for (const auto& [name, y] : {std::pair<const char*, const std::vector<float>&>{"bright", bright},
                                  std::pair<const char*, const std::vector<float>&>{"faint", faint}}) {
        std::string text = "**Header1 Trace\r\n**HeaderEnd**\r\n";
        for (int i = 0; i < n; ++i) text += plat::CrtFormat("%.7g\t%.7g\t\r\n", x[i], y[i]);
        WriteTextFile(home / (std::string(name) + ".dat"), text);
        AnswerRexidDialogs(Target(home / (std::string(name) + ".dat"), name));
        ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
    }
    // Raw values over the whole axis; any gain from 10 % and any error are acceptable.
    AnswerRexidDialogs({}, [&](CBasisParamsDlg& settings) {
        settings.m_MinEdit->setText(QString::number(x.front()));
        settings.m_MaxEdit->setText(QString::number(x.back()));
        settings.m_GainBox->setCurrentIndex(0);
        settings.m_SelectBox->setCurrentIndex(0);
        settings.m_SignalEdit->setText("10");
        settings.m_NoiseEdit->setText("1000000");
    });
    ASSERT_TRUE(frame->SendCommand(ID_REXID_BASIS_SETTINGS));
    prompts.ExpectFile(home / "first.bas");
    ASSERT_TRUE(frame->SendCommand(ID_REXID_SAVE_BASIS));
    prompts.VerifyAllShown();

    StopProgram();
    StartProgram();
    ASSERT_NE(view, nullptr);
    float* y = view->TraceValuesToWrite(0);
    std::mt19937 random(9);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    for (int i = 0; i < n; ++i) y[i] = 1200.0f + 3.0f * bright[i] + noise(random);
    auto residual = [&](const std::vector<float>& t) { return LeastSquaresResidual(y, t.data(), n); };
    ASSERT_LT(residual(bright), residual(faint));
    AnswerRexidDialogs({});
    ASSERT_TRUE(frame->SendCommand(ID_REXID_FIND_MATCH));
    EXPECT_EQ(ChartGetIndexedString(view->Chart(), chartprop::LabelText, 0), "|lbright");
}

// A basis carries Savitzky-Golay settings; loading it makes them the view's processing, and a basis
// without processing turns the view's off.
TEST_F(RexidProgram, LoadingABasisSetsTheViewsSavitzkyGolayProcessing) {
    struct Case {
        int methodIndex;
        const char* points;
        int order, derivativePoints;
    };
    const Case cases[] = {{3, "11", 2, 11}, {0, "7", -1, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.methodIndex);
        AnswerRexidDialogs(Target(home / plat::CrtFormat("band%d.dat", c.methodIndex), "band"),
                           [&](CBasisParamsDlg& settings) {
                               settings.m_MethodBox->setCurrentIndex(c.methodIndex);
                               settings.m_PointsEdit->setText(c.points);
                           });
        ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
        ASSERT_TRUE(frame->SendCommand(ID_REXID_BASIS_SETTINGS));
        const std::string basis = home / plat::CrtFormat("bases%d/method.bas", c.methodIndex);
        prompts.ExpectFile(basis);
        ASSERT_TRUE(frame->SendCommand(ID_REXID_SAVE_BASIS));
        prompts.ExpectFile(basis);
        ASSERT_TRUE(frame->SendCommand(ID_REXID_LOAD_BASIS));
        prompts.VerifyAllShown();
        EXPECT_EQ(view->DerivativeOrder(), c.order);
        EXPECT_EQ(view->DerivativePoints(), c.derivativePoints);
    }
}

// The result display takes the frame's dialog bar away; the graph brings it back.
TEST_F(RexidProgram, ShowGraphHidesAndShowsTheDialogBar) {
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->IsShown());
    ASSERT_TRUE(frame->SendCommand(ID_REXID_SHOW_GRAPH));
    EXPECT_FALSE(bar->IsShown());
    ASSERT_TRUE(frame->SendCommand(ID_REXID_SHOW_GRAPH));
    EXPECT_TRUE(bar->IsShown());
}

}  // namespace

namespace {

// The settings that open identification and the calibration edition, written into the user's registry store
// the way the README tells a user to, with the program closed: the next start shows their menus.
class SettingsFromTheStore : public RexidFixture {
  protected:
    SettingsFromTheStore() { startProgram = false; }
    void Configure() override {
        const std::string store = home / "registry/HKCU.txt";
        std::string text = std::filesystem::exists(store) ? plat::testing::ReadTextFile(store) : std::string();
        if (!line.empty()) text += "\n[Software\\VRN Lumo32\\Lumo32\\Settings]\n" + line + "\n";
        plat::testing::WriteTextFile(store, text);
    }
    std::vector<std::string> MenuTitles() {
        std::vector<std::string> titles;
        for (QMenu* popup : frame->MenuPopups(frame->CurrentMenuId()))
            titles.push_back(popup->title().remove('&').toStdString());
        return titles;
    }
    bool HasMenu(const std::string& title) {
        const std::vector<std::string> titles = MenuTitles();
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    }
    std::string line;
};

// Three starts of the program, some 5 s.
TEST_F(SettingsFromTheStore, TheRexidMenuAndTheCalibrationMenuFollowTheirSettings) {
    struct Case {
        std::string line;
        bool rexid, calibration;
    };
    const Case cases[] = {
        {"\"Calversion\"=dword:00000064", false, true},
        {"\"Basis\"=sz:\"" + home / "lab/first.bas" + "\"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StopProgram();
        std::filesystem::remove(home / "registry/HKCU.txt");
        line = c.line;
        StartProgram();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(HasMenu("Rexid"), c.rexid);
        EXPECT_EQ(HasMenu("Calibration"), c.calibration);
    }
    // The basis the setting names is made from the menu, and loads at the next start.
    WriteTextFile(home / "lab/band.dat", TraceFile());
    AnswerRexidDialogs(Target(home / "lab/band.dat", "band"));
    ASSERT_TRUE(frame->SendCommand(ID_REXID_ADD_TRACE));
    prompts.ExpectFile(home / "lab/first.bas");
    ASSERT_TRUE(frame->SendCommand(ID_REXID_SAVE_BASIS));
    prompts.VerifyAllShown();
    StopProgram();
    line.clear();
    StartProgram();
    auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(analysis->m_TargetCount, 1);
    EXPECT_EQ(analysis->m_TargetNames[0], "band");
    EXPECT_EQ(analysis->m_MatchDisplayOn, 1);
}

}  // namespace
