/*
 * Runs a tabbed dialog in which a page can refuse to be left. Tab clicks and calls from code both
 * go through SetActivePage, which asks the current page before it moves to the next. switching_
 * marks tab changes made by the sheet itself, so that the currentChanged handler ignores them, and
 * active_ holds the page last accepted.
 */
#include "ui/PropertySheet.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "plat/Prompt.h"

namespace ui {

CPropertyPage::CPropertyPage(std::string caption) : caption_(std::move(caption)) {}

bool CPropertyPage::OnSetActive() {
    // The controls are filled on the first showing only; coming back to a page keeps what the user
    // has entered.
    if (!shown_) {
        shown_ = true;
        UpdateData(false);
    }
    return true;
}

CPropertySheet::CPropertySheet(const std::string& title, QWidget* parent)
    : CDialog(parent),
      tabs_(new QTabWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons_, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // Qt has already switched when this runs. With page 0 active and tab 2 clicked, the tab
        // returns to 0, and SetActivePage(2) moves it only if page 0 agrees.
        if (switching_ || index == active_) return;
        int wanted = index;
        // Back to the page that refused to be left, then try properly.
        switching_ = true;
        tabs_->setCurrentIndex(active_);
        switching_ = false;
        SetActivePage(wanted);
    });
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    pages_.push_back(page);
    // Adding the first tab makes it current and emits currentChanged, which must not activate the
    // page yet.
    switching_ = true;
    tabs_->addTab(page, QString::fromStdString(page->Caption()));
    switching_ = false;
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[index].data() : nullptr;
}

bool CPropertySheet::SetActivePage(int index) {
    CPropertyPage* next = GetPage(index);
    if (!next) return false;
    if (CPropertyPage* current = GetPage(active_); current && index != active_ && !current->OnKillActive()) {
        return false;
    }
    active_ = index;
    switching_ = true;
    tabs_->setCurrentIndex(index);
    switching_ = false;
    next->OnSetActive();
    return true;
}

void CPropertySheet::SetTabText(int index, const std::string& text) {
    if (index >= 0 && index < GetPageCount()) tabs_->setTabText(index, QString::fromStdString(text));
}

std::string CPropertySheet::TabText(int index) const {
    return tabs_->tabText(index).toStdString();
}

bool CPropertySheet::OnInitDialog() {
    if (!pages_.empty()) SetActivePage(0);
    return true;
}

void CPropertySheet::OnOK() {
    // Pages left earlier were asked when they were left, so only the current one still has to
    // agree. A refusal keeps the sheet open.
    if (CPropertyPage* current = GetPage(active_); current && !current->OnKillActive()) return;
    for (CPropertyPage* page : pages_) {
        if (page && page->WasShown()) page->OnOK();
    }
    EndDialog(plat::IDOK);
}

void CPropertySheet::OnCancel() {
    for (CPropertyPage* page : pages_) {
        if (page && page->WasShown()) page->OnCancel();
    }
    EndDialog(plat::IDCANCEL);
}

}  // namespace ui
