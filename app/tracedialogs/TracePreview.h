#pragma once
// The small chart the Trace Display and Trace Legend dialogs draw the chosen traces in, each in the colour
// the spectrum view's chart gives it.
#include <vector>

#include "chart/Chart.h"

class CLumo32View;
class QWidget;

class CTracePreview {
  public:
    // Draws inside `frame` (the dialog's preview static).
    explicit CTracePreview(QWidget* frame);
    ~CTracePreview();
    CTracePreview(const CTracePreview&) = delete;
    CTracePreview& operator=(const CTracePreview&) = delete;

    // Shows traces first..first+count-1 of the view; nothing when the range holds no trace.
    void Show(const CLumo32View& view, int first, int count);
    void Clear();
    ChartHandle Chart() const { return chart_; }
    int ShownCount() const { return shown_; }

  private:
    QWidget* frame_;
    ChartHandle chart_ = nullptr;
    std::vector<float> x_, y_;
    int shown_ = 0;
};
