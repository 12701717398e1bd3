/*
 * Declares three dialogs whose public members take values in before the dialog runs and hold the
 * result after it closes; the widget pointers are raw because Qt's parent ownership deletes them.
 */
#pragma once
// Dialogs of the identification commands.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <string>
#include <vector>

#include "ui/Dialog.h"

class CAddTargetDlg : public ui::CDialog {
    Q_OBJECT
  public:
    CAddTargetDlg(std::vector<std::string> existing, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;
    std::string m_FileName, m_TargetName;
    QLineEdit* m_FileEdit;
    QLineEdit* m_NameEdit;
    QListWidget* m_Existing;

  private:
    // Holds the names from construction until OnInitDialog copies them into the list.
    std::vector<std::string> existing_;
};

class CBasisParamsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CBasisParamsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    float m_WavelengthMin = 0, m_WavelengthMax = 0, m_SignalMin = 0, m_NoiseMax = 0;
    // m_Gain, m_Select and m_Method are zero-based combo box positions; m_Points is a typed
    // number.
    int m_Gain = 0, m_Select = 0, m_Points = 0, m_Method = 0;
    QLineEdit *m_MinEdit, *m_MaxEdit, *m_SignalEdit, *m_NoiseEdit, *m_PointsEdit;
    QComboBox *m_GainBox, *m_SelectBox, *m_MethodBox;
};

class CBasisTargetsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    CBasisTargetsDlg(std::vector<std::string> entries, const std::string& caption = "Basis Target",
                     QWidget* parent = nullptr);
    bool OnInitDialog() override;
    // Follows the combo box at once, so it can change even when the dialog is cancelled.
    int m_Selection = 0;
    QComboBox* m_List;
};
