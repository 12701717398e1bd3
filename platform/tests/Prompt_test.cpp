/*
 * Checks how message boxes, choosers and value prompts are routed to an installed provider, and
 * what is answered when there is none. The provider is global to the process, while a prompt fence
 * belongs to one thread, so tests must put the former provider back before their own goes out of
 * scope. The scripted provider does this by its lifetime: it installs itself when made, answers
 * from a queue of expectations and reports leftovers. Failures it is meant to raise are caught
 * with the gtest-spi macros, which pass only when exactly one failure with the given text occurs.
 */
#include "plat/Prompt.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "ScriptedPrompt.h"

namespace plat {
namespace {

using testing::PromptRecord;
using testing::ScriptedPrompt;

// The filter may be left out, as several tests look only at the title.
FileDialogRequest FileRequest(const std::string& title, const std::string& filter = {}) {
    FileDialogRequest r;
    r.title = title;
    r.filter = filter;
    return r;
}

ValueRequest ValuePrompt(const std::string& caption, const std::string& label = {}) {
    ValueRequest r;
    r.caption = caption;
    r.label = label;
    return r;
}

// The answer follows from the set of buttons alone. Icon, modality and default-button flags are
// ignored, so MB_YESNO gives IDNO even where the first button is marked as the default.
TEST(SafeAnswer, TakesTheAnswerThatChangesNothing) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR | MB_TASKMODAL, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_YESNO | MB_DEFBUTTON1 | MB_ICONWARNING, IDNO},
        {MB_RETRYCANCEL, IDCANCEL},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeAnswer(c.type), c.answer) << "type 0x" << std::hex << c.type;
}

// A thread that holds a lock a prompt may wait for sets a fence: each of its prompts, of every kind, is shown
// with the fence open; another thread's prompts are not.
TEST(PromptFence, EveryPromptOfTheFencedThreadIsShownWithTheFenceOpen) {
    // One object plays both provider and fence, so a single list shows the order in which the
    // fence and the prompts were called.
    struct Journal : PromptProvider, PromptFence {
        // The comma operator records the call first and then yields the answer; the other
        // overrides work the same way.
        int MessageBox(const std::string&, const std::string&, UINT) override { return Note("prompt"), IDOK; }
        std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return Note("prompt"), "f"; }
        std::optional<std::string> PromptValue(const ValueRequest&) override { return Note("prompt"), "1"; }
        std::optional<TraceOpenResult> ChooseTraceFiles(const TraceOpenRequest&) override {
            return Note("prompt"), std::nullopt;
        }
        std::optional<std::string> ChooseFolder(const FolderRequest&) override { return Note("prompt"), "d"; }
        void Open() override { Note("open"); }
        void Close() override { Note("close"); }
        void Note(const char* what) {
            // The journal is also called from a second thread further down.
            std::lock_guard lock(mutex);
            seen.push_back(what);
        }
        std::mutex mutex;
        std::vector<std::string> seen;
    } journal;
    PromptProvider* previous = SetPromptProvider(&journal);
    // The setter returns the fence that was set before, so null here shows that this thread had
    // none.
    ASSERT_EQ(SetThreadPromptFence(&journal), nullptr);
    EXPECT_EQ(MessageBox("text", "caption", MB_OK), IDOK);
    EXPECT_EQ(Prompts().ChooseFile(FileRequest("Open")), "f");
    EXPECT_EQ(Prompts().PromptValue(ValuePrompt("Value")), "1");
    EXPECT_FALSE(Prompts().ChooseTraceFiles({}));
    EXPECT_EQ(Prompts().ChooseFolder({}), "d");
    std::vector<std::string> expected;
    // Five kinds of prompt were shown, each leaving three entries, so 15 are expected in this
    // order.
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {"open", "prompt", "close"});
    EXPECT_EQ(journal.seen, expected);

    journal.seen.clear();
    // This thread has set no fence of its own, so only the prompt itself is recorded, though the
    // provider is shared.
    std::thread other([] { MessageBox("text", "caption", MB_OK); });
    other.join();
    EXPECT_EQ(journal.seen, std::vector<std::string>{"prompt"});

    EXPECT_EQ(SetThreadPromptFence(nullptr), &journal);
    journal.seen.clear();
    MessageBox("text", "caption", MB_OK);
    EXPECT_EQ(journal.seen, std::vector<std::string>{"prompt"});
    // The journal is a local object, so the global pointer to it must be replaced before the test
    // returns.
    SetPromptProvider(previous);
}

