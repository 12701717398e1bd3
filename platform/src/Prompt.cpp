/*
 * Routes prompts to a replaceable provider, with a default that logs to stderr and answers without
 * a user. Prompts() hands out the installed provider or, while the calling thread has a fence set,
 * a thread-local wrapper that opens the fence, asks the installed provider and closes the fence
 * again. The provider is one process-wide atomic pointer, whereas the fence is kept per thread, so
 * a fence set on one thread leaves the others alone.
 */
#include "plat/Prompt.h"

#include <atomic>
#include <cstdio>

namespace plat {

namespace {

// With no dialogs to show, a library logs what it would have asked and goes on with the answer that
// changes nothing.
class LoggingPromptProvider : public PromptProvider {
  public:
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override {
        int answer = SafeAnswer(type);
        Log("message [" + caption + "] " + text + " -> " + std::to_string(answer));
        return answer;
    }
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        Log("file chooser [" + request.title + "] " + request.filter + " -> cancelled");
        return std::nullopt;
    }
    std::optional<std::string> PromptValue(const ValueRequest& request) override {
        Log("value [" + request.caption + "] " + request.label + " -> cancelled");
        return std::nullopt;
    }

  private:
    static void Log(const std::string& line) {
        // One write per prompt, so prompts from several threads do not interleave.
        std::string out = "lumo prompt: " + line + "\n";
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
};

LoggingPromptProvider& DefaultProvider() {
    static LoggingPromptProvider provider;
    return provider;
}

// Null stands for the default provider. The pointer is not owned: nothing here deletes it, so
// whoever installs a provider must keep it alive while prompts can still reach it.
std::atomic<PromptProvider*> installed{nullptr};

PromptProvider& Installed() {
    PromptProvider* provider = installed.load(std::memory_order_acquire);
    return provider ? *provider : DefaultProvider();
}

thread_local PromptFence* threadFence = nullptr;

// Shows a prompt with the calling thread's fence open.
template <typename Show>
auto Through(Show&& show) {
    PromptFence* fence = threadFence;
    if (!fence) return show();
    // The prompt runs without the fence: what it calls back on this thread may set its own.
    threadFence = nullptr;
    fence->Open();
    // The destructor runs after show() has produced its result, and also when show() throws, so
    // the fence is closed and put back either way.
    struct Restore {
        PromptFence* fence;
        ~Restore() {
            fence->Close();
            threadFence = fence;
        }
    } restore{fence};
    return show();
}

// The provider in force, each prompt shown with the calling thread's fence open.
class FencedProvider : public PromptProvider {
public:
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override {
        return Through([&] { return Installed().MessageBox(text, caption, type); });
    }
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        return Through([&] { return Installed().ChooseFile(request); });
    }
    std::optional<std::string> PromptValue(const ValueRequest& request) override {
        return Through([&] { return Installed().PromptValue(request); });
    }
    std::optional<TraceOpenResult> ChooseTraceFiles(const TraceOpenRequest& request) override {
        return Through([&] { return Installed().ChooseTraceFiles(request); });
    }
    std::optional<std::string> ChooseFolder(const FolderRequest& request) override {
        return Through([&] { return Installed().ChooseFolder(request); });
    }
    // Goes straight through: the fence is not opened for a beep.
    void Beep(UINT type) override { Installed().Beep(type); }
};

}  // namespace

// Returns the fence it replaces so that callers can nest: set a new one, then pass the old one
// back when done. Null removes the fence.
PromptFence* SetThreadPromptFence(PromptFence* fence) {
    PromptFence* previous = threadFence;
    threadFence = fence;
    return previous;
}

std::optional<TraceOpenResult> PromptProvider::ChooseTraceFiles(const TraceOpenRequest& request) {
    std::string out = "lumo prompt: trace files [" + request.files.title + "] -> cancelled\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    return std::nullopt;
}

std::optional<std::string> PromptProvider::ChooseFolder(const FolderRequest& request) {
    std::string out = "lumo prompt: folder [" + request.initialFolder + "] -> cancelled\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    return std::nullopt;
}

PromptProvider& Prompts() {
    if (!threadFence) return Installed();
    // The wrapper holds no provider of its own but looks it up at each prompt, so one swapped in
    // later takes effect through a reference already held. That reference must not outlive the
    // thread.
    thread_local FencedProvider fenced;
    return fenced;
}

PromptProvider* SetPromptProvider(PromptProvider* provider) {
    return installed.exchange(provider, std::memory_order_acq_rel);
}

// Icon and default-button bits are masked off first: MB_YESNO | MB_ICONWARNING becomes MB_YESNO
// and yields IDNO. Where there is a Cancel button it wins, so MB_YESNOCANCEL yields IDCANCEL.
int SafeAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
            return IDCANCEL;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

}  // namespace plat
