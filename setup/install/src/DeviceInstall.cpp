/*
 * Turns a Configuration into registry entries, a registered driver and filled device folders, and
 * reads one back from the registry. CountDevices decides how many pages are in use, and the other
 * steps of an installation work on that count. InstallDevices saves the network values, removes
 * the old service, registers the driver, writes the devices, puts the network values back and
 * writes the totals; the saving has to come before the removal. The folder functions compare or
 * copy driver libraries, with device 0's folder as the source for the others during an
 * installation. State lives in the registry and on disk, not in this code.
 */
#include "install/DeviceInstall.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "VrnReg.h"
#include "plat/Module.h"
#include "plat/OsVersion.h"
#include "plat/Home.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/Registry.h"
#include "plat/ServiceManager.h"

namespace install {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDriverFileName = "VarnelDrv";
constexpr const char* kDriverFileExt = "sys";
constexpr const char* kDisplayName = "VarnelDrv Varnel";
// The libraries of each device folder, in the order they are copied.
constexpr const char* kDriverLibraries[] = {"Vrn32nt.dll", "VRN32.dll"};

// Spells out the service name, so a change to kServiceName has to be made here too, or the network
// values would be looked for under another service's key.
constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters";
// What the network dialog stores in a device's key besides its device entry; the USB driver library reads
// it when it attaches.
constexpr const char* kNetworkValueNames[] = {"IPAddress", "IPSubnetMask", "IPDefaultGateway", "IPMethod",
                                              "Port0",     "Port1",        "Port2"};

// One registry value taken out whole: its type and raw bytes are kept uninterpreted, so writing it
// back gives the same value whatever its type is.
struct StoredValue {
    std::string key;
    std::string name;
    plat::DWORD type = 0;
    std::string bytes;
};

std::string DeviceKey(int n) {
    return std::string(kParametersKey) + "\\Device" + std::to_string(n);
}

// Re-creating the service deletes its key with everything below it: the network settings of the devices that
// stay are read before and written back after, so a later run of the installer keeps what its dialog stored.
std::vector<StoredValue> ReadNetworkSettings(int count) {
    // A device without a key, or a value that is absent, is passed over: not every device has
    // network settings, and the result holds only what was found.
    std::vector<StoredValue> kept;
    for (int n = 0; n < count; ++n) {
        const std::string path = DeviceKey(n);
        plat::HKEY key = nullptr;
        if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, &key) !=
            plat::ERROR_SUCCESS) {
            continue;
        }
        for (const char* name : kNetworkValueNames) {
            plat::DWORD type = 0, size = 0;
            // The first query passes no buffer and only learns the size; the second fetches the
            // data. The size it returns then trims the buffer, so no padding zeros are written
            // back later.
            if (plat::RegQueryValueEx(key, name, &type, nullptr, &size) != plat::ERROR_SUCCESS) continue;
            std::string bytes(size, '\0');
            if (plat::RegQueryValueEx(key, name, &type, bytes.data(), &size) != plat::ERROR_SUCCESS) continue;
            bytes.resize(size);
            kept.push_back({path, name, type, std::move(bytes)});
        }
        plat::RegCloseKey(key);
    }
    return kept;
}

// Tries every value even after a failure and returns false if one of them could not be written. An
// empty list counts as success.
bool WriteStoredValues(const std::vector<StoredValue>& values) {
    bool written = true;
    for (const StoredValue& value : values) {
        plat::HKEY key = nullptr;
        if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, value.key.c_str(), 0, plat::KEY_ALL_ACCESS, &key,
                                 nullptr) != plat::ERROR_SUCCESS) {
            written = false;
            continue;
        }
        // The write stands before "&& written" so that it still runs when an earlier value has
        // failed; the other way round, the first failure would skip all later writes.
        written = plat::RegSetValueEx(key, value.name.c_str(), value.type, value.bytes.data(),
                                      static_cast<plat::DWORD>(value.bytes.size())) == plat::ERROR_SUCCESS &&
                  written;
        plat::RegCloseKey(key);
    }
    return written;
}

