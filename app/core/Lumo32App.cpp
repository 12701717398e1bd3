/*
 * Runs the program from start to exit: InitInstance reads the settings and the device registry,
 * settles on a usable configuration file, builds the main window and opens that file as a
 * document; a device, configuration or window failure ends the start. The menu commands later
 * swap, close or create configurations. They share m_ConfigPath, the file in use, and
 * m_OpenWithoutDialog, by which the create command tells the open command that the file is already
 * chosen. Settings and Registry give other code read-only access to the application's data.
 */
#include "Lumo32App.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "ChildFrame.h"
#include "ConfigurationCheck.h"
#include "ConfigurationFile.h"
#include "CreateConfiguration.h"
#include "IniReaders.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "Menus.h"
#include "OsVersionCode.h"
#include "ProgramIcon.h"
#include "Resource.h"
#include "plat/Clock.h"
#include "plat/Home.h"
#include "plat/Host.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

namespace {

constexpr size_t kComputerNameChars = 16;
constexpr size_t kUserNameChars = 256;
constexpr plat::UINT kOpenFileFlags = 2048;  // the file must exist
constexpr plat::UINT kSaveFileFlags = 2050;  // and ask before overwriting
constexpr const char* kRexidMenuLeftOut =
    "No Rexid menu: the calibration edition (setting \"Calversion\" 100) shows its Calibration menu instead. "
    "The basis still matches the live trace; set Calversion to 0 for the Rexid menu.";

// Opens the file instead of looking for its name, so one that exists but cannot be read also
// counts as unusable.
bool CanOpenForReading(const std::string& path) {
    return plat::OpenUserFile(plat::ResolvePath(path)) != nullptr;
}

plat::FileDialogRequest OpenConfigurationRequest(const std::string& initialName) {
    plat::FileDialogRequest request;
    request.save = false;
    request.title = kOpenConfigurationTitle;
    request.filter = kConfigurationFilter;
    request.fileName = initialName;
    request.defaultExt = "txt";
    request.flags = kOpenFileFlags;
    return request;
}

}  // namespace

std::string ProgramModulePath() {
    return plat::HomePath("Lumo32.exe");
}

std::string ProgramFolder() {
    plat::PathParts parts = plat::SplitPath(ProgramModulePath());
    return parts.drive + parts.dir;
}

// Falls back to default settings while no application object exists, so callers need no null
// check. With an application it refers to the live member, so later changes show through the
// reference.
const AppSettings& Settings() {
    static const AppSettings defaults;
    const CLumo32App* app = Lumo32App();
    return app ? app->m_Settings : defaults;
}

const DeviceRegistry& Registry() {
    static const DeviceRegistry none;
    const CLumo32App* app = Lumo32App();
    return app ? app->m_DeviceRegistry : none;
}

// Packs four comma-separated numbers into two 32-bit values, 16 bits to a number: "4,0,1,12" gives
// 0x00040000 and 0x0001000C. Fewer than four numbers give zero for both, and a part above 65535
// keeps only its low 16 bits.
void ParseVersionText(const std::string& text, unsigned& versionMS, unsigned& versionLS) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%u,%u,%u,%u", &a, &b, &c, &d) != 4) a = b = c = d = 0;
    versionMS = ((a & 0xFFFF) << 16) | (b & 0xFFFF);
    versionLS = ((c & 0xFFFF) << 16) | (d & 0xFFFF);
}

CLumo32App::CLumo32App(ProgramParts parts) : ui::CWinApp("Lumo32"), m_Parts(std::move(parts)) {
    OnCommand(ID_FILE_OPEN_CONFIGURATION, [this] { OnOpenConfiguration(); });
    OnCommand(ID_FILE_CREATE, [this] {
        plat::MessageBox("Call OnFileOpen", "OnFileCreate", plat::MB_OK);
        OnOpenConfiguration();
    });
    OnCommand(ID_FILE_CLOSE_CONFIGURATION, [this] { OnFileClose(); });
    OnCommand(ID_CREATE_CONFIGURATION, [this] { OnCreateConfiguration(); });
    OnCommand(ID_APP_ABOUT_LUMO32, [this] { OnAppAbout(); });
}

