#pragma once
// Facts about this machine and build that the data-file headers record.
#include <string>

namespace plat {

std::string ComputerName();
std::string UserName();
// The build's version as the version resource showed it: "%d,%d,%d,%d".
std::string VersionText();

}  // namespace plat
