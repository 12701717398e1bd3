#pragma once
// "Setup Predict Experiment": the samples of an experiment in a list, one row per SPC file and a column per
// constituent, edited in place; and "Configure PLS Prediction", which names the CSV file, the experiment and
// its constituents.
#include <functional>
#include <string>
#include <vector>

#include "PlsExperiment.h"
#include "plat/ChosenName.h"
#include "ui/Dialog.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

class CPlsConfigureDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CPlsConfigureDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;
    void OnBrowse();

    std::string m_CsvFilename;
    plat::ChosenName m_CsvChosen;  // what Browse returned: its file dialog asked before replacing the file
    std::string m_ExperimentName;
    // The constituents listed; on OK, how many were listed.
    std::vector<std::string> m_Constituents;
    int m_ConstituentCount = 0;

    QLineEdit* m_CsvEdit;
    QLineEdit* m_NameEdit;
    QListWidget* m_ConstituentList;
};

class CPlsExperimentDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CPlsExperimentDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    // Close keeps the rows as edited; Discard (and Escape) drops what was done since the dialog opened.
    void OnOK() override;

    // Opens the in-place edit over a cell with the cell's text.
    void BeginEdit(int row, int column);
    // Writes the in-place edit's text back into its cell and hides it.
    void EndEdit();
    void OnConfigure();
    // Writes the CSV file; a failure is told and the dialog stays open.
    void OnSaveCsv();

    PlsExperiment m_Experiment;
    // The constituents Configure offers while the experiment has none (the last prediction's).
    std::vector<std::string> m_OfferedConstituents;
    // Runs Configure (unset: modally).
    std::function<int(ui::CDialog&)> m_RunDialog;

    QTableWidget* m_List;
    QLineEdit* m_Edit;
    QPushButton* m_SaveButton;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillList();
    void ReadList();
    int m_EditRow = -1, m_EditColumn = -1;
    // The CSV file this dialog wrote: saved again without a question.
    std::string m_CsvWritten;
    // The CSV name Configure's Browse returned, whose file dialog asked about it.
    plat::ChosenName m_CsvChosen;
};
