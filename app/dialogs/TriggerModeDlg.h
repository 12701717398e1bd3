#pragma once
// The two trigger mode dialogs: detector clocking, trigger source and buffer handling become one trigger
// mode (0-30, as the driver knows it) and the fill-buffer averaging flag. Combinations the hardware cannot
// run are refused with a Yes/No question; Yes corrects the choice and keeps the dialog open.
#include <vector>

#include "ui/Dialog.h"

class QCheckBox;
class QRadioButton;

// Clocking and trigger radios derived from a trigger mode when the dialog opens; `mode` is the mode the
// dialog keeps (some rows reset it to 0 when the option flag is set).
struct TriggerRadios {
    int clocking = 0;
    int trigger = 0;
    int mode = 0;
};
TriggerRadios DeriveTriggerRadios(bool area, int mode, int optionA, int optionE);

// What OK makes of the three choices. With a question, nothing else applies until it is answered: Yes sets
// `correctBuffer` / `correctClocking` (-1 = leave) and the dialog stays open.
struct TriggerMapping {
    int mode = 0;
    int averaging = 0;
    int optionE = 0;
    const char* question = nullptr;
    int correctBuffer = -1;
    int correctClocking = -1;
};
TriggerMapping MapTriggerChoices(bool area, int trigger, int buffer, int clocking, int optionA, int optionE);

// The dialog's computation run without showing it, for settings chosen elsewhere (the dialog bar): the
// radios derived from `mode` as the dialog opens, the buffer choice given, mapped as OK maps them. An
// illegal combination asks its question; Yes corrects and maps again, No gives IDCANCEL. A buffer choice
// outside 0-2 leaves mode and averaging as given.
struct TriggerComputation {
    int result = 0;  // IDOK or IDCANCEL
    int mode = 0;
    int averaging = 0;
    int buffer = 0;
    int optionE = 0;
};
TriggerComputation ComputeTriggerMode(bool area, int mode, int buffer, int averaging, int optionA, int optionE);

class CTriggerModeDlg : public ui::CDialog {
    Q_OBJECT
  public:
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;

    QRadioButton* BufferRadio(int i) const { return buffer_[i]; }
    QRadioButton* ClockingRadio(int i) const { return clocking_[i]; }
    QRadioButton* TriggerRadio(int i) const { return trigger_[i]; }

    // B, C and T: the index of the checked radio, -1 = none.
    int m_Buffer = -1;
    int m_Clocking = -1;
    int m_Trigger = -1;
    int m_TriggerMode = 0;
    // 1 = the fill buffer returns all spectra.
    int m_Averaging = 0;
    // The device's USB2 high-speed flag (A) and external-trigger-sensor flag (E).
    int m_OptionA = 0;
    int m_OptionE = 0;

  protected:
    CTriggerModeDlg(bool area, QWidget* parent);
    // The area dialog's read-out checks.
    virtual void ExchangeAreaOptions(ui::CDataExchange*) {}
    QWidget* BuildGroups();

  private:
    bool area_;
    std::vector<QRadioButton*> buffer_, clocking_, trigger_;
};

class CAreaTriggerModeDlg : public CTriggerModeDlg {
    Q_OBJECT
  public:
    explicit CAreaTriggerModeDlg(QWidget* parent = nullptr);

    QCheckBox* BinAllRowsBox() const { return binAllRows_; }
    QCheckBox* ClampBox() const { return clamp_; }
    QCheckBox* BinningBox() const { return binning_; }

    int m_BinAllRows = 0;
    int m_Clamp = 0;
    int m_Binning = 0;

  protected:
    void ExchangeAreaOptions(ui::CDataExchange* pDX) override;

  private:
    QCheckBox* binAllRows_;
    QCheckBox* clamp_;
    QCheckBox* binning_;
};

class CLinearTriggerModeDlg : public CTriggerModeDlg {
    Q_OBJECT
  public:
    explicit CLinearTriggerModeDlg(QWidget* parent = nullptr);
};
