#pragma once
// Where the configuration's checks end the program. The program's own ending (main() assembles it)
// terminates the process at once with exit code 0, without saving; tests assemble one that throws
// ProgramEnded, so the path can be followed without a dying process.
#include <functional>

struct ProgramEnded {};

// The program's own ending: exit code 0, nothing saved.
[[noreturn]] void TerminateProgram();
// The ending tests assemble.
[[noreturn]] void ThrowProgramEnded();

// Ends through `ending`. With none, or one that returns, the process aborts: a program assembled without
// its ending must not pass for one that ended cleanly.
[[noreturn]] void EndProgram(const std::function<void()>& ending);
