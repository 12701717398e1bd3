// The program with a prediction configuration: the spectrum view predicts every spectrum of a continuous scan
// while its table is on the graph, and the real-time view in prediction mode plots those predicted values;
// the trace list's commands; the view without the component installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cstring>
#include <functional>
#include <optional>

#include "CalibratedProgram.h"
#include "CalibrationEdition.h"
#include "CalibrationMenu.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "PlsExperimentDlg.h"
#include "PlsPredictDlg.h"
#include "PlsResultsGrid.h"
#include "PlsTestModel.h"
#include "RealTimeView.h"
#include "Resource.h"
#include "TraceFile.h"
#include "ViewAnalysis.h"
#include "chart/ChartProperties.h"
#include "plat/Module.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "ui/MenuResource.h"

namespace {

using plat::testing::WriteTextFile;

constexpr int kPoints = 512;

// The mixture the scripted unit returns next, on an axis wider than the model's.
double g_A = 0, g_B = 0;
float AxisAt(int i) {
    return 380.0f + 0.7f * static_cast<float>(i);
}
int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    *ready = 1;
    std::strcpy(status, "Integrating ...");
    *cycle = 0.1f;
    std::vector<float> axis, values;
    for (int i = 0; i < kPoints; ++i) axis.push_back(AxisAt(i));
    pls::testing::Mixture(pls::testing::TwoBands(), g_A, g_B, axis, values);
    std::copy(values.begin(), values.end(), y);
    std::copy(axis.begin(), axis.end(), x);
    *count = kPoints;
    return 1;
}
int GetInternalArray(int* out, int* count, int, int*) {
    std::memset(out, 0, sizeof(float) * std::min(*count, kPoints));
    return 0;
}

class PlsProgram : public CalibratedProgram {
  protected:
    PlsProgram() { spectrumFiles = true; }
    std::string DriverAnswers() const override {
        return "[Device0]\r\nNumPts=512\r\nIntTimeMs=100\r\nCycleMs=100\r\nFifoSizeK=2\r\n";
    }
    std::string ConfigText() const override { return "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n" + viewSection; }
    void PrepareHome() override {
        pls::testing::WriteTwoComponentModel(home / "two.cal", pls::testing::TwoBands());
        WriteTextFile(home / "plant.vev",
                      "[Settings]\r\nCalFile=" + (vevModel.empty() ? "" : home / vevModel) + "\r\n");
        if (registerComponents) {
            ASSERT_TRUE(RegisterPredictionComponents());
        }
    }
    void Configure() override {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileString("Settings", "PredictConfig", home / "plant.vev");
    }
    void Started() override {
        Driver(0).VRN_Convert = Convert;
        Driver(0).VRN_GetInternalArray = GetInternalArray;
    }
    void Scan(double a, double b) {
        if (!frame->ScanTimer()) {
            ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
        }
        g_A = a, g_B = b;
        frame->OnTimer(kScanTimer);
    }

    bool registerComponents = true;
    std::string viewSection;
    // The model the VEV file names, in the home folder; none when empty.
    std::string vevModel;
};

// The VEV file names the model and the view's configuration names none.
class PlsProgramWithModel : public PlsProgram {
  protected:
    PlsProgramWithModel() { vevModel = "two.cal"; }
};

