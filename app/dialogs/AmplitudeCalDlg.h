#pragma once
// The amplitude unit of a device with what the unit is computed from: blackbody temperature, output scale,
// calibration data file, the reference source and its binary file. Only collects the values; the command
// sends them to every device of the view.
#include <string>
#include <vector>

#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CAmplitudeCalDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CAmplitudeCalDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    QRadioButton* UnitRadio(int i) const { return units_[i]; }
    QRadioButton* ReferenceRadio(int i) const { return references_[i]; }
    QLineEdit* TemperatureEdit() const { return temperature_; }
    QLineEdit* CalFileEdit() const { return calFile_; }
    QCheckBox* ConvertBox() const { return convert_; }
    // The two "File..." buttons: calibration data file, binary reference file.
    void OnCalFile();
    void OnRefFile();

    float m_DegK = 0.0f;
    int m_Unit = -1;
    static constexpr int kUnitBlackbodyReference = 5, kUnitBlackbodyRadiator = 7;
    // The colour temperatures of lamps and the daylight the colour tables cover.
    static constexpr float kLowestDegK = 1000.0f, kHighestDegK = 25000.0f;
    float m_Multiplier = 0.0f;
    static constexpr float kSmallestScale = 1e-6f, kLargestScale = 1e9f;
    std::string m_CalFile;
    int m_RefMode = -1;
    std::string m_BinRefFile;
    int m_Rescale = 1;
    int m_ConvertTraces = 1;

  private:
    QLineEdit* temperature_;
    std::vector<QRadioButton*> units_;
    QLineEdit* multiplier_;
    QLineEdit* calFile_;
    std::vector<QRadioButton*> references_;
    QLineEdit* binRefFile_;
    QCheckBox* rescale_;
    QCheckBox* convert_;
};
