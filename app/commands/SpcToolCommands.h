#pragma once
// The spectrum view's SPC file tools on its menu: the integrity check, the ASCII conversion, the file-set
// tools, the spreadsheet builder, and the trace header display.
#include <optional>
#include <string>
#include <vector>

class CLumo32View;

// The trace-open dialog as the SPC tools run it: several files, filter and title of the tool. The chosen
// paths in the order the tools take them (the first-listed one last); nothing when cancelled, which the
// status bar says under the tool's name.
std::optional<std::vector<std::string>> SelectSpcToolFiles(CLumo32View& view, const char* filter,
                                                           const char* tool);

// Puts the tool commands into the view's command map.
void AddSpcToolCommands(CLumo32View& view);
