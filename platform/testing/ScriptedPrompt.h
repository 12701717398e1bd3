#pragma once
// A prompt provider for tests: answers the prompts a test expects, in order, records every prompt, and
// fails the test on a prompt it did not expect. Installed for the lifetime of the object.
//
// Prompts may come from worker threads: every call is serialised. An unexpected prompt is reported with its
// caption and text and answered as the default provider would (SafeAnswer / cancelled). The destructor
// restores the previous provider and checks that every expected prompt was shown, so a test that forgets
// VerifyAllShown still catches a prompt that never came; it skips that check when the test has already
// failed fatally, where the leftovers would only repeat the first failure.
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plat/Prompt.h"

namespace plat::testing {

struct PromptRecord {
    enum class Kind { Message, File, Value, TraceFiles, Folder } kind = Kind::Message;
    std::string caption;  // message caption / file dialog title / value caption
    std::string text;     // message text / file filter / value label
    UINT type = 0;        // message box flags
};

class ScriptedPrompt : public PromptProvider {
public:
    ScriptedPrompt();
    ~ScriptedPrompt() override;
    ScriptedPrompt(const ScriptedPrompt&) = delete;
    ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;

    // Expect a message box whose text contains `textPart` (empty = any) and answer it.
    ScriptedPrompt& ExpectMessage(const std::string& textPart, int answer = IDOK);
    // Expect a file chooser and answer it (nothing = cancelled).
    ScriptedPrompt& ExpectFile(std::optional<std::string> answer);
    ScriptedPrompt& ExpectValue(std::optional<std::string> answer);
    // Expect the trace-open dialog (nothing = cancelled) and the folder picker.
    ScriptedPrompt& ExpectTraceFiles(std::optional<TraceOpenResult> answer);
    ScriptedPrompt& ExpectFolder(std::optional<std::string> answer);
    // Answer every further message box with `answer` instead of failing.
    ScriptedPrompt& AnswerAllMessages(int answer);

    // Read it once the prompting threads are done.
    const std::vector<PromptRecord>& Seen() const { return seen_; }
    // Fails the test when expected prompts were not shown.
    void VerifyAllShown();
    // Forgets the expected prompts not shown (a command that ended before them, as it may); how many.
    size_t DropUnshown();
    int Beeps() const { return beeps_; }

    int MessageBox(const std::string& text, const std::string& caption, UINT type) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    std::optional<std::string> PromptValue(const ValueRequest& request) override;
    std::optional<TraceOpenResult> ChooseTraceFiles(const TraceOpenRequest& request) override;
    std::optional<std::string> ChooseFolder(const FolderRequest& request) override;
    // The last trace-open request seen.
    TraceOpenRequest LastTraceOpenRequest() const;
    void Beep(UINT type) override;

private:
    struct Expectation {
        PromptRecord::Kind kind;
        std::string textPart;
        int answer = IDOK;
        std::optional<std::string> text;
        std::optional<TraceOpenResult> traces;
    };
    // Takes the front expectation when it matches; otherwise nothing.
    std::optional<Expectation> Take(PromptRecord::Kind kind, const std::string& text);

    mutable std::mutex mutex_;
    std::deque<Expectation> expected_;
    std::vector<PromptRecord> seen_;
    std::optional<int> answerAll_;
    TraceOpenRequest lastTraceOpen_;
    std::atomic<int> beeps_ = 0;
    PromptProvider* previous_ = nullptr;
};

}  // namespace plat::testing
