#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

std::string AboutVersionText(unsigned versionMS, unsigned versionLS) {
    return "Lumo32 Version: " + std::to_string(versionMS >> 16) + "." + std::to_string(versionMS & 0xFFFF) +
           "." + std::to_string(versionLS >> 16) + "." + std::to_string(versionLS & 0xFFFF);
}

CAboutDlg::CAboutDlg(unsigned versionMS, unsigned versionLS, QWidget* parent)
    : ui::CDialog(parent),
      version_(new QLabel(QString::fromStdString(AboutVersionText(versionMS, versionLS)), this)) {
    setWindowTitle("About Lumo32");
    version_->setObjectName("1235");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(version_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}