// The dialog's Calibration Filename starts from the model the VEV file names; a box left empty names no model
// and never erases the VEV's; a name typed replaces it.
TEST_F(PlsProgramWithModel, AnEmptyCalibrationFilenameNeverErasesTheModelTheVevFileNames) {
    const std::string model = home / "two.cal", other = home / "other.cal";
    const struct {
        const char* name;
        const char* typed;  // null: the box as it starts
        std::string vevAfter;
    } cases[] = {
        {"as it starts", nullptr, model},
        {"emptied", "", model},
        {"another model", "other.cal", other},
        {"emptied again", "", other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown;
        runAnalysisDialog = [&](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CPlsPredictDlg&>(d);
            dialog.OnInitDialog();
            shown = dialog.m_CalEdit->text().toStdString();
            if (c.typed) dialog.m_CalEdit->setText(QString::fromStdString(*c.typed ? home / c.typed : ""));
            dialog.UpdateData(true);
            return plat::IDOK;
        };
        ASSERT_TRUE(frame->SendCommand(ID_PLS_PREDICT));
        if (&c == &cases[0]) {
            EXPECT_EQ(shown, model);
        }
        char cal[300] = {};
        plat::GetPrivateProfileString("Settings", "CalFile", "?", cal, static_cast<plat::DWORD>(sizeof cal),
                                      (home / "plant.vev").c_str());
        EXPECT_EQ(std::string(cal), c.vevAfter);
    }
    prompts.VerifyAllShown();
}

TEST_F(PlsProgram, PredictionModePlotsThePredictedValuesOfAContinuousScan) {
    // "PLS Predict..." with the model and the table on the graph.
    runAnalysisDialog = [this](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CPlsPredictDlg&>(d);
        dialog.OnInitDialog();
        dialog.m_CalEdit->setText(QString::fromStdString(home / "two.cal"));
        dialog.m_ShowTableCheck->setChecked(true);
        dialog.UpdateData(true);
        return plat::IDOK;
    };
    ASSERT_TRUE(frame->SendCommand(ID_PLS_PREDICT));
    // Trace logging of every scan; the prediction command asked for the prediction section.
    TraceLoggingSettings logging = view->Logger().settings;
    logging.on = true;
    logging.samplingSection = true;
    logging.rootPath = home / "log00000.dat";
    view->SetTraceLogging(logging);
    Scan(10.0, 20.0);
    // The real-time view's settings dialog, accepted as it comes (predicted values are its default).
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
    });
    ASSERT_TRUE(frame->SendCommand(ID_VIEW_REALTIME));
    CRealTimeView* rt = nullptr;
    for (ui::CMDIChildWnd* child : frame->Children())
        if (auto* v = dynamic_cast<CRealTimeView*>(child->View())) rt = v;
    ASSERT_TRUE(rt && rt->m_Chart);
    EXPECT_EQ(rt->m_ShowPredicted, 1);
    EXPECT_EQ(ChartGetInt(rt->m_Chart, chartprop::Subsets), 2);
    EXPECT_EQ(ChartGetIndexedString(rt->m_Chart, chartprop::SubsetLabel, 0), "Alpha");
    EXPECT_EQ(ChartGetIndexedString(rt->m_Chart, chartprop::SubsetLabel, 1), "Beta");

    const double mixtures[3][2] = {{23.0, 41.0}, {37.5, 12.0}, {5.5, 70.0}};
    for (const auto& m : mixtures) {
        Scan(m[0], m[1]);
        // The newest sample of each channel (the last of its subset) is what the spectrum view just
        // predicted.
        std::vector<float> y(static_cast<size_t>(ChartGetArray(rt->m_Chart, chartprop::YData, nullptr)));
        ChartGetArray(rt->m_Chart, chartprop::YData, y.data());
        ASSERT_EQ(y.size(), 200u);
        EXPECT_NEAR(y[99], m[0], 0.01 * m[0]);
        EXPECT_NEAR(y[199], m[1], 0.01 * m[1]);
        // The logged file of this scan carries the same prediction.
        std::vector<float> x, values;
        int count = 0;
        std::string text;
        ASSERT_EQ(ReadTraceFile(x, values, view->Logger().settings.rootPath, count, &text), 1);
        TraceHeader logged;
        ParseTraceHeader(logged, text, "dat");
        ASSERT_EQ(logged.pls.NumConstituents, 2) << view->Logger().settings.rootPath;
        EXPECT_NEAR(logged.pls.PredValue[0], m[0], 0.01 * m[0]);
        EXPECT_NEAR(logged.pls.PredValue[1], m[1], 0.01 * m[1]);
    }
    EXPECT_EQ(rt->m_SampleCount, 3);
    EXPECT_EQ(view->Logger().FilesSaved(), 4);
    prompts.VerifyAllShown();
}

