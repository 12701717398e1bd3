#pragma once
// A fresh machine gets one simulated USB unit, installed the way the installer installs a real one: the
// board service with its image path, the device registry of one USB unit, the driver copied into the
// unit's Device0 folder, the unit's setup files in the program folder ($LUMO_HOME), and a configuration
// "setup$1.txt" naming the unit. Once the installer has registered devices (before the first start, with
// units described or not), only what it leaves out is added: Device 0's libraries, the setup files and the
// configuration, each where it is missing. Units described in $LUMO_HOME/sim/units.ini but not registered
// are left to their owner to install.

#include <string>

// True when the unit was installed now, with a copy of `driverLibrary` and the files of `setupFolder` (the
// unit's "default.stp" with its companion files, "default.s$$" and the page document). Files already in the
// program folder are kept. When the data root cannot be written a message names what failed and
// `notWritten` (when given) is set.
bool InstallSimulatedUnitOnFreshMachine(const std::string& driverLibrary, const std::string& setupFolder,
                                        bool* notWritten = nullptr);
// The configuration a first start makes: device 0 on its default setup, in a view of its own. False when
// `path` could not be written, with the reason in `reason` (when given).
bool WriteFirstRunConfiguration(const std::string& path, std::string* reason = nullptr);
// What the program was built or installed with: the driver library beside the suite's other libraries (the
// module loader's own folder), and the setup files in the shipped data folder beside the program's bin/
// folder.
std::string BuiltDriverLibrary();
std::string BuiltSetupFolder();
// DatrixLib's class registered once, as an installer registers a COM server, so the SPC commands work on a
// fresh machine. True when the class is registered (now or before).
bool RegisterSpectrumFileLibrary();
// The prediction component and its recordset, where they are built beside the program.
bool RegisterPredictionComponents();
