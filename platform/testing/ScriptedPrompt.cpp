/*
 * Plays a script of prompts against the code under test. The Expect calls append to one queue, and
 * each prompt shown is recorded and then compared with the front of that queue, so order counts
 * across all kinds. A match is consumed and gives its answer; a mismatch leaves the queue alone
 * and fails the test. One mutex guards the script and the record, and failures are reported after
 * it is released.
 */
#include "ScriptedPrompt.h"

#include <gtest/gtest.h>

namespace plat::testing {

namespace {

const char* KindName(PromptRecord::Kind kind) {
    switch (kind) {
        case PromptRecord::Kind::Message:
            return "message box";
        case PromptRecord::Kind::File:
            return "file chooser";
        case PromptRecord::Kind::Value:
            return "value prompt";
        case PromptRecord::Kind::TraceFiles:
            return "trace-open dialog";
        case PromptRecord::Kind::Folder:
            return "folder picker";
    }
    return "prompt";
}

// Reported outside the lock: a failure report must not wait on a prompt of another thread.
void ReportUnexpected(PromptRecord::Kind kind, const std::string& caption, const std::string& text,
                      const std::string& next) {
    ADD_FAILURE() << "unexpected " << KindName(kind) << ": caption \"" << caption << "\", text \"" << text
                  << "\""
                  << (next.empty() ? std::string(" (no prompt expected)") : " (expected " + next + ")");
}

}  // namespace

ScriptedPrompt::ScriptedPrompt() : previous_(SetPromptProvider(this)) {}

ScriptedPrompt::~ScriptedPrompt() {
    // The previous provider comes back first, so prompts no longer reach this object while the
    // leftovers are checked.
    SetPromptProvider(previous_);
    if (!::testing::Test::HasFatalFailure()) VerifyAllShown();
}

ScriptedPrompt& ScriptedPrompt::ExpectMessage(const std::string& textPart, int answer) {
    std::lock_guard lock(mutex_);
    expected_.push_back({PromptRecord::Kind::Message, textPart, answer, std::nullopt, std::nullopt});
    return *this;
}

ScriptedPrompt& ScriptedPrompt::ExpectFile(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    // IDOK only fills the field here: a file chooser answers with the text, and an empty optional
    // there stands for a cancelled dialog.
    expected_.push_back({PromptRecord::Kind::File, {}, IDOK, std::move(answer), std::nullopt});
    return *this;
}

ScriptedPrompt& ScriptedPrompt::ExpectValue(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    expected_.push_back({PromptRecord::Kind::Value, {}, IDOK, std::move(answer), std::nullopt});
    return *this;
}

ScriptedPrompt& ScriptedPrompt::ExpectTraceFiles(std::optional<TraceOpenResult> answer) {
    std::lock_guard lock(mutex_);
    // The trace result has a field of its own, so it is set by name after the other fields.
    Expectation e{PromptRecord::Kind::TraceFiles, {}, IDOK, std::nullopt, std::nullopt};
    e.traces = std::move(answer);
    expected_.push_back(std::move(e));
    return *this;
}

ScriptedPrompt& ScriptedPrompt::ExpectFolder(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    expected_.push_back({PromptRecord::Kind::Folder, {}, IDOK, std::move(answer), std::nullopt});
    return *this;
}

ScriptedPrompt& ScriptedPrompt::AnswerAllMessages(int answer) {
    std::lock_guard lock(mutex_);
    // Applies only to message boxes that the front of the queue does not match, so scripted
    // answers still win, whichever call came first.
    answerAll_ = answer;
    return *this;
}

size_t ScriptedPrompt::DropUnshown() {
    std::lock_guard lock(mutex_);
    const size_t left = expected_.size();
    // The destructor's check then finds an empty queue and reports nothing for these prompts.
    expected_.clear();
    return left;
}

void ScriptedPrompt::VerifyAllShown() {
    std::deque<Expectation> left;
    {
        std::lock_guard lock(mutex_);
        // Emptying the queue under the lock lets the failures be reported without it, and keeps
        // the destructor from reporting the same prompts again after an explicit call.
        left.swap(expected_);
    }
    for (const Expectation& e : left) {
        ADD_FAILURE() << "expected " << KindName(e.kind)
                      << (e.textPart.empty() ? std::string() : " with text containing \"" + e.textPart + "\"")
                      << " was not shown";
    }
}

// The caller must hold mutex_, which is not recursive. Only the front is compared: with a file
// chooser expected before a message "saved", a box saying "saved" finds no match and both
// expectations stay queued. An empty textPart matches, because an empty string is found in every
// text.
std::optional<ScriptedPrompt::Expectation> ScriptedPrompt::Take(PromptRecord::Kind kind,
                                                                const std::string& text) {
    if (expected_.empty()) return std::nullopt;
    const Expectation& front = expected_.front();
    if (front.kind != kind || text.find(front.textPart) == std::string::npos) return std::nullopt;
    // Copied before the pop, which destroys the element that front refers to.
    Expectation taken = front;
    expected_.pop_front();
    return taken;
}

int ScriptedPrompt::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    std::string next;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({PromptRecord::Kind::Message, caption, text, type});
        // The script goes before the general answer. With ExpectMessage("Save", IDNO) and
        // AnswerAllMessages(IDYES), the first "Save changes?" gets IDNO and the next one IDYES.
        if (auto e = Take(PromptRecord::Kind::Message, text)) return e->answer;
        if (answerAll_) return *answerAll_;
        if (!expected_.empty()) {
            const Expectation& f = expected_.front();
            // The description is built while the lock still protects the front; the report below
            // uses this copy.
            next = std::string(KindName(f.kind)) + (f.textPart.empty() ? "" : " \"" + f.textPart + "\"");
        }
    }
    ReportUnexpected(PromptRecord::Kind::Message, caption, text, next);
    return SafeAnswer(type);
}

