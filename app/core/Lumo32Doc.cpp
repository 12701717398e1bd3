/*
 * Opens, runs and saves a configuration: which devices it drives, which views it shows and which
 * setup file each device loads. Opening checks the counts, reads the text file into the device and
 * view tables, takes a hold on each unit, binds the drivers, loads the setups and then makes the
 * view frames. That order matters, because each stage indexes tables or calls drivers that the
 * stage before it filled. After a setup loads, the driver's values are copied into the device's
 * state, which the rest of the document reads. Saving gathers the configuration and its graphs
 * into one write.
 */
#include "Lumo32Doc.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>
#include <utility>
#include <vector>

#include "ConfigurationCheck.h"
#include "ConfigurationFile.h"
#include "DriverArrays.h"
#include "DeviceRegistry.h"
#include "DriverTable.h"
#include "DriverXunits.h"
#include "FirmwarePane.h"
#include "IniReaders.h"
#include "Lumo32App.h"
#include "Lumo32View.h"
#include "OsVersionCode.h"
#include "ProgramEnd.h"
#include "Resource.h"
#include "SerialTitle.h"
#include "StatusPane.h"
#include "UnitOwnSetup.h"
#include "plat/Clock.h"
#include "plat/Events.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"
#include "plat/UserFileOpen.h"
#include "ui/DocTemplate.h"
#include "ui/Frame.h"

namespace {

constexpr plat::UINT kOpenFileFlags = 2048;  // the file must exist
constexpr plat::UINT kSaveFileFlags = 2050;  // and ask before overwriting
constexpr const char* kInitializationCaption = "Initialization Error";
constexpr const char* kHardwareCaption = "Hardware Communication Error";
constexpr const char* kBoardServiceMissingMessage =
    "No Hardware Connected.\r\n"
    "The board service VarnelDrv is not running, or another program is using it.\r\n"
    "Close any other program that uses the spectrograph, or run VRN Driver Installer to install and start "
    "the service.\r\n\n"
    "Press YES to continue without hardware communication, or\r\nPress NO to exit the program.";

// The checks end the program the way it was assembled.
[[noreturn]] void EndProgram() {
    // With no application object an empty function is handed on. This call does not return, so the
    // callers below write no break or return after it; giving it a way to return would let them
    // run on into the next case or step.
    const CLumo32App* app = Lumo32App();
    ::EndProgram(app ? app->Parts().endProgram : std::function<void()>{});
}

// The hardware's own record says "No Hardware" when no unit answered.
std::string SerialText(const UnitInfo& info, bool hardware) {
    // Only the hardware's record gets the "No Hardware" wording. A setup file's record is passed
    // with hardware false and goes to DeviceSerialText whatever its class is.
    if (hardware && info.unitClass == kNoHardwareClass) return "No Hardware";
    return DeviceSerialText(info);
}

// The hardware message names the device that did not answer, in its tab's words, not always device 0.
std::string NamingDevice(std::string text, int deviceNum) {
    // The message texts are written for device 0, so they are right as they stand for that device.
    if (deviceNum == 0) return text;
    // Another device's text is our own: it names the installer and its tab as the user finds them.
    const std::pair<std::string, std::string> words[] = {
        {"VRN Driver Installer", "vrnsetup (the driver installer)"},
        {"Device0 tab", "Device " + std::to_string(deviceNum) + " tab"},
        {"device0", "device " + std::to_string(deviceNum)},
    };
    // With device 2, "select Device0 tab to check device0 settings" becomes "select Device 2 tab
    // to check device 2 settings". The search is case-sensitive, which keeps the tab's name and
    // the plain mention apart, and it goes on after the inserted words, so a replacement is not
    // itself searched for the same word again.
    for (const auto& [word, named] : words) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + named.size()))
            text.replace(at, word.size(), named);
    }
    return text;
}

// Keeps the drive and folder of the configuration and swaps the file name: C:\lab\run.txt gives
// C:\lab\Default.stp. The result is only a proposal for the file dialog; whether such a file
// exists is not tested here.
std::string DefaultSetupBeside(const std::string& configurationPath) {
    plat::PathParts parts = plat::SplitPath(configurationPath);
    return plat::MakePath(parts.drive, parts.dir, "Default", ".stp");
}

// The open dialog for a device's setup file: the chosen name (at most 256 characters), or nothing.
std::optional<std::string> ChooseSetupFile(int deviceNum, const std::string& initialName) {
    plat::FileDialogRequest request;
    request.title = plat::CrtFormat("Device%i Setup File", deviceNum);
    request.filter = kSetupFilter;
    request.fileName = initialName;
    request.defaultExt = "stp";
    request.flags = kOpenFileFlags;
    std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    // A cancelled dialog leaves the optional empty, which callers must tell apart from a name. The
    // cut applies to the whole path, not just the file name.
    if (chosen) chosen = chosen->substr(0, 256);
    return chosen;
}

// The view number becomes the extension: run.txt gives run.g00 for view 0 and run.g12 for view 12.
// A path without an extension gives an empty name, and WriteConfigurationFile then leaves that
// view's graph name as it was and writes no graph for it.
std::string ConfigurationGraphName(const std::string& path, int view) {
    plat::PathParts parts = plat::SplitPath(path);
    if (parts.ext.empty()) return {};
    return plat::MakePath(parts.drive, parts.dir, parts.fname, plat::CrtFormat(".g%02i", view));
}

}  // namespace

// The document keeps a pointer to the program's registry, not a copy, so the registry has to
// outlive it. The command handlers capture this document in the same way and are valid only as
// long as it is.
CLumo32Doc::CLumo32Doc() : m_Registry(&Registry()) {
    OnCommand(ID_FILE_SAVE_CONFIGURATION, [this] { OnSaveConfiguration(); });
    OnCommand(ID_FILE_SAVE_CONFIGURATION_AS, [this] { OnSaveConfigurationAs(); });
    // The handler flips the flag and the update handler shows it as a check mark, so the menu
    // follows the flag wherever else it is set, as in LoadConfiguration.
    OnCommand(ID_SCAN_PAUSE, [this] { m_ScanPause = !m_ScanPause; });
    OnUpdateCommandUI(ID_SCAN_PAUSE, [this](ui::CCmdUI& ui) { ui.SetCheck(m_ScanPause ? 1 : 0); });
    OnCommand(ID_LIST_DEVICES, [this] { OnListDevices(); });
}

