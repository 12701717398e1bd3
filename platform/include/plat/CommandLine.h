#pragma once
// The command line every program of the suite answers the same way.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// "--help" prints `usage` on standard output, "--version" "<program> <version>"; both end the program with 0
// before anything starts. An option the program does not know, or more than `maxOperands` operands, is said
// on standard error with a pointer to --help and ends it with 2, so a typing slip is never taken for a file.
// "--" ends the options. Otherwise nothing is returned and `operands` holds the operands in order.
// `passedOn` names the options another part of the program takes from the same command line (the toolkit's,
// "-platform offscreen"): they and their values are left to it, neither refused nor taken for operands.
struct PassedOnOption {
    const char* name;  // with its dash: "-platform"
    bool takesValue;   // the next argument, or "=value" joined to the name
};
std::optional<int> AnswerCommandLine(int argc, char** argv, const char* program, const char* usage,
                                     size_t maxOperands, std::vector<std::string>& operands,
                                     const std::vector<PassedOnOption>& passedOn = {});

}  // namespace plat
