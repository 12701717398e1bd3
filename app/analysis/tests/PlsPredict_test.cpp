// PLS prediction through the whole chain: the view's trace as an SPC image, the prediction component and its
// recordset created by ProgID, the view's results, the table on the graph, the trace file's prediction
// section read back; and each failure with its message, after which the view goes on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <fstream>
#include <sstream>

#include "AnalysisFixture.h"
#include "FirstRun.h"
#include "PlsPredict.h"
#include "PlsPredictDlg.h"
#include "PlsResultsGrid.h"
#include "PlsTestModel.h"
#include "Resource.h"
#include "TraceFile.h"
#include "plat/Com.h"
#include "plat/NumberText.h"
#include "plat/Profile.h"

namespace {

using plat::testing::WriteTextFile;

class PlsPrediction : public AnalysisView {
  protected:
    void SetUp() override {
        AnalysisView::SetUp();
        // The view saves traces through its own extension.
        ext = analysis.get();
        view->InstallExtension(std::move(analysis));
        ASSERT_TRUE(RegisterSpectrumFileLibrary());
        ASSERT_TRUE(RegisterPredictionComponents());
        plat::CoInitialize(nullptr);
        // The mixture on the view's own axis, which is finer and wider than the model's.
        UseDevices(1, 1, 600);
        for (int i = 0; i < 600; ++i) axis.push_back(380.0f + 0.6f * static_cast<float>(i));
        SetTrace(0, 23.0, 41.0);
        pls::testing::WriteTwoComponentModel(home / "two.cal", bands);
        WriteTextFile(home / "plant.vev", "[Settings]\r\nCalFile=\r\n");
        grid = nullptr;
    }
    void AddSeams(AnalysisSeams& seams) override {
        seams.showPlsGrid = [this](plat::IDispatch* rs) { grid = rs; };
    }
    void TearDown() override {
        AnalysisView::TearDown();
        plat::CoUninitialize();
    }
    void SetTrace(int t, double a, double b) {
        std::vector<float> y;
        pls::testing::Mixture(bands, a, b, axis, y);
        std::copy(axis.begin(), axis.end(), view->GetTraceX(t));
        std::copy(y.begin(), y.end(), view->TraceValuesToWrite(t));
    }
    CPlsPrediction& Pls() { return *ext->m_Pls; }
    // Runs "PLS Predict..." with the dialog filled by `fill` and closed by OK (or its own button).
    void Command(std::function<void(CPlsPredictDlg&)> fill) {
        runDialog = [fill](ui::CDialog& d) {
            auto* dialog = dynamic_cast<CPlsPredictDlg*>(&d);
            if (!dialog) return plat::IDOK;  // the report dialog
            dialog->OnInitDialog();
            fill(*dialog);
            dialog->UpdateData(true);
            return plat::IDOK;
        };
        ASSERT_TRUE(view->OnCmdMsg(ID_PLS_PREDICT));
    }

