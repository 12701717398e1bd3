/*
 * Draws one curve through paired x and y values in a chart and drops the picked point when the
 * Delete key is pressed. The dialog edits its own copies of the arrays. The chart's event filter
 * and the dialog's key handler both lead to the same deletion, which shortens the copies and
 * redraws. The review functions run the dialog modally and then take over the remaining points,
 * however the dialog was closed.
 */
#include "DisplayWindowDlg.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "chart/ChartProperties.h"

namespace {

constexpr int kGraphObjectType = 304;
constexpr int kGraphControlId = 1190;
// The graph's data cursor: on, and the index of the point last clicked (-1 until then).
constexpr int kCursorMode = 2617, kCursorPoint = 2618;

}  // namespace

CDisplayWindowDlg::CDisplayWindowDlg(QWidget* parent, std::vector<float> x, std::vector<float> y)
    : ui::CDialog(parent), x_(std::move(x)), y_(std::move(y)) {
    // Both arrays are cut to the shorter length, so an index valid in one is valid in the other: 5
    // x values with 3 y values leave 3 points.
    const size_t n = std::min(x_.size(), y_.size());
    x_.resize(n);
    y_.resize(n);
    setWindowTitle("Display Window");
    resize(640, 420);
}

CDisplayWindowDlg::~CDisplayWindowDlg() {
    if (chart_) ChartDestroy(chart_);
}

bool CDisplayWindowDlg::OnInitDialog() {
    // The chart handle is null until this call, which is why drawing, deleting and the destructor
    // test it first.
    chart_ = ChartCreate(kGraphObjectType, rect(), this, kGraphControlId);
    auto* layout = new QVBoxLayout(this);
    if (QWidget* graph = ChartWidget(chart_)) {
        layout->addWidget(graph, 1);
        // While the graph has the keyboard focus its key presses do not start at the dialog, so
        // the filter catches Delete there.
        graph->installEventFilter(this);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    layout->addWidget(buttons);
    ChartSetString(chart_, chartprop::Title, m_Title);
    if (!m_Subtitle.empty()) ChartSetString(chart_, chartprop::Subtitle, m_Subtitle);
    ChartSetString(chart_, chartprop::XLabel, m_XLabel);
    ChartSetString(chart_, chartprop::YLabel, m_YLabel);
    ChartSetInt(chart_, kCursorMode, m_Cursor ? 1 : 0);
    // No point is picked until the user clicks one, unless the caller marks its result.
    ChartSetInt(chart_, kCursorPoint, m_MarkedPoint < static_cast<int>(x_.size()) ? m_MarkedPoint : -1);
    Draw();
    return true;
}

void CDisplayWindowDlg::Draw() {
    if (!chart_) return;
    const int n = static_cast<int>(x_.size());
    ChartSetInt(chart_, chartprop::Subsets, 1);
    ChartSetInt(chart_, chartprop::Points, n);
    // The graph draws only the subsets it is told to show.
    const int shown = 0;
    ChartSetArray(chart_, chartprop::ShownSubsets, &shown, 1);
    if (n > 0) {
        ChartSetData(chart_, chartprop::XData, 0, n, x_.data(), nullptr);
        ChartSetData(chart_, chartprop::YData, 0, n, y_.data(), nullptr);
    }
    ChartReinitialize(chart_);
}

bool CDisplayWindowDlg::DeleteSelectedPoint() {
    if (!chart_ || x_.empty()) return false;
    const int picked = ChartGetInt(chart_, kCursorPoint);
    if (picked < 0 || picked >= static_cast<int>(x_.size())) return false;
    // The graph counts its points in x order; the arrays keep the caller's order.
    std::vector<size_t> order(x_.size());
    // With x = {5, 1, 3} the order becomes {1, 2, 0}, so picked point 0 is element 1 of the
    // arrays. The stable sort leaves equal x values in the caller's order.
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return x_[a] < x_[b]; });
    const size_t drop = order[static_cast<size_t>(picked)];
    x_.erase(x_.begin() + static_cast<std::ptrdiff_t>(drop));
    y_.erase(y_.begin() + static_cast<std::ptrdiff_t>(drop));
    // The old index would now name the next point in x order, and a second Delete without a new
    // click would drop that one too.
    ChartSetInt(chart_, kCursorPoint, -1);
    Draw();
    return true;
}

bool CDisplayWindowDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteSelectedPoint();
        // Delete is consumed even when no point was picked, so the graph does not handle it as
        // well.
        return true;
    }
    return ui::CDialog::eventFilter(watched, event);
}

void CDisplayWindowDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        DeleteSelectedPoint();
        return;
    }
    ui::CDialog::keyPressEvent(event);
}

void ReviewPoints(QWidget* parent, std::vector<float>& x, std::vector<float>& y) {
    CDisplayWindowDlg dlg(parent, x, y);
    dlg.DoModal();
    x = dlg.X();
    y = dlg.Y();
}

void ReviewPoints(QWidget* parent, std::vector<double>& x, std::vector<double>& y) {
    std::vector<float> fx(x.begin(), x.end()), fy(y.begin(), y.end());
    CDisplayWindowDlg dlg(parent, fx, fy);
    dlg.DoModal();
    // Untouched points keep their full precision: only the deleted ones go.
    const std::vector<float>& kx = dlg.X();
    const std::vector<float>& ky = dlg.Y();
    std::vector<double> nx, ny;
    size_t j = 0;
    // The surviving points are a subsequence of the float copies, so one forward walk finds them:
    // with copies {1, 2, 3} and survivors {1, 3}, i = 1 matches nothing and is skipped, and i = 2
    // matches j = 1.
    for (size_t i = 0; i < fx.size() && j < kx.size(); ++i) {
        if (fx[i] != kx[j] || fy[i] != ky[j]) continue;
        nx.push_back(x[i]);
        ny.push_back(y[i]);
        ++j;
    }
    x = std::move(nx);
    y = std::move(ny);
}
