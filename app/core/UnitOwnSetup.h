#pragma once
// A unit its configuration names no setup file for runs on the program's default setup, which describes the
// first unit. A unit that is not that one gets a setup of its own once, kept in the program folder under its
// serial: from its onboard flash, or else the default setup (when it is for the unit's detector) with the
// unit's serial. Later starts load that file, so nothing is asked again and no unit scans on another's setup.
#include <string>

struct DriverTable;
struct UnitInfo;

struct UnitOwnSetup {
    std::string path;     // the unit's own setup file; empty when it has none and none could be made
    std::string message;  // what was made and where, said once; empty when the file was there already
};

// `setup` and `hardware` are what the driver reports after loading the default setup; `hardwareText` is the
// unit's serial as the program shows it, `deviceNum` its registry device.
UnitOwnSetup FindOrMakeUnitOwnSetup(const DriverTable& driver, const UnitInfo& setup,
                                    const UnitInfo& hardware, const std::string& hardwareText, int deviceNum,
                                    const std::string& folder);
