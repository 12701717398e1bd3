#pragma once
// The rooms of the program wired into its skeleton: the command groups of the spectrum views and the main
// frame, the instrument procedures, the device settings the dialog bar applies, the secondary views and the
// dialogs of the skeleton's own commands. main() and each test fixture start their program with them.
#include "ProgramParts.h"

// `parts` with the rooms added.
ProgramParts WithProgramRooms(ProgramParts parts = {});