TEST(DefaultPrompt, LogsAndTakesTheSafeAnswer) {
    // Installing null selects the built-in behaviour. The former value is checked too, because a
    // provider left over from another test would mean a missing restore.
    ASSERT_EQ(SetPromptProvider(nullptr), nullptr) << "a provider was left installed";
    ::testing::internal::CaptureStderr();
    int answer = MessageBox("Overwrite the file?", "Save Setup", MB_YESNO);
    auto file = Prompts().ChooseFile(FileRequest("Open Setup", "Setup Files (*.stp)|*.stp||"));
    auto value = Prompts().PromptValue(ValuePrompt("Integration", "Time [ms]"));
    MessageBeep(MB_OK);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDNO);
    EXPECT_FALSE(file);
    EXPECT_FALSE(value);
    EXPECT_NE(log.find("Save Setup"), std::string::npos) << log;
    EXPECT_NE(log.find("Overwrite the file?"), std::string::npos) << log;
    EXPECT_NE(log.find("Open Setup"), std::string::npos) << log;
    EXPECT_NE(log.find("Time [ms]"), std::string::npos) << log;
}

// An expected message matches by a part of its text: "not found" accepts "Setup file not found.
// Create it?". The calls must come in the order in which they were scripted.
TEST(ScriptedPrompt, AnswersExpectedPromptsInOrderAndRecordsThem) {
    ScriptedPrompt prompt;
    prompt.ExpectMessage("not found", IDYES)
        .ExpectFile("/tmp/a.stp")
        .ExpectValue("42")
        .ExpectFile(std::nullopt);

    EXPECT_EQ(MessageBox("Setup file not found. Create it?", "Open", MB_YESNO), IDYES);
    EXPECT_EQ(Prompts().ChooseFile(FileRequest("Open Setup", "*.stp")), "/tmp/a.stp");
    EXPECT_EQ(Prompts().PromptValue(ValuePrompt("Pixels", "Count")), "42");
    EXPECT_EQ(Prompts().ChooseFile(FileRequest("Save As")), std::nullopt);
    MessageBeep(MB_ICONERROR);
    prompt.VerifyAllShown();

    // Five calls were made but four are recorded, since a beep is only counted.
    ASSERT_EQ(prompt.Seen().size(), 4u);
    EXPECT_EQ(prompt.Seen()[0].kind, PromptRecord::Kind::Message);
    EXPECT_EQ(prompt.Seen()[0].caption, "Open");
    EXPECT_EQ(prompt.Seen()[0].type, MB_YESNO);
    EXPECT_EQ(prompt.Seen()[1].kind, PromptRecord::Kind::File);
    EXPECT_EQ(prompt.Seen()[1].caption, "Open Setup");
    // The record has one text field for the different kinds: a file chooser puts its filter there,
    // a value prompt its label.
    EXPECT_EQ(prompt.Seen()[1].text, "*.stp");
    EXPECT_EQ(prompt.Seen()[2].kind, PromptRecord::Kind::Value);
    EXPECT_EQ(prompt.Seen()[2].text, "Count");
    EXPECT_EQ(prompt.Beeps(), 1);
}

// Providers nest like scopes. The end of the inner one must bring back the outer one, not the
// built-in default.
TEST(ScriptedPrompt, InstallsItselfAndRestoresThePreviousProvider) {
    ScriptedPrompt outer;
    {
        ScriptedPrompt inner;
        EXPECT_EQ(&Prompts(), &inner);
    }
    EXPECT_EQ(&Prompts(), &outer);
}

TEST(ScriptedPrompt, UnexpectedPromptFailsWithCaptionAndTextAndTakesTheSafeAnswer) {
    ScriptedPrompt prompt;
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = MessageBox("Lamp is off", "Reference", MB_OKCANCEL), "Lamp is off");
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_NONFATAL_FAILURE(MessageBox("text", "The Caption", MB_OK), "The Caption");
    // Starts with a value so that the check below proves the chooser returned an empty answer.
    std::optional<std::string> file = "x";
    EXPECT_NONFATAL_FAILURE(file = Prompts().ChooseFile(FileRequest("Open")), "unexpected file chooser");
    EXPECT_FALSE(file);
    // Prompts that were not expected are recorded as well.
    EXPECT_EQ(prompt.Seen().size(), 3u);
}

