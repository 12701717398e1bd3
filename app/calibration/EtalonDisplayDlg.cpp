/*
 * Draws one curve in a dialog that owns both the chart and the data. The constructor only stores
 * the vectors and sizes the window; the chart is built and filled when the dialog is initialised,
 * and destroyed with the dialog.
 */
#include "EtalonDisplayDlg.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "chart/ChartProperties.h"

namespace {
constexpr int kGraphObjectType = 304;
constexpr int kGraphControlId = 1190;
}  // namespace

CEtalonDisplayDlg::CEtalonDisplayDlg(QWidget* parent, std::vector<float> x, std::vector<float> y,
                                     const std::string& subtitle)
    : ui::CDialog(parent), x_(std::move(x)), y_(std::move(y)), subtitle_(subtitle) {
    setWindowTitle("Display Window");
    resize(640, 420);
}

CEtalonDisplayDlg::~CEtalonDisplayDlg() {
    // The handle stays null if the dialog was never initialised, so there may be nothing to
    // destroy.
    if (chart_) ChartDestroy(chart_);
}

bool CEtalonDisplayDlg::OnInitDialog() {
    chart_ = ChartCreate(kGraphObjectType, rect(), this, kGraphControlId);
    auto* layout = new QVBoxLayout(this);
    if (QWidget* graph = ChartWidget(chart_)) layout->addWidget(graph, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    layout->addWidget(buttons);
    // The shorter vector sets the point count, so neither pointer is read past its end: 500 x
    // values with 480 y values draw 480 points.
    const int n = static_cast<int>(std::min(x_.size(), y_.size()));
    ChartSetString(chart_, chartprop::Title, "Linearization Data");
    ChartSetString(chart_, chartprop::Subtitle, subtitle_);
    ChartSetString(chart_, chartprop::XLabel, "Sample Level");
    ChartSetString(chart_, chartprop::YLabel, "Reference Level");
    ChartSetInt(chart_, chartprop::Subsets, 1);
    ChartSetInt(chart_, chartprop::Points, n);
    ChartSetData(chart_, chartprop::XData, 0, n, x_.data(), nullptr);
    ChartSetData(chart_, chartprop::YData, 0, n, y_.data(), nullptr);
    return true;
}
