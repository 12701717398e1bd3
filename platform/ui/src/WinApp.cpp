/*
 * Implements the application object: one process-wide pointer to it, its settings in the current
 * user's registry, its recent file list and its document templates. Settings are read and written
 * under a path built from the application's names, and the recent list is stored there as numbered
 * strings. Opening a file looks for it among the documents of the templates first and hands it to
 * the first template only when it is not open yet. File names are brought to one whole native form
 * before they are compared, so the recent list and the search for open documents agree on what the
 * same file is.
 */
#include "ui/WinApp.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QEvent>

#include "plat/Home.h"
#include "plat/Paths.h"
#include "plat/Registry.h"
#include "ui/DialogOwner.h"
#include "ui/Frame.h"

namespace ui {

namespace {

// Set by the first application object constructed and cleared only by that same object; a second
// one alive beside it does not take its place.
CWinApp* g_app = nullptr;

constexpr const char* kRecentFileSection = "Recent File List";

// A drive such as "C:\data" or a leading backslash such as "\\host\share" marks the name; the
// emptiness test must come first, since front() needs a character.
bool IsWindowsName(const std::string& path) {
    return !path.empty() && (path.find(':') != std::string::npos || path.front() == '\\');
}

// The whole native name of a file: from the root, without "." or ".." or doubled separators.
std::string WholeName(const std::string& path) {
    // Windows names are resolved first, because the native path functions do not take a backslash
    // as a separator.
    const std::string native = IsWindowsName(path) ? plat::ResolvePath(path) : path;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(native, error);
    // Normalising works on the text alone: "/data/./x/../a.spc" becomes "/data/a.spc". If no
    // absolute name can be formed, the native name is used as it stands.
    return error ? native : full.lexically_normal().string();
}

// As the list keeps a name: native names whole; Windows names as written, they are whole already.
std::string ListedName(const std::string& path) {
    return path.empty() || IsWindowsName(path) ? path : WholeName(path);
}

// Two names of one file, however spelt.
bool SamePath(const std::string& a, const std::string& b) {
    // Case is ignored, so "/d/A.spc" and "/d/a.spc" count as one file.
    return strcasecmp(WholeName(a).c_str(), WholeName(b).c_str()) == 0;
}

}  // namespace

CWinApp* AfxGetApp() {
    return g_app;
}

CWinApp::CWinApp(std::string appName) : appName_(std::move(appName)) {
    if (!g_app) g_app = this;
    InstallDialogOwnerCheck();
    // Exit is routed through the main window's own closing procedure; without a main window the
    // command does nothing.
    OnCommand(ID_APP_EXIT, [this] {
        if (m_pMainWnd) m_pMainWnd->OnClose();
    });
}

CWinApp::~CWinApp() {
    // Templates go first, while AfxGetApp can still return this object.
    templates_.clear();
    // A main window closed outside any event loop leaves its quit queued on the application, which outlives
    // this program: the next loop to run (a later program's modal dialog) would end at once.
    if (QCoreApplication* qt = QCoreApplication::instance())
        QCoreApplication::removePostedEvents(qt, QEvent::Quit);
    if (g_app == this) g_app = nullptr;
}

std::string CWinApp::ProfileKeyPath(const std::string& section) const {
    // With no registry key set, "Lumo32" and the section "Recent File List" give
    // "Software\Lumo32\Lumo32\Recent File List". An empty section adds no trailing backslash.
    std::string path = "Software\\" + (registryKey_.empty() ? appName_ : registryKey_) + "\\" + appName_;
    if (!section.empty()) path += "\\" + section;
    return path;
}

int CWinApp::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, ProfileKeyPath(section).c_str(), 0, plat::KEY_READ,
                           &key) != plat::ERROR_SUCCESS) {
        return defaultValue;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG rc = plat::RegQueryValueEx(key, entry.c_str(), &type, &value, &size);
    plat::RegCloseKey(key);
    // A value of another type or width counts as absent.
    if (rc != plat::ERROR_SUCCESS || type != plat::REG_DWORD || size != sizeof value) return defaultValue;
    // Undoes the cast in WriteProfileInt: -1 is stored as 0xFFFFFFFF and comes back as -1.
    return static_cast<int>(value);
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& defaultValue) const {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, ProfileKeyPath(section).c_str(), 0, plat::KEY_READ,
                           &key) != plat::ERROR_SUCCESS) {
        return defaultValue;
    }
    DWORD type = 0;
    DWORD size = 0;
    std::string text;
    // The first query passes no buffer and only learns the type and size; the second fills a
    // buffer of that size.
    LONG rc = plat::RegQueryValueEx(key, entry.c_str(), &type, nullptr, &size);
    if (rc == plat::ERROR_SUCCESS && type == plat::REG_SZ) {
        text.resize(size);
        // A stored value of zero bytes skips the second query and yields an empty string, not the
        // default.
        rc = size ? plat::RegQueryValueEx(key, entry.c_str(), &type, text.data(), &size) : rc;
    }
    plat::RegCloseKey(key);
    if (rc != plat::ERROR_SUCCESS || type != plat::REG_SZ) return defaultValue;
    text.resize(std::min<size_t>(size, text.size()));
    // The stored bytes include the terminator that WriteProfileString adds, so the text is cut at
    // its first NUL.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

