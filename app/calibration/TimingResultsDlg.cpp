/*
 * Shows the results of a timing test as five lines of text. Fill turns the results into the string
 * members, and DoDataExchange ties those strings to the labels, so an exchange has to follow Fill
 * before new values are seen. The results may still be changing while they are read, which is why
 * Fill loads the shared values atomically.
 */
#include "TimingResultsDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <ctime>

#include "InstrumentProcedures.h"
#include "plat/NumberText.h"

std::string LocalClockText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A time that cannot be converted gives an empty text.
    if (!localtime_r(&t, &local)) return {};
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// The labels have the dialog as their Qt parent, which deletes them. Their object names are the
// numeric ids that Label searches for, so the two must stay in step.
CTimingResultsDlg::CTimingResultsDlg(QWidget* parent)
    : ui::CDialog(parent),
      samples_(new QLabel(this)),
      start_(new QLabel(this)),
      end_(new QLabel(this)),
      ibn_(new QLabel(this)),
      full_(new QLabel(this)) {
    setWindowTitle("Sample Stats");
    samples_->setObjectName("1193");
    start_->setObjectName("1191");
    end_->setObjectName("1192");
    ibn_->setObjectName("1195");
    full_->setObjectName("1194");
    auto* form = new QFormLayout(this);
    form->addRow("Samples", samples_);
    form->addRow("Start Time", start_);
    form->addRow("End Time", end_);
    form->addRow("IBN Counter", ibn_);
    form->addRow("Full Counter", full_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    form->addRow(buttons);
}

void CTimingResultsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, samples_, m_Samples);
    ui::DDX_Text(pDX, start_, m_StartTime);
    ui::DDX_Text(pDX, end_, m_EndTime);
    ui::DDX_Text(pDX, ibn_, m_IbnCounter);
    ui::DDX_Text(pDX, full_, m_FullCounter);
}

void CTimingResultsDlg::Fill(const TimingTestResults& results) {
    m_Samples = plat::CrtFormat("%d", results.samples.load());
    m_StartTime = LocalClockText(results.startTime);
    m_EndTime = LocalClockText(results.endTime.load());
    // The worker writes the counters last, before it says it has finished.
    const bool finished = results.finished.load();
    // The counters are plain values, read only after finished was seen as true; until then both
    // show 0. Index 1 is the IBN counter and index 0 the full one.
    m_IbnCounter = plat::CrtFormat("%d", finished ? results.counters[1] : 0);
    m_FullCounter = plat::CrtFormat("%d", finished ? results.counters[0] : 0);
}

// Compares the id as decimal text, so 1193 finds the samples label; an unknown id gives null.
QLabel* CTimingResultsDlg::Label(int id) const {
    for (QLabel* label : {samples_, start_, end_, ibn_, full_})
        if (label->objectName() == QString::number(id)) return label;
    return nullptr;
}