    CViewAnalysis* ext = nullptr;
    pls::testing::PureSpectra bands = pls::testing::TwoBands();
    std::vector<float> axis;
    plat::IDispatch* grid = nullptr;
};

TEST_F(PlsPrediction, OnlinePredictionCarriesBothConcentrationsFromTraceToFileAndBack) {
    Pls().CreateComponents(home / "plant.vev");
    ASSERT_TRUE(prompts.Seen().empty());
    Command([&](CPlsPredictDlg& d) {
        d.m_CalEdit->setText(QString::fromStdString(home / "two.cal"));
        d.m_ShowTableCheck->setChecked(true);
    });
    EXPECT_EQ(plat::ReadProfileValue(home / "plant.vev", "Settings", "CalFile").value_or(""),
              home / "two.cal");
    EXPECT_EQ(Pls().TableShown(), 1);
    EXPECT_EQ(doc.Definition(0)->PredictCalFilename, home / "two.cal");

    ext->OnViewUpdate();
    const PlsResults& r = Pls().m_Results;
    ASSERT_EQ(r.NumConstituents, 2);
    EXPECT_EQ(r.Constituent[0], "Alpha");
    EXPECT_EQ(r.Constituent[1], "Beta");
    EXPECT_NEAR(r.PredValue[0], 23.0, 0.23);
    EXPECT_NEAR(r.PredValue[1], 41.0, 0.41);
    EXPECT_EQ(r.Match[0], "Match");
    EXPECT_EQ(r.ConstituentOrder[1], 2);
    EXPECT_EQ(r.PercentDiff[0], 0.0);  // a field without data
    EXPECT_EQ(r.Error[0], "");

    EXPECT_EQ(Cell(2, 0, 0), "Constituent");
    EXPECT_EQ(Cell(2, 1, 0), plat::CrtFormat("%-14s", "Alpha"));
    EXPECT_NEAR(std::stod(Cell(2, 2, 1)), 41.0, 0.41);
    EXPECT_EQ(Cell(2, 2, 3), plat::CrtFormat("%-12s", "Match"));

    // A new mixture on the next update.
    SetTrace(0, 37.5, 12.0);
    ext->OnViewUpdate();
    EXPECT_NEAR(r.PredValue[0], 37.5, 0.375);
    EXPECT_NEAR(r.PredValue[1], 12.0, 0.12);

    const std::string path = home / "mix.dat";
    ASSERT_EQ(view->WriteTrace(0, path, TraceSections{true, false, false, true}, "mix", false), 1);
    std::vector<float> x, y;
    int count = 0;
    std::string text;
    ASSERT_EQ(ReadTraceFile(x, y, path, count, &text), 1);
    TraceHeader back;
    ParseTraceHeader(back, text, "dat");
    ASSERT_EQ(back.pls.NumConstituents, 2);
    EXPECT_EQ(back.pls.Constituent[1], "Beta");
    EXPECT_NEAR(back.pls.PredValue[0], 37.5, 0.375);
    EXPECT_NEAR(back.pls.PredValue[1], 12.0, 0.12);
    EXPECT_EQ(back.pls.VEVFilename, home / "plant.vev");
    EXPECT_EQ(back.pls.CalFilename, home / "two.cal");
    EXPECT_TRUE(ext->PredictionSectionWanted());
}

TEST_F(PlsPrediction, SinglePredictionShowsTheReportAndTheGridAndReadsAnUnknownCount) {
    Pls().CreateComponents(home / "plant.vev");
    SetTrace(1 % view->TraceCount(), 23.0, 41.0);
    std::vector<std::string> dialogs;
    Command([&](CPlsPredictDlg& d) {
        d.m_CalEdit->setText(QString::fromStdString(home / "two.cal"));
        EXPECT_TRUE(d.m_SingleButton->isEnabled());
        d.OnSinglePredict();
    });
    EXPECT_EQ(Pls().m_Results.NumConstituents, 2);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(Pls().TableShown(), 0);
    // The grid dialog shows every field of every record.
    CPlsGridDlg dialog(grid);
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.Grid()->rowCount(), 2);
    EXPECT_EQ(dialog.Grid()->columnCount(), 22);
    EXPECT_EQ(dialog.Grid()->item(1, 3)->text().toStdString(), "Beta");
    EXPECT_EQ(dialog.Grid()->item(0, 2)->text().toStdString(), "Match");
    EXPECT_EQ(dialog.Grid()->item(0, 17)->text().toStdString(), "");

    // The calibration edition's command predicts the chosen trace with the display.
    grid = nullptr;
    Pls().m_Results.NumConstituents = 0;
    ASSERT_TRUE(view->OnCmdMsg(ID_PLS_PREDICT_DISPLAY));
    EXPECT_EQ(Pls().m_Results.NumConstituents, 2);
    EXPECT_NE(grid, nullptr);

    // A recordset that does not know its count is walked to its end.
    plat::VARIANT no;
    no.vt = plat::VT_BOOL;
    no.boolVal = plat::VARIANT_FALSE;
    AutomationCall(Pls().Recordset(), 0x7004, plat::DISPATCH_PROPERTYPUT, {no}, nullptr);
    Pls().m_Results.NumConstituents = 0;
    EXPECT_EQ(Pls().PredictPls(0, false), 1);
    EXPECT_EQ(Pls().m_Results.NumConstituents, 2);
}

TEST_F(PlsPrediction, ResultsHoldTheFirstTenOfMoreConstituents) {
    // The two-band model with ten more copies of its first constituent.
    std::ifstream in(home / "two.cal");
    std::stringstream model;
    model << in.rdbuf();
    const std::string text = model.str();
    const size_t alpha = text.find("Constituent\tAlpha"), beta = text.find("Constituent\tBeta");
    std::string more = text;
    for (int k = 3; k <= 12; ++k)
        more += "Constituent\tC" + std::to_string(k) + text.substr(alpha + 17, beta - alpha - 17);
    WriteTextFile(home / "twelve.cal", more);
    WriteTextFile(home / "plant.vev", "[Settings]\r\nCalFile=" + (home / "twelve.cal") + "\r\n");
    Pls().CreateComponents(home / "plant.vev");
    ASSERT_EQ(Pls().PredictPls(0, false), 1);
    ASSERT_EQ(Pls().m_Results.NumConstituents, kMaxConstituents);
    EXPECT_EQ(Pls().m_Results.Constituent[9], "C10");
    EXPECT_NEAR(Pls().m_Results.PredValue[9], 23.0, 0.23);
}

