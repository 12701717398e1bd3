/*
 * Finds or creates the setup file of one unit. The path comes from the unit's serial text, and an
 * existing file there is returned as it is. Otherwise the driver loads the unit's onboard setup,
 * or keeps the default one if the detector matches, and saves it to that path. An empty result
 * means no setup of its own could be had; a filled message means one was just made.
 */
#include "UnitOwnSetup.h"

#include <cctype>

#include "DeviceState.h"
#include "DriverTable.h"
#include "IniReaders.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"

namespace {

constexpr size_t kSerialChars = 260;

// The file name a serial gives: its letters and digits only, so no serial names a folder or another file.
std::string SerialFileName(const std::string& serial) {
    // "AB-12/3" becomes "AB123"; a serial with no letter or digit gives an empty name, which the
    // caller turns into an empty result.
    std::string name;
    for (char c : serial)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

bool SameDetector(const UnitInfo& a, const UnitInfo& b) {
    return a.unitClass == b.unitClass && a.lineSize == b.lineSize;
}

}  // namespace

UnitOwnSetup FindOrMakeUnitOwnSetup(const DriverTable& driver, const UnitInfo& setup,
                                    const UnitInfo& hardware, const std::string& hardwareText, int deviceNum,
                                    const std::string& folder) {
    const std::string name = SerialFileName(hardwareText);
    if (name.empty()) return {};
    const std::string path = plat::MakePath("", folder, name, ".stp");
    if (plat::FileExists(plat::ResolvePath(path))) return {path, {}};

    // The serial the unit itself carries, which the driver compares with the setup's.
    char serial[kSerialChars] = {}, revision[kSerialChars] = {};
    int fifoSizeK = 0, detectorType = 0;
    // The call can succeed and still give an empty serial, so both are checked.
    const bool identified =
        driver.Call(&DriverTable::VRN_ReadUnitSerNo, serial, revision, &fifoSizeK, &detectorType) >= 0 &&
        serial[0] != '\0';
    std::string source;
    // Only a result of exactly 1 counts as loaded; anything else falls through to the default
    // setup.
    if (driver.Call(&DriverTable::VRN_LoadEESetup, static_cast<int16_t>(0)) == 1) {
        source = "from its onboard flash memory";
    } else if (identified && SameDetector(setup, hardware)) {
        // The default setup is for this detector; only the serial is the first unit's.
        source =
            "from the installed default setup for its detector. Its wavelength calibration is the default "
            "one, not this unit's: calibrate the unit before you measure wavelengths";
    } else {
        return {};
    }
    // The driver takes a writable buffer, so it gets a copy and path stays intact for the result.
    std::string file = path;
    driver.Call(&DriverTable::VRN_SaveSetupFile, file.data());
    const std::string written = plat::ResolvePath(path);
    // Whether the save worked is judged by the file being there, not by the call's result.
    if (!plat::FileExists(written)) return {};
    if (identified && lumo32ini::EditConfigFile(written, "Unit Setup", [&] {
            return plat::WritePrivateProfileString("ReadOnly", "SerialNo", serial, written.c_str()) != 0;
        }))
        return {};
    return {path,
            plat::CrtFormat("Device %d is a new unit, %s, with no setup file of its own: the configuration "
                            "names none and the default setup is another unit's.\r\nIts setup was made ",
                            deviceNum, hardwareText.c_str()) +
                source + ".\r\nIt is saved as " + written + " and loaded from there from now on."};
}
