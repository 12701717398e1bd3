#pragma once
// The settings dialogs of the SPC file tools: "Average SPC Files" (block averages of numbered files) and
// "Create Spreadsheet Data File". Each only collects values; the command reads them after OK.
#include <string>
#include <vector>

#include "SpcFileSet.h"
#include "Spreadsheet.h"
#include "plat/ChosenName.h"
#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

constexpr plat::UINT IDD_AVERAGE_SPC = 1568;
constexpr plat::UINT IDD_SPREADSHEET = 1569;

class CAverageSpcDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CAverageSpcDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    // "Browse...": picks the start file ("Select SPC file").
    void OnBrowse();
    AverageNumberedSettings Settings() const;

    std::string m_StartFile;
    std::string m_OutputFile;
    int m_FilesToAverage = 0;
    int m_FilesToOutput = 0;
    int m_FilesToSkip = 0;
    int m_MovingBlock = 0;

    QLineEdit *m_StartEdit, *m_OutputEdit, *m_AverageEdit, *m_OutputCountEdit, *m_SkipEdit;
    QCheckBox* m_MovingBlockBox;
    QPushButton* m_BrowseButton;
};

class CSpreadsheetDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CSpreadsheetDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    // The two "Browse..." buttons: first input file, output spreadsheet.
    void OnBrowseInput();
    void OnBrowseOutput();
    SpreadsheetSettings Settings() const;

    std::string m_InputPath;
    std::string m_OutputPath;
    plat::ChosenName m_OutputChosen;  // what the output's file dialog returned, having asked about it
    int m_MaxFiles = 0;
    int m_HeaderData = 0;
    int m_FileSelection = -1;
    int m_FileFormat = -1;
    int m_Transpose = 0;

    QLineEdit *m_InputEdit, *m_OutputEdit, *m_MaxEdit;
    QCheckBox *m_HeaderBox, *m_TransposeBox;
    std::vector<QRadioButton*> m_SelectionRadios, m_FormatRadios;
    QPushButton *m_BrowseInputButton, *m_BrowseOutputButton;
};