// A mismatch raises a failure but does not use up the expectation, whether the text differs or the
// prompt is of another kind.
TEST(ScriptedPrompt, PromptThatDoesNotMatchTheNextExpectationFails) {
    ScriptedPrompt prompt;
    prompt.ExpectMessage("saturated");
    EXPECT_NONFATAL_FAILURE(MessageBox("Device not found", "Init", MB_OK), "saturated");
    EXPECT_NONFATAL_FAILURE(Prompts().PromptValue(ValuePrompt("Gain")), "unexpected value prompt");
    // The expectation is still there for the prompt it was meant for.
    EXPECT_EQ(MessageBox("Detector saturated", "Scan", MB_OK), IDOK);
}

// In the first block both the explicit check and the destructor run, yet the macro accepts only
// one failure, so leftovers already reported must not be reported again. The second block leaves
// the report to the destructor.
TEST(ScriptedPrompt, LeftoverExpectationsFailVerifyAndTheDestructor) {
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompt prompt;
            prompt.ExpectMessage("never shown");
            prompt.VerifyAllShown();
        },
        "never shown");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompt prompt;
            prompt.ExpectValue("1");
        },
        "expected value prompt");
}

TEST(ScriptedPrompt, AnswerAllMessagesCoversUnscriptedMessagesButNotFileChoosers) {
    ScriptedPrompt prompt;
    // The scripted answer is used before the general one: "first" gets IDOK, and later messages
    // fall back to IDRETRY.
    prompt.AnswerAllMessages(IDRETRY).ExpectMessage("first", IDOK);
    EXPECT_EQ(MessageBox("first", "", MB_RETRYCANCEL), IDOK);
    EXPECT_EQ(MessageBox("second", "", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBox("third", "", MB_RETRYCANCEL), IDRETRY);
    EXPECT_NONFATAL_FAILURE(Prompts().ChooseFile(FileRequest("")), "unexpected file chooser");
}

TEST(ScriptedPrompt, PromptsFromWorkerThreadsAreAllAnsweredAndRecorded) {
    constexpr int kThreads = 4;
    constexpr int kPrompts = 100;
    ScriptedPrompt prompt;
    prompt.AnswerAllMessages(IDYES);
    // The 400 expectations are identical because the order in which the threads take them is not
    // fixed. Messages arriving while a value is next in the queue are covered by the general
    // answer.
    for (int i = 0; i < kThreads * kPrompts; ++i) prompt.ExpectValue("v");
    std::vector<std::thread> threads;
    std::atomic<int> yes = 0, values = 0;
    for (int t = 0; t < kThreads; ++t) {
        // Capturing by reference works because the threads are joined before the captured locals
        // go away.
        threads.emplace_back([&] {
            for (int i = 0; i < kPrompts; ++i) {
                if (MessageBox("worker", "calibration", MB_YESNO) == IDYES) ++yes;
                if (Prompts().PromptValue(ValuePrompt("c")) == "v") ++values;
                MessageBeep(MB_OK);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(yes, kThreads * kPrompts);
    EXPECT_EQ(values, kThreads * kPrompts);
    // Each thread shows 100 messages and 100 value prompts, so 4 threads leave 800 records.
    EXPECT_EQ(prompt.Seen().size(), 2u * kThreads * kPrompts);
    EXPECT_EQ(prompt.Beeps(), kThreads * kPrompts);
}

TEST(ScriptedPrompt, UnexpectedPromptOnAWorkerThreadFailsTheTest) {
    ScriptedPrompt prompt;
    // The ordinary macro catches failures of the calling thread only. The join is part of the
    // statement, so the worker's failure arrives while failures are still being caught.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        std::thread([] { MessageBox("from a worker", "Auto-calibration", MB_OK); }).join(), "from a worker");
}

}  // namespace
}  // namespace plat
