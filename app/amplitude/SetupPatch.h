#pragma once
// "Patch Setup File...": shows the timing and offset constants of a setup file and writes the corrected set.
#include <string>

// The command: asks for the setup file, shows its values, writes on YES (all, OffsetVoltage too) or NO (all
// but OffsetVoltage); CANCEL or no file writes nothing. Returns the message-box answer (IDCANCEL when no
// file).
int PatchSetupFile();
// The same on a known file.
int PatchSetupFile(const std::string& path);
