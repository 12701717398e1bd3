#pragma once
// The device registry prepared in the registry store the way the installer writes it, and VrnReg's three
// reading entry points over that store, for start-up tests that must not depend on the VrnReg build.
#include <string>
#include <vector>

#include "DeviceRegistry.h"

struct PreparedDevice {
    plat::DWORD InterfaceType = kInterfaceUsb;
    plat::DWORD BaseAddress = 0x310;
    std::string SerialNo = "SN0001";
};

// Writes Parameters (DeviceCount, NonpagedBufferSizeBytes, Reserved), ImagePath and each Device%u key.
void PrepareDeviceRegistry(plat::DWORD deviceCount, plat::DWORD reserved,
                           const std::vector<PreparedDevice>& devices,
                           const std::string& imagePath = "C:\\WINNT\\System32\\drivers\\VarnelDrv.sys");

VrnRegApi FakeVrnReg();
