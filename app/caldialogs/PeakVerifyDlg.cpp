#include "PeakVerifyDlg.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "plat/Prompt.h"

namespace {

// Tab stops every 70 dialog units: a dialog unit is a quarter of the average character width.
constexpr int kTabStopDialogUnits = 70;

// The edit control shows CR LF line ends as one break; the text goes back with CR LF.
QString FromWindowsText(const std::string& text) {
    QString s = QString::fromLocal8Bit(text.c_str());
    s.replace("\r\n", "\n");
    return s;
}

std::string ToWindowsText(const QString& text) {
    QString s = text;
    s.replace("\n", "\r\n");
    return s.toLocal8Bit().toStdString();
}

// The tab stop distance at which every field followed by a tab ends before the next stop, so each column
// of a table starts at the same stop on every line; never closer than the default stops.
qreal TabStopFor(const QPlainTextEdit& edit, const QString& text) {
    const QFontMetricsF metrics(edit.font());
    const qreal gap = metrics.averageCharWidth();
    qreal stop = metrics.averageCharWidth() * kTabStopDialogUnits / 4.0;
    for (const QString& line : text.split('\n')) {
        const QStringList fields = line.split('\t');
        for (int k = 0; k + 1 < fields.size(); ++k)
            stop = std::max(stop, metrics.horizontalAdvance(fields[k]) + gap);
    }
    return stop;
}

}  // namespace

CPeakVerifyDlg::CPeakVerifyDlg(QWidget* parent, const std::string& caption)
    : ui::CDialog(parent), edit_(new QPlainTextEdit(this)) {
    setWindowTitle(QString::fromLocal8Bit(caption.c_str()));
    edit_->setObjectName("1172");
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setTabStopDistance(QFontMetrics(edit_->font()).averageCharWidth() * kTabStopDialogUnits / 4.0);
    edit_->installEventFilter(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    resize(560, 420);
}

bool CPeakVerifyDlg::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CPeakVerifyDlg::DoDataExchange(ui::CDataExchange* pDX) {
    if (pDX->m_bSaveAndValidate) {
        m_Text = ToWindowsText(edit_->toPlainText());
    } else {
        const QString text = FromWindowsText(m_Text);
        edit_->setTabStopDistance(TabStopFor(*edit_, text));
        edit_->setPlainText(text);
    }
}

bool CPeakVerifyDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            edit_->insertPlainText("\t");
            return true;
        }
        if (key->matches(QKeySequence::SelectAll)) {
            edit_->selectAll();
            edit_->ensureCursorVisible();
            return true;
        }
    }
    return ui::CDialog::eventFilter(watched, event);
}

bool ShowInTextDialog(QWidget* parent, const std::string& caption, std::string& text) {
    CPeakVerifyDlg dlg(parent, caption);
    dlg.m_Text = text;
    if (dlg.DoModal() != plat::IDOK) return false;
    text = dlg.m_Text;
    return true;
}
