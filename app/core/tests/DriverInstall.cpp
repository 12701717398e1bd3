/*
 * Puts driver copies on disk and prepares the application object that document tests run against.
 * The C: drive of kTestImagePath corresponds to the c folder under the home directory, so
 * installed copies and registered driver paths refer to the same Device folders. Tests reach the
 * fake driver through two files in the temporary home, one for its answers and one for its call
 * log.
 */
#include "DriverInstall.h"

#include <filesystem>
#include <fstream>

#include "DriverTable.h"
#include "OsVersionCode.h"
#include "ProgramEnd.h"
#include "plat/Home.h"
#include "ProgramRooms.h"

void InstallDriverCopy(const std::string& source, int device, const std::string& fileName) {
    namespace fs = std::filesystem;
    fs::path dir =
        fs::path(plat::LumoHome()) / "c/WINNT/System32/drivers" / ("Device" + std::to_string(device));
    fs::create_directories(dir);
    fs::copy_file(source, dir / fileName, fs::copy_options::overwrite_existing);
}

DocumentTest::DocumentTest()
    : app(std::make_unique<CLumo32App>(WithProgramRooms([] {
          ProgramParts parts;
          parts.endProgram = ThrowProgramEnded;
          return parts;
      }()))) {
    // Must be set before Register, which builds the driver path from it.
    g_OsVersionCode = 5;
    app->m_DeviceRegistry.ImagePath = kTestImagePath;
}

DocumentTest::~DocumentTest() {
    app.reset();
}

void DocumentTest::Register(int device, plat::DWORD interfaceType, plat::DWORD baseAddress) {
    DeviceRegistry& registry = app->m_DeviceRegistry;
    RegistryDevice& d = registry.Devices[device];
    d.InterfaceType = interfaceType;
    d.BaseAddress = baseAddress;
    d.SerialNo = "SN000" + std::to_string(device);
    d.DriverPath = DriverLibraryPath(kTestImagePath, device, interfaceType, g_OsVersionCode);
    // The count is the highest index plus one: registering only device 2 gives 3.
    registry.DeviceCount = std::max<plat::DWORD>(registry.DeviceCount, device + 1);
}

void DocumentTest::FakeAnswers(const std::string& ini) {
    plat::testing::WriteTextFile(home / "fakedriver.ini", ini);
}

// Returns an empty list when no log has been written.
std::vector<std::string> DocumentTest::Calls() const {
    std::vector<std::string> lines;
    std::ifstream file(home / "fakedriver.log");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> DocumentTest::CallNames(int device) const {
    std::vector<std::string> names;
    // The trailing blank keeps device 1 from matching lines of device 10.
    const std::string prefix = "D" + std::to_string(device) + " ";
    for (const std::string& line : Calls()) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string name = line.substr(prefix.size());
        name = name.substr(0, name.find(' '));
        // Starts afresh at each VRN_Init, so the result begins with the latest one.
        if (name == "VRN_Init") names.clear();
        names.push_back(name);
    }
    return names;
}

std::string DocumentTest::Config(const std::string& name, const std::string& text) {
    std::string path = home / name;
    plat::testing::WriteTextFile(path, text);
    return path;
}
