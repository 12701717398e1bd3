/*
 * Runs Lumo32 as a child process and collects what a test judges it by. The script is written to
 * disk first, then the child gets its data root, script and log path through environment variables
 * while the parent polls until it exits or its time is up. Only then are the log and the error
 * file read back into the result. The data root is the state shared between runs: settings written
 * to it beforehand, or kept by an earlier run, are there for the next start on the same folder.
 */
#include "ProgramRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "plat/Registry.h"

namespace road {

namespace {

constexpr int kWatchPeriodMs = 1000;
// The child's exit and the time-out are noticed up to about this much late.
constexpr int kPollMs = 50;

// The build's own program, or the one LUMO32_PROGRAM names (the installed-prefix test runs an installed copy).
std::string ProgramUnderTest() {
    const char* installed = std::getenv("LUMO32_PROGRAM");
    // A variable that is set but empty counts as unset.
    return installed && *installed ? installed : LUMO32_FILE;
}

}  // namespace

// A file that cannot be opened reads as an empty string, so a missing log looks the same as an
// empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

FreshHome::FreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-road-XXXXXX").string();
    // mkdtemp overwrites the six X in place, hence the mutable string. On failure the path stays
    // empty, which tests check before using the folder.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

FreshHome::~FreshHome() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

ProgramRun RunLumo32(const std::string& home, const std::string& script, int timeoutSeconds,
                     const std::function<void(pid_t, double)>& watch, const std::string& runFolder,
                     const std::vector<std::string>& arguments) {
    ProgramRun run;
    const std::string folder = runFolder.empty() ? home : runFolder;
    const std::string scriptPath = folder + "/road.script";
    const std::string logPath = folder + "/road.log";
    const std::string errorPath = folder + "/road.stderr";
    WriteFile(scriptPath, script);
    const std::string program = ProgramUnderTest();
    // The pointers refer to the strings of `program` and `arguments`, which must stay alive and
    // unchanged until the exec.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, STDERR_FILENO);
            dup2(err, STDOUT_FILENO);
        }
        // Set after the fork, so the test process keeps its own environment.
        setenv("LUMO_HOME", home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("LUMO_USER_SCRIPT", scriptPath.c_str(), 1);
        setenv("LUMO_USER_SCRIPT_LOG", logPath.c_str(), 1);
        execv(program.c_str(), argv.data());
        // Reached only when the exec fails: the test sees exit code 127, and the parent's exit
        // handlers do not run a second time in the child.
        _exit(127);
    }
    if (pid < 0) return run;

    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double nextWatch = kWatchPeriodMs / 1000.0;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (seconds() > timeoutSeconds) {
            run.timedOut = true;
            // The blocking wait after the kill reaps the child, so no zombie is left and its files
            // are final when read below.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (watch && seconds() >= nextWatch) {
            watch(pid, seconds());
            // Advances by a fixed step, not from the current time, so late calls are made up: if
            // the call at 1 s takes 2.5 s, those due at 2 s and 3 s follow on the next polls.
            nextWatch += kWatchPeriodMs / 1000.0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // A child ended by a signal, as in a crash, keeps exitCode at -1 with timedOut false.
    if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.log = ReadFile(logPath);
    run.errors = ReadFile(errorPath);
    return run;
}

std::string SanitizerReport(const std::string& errors) {
    // The order of the marks decides, not their place in the text: an AddressSanitizer error is
    // returned even if a "runtime error:" stands before it.
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        const size_t at = errors.find(mark);
        if (at != std::string::npos) return errors.substr(at, 2000);
    }
    return {};
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "VmRSS:   51200 kB", atol starts after the six characters of the label, skips the
        // blanks and stops at the unit, giving 51200.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

int OpenFds(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

::testing::AssertionResult FirstStart(const std::string& home, int timeoutSeconds) {
    const ProgramRun run = RunLumo32(home, "menu File Exit\n", timeoutSeconds);
    // A run that timed out has exit code -1, so this one test covers it too.
    if (run.exitCode == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the first start ended with " << run.exitCode << ":\n"
                                         << run.log << run.errors;
}

bool SetCalibrationEdition(const std::string& home) {
    constexpr plat::DWORD kCalibrationEdition = 100;
    // The registry calls run in this process, so the data root is named here for their duration
    // and the variable is removed again on success and failure alike.
    setenv("LUMO_HOME", home.c_str(), 1);
    plat::HKEY key = nullptr;
    bool written = plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "Software\\VRN Lumo32\\Lumo32\\Settings", 0,
                                        plat::KEY_ALL_ACCESS, &key, nullptr) == plat::ERROR_SUCCESS;
    if (written) {
        written = plat::RegSetValueEx(key, "Calversion", plat::REG_DWORD, &kCalibrationEdition,
                                      sizeof kCalibrationEdition) == plat::ERROR_SUCCESS;
        plat::RegCloseKey(key);
    }
    unsetenv("LUMO_HOME");
    return written;
}

}  // namespace road
