#pragma once
// The application object of Lumo32: start-up (settings, device registry, choice of the configuration file,
// priority, templates, main frame, opening the configuration), the commands that open and close
// configurations, and the About box.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "ProgramParts.h"
#include "ui/WinApp.h"

inline constexpr const char* kNoDevicesMessage = "There are no devices installed. Run vrnsetup.";
inline constexpr const char* kDeviceNotFoundCaption = "Device Not Found in the Registry";
inline constexpr const char* kDriverNotInstalledMessage =
    "The VRN driver is not installed: vrnsetup removed it, or never installed it.\r\nRun vrnsetup, choose "
    "\"Install Driver\" and OK, then start Lumo32 again.";
inline constexpr const char* kDevicesNotInstalledMessage =
    "Attempting to communicate with devices not installed. Run vrnsetup.";
inline constexpr const char* kValidConfigurationMessage =
    "Lumo32 requires a valid configuration file to initialize.\r\nSelect OK to browse files, or CANCEL to "
    "exit.";
inline constexpr const char* kInvalidConfigurationCaption = "Invalid Configuration File";
inline constexpr const char* kConfigurationFilter = "Configuration (*.txt)|*.txt|All Files (*.*)|*.*||";
inline constexpr const char* kOpenConfigurationTitle = "Open Configuration File";
inline constexpr const char* kDataFolderCaption = "Data Folder";

class CLumo32App : public ui::CWinApp {
  public:
    explicit CLumo32App(ProgramParts parts = {});
    ~CLumo32App() override;

    bool InitInstance() override;
    ui::CDocument* OpenDocumentFile(const std::string& pathName) override;
    virtual void OnOpenConfiguration();
    // A configuration document is open.
    bool HasOpenDocument() const;
    void OnFileClose();
    void OnCreateConfiguration();
    void OnAppAbout();

    // Process real-time class, thread time-critical; failures are ignored as the original ignored them.
    virtual void RaiseToRealTimePriority();
    // The parts and seams the program was assembled with; a test fixture may change its program's seams.
    const ProgramParts& Parts() const { return m_Parts; }
    ProgramParts& Parts() { return m_Parts; }

    // Set before InitInstance: the command line, and how VrnReg is bound.
    std::vector<std::string> m_Arguments;
    std::function<std::optional<VrnRegApi>()> m_BindVrnReg = BindVrnReg;

    AppSettings m_Settings;
    // The device registry as start-up read it; every later part of the program reads it from here.
    DeviceRegistry m_DeviceRegistry;
    // The lamp (shutter) state of the first device, as its driver last reported it or the program last set
    // it.
    int m_ShutterState = 0;
    std::string m_ModulePath;
    std::string m_Drive, m_Dir, m_Fname, m_Ext;
    std::string m_DefaultConfigPath;
    std::string m_ConfigPath;
    std::string m_ComputerName;
    std::string m_UserName;
    unsigned m_VersionMS = 0;
    unsigned m_VersionLS = 0;
    std::string m_VersionText;
    bool m_OpenWithoutDialog = false;
    bool m_MarkModified = false;
    ui::UINT m_MainMenuId = 0;
    ui::CDocTemplate* m_pMainTemplate = nullptr;
    ui::CDocument* m_pLastDocument = nullptr;

  private:
    ProgramParts m_Parts;
    // Step 9 of start-up: a configuration asking for more devices than installed; false ends the program.
    bool ChooseConfigurationForInstalledDevices();
    bool Fail();
};

// The program's folder stands for the original's program folder: $LUMO_HOME.
std::string ProgramModulePath();
// The folder of the program's module, with its trailing separator.
std::string ProgramFolder();
// The running program's settings; the defaults where no program runs (tests of single commands).
const AppSettings& Settings();
// The running program's device registry; an empty one where no program runs.
const DeviceRegistry& Registry();
// The two version words from the "%d,%d,%d,%d" text.
void ParseVersionText(const std::string& text, unsigned& versionMS, unsigned& versionLS);

// The running program's application object, or null (library code without one).
CLumo32App* Lumo32App();