// Documents close while the main window still exists; the pointer is then cleared so that nothing
// later finds the deleted window.
CLumo32App::~CLumo32App() {
    CloseAllDocuments(true);
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
}

// Takes down what InitInstance has built so far, in the destructor's order, and returns false so
// that a caller can write return Fail(). The destructor may still run afterwards: the pointer is
// null by then, and deleting null does nothing.
bool CLumo32App::Fail() {
    CloseAllDocuments(true);
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
    return false;
}

bool CLumo32App::InitInstance() {
    // The platform's object model needs no start-up call, so the original's OLE failure cannot happen here.
    g_OsVersionCode = GetOsVersionCode();
    if (g_OsVersionCode == 0) return false;

    SetRegistryKey("VRN Lumo32");
    LoadStdProfileSettings(4);
    m_Settings = ReadAppSettings(*this);
    // Said once here, rather than learnt from the first save that fails.
    if (const auto reason = plat::HomeNotWritable()) {
        plat::MessageBox(
            "The data folder " + plat::LumoHome() + " cannot be written: " + *reason +
                ".\r\nLumo32 runs, but nothing will be saved: setups, configurations, traces and "
                "settings stay as they are.",
            kDataFolderCaption, plat::MB_OK);
    }

    m_ModulePath = ProgramModulePath();
    plat::PathParts parts = plat::SplitPath(m_ModulePath);
    m_Drive = parts.drive;
    m_Dir = parts.dir;
    m_Fname = parts.fname;
    m_Ext = parts.ext;
    m_DefaultConfigPath = plat::MakePath(m_Drive, m_Dir, "setup$1", ".txt");

    m_DeviceRegistry = DeviceRegistry{};
    std::optional<VrnRegApi> vrnReg = m_BindVrnReg ? m_BindVrnReg() : std::nullopt;
    if (ReadDeviceRegistry(vrnReg ? &*vrnReg : nullptr, g_OsVersionCode, m_Drive + m_Dir, m_DeviceRegistry) !=
        0) {
        plat::MessageBox(kNoDevicesMessage, kDeviceNotFoundCaption, plat::MB_OK);
        return false;
    }
    // Said once here, in place of a library that does not load and the messages that follow it.
    if (!DriverInstalled(m_DeviceRegistry)) {
        plat::MessageBox(kDriverNotInstalledMessage, kDeviceNotFoundCaption, plat::MB_OK);
        return false;
    }

    // The first argument wins over the most recent file, and that over the default; a pick that
    // cannot be opened falls back to the default. StartupConfiguration then has the last word on
    // the path.
    m_ConfigPath =
        plat::FromHomeRelativeName(GetProfileString("Recent File List", "File1", m_DefaultConfigPath));
    if (!m_Arguments.empty() && !m_Arguments.front().empty()) m_ConfigPath = m_Arguments.front();
    if (!CanOpenForReading(m_ConfigPath)) m_ConfigPath = m_DefaultConfigPath;
    // A damaged or missing configuration would end every start: it is named, kept, and made anew.
    const std::optional<std::string> usable = StartupConfiguration(m_ConfigPath, m_DefaultConfigPath);
    if (!usable) return false;
    m_ConfigPath = *usable;

    m_ComputerName = plat::ComputerName().substr(0, kComputerNameChars);
    m_UserName = plat::UserName().substr(0, kUserNameChars);
    m_VersionText = plat::VersionText();
    ParseVersionText(m_VersionText, m_VersionMS, m_VersionLS);

    // Needs the registry and the path settled above, and may replace the path, so the recent file
    // list is updated only afterwards.
    if (!ChooseConfigurationForInstalledDevices()) return false;

    AddToRecentFileList(m_ConfigPath);

    if (g_OsVersionCode > 3 && (m_DeviceRegistry.Reserved & kRealTimePriorityFlag)) RaiseToRealTimePriority();

    RegisterLumo32Menus(m_Parts.secondaryViews);
    m_MainMenuId = MainTemplateMenu(m_Settings.Calversion, m_Settings.Basis);
    m_pMainTemplate = AddDocTemplate(std::make_unique<ui::CDocTemplate>(
        m_MainMenuId, [] { return std::make_unique<CLumo32Doc>(); }, [] { return new CChildFrame; },
        [] { return new CLumo32View; }));
    if (m_Parts.secondaryViews.addTemplates) m_Parts.secondaryViews.addTemplates(*this);

    // The main window, its child windows and the dialogs show the program's icon.
    QApplication::setWindowIcon(Lumo32Icon());
    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    // From here on a failure goes through Fail, since a window now exists; the earlier returns had
    // none to take down.
    if (!frame->LoadFrame(IDR_MAINFRAME, ui::WS_OVERLAPPEDWINDOW | ui::FWS_ADDTOTITLE)) return Fail();

    ui::CCommandLineInfo commandLine;
    ParseCommandLine(commandLine, m_Arguments);
    // Set after parsing, so the configuration checked above is opened whatever the arguments asked
    // for.
    commandLine.m_nShellCommand = ui::CCommandLineInfo::Shell::FileOpen;
    commandLine.m_strFileName = m_ConfigPath;
    if (!ProcessShellCommand(commandLine)) return Fail();

    // Without a window manager nothing maximises for us: start from the whole screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) frame->setGeometry(screen->availableGeometry());
    frame->showMaximized();
    frame->update();
    if (const CLumo32Doc* doc = frame->GetActiveLumo32Doc(); doc && !doc->NoHardware()) {
        // Posted, not sent, so they wait in the queue while start-up finishes; with both settings
        // on, ID_AUTOCAL_QUIET is queued ahead of ID_INITIALIZE_REFERENCE.
        if (m_Settings.AutoCal) frame->PostCommand(ID_AUTOCAL_QUIET);
        if (m_Settings.InitRef) frame->PostCommand(ID_INITIALIZE_REFERENCE);
    }
    if (m_Settings.ShowExtMenu == 1) frame->PostCommand(ID_SHOW_SUBMENU);
    // The calibration edition's menu has no Rexid entries, while the basis still loads and matches: say why
    // the menu the Basis setting promises is missing.
    if (m_MainMenuId == IDR_LUMO32TYPE_CAL && !m_Settings.Basis.empty())
        frame->SetPaneText(0, kRexidMenuLeftOut);
    return true;
}