// The timing test is stopped while the driver tables are still bound. The loop covers the whole
// driver table rather than the first m_nSources entries, so drivers bound before the count
// changed, or before a later device failed to bind, are released too.
CLumo32Doc::~CLumo32Doc() {
    m_TimingTest.Stop();
    for (int i = 0; i < kMaxConfiguredDevices; ++i) UnbindDeviceDriver(m_Drivers[i]);
    UnloadRexid(m_Rexid);
}

// The box here is only for the case where both spectrum buffers exist and the fill buffer does
// not. The returned flag covers the other failures as well, and LoadConfiguration reports them
// with its own box.
bool CLumo32Doc::AllocateDevice(DeviceState& device) {
    const bool allocated = device.AllocateBuffers();
    if (!device.Spectrum().empty() && !device.LiveSpectrum().empty() && device.FillBuffer().empty())
        plat::MessageBox("Could not allocate spectra buffer.", "malloc", plat::MB_OK);
    return allocated;
}

// Returns 0 when the configuration is loaded, or a negative code that OnOpenDocument turns into a
// message: -1 for a refused file, -2 for a driver that did not bind, -3 when memory ran out or the
// user declined to give a required setup file.
int CLumo32Doc::LoadConfiguration() {
    int found = 0;
    m_nSources = lumo32ini::ReadConfigInt(found, m_ConfigurationPath, "LUMO32", "nSources", 1);
    // A configuration opens with the pause command checked.
    m_ScanPause = 1;
    // The counts were checked when the file was opened; a file changed since then is refused here.
    if (m_nSources < 1 || m_nSources > kMaxConfiguredDevices) {
        plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
        return -1;
    }
    // Buffers are made before any driver is attached, because VRN_Init is later handed the live
    // spectrum's address. The setup fields are reset at the same time, so nothing from a
    // configuration loaded earlier into this document stays in them.
    for (int i = 0; i < m_nSources; ++i) {
        if (!AllocateDevice(m_Devices[i])) {
            plat::MessageBox("Not enough memory.", "malloc error", plat::MB_OK);
            return -3;
        }
        DeviceState& d = m_Devices[i];
        d.SetupStatus = 0;
        d.IntegrationTime = 0;
        d.BoardAddress = kDefaultBoardAddress;
    }
    m_nViews = lumo32ini::ReadConfigInt(found, m_ConfigurationPath, "LUMO32", "nViews", 1);
    // Views are reset to a one-to-one order, entry 0 showing source 0, entry 1 source 1 and so on.
    // ReadConfigurationFile then overwrites only the first SourceListSize entries of each view, so
    // the entries after those keep this default.
    for (ViewDefinition& view : m_Views) {
        view = ViewDefinition{};
        for (int j = 0; j < kMaxConfiguredDevices; ++j) view.Entries[j].source = j;
    }

    // This may end up with another file than the one passed in, since the user can be asked to
    // choose one. It stores the accepted path in m_ConfigurationPath and reads the counts again,
    // so the code below has to use the members and not values read earlier.
    if (ReadConfigurationFile(m_ConfigurationPath) == 0) return -1;
    // One program drives a unit at a time: a device another Lumo32 holds is said before its driver attaches,
    // and this program ends rather than scan the unit beside it.
    m_UnitHolds.clear();
    for (int i = 0; i < m_nSources; ++i) {
        std::string refusal;
        std::optional<UnitHold> hold = UnitHold::Take(m_Devices[i].DeviceNum, refusal);
        if (!hold) {
            plat::MessageBox(refusal, "Device In Use", plat::MB_OK);
            EndProgram();
        }
        // Moved into the member so that the hold outlasts this pass of the loop and stays with the
        // document until the next load clears the list.
        m_UnitHolds.push_back(std::move(*hold));
    }
    // Binding has to come before LoadSetupFiles, which calls VRN_Init through m_Drivers. A failure
    // returns here, so no setup has been loaded when OnOpenDocument offers to go on without
    // hardware.
    if (InitDllFunctionPointers() != 0) return -2;

    m_NoHardware = false;
    for (int i = 0; i < m_nSources; ++i) {
        DeviceState& d = m_Devices[i];
        // When no file is found the configured name stays as it is, and the driver gets to judge
        // it.
        if (const std::optional<std::string> found = FoundSetupFile(d.SetupFilename, m_ConfigurationPath))
            d.SetupFilename = *found;
        int16_t result = LoadSetupFiles(i);
        // Any device without hardware keeps the flag; a later device that answers does not clear it.
        if (result == -1) m_NoHardware = true;
        // The load gave no usable setup, for instance because the driver refused the default file
        // while no setup was named, or because the user cancelled the file dialog. Answering
        // anything but YES abandons the whole configuration; answering YES keeps the other devices
        // and marks only this one.
        if (result == -3) {
            if (plat::MessageBox(kSetupRequiredMessage, kLoadSetupCaption, plat::MB_YESNO) != plat::IDYES) {
                return -3;
            }
            d.SetupFilename = DefaultSetupBeside(m_ConfigurationPath);
            std::optional<std::string> chosen = ChooseSetupFile(d.DeviceNum, d.SetupFilename);
            // Cancelling stores an empty name, and SetupFileInUse then answers with default.stp in
            // the program's folder. The name chosen here is not loaded in this pass. The text
            // below counts by the source index i, while the dialog's title uses the registry's
            // device number, and the two can differ.
            d.SetupFilename = chosen ? *chosen : std::string();
            // The device goes on without a setup that loaded: it is said once, and it is left out of the scan
            // rather than scanning with no setup, or another unit's, under a title that names another unit.
            d.NotRunning = plat::CrtFormat("Device %d does not scan: it has no valid setup file.", i);
            plat::MessageBox(
                d.NotRunning + (chosen ? " The setup file chosen is loaded when the configuration "
                                         "is opened again."
                                       : ""),
                kLoadSetupCaption, plat::MB_OK);
        }
        plat::Sleep(100);
    }
    return 0;
}