TEST_F(PlsPrediction, DialogRulesOnlineOnlyForTraceZeroAndSingleOnlyWithoutTable) {
    view->CopyTraces(0, 1, 1, false);
    view->CopyTraces(0, 2, 1, false);
    ASSERT_EQ(view->TraceCount(), 3);
    CPlsPredictDlg d;
    d.m_LastTrace = 2;
    d.m_ShowTable = 1;
    d.OnInitDialog();
    EXPECT_EQ(d.m_TraceSpin->maximum(), 2);
    EXPECT_TRUE(d.m_ShowTableCheck->isEnabled());
    EXPECT_FALSE(d.m_SingleButton->isEnabled());
    d.m_TraceSpin->setValue(2);
    EXPECT_FALSE(d.m_ShowTableCheck->isEnabled());
    EXPECT_FALSE(d.m_ShowTableCheck->isChecked());
    EXPECT_TRUE(d.m_SingleButton->isEnabled());
}

TEST_F(PlsPrediction, EachFailureGivesItsMessageAndTheViewGoesOn) {
    // Objects not registered: each missing one is reported once, the command is greyed while no VEV path is
    // set, and prediction answers 0.
    {
        plat::HKEY root = nullptr;
        plat::OpenClassesRoot(plat::KEY_ALL_ACCESS, &root);
        for (const char* key : {"RIDavuzar.PLSPredict", "RIDavuzar.RIDavuzarAutomation", "ADODB.Recordset"})
            plat::RegDeleteTree(root, key);
        plat::RegCloseKey(root);
        auto bare = std::make_unique<CViewAnalysis>(*view);
        prompts.ExpectMessage("RIDavuzar.PLSPredict unavailable. Reinstall Lumo32")
            .ExpectMessage("RIDavuzar.RIDavuzarAutomation unavailable. Reinstall Lumo32")
            .ExpectMessage("msado15.so could not be accessed - ADODB.Recordset unavailable.");
        bare->m_Pls->CreateComponents(home / "plant.vev");
        prompts.VerifyAllShown();
        EXPECT_EQ(bare->m_Pls->PredictPls(0, true), 0);
        ASSERT_TRUE(RegisterPredictionComponents());
    }
    EXPECT_EQ(Pls().m_Results.VEVFilename, "");
    ui::CCmdUI state(ID_PLS_PREDICT);
    ASSERT_TRUE(view->OnUpdateCmdMsg(state));
    EXPECT_FALSE(state.enabled);

    Pls().CreateComponents(home / "plant.vev");
    // A component error (the VEV file names no calibration) is a message, not the end of the program.
    prompts.ExpectMessage("names no calibration file");
    EXPECT_EQ(Pls().PredictPlsGuarded(0, true), 0);

    // VEV file not writable: the message, and online prediction stays off. (A box left empty writes nothing.)
    Pls().m_Results.VEVFilename = home / "two.cal/plant.vev";
    prompts.ExpectMessage("Error writing to VEV file " + home / "two.cal/plant.vev");
    Command([&](CPlsPredictDlg& d) {
        d.m_CalEdit->setText(QString::fromStdString(home / "two.cal"));
        d.m_ShowTableCheck->setChecked(true);
    });
    EXPECT_EQ(Pls().TableShown(), 0);
    Pls().m_Results.VEVFilename = home / "plant.vev";

    // The peak table and the prediction table cannot share the graph.
    ext->m_PeakTableRows = 3;
    prompts.ExpectMessage("Peak Display Table and Predict Table Cannot Co-Exist");
    Command([&](CPlsPredictDlg& d) { d.m_ShowTableCheck->setChecked(true); });
    EXPECT_EQ(Pls().TableShown(), 0);
    ext->m_PeakTableRows = 0;

    // An error in field 16: the warning with its hint, and "ERROR" rows in the table.
    UseDevices(1, 1, 100);  // 400..499 does not reach the model's 700
    Command([&](CPlsPredictDlg& d) {
        d.m_CalEdit->setText(QString::fromStdString(home / "two.cal"));
        d.m_ShowTableCheck->setChecked(true);
    });
    prompts.ExpectMessage(
        "does not cover the calibration's wavelength range 400 to 700 \n * Hint:Verify Graph Units "
        "Match Scale used for Calibration Samples");
    EXPECT_EQ(Pls().PredictPlsGuarded(0, true), 1);
    EXPECT_EQ(grid, nullptr);
    ext->OnViewUpdate();
    EXPECT_EQ(Cell(2, 1, 0), plat::CrtFormat("%-14s", "ERROR"));
    EXPECT_EQ(Cell(2, 2, 3), plat::CrtFormat("%-12s", "Scale/Units"));

    // A component error during online prediction is told once and stops it.
    ASSERT_EQ(Pls().TableShown(), 1);
    WriteTextFile(home / "plant.vev", "[Settings]\r\n");
    prompts.ExpectMessage("names no calibration file");
    ext->OnViewUpdate();
    ext->OnViewUpdate();
    EXPECT_EQ(Pls().TableShown(), 0);
    EXPECT_EQ(ext->m_PlsTableShown, 0);
    prompts.VerifyAllShown();
}

}  // namespace
