/*
 * Lets the user set how peaks are searched, labelled and listed, and provides the colour picker
 * that the colorimetry dialogs use as well. The constructor builds the controls, OnInitDialog
 * fills them and always starts on trace 0, and DoDataExchange moves the values and checks their
 * ranges. The spin box feeds the trace field, and each change of that field decides whether online
 * detection can be chosen.
 */
#include "PeakDetectionDlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Colour words with red in the lowest byte: 0x0032FA is red 250, green 50, blue 0.
constexpr int kCustomColours[16] = {0xFAFA00, 0x0032FA, 0x0000FA, 0xFAC832, 0x0032C8, 0xC8C832,
                                    0x3264C8, 0x3232C8, 0xC89664, 0x326496, 0xC8FAFA, 0xC8C8FA,
                                    0xFAC8C8, 0xC8C896, 0x96C896, 0x649696};
constexpr int kInitialColour = 0x0000FA;

// Splits a colour word into its parts, the reverse of the packing at the end of
// ChooseAnnotationColour.
QColor FromWord(int word) {
    return QColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
}

}  // namespace

// Returns the chosen colour as a word, or current if the user cancels. Qt keeps the custom colours
// for the whole application, so they are set again on each call.
int ChooseAnnotationColour(QWidget* parent, int current) {
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, FromWord(kCustomColours[i]));
    const QColor chosen = QColorDialog::getColor(FromWord(kInitialColour), parent, "Color");
    // Cancelling the picker yields an invalid colour.
    if (!chosen.isValid()) return current;
    return chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
}

// A count below 1 is raised to 1, so the spin box range always contains trace 0.
CPeakDetectionDlg::CPeakDetectionDlg(int traceCount, QWidget* parent)
    : ui::CDialog(parent), traceCount_(std::max(traceCount, 1)) {
    setWindowTitle("Peak Detection");
    auto* form = new QFormLayout;
    m_BaselineEdit = new QLineEdit;
    m_DyDxEdit = new QLineEdit;
    m_PeakThresholdEdit = new QLineEdit;
    m_LabelCountEdit = new QLineEdit;
    m_LabelSizeEdit = new QLineEdit;
    m_TableRowsEdit = new QLineEdit;
    m_TraceEdit = new QLineEdit;
    m_TraceSpin = new QSpinBox;
    m_Contents = new QComboBox;
    // The position of an entry is the number that is stored, so reordering the texts would change
    // the meaning of saved settings.
    m_Contents->addItems(
        {"Wavelength, Amplitude", "Wavelength (only)", "Wavelength, FWHM", "Wavelength, Area"});
    m_Method = new QComboBox;
    // The order matches the position modes of PeakLabelPoint: 0 peak, 1 FWHM centre, 2 centroid, 3
    // Gaussian.
    m_Method->addItems({"Peak Wavelength", "FWHM Center Wavelength", "Centroid", "Gaussian"});
    m_OnlineBox = new QCheckBox("Online Peak Detection");
    m_BaselineGroup = {new QRadioButton("Derivative"), new QRadioButton("Percent of Max"),
                       new QRadioButton("Fixed Level")};
    for (QRadioButton* b : m_BaselineGroup) form->addRow(b);
    form->addRow("Baseline Level", m_BaselineEdit);
    form->addRow("Dy/Dx Threshold", m_DyDxEdit);
    form->addRow("Peak Threshold", m_PeakThresholdEdit);
    form->addRow(m_OnlineBox);
    form->addRow("Max Number of Peak Labels on Graph Enter 0 to hide Peak Labels", m_LabelCountEdit);
    form->addRow("Peak Label Text Size", m_LabelSizeEdit);
    form->addRow("Text Label Contents", m_Contents);
    form->addRow("Detection Method", m_Method);
    form->addRow("Max Number of Peaks in Table Enter 0 to hide Table", m_TableRowsEdit);
    form->addRow("Select Trace", m_TraceEdit);
    form->addRow("", m_TraceSpin);
    form->addRow(new QCheckBox("Allow repositioning labels by dragging with mouse"));
    auto* colour = new QPushButton("Select Color");
    // The colour is kept in the dialog's member, and a cancelled picker hands the same value back.
    connect(colour, &QPushButton::clicked, this,
            [this] { m_LabelColour = ChooseAnnotationColour(this, m_LabelColour); });
    form->addRow(colour);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The trace number travels from the spin box to the edit field only, and the edit field is
    // what DoDataExchange reads.
    connect(m_TraceSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { m_TraceEdit->setText(QString::number(v)); });
    connect(m_TraceEdit, &QLineEdit::textChanged, this, [this] { OnTraceChanged(); });
}

// The trace is reset before UpdateData so that the field shows 0 whatever the caller had set.
bool CPeakDetectionDlg::OnInitDialog() {
    m_Trace = 0;
    UpdateData(false);
    started_ = true;
    m_TraceSpin->setRange(0, traceCount_ - 1);
    m_TraceSpin->setValue(0);
    // Called directly because setting the spin box to the 0 it already holds sends no signal, and
    // the online box would not be brought into line with the trace.
    OnTraceChanged();
    return true;
}

// Online detection is for the live trace only: any trace text after "0" turns it off.
void CPeakDetectionDlg::OnTraceChanged() {
    if (!started_) return;
    const std::string text = m_TraceEdit->text().toStdString();
    // A comparison of text: an empty field and "0" are live, "1" or "10" are not.
    const bool live = text.compare("0") <= 0;
    m_OnlineBox->setEnabled(live);
    if (!live) m_OnlineBox->setChecked(false);
}

void CPeakDetectionDlg::DoDataExchange(ui::CDataExchange* pDX) {
    // Levels and slopes a peak must exceed: below 0 every point would pass, and no spectrum reaches beyond
    // this or climbs faster within a step.
    constexpr float kHighestLevel = 1e9f;
    ui::DDX_Text(pDX, m_BaselineEdit, m_BaselineLevel);
    ui::DDV_MinMaxFloat(pDX, m_BaselineLevel, 0.0f, kHighestLevel);
    ui::DDX_Text(pDX, m_DyDxEdit, m_DyDxThreshold);
    ui::DDV_MinMaxFloat(pDX, m_DyDxThreshold, 0.0f, kHighestLevel);
    ui::DDX_Check(pDX, m_OnlineBox, m_Online);
    ui::DDX_Text(pDX, m_PeakThresholdEdit, m_PeakThreshold);
    ui::DDV_MinMaxFloat(pDX, m_PeakThreshold, 0.0f, kHighestLevel);
    ui::DDX_Radio(pDX, m_BaselineGroup, m_BaselineMethod);
    ui::DDX_Text(pDX, m_LabelCountEdit, m_LabelCount);
    // The upper limit of 150 is also the most peaks OrderPeaks returns, and 0 hides the labels.
    ui::DDV_MinMaxInt(pDX, m_LabelCount, 0, 150);
    ui::DDX_Text(pDX, m_LabelSizeEdit, m_LabelTextSize);
    ui::DDV_MinMaxInt(pDX, m_LabelTextSize, 10, 100);
    // The two lists are exchanged by index, in the direction given by the flag.
    if (pDX->m_bSaveAndValidate) {
        m_LabelContents = m_Contents->currentIndex();
        m_DetectionMethod = m_Method->currentIndex();
    } else {
        m_Contents->setCurrentIndex(m_LabelContents);
        m_Method->setCurrentIndex(m_DetectionMethod);
    }
    ui::DDX_Text(pDX, m_TableRowsEdit, m_TableRows);
    ui::DDX_Text(pDX, m_TraceEdit, m_Trace);
}
