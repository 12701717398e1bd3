#pragma once
// The small dialogs of the calibration commands: the wavelength of a pixel to drop from a calibration, the
// manual wavelength shift, the wait notice while the calibration source is sampled, and the pixel averaging
// of the linearization data.
#include <cfloat>

#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CRemovePixelDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CRemovePixelDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QLineEdit* Edit() const { return edit_; }

    float m_Wavelength = 0.0f;
    // The device's wavelength range, set by the caller: a wavelength outside it names no pixel.
    float m_First = -FLT_MAX, m_Last = FLT_MAX;

  private:
    QLineEdit* edit_;
};

class CShiftWavelengthDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CShiftWavelengthDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QCheckBox* Apply() const { return apply_; }
    QLineEdit* Edit() const { return edit_; }

    int m_Apply = 0;
    float m_Shift = 0.0f;
    // The largest shift, set by the caller to the span of the device's wavelength range: a larger one moves
    // every pixel out of the range the unit measures.
    float m_Limit = FLT_MAX;

  private:
    QCheckBox* apply_;
    QLineEdit* edit_;
};

// Modeless: the caller creates it over its window and destroys it when the sampling is done.
class CProcessingDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CProcessingDlg(QWidget* parent = nullptr);
};

class CLinearizationPixelsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CLinearizationPixelsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QLineEdit* Pixels() const { return pixels_; }
    QCheckBox* OddEven() const { return oddEven_; }
    QRadioButton* Position(int i) const { return positions_[i]; }

    int m_Pixels = 3;  // odd
    int m_OddEvenFiles = 0;
    int m_Position = 0;  // 0 centre at peak, 1 right of peak, 2 left of peak

  private:
    QLineEdit* pixels_;
    QCheckBox* oddEven_;
    QRadioButton* positions_[3];
};

// "Amplitude Linearization Cal Data": how many levels the sampling records, and whether each level gets a new
// reference.
class CAmpCalDataDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CAmpCalDataDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QLineEdit* Levels() const { return levels_; }
    QCheckBox* Resample() const { return resample_; }
    int m_Levels = 100;
    int m_Resample = 1;
    // Each level writes a level and a reference file; the numbered extensions run to 999.
    static constexpr int kMaxLevels = 500;

  private:
    QLineEdit* levels_;
    QCheckBox* resample_;
};