// Returns 1 when the tables are filled and 0 when the file is refused. The document and the
// application take over the path only after the outer loop has accepted a file, so a refusal
// inside that loop leaves both on their former path.
int CLumo32Doc::ReadConfigurationFile(const std::string& pathIn) {
    std::string path = pathIn;
    int found = 0;
    CLumo32App* app = Lumo32App();
    for (;;) {
        int sources = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nSources", 1);
        if (sources == 0) {
            plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
            return 0;
        }
        // The file may ask for at most as many devices as are installed. With two installed, a
        // file with nSources 2 passes, while one with nSources 3 leads to the dialog below, and
        // the file chosen there goes through the same test from the top.
        if (static_cast<int>(m_Registry->DeviceCount) >= sources) break;
        // With nothing installed no choice of file could pass the test above, so the user is not
        // sent into the dialog at all.
        if (m_Registry->DeviceCount == 0) {
            plat::MessageBox(kNoDevicesMessage, kDeviceNotFoundCaption, plat::MB_OK);
            return 0;
        }
        std::optional<std::string> chosen;
        // Cancelling the file dialog is not final: OK in the next box shows it again, and only
        // CANCEL there gives up. The loop therefore ends with a chosen name or leaves the method.
        for (;;) {
            plat::MessageBox(kDevicesNotInstalledMessage, kDeviceNotFoundCaption, plat::MB_OK);
            plat::FileDialogRequest request;
            request.title = kOpenConfigurationTitle;
            request.filter = kConfigurationFilter;
            request.fileName = path;
            request.defaultExt = "txt";
            request.flags = kOpenFileFlags;
            chosen = plat::Prompts().ChooseFile(request);
            if (chosen) break;
            if (plat::MessageBox(kValidConfigurationMessage, kInvalidConfigurationCaption,
                                 plat::MB_OKCANCEL) == plat::IDCANCEL) {
                return 0;
            }
        }
        path = *chosen;
        // The chosen file is read as it is: its counts must fit the document's tables as well.
        if (!CheckConfigurationCounts(path)) return 0;
    }
    if (app) {
        app->AddToRecentFileList(path);
        app->m_ConfigPath = path;
    }
    // From here on the members belong to the accepted file. The source count is read again from
    // it, since the one LoadConfiguration read may come from a different file.
    m_ConfigurationPath = path;
    m_nSources = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nSources", 1);

    for (int i = 0; i < m_nSources; ++i) {
        DeviceState& d = m_Devices[i];
        std::string section = "Source" + std::to_string(i);
        // Cut to kNameChars - 1 so that the name and its terminator fit a buffer of kNameChars
        // characters, the size used for names exchanged with the driver.
        d.SetupFilename =
            ConfiguredFileName(lumo32ini::ReadConfigString(found, path, section, "SetupFilename", ""))
                .substr(0, kNameChars - 1);
        d.DeviceNum = lumo32ini::ReadConfigInt(found, path, section, "DeviceNum", 0);
        // A device number outside the registry's table would select no driver folder: refuse the file.
        if (d.DeviceNum < 0 || d.DeviceNum >= kMaxDevices) {
            plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
            return 0;
        }
        // The address is taken from the registry entry of the device. The Addr key that
        // WriteConfigurationFile puts into the file is not read back here, so editing it by hand
        // has no effect on this load. The range test above must stay in front of this line, as
        // DeviceNum indexes the registry's table.
        d.BoardAddress = static_cast<int16_t>(m_Registry->Devices[d.DeviceNum].BaseAddress);
        d.FlashFileNum = lumo32ini::ReadConfigInt(found, path, section, "FlashFileNum", -1);
    }

    m_nViews = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nViews", 1);
    if (m_nViews == 0 || m_nViews < 0 || m_nViews > kViewDefinitions) {
        plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
        return 0;
    }
    for (int v = 0; v < m_nViews; ++v) {
        ViewDefinition& view = m_Views[v];
        std::string section = "View" + std::to_string(v);
        view.GraphFilename =
            ConfiguredFileName(lumo32ini::ReadConfigString(found, path, section, "GraphFilename", ""))
                .substr(0, kNameChars - 1);
        view.PredictCalFilename =
            ConfiguredFileName(lumo32ini::ReadConfigString(found, path, section, "PredictCalFilename", ""));
        view.GrCode = lumo32ini::ReadConfigInt(found, path, section, "GrCode", 1);
        view.SourceListSize = lumo32ini::ReadConfigInt(found, path, section, "SourceListSize", 1);
        // Zero is accepted and gives a view without sources. The upper limit is the size of the
        // Entries table that the next loop writes into.
        if (view.SourceListSize < 0 || view.SourceListSize > kMaxConfiguredDevices) {
            plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
            return 0;
        }
        for (int m = 0; m < view.SourceListSize; ++m) {
            ViewEntry& entry = view.Entries[m];
            // A missing ndxSource key selects source 0, and missing wavelength keys give the range
            // 200 to 2200. Missing ranges are normal: WriteConfigurationFile writes them only for
            // GrCode 2 and 3, so views with other codes come back with these defaults.
            entry.source = lumo32ini::ReadConfigInt(found, path, section, "ndxSource" + std::to_string(m), 0);
            entry.wavelenStart =
                lumo32ini::ReadConfigDouble(found, path, section, "WavelenStart" + std::to_string(m), 200);
            entry.wavelenStop =
                lumo32ini::ReadConfigDouble(found, path, section, "WavelenStop" + std::to_string(m), 2200);
            // The source must be one that this file defines. With nSources 2 the indices 0 and 1
            // pass, and 2 refuses the whole file, although the device table itself has more room.
            if (entry.source < 0 || entry.source >= m_nSources) {
                plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
                return 0;
            }
        }
    }
    return 1;
}

