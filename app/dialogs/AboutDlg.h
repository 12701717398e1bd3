#pragma once
// The About box: the program's version from its version record.
#include <string>

#include "ui/Dialog.h"

class QLabel;

// "Lumo32 Version: %d.%d.%d.%d" from the two version words.
std::string AboutVersionText(unsigned versionMS, unsigned versionLS);

class CAboutDlg : public ui::CDialog {
    Q_OBJECT
  public:
    CAboutDlg(unsigned versionMS, unsigned versionLS, QWidget* parent = nullptr);
    QLabel* VersionLabel() const { return version_; }

  private:
    QLabel* version_;
};
