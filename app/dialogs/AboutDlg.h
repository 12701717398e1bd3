#pragma once
// The About box: the program's version from its version record, and the version of each driver it runs, read
// from the driver library as loaded.
#include <string>
#include <vector>

#include "ui/Dialog.h"

class QLabel;

// "Lumo32 Version: %d.%d.%d.%d" from the two version words.
std::string AboutVersionText(unsigned versionMS, unsigned versionLS);

// A driver the program runs: the configured device, the file of its loaded library and that library's own
// version ("%d,%d,%d,%d", empty when it carries none).
struct RunningDriver {
    int device = 0;
    std::string file;
    std::string version;
};
// "Device %d: <file name> Version: %d.%d.%d.%d", or "... Version: unknown" for a library without one.
std::string DriverVersionText(const RunningDriver& driver);

class CAboutDlg : public ui::CDialog {
    Q_OBJECT
  public:
    CAboutDlg(unsigned versionMS, unsigned versionLS, const std::vector<RunningDriver>& drivers = {},
              QWidget* parent = nullptr);
    QLabel* VersionLabel() const { return version_; }
    // The driver lines below the program's version.
    QLabel* DriversLabel() const { return drivers_; }

  private:
    QLabel* version_;
    QLabel* drivers_;
};
