/*
 * Ends the program by _Exit, exception or abort; stdio is flushed first because _Exit and abort
 * need not do it.
 */
#include "ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

void TerminateProgram() {
    std::fflush(nullptr);
    std::_Exit(0);
}

void ThrowProgramEnded() {
    throw ProgramEnded{};
}

void EndProgram(const std::function<void()>& ending) {
    if (ending) ending();
    std::fflush(nullptr);
    std::abort();
}
