#pragma once
// "Amplitude Calibration": the amplitude unit of the view's devices with its reference, calibration file
// and blackbody temperature, and whether the traces already shown are converted to the new unit.
#include <string>
#include <vector>

#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CAmplitudeUnitsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CAmplitudeUnitsDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;
    void OnChooseCalibrationFile();
    void OnChooseBinaryReference();

    QRadioButton* Unit(int i) const { return units_[i]; }
    QRadioButton* Reference(int i) const { return references_[i]; }
    QCheckBox* ConvertAll() const { return convert_; }

    float m_DegK = 0;
    int m_Unit = -1;
    float m_ScaleMax = 0;
    std::string m_CalFile;
    int m_Reference = -1;
    std::string m_BinRefFile;
    int m_Rescale = 1;
    int m_ConvertAll = 1;

  private:
    QLineEdit* degK_;
    std::vector<QRadioButton*> units_;
    QLineEdit* scale_;
    QLineEdit* calFile_;
    std::vector<QRadioButton*> references_;
    QLineEdit* binRef_;
    QCheckBox* rescale_;
    QCheckBox* convert_;
};
