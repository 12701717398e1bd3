#pragma once
// Whether the name in a dialog's file-name field was chosen with its Browse button or typed. A save file
// dialog asks before it returns the name of an existing file, so a save to the chosen name does not ask
// again; a typed name, or one edited after Browse, is asked about before its file is replaced.
#include <string>

#include "plat/SavePlan.h"

namespace plat {

class ChosenName {
  public:
    // The name a file dialog returned (it asked about the file already).
    void Chose(const std::string& name) { chosen_ = name; }

    // What a save to the name the field holds at OK does with a file already there: Replace while it is the
    // chosen name (as the path it resolves to, so typing the same name back is the same choice), else Ask.
    WhenThere When(const std::string& field) const;

    // For a file written later by one who cannot ask (a driver, at the end of a run): asks now when the
    // field's name was typed and its file exists. True when the name may be used; false when the user said
    // No.
    bool MayReplaceNow(const std::string& field, const std::string& caption) const;

  private:
    std::string chosen_;
};

}  // namespace plat
