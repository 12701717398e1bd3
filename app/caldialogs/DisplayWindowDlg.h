#pragma once
// "Display Window": a graph of one curve through n points filling the dialog. A point picked with the
// graph's cursor and the Delete key drop that point from both arrays, which the caller gets back.
#include <string>
#include <vector>

#include "chart/Chart.h"
#include "ui/Dialog.h"

class CDisplayWindowDlg : public ui::CDialog {
    Q_OBJECT
  public:
    CDisplayWindowDlg(QWidget* parent, std::vector<float> x, std::vector<float> y);
    ~CDisplayWindowDlg() override;
    bool OnInitDialog() override;

    // Drops the point the cursor sits on; false when no point was picked.
    bool DeleteSelectedPoint();

    // A line under the title, for a caller with a result to name; none by default.
    std::string m_Subtitle;
    // The graph's cursor marks the point the user picks (-1, the default) or the caller's result at this
    // index; with m_Cursor off it marks nothing, for a result that has no point.
    bool m_Cursor = true;
    int m_MarkedPoint = -1;
    // The graph's title and axis labels: the amplitude linearization's by default.
    std::string m_Title = "Linearization Data", m_XLabel = "Sample Level", m_YLabel = "Reference Level";

    const std::vector<float>& X() const { return x_; }
    const std::vector<float>& Y() const { return y_; }
    ChartHandle Chart() const { return chart_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Draw();

    std::vector<float> x_, y_;
    ChartHandle chart_ = nullptr;
};

// Shows the points for review; the arrays come back without the points the user deleted. The same for
// points kept as doubles.
void ReviewPoints(QWidget* parent, std::vector<float>& x, std::vector<float>& y);
void ReviewPoints(QWidget* parent, std::vector<double>& x, std::vector<double>& y);
