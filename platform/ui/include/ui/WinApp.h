#pragma once
// The application object: profile settings in the registry store (HKEY_CURRENT_USER\Software\<key>\<app>),
// the recent-file list, the document templates and the main frame. Last stop of the command route.
#include <memory>
#include <string>
#include <vector>

#include "ui/CmdTarget.h"
#include "ui/DocTemplate.h"

namespace ui {

class CMDIFrameWnd;

// What the command line asks for: a file to open, or a new document.
struct CCommandLineInfo {
    enum class Shell { FileNew, FileOpen, Nothing };
    Shell m_nShellCommand = Shell::FileNew;
    std::string m_strFileName;
};

class CWinApp : public CCmdTarget {
  public:
    explicit CWinApp(std::string appName);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }

    const std::string& AppName() const { return appName_; }
    // Settings live under HKEY_CURRENT_USER\Software\<key>\<app name>.
    void SetRegistryKey(const std::string& key) { registryKey_ = key; }
    const std::string& RegistryKey() const { return registryKey_; }
    std::string ProfileKeyPath(const std::string& section) const;

    // A REG_DWORD value, or the default when it is missing or of another type.
    int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    // A REG_SZ value, or the default when it is missing or of another type.
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue = {}) const;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);

    // Recent-file list ("Recent File List", "File1".."File<n>"): read at start, written through on each
    // change.
    void LoadStdProfileSettings(UINT maxRecentFiles = 4);
    void AddToRecentFileList(const std::string& pathName);
    const std::vector<std::string>& RecentFiles() const { return recentFiles_; }

    CDocTemplate* AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate);
    const std::vector<std::unique_ptr<CDocTemplate>>& DocTemplates() const { return templates_; }
    // Opens a document with the first template; a document already open under the path is activated instead.
    virtual CDocument* OpenDocumentFile(const std::string& pathName);
    void CloseAllDocuments(bool endSession);
    bool SaveAllModified();

    void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& arguments) const;
    // Runs the shell command; false when it failed.
    bool ProcessShellCommand(const CCommandLineInfo& info);

    CMDIFrameWnd* m_pMainWnd = nullptr;

  private:
    std::string appName_;
    std::string registryKey_;
    UINT maxRecentFiles_ = 0;
    std::vector<std::string> recentFiles_;
    std::vector<std::unique_ptr<CDocTemplate>> templates_;
};

// The application object of the process (null before one is constructed).
CWinApp* AfxGetApp();

}  // namespace ui
