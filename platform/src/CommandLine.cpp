/*
 * Sorts a program's arguments into operands for the caller, options listed in passedOn, which are
 * stepped over, and requests for help or version, which are answered here. An empty result means
 * carry on; a number is the exit status, 0 after an answer and 2 after a refusal. The first answer
 * or refusal ends the scan.
 */
#include "plat/CommandLine.h"

#include <algorithm>
#include <cstdio>

#include "plat/Host.h"

namespace plat {

namespace {

int Refuse(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, what.c_str(), program);
    return 2;
}

// The option of `passedOn` that `argument` is (by name, or with "=value" joined), if any.
const PassedOnOption* PassedOn(const std::string& argument, const std::vector<PassedOnOption>& passedOn) {
    for (const PassedOnOption& option : passedOn) {
        const std::string name = option.name;
        // For a valued option "--size", "--size=3" matches and "--sizes" does not.
        if (argument == name || (option.takesValue && argument.rfind(name + "=", 0) == 0)) return &option;
    }
    return nullptr;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, char** argv, const char* program, const char* usage,
                                     size_t maxOperands, std::vector<std::string>& operands,
                                     const std::vector<PassedOnOption>& passedOn) {
    operands.clear();
    // Turned off by "--", after which even "--help" is an operand.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Looked up first, so a listed option takes precedence over the built-in ones.
        if (const PassedOnOption* option = options ? PassedOn(argument, passedOn) : nullptr) {
            if (option->takesValue && argument == option->name) {
                // The separate form takes the next argument as its value, whatever it looks like.
                if (i + 1 >= argc) return Refuse(program, "option '" + argument + "' needs a value");
                ++i;
            }
        } else if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "--help" || argument == "-h")) {
            std::fputs(usage, stdout);
            return 0;
        } else if (options && argument == "--version") {
            std::string version = VersionText();
            std::replace(version.begin(), version.end(), ',', '.');
            std::printf("%s %s\n", program, version.c_str());
            return 0;
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            return Refuse(program, "unknown option '" + argument + "'");
        } else {
            // A lone "-" also lands here.
            operands.push_back(argument);
        }
    }
    // Counted after the loop, so a help request still gets its answer among too many operands.
    if (operands.size() > maxOperands)
        return Refuse(program, "too many arguments, from '" + operands[maxOperands] + "' on");
    return std::nullopt;
}

}  // namespace plat
