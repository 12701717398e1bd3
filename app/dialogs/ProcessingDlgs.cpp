/*
 * Provides the dialogs for Savitzky-Golay filtering and for the centroid calculation. Each
 * collects and checks values in public members through DoDataExchange; the filtering itself is not
 * done here. The Savitzky-Golay dialog also asks the chart for its number of traces when it opens,
 * and that number limits the trace the user may select.
 */
#include "ProcessingDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <string>

#include "chart/ChartProperties.h"

namespace {

// The buttons belong to the dialog, which is also the context of both connections, so they end
// with it.
QDialogButtonBox* OkCancel(ui::CDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
    return buttons;
}

using ui::Named;

// A Savitzky-Golay window is an odd number of points around the point it filters; each method needs a
// least half width (none for smoothing, up to three points for the quintic derivative), and the driver
// keeps up to 999 points on either side.
constexpr int kLeastHalfWidth[] = {1, 1, 1, 2, 3, 1, 2};
// 999 points on either side plus the filtered point itself: 2 * 999 + 1.
constexpr int kMostSavGolPoints = 1999;

// Index 5, the derivative of degree 5 or 6, becomes kind 4 with half width 3, so it needs 2 * 3 +
// 1 = 7 points. "No Processing" and an empty selection fall outside the table and get the general
// minimum of 3.
int LeastSavGolPoints(int methodIndex) {
    const int kind = methodIndex - 1;  // index 0 is "No Processing"
    const int half = kind >= 0 && kind < int(std::size(kLeastHalfWidth)) ? kLeastHalfWidth[kind] : 1;
    return 2 * half + 1;
}

}  // namespace

CSavGolDlg::CSavGolDlg(QWidget* parent, ChartHandle chart)
    : ui::CDialog(parent),
      chart_(chart),
      points_(Named(new QLineEdit(this), 147)),
      method_(Named(new QComboBox(this), 501)),
      trace_(Named(new QLineEdit(this), 1005)),
      spin_(Named(new QSpinBox(this), 1006)),
      online_(Named(new QCheckBox("Enable Online Savitsky-Golay Processing", this), 1175)),
      all_(Named(new QCheckBox("Apply Method to All Traces", this), 1174)) {
    setWindowTitle("Savitsky-Golay Processing");
    method_->addItems({"No Processing", "Smooth, Degree 2 or 3", "Smooth, Degree 4 or 5",
                       "First Derivative, Degree 2", "First Derivative, Degree 3 or 4",
                       "First Derivative, Degree 5 or 6", "Second Derivative, Degree 2 or 3",
                       "Second Derivative, Degree 4 or 5"});
    auto* form = new QFormLayout;
    form->addRow("Number of Points:", points_);
    form->addRow("Savitsky-Golay Method:", method_);
    form->addRow("Select Trace", trace_);
    form->addRow("", spin_);
    form->addRow(online_);
    form->addRow(all_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    // The link runs one way: the spin box writes the trace box, but a typed trace does not move
    // the spin box.
    connect(spin_, &QSpinBox::valueChanged, this, [this](int v) { trace_->setText(QString::number(v)); });
}

bool CSavGolDlg::OnInitDialog() {
    // Set before the base class initialises, because DoDataExchange uses the count as its trace
    // limit. With no chart, or a chart reporting no subsets, one trace is assumed, so the range 0
    // to 0 stays valid.
    traceCount_ = chart_ ? std::max(ChartGetInt(chart_, chartprop::Subsets), 1) : 1;
    ui::CDialog::OnInitDialog();
    spin_->setRange(0, traceCount_ - 1);
    spin_->setValue(0);
    // Written explicitly because setting a spin box to the value it already has emits no
    // valueChanged, which would leave the trace box as it was.
    trace_->setText("0");
    trace_->setEnabled(true);
    return true;
}

void CSavGolDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, points_, m_Points);
    if (pDX->m_bSaveAndValidate && !pDX->Failed()) {
        // The minimum depends on the method selected right now, which is read from the combo box
        // since m_Method is taken over only further down. Five points pass for index 4 but are
        // refused for index 5, which needs 7.
        const int least = LeastSavGolPoints(method_->currentIndex());
        if (m_Points < least || m_Points > kMostSavGolPoints || m_Points % 2 == 0)
            pDX->Fail(points_, "Please enter an odd number of points between " + std::to_string(least) + " and " +
                                   std::to_string(kMostSavGolPoints) + ".");
    }
    // Stops at the first refused value, so the members below keep their earlier contents.
    if (pDX->Failed()) return;
    // When loading, a stored method outside the list selects nothing rather than some other
    // method.
    if (pDX->m_bSaveAndValidate)
        m_Method = method_->currentIndex();
    else
        method_->setCurrentIndex(m_Method >= 0 && m_Method < method_->count() ? m_Method : -1);
    // A trace that is not there is refused, not taken as another one.
    ui::DDX_Text(pDX, trace_, m_Trace);
    ui::DDV_MinMaxInt(pDX, m_Trace, 0, traceCount_ - 1);
    if (pDX->Failed()) return;
    ui::DDX_Check(pDX, online_, m_Online);
    ui::DDX_Check(pDX, all_, m_AllTraces);
}

CCentroidDlg::CCentroidDlg(QWidget* parent)
    : ui::CDialog(parent),
      percent_(Named(new QLineEdit(this), 1254)),
      pixels_(Named(new QLineEdit(this), 1253)),
      interpolated_(Named(new QCheckBox("Use Interpolated Data", this), 1252)) {
    setWindowTitle("Configure Centroid");
    auto* form = new QFormLayout;
    form->addRow("% of each Peak to use", percent_);
    form->addRow("# of pixels to use", pixels_);
    form->addRow(interpolated_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// The percentage is checked against 0 to 100 and the pixel count against 0 to 10000, each right
// after its own exchange, so a message concerns the box just read.
void CCentroidDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, percent_, m_Percent);
    ui::DDV_MinMaxFloat(pDX, m_Percent, 0.0f, 100.0f);
    ui::DDX_Text(pDX, pixels_, m_Pixels);
    ui::DDV_MinMaxInt(pDX, m_Pixels, 0, 10000);
    ui::DDX_Check(pDX, interpolated_, m_Interpolated);
}