// Looks at the counted devices only, so a page behind the first unset one has no say in whether
// the kernel service is needed.
bool AnyNonUsb(const Configuration& config, int count) {
    for (int n = 0; n < count; ++n) {
        if (config.devices[n].interfaceType != kInterfaceUsb) return true;
    }
    return false;
}

// Lower-case hexadecimal digits without a prefix, as the pages show addresses.
std::string HexText(uint32_t value) {
    // The value 784 gives "310", the form that ConvertHexStrToDword is given when the
    // configuration is written back.
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

std::string DriveAndFolder(const std::string& path) {
    const plat::PathParts parts = plat::SplitPath(path);
    return parts.drive + parts.dir;
}

// Acts on the first DAQCard among the counted devices and then returns, so several cards lead to
// one database update and one message. `restartNeeded` is changed only when the update succeeded;
// otherwise it keeps the caller's value.
void ConfigurePcmcia(const Configuration& config, int count, bool& restartNeeded) {
    for (int n = 0; n < count; ++n) {
        if (config.devices[n].interfaceType != kInterfaceDaqCard) continue;
        int restart = 0;
        if (ConfigurePCMCIA(&restart)) {
            plat::MessageBox(restart
                                 ? "The PCMCIA database in the registry has been updated. Close Lumo32 if it "
                                   "runs and start it again to configure the card."
                                 : "The PCMCIA card has been configured.",
                             "PCMCIA Configuration", plat::MB_OK);
            restartNeeded = restart != 0;
        } else {
            plat::MessageBox("The PCMCIA database in the registry could not be written.", "Registry Error",
                             plat::MB_OK);
        }
        return;
    }
}

}  // namespace

int CurrentOsCode() {
    const plat::OsVersionInfo v = plat::GetOsVersion();
    if (!v.extendedQueryOk && !v.plainQueryOk) return 0;
    if (v.platformId == plat::VER_PLATFORM_WIN32_WINDOWS) {
        return v.majorVersion < 4 || (v.majorVersion == 4 && v.minorVersion == 0) ? 2 : 3;
    }
    if (v.platformId == plat::VER_PLATFORM_WIN32_NT) {
        if (v.majorVersion <= 4) return 4;
        if (v.majorVersion <= 6) return static_cast<int>(v.majorVersion);
    }
    return 1;
}

// The bits are inverted: a set bit means the option is off, so all three options on give 0. With
// the timer and pause options on and realtime off, the word is 0x10. ReadConfiguration undoes the
// same inversion, and the two must change together.
uint32_t FlagsWord(const DriverSettings& driver) {
    uint32_t flags = 0;
    if (!driver.realtime) flags |= kFlagNormalPriority;
    if (!driver.timerResolution) flags |= kFlagKeepTimer;
    if (!driver.pause) flags |= kFlagNoPause;
    return flags;
}

// Counting stops at the first gap, and devices behind it are ignored: the types USB, USB, no
// connection, USB give 2. The limit is tested first, so the array is never read past its end when
// all 16 pages are in use.
int CountDevices(const Configuration& config) {
    int count = 0;
    while (count < kMaxDevices && config.devices[count].interfaceType != kInterfaceUnset &&
           config.devices[count].interfaceType != kInterfaceNoConnection) {
        ++count;
    }
    return count;
}

// Compares each counted USB device with the USB devices before it and returns at the first
// conflict. Interfaces of other types are skipped on both sides, so a USB device without a serial
// number behind an ISA board alone is accepted. The first USB device may also go without one.
std::optional<std::string> RepeatedSerial(const Configuration& config) {
    const int count = CountDevices(config);
    for (int n = 1; n < count; ++n) {
        const DeviceSettings& device = config.devices[n];
        if (device.interfaceType != kInterfaceUsb) continue;
        for (int earlier = 0; earlier < n; ++earlier) {
            const DeviceSettings& other = config.devices[earlier];
            if (other.interfaceType != kInterfaceUsb) continue;
            // The driver gives a USB device without a serial number the first unit it finds: the one an
            // earlier USB device is on, or may be.
            if (device.serialNo.empty())
                return "Device " + std::to_string(n) + " has no unit serial number, and the driver would " +
                       "give it the first unit, which Device " + std::to_string(earlier) + " may serve.\n" +
                       "A unit serves one device: give each device the serial number of its own unit.";
            if (other.serialNo != device.serialNo) continue;
            return "The unit serial number " + device.serialNo + " is given to Device " + std::to_string(earlier) +
                   " and to Device " + std::to_string(n) +
                   ".\nA unit serves one device: give each device the serial number of its own unit.";
        }
    }
    return std::nullopt;
}