int CLumo32Doc::WriteConfigurationFile(const std::string& path) {
    // The configuration and the graphs of its views are written as one set, beside the file the configuration
    // lands in: all of them, or none and one message naming every file that could not be written.
    ConfigurationText file;
    plat::SavePlan plan(kSaveConfigurationTitle);
    // Two paths are compared further down: the resolved name, and the place where a write to it
    // ends up. They differ when the configuration is reached through a link, and the graph names
    // then have to follow the second.
    const std::string configuration = plat::ResolvePath(path);
    const std::string lands = plat::SavePlan::LandsAt(configuration);
    file.SetInt("Lumo32", "nSources", m_nSources);
    file.SetInt("Lumo32", "nViews", m_nViews);
    for (int i = 0; i < m_nSources && i < kMaxConfiguredDevices; ++i) {
        const DeviceState& d = m_Devices[i];
        std::string section = "Source" + std::to_string(i);
        file.SetFileName(section, "SetupFilename", d.SetupFilename);
        file.SetInt(section, "DeviceNum", d.DeviceNum);
        file.SetInt(section, "Addr", d.BoardAddress);
        file.SetInt(section, "FlashFileNum", d.FlashFileNum);
    }
    for (int v = 0; v < m_nViews && v < kViewDefinitions; ++v) {
        ViewDefinition& view = m_Views[v];
        std::string section = "View" + std::to_string(v);
        file.SetInt(section, "GrCode", view.GrCode);
        file.SetInt(section, "SourceListSize", view.SourceListSize);
        for (int m = 0; m < view.SourceListSize && m < kMaxConfiguredDevices; ++m) {
            const ViewEntry& entry = view.Entries[m];
            file.SetInt(section, "ndxSource" + std::to_string(m), entry.source);
            // The range is saved only for these two codes. For other codes a range held in memory
            // is left out of the file and is replaced by the defaults at the next load.
            if (view.GrCode == 2 || view.GrCode == 3) {
                file.SetFloat(section, "WavelenStart" + std::to_string(m), entry.wavelenStart);
                file.SetFloat(section, "WavelenStop" + std::to_string(m), entry.wavelenStop);
            }
        }
        // Through a link the graph goes beside the file the configuration lands in, and the key names it there.
        std::string graphName = ConfigurationGraphName(lands == configuration ? path : lands, v);
        // Without a derived name the view keeps the graph name it was read with, and that name is
        // written back below.
        if (!graphName.empty()) {
            view.GraphFilename = graphName;
            // Every open spectrum view of this definition keeps its graph beside the configuration.
            for (ui::CView* open : Views()) {
                // Views of another kind, and views showing another definition, are passed over. A
                // view that yields no bytes does not end the search, so a second open view of the
                // same definition can still supply the graph. If none does, the key is still
                // written but no graph file is added to the plan.
                auto* spectrum = dynamic_cast<CLumo32View*>(open);
                if (!spectrum || spectrum->ViewDefinitionIndex() != v) continue;
                // The first such view's: the file is one.
                if (std::optional<std::string> bytes = spectrum->GraphFileBytes()) {
                    plan.Add(plat::ResolvePath(graphName), std::move(*bytes));
                    break;
                }
            }
        }
        file.SetFileName(section, "GraphFilename", view.GraphFilename);
        file.SetFileName(section, "PredictCalFilename", view.PredictCalFilename);
    }
    // The configuration is added after the loop because its text has to be complete, with the
    // graph names of all views in it. Nothing reaches the disk before WriteQuietly; up to then the
    // plan only holds bytes in memory.
    plan.Add(configuration, file.Text());
    if (plan.WriteQuietly()) return 1;
    plat::MessageBox("The configuration could not be saved.\r\n" + plan.FailureText(), kSaveConfigurationTitle,
                     plat::MB_OK);
    return 0;
}

// Fills m_Drivers for the configured sources and returns 0, or the binder's negative code at the
// first failure. Devices after a failed one stay unbound, and those before it stay bound until the
// destructor releases them.
int CLumo32Doc::InitDllFunctionPointers() {
    CLumo32App* app = Lumo32App();
    int shown = 0;
    // Running downwards leaves the lowest matching index. For device numbers 3, 0, 0 it sets shown
    // to 2 and then to 1; for 3, 1 nothing matches and shown stays 0, the first source.
    for (int i = m_nSources - 1; i >= 0; --i)
        if (m_Devices[i].DeviceNum == 0) shown = i;
    for (int i = 0; i < m_nSources; ++i) {
        const int deviceNum = m_Devices[i].DeviceNum;
        const RegistryDevice& registered = m_Registry->Devices[deviceNum];
        DriverBindingInputs inputs{registered.DriverPath, registered.InterfaceType, g_OsVersionCode};
        LoadRexid(Settings().Basis, m_Rexid, app ? app->Parts().rexidLibrary : std::string());
        int result = BindDeviceDriver(inputs, m_Drivers[i]);
        if (result < 0) {
            plat::MessageBox(plat::CrtFormat("Error %d", result), "InitDllFunctionPointers Failed.",
                             plat::MB_OK);
            return result;
        }
        // Device 0's board, or the first device's when the configuration leaves device 0 out: the pane never
        // keeps what the configuration opened before showed.
        if (i != shown) continue;
        // The high-speed query is made only for a USB device. For other interfaces the comparison
        // settles it as false without calling the driver.
        const bool hiSpeed = registered.InterfaceType == kInterfaceUsb &&
                             m_Drivers[i].Call(&DriverTable::VRN_USB2_IsHiSpeed) != 0;
        if (app && app->m_pMainWnd)
            app->m_pMainWnd->SetPaneText(kFirmwarePane, FirmwareText(registered.InterfaceType, hiSpeed));
    }
    return 0;
}

