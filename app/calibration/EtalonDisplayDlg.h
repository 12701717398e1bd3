#pragma once
// The graph window the etalon test shows its fringe spectrum in: one curve of n points filling the dialog.
#include <string>
#include <vector>

#include "chart/Chart.h"
#include "ui/Dialog.h"

class CEtalonDisplayDlg : public ui::CDialog {
    Q_OBJECT
  public:
    CEtalonDisplayDlg(QWidget* parent, std::vector<float> x, std::vector<float> y, const std::string& subtitle);
    ~CEtalonDisplayDlg() override;
    bool OnInitDialog() override;

    ChartHandle Chart() const { return chart_; }

  private:
    std::vector<float> x_, y_;
    std::string subtitle_;
    ChartHandle chart_ = nullptr;
};
