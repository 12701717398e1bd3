/*
 * Edits the legend text of one trace at a time and the place of the legend, directly on the view.
 * OnInitDialog takes the trace count, the first text and the place from the view. After that a
 * trace number from the spin box or the edit runs through OnChangeTrace, which loads that trace's
 * text and preview. Show and Hide both go through StoreLegend, which validates the fields before
 * the view is changed, while a new place is applied at once.
 */
#include "TraceLegendDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

#include "Lumo32View.h"
#include "TracePreview.h"

CTraceLegendDlg::CTraceLegendDlg(CLumo32View* view, QWidget* parent)
    : ui::CDialog(parent),
      m_TraceEdit(new QLineEdit(this)),
      m_LegendEdit(new QLineEdit(this)),
      m_LocationCombo(new QComboBox(this)),
      m_TraceSpin(new QSpinBox(this)),
      view_(view) {
    setWindowTitle("Trace Legend");
    m_TraceEdit->setObjectName("1005");
    m_LegendEdit->setObjectName("1016");
    m_LocationCombo->setObjectName("1021");
    m_LocationCombo->addItems({"Top", "Bottom", "Left", "Right", "Hide"});
    auto* layout = new QFormLayout(this);
    m_TraceSpin->setObjectName("1006");
    layout->addRow("Trace", m_TraceEdit);
    layout->addRow("", m_TraceSpin);
    layout->addRow("Enter Legend Text:", m_LegendEdit);
    layout->addRow("Legend Location:", m_LocationCombo);
    auto* show = new QPushButton("Show", this);
    auto* hide = new QPushButton("Hide", this);
    auto* close = new QPushButton("Close Dialog", this);
    show->setObjectName("1011");
    hide->setObjectName("1019");
    close->setObjectName("2");
    layout->addRow(show, hide);
    layout->addRow(close);
    auto* preview = new QWidget(this);
    preview->setObjectName("1010");
    preview->setMinimumSize(320, 180);
    layout->addRow(preview);
    m_Preview = std::make_unique<CTracePreview>(preview);
    // setText does not emit textEdited, so OnChangeTrace has to be called here by hand.
    connect(m_TraceSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        m_TraceEdit->setText(QString::number(v));
        OnChangeTrace();
    });
    connect(show, &QPushButton::clicked, this, [this] { OnShow(); });
    connect(hide, &QPushButton::clicked, this, [this] { OnHide(); });
    connect(close, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_TraceEdit, &QLineEdit::textEdited, this, [this] { OnChangeTrace(); });
    // activated fires on a choice by the user alone, so the setCurrentIndex in DoDataExchange does
    // not write the place back to the view.
    connect(m_LocationCombo, &QComboBox::activated, this, [this] { OnChangeLocation(); });
}

CTraceLegendDlg::~CTraceLegendDlg() = default;

void CTraceLegendDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_TraceEdit, m_SelectedTrace);
    // A trace that is not there gets no legend: the number is refused with the traces there are.
    ui::DDV_MinMaxInt(pDX, m_SelectedTrace, 0, std::max(traceCount_ - 1, 0));
    ui::DDX_Text(pDX, m_LegendEdit, m_LegendText);
    ui::DDV_MaxChars(pDX, m_LegendText, kLabelChars);
    if (pDX->m_bSaveAndValidate) {
        m_Location = m_LocationCombo->currentIndex();
    } else {
        m_LocationCombo->setCurrentIndex(m_Location);
    }
}

bool CTraceLegendDlg::OnInitDialog() {
    traceCount_ = view_->Chart() ? ChartGetInt(view_->Chart(), chartprop::Subsets) : 0;
    m_SelectedTrace = 0;
    m_LegendText = view_->Slot(0).name.substr(0, kLabelChars);
    // Without a chart the place is -1, which leaves the combo box with nothing selected.
    m_Location = view_->Chart() ? ChartGetInt(view_->Chart(), chartprop::LegendStyle) : -1;
    {
        // Without the blocker a changed value would run the valueChanged handler, and with it
        // OnChangeTrace, in the middle of the setup.
        const QSignalBlocker block(m_TraceSpin);
        m_TraceSpin->setRange(0, std::max(traceCount_ - 1, 0));
        m_TraceSpin->setValue(0);
    }
    m_Preview->Show(*view_, 0, 1);
    return ui::CDialog::OnInitDialog();
}

void CTraceLegendDlg::OnChangeTrace() {
    // A refused number leaves m_SelectedTrace, the text and the preview as they were. With 3
    // traces, 0 to 2 are taken and 3 is ignored.
    int typed = m_SelectedTrace;
    // A number past the traces shows nothing new; Show or Hide then says which numbers there are.
    if (!ui::ParseDialogInt(m_TraceEdit->text().toStdString(), typed) || typed < 0 || typed >= traceCount_) return;
    m_SelectedTrace = typed;
    m_LegendEdit->setText(
        QString::fromStdString(view_->Slot(m_SelectedTrace).name.substr(0, kLabelChars)));
    m_Preview->Show(*view_, m_SelectedTrace, 1);
}

void CTraceLegendDlg::StoreLegend(int shown) {
    // The exchange reads the trace number from the edit again, so a number OnChangeTrace ignored
    // is checked here. When it is refused, the view stays unchanged.
    if (!UpdateData(true)) return;
    view_->SetTraceLegend(m_SelectedTrace, m_LegendText, shown);
    view_->UpdateLegend(0);
}

void CTraceLegendDlg::OnShow() {
    StoreLegend(1);
}

void CTraceLegendDlg::OnHide() {
    StoreLegend(0);
}

void CTraceLegendDlg::OnChangeLocation() {
    m_Location = m_LocationCombo->currentIndex();
    view_->SetLegendStyle(m_Location);
}