// Gives the setup in use to VRN_Init and repeats with another file until a result is accepted. 0
// and 1 are taken at once, 2 means the setup belongs to another unit, -1 that no unit answered, -2
// a bad address and -3 a refused setup file. The returned value can differ from the driver's: it
// becomes 0 where the user decides to go on regardless. On the way out the driver's settings are
// read and the views refreshed.
int16_t CLumo32Doc::LoadSetupFiles(int device, SetupLoad how) {
    DeviceState& d = m_Devices[device];
    const DriverTable& driver = m_Drivers[device];
    const bool calibrationEdition = Settings().Calversion == kCalibrationEdition;
    bool dialogShown = false;
    bool ownSetupSought = false;
    int16_t result = 0;
    // Remembered before the fields are cleared, so that a refused replacement can put them back.
    // The clearing has to come first because the load may set some of them anew.
    const int16_t statusInUse = d.SetupStatus;
    const unsigned unsavedInUse = d.UnsavedSetup;
    const std::string notRunningInUse = d.NotRunning;
    d.UnsavedSetup = 0;
    d.NotRunning.clear();
    d.NotResponding = false;
    for (;;) {
        d.SetupStatus = 2;
        // VRN_Init is the one call whose zero means success: without it the unit is taken as not answering.
        auto init = [&](const std::string& setup) -> int16_t {
            if (!driver.VRN_Init) return -1;
            return driver.VRN_Init(setup.c_str(), d.LiveSpectrum().data(), &d.NumPoints, -1, d.BoardAddress);
        };
        result = init(SetupFileInUse(device));
        // With no setup named, the driver was offered the default file and refused it. The
        // question is left to the caller, and LoadConfiguration asks it.
        if (result == -3 && d.SetupFilename.empty()) return -3;
        // As long as no configuration has been saved, the status is 2 whatever the driver said: a
        // result of 0 is stored as 2 while ConfigSaved is 0, and as 0 once AfterSaving has set it
        // to 1. The local result is not changed, so the decisions below still follow the driver.
        d.SetupStatus = Settings().ConfigSaved < 1 ? 2 : result;

        bool chooseSetup = false;
        if (result == 0 || result == 1) break;
        if (result == -3 && how == SetupLoad::Replacing) {
            // The driver refused the file and said why; the setup in use stays, with what it had unsaved.
            d.SetupStatus = statusInUse;
            d.UnsavedSetup = unsavedInUse;
            d.NotRunning = notRunningInUse;
            return -3;
        }
        if (result == -3) {
            if (plat::MessageBox(kSetupRequiredMessage, kLoadSetupCaption, plat::MB_YESNO) != plat::IDYES) {
                EndProgram();
            }
            d.SetupFilename = DefaultSetupBeside(m_ConfigurationPath);
            chooseSetup = true;
        } else if (result == -2) {
            plat::MessageBox(NamingDevice("Illegal hardware address. Run VRN Driver Installer and select Device0 "
                                          "tab to correct device0 settings - Board Address. The program will "
                                          "terminate.",
                                          d.DeviceNum),
                             "Illegal Address", plat::MB_OK);
            EndProgram();
        } else {
            if (result == -1) {
                // The driver has no unit to describe, so a substitute record is stored. Its class
                // makes SerialText say "No Hardware" in the texts below.
                d.HardwareInfo = UnitInfo{1, 0, 0, kNoHardwareClass, 256};
            } else {
                UnitInfo& s = d.SetupInfo;
                UnitInfo& h = d.HardwareInfo;
                driver.Call(&DriverTable::VRN_GetUnitInfo, &s.serial, &s.revision, &s.fifoSizeK, &s.unitClass,
                            &s.lineSize);
                driver.Call(&DriverTable::VRN_GetHWInfo, &h.serial, &h.revision, &h.fifoSizeK, &h.unitClass,
                            &h.lineSize);
                d.FlashVersion = driver.Call(&DriverTable::VRN_GetFlashVersion);
            }
            const std::string hardwareText = SerialText(d.HardwareInfo, true);
            const std::string setupText = SerialText(d.SetupInfo, false);
            UnitOwnSetup own;
            // A unit's own setup is looked for only when no setup was configured and the default
            // file turned out to belong to another unit. The flag limits the search to once per
            // call.
            if (result == 2 && d.SetupFilename.empty() && !ownSetupSought) {
                ownSetupSought = true;
                own = FindOrMakeUnitOwnSetup(driver, d.SetupInfo, d.HardwareInfo, hardwareText, d.DeviceNum,
                                             ProgramFolder());
            }
            // A card is reached through the board service: when the service does not answer, the cable and
            // power are not what the user has to check.
            if (!own.path.empty()) {
                if (!own.message.empty()) plat::MessageBox(own.message, "New Unit", plat::MB_OK);
                d.SetupFilename = own.path;
                // Goes back to VRN_Init with the file just found or made; the mismatch questions
                // below are asked only if that load fails to match too.
                continue;
            } else if (result == -1 && !ServedByVrn32(*m_Registry, d.DeviceNum) &&
                       driver.Call(&DriverTable::VRN_InquaryDriverHardware) == 0) {
                if (plat::MessageBox(kBoardServiceMissingMessage, kHardwareCaption, plat::MB_YESNO) !=
                    plat::IDYES)
                    EndProgram();
            } else if (result == -1 && calibrationEdition) {
                int answer = plat::MessageBox(
                    NamingDevice(
                        "No Hardware Connected.\r\nCheck that the spectrograph is plugged in and connected with "
                        "power "
                        "on.\r\nIf necessary, exit the Lumo32 program, correct the problem, then restart "
                        "Lumo32.\r\nIf "
                        "the problem persists, exit the Lumo32 program, run VRN Driver Installer,and select "
                        "Device0 tab "
                        "to check device0 settings for Board Address and Interface Type.\r\n\nPress YES to "
                        "continue "
                        "without hardware communication.\r\nPress NO to continue without hardware communication "
                        "and all "
                        "board access.\r\nPress CANCEL to exit the program.",
                        d.DeviceNum),
                    kHardwareCaption, plat::MB_YESNOCANCEL);
                // YES keeps the result at -1, and LoadConfiguration then sets m_NoHardware. NO
                // tells the driver to do without the board and turns the result into 0, so the
                // caller does not count this device as missing. Any other answer ends the program.
                if (answer == plat::IDNO) {
                    driver.Call(&DriverTable::VRN_ChangeNoBoard, 1);
                    result = 0;
                } else if (answer != plat::IDYES) {
                    EndProgram();
                }
            } else if (result == -1) {
                if (plat::MessageBox(
                        NamingDevice(
                            "No Hardware Connected.\r\nCheck that the spectrograph is plugged in and connected "
                            "with "
                            "power on.\r\nIf necessary, exit the Lumo32 program, correct the problem, then "
                            "restart "
                            "Lumo32.\r\nIf the problem persists, exit the Lumo32 program, run VRN Driver "
                            "Installer,\r\nand select Device0 tab to check device0 settings for Board Address "
                            "and "
                            "Interface Type.\r\n\nPress YES to continue without hardware communication, "
                            "or\r\nPress NO "
                            "to exit the program.",
                            d.DeviceNum),
                        kHardwareCaption, plat::MB_YESNO) != plat::IDYES) {
                    EndProgram();
                }
            } else if (result == 2) {
                std::string text =
                    "The setup file loaded does not match the serial number of the hardware "
                    "connected.\r\nThe unit serial number is " +
                    hardwareText + " and the setup file is for " + setupText +
                    ".\r\n\nPress YES to select a different setup file for " + hardwareText;
                text +=
                    calibrationEdition
                        ? ", or\r\nPress NO to load factory settings from onboard flash memory, or\r\nPress "
                          "CANCEL to continue using the incorrect setup file loaded."
                        : ", or\r\nPress NO to load factory settings from onboard flash memory, or\r\nPress "
                          "CANCEL to exit the program.";
                int answer = plat::MessageBox(text, kLoadSetupCaption, plat::MB_YESNOCANCEL);
                if (answer == plat::IDYES) {
                    d.SetupFilename = DefaultSetupBeside(m_ConfigurationPath);
                    chooseSetup = true;
                } else if (answer == plat::IDNO) {
                    // Only a return of 1 counts as loaded from flash. The method's result then
                    // stays 2, and the loop is left without asking for a file.
                    if (driver.Call(&DriverTable::VRN_LoadEESetup, static_cast<int16_t>(0)) == 1) {
                        d.SetupStatus = 2;
                    } else {
                        const char* failed =
                            calibrationEdition
                                ? "Load from onboard flash failed.  A valid setup file is "
                                  "required.\r\nSelect YES to "
                                  "continue using the incorrect setup file loaded, or NO to exit."
                                : "Load from onboard flash failed. A valid setup file is required.\r\nSelect "
                                  "YES to "
                                  "continue using the incorrect setup file loaded, or NO to exit.";
                        // YES is "continue using the incorrect setup file loaded": the load goes on with it
                        // rather than asking for a file again, which with a unit that never matches would ask
                        // at every start without end.
                        if (plat::MessageBox(failed, kLoadSetupCaption, plat::MB_YESNO) != plat::IDYES)
                            EndProgram();
                        // Turns the accepted mismatch into success for the caller only.
                        // SetupStatus keeps the 2 stored above, so the device's state still
                        // differs from that of a matching setup.
                        result = 0;
                    }
                } else if (calibrationEdition) {
                    result = 0;
                } else {
                    EndProgram();
                }
            }
        }
        // Another round is needed only when the user is to pick a file. In the other cases that
        // get this far the program goes on with what the driver has now.
        if (!chooseSetup) break;
        std::optional<std::string> chosen = ChooseSetupFile(d.DeviceNum, d.SetupFilename);
        // Cancelling leaves before the device's settings are read and the views updated.
        // SetupFilename holds the proposed Default.stp at this point, so a caller that goes on has
        // to set the name itself.
        if (!chosen) return -3;
        d.SetupFilename = *chosen;
        dialogShown = true;
    }

    // A unit that did not answer is said by the scan and in the view's title, not titled with the serial of
    // the setup loaded for it; the driver takes it up once it answers.
    d.NotResponding = result == -1 && ServedByVrn32(*m_Registry, d.DeviceNum);
    if (dialogShown) plat::Sleep(100);
    if (!ServedByVrn32(*m_Registry, d.DeviceNum)) {
        driver.Call(&DriverTable::VRN_InquaryDriverHardware);
        // The board driver library creates its frame event when it attaches; the program only keeps it open.
        char eventName[64];
        std::snprintf(eventName, sizeof eventName, "VRNdevice%ievent", d.DeviceNum);
        DriverTable& table = m_Drivers[device];
        // This method runs again for a device whose setup is replaced, so the handle from the
        // earlier load is closed first; otherwise each reload would leave one open. Device 2 opens
        // the event named VRNdevice2event.
        if (table.event) plat::CloseHandle(table.event);
        table.event = plat::OpenEvent(plat::EVENT_ALL_ACCESS, 0, eventName);
        if (!table.event) plat::MessageBox("Could not open event VRNdeviceXevent", "Error", plat::MB_OK);
    }
    // The settings are read before the views are told, because the views draw from the state this
    // call fills.
    ReadDeviceSettings(device);
    UpdateAllViews(nullptr, 1);
    return result;
}

