#pragma once
// Prompts during a fuzz run are answered at once and silently: yes or no as the target chooses (usually by
// an input byte), no file chosen, no value typed.
#include <optional>
#include <string>

#include "plat/Prompt.h"

namespace plat::testing {

class FuzzPrompts : public plat::PromptProvider {
  public:
    FuzzPrompts() { plat::SetPromptProvider(this); }
    ~FuzzPrompts() override { plat::SetPromptProvider(nullptr); }
    int answer = plat::IDYES;
    int MessageBox(const std::string&, const std::string&, plat::UINT) override { return answer; }
    std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }
};

}  // namespace plat::testing