// Single Predict's results grid heads its columns with the names of the prediction's fields, not with the
// numbers 1 to 22.
TEST_F(PlsProgram, SinglePredictHeadsTheResultsGridWithTheFieldNames) {
    Scan(10.0, 20.0);
    std::vector<std::string> headings;
    runAnalysisDialog = [&](ui::CDialog& d) {
        if (auto* dialog = dynamic_cast<CPlsPredictDlg*>(&d)) {
            dialog->OnInitDialog();
            dialog->m_CalEdit->setText(QString::fromStdString(home / "two.cal"));
            dialog->OnSinglePredict();
            return dialog->Result();
        }
        if (auto* grid = dynamic_cast<CPlsGridDlg*>(&d)) {
            grid->OnInitDialog();
            for (int c = 0; c < grid->Grid()->columnCount(); ++c)
                headings.push_back(grid->Grid()->horizontalHeaderItem(c)->text().toStdString());
        }
        return plat::IDOK;
    };
    ASSERT_TRUE(frame->SendCommand(ID_PLS_PREDICT));
    ASSERT_EQ(headings.size(), 22u);
    EXPECT_EQ(headings[0], "SampleFile");
    EXPECT_EQ(headings[3], "Constituent");
    EXPECT_EQ(headings[4], "PredValue");
    EXPECT_EQ(headings[16], "Error");
    EXPECT_EQ(headings[21], "ConstituentOrder");
}

// The commands a setting or the unit's probe gates say in the status bar what makes them available, where the
// menu shows them.
TEST_F(PlsProgram, GatedCommandsSayWhatMakesThemAvailable) {
    const struct {
        plat::UINT id;
        const char* says;
    } gated[] = {{ID_PLS_PREDICT, "\"PredictConfig\""},
                 {ID_DUALBEAM_MODE, "\"m_fShowDualbeamMenu\""},
                 {ID_USP1119_TESTS, "Setup > ProbeMode"},
                 {ID_REPEATABILITY_TEST, "Setup > ProbeMode"},
                 {ID_KINETIC_MODE, "no unit of the window is a USB unit"},
                 {ID_START_KINETIC_SAMPLE, "Kinetic Mode..."},
                 {ID_ABORT_KINETIC_SAMPLE, "Kinetic Mode..."}};
    for (const auto& g : gated) {
        bool found = false;
        for (plat::UINT menu : {IDR_LUMO32TYPE, IDR_LUMO32TYPE_CAL})
            for (QMenu* popup : frame->MenuPopups(menu))
                for (QAction* a : popup->findChildren<QAction*>()) {
                    if (ui::ActionCommandId(a) != g.id) continue;
                    found = true;
                    EXPECT_NE(a->statusTip().toStdString().find(g.says), std::string::npos)
                        << g.id << ": " << a->statusTip().toStdString();
                }
        EXPECT_TRUE(found) << g.id;
    }
}

// The title of the next modal window, which is then closed.
std::string NextModalTitle(const std::function<void()>& open) {
    std::string title;
    QTimer::singleShot(0, [&title] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            title = w->windowTitle().toStdString();
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        }
    });
    open();
    return title;
}

TEST_F(PlsProgram, TraceListCommandsShowTheChosenTraceHeaderAndDeleteWithConfirmation) {
    Scan(10.0, 20.0);
    view->CopyTraces(0, 1, 1, false);
    view->CopyTraces(0, 2, 1, false);
    ASSERT_EQ(view->TraceCount(), 3);
    view->SetClickedSubset(2);
    for (plat::UINT id : {ID_SHOW_RETRIEVED_TRACE, ID_ADD_TRACE_TO_PLS})
        EXPECT_EQ(NextModalTitle([&] { frame->SendCommand(id); }).rfind("Trace 2, File:", 0), 0u) << id;
    EXPECT_EQ(NextModalTitle([&] { frame->SendCommand(ID_TRACE_HEADER_DISPLAY); }).rfind("Trace 0, File:", 0),
              0u);

    // The entry is reached from the trace popup, over the trace the mouse was on.
    const int hotSpot[2] = {kChartHotSpotSubset, 1};
    ChartSetArray(view->Chart(), chartprop::HotSpot, hotSpot, 2);
    std::string title;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        if (auto* popup = dynamic_cast<QMenu*>(QApplication::activePopupWidget())) {
            QAction* entry = nullptr;
            for (QAction* a : popup->actions())
                if (a->text() == "Add Trace to PLS Experiment") entry = a;
            if (!entry) {
                popup->close();
                return;
            }
            popup->setActiveAction(entry);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(popup, &enter);
        } else if (QWidget* w = QApplication::activeModalWidget()) {
            title = w->windowTitle().toStdString();
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            pick.stop();
        }
    });
    pick.start(1);
    view->OnChartNotify(kChartRightButton);
    pick.stop();
    EXPECT_EQ(title.rfind("Trace 1, File:", 0), 0u) << title;

    view->SetClickedSubset(0);
    prompts.ExpectMessage("Can't Delete Trace 0");
    frame->SendCommand(ID_DELETE_TRACE);
    view->SetClickedSubset(2);
    prompts.ExpectMessage("Delete Trace 2", plat::IDNO);
    frame->SendCommand(ID_DELETE_TRACE);
    EXPECT_EQ(view->TraceCount(), 3);
    prompts.ExpectMessage("Delete Trace 2", plat::IDYES);
    frame->SendCommand(ID_DELETE_TRACE);
    EXPECT_EQ(view->TraceCount(), 2);
    prompts.VerifyAllShown();
}

