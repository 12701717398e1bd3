#include "ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

void (*g_EndProgramHook)() = nullptr;

void EndProgram() {
    if (g_EndProgramHook) g_EndProgramHook();
    std::fflush(nullptr);
    std::_Exit(0);
}
