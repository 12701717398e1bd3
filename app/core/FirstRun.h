#pragma once
// A fresh machine gets one simulated USB unit, installed the way the installer installs a real one: the
// board service with its image path, the device registry of one USB unit, the driver copied into the
// unit's Device0 folder, and a configuration "setup$1.txt" naming it. Nothing is done once any device is
// registered, or when simulated units are described in $LUMO_HOME/sim/units.ini (their owner installs them).
//
// The unit's setup file is not made here: the driver writes setups, so the first open asks for one (or goes
// on without it) as it does for any unit whose setup is missing.

#include <string>

// True when the unit was installed now, with a copy of `driverLibrary`.
bool InstallSimulatedUnitOnFreshMachine(const std::string& driverLibrary);
// The driver library the program was built with: lib/libVRN32.so beside the program's bin/ folder.
std::string BuiltDriverLibrary();
