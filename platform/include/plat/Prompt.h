#pragma once
// Message boxes, file choosers and value prompts all go through one provider. The Qt programs install one
// that shows real dialogs; with none installed the default provider logs the prompt and takes the safe
// answer; tests install a scripted provider (platform/testing) that fails on an unexpected prompt.
#include <optional>
#include <string>
#include <vector>

#include "plat/Types.h"

namespace plat {

// MessageBox flags and results as Win32 defines them.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// File dialog flags as Win32 defines them.
constexpr UINT OFN_OVERWRITEPROMPT = 0x2;
constexpr UINT OFN_HIDEREADONLY = 0x4;
constexpr UINT OFN_ENABLETEMPLATE = 0x40;
constexpr UINT OFN_ALLOWMULTISELECT = 0x200;
constexpr UINT OFN_PATHMUSTEXIST = 0x800;
constexpr UINT OFN_FILEMUSTEXIST = 0x1000;
constexpr UINT OFN_EXPLORER = 0x80000;
constexpr UINT OFN_NODEREFERENCELINKS = 0x100000;

// A file chooser as the original asked for it. The filter is the original text
// ("Setup Files (*.stp)|*.stp|All Files (*.*)|*.*||").
struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter;
    std::string initialDir;
    std::string fileName;  // proposed name
    std::string defaultExt;
    UINT flags = 0;
};

// A prompt for one value (text), with the caption and the label shown beside the field.
struct ValueRequest {
    std::string caption;
    std::string label;
    std::string initial;
};

// The trace-open dialog: several files at once, and for graph files which of their traces to take.
struct TraceOpenRequest {
    FileDialogRequest files;
    int destinationLimit = 1;  // highest destination trace offered
};
struct TraceOpenResult {
    std::vector<std::string> paths;  // full paths in the order of the selection
    bool allTraces = true;           // "Open all traces"
    int sourceTrace = 0;             // first trace of a graph file to take, from 0
    int destinationTrace = 1;        // trace slot that receives the first opened trace, from 1
    int numberOfTraces = 1;
};

// The folder picker: a folder typed or chosen, created on request when it does not exist.
struct FolderRequest {
    std::string initialFolder;
    std::string filter;  // shown besides "Show Folders Only"; empty: "All Files (*.*)"
};

class PromptProvider {
public:
    virtual ~PromptProvider() = default;
    // Returns IDOK, IDYES ... as Win32 MessageBox does.
    virtual int MessageBox(const std::string& text, const std::string& caption, UINT type) = 0;
    // The chosen path, or nothing when cancelled.
    virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> PromptValue(const ValueRequest& request) = 0;
    // Nothing when cancelled. Providers without these dialogs log them and cancel.
    virtual std::optional<TraceOpenResult> ChooseTraceFiles(const TraceOpenRequest& request);
    virtual std::optional<std::string> ChooseFolder(const FolderRequest& request);
    virtual void Beep(UINT type) { (void)type; }
};

// A thread that holds a lock which the thread showing a prompt may wait for (a driver's device lock) must not
// keep it while the prompt is up. It sets a fence for itself: every prompt it shows then runs between the
// fence's Open (let the lock go) and Close (take it again).
class PromptFence {
public:
    virtual ~PromptFence() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
};
// The fence of the calling thread (null for none); returns the one it replaces. Fences do not nest: the
// caller puts the previous one back.
PromptFence* SetThreadPromptFence(PromptFence* fence);

// The provider in force; never null (the default provider when none was installed). On a thread with a
// prompt fence every prompt is shown through the fence.
PromptProvider& Prompts();
// Installs a provider for the whole process (nullptr restores the default); returns the previous one.
PromptProvider* SetPromptProvider(PromptProvider* provider);

// The safe answer the default provider takes: OK for MB_OK, No for Yes/No, Cancel where there is one,
// Abort for Abort/Retry/Ignore.
int SafeAnswer(UINT type);

// Shorthands for library code.
inline int MessageBox(const std::string& text, const std::string& caption, UINT type) {
    return Prompts().MessageBox(text, caption, type);
}
inline void MessageBeep(UINT type) { Prompts().Beep(type); }

}  // namespace plat
