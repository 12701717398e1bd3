#pragma once
// Tabbed property sheets: one page per tab, each page exchanging its own members. Leaving a page checks its
// values; OK checks the page in front and then lets every page that was shown take its values.
#include <QPointer>
#include <string>
#include <vector>

#include "ui/Dialog.h"

class QDialogButtonBox;
class QTabWidget;

namespace ui {

class CPropertyPage : public QWidget, public CDataExchangeHost {
    Q_OBJECT
  public:
    explicit CPropertyPage(std::string caption = {});

    const std::string& Caption() const { return caption_; }
    // The page comes to the front; the first time its members go into its controls.
    virtual bool OnSetActive();
    // The page is left or OK was pressed; false keeps it in front.
    virtual bool OnKillActive() { return UpdateData(true); }
    virtual void OnOK() {}
    virtual void OnCancel() {}
    bool WasShown() const { return shown_; }

  protected:
    QWidget* ExchangeOwner() override { return this; }

  private:
    std::string caption_;
    bool shown_ = false;
};

class CPropertySheet : public CDialog {
    Q_OBJECT
  public:
    explicit CPropertySheet(const std::string& title, QWidget* parent = nullptr);

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return active_; }
    // Leaves the page in front (when its values pass) and brings another; false when it stays.
    bool SetActivePage(int index);
    void SetTabText(int index, const std::string& text);
    std::string TabText(int index) const;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

  private:
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    // Pages are often members of the derived sheet, destroyed before it: a page on its way out reads as none,
    // so the tab change its removal causes never reaches it.
    std::vector<QPointer<CPropertyPage>> pages_;
    int active_ = -1;
    bool switching_ = false;
};

}  // namespace ui
