/*
 * Turns the results of a timing test into texts and shows them in read-only labels.
 * FillTimingResults must run before the dialog opens, because OnInitDialog copies the text members
 * to the labels once and nothing refreshes them later.
 */
#include "TimingResultsDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <ctime>

#include "TimingTest.h"
#include "plat/NumberText.h"

// Gives the time of day only, so times a day apart look alike; with a local zone of UTC, 3661
// gives "01:01:01". localtime_r fills the caller's own struct, which avoids the shared static
// buffer of localtime.
std::string LocalClockText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

CTimingResultsDlg::CTimingResultsDlg(QWidget* parent)
    : ui::CDialog(parent),
      samples_(new QLabel(this)),
      start_(new QLabel(this)),
      end_(new QLabel(this)),
      ibn_(new QLabel(this)),
      full_(new QLabel(this)) {
    setWindowTitle("Sample Stats");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QFormLayout(this);
    layout->addRow("Samples", samples_);
    layout->addRow("Start Time", start_);
    layout->addRow("End Time", end_);
    layout->addRow("Full Counter", full_);
    layout->addRow("IBN Counter", ibn_);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

bool CTimingResultsDlg::OnInitDialog() {
    samples_->setText(QString::fromStdString(m_Samples));
    start_->setText(QString::fromStdString(m_StartTime));
    end_->setText(QString::fromStdString(m_EndTime));
    ibn_->setText(QString::fromStdString(m_IbnCounter));
    full_->setText(QString::fromStdString(m_FullCounter));
    return ui::CDialog::OnInitDialog();
}

void FillTimingResults(CTimingResultsDlg& dialog, const TimingTestResults& results) {
    // Read once so that both counters follow the same answer: either both come from the results or
    // both show 0. The sample count and the times are shown in either case.
    const bool finished = results.finished;
    dialog.m_Samples = plat::CrtFormat("%d", results.samples.load());
    dialog.m_StartTime = LocalClockText(results.startTime);
    dialog.m_EndTime = LocalClockText(results.endTime);
    dialog.m_FullCounter = plat::CrtFormat("%d", finished ? results.counters[0] : 0);
    dialog.m_IbnCounter = plat::CrtFormat("%d", finished ? results.counters[1] : 0);
}
