#pragma once
// The one document of Lumo32: an open configuration of up to 16 devices and up to 32 view definitions.
// Opening it binds every device's driver copy, loads each device's setup through VRN_Init and reads the
// settings back into the device records; saving writes the configuration file back.
#include <string>
#include <vector>

#include "DeviceState.h"
#include "DriverTable.h"
#include "TimingTest.h"
#include "UnitHold.h"
#include "ui/Document.h"

struct DeviceRegistry;

constexpr int kMaxConfiguredDevices = 16;
constexpr int kViewDefinitions = 32;

struct ViewEntry {
    int source = 0;
    float wavelenStart = 200.0f;
    float wavelenStop = 2200.0f;
    int reserved[2] = {};
};

struct ViewDefinition {
    std::string GraphFilename;
    std::string PredictCalFilename;
    int GrCode = 1;
    int SourceListSize = kMaxConfiguredDevices;
    ViewEntry Entries[kMaxConfiguredDevices];
};

inline constexpr const char* kSetupFilter = "Setup (*.stp)|*.stp|All Files (*.*)|*.*||";
inline constexpr const char* kSaveConfigurationTitle = "Save Configuration File";
inline constexpr const char* kSetupRequiredMessage =
    "Initialization Failed. A valid setup file is required.\r\nSelect YES to continue, or NO to exit.";
inline constexpr const char* kLoadSetupCaption = "Error on Load Setup";

// A setup load at start-up, where a device without a setup may end the program, or one replacing the setup in
// use, which a refused file leaves in use without a question.
enum class SetupLoad { AtStart, Replacing };

class CLumo32Doc : public ui::CDocument {
  public:
    CLumo32Doc();
    ~CLumo32Doc() override;

    // The framework's open (the file must open), the configuration's counts, then the load and its outcome.
    bool OnOpenDocument(const std::string& pathName) override;
    bool OnSaveDocument(const std::string& pathName) override;
    void OnCloseDocument() override;

    // Reads the configuration into the document: 0 done, -1 configuration unusable, -2 driver binding
    // failed, -3 memory or setup failure.
    int LoadConfiguration();
    // 1 usable, 0 not (after its message).
    int ReadConfigurationFile(const std::string& path);
    int WriteConfigurationFile(const std::string& path);
    // Binds every configured device in order: 0, or the first negative result.
    int InitDllFunctionPointers();
    // The VRN_Init result: 0 or 1 loaded, -1 no hardware, 2 serial mismatch, -3 no setup.
    int16_t LoadSetupFiles(int device, SetupLoad how = SetupLoad::AtStart);
    int ReadDeviceSettings(int device);

    void OnSaveConfiguration();
    void OnSaveConfigurationAs();
    void OnListDevices();
    // The one question about every change the devices' setup files keep that is not saved (a calibration, a
    // unit, a background or reference), asked before the configuration closes: Yes saves those setup files,
    // No lets the changes go, Cancel (where the close can still be called off) keeps everything open and
    // gives false. Asks nothing when nothing is unsaved.
    bool SaveUnsavedSetupsOnRequest(bool canCancel);
    // The framework's question before it closes the document (File > Exit, the window's close).
    bool SaveModified() override { return SaveUnsavedSetupsOnRequest(true); }

    // The registry the configuration's devices are checked against and bound from: the running program's,
    // unless a test or the fuzzer gives its own.
    const DeviceRegistry* RegistryInUse() const { return m_Registry; }
    void UseRegistry(const DeviceRegistry* registry) { m_Registry = registry; }

    // Configured device `index` (0 <= index < kMaxConfiguredDevices): its record, and its driver copy with
    // the entry points, bound while the document is open and unbound when it goes. Null for any other index.
    DeviceState* Device(int index) { return ValidDevice(index) ? &m_Devices[index] : nullptr; }
    const DeviceState* Device(int index) const { return ValidDevice(index) ? &m_Devices[index] : nullptr; }
    DriverTable* Driver(int index) { return ValidDevice(index) ? &m_Drivers[index] : nullptr; }
    const DriverTable* Driver(int index) const { return ValidDevice(index) ? &m_Drivers[index] : nullptr; }
    // The setup file device `index` loads: the one its configuration names, else the program's default.
    std::string SetupFileInUse(int index) const;
    // The configuration's device and view counts, as its file gives them.
    int SourceCount() const { return m_nSources; }
    int ViewCount() const { return m_nViews; }
    // View definition `v` (0 <= v < kViewDefinitions); null for any other index.
    ViewDefinition* Definition(int v) { return v >= 0 && v < kViewDefinitions ? &m_Views[v] : nullptr; }
    const ViewDefinition* Definition(int v) const {
        return v >= 0 && v < kViewDefinitions ? &m_Views[v] : nullptr;
    }
    // The definition the next view created shows.
    int NextView() const { return m_NextView; }
    // A configuration built in memory rather than read from a file (the tests' and the fuzzer's): its counts
    // are taken as given and its records and definitions filled through Device and Definition.
    void SetCounts(int sources, int views) { m_nSources = sources, m_nViews = views; }

    // The configuration file the document was opened from or saved to.
    const std::string& ConfigurationPath() const { return m_ConfigurationPath; }
    void SetConfigurationPath(const std::string& path) { m_ConfigurationPath = path; }
    // Set while a device reported "no hardware" when its setup was loaded.
    bool NoHardware() const { return m_NoHardware; }
    void SetNoHardware(bool noHardware) { m_NoHardware = noHardware; }
    // The identification library, loaded with each device's driver when the "Basis" setting names a basis.
    RexidEntryPoints& Rexid() { return m_Rexid; }
    const RexidEntryPoints& Rexid() const { return m_Rexid; }
    // Set (the default), each scan tick stops the scan timer while it runs, so no new tick queues.
    int ScanPause() const { return m_ScanPause; }
    // The timing test's worker on the first device: part of the document, so that it is stopped and joined
    // before the document's drivers go.
    CTimingTestThread& TimingTest() { return m_TimingTest; }
    const CTimingTestThread& TimingTest() const { return m_TimingTest; }

  private:
    static bool ValidDevice(int index) { return index >= 0 && index < kMaxConfiguredDevices; }
    bool AllocateDevice(DeviceState& device);
    int16_t LoadSetup(int device);
    void AfterSaving();
    // The status bar names the file a save wrote.
    void SayConfigurationSaved(bool saved) const;

    const DeviceRegistry* m_Registry;
    DeviceState m_Devices[kMaxConfiguredDevices];
    DriverTable m_Drivers[kMaxConfiguredDevices];
    // The registry devices this configuration drives, held from before their drivers attach.
    std::vector<UnitHold> m_UnitHolds;
    bool m_NoHardware = false;
    RexidEntryPoints m_Rexid;
    ViewDefinition m_Views[kViewDefinitions];
    int m_ScanPause = 1;
    int m_nSources = 1;
    int m_nViews = 1;
    std::string m_ConfigurationPath;
    std::string m_SecondPath;
    int m_NextView = 0;
    CTimingTestThread m_TimingTest;
};

// Device `index`'s driver table in `doc`; without a document or such a device, a table with nothing bound,
// whose every call answers zero.
const DriverTable& DeviceDriver(const CLumo32Doc* doc, int index);
