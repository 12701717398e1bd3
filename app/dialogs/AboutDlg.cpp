/*
 * Builds the About box from plain data: the two version words and the list of running drivers
 * become text first, then two labels above an OK button. The text functions need no dialog.
 */
#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

std::string AboutVersionText(unsigned versionMS, unsigned versionLS) {
    return "Lumo32 Version: " + std::to_string(versionMS >> 16) + "." + std::to_string(versionMS & 0xFFFF) +
           "." + std::to_string(versionLS >> 16) + "." + std::to_string(versionLS & 0xFFFF);
}

std::string DriverVersionText(const RunningDriver& driver) {
    // The version is shown as the program's is: its four numbers joined by points.
    std::string version = driver.version;
    std::replace(version.begin(), version.end(), ',', '.');
    return "Device " + std::to_string(driver.device) + ": " +
           std::filesystem::path(driver.file).filename().string() +
           " Version: " + (version.empty() ? "unknown" : version);
}

CAboutDlg::CAboutDlg(unsigned versionMS, unsigned versionLS, const std::vector<RunningDriver>& drivers,
                     QWidget* parent)
    : ui::CDialog(parent),
      version_(new QLabel(QString::fromStdString(AboutVersionText(versionMS, versionLS)), this)),
      drivers_(new QLabel(this)) {
    setWindowTitle("About Lumo32");
    version_->setObjectName("1235");
    std::string lines;
    for (const RunningDriver& driver : drivers) {
        // The break goes before each line but the first, so the label ends without a blank line.
        if (!lines.empty()) lines += '\n';
        lines += DriverVersionText(driver);
    }
    drivers_->setText(QString::fromStdString(lines));
    // A hidden label takes no room in the layout.
    drivers_->setVisible(!drivers.empty());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(version_);
    layout->addWidget(drivers_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}