// Compares the number of sources the configuration asks for, 1 when the key is missing, with the
// devices registered: 2 sources on 1 device asks for another file. Cancelling the file dialog
// leads to a message whose OK asks again and whose Cancel ends the start. A chosen file also
// becomes the default path.
bool CLumo32App::ChooseConfigurationForInstalledDevices() {
    int found = 0;
    int sources = lumo32ini::ReadConfigInt(found, m_ConfigPath, "LUMO32", "nSources", 1);
    int installed = static_cast<int>(m_DeviceRegistry.DeviceCount);
    if (installed >= sources) return true;
    if (installed == 0) {
        plat::MessageBox(kNoDevicesMessage, kDeviceNotFoundCaption, plat::MB_OK);
        return false;
    }
    plat::MessageBox(kDevicesNotInstalledMessage, kDeviceNotFoundCaption, plat::MB_OK);
    for (;;) {
        std::optional<std::string> chosen =
            plat::Prompts().ChooseFile(OpenConfigurationRequest(m_ConfigPath));
        if (chosen) {
            m_ConfigPath = *chosen;
            m_DefaultConfigPath = *chosen;
            return true;
        }
        if (plat::MessageBox(kValidConfigurationMessage, kInvalidConfigurationCaption, plat::MB_OKCANCEL) ==
            plat::IDCANCEL) {
            return false;
        }
    }
}

// Marks a just created configuration as changed, because OnOpenConfiguration sets m_MarkModified
// before it calls this. A failed open leaves m_pLastDocument null.
ui::CDocument* CLumo32App::OpenDocumentFile(const std::string& pathName) {
    m_pLastDocument = ui::CWinApp::OpenDocumentFile(pathName);
    if (m_pLastDocument && m_MarkModified) m_pLastDocument->SetModifiedFlag(true);
    return m_pLastDocument;
}

bool CLumo32App::HasOpenDocument() const {
    for (const auto& docTemplate : DocTemplates())
        if (!docTemplate->Documents().empty()) return true;
    return false;
}

