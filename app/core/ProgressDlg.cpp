/*
 * Shows the progress of an operation that keeps the user-interface thread busy. The operation
 * steps the bar or polls Cancel, and each of these calls first handles waiting platform and Qt
 * events, so clicks and timers are served in between. A click only sets a flag, which
 * CheckCancelButton later reads and clears. Create disables the owner window, and DestroyWindow,
 * called by the destructor if need be, enables it again.
 */
#include "ProgressDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "Resource.h"
#include "StringTable.h"
#include "plat/Prompt.h"
#include "ui/DialogOwner.h"
#include "ui/Frame.h"
#include "ui/MessagePump.h"
#include "ui/WinApp.h"

namespace {

// Keeps the low 16 bits: 65536 becomes 0 and -1 becomes 65535.
int Low16(int value) {
    return value & 0xFFFF;
}

}  // namespace

CProgressDlg::CProgressDlg(unsigned captionId)
    : bar_(new QProgressBar(this)),
      status_(new QLabel(this)),
      cancel_(new QPushButton("Cancel", this)),
      captionId_(captionId == 0 ? IDS_PROGRESS_CAPTION : captionId) {
    bar_->setObjectName("1003");
    bar_->setTextVisible(false);
    status_->setObjectName("1005");
    cancel_->setObjectName("2");
    cancel_->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    layout->addWidget(status_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel_);
    layout->addLayout(row);
    setMinimumWidth(320);
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CProgressDlg::~CProgressDlg() {
    if (created_) DestroyWindow();
}

ui::BOOL CProgressDlg::Create(QWidget* parent) {
    owner_ = ui::DialogOwner(parent);
    // Only an owner that was enabled is disabled and noted, so a window already disabled for
    // another reason is not enabled by ReEnableParent.
    if (owner_ && owner_->isEnabled()) {
        owner_->setEnabled(false);
        ownerDisabled_ = true;
    }
    // A disabled owner must not disable the dialog with it: the dialog is its own top-level window.
    setParent(nullptr, Qt::Dialog);
    setModal(false);
    created_ = true;
    InitDialog();
    // Owned before it is shown: the window system takes the owner when it maps the window, and one mapped
    // without belongs to a hidden window and falls behind the main window.
    winId();
    if (owner_ && owner_->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(owner_->windowHandle());
    show();
    return 1;
}

bool CProgressDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    bar_->setRange(Low16(lower_), Low16(upper_));
    bar_->setValue(Low16(lower_));
    setWindowTitle(QString::fromStdString(LoadStringResource(captionId_)));
    return true;
}

void CProgressDlg::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    bar_->setRange(Low16(lower), Low16(upper));
}

int CProgressDlg::SetStep(int step) {
    int previous = step_;
    step_ = step;
    return previous;
}

int CProgressDlg::SetPos(int position) {
    PumpMessages();
    int previous = bar_->value();
    bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
    return previous;
}

int CProgressDlg::StepIt() {
    PumpMessages();
    int previous = bar_->value();
    int minimum = bar_->minimum();
    int maximum = bar_->maximum();
    int next = previous + step_;
    // Past the end the bar starts over from the beginning.
    if ((next > maximum || next < minimum) && maximum > minimum) {
        // With range 0 to 100 and step 10, position 96 gives 106, which wraps to 6; with step -10,
        // position 5 gives -5, which wraps to 95. Adding the span before the second remainder
        // turns a negative one positive. Exactly 100 is not wrapped. The condition above also
        // keeps an empty range from dividing by zero.
        next = minimum + ((next - minimum) % (maximum - minimum) + (maximum - minimum)) % (maximum - minimum);
    }
    bar_->setValue(std::clamp(next, minimum, maximum));
    return previous;
}

void CProgressDlg::SetStatus(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

bool CProgressDlg::CheckCancelButton() {
    PumpMessages();
    bool result = cancelled_ || endRequested_;
    // Cleared so that a press the user took back with No is not asked about again at the next
    // check.
    cancelled_ = false;
    return result;
}

void CProgressDlg::PumpMessages() {
    // The drivers' acquisition timers run while the user-interface thread waits in here.
    ui::DispatchPlatformMessages();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CProgressDlg::ReEnableParent() {
    if (ownerDisabled_ && owner_) owner_->setEnabled(true);
    // A second call, such as DestroyWindow after an explicit ReEnableParent, then leaves the owner
    // as it is.
    ownerDisabled_ = false;
}

ui::BOOL CProgressDlg::DestroyWindow() {
    // The owner is enabled before the dialog is hidden. In the other order the window system would
    // find the owner disabled and could activate another program's window.
    ReEnableParent();
    if (!created_) return 0;
    created_ = false;
    hide();
    return 1;
}

void CProgressDlg::OnCancel() {
    cancelled_ = true;
}

int CProgressDlg::Position() const {
    return bar_->value();
}
int CProgressDlg::RangeLower() const {
    return bar_->minimum();
}
int CProgressDlg::RangeUpper() const {
    return bar_->maximum();
}
std::string CProgressDlg::Status() const {
    return status_->text().toStdString();
}

bool UserConfirmsCancel(CProgressDlg& dialog) {
    if (!dialog.CheckCancelButton()) return false;
    if (dialog.EndRequested()) return true;
    return plat::MessageBox("Are you sure you want to Cancel?", QApplication::applicationName().toStdString(),
                            plat::MB_YESNO) == plat::IDYES;
}
