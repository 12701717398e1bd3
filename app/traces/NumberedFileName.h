#pragma once
// Numbered file names: the run name.000, name001, name000001 ... that tests, logs and the file-set tools
// step through.
#include <string>

// Steps the number at the end of the file name (none counts as 0, printed in six digits; a field of two to
// five digits keeps its width). -2 for an empty path; 0 when no file of the new name exists; -1 when one does.
int MakeNumberedFileName(std::string& path);

// The name after `path` in a trace log: the number at the end of the name plus one, always six digits.
std::string NextLogFileName(const std::string& path);

// True when the path's extension is "spc" in any case.
bool IsSpcPath(const std::string& path);
