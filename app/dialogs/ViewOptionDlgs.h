#pragma once
// The spectrum view's small option dialogs. They only collect values: callers preset the members, run the
// dialog and read them after OK.
#include <optional>
#include <string>
#include <utility>

#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

class CWavelengthUnitsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CWavelengthUnitsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    // Each laser value follows the other: wavenumber = 1e7 / wavelength.
    void OnChangeWavelength();
    void OnChangeWavenumber();

    int m_Units = -1;  // 0 nm, 1 wavenumbers, 2 Raman shift
    float m_LaserWavelength = 0.0001f;
    float m_LaserWavenumber = 1e11f;

    QLineEdit *m_WavelengthEdit, *m_WavenumberEdit;

  private:
    QRadioButton *nm_, *wavenumbers_, *raman_;
};

class CAxisRangeDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CAxisRangeDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

    double m_XMax = 0, m_XMin = 0, m_YMax = 0, m_YMin = 0;
    // The lowest x the view's unit has (0 for wavelengths and wavenumbers); none lets x go negative.
    std::optional<double> m_XLowest;
    QLineEdit *m_XMinEdit, *m_XMaxEdit, *m_YMinEdit, *m_YMaxEdit;
};

class CInterpolationDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CInterpolationDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;

    int m_ApplyToAll = 0;
    float m_Step = 0, m_End = 0, m_Start = 0;
    int m_Mode = -1;  // 0 linear interpolation, 1 raw calibration
    // The wavelengths the unit measures, when known: an interpolated axis stays inside them.
    std::optional<std::pair<float, float>> m_UnitSpan;
    // The most points the interpolated axis may have (a trace's room); 0: no limit.
    int m_MostPoints = 0;

  private:
    QCheckBox* all_;
    QLineEdit *step_, *end_, *start_;
    QRadioButton *linear_, *raw_;
};

class CReportDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CReportDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;

    std::string m_Report;
    QPlainTextEdit* m_Edit;
};

// Derivative: the Savitzky-Golay window, the order as shown (stored order + 1; -1 or 0 switch it off), the
// trace, and whether every trace is filtered.
class CDerivativeDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CDerivativeDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;

    int m_Points = 5;
    int m_Order = 0;
    int m_Trace = 0;
    int m_AllTraces = 0;
    int m_TraceCount = 1;

    QLineEdit *m_PointsEdit, *m_OrderEdit, *m_TraceEdit;
    QCheckBox* m_AllCheck;
};
