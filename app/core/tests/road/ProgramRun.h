#pragma once
// Runs the real Lumo32 program as a child process on its own data root, offscreen, walking a user script
// (the program's LUMO_USER_SCRIPT hook), with a time-out on the whole run.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace road {

struct ProgramRun {
    int exitCode = -1;    // -1 when it did not exit by itself
    bool timedOut = false;
    std::string log;      // the script's step log
    std::string errors;   // what the program wrote to stderr
};

// `watch` is called about once a second while the program runs, with its process id and the seconds since
// the start. The script, its log and the program's stderr and stdout go into `runFolder`, the data root when
// empty. `arguments` go on the program's command line.
ProgramRun RunLumo32(const std::string& home, const std::string& script, int timeoutSeconds,
                     const std::function<void(pid_t, double)>& watch = {}, const std::string& runFolder = {},
                     const std::vector<std::string>& arguments = {});

// The first start on a fresh data root, which installs its simulated unit, and File Exit; a failure with the
// program's log when it did not end by itself with code 0.
::testing::AssertionResult FirstStart(const std::string& home, int timeoutSeconds = 120);

// The program's "Calversion" setting in the data root, as the calibration edition is installed.
bool SetCalibrationEdition(const std::string& home);

// Sanitizer reports in a program's stderr ("" when there are none).
std::string SanitizerReport(const std::string& errors);

// Resident memory (KiB) and open file descriptors of a running process; -1 when it cannot be read.
long ResidentKiB(pid_t pid);
int OpenFds(pid_t pid);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// A fresh data root, removed afterwards.
class FreshHome {
  public:
    FreshHome();
    ~FreshHome();
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace road
