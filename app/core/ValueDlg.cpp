/*
 * Prompts for one number and holds numbers to a range. AskValue fills a CValueDlg, runs it and
 * returns the number after OK. WholeValueIn and ValueIn take such a number and return it when it
 * is in range, the first after making it whole; otherwise they show the allowed range and return
 * nothing, so callers need only test for a value.
 */
#include "ValueDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>

#include "StatusPane.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

CValueDlg::CValueDlg(QWidget* parent)
    : ui::CDialog(parent),
      label_(new QLabel("Enter Integration Time (sec):", this)),
      edit_(new QLineEdit(this)) {
    setWindowTitle("Integration Time");
    label_->setObjectName("1000");
    edit_->setObjectName("1004");
    label_->setBuddy(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

// Ties the two controls to m_Value and m_Label, the members AskValue sets before the dialog runs
// and reads after it.
void CValueDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, edit_, m_Value);
    ui::DDX_Text(pDX, label_, m_Label);
}

bool CValueDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    // The caption is set after construction, so it can replace the constructor's title only here.
    setWindowTitle(QString::fromStdString(m_Caption));
    CenterWindow();
    edit_->setFocus();
    return true;
}

std::optional<float> AskValue(QWidget* parent, const std::string& label, const std::string& caption, float preset) {
    CValueDlg dialog(parent);
    dialog.m_Label = label;
    dialog.m_Caption = caption;
    dialog.m_Value = preset;
    if (dialog.DoModal() != plat::IDOK) return std::nullopt;
    return dialog.m_Value;
}

std::optional<int> WholeValueIn(float value, Rounding rounding, int lowest, int highest,
                                const std::string& what, const std::string& caption) {
    const double typed = static_cast<double>(value);
    // The modes part at halves: 2.5 gives 3, 3 and 2 for HalfUp, Nearest and TowardZero, while
    // -2.5 gives -2, -3 and -2.
    const double whole = rounding == Rounding::HalfUp    ? std::floor(typed + 0.5)
                         : rounding == Rounding::Nearest ? std::round(typed)
                                                         : std::trunc(typed);
    // The range is tested after rounding, so 0.6 with HalfUp passes a lowest of 1. It is tested as
    // a double before the cast, so a huge number is refused rather than overflowing int, and NaN
    // fails both comparisons.
    if (whole >= lowest && whole <= highest) {
        // A part the command cannot take is not dropped without a word.
        if (whole != typed)
            SayInStatusBar(
                plat::ShownFormat("%s: %g taken as %d.", what.c_str(), typed, static_cast<int>(whole)));
        return static_cast<int>(whole);
    }
    plat::MessageBox(plat::CrtFormat("%s must be between %d and %d.", what.c_str(), lowest, highest), caption,
                     plat::MB_OK);
    return std::nullopt;
}

std::optional<int> SampleAveragesIn(std::optional<double> typed) {
    // A missing number goes in as NaN, which no range accepts, so it gets the same refusal as one
    // out of range.
    return WholeValueIn(typed ? static_cast<float>(*typed) : std::nanf(""), Rounding::HalfUp, 1, INT16_MAX,
                        "Samples to average", "Sample Averaging");
}

std::optional<float> ValueIn(float value, float lowest, float highest, const std::string& what,
                             const std::string& caption) {
    // Both ends are included; NaN fails the comparisons and is refused.
    if (value >= lowest && value <= highest) return value;
    plat::MessageBox(plat::ShownFormat("%s must be between %g and %g.", what.c_str(),
                                       static_cast<double>(lowest), static_cast<double>(highest)),
                     caption, plat::MB_OK);
    return std::nullopt;
}
