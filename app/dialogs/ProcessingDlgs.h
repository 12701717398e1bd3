#pragma once
// Settings of the spectrum view's processing: the Savitzky-Golay method applied to a trace or all traces,
// and the driver's centroid parameters. Each only collects values; the command applies them.
#include <vector>

#include "chart/Chart.h"
#include "ui/Dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class CSavGolDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CSavGolDlg(QWidget* parent = nullptr, ChartHandle chart = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    QLineEdit* PointsEdit() const { return points_; }
    QComboBox* MethodBox() const { return method_; }
    QLineEdit* TraceEdit() const { return trace_; }
    QSpinBox* TraceSpin() const { return spin_; }
    QCheckBox* OnlineBox() const { return online_; }
    QCheckBox* AllBox() const { return all_; }

    int m_Points = 25;
    int m_Method = 0;  // 0 no processing, 1-2 smoothing, 3-5 first, 6-7 second derivative
    int m_Trace = 0;
    int m_Online = 0;
    int m_AllTraces = 0;

  private:
    ChartHandle chart_;
    int traceCount_ = 1;
    QLineEdit* points_;
    QComboBox* method_;
    QLineEdit* trace_;
    QSpinBox* spin_;
    QCheckBox* online_;
    QCheckBox* all_;
};

// The driver keeps the part of each peak as a fraction; the dialog shows it in percent.
class CCentroidDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CCentroidDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QLineEdit* PercentEdit() const { return percent_; }
    QLineEdit* PixelsEdit() const { return pixels_; }
    QCheckBox* InterpolatedBox() const { return interpolated_; }

    float m_Percent = 0.0f;
    int m_Pixels = 0;
    int m_Interpolated = 0;

  private:
    QLineEdit* percent_;
    QLineEdit* pixels_;
    QCheckBox* interpolated_;
};
