// The program with the identification library and a Basis setting: the "Rexid" menu reached through the
// frame's command routing, with its real dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <cmath>

#include "CalibratedProgram.h"
#include "DialogBar.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "Resource.h"
#include "RexidDlgs.h"
#include "plat/NumberText.h"

namespace {

using plat::testing::WriteTextFile;

std::string TraceFile() {
    std::string text;
    for (int i = 0; i < 64; ++i)
        text += plat::CrtFormat("%g\t%g\t\r\n", 400.0 + i, 100.0 + 50.0 * std::sin(i / 5.0));
    return text;
}

class RexidProgram : public CalibratedProgram {
  protected:
    void Assemble(ProgramParts& parts) override {
        CalibratedProgram::Assemble(parts);
        parts.rexidLibrary = REXID_FILE;
    }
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
    // The basis dialogs as a user fills them: one target, and the basis's processing method and points.
    void FillBasisDialogs(int methodIndex, const char* points) {
        runAnalysisDialog = [this, methodIndex, points](ui::CDialog& d) {
            if (auto* add = dynamic_cast<CAddTargetDlg*>(&d)) {
                add->InitDialog();
                add->m_FileEdit->setText(
                    QString::fromStdString(home / plat::CrtFormat("band%d.dat", methodIndex)));
                add->m_NameEdit->setText("band");
                add->OnOK();
                return add->Result();
            }
            auto& settings = dynamic_cast<CBasisParamsDlg&>(d);
            settings.InitDialog();
            settings.m_MethodBox->setCurrentIndex(methodIndex);
            settings.m_PointsEdit->setText(points);
            settings.OnOK();
            return settings.Result();
        };
    }
};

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
        FillBasisDialogs(c.methodIndex, c.points);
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