std::string WindowsFolder() {
    return "C:\\WINDOWS";
}

// A drive is enough by itself; without one, the folder part has to begin with a slash or
// backslash. So "\VRN32\VarnelDrv.sys" passes, while "VRN32\VarnelDrv.sys" and an empty path do
// not.
bool IsFullPath(const std::string& path) {
    const plat::PathParts parts = plat::SplitPath(path);
    return !parts.drive.empty() ||
           (!parts.dir.empty() && (parts.dir.front() == '\\' || parts.dir.front() == '/'));
}

// Only the folder of the file that is found gets used: the name is replaced by VarnelDrv.sys,
// whatever file the command line or the registry names. With neither of them, the result is
// "C:\VRN32\VarnelDrv.sys".
std::string FindDriverFilePath(const std::string& commandLineFile) {
    std::string folder;
    char registered[kVrnRegImagePathBytes] = {};
    if (!commandLineFile.empty()) {
        std::error_code error;
        // A quoted full path is full: the quotes go further down.
        const bool quoted = commandLineFile.front() == '"';
        // The opening quote is taken off for the test only, since it would hide the drive or root
        // behind it. A relative file is made absolute here because the later steps store the path
        // for programs that start in other folders.
        const std::string file = IsFullPath(quoted ? commandLineFile.substr(1) : commandLineFile)
                                     ? commandLineFile
                                     : fs::absolute(plat::ResolvePath(commandLineFile), error).string();
        folder = DriveAndFolder(file);
    } else if (ReadDriverFilenameFromRegistry(kServiceName, registered)) {
        folder = DriveAndFolder(registered);
    } else {
        folder = plat::SplitPath(WindowsFolder()).drive + "\\VRN32\\";
    }
    const plat::PathParts parts = plat::SplitPath(folder);
    std::string path = plat::MakePath(parts.drive, parts.dir, kDriverFileName, kDriverFileExt);
    // A quoted path keeps what lies between its opening quote and the last quote after it.
    if (path.find('"') != std::string::npos) {
        if (path.front() == '"') path.erase(0, 1);
        if (const size_t last = path.rfind('"'); last != std::string::npos) path.erase(last);
    }
    return path;
}

// "C:\VRN32\VarnelDrv.sys" and device 3 give "C:\VRN32\Device3\". With an empty driver path the
// folders lie directly in the Windows folder. Callers append file names to the result, so the
// closing backslash belongs to it.
std::string DeviceFolder(const std::string& driverFilePath, int device) {
    const std::string base = driverFilePath.empty() ? WindowsFolder() + "\\" : DriveAndFolder(driverFilePath);
    return base + "Device" + std::to_string(device) + "\\";
}