// The file the device works with, also when none was configured: an empty name stands for
// default.stp in the program's folder. Loading, the question about unsaved setups and saving all
// ask here, so they agree on one file. An index without a device gets the default as well.
std::string CLumo32Doc::SetupFileInUse(int index) const {
    const DeviceState* d = Device(index);
    if (d && !d->SetupFilename.empty()) return d->SetupFilename;
    return plat::MakePath("", ProgramFolder(), "default", ".stp");
}

// Copies what the driver holds after a setup load into the device's state, so the driver's values
// replace whatever the state held before. It needs a bound driver table and allocated buffers, and
// it returns 0 in all cases.
int CLumo32Doc::ReadDeviceSettings(int device) {
    DeviceState& d = m_Devices[device];
    const DriverTable& t = m_Drivers[device];
    const bool vrn32 = ServedByVrn32(*m_Registry, d.DeviceNum);
    t.Call(&DriverTable::VRN_ShowMessages, static_cast<int16_t>(0));
    t.Call(&DriverTable::VRN_GetIntegrateTime, &d.IntegrationTime, &d.SecondTime);
    t.Call(&DriverTable::VRN_SetShowoffFlag, 0, &d.ShowoffOffset);
    t.Call(&DriverTable::VRN_GetTriggerMode, &d.TriggerMode);
    t.Call(&DriverTable::VRN_GetCCDTempCommand, &d.CCDTempCommand, &d.CCDTempEnable);
    // The driver may use any nonzero value for on; from here the field is 0 or 1.
    d.CCDTempEnable = d.CCDTempEnable != 0;
    d.AvgSamples = static_cast<int16_t>(t.Call(&DriverTable::VRN_GetAvgSamples));
    t.Call(&DriverTable::VRN_GetLinearizeLive, d.LinearizeStatus, &d.Xincr, &d.Xstop, &d.Xinit,
           &d.LinearizePoints);
    t.Call(&DriverTable::VRN_GetSavGolay, &d.SavGolayKind, &d.SavGolayPoints, &d.SavGolayEnable);
    int* f = d.MiscFlags;
    t.Call(&DriverTable::VRN_GetMiscFlags, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]);
    d.AreaClamp = t.Call(&DriverTable::VRN_GetAreaClamp);
    d.AreaBinning = t.Call(&DriverTable::VRN_GetAreaBinning);
    // The program keeps one lamp state, that of source 0, so the value comes from m_Devices[0]
    // even when another device is being read. LoadConfiguration loads source 0 first, so its flags
    // are already in place when the later sources pass through here.
    if (CLumo32App* app = Lumo32App()) app->m_ShutterState = m_Devices[0].MiscFlags[5];
    d.AutoConfigure = t.Call(&DriverTable::VRN_AutoConfigure, 2);
    d.AutoDacBaseline = t.Call(&DriverTable::VRN_AutoDacBaseline, 2);
    t.Call(&DriverTable::VRN_GetDualbeamMode, &d.DualbeamMode);
    // No spectrum: the driver copies its own table (gain 1.0, mode 2).
    t.Call(&DriverTable::VRN_ComputePeakData, static_cast<void*>(d.PeakBlock().data()),
           static_cast<float*>(nullptr), static_cast<float*>(nullptr), 1.0f, 2);
    t.Call(&DriverTable::VRN_GetColorimetryEx, d.Colorimetry, &d.ColorOn, &d.Observer, &d.CriOn,
           &d.CriIlluminant, &d.CriTemperature, d.RenderingValues);
    // Zeroed first, so that a call that writes nothing gives empty names, and terminated by hand
    // afterwards, so that a name filling the whole buffer still ends inside it.
    char refFile[kNameChars] = {}, binRefFile[kNameChars] = {};
    t.Call(&DriverTable::VRN_GetCompensation, &d.DegK, &d.Multiplier, &d.CalMode, &d.BgndMode, &d.RefMode,
           refFile, binRefFile);
    refFile[kNameChars - 1] = binRefFile[kNameChars - 1] = '\0';
    d.RefFile = refFile;
    d.BinRefFile = binRefFile;
    // The unit the driver computes in is the one the program shows: the compensation the setup file, or its
    // refusal, decided.
    d.AmplitudeUnit = d.CalMode;
    // Read here for all results, since LoadSetupFiles leaves its loop on 0 and 1 before it has
    // asked for these records.
    UnitInfo& s = d.SetupInfo;
    UnitInfo& h = d.HardwareInfo;
    t.Call(&DriverTable::VRN_GetUnitInfo, &s.serial, &s.revision, &s.fifoSizeK, &s.unitClass, &s.lineSize);
    t.Call(&DriverTable::VRN_GetHWInfo, &h.serial, &h.revision, &h.fifoSizeK, &h.unitClass, &h.lineSize);
    d.FlashVersion = t.Call(&DriverTable::VRN_GetFlashVersion);
    ReadPixelIndex(t, d);
    // Selector 1 is the one read with a place for the extra reference data. Selector 3 must have
    // been read before the wavelength range is worked out below, as its array holds the
    // wavelengths.
    for (int selector : {0, 2, 3, 4, 1, 5, 6, 7})
        ReadInternalArray(t, d, selector, selector == 1 ? &d.ReferenceExtra : nullptr);
    const float* x = d.InternalArray(3).data();
    const int xCount = d.InternalArrayCount(3);
    // The first element is read even when the count is 0, so the array must hold at least one
    // element. With no points, start and stop are equal and the step is 1.0, which avoids a
    // division by zero.
    d.WavelengthStart = x[0];
    d.WavelengthStop = xCount > 0 ? x[xCount - 1] : x[0];
    d.WavelengthStep =
        xCount > 0 ? (d.WavelengthStop - d.WavelengthStart) / static_cast<float>(xCount) : 1.0f;
    d.BufferFull[0] = d.BufferFull[1] = 0;
    if (vrn32) t.Call(&DriverTable::VRN_FreeRunningManual, 0);
    ReadDriverXunits(t, d.Xunits, d.LaserWavelength);
    // The probe registers are asked for only on devices served by Vrn32; the others get 0 without
    // a call.
    d.ProbeMode = vrn32 ? t.Call(&DriverTable::VRN_GetProbeMode) : 0;
    d.ProbeCmndReg = vrn32 ? t.Call(&DriverTable::VRN_GetProbeCmndReg) : 0;
    t.Call(&DriverTable::VRN_GetMiscSetupVars, &d.BgWaitMsec, &d.RefWaitMsec);
    // A setup's waits are the user's input: an hour at most, as the dialog takes them.
    d.BgWaitMsec = std::clamp(d.BgWaitMsec, 0, kLongestStabilisationMsec);
    d.RefWaitMsec = std::clamp(d.RefWaitMsec, 0, kLongestStabilisationMsec);
    ReadDualbeamReference(t, d);
    d.CycleTime = d.SecondTime;
    d.DetectorID = t.Call(&DriverTable::VRN_GetDetectorID);
    char partNumber[kNameChars] = {};
    t.Call(&DriverTable::VRN_GetPartNumber, partNumber);
    partNumber[kNameChars - 1] = '\0';
    d.PartNumber = partNumber;
    d.HiSpeed = t.Call(&DriverTable::VRN_USB2_IsHiSpeed);
    d.TransferBufferSize = t.Call(&DriverTable::VRN_SetBufferSize, 0);
    return 0;
}