void CLumo32App::OnOpenConfiguration() {
    // A running procedure holds the configuration's devices: it ends first, or the configuration stays.
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd);
        frame && !frame->ProceduresEndedFirst([this] { OnOpenConfiguration(); }))
        return;
    // The file is chosen before anything closes: a cancelled choice leaves the open configuration and the
    // spectra on screen as they are.
    std::string path = m_ConfigPath;
    if (!m_OpenWithoutDialog) {
        std::optional<std::string> chosen =
            plat::Prompts().ChooseFile(OpenConfigurationRequest(m_ConfigPath));
        // Cancelling with a document open stops here; with none open, the current path is opened.
        if (!chosen && HasOpenDocument()) return;
        if (chosen) path = *chosen;
    }
    // The new configuration is checked before the open one closes: one that cannot be used leaves the
    // working configuration as it is.
    if (HasOpenDocument() &&
        !CheckConfigurationToOpen(path, static_cast<int>(m_DeviceRegistry.DeviceCount))) {
        m_OpenWithoutDialog = false;
        return;
    }
    m_ConfigPath = path;
    // The scan stops now, on the configuration that scans: an abort left queued would stop the first scan
    // of the one opened.
    if (m_pMainWnd) m_pMainWnd->SendCommand(ID_ABORT_SCAN);
    plat::Sleep(500);
    CloseAllDocuments(true);
    // The flag is copied before it is cleared: it is good for one open only, and OpenDocumentFile
    // reads the copy.
    m_MarkModified = m_OpenWithoutDialog;
    m_OpenWithoutDialog = false;
    OpenDocumentFile(m_ConfigPath);
}

void CLumo32App::OnFileClose() {
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd);
        frame && !frame->ProceduresEndedFirst([this] { OnFileClose(); }))
        return;
    if (m_pMainWnd) m_pMainWnd->PostCommand(ID_ABORT_SCAN);
    plat::Sleep(1000);
    CloseAllDocuments(true);
    plat::Sleep(1000);
}

// Gathers the device pages, then the file name, and writes only when both are given, so cancelling
// either leaves the disk and the open configuration alone. Without a pages dialog in m_Parts the
// command does nothing.
void CLumo32App::OnCreateConfiguration() {
    if (!m_Parts.dialogs.newConfigurationPages) return;
    const std::optional<std::vector<DevicePageChoice>> pages = m_Parts.dialogs.newConfigurationPages();
    if (!pages) return;
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save Configuration File";
    request.filter = kConfigurationFilter;
    request.fileName = "*.txt";
    request.defaultExt = "txt";
    request.flags = kSaveFileFlags;
    std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return;

    if (const auto reason = WriteCreatedConfiguration(*chosen, m_DeviceRegistry, *pages)) {
        plat::MessageBox(ConfigurationNotSavedMessage(*chosen, *reason), kSaveConfigurationTitle,
                         plat::MB_OK);
        return;
    }

    if (plat::MessageBox("Configuration saved. Do you want to use the new configuration now?",
                         "Load New Configuration", plat::MB_YESNO) != plat::IDYES) {
        return;
    }
    // Both are set before the call, since OnOpenConfiguration then takes m_ConfigPath without
    // asking and has the document marked as changed.
    m_OpenWithoutDialog = true;
    m_ConfigPath = *chosen;
    WriteRecentFile(m_ConfigPath);
    OnOpenConfiguration();
}

void CLumo32App::OnAppAbout() {
    if (m_Parts.dialogs.about) m_Parts.dialogs.about(*this);
}

void CLumo32App::RaiseToRealTimePriority() {
    // Neither result is checked: where the system refuses, the thread keeps its ordinary priority
    // and the program runs on. The nice value of -20 counts only under ordinary scheduling, so it
    // can still help when the FIFO request below is refused.
    setpriority(PRIO_PROCESS, 0, -20);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

// Null when there is no application or it is of another class; Settings and Registry count on that
// and fall back to their defaults.
CLumo32App* Lumo32App() {
    return dynamic_cast<CLumo32App*>(ui::AfxGetApp());
}
