#pragma once
// Installation and removal of the kernel board service's devices: what the device setup sheet holds, how it
// is read from the registry and written back through VrnReg, and the per-device folders beside the driver
// file that each get their own copies of the driver libraries. The first run of the main program installs
// its simulated unit with the same code.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace install {

constexpr int kMaxDevices = 16;
inline constexpr const char* kServiceName = "VarnelDrv";

// InterfaceType values; the index of the device page's list.
enum InterfaceType : int {
    kInterfaceUnset = -1,
    kInterfaceDirectIsa = 0,
    kInterfacePcDio24 = 1,
    kInterfacePci6503 = 2,
    kInterfaceDaqCard = 3,
    kInterfaceUsb = 4,
    kInterfaceNoConnection = 5,
};

// Bits of the flags word "Reserved" of "Parameters", each set when its box is off.
constexpr uint32_t kFlagNormalPriority = 0x10;  // "Force to REALTIME Priority" off
constexpr uint32_t kFlagKeepTimer = 0x20;       // "Force timer resolution to 1 millisecond" off
constexpr uint32_t kFlagNoPause = 0x80;         // "Pause kernel mode threads on process detach" off

constexpr unsigned kDefaultPoolBytes = 0x80000;

// The driver page.
struct DriverSettings {
    int timerResolution = 0;
    int realtime = 0;
    unsigned poolSizeBytes = kDefaultPoolBytes;
    std::string driverFilePath;
    int pause = 0;
    int action = 0;      // 0 "Install Driver", 1 "Remove Driver"
    int usbSupport = 1;  // 0 both vendor identifiers, 1 the new one only
};

// One device page.
struct DeviceSettings {
    std::string dioBaseAddress = "210";
    int pciAuto = 1;
    int busNumber = 0;
    int interfaceType = kInterfaceUnset;
    std::string boardAddress = "310";
    unsigned scanSizeBytes = 4096;
    int slotNumber = 0;
    std::string serialNo;
};

struct Configuration {
    DriverSettings driver;
    std::array<DeviceSettings, kMaxDevices> devices;
    // The per-device "Reserved" value written back: the last one read at start.
    uint32_t reserved = 0;
};

// What the user does where the original asked to restart Windows: the program reads the devices when it
// starts.
inline constexpr const char* kRestartMessage =
    "Close Lumo32 if it runs and start it again for changes to take effect.";
inline constexpr const char* kRestartCaption = "Restart Lumo32";

// Windows version code: 0 unknown, 1 other, 2 Windows 95, 3 98/ME, 4 NT 4 or older, 5 2000/XP, 6 Vista/7.
int CurrentOsCode();

uint32_t FlagsWord(const DriverSettings& driver);
// Devices from page 0 up to the first unset or unconnected one.
int CountDevices(const Configuration& config);
// A unit serves one device: the message naming a USB unit's serial number that two counted devices are given,
// or a USB device after the first that has none (the driver would give it the first unit); or nothing.
std::optional<std::string> RepeatedSerial(const Configuration& config);

// The Windows folder ("C:\WINDOWS", below the data root).
std::string WindowsFolder();
// The kernel driver file: beside the file the command line names, else beside the registered image path,
// else in "\VRN32" on the Windows folder's drive. Surrounding quotes are taken off; a relative file is taken
// from the working folder.
std::string FindDriverFilePath(const std::string& commandLineFile);
// A path that names the same file wherever a program starts: a drive or a root, never the working folder.
// The driver file path is stored only as such, or every program would make its device folders where it runs.
bool IsFullPath(const std::string& path);
// "<drive><folder of the driver file>Device<n>\".
std::string DeviceFolder(const std::string& driverFilePath, int device);
// Copies a driver library ("VRN32.DLL" names its file the way the module loader does) into a folder, creating
// it: the whole file or nothing.
bool CopyDriverLibrary(const std::string& sourceFile, const std::string& folder,
                       const std::string& libraryName);

// Device 0's copy of each driver library follows the installation's in `libraryFolder`: copied when it is
// missing or differs (the copies are installed files, not the user's). Device 0's copies are what the other
// devices' folders are filled from, so whichever program first sets up a data root fills it. True when both
// libraries are there and the installation's afterwards; a driver file path that is not full fills nothing.
bool FillDeviceZero(const std::string& driverFilePath, const std::string& libraryFolder);
// The same for the folders of devices 0 to `devices` - 1, as a start finds them registered.
bool FollowInstalledDrivers(const std::string& driverFilePath, const std::string& libraryFolder, int devices);

// The configuration in the registry, or the defaults of a machine without one.
void ReadConfiguration(int osCode, Configuration& config);

// Installs the service and the counted devices; shows the PCMCIA and restart messages on the way and returns
// the text of the final report. When the registry could not be written, or the driver file path is not full
// (nothing is then written), the report says so and `written` (when given) is set false.
std::string InstallDevices(const Configuration& config, int osCode, bool* written = nullptr);
// Removes the USB driver's setup information files and the service's image path; the report says what was
// removed and what is kept.
std::string RemoveDevices(int osCode);

}  // namespace install
