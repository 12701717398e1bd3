#pragma once
// Small dialogs the device commands open before they change a setting. Each only collects values; the
// command checks them and calls the driver. A radio group's member holds the checked button's index, -1 none.
#include <string>
#include <vector>

#include "ui/Dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

// Probe accessory mode; the button index is the probe mode.
class CProbeSettingsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CProbeSettingsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QRadioButton* Radio(int i) const { return radios_[i]; }

    int m_ProbeMode = -1;

  private:
    std::vector<QRadioButton*> radios_;
};

class CTempSetpointDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CTempSetpointDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    QCheckBox* CoolerBox() const { return cooler_; }
    QLineEdit* SetpointEdit() const { return setpoint_; }

    int m_CoolerOn = 0;
    float m_Setpoint = 0.0f;
    std::string m_Title = "Device 0 Temperature";

  private:
    QCheckBox* cooler_;
    QLineEdit* setpoint_;
};

// The NIR multiplexer's gain register, with each register's capacitance and the gain it gives.
class CMuxSettingsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    static constexpr int kRegisters = 8;
    explicit CMuxSettingsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    QRadioButton* Radio(int i) const { return radios_[i]; }

    int m_Register = -1;
    float m_Capacitance[kRegisters] = {};

  private:
    std::vector<QRadioButton*> radios_;
};

// Which live trace becomes the internal background or reference.
class CCopyLiveDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CCopyLiveDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QCheckBox* RecomputeBox() const { return recompute_; }
    QRadioButton* Radio(int i) const { return radios_[i]; }

    int m_Recompute = 0;
    int m_Target = -1;

  private:
    QCheckBox* recompute_;
    std::vector<QRadioButton*> radios_;
};

class CCopyLiveDualbeamDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CCopyLiveDualbeamDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QCheckBox* UpdateRatioBox() const { return updateRatio_; }
    QRadioButton* Radio(int i) const { return radios_[i]; }

    int m_UpdateRatio = 0;
    int m_Target = -1;

  private:
    QCheckBox* updateRatio_;
    std::vector<QRadioButton*> radios_;
};

// The index is the driver's internal-array selector.
class CInternalArrayDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CInternalArrayDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QRadioButton* Radio(int i) const { return radios_[i]; }

    int m_Array = -1;

  private:
    std::vector<QRadioButton*> radios_;
};

// Flash setup pages 0-5; which pages a unit offers depends on its flash class.
class CFlashSetupDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CFlashSetupDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    QRadioButton* Radio(int i) const { return radios_[i]; }

    int m_Setup = 0;
    int m_RestrictFactory = 0;
    int m_FlashClass = 1;

  private:
    std::vector<QRadioButton*> radios_;
};

class CComPortDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CComPortDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QComboBox* PortBox() const { return port_; }

    int m_Port = -1;

  private:
    QComboBox* port_;
};

// The detector cooler's reference-voltage correction with the mux readings it is judged by.
class CTecVrefDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CTecVrefDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QCheckBox* EnableBox() const { return enable_; }
    QLineEdit* Field(int i) const { return fields_[i]; }

    // ArrayC, BoardC, TECA, ExtVolts, TECV (Vref) in volts, TECV (Vref) counts, set-point, as shown.
    std::string m_Readings[7];
    int m_Enable = 0;

  private:
    QCheckBox* enable_;
    std::vector<QLineEdit*> fields_;
};
