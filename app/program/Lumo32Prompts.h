#pragma once
// The program's prompt provider: the Qt dialogs of the framework, with the program's own trace-open dialog
// (graph-file traces and preview) in place of a plain multi-select file dialog.
#include "ui/QtPrompt.h"

class CLumo32Prompts : public ui::QtPromptProvider {
  protected:
    std::optional<plat::TraceOpenResult> ShowTraceOpenDialog(const plat::TraceOpenRequest& request) override;
};

// Installs the provider for the life of the object.
class ScopedLumo32Prompts {
  public:
    ScopedLumo32Prompts() : previous_(plat::SetPromptProvider(&provider_)) {}
    ~ScopedLumo32Prompts() { plat::SetPromptProvider(previous_); }
    ScopedLumo32Prompts(const ScopedLumo32Prompts&) = delete;
    ScopedLumo32Prompts& operator=(const ScopedLumo32Prompts&) = delete;

  private:
    CLumo32Prompts provider_;
    plat::PromptProvider* previous_;
};
