#pragma once
// Library attach and detach: run by the module loader through DllMain, so a failed attach fails the load.
#include "plat/Module.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// 1 on success, 0 when the load must fail.
int ProcessAttach(plat::HMODULE module);
// 1.
int ProcessDetach();

// The registry values of the device's NetworkSettings.
void ReadNetworkSettings(UnitState& unit);

}  // namespace vrn32