QPushButton* ButtonNamed(QWidget& dialog, const char* text) {
    for (auto* b : dialog.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

void Click(QPushButton* button) {
    if (button) button->click();
}

// A click on a cell of the list, as the mouse gives it.
void ClickCell(QTableWidget& list, int row, int column) {
    const QPoint at = list.visualItemRect(list.item(row, column)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &event);
    }
}

std::vector<std::string> Headers(const QTableWidget& list) {
    std::vector<std::string> headers;
    for (int c = 0; c < list.columnCount(); ++c)
        headers.push_back(list.horizontalHeaderItem(c)->text().toStdString());
    return headers;
}

std::string Cell(const QTableWidget& list, int row, int column) {
    const QTableWidgetItem* item = list.item(row, column);
    return item ? item->text().toStdString() : "<none>";
}

// A user prepares the samples of an experiment through the prediction dialog's build button: two sample
// traces read from SPC files, the constituents of the model the last prediction used, values typed into the
// list, the CSV file saved; Close keeps the rows for the next set-up, Discard and Cancel keep nothing.
class PlsExperimentSetup : public PlsProgram {
  protected:
    void SetUp() override {
        PlsProgram::SetUp();
        Scan(10.0, 20.0);
        for (const char* name : {"milk1.spc", "milk2.spc"}) {
            view->SaveTraceFile(File(name), 0, 1, TraceSections{true, false, false, false}, "sample", true);
            samples.push_back(File(name));
        }
        int last = -1;
        ASSERT_EQ(view->ManualFileOpenTrace(&samples, &last), 1);
        // A single prediction with the two-constituent model.
        runAnalysisDialog = [this](ui::CDialog& d) {
            if (auto* dialog = dynamic_cast<CPlsPredictDlg*>(&d)) {
                dialog->OnInitDialog();
                dialog->m_CalEdit->setText(QString::fromStdString(home / "two.cal"));
                dialog->OnSinglePredict();
                return dialog->Result();
            }
            return plat::IDOK;  // the report and the results grid
        };
        ASSERT_TRUE(frame->SendCommand(ID_PLS_PREDICT));
        ASSERT_EQ(view->Prediction()->NumConstituents, 2);
    }
    // "PLS Predict...", its hidden build button pressed, then `setup` on "Setup Predict Experiment" and
    // `configure` on "Configure PLS Prediction" whenever that opens; the set-up's answer.
    int BuildCsv(const std::function<void(CPlsExperimentDlg&)>& setup,
                 const std::function<void(CPlsConfigureDlg&)>& configure = nullptr) {
        int answer = -1;
        runAnalysisDialog = [&](ui::CDialog& d) {
            if (auto* dialog = dynamic_cast<CPlsPredictDlg*>(&d)) {
                dialog->OnInitDialog();
                auto* build = dialog->findChild<QPushButton*>("1212");
                EXPECT_TRUE(build && build->text() == "Build CSV File" && !build->isVisibleTo(dialog) &&
                            !build->isEnabled());
                dialog->OnBuildCsv();
                return dialog->Result();
            }
            if (auto* dialog = dynamic_cast<CPlsConfigureDlg*>(&d)) {
                dialog->OnInitDialog();
                if (configure) configure(*dialog);
                return dialog->Result();
            }
            auto& dialog = dynamic_cast<CPlsExperimentDlg&>(d);
            dialog.OnInitDialog();
            // Shown here instead of by DoModal: it takes the owner DoModal would give it.
            dialog.setParent(frame, dialog.windowFlags());
            dialog.show();
            dialog.activateWindow();
            QApplication::processEvents();
            setup(dialog);
            dialog.hide();
            return answer = dialog.Result();
        };
        EXPECT_TRUE(frame->SendCommand(ID_PLS_PREDICT));
        runAnalysisDialog = nullptr;
        return answer;
    }
    // Types `text` into a cell through the in-place edit; the click on the next cell ends the edit.
    static void TypeInto(CPlsExperimentDlg& dialog, int row, int column, const char* text) {
        ClickCell(*dialog.m_List, row, column);
        auto* edit = dialog.findChild<QLineEdit*>("1172");
        ASSERT_TRUE(edit && edit->isVisible());
        EXPECT_EQ(edit->geometry(), dialog.m_List->visualItemRect(dialog.m_List->item(row, column)));
        EXPECT_EQ(edit->text().toStdString(), Cell(*dialog.m_List, row, column));
        edit->setText(text);
    }
    std::vector<std::string> samples;
};

TEST_F(PlsExperimentSetup, BuildCsvFileListsTheSamplesAndSavesWhatWasTypedIntoTheList) {
    const std::string csv = home / "experiment.csv";
    const int answer = BuildCsv(
        [&](CPlsExperimentDlg& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), "Setup Predict Experiment");
            QTableWidget& list = *dialog.m_List;
            EXPECT_EQ(list.objectName().toStdString(), "1213");
            EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
            EXPECT_TRUE(list.showGrid());
            EXPECT_EQ(Headers(list), std::vector<std::string>{"SPC filename"});
            ASSERT_EQ(list.rowCount(), 2);
            EXPECT_EQ(Cell(list, 0, 0), samples[0]);
            EXPECT_EQ(Cell(list, 1, 0), samples[1]);
            // Nothing to save before a CSV file is named.
            EXPECT_FALSE(ButtonNamed(dialog, "Save CSV File")->isEnabled());

            prompts.ExpectFile(csv);
            Click(ButtonNamed(dialog, "Configure..."));
            EXPECT_EQ(Headers(list), (std::vector<std::string>{"SPC filename", "Alpha", "Beta"}));
            TypeInto(dialog, 0, 1, "23.5");
            TypeInto(dialog, 1, 2, "4,1");
            EXPECT_EQ(Cell(list, 0, 1), "23.5");
            // The last edit is written back as the focus goes to the button.
            QPushButton* save = ButtonNamed(dialog, "Save CSV File");
            save->setFocus();
            EXPECT_EQ(Cell(list, 1, 2), "4,1");
            EXPECT_FALSE(dialog.findChild<QLineEdit*>("1172")->isVisible());
            Click(save);
            Click(ButtonNamed(dialog, "Close"));
        },
        [&](CPlsConfigureDlg& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), "Configure PLS Prediction");
            auto* constituents = dialog.findChild<QListWidget*>("1213");
            ASSERT_TRUE(constituents);
            ASSERT_EQ(constituents->count(), 2);
            EXPECT_EQ(constituents->item(0)->text().toStdString(), "Alpha");
            EXPECT_EQ(constituents->item(1)->text().toStdString(), "Beta");
            Click(dialog.findChild<QPushButton*>("1161"));
            EXPECT_EQ(dialog.findChild<QLineEdit*>("1215")->text().toStdString(), csv);
            dialog.findChild<QLineEdit*>("1214")->setText("Milk fat");
            dialog.OnOK();
        });
    EXPECT_EQ(answer, plat::IDOK);
    const auto& seen = prompts.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().caption, "Select Path and Filename for CSV File");
    EXPECT_EQ(seen.back().text, "Configuration(*.csv)|*.csv||");
    const std::string written = plat::testing::ReadTextFile(csv);
    EXPECT_EQ(written,
              "SPC filename,Alpha,Beta\r\n" + samples[0] + ",23.5,\r\n" + samples[1] + ",,\"4,1\"\r\n");

    // Close kept the experiment: the next set-up shows it, and Discard drops what it changed.
    BuildCsv([&](CPlsExperimentDlg& dialog) {
        EXPECT_EQ(Headers(*dialog.m_List), (std::vector<std::string>{"SPC filename", "Alpha", "Beta"}));
        EXPECT_EQ(Cell(*dialog.m_List, 0, 1), "23.5");
        EXPECT_TRUE(ButtonNamed(dialog, "Save CSV File")->isEnabled());
        TypeInto(dialog, 0, 1, "99");
        // Enter ends the edit, not the dialog; Escape leaves the cell as it was.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(dialog.findChild<QLineEdit*>("1172"), &press);
            EXPECT_EQ(dialog.Result(), 0) << key;
            if (key == Qt::Key_Return) TypeInto(dialog, 1, 1, "7");
        }
        EXPECT_EQ(Cell(*dialog.m_List, 0, 1), "99");
        EXPECT_EQ(Cell(*dialog.m_List, 1, 1), "");
        Click(ButtonNamed(dialog, "Discard"));
    });
    // Configure cancelled changes nothing either.
    BuildCsv(
        [&](CPlsExperimentDlg& dialog) {
            EXPECT_EQ(Cell(*dialog.m_List, 0, 1), "23.5");
            Click(ButtonNamed(dialog, "Configure..."));
            EXPECT_EQ(Headers(*dialog.m_List), (std::vector<std::string>{"SPC filename", "Alpha", "Beta"}));
            Click(ButtonNamed(dialog, "Close"));
        },
        [&](CPlsConfigureDlg& dialog) {
            EXPECT_EQ(dialog.findChild<QLineEdit*>("1215")->text().toStdString(), csv);
            EXPECT_EQ(dialog.findChild<QLineEdit*>("1214")->text().toStdString(), "Milk fat");
            dialog.findChild<QLineEdit*>("1215")->setText("");
            dialog.OnCancel();
        });
    EXPECT_EQ(plat::testing::ReadTextFile(csv), written);
    prompts.VerifyAllShown();
}