// Returns true with all view frames but one made. The path is stored before the checks, so
// LoadConfiguration reads the file that was just checked.
bool CLumo32Doc::OnOpenDocument(const std::string& pathName) {
    if (!ui::CDocument::OnOpenDocument(pathName)) return false;
    m_ConfigurationPath = pathName;
    // Counts and indices are checked before any of them touches the document's tables.
    if (!CheckConfigurationCounts(pathName)) return false;
    int result = LoadConfiguration();
    // The cases that end the program have no break because EndProgram does not return. Only 0, and
    // -2 answered with YES, reach the code below the switch.
    switch (result) {
        case 0:
            break;
        case -1:
            plat::MessageBox("VrnDeviceMem Error. Re-Run VRN Driver Installer. Lumo32 will now terminate.",
                             kInitializationCaption, plat::MB_OK);
            EndProgram();
        case -2:
            if (plat::MessageBox(
                    "Driver dll not loaded or not communicating with the hardware. Re-Run VRN Driver "
                    "Installer to correct the installation.\r\nPress YES to load without hardware "
                    "communication, or\r\npress NO to exit.",
                    kInitializationCaption, plat::MB_YESNO) != plat::IDYES) {
                EndProgram();
            }
            break;
        case -3:
            plat::MessageBox("Could not allocate memory. Lumo32 will now terminate.", kInitializationCaption,
                             plat::MB_OK);
            EndProgram();
        default:
            plat::MessageBox("Lumo32 will now terminate.", "Inintialization Error", plat::MB_OK);
            EndProgram();
    }
    if (m_nViews == 0) m_nViews = m_nSources = 1;
    ui::CDocTemplate* docTemplate = GetDocTemplate();
    // Makes one frame fewer than there are views. m_NextView is set before each frame is created
    // and tells the new view which definition is its own, so the assignment has to stay ahead of
    // CreateNewFrame.
    for (int v = 0; docTemplate && v < m_nViews - 1; ++v) {
        m_NextView = v;
        ui::CMDIChildWnd* frame = docTemplate->CreateNewFrame(this);
        if (!frame) return false;
        docTemplate->InitialUpdateFrame(frame, this);
    }
    // Left pointing at the last definition, for the one view this loop does not create. With three
    // views the loop makes frames for 0 and 1, and 2 remains; with a single view the loop does
    // nothing and 0 remains.
    m_NextView = m_nViews - 1;
    return true;
}

