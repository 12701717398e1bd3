#pragma once
// The auto-calibration settings dialogs: "Set Autocal Averages" (all the driver's sampling settings, three of
// them read only) and "Auto-Cal Settings..." (the calibration source's warm-up and start integration time).
#include <string>

#include "ui/Dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class CAutocalSamplingDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CAutocalSamplingDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;

    float m_StartIntTime = 0;
    int m_WarmupMsec = 0;
    float m_OffsetVolts = 0;
    int m_Averages = 0;
    std::string m_State, m_IntTimeUsed, m_Counter;
    int m_AlwaysOn = 0;

    QLineEdit *m_StartEdit, *m_WarmupEdit, *m_OffsetEdit, *m_AveragesEdit;
    QLabel *m_StateText, *m_UsedText, *m_CounterText;
    QCheckBox* m_AlwaysOnBox;
};

class CAutoCalSettingsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CAutoCalSettingsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;

    float m_StartIntTime = 0;
    int m_WarmupMsec = 0;
    QLineEdit *m_StartEdit, *m_WarmupEdit;
};