std::optional<std::string> ScriptedPrompt::ChooseFile(const FileDialogRequest& request) {
    std::string next;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({PromptRecord::Kind::File, request.title, request.filter, 0});
        // Two optionals are in play: e says whether the prompt was expected, and e->text may
        // itself be empty, which returns a scripted cancel without a failure.
        if (auto e = Take(PromptRecord::Kind::File, request.filter)) return e->text;
        if (!expected_.empty()) next = KindName(expected_.front().kind);
    }
    ReportUnexpected(PromptRecord::Kind::File, request.title, request.filter, next);
    return std::nullopt;
}

std::optional<TraceOpenResult> ScriptedPrompt::ChooseTraceFiles(const TraceOpenRequest& request) {
    std::string next;
    {
        std::lock_guard lock(mutex_);
        // Kept before matching, so a test can inspect the request even when the dialog was
        // unexpected.
        lastTraceOpen_ = request;
        seen_.push_back({PromptRecord::Kind::TraceFiles, request.files.title, request.files.filter, 0});
        if (auto e = Take(PromptRecord::Kind::TraceFiles, request.files.filter)) return e->traces;
        if (!expected_.empty()) next = KindName(expected_.front().kind);
    }
    ReportUnexpected(PromptRecord::Kind::TraceFiles, request.files.title, request.files.filter, next);
    return std::nullopt;
}

TraceOpenRequest ScriptedPrompt::LastTraceOpenRequest() const {
    std::lock_guard lock(mutex_);
    return lastTraceOpen_;
}

std::optional<std::string> ScriptedPrompt::ChooseFolder(const FolderRequest& request) {
    std::string next;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({PromptRecord::Kind::Folder, "Select Folder", request.initialFolder, 0});
        // Folder expectations carry no text part, so an empty text is enough and only the kind and
        // the order decide.
        if (auto e = Take(PromptRecord::Kind::Folder, {})) return e->text;
        if (!expected_.empty()) next = KindName(expected_.front().kind);
    }
    ReportUnexpected(PromptRecord::Kind::Folder, "Select Folder", request.initialFolder, next);
    return std::nullopt;
}

std::optional<std::string> ScriptedPrompt::PromptValue(const ValueRequest& request) {
    std::string next;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({PromptRecord::Kind::Value, request.caption, request.label, 0});
        if (auto e = Take(PromptRecord::Kind::Value, request.label)) return e->text;
        if (!expected_.empty()) next = KindName(expected_.front().kind);
    }
    ReportUnexpected(PromptRecord::Kind::Value, request.caption, request.label, next);
    return std::nullopt;
}

void ScriptedPrompt::Beep(UINT type) {
    (void)type;
    // The counter is atomic, so it needs no lock.
    ++beeps_;
}

}  // namespace plat::testing