// Save CSV File asks before it replaces a file of the user's at a name typed in the settings, and No keeps
// the file's bytes; a name chosen there with Browse was asked about by its file dialog and is not asked about
// again, nor is a new name. Browse and then an edit to another file's name is a typed name.
TEST_F(PlsExperimentSetup, SaveCsvAsksOnlyAboutATypedNameOverAFile) {
    const std::string earlier = "an earlier experiment\r\n";
    const struct {
        const char* what;
        const char* file;           // the CSV file, in the home
        bool there;                 // a file of the user's is there
        bool browse;                // chosen with Browse (its file dialog answered with the file)
        const char* edited;         // typed over the chosen name afterwards (in the home), if any
        std::optional<int> answer;  // to the question; none: not asked
        bool written;
    } cases[] = {
        {"chosen with Browse over a file", "chosen.csv", true, true, nullptr, std::nullopt, true},
        {"typed over a file, No", "typed.csv", true, false, nullptr, plat::IDNO, false},
        {"typed over a file, Yes", "typedyes.csv", true, false, nullptr, plat::IDYES, true},
        {"typed, a new file", "new.csv", false, false, nullptr, std::nullopt, true},
        {"chosen, then edited to another file, No", "browsed.csv", true, true, "edited.csv", plat::IDNO,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = home / (c.edited ? c.edited : c.file);
        if (c.there) plat::testing::WriteTextFile(target, earlier);
        BuildCsv(
            [&](CPlsExperimentDlg& dialog) {
                if (c.browse) prompts.ExpectFile(home / c.file);
                Click(ButtonNamed(dialog, "Configure..."));
                TypeInto(dialog, 0, 1, "1.5");
                if (c.answer) prompts.ExpectMessage(target + " already exists", *c.answer);
                Click(ButtonNamed(dialog, "Save CSV File"));
                Click(ButtonNamed(dialog, "Close"));
            },
            [&](CPlsConfigureDlg& dialog) {
                auto* field = dialog.findChild<QLineEdit*>("1215");
                if (c.browse) Click(dialog.findChild<QPushButton*>("1161"));
                if (!c.browse || c.edited) field->setText(QString::fromStdString(target));
                dialog.OnOK();
            });
        prompts.VerifyAllShown();
        if (c.written)
            EXPECT_EQ(plat::testing::ReadTextFile(target).rfind("SPC filename,", 0), 0u);
        else
            EXPECT_EQ(plat::testing::ReadTextFile(target), earlier);
    }
}

TEST_F(PlsExperimentSetup, ACsvFileThatCannotBeWrittenIsToldAndLeavesNothingBehind) {
    // A folder that cannot be made: its parent is a file.
    const std::string csv = home / "milk1.spc/experiment.csv";
    BuildCsv(
        [&](CPlsExperimentDlg& dialog) {
            Click(ButtonNamed(dialog, "Configure..."));
            TypeInto(dialog, 0, 1, "1.5");
            prompts.ExpectMessage("Could not write the CSV file " + csv);
            Click(ButtonNamed(dialog, "Save CSV File"));
            // The dialog stays with what was typed.
            EXPECT_FALSE(dialog.Result());
            EXPECT_EQ(Cell(*dialog.m_List, 0, 1), "1.5");
            Click(ButtonNamed(dialog, "Close"));
        },
        [&](CPlsConfigureDlg& dialog) {
            dialog.findChild<QLineEdit*>("1215")->setText(QString::fromStdString(csv));
            dialog.OnOK();
        });
    EXPECT_FALSE(plat::FileExists(csv));
    prompts.VerifyAllShown();
}

TEST_F(PlsExperimentSetup, OkWithoutTheBuildButtonOpensNoExperiment) {
    runAnalysisDialog = [](ui::CDialog& d) {
        auto* dialog = dynamic_cast<CPlsPredictDlg*>(&d);
        if (!dialog) {
            ADD_FAILURE() << d.windowTitle().toStdString();
            return plat::IDCANCEL;
        }
        dialog->OnInitDialog();
        dialog->OnOK();
        return dialog->Result();
    };
    EXPECT_TRUE(frame->SendCommand(ID_PLS_PREDICT));
}

// Without the component installed, the view reports each missing object once as it is created, and
// prediction then does nothing while the program goes on scanning.
class PlsNotInstalled : public PlsProgram {
  protected:
    void SetUp() override {
        registerComponents = false;
        viewSection = "[View0]\r\nPredictCalFilename=" + (home / "two.cal") + "\r\n";
        prompts
            .ExpectMessage("Library " + plat::LibraryFile("PlsPredict") +
                           " could not be accessed - RIDavuzar.PLSPredict unavailable. Reinstall Lumo32")
            .ExpectMessage("Library " + plat::LibraryFile("PlsPredict") +
                           " could not be accessed - RIDavuzar.RIDavuzarAutomation unavailable. Reinstall "
                           "Lumo32")
            .ExpectMessage("Library " + plat::LibraryFile("msado15.dll") +
                           " could not be accessed - ADODB.Recordset unavailable. Reinstall Lumo32");
        PlsProgram::SetUp();
    }
};

TEST_F(PlsNotInstalled, TheViewReportsEachMissingObjectAndGoesOn) {
    prompts.VerifyAllShown();
    runAnalysisDialog = [this](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CPlsPredictDlg&>(d);
        dialog.OnInitDialog();
        // The calibration file the configuration named.
        EXPECT_EQ(dialog.m_CalEdit->text().toStdString(), home / "two.cal");
        dialog.OnSinglePredict();
        dialog.UpdateData(true);
        return plat::IDOK;
    };
    ASSERT_TRUE(frame->SendCommand(ID_PLS_PREDICT));
    EXPECT_EQ(view->Prediction()->NumConstituents, 0);
    Scan(23.0, 41.0);
    EXPECT_EQ(view->Prediction()->NumConstituents, 0);
    EXPECT_EQ(view->Prediction()->CalFilename, home / "two.cal");
}

}  // namespace
