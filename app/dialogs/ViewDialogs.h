#pragma once
// The set-up dialogs of the secondary views: the real-time view's channel choice, the buffer view's
// population size, and the kinetic view's binary-file settings. Callers preset the members, run the dialog
// modally and read them back after OK.
#include <string>

#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;

class CRealtimeSettingsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CRealtimeSettingsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

    QCheckBox* Diagnostic() const { return diagnostic_; }
    QCheckBox* Statistics() const { return statistics_; }
    QCheckBox* Predicted() const { return predicted_; }
    QLineEdit* History() const { return history_; }

    int m_Diagnostic = 0;
    int m_Statistics = 0;
    int m_HistoryLength = 0;
    int m_Predicted = 0;

  private:
    // Predicted values exclude the other two channel kinds, and they it.
    void ApplyExclusion();
    QCheckBox* diagnostic_;
    QCheckBox* statistics_;
    QCheckBox* predicted_;
    QLineEdit* history_;
};

class CStatisticsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CStatisticsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QLineEdit* Population() const { return population_; }

    int m_Population = 0;

  private:
    QLineEdit* population_;
};

