#pragma once
// Where the configuration's checks end the program: the process terminates at once with exit code 0, without
// saving. Tests replace the ending with one that throws, so the path can be followed without a dying process.

[[noreturn]] void EndProgram();

// Called instead of terminating; it must not return (tests throw ProgramEnded).
extern void (*g_EndProgramHook)();
struct ProgramEnded {};