bool CopyDriverLibrary(const std::string& sourceFile, const std::string& folder,
                       const std::string& libraryName) {
    // The source is read completely before the target folder is created, so a missing or
    // unreadable library leaves no empty folder behind and an existing copy untouched.
    std::ifstream in(plat::ResolvePath(sourceFile), std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return false;
    const fs::path target = plat::ResolvePath(folder);
    std::error_code error;
    fs::create_directories(target, error);
    return !error &&
           plat::WriteFileAtomic((target / plat::MapLibraryName(libraryName)).string(), bytes.str());
}

namespace {

// Both files there and byte for byte the same.
bool SameFileBytes(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // The sizes are compared first, which settles most differences without reading. A missing file
    // makes file_size report an error, and the result is then false, so the caller copies.
    const auto size = fs::file_size(a, error);
    if (error || fs::file_size(b, error) != size || error) return false;
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    constexpr size_t kChunk = 1 << 16;
    std::vector<char> x(kChunk), y(kChunk);
    // The last read comes up short and sets the end-of-file state, which ends the loop. A file of
    // 100000 bytes is compared as 65536 and then 34464 bytes. Comparing only gcount() bytes keeps
    // leftovers of the previous chunk out of the last comparison.
    while (left && right) {
        left.read(x.data(), kChunk);
        right.read(y.data(), kChunk);
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    // Both streams must have stopped at their end; a file that could not be opened or a read that
    // broke off is not taken for equal.
    return left.eof() && right.eof();
}

// The device folder's copy of each driver library follows `sourceFolder`'s: copied when it is missing or
// differs. True when every library is there and the same afterwards.
bool FollowDriverLibraries(const std::string& sourceFolder, const std::string& folder) {
    const fs::path target = plat::ResolvePath(folder);
    bool complete = true;
    for (const char* library : kDriverLibraries) {
        const std::string file = plat::MapLibraryName(library);
        const fs::path source = fs::path(sourceFolder) / file;
        // An equal copy is left alone, so a start with nothing new writes no files.
        if (SameFileBytes(source, target / file)) continue;
        // The copy comes first in the expression, so one failed library does not keep the next
        // from being brought up to date.
        complete = CopyDriverLibrary(source.string(), folder, library) && complete;
    }
    return complete;
}

}  // namespace

// Refuses a path that is not full before touching the disk, since the device folder would
// otherwise depend on where the program runs.
bool FillDeviceZero(const std::string& driverFilePath, const std::string& libraryFolder) {
    if (!IsFullPath(driverFilePath)) return false;
    return FollowDriverLibraries(libraryFolder, DeviceFolder(driverFilePath, 0));
}

bool FollowInstalledDrivers(const std::string& driverFilePath, const std::string& libraryFolder,
                            int devices) {
    // Device 0 is filled even when `devices` is 0, and a failure there ends the call before the
    // other folders are touched. After that, each folder is compared with the installation's
    // libraries directly, and a failure in one does not stop the next.
    if (!FillDeviceZero(driverFilePath, libraryFolder)) return false;
    bool complete = true;
    for (int n = 1; n < devices && n < kMaxDevices; ++n)
        complete = FollowDriverLibraries(libraryFolder, DeviceFolder(driverFilePath, n)) && complete;
    return complete;
}

// Overlays what the registry holds on the values `config` comes in with, so the caller's defaults
// survive wherever nothing is read.
void ReadConfiguration(int osCode, Configuration& config) {
    plat::DWORD count = 0, pool = config.driver.poolSizeBytes, reserved = 0;
    if (!ReadRegistryParameters(kServiceName, &count, &pool, &reserved)) {
        config.driver.timerResolution = 1;
        config.driver.pause = 1;
        config.driver.realtime = 0;
        config.driver.poolSizeBytes = kDefaultPoolBytes;
        // Without stored parameters, device 0 alone is given an interface, direct ISA on NT 4 and
        // USB elsewhere; the other pages stay as the caller passed them.
        config.devices[0].interfaceType = osCode == 4 ? kInterfaceDirectIsa : kInterfaceUsb;
        config.devices[0].boardAddress = "310";
        return;
    }
    // The flags have to be decoded before the loop, because the device reads below reuse
    // `reserved` for each device's own value.
    config.driver.timerResolution = !(reserved & kFlagKeepTimer);
    config.driver.realtime = !(reserved & kFlagNormalPriority);
    config.driver.pause = !(reserved & kFlagNoPause);
    config.driver.poolSizeBytes = pool;
    // The stored count is capped at 16, so a larger number in the registry cannot index past the
    // pages.
    for (plat::DWORD n = 0; n < count && n < static_cast<plat::DWORD>(kMaxDevices); ++n) {
        DeviceSettings& page = config.devices[n];
        // Values that cannot be read keep the page's own.
        plat::DWORD base = ConvertHexStrToDword(page.boardAddress.c_str()), irq = 0,
                    scan = page.scanSizeBytes, bus = static_cast<plat::DWORD>(page.busNumber),
                    slot = static_cast<plat::DWORD>(page.slotNumber),
                    type = static_cast<plat::DWORD>(page.interfaceType),
                    dio = ConvertHexStrToDword(page.dioBaseAddress.c_str());
        char serial[kVrnRegSerialNoBytes] = {};
        // On failure the page is left as it was; a page still unset then makes CountDevices stop
        // there, even if later devices were read. A type of -1 seen as an unsigned number is far
        // above 5, so it comes out as unset again in the check below.
        if (!ReadRegistryDeviceN(kServiceName, n, &base, &irq, &scan, &reserved, &bus, &slot, &type, &dio,
                                 serial)) {
            continue;
        }
        page.scanSizeBytes = scan;
        page.boardAddress = HexText(base);
        page.dioBaseAddress = HexText(dio);
        page.busNumber = static_cast<int>(bus);
        page.slotNumber = static_cast<int>(slot);
        // A type the list does not hold leaves the device unset rather than counted.
        page.interfaceType = type <= static_cast<plat::DWORD>(kInterfaceNoConnection) ? static_cast<int>(type)
                                                                                      : kInterfaceUnset;
        // A slot number above 255 is the mark for automatic PCI search: InstallDevices writes 256
        // for a PCI-6503 with the box on, and this turns it back into the box. For other
        // interfaces the box is cleared.
        page.pciAuto = type == kInterfacePci6503 && slot > 255;
        // The unit's serial stays with the device unless the user picks another one.
        page.serialNo = serial;
    }
    config.reserved = reserved;
}

// Two ways lead to a registered driver: with a non-USB device on codes 4 to 6, the service is
// removed and created anew; otherwise, from code 2 up, only the driver file's path is written.
// Device entries and parameters are written in both cases, and `stored` gathers whether each of
// these registry writes succeeded.
std::string InstallDevices(const Configuration& config, int osCode, bool* written) {
    const int count = CountDevices(config);
    const bool nonUsb = AnyNonUsb(config, count);
    const bool services = osCode > 3 && nonUsb;
    const std::string& driverPath = config.driver.driverFilePath;
    // Tested before anything is stopped or removed, so a bad path leaves an existing installation
    // running as it was.
    if (!IsFullPath(driverPath)) {
        if (written) *written = false;
        return "The driver file destination \"" + driverPath +
               "\" is not a full path: nothing was installed.\nChoose the driver file with the Browse... "
               "button.\n";
    }

    bool stored = true;
    std::vector<StoredValue> network;
    if (services) {
        // Has to run before RemoveDriver. When the service is not re-created, the list stays empty
        // and the values remain in their keys.
        network = ReadNetworkSettings(count);
        if (plat::SC_HANDLE manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS)) {
            StopDriver(manager, kServiceName);
            RemoveDriver(manager, kServiceName);
            plat::CloseServiceHandle(manager);
        }
        UnConfigureEventLogging();
    }
    bool restartNeeded = false;
    if (osCode == 4) ConfigurePcmcia(config, count, restartNeeded);
    // A card that waits for a restart keeps the service from being started at the end, although
    // the service is installed all the same.
    const bool pcmciaRestart = restartNeeded;

    plat::SC_HANDLE manager = nullptr;
    if (services) {
        manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
        InstallDriver(manager, kServiceName, kDisplayName, driverPath.c_str());
    } else if (osCode > 1) {
        stored = WriteDriverFilenameToRegistry(kServiceName, driverPath.c_str()) == 1;
    }

    const std::string device0 = DeviceFolder(driverPath, 0);
    for (int n = 0; n < count; ++n) {
        const DeviceSettings& d = config.devices[n];
        // The slot number the user entered is replaced by 256 when the search is automatic, so it
        // does not come back at the next read.
        const plat::DWORD slot =
            d.interfaceType == kInterfacePci6503 && d.pciAuto ? 256 : static_cast<plat::DWORD>(d.slotNumber);
        stored = WriteRegistryDeviceN(kServiceName, static_cast<unsigned>(n),
                             ConvertHexStrToDword(d.boardAddress.c_str()), 0, d.scanSizeBytes,
                             config.reserved, static_cast<plat::DWORD>(d.busNumber), slot,
                             static_cast<plat::DWORD>(d.interfaceType),
                             ConvertHexStrToDword(d.dioBaseAddress.c_str()), d.serialNo.c_str()) == 1 &&
                 stored;
        // Device 0's folder is the source of the copies, so it is not copied onto itself.
        if (n == 0) continue;
        const std::string folder = DeviceFolder(driverPath, n);
        for (const char* library : kDriverLibraries) {
            const std::string source = plat::ResolvePath(device0) + "/" + plat::MapLibraryName(library);
            CopyDriverLibrary(source, folder, library);
        }
    }
    // Follows the service's creation and the device entries, so the restored values are not wiped
    // by the removal above. As with the other writes, the call precedes "&& stored" to run even
    // after a failure.
    stored = WriteStoredValues(network) && stored;
    stored = WriteRegistryParameters(kServiceName, static_cast<plat::DWORD>(count), config.driver.poolSizeBytes,
                                     FlagsWord(config.driver)) == 1 &&
             stored;
    // Set ahead of the failure return, so the caller learns the outcome in both cases.
    if (written) *written = stored;
    if (!stored) {
        // Nothing else is worth doing on a registry that takes no values: the devices would not be there.
        if (manager) plat::CloseServiceHandle(manager);
        return "The device configuration could not be written to the registry in " +
               plat::HomePath("registry") + ".\nCheck that the data folder " + plat::LumoHome() +
               " can be written.\n";
    }

    if (osCode > 3) {
        ConfigureEventLogging();
        if (!pcmciaRestart && nonUsb && manager) StartDriver(manager, kServiceName);
        if (manager) plat::CloseServiceHandle(manager);
        // Reached only on codes 4 to 6: an installation with USB devices alone shows no restart
        // message, while one other device is enough to show it.
        restartNeeded = restartNeeded || nonUsb;
    }
    if (restartNeeded) {
        plat::MessageBox(kRestartMessage, kRestartCaption, plat::MB_OK);
    }
    return "Driver successfully installed.\n";
}

// Collects one line for each thing actually removed, and an empty collection selects the "Nothing
// was removed" report. Device entries and folders are not touched.
std::string RemoveDevices(int osCode) {
    std::string removed;
    for (const char* ext : {"inf", "pnf"}) {
        std::error_code ignored;
        const std::string file = plat::ResolvePath(WindowsFolder() + "\\INF\\VRNUSB2K." + ext);
        // remove() returns false for a file that is not there, so the report names only files that
        // existed and were deleted.
        if (fs::remove(file, ignored)) removed += "  the USB driver's setup information file " + file + "\n";
    }
    char image[kVrnRegImagePathBytes] = {};
    // The path is read before the registration is removed, because the report still names it
    // afterwards. The last byte is then set to zero so that the text ends inside the buffer.
    const bool registered = ReadDriverFilenameFromRegistry(kServiceName, image) != 0;
    image[kVrnRegImagePathBytes - 1] = '\0';
    // Codes 0 and 1 are left out here just as InstallDevices registers no driver file for them.
    if (osCode > 1 && registered && RemoveDriverFromRegistry(kServiceName))
        removed += "  the registration of the VarnelDrv driver (" + plat::ResolvePath(image) + ")\n";
    if (removed.empty()) return "Nothing was removed: the VarnelDrv driver is not installed.\n";
    // What stays is what a later installation takes up again.
    return "Driver removed:\n" + removed +
           "The device settings and the driver copies in the Device folders are kept for a later "
           "\"Install Driver\".\nLumo32 cannot reach the devices until vrnsetup installs the driver again.\n";
}

}  // namespace install
