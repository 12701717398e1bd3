/*
 * Decides whether a file named in a field may be replaced without asking: only when it resolves to
 * the same path as the chosen name.
 */
#include "plat/ChosenName.h"

#include "plat/Paths.h"

namespace plat {

WhenThere ChosenName::When(const std::string& field) const {
    if (chosen_.empty() || field.empty()) return WhenThere::Ask;
    return ResolvePath(field) == ResolvePath(chosen_) ? WhenThere::Replace : WhenThere::Ask;
}

bool ChosenName::MayReplaceNow(const std::string& field, const std::string& caption) const {
    if (field.empty() || When(field) == WhenThere::Replace) return true;
    const std::string path = ResolvePath(field);
    // The prompt appears only where a file would be lost.
    return !FileExists(path) || AskToReplace(path, caption);
}

}  // namespace plat
