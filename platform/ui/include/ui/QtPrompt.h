#pragma once
// The prompt provider of the Qt programs: message boxes, file choosers and value prompts as real dialogs.
#include <string>

#include "plat/Prompt.h"

class QWidget;

namespace ui {

class QtPromptProvider : public plat::PromptProvider {
public:
    int MessageBox(const std::string& text, const std::string& caption, plat::UINT type) override;
    std::optional<std::string> ChooseFile(const plat::FileDialogRequest& request) override;
    std::optional<std::string> PromptValue(const plat::ValueRequest& request) override;
    void Beep(plat::UINT type) override;
};

// Installs the provider for the life of the object.
class ScopedQtPrompts {
public:
    ScopedQtPrompts() : previous_(plat::SetPromptProvider(&provider_)) {}
    ~ScopedQtPrompts() { plat::SetPromptProvider(previous_); }
    ScopedQtPrompts(const ScopedQtPrompts&) = delete;
    ScopedQtPrompts& operator=(const ScopedQtPrompts&) = delete;

private:
    QtPromptProvider provider_;
    plat::PromptProvider* previous_;
};

// "Configuration (*.txt)|*.txt|All Files (*.*)|*.*||" -> "Configuration (*.[tT][xX][tT]);;All Files (*)":
// Qt takes the patterns from the parentheses; the original's patterns match without regard to case and
// "*.*" matches every file.
std::string ConvertFileFilter(const std::string& filter);

// Message-box texts use "\r\n" line ends; Qt wants "\n".
std::string PromptText(const std::string& text);

}  // namespace ui