bool CWinApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, ProfileKeyPath(section).c_str(), 0, plat::KEY_WRITE,
                             &key, nullptr) != plat::ERROR_SUCCESS) {
        return false;
    }
    DWORD data = static_cast<DWORD>(value);
    LONG rc = plat::RegSetValueEx(key, entry.c_str(), plat::REG_DWORD, &data, sizeof data);
    plat::RegCloseKey(key);
    return rc == plat::ERROR_SUCCESS;
}

bool CWinApp::WriteProfileString(const std::string& section, const std::string& entry,
                                 const std::string& value) {
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, ProfileKeyPath(section).c_str(), 0, plat::KEY_WRITE,
                             &key, nullptr) != plat::ERROR_SUCCESS) {
        return false;
    }
    // The size counts the terminating NUL: "abc" is written as 4 bytes.
    LONG rc = plat::RegSetValueEx(key, entry.c_str(), plat::REG_SZ, value.c_str(),
                                  static_cast<DWORD>(value.size() + 1));
    plat::RegCloseKey(key);
    return rc == plat::ERROR_SUCCESS;
}

// Sets the limit that AddToRecentFileList obeys; 0 turns the list off. Empty slots are skipped, so
// File1 and File3 load as the first two entries.
void CWinApp::LoadStdProfileSettings(UINT maxRecentFiles) {
    maxRecentFiles_ = maxRecentFiles;
    recentFiles_.clear();
    for (UINT i = 1; i <= maxRecentFiles; ++i) {
        std::string file = GetProfileString(kRecentFileSection, "File" + std::to_string(i));
        if (!file.empty()) recentFiles_.push_back(plat::FromHomeRelativeName(file));
    }
}

void CWinApp::AddToRecentFileList(const std::string& pathName) {
    if (maxRecentFiles_ == 0 || pathName.empty()) return;
    // Dropping the old entry before inserting moves a reopened file to the front without a
    // duplicate. With a limit of 2, adding b to [a, b] gives [b, a], and adding c then gives [c,
    // b].
    recentFiles_.erase(std::remove_if(recentFiles_.begin(), recentFiles_.end(),
                                      [&](const std::string& p) { return SamePath(p, pathName); }),
                       recentFiles_.end());
    recentFiles_.insert(recentFiles_.begin(), ListedName(pathName));
    if (recentFiles_.size() > maxRecentFiles_) recentFiles_.resize(maxRecentFiles_);
    // The whole list is rewritten, since an insertion at the front can shift every position.
    for (size_t i = 0; i < recentFiles_.size(); ++i) {
        // A file of the data root is kept relative to it: a copied root lists its own files.
        WriteProfileString(kRecentFileSection, "File" + std::to_string(i + 1),
                           plat::HomeRelativeName(recentFiles_[i]));
    }
}

CDocTemplate* CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate) {
    templates_.push_back(std::move(docTemplate));
    // The pointer stays good while the application holds the template: growth of the vector moves
    // only the owning pointers.
    return templates_.back().get();
}

// An empty name asks for a new document and so skips the search. The result is null when there is
// no template.
CDocument* CWinApp::OpenDocumentFile(const std::string& pathName) {
    if (templates_.empty()) return nullptr;
    for (const auto& docTemplate : templates_) {
        for (CDocument* document : docTemplate->Documents()) {
            if (!pathName.empty() && SamePath(document->GetPathName(), pathName)) {
                for (CView* view : document->Views()) {
                    if (view->GetParentFrame()) view->GetParentFrame()->ActivateFrame();
                }
                return document;
            }
        }
    }
    return templates_.front()->OpenDocumentFile(pathName);
}

void CWinApp::CloseAllDocuments(bool endSession) {
    for (const auto& docTemplate : templates_) docTemplate->CloseAllDocuments(endSession);
}

bool CWinApp::SaveAllModified() {
    // Stops at the first document that refuses; those after it are not asked, and those before it
    // have already been through their own saving.
    for (const auto& docTemplate : templates_) {
        for (CDocument* document : docTemplate->Documents()) {
            if (!document->SaveModified()) return false;
        }
    }
    return true;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& arguments) const {
    for (const std::string& argument : arguments) {
        // Arguments starting with '-' are passed over and the first other one wins: {"-x",
        // "a.spc", "b.spc"} opens a.spc.
        if (argument.empty() || argument[0] == '-') continue;
        if (info.m_strFileName.empty()) {
            info.m_strFileName = argument;
            info.m_nShellCommand = CCommandLineInfo::Shell::FileOpen;
        }
    }
}

bool CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
        case CCommandLineInfo::Shell::FileOpen:
            return OpenDocumentFile(info.m_strFileName) != nullptr;
        case CCommandLineInfo::Shell::FileNew:
            // Without templates there is nothing to create, which counts as success here, while
            // FileOpen fails in that case.
            return templates_.empty() || OpenDocumentFile({}) != nullptr;
        case CCommandLineInfo::Shell::Nothing:
            return true;
    }
    return false;
}

}  // namespace ui