// The path given becomes the current one for the document and the application, so a save under a
// new name also redirects later saves. True means that the configuration and its graphs were all
// written.
bool CLumo32Doc::OnSaveDocument(const std::string& pathName) {
    m_ConfigurationPath = pathName;
    if (CLumo32App* app = Lumo32App()) app->m_ConfigPath = pathName;
    SetModifiedFlag(false);
    return WriteConfigurationFile(pathName) == 1;
}

// Acts once, when ConfigSaved is exactly 0: the setting in memory and the stored profile both
// become 1. From then on LoadSetupFiles keeps the driver's own result as the setup status.
void CLumo32Doc::AfterSaving() {
    CLumo32App* app = Lumo32App();
    if (!app || app->m_Settings.ConfigSaved != 0) return;
    app->m_Settings.ConfigSaved = 1;
    app->WriteProfileInt("Settings", "ConfigSaved", 1);
}

void CLumo32Doc::OnSaveConfiguration() {
    SayConfigurationSaved(OnSaveDocument(m_ConfigurationPath));
    AfterSaving();
}

void CLumo32Doc::SayConfigurationSaved(bool saved) const {
    // A save that failed has said so in its box.
    if (saved) SayInStatusBar("Configuration saved to " + plat::ResolvePath(m_ConfigurationPath) + ".");
}

void CLumo32Doc::OnSaveConfigurationAs() {
    CLumo32App* app = Lumo32App();
    if (app && app->m_pMainWnd) app->m_pMainWnd->PostCommand(ID_ABORT_SCAN);
    plat::FileDialogRequest request;
    request.save = true;
    request.title = kSaveConfigurationTitle;
    request.filter = kConfigurationFilter;
    request.fileName = m_ConfigurationPath;
    request.defaultExt = "txt";
    request.flags = kSaveFileFlags;
    if (std::optional<std::string> chosen = plat::Prompts().ChooseFile(request))
        m_ConfigurationPath = *chosen;
    // A cancelled dialog still saves, to the current configuration path.
    SayConfigurationSaved(OnSaveDocument(m_ConfigurationPath));
    AfterSaving();
}

// Unsaved setups are dealt with first, while the drivers that write them are bound, and without a
// Cancel, as closing cannot be stopped from here. The base class comes last because saving the
// configuration takes the graphs from the open views.
void CLumo32Doc::OnCloseDocument() {
    m_TimingTest.Stop();
    SaveUnsavedSetupsOnRequest(false);
    if (IsModified() &&
        plat::MessageBox("Configuration or graph data has changed.\r\nDo you wish to save changes to " +
                             m_ConfigurationPath + "?",
                         "Close Configuration", plat::MB_YESNO) == plat::IDYES) {
        OnSaveDocument(m_ConfigurationPath);
    }
    ui::CDocument::OnCloseDocument();
}

namespace {

// Joins the names of the set bits with commas, in the order of the table: the unit and analysis
// bits together give "the amplitude unit, the peak detection or colorimetry settings". No known
// bit gives an empty text.
std::string SetupChangesText(unsigned changes) {
    std::string text;
    const struct {
        unsigned bit;
        const char* what;
    } kinds[] = {{kSetupChangeCalibration, "a wavelength calibration"},
                 {kSetupChangeUnit, "the amplitude unit"},
                 {kSetupChangeRefBg, "a background or reference"},
                 {kSetupChangeAnalysis, "the peak detection or colorimetry settings"}};
    for (const auto& k : kinds) {
        if (!(changes & k.bit)) continue;
        if (!text.empty()) text += ", ";
        text += k.what;
    }
    return text;
}

}  // namespace

// Returns false only when the user cancels and the caller allowed it; with nothing unsaved it
// returns true without asking. One question covers all devices, so the answer applies to the whole
// list.
bool CLumo32Doc::SaveUnsavedSetupsOnRequest(bool canCancel) {
    std::vector<int> unsaved;
    std::string list;
    for (int i = 0; i < m_nSources && i < kMaxConfiguredDevices; ++i) {
        const DeviceState& d = m_Devices[i];
        // A device without a loaded driver module is left out, because it is the driver that
        // writes the setup file.
        if (!d.UnsavedSetup || !m_Drivers[i].module) continue;
        unsaved.push_back(i);
        list += plat::CrtFormat("Device %d (%s): %s.\r\n", i, plat::ResolvePath(SetupFileInUse(i)).c_str(),
                                SetupChangesText(d.UnsavedSetup).c_str());
    }
    if (unsaved.empty()) return true;
    const int answer = plat::MessageBox(
        "These changes are kept only in the setup files, and those are not saved: they are lost when the "
        "configuration closes.\r\n" +
            list + "Do you wish to save the setup files?",
        "Close Configuration", canCancel ? plat::MB_YESNOCANCEL : plat::MB_YESNO);
    // Leaves before any mark is cleared, so after a cancel the changes are still known as unsaved
    // and are asked about again.
    if (answer == plat::IDCANCEL && canCancel) return false;
    for (int i : unsaved) {
        // Cleared for NO as well as YES: the user has decided, and the same changes are not
        // brought up a second time.
        m_Devices[i].UnsavedSetup = 0;
        if (answer != plat::IDYES) continue;
        // The driver takes a writable character pointer, so it gets a local copy, cut to fit a
        // name buffer. For a device without a configured setup the file written is default.stp in
        // the program's folder.
        std::string name = SetupFileInUse(i).substr(0, kNameChars - 1);
        m_Drivers[i].Call(&DriverTable::VRN_SaveSetupFile, name.data());
    }
    return true;
}

// The dialog is one of the parts the program was assembled with; where none was supplied the
// command does nothing.
void CLumo32Doc::OnListDevices() {
    const CLumo32App* app = Lumo32App();
    if (app && app->Parts().dialogs.installedDevices) app->Parts().dialogs.installedDevices(*this);
}

// Lets callers use a driver table without testing for null: a missing document or an index without
// a driver gets one shared, unbound table. That table is static, so the reference stays valid, and
// const, so no caller can bind it by accident.
const DriverTable& DeviceDriver(const CLumo32Doc* doc, int index) {
    static const DriverTable unbound;
    const DriverTable* table = doc ? doc->Driver(index) : nullptr;
    return table ? *table : unbound;
}
