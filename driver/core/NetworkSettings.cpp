/*
 * Loads one unit's address settings and its three ports from the registry, under a subkey made
 * from DeviceNumber: device 2 reads Parameters\Device2.
 */
#include <cstdio>

#include "VrnReg.h"
#include "plat/Registry.h"
#include "vrn32/Attach.h"

namespace vrn32 {

void ReadNetworkSettings(UnitState& unit) {
    char subKey[64];
    std::snprintf(subKey, sizeof subKey, "Parameters\\Device%u", static_cast<unsigned>(unit.DeviceNumber));

    // ReadArbitrary leaves a value that cannot be read as it was, so the defaults are preset.
    unit.IPAddress[0] = unit.IPSubnetMask[0] = unit.IPDefaultGateway[0] = '\0';
    unit.IPMethod = 0;
    const char* names[4] = {"IPAddress", "IPSubnetMask", "IPDefaultGateway", "IPMethod"};
    plat::DWORD types[4] = {plat::REG_SZ, plat::REG_SZ, plat::REG_SZ, plat::REG_DWORD};
    void* data[4] = {unit.IPAddress.data(), unit.IPSubnetMask.data(), unit.IPDefaultGateway.data(), &unit.IPMethod};
    // The four tables run in parallel, one index per value. The sizes are the room ReadArbitrary
    // is told it has in the unit's own fields, so they must change together with those fields.
    plat::DWORD sizes[4] = {64, 64, 64, 4};
    ReadArbitrary("VarnelDrv", subKey, names, types, data, sizes, 4);
    // A stored text may lack its terminator.
    unit.IPAddress.back() = unit.IPSubnetMask.back() = unit.IPDefaultGateway.back() = '\0';

    // Ports are preset too: if Port1 cannot be read, it stays 1235 while the others take their
    // stored values.
    unit.NetworkPorts = {1234, 1235, 1236};
    const char* portNames[3] = {"Port0", "Port1", "Port2"};
    plat::DWORD portTypes[3] = {plat::REG_DWORD, plat::REG_DWORD, plat::REG_DWORD};
    void* portData[3] = {&unit.NetworkPorts[0], &unit.NetworkPorts[1], &unit.NetworkPorts[2]};
    plat::DWORD portSizes[3] = {4, 4, 4};
    ReadArbitrary("VarnelDrv", subKey, portNames, portTypes, portData, portSizes, 3);
}

}  // namespace vrn32
