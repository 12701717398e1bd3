#pragma once
// The command-line options Qt takes from a program's command line ("-platform offscreen", "-style fusion"):
// the suite's command-line answer leaves them to QApplication instead of refusing them.
#include <vector>

#include "plat/CommandLine.h"

namespace ui {

const std::vector<plat::PassedOnOption>& ToolkitOptions();

}  // namespace ui
