#pragma once
// The prompt provider of the Qt programs: message boxes, file choosers and value prompts as real dialogs,
// always shown on the user-interface thread (a worker thread's prompt waits there for its answer).
#include <string>

#include "plat/Prompt.h"

class QWidget;

namespace ui {

class QtPromptProvider : public plat::PromptProvider {
  public:
    int MessageBox(const std::string& text, const std::string& caption, plat::UINT type) override;
    std::optional<std::string> ChooseFile(const plat::FileDialogRequest& request) override;
    std::optional<std::string> PromptValue(const plat::ValueRequest& request) override;
    std::optional<plat::TraceOpenResult> ChooseTraceFiles(const plat::TraceOpenRequest& request) override;
    std::optional<std::string> ChooseFolder(const plat::FolderRequest& request) override;
    void Beep(plat::UINT type) override;

  protected:
    // The trace-open dialog as shown; a program with its own panel (preview, graph-file traces) overrides it.
    virtual std::optional<plat::TraceOpenResult> ShowTraceOpenDialog(const plat::TraceOpenRequest& request);

  private:
    static int ShowMessageBox(const std::string& text, const std::string& caption, plat::UINT type);
    static std::optional<std::string> ShowFileDialog(const plat::FileDialogRequest& request);
    static std::optional<std::string> ShowValuePrompt(const plat::ValueRequest& request);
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
