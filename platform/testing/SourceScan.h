#pragma once
// The walk the source scans share: every source file of the tree outside the tests and the build, read whole,
// and its text with the comments taken out, so that a scan matches code only.
#include <functional>
#include <string>

namespace plat::testing {

// The text without comments and preprocessor lines; string and character literals stay, since a mode is one.
std::string WithoutComments(const std::string& text);

// Calls `visit` with each source (.cpp, .h, .hpp, .cc) below `root` that is no test, fuzz target, benchmark
// or build output, its path relative to the root ('/'-separated) and its text; gives the number visited.
int ForEachSource(const std::string& root,
                  const std::function<void(const std::string& relative, const std::string& text)>& visit);

}  // namespace plat::testing
