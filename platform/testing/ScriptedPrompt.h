#pragma once
// A prompt provider for tests: answers the prompts a test expects, in order, records every prompt, and
// fails the test on a prompt it did not expect. Installed for the lifetime of the object.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "plat/Prompt.h"

namespace plat::testing {

struct PromptRecord {
    enum class Kind { Message, File, Value } kind = Kind::Message;
    std::string caption;  // message caption / file dialog title / value caption
    std::string text;     // message text / file filter / value label
    UINT type = 0;        // message box flags
};

class ScriptedPrompt : public PromptProvider {
public:
    ScriptedPrompt();
    ~ScriptedPrompt() override;

    // Expect a message box whose text contains `textPart` (empty = any) and answer it.
    ScriptedPrompt& ExpectMessage(const std::string& textPart, int answer = IDOK);
    // Expect a file chooser and answer it (nothing = cancelled).
    ScriptedPrompt& ExpectFile(std::optional<std::string> answer);
    ScriptedPrompt& ExpectValue(std::optional<std::string> answer);
    // Answer every further message box with `answer` instead of failing.
    ScriptedPrompt& AnswerAllMessages(int answer);

    const std::vector<PromptRecord>& Seen() const { return seen_; }
    // Fails the test when expected prompts were not shown.
    void VerifyAllShown();
    int Beeps() const { return beeps_; }

    int MessageBox(const std::string& text, const std::string& caption, UINT type) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    std::optional<std::string> PromptValue(const ValueRequest& request) override;
    void Beep(UINT type) override;

private:
    struct Expectation {
        PromptRecord::Kind kind;
        std::string textPart;
        int answer = IDOK;
        std::optional<std::string> text;
    };
    std::deque<Expectation> expected_;
    std::vector<PromptRecord> seen_;
    std::optional<int> answerAll_;
    int beeps_ = 0;
    PromptProvider* previous_ = nullptr;
};

}  // namespace plat::testing
