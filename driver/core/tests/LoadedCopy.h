#pragma once
// A copy of libVRN32.so in <home>/VarnelDrv/Device<n>/, loaded through the module loader the way the main
// program loads it, with a fresh data root, a manual clock shared with the simulated units, and an installed
// USB device whose serial the copy looks for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceCopyTest.h"
#include "ScriptedPrompt.h"
#include "plat/Registry.h"

namespace vrn32::testing {

class LoadedCopy : public DeviceCopyTest {
  protected:
    // What the installer records for device 0; the kind is that of a USB unit (4) unless told otherwise.
    void Install(const char* serial, uint32_t kind = 4, bool network = false, uint32_t port = 1234) {
        plat::HKEY params = nullptr, device = nullptr;
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE,
                                       "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters", 0,
                                       plat::KEY_ALL_ACCESS, &params, nullptr),
                  plat::ERROR_SUCCESS);
        const plat::DWORD count = 1, method = network ? 1 : 0;
        plat::RegSetValueEx(params, "DeviceCount", plat::REG_DWORD, &count, 4);
        ASSERT_EQ(plat::RegCreateKeyEx(params, "Device0", 0, plat::KEY_ALL_ACCESS, &device, nullptr),
                  plat::ERROR_SUCCESS);
        plat::RegSetValueEx(device, "InterfaceType", plat::REG_DWORD, &kind, 4);
        plat::RegSetValueEx(device, "SerialNo", plat::REG_SZ, serial,
                            static_cast<plat::DWORD>(std::strlen(serial) + 1));
        plat::RegSetValueEx(device, "IPMethod", plat::REG_DWORD, &method, 4);
        plat::RegSetValueEx(device, "IPAddress", plat::REG_SZ, "127.0.0.1", 10);
        plat::RegSetValueEx(device, "Port0", plat::REG_DWORD, &port, 4);
        plat::RegCloseKey(device);
        plat::RegCloseKey(params);
    }
    plat::HMODULE Load(const std::string& folder = "Device0") { return LoadCopy(VRN32_FILE, "libVRN32.so", folder); }
    // The x axis VRN_Init may fill: the most points a trace holds, 16383, and two more.
    static constexpr int kInitAxisPoints = 16385;
    // Loads the copy and brings the unit up from `setup` (a Windows path), every prompt answered OK.
    void LoadAndInit(const char* setup) {
        ASSERT_NE(Load(), nullptr);
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        std::vector<float> x(kInitAxisPoints);
        int points = 0;
        using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
        ASSERT_EQ(Get<InitFn>("VRN_Init")(setup, x.data(), &points, -1, 0x300), 0);
    }
};

}  // namespace vrn32::testing
