#pragma once
// A driver copy the way the main program has one: a fresh data root with the default simulated USB unit
// (2048 pixels; with the high-speed pipe when asked) recorded as device 0, its setup files, a manual clock so
// integrations end as soon as they are polled, and libVRN32.so copied into Device0 and bound by name.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../driver/core/tests/UnitSetupFixture.h"
#include "UsbFrameReads.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "plat/Profile.h"
#include "plat/Registry.h"
#include "sim/Instruments.h"

namespace bench {

struct Rig {
    // patternFrames: the unit sends a fixed ramp instead of a noisy spectrum, so the simulator's own drawing of
    // each integration costs next to nothing.
    explicit Rig(bool highSpeed = false, bool patternFrames = false) {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/lumo-bench-XXXXXX";
        path = mkdtemp(pattern);
        setenv("LUMO_HOME", path.c_str(), 1);
        if (highSpeed || patternFrames) {
            fs::create_directories(path + "/sim");
            std::ofstream(path + "/sim/units.ini") << "[Unit0]\nInterface=usb\nSerialNo=SIM1001\n"
                                                   << (highSpeed ? "HighSpeed=1\n" : "")
                                                   << (patternFrames ? "Pattern=1\n" : "");
        }
        sim::Instruments::Get().Reload();
        plat::HKEY params = nullptr, device = nullptr;
        plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE,
                             "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters", 0,
                             plat::KEY_ALL_ACCESS, &params, nullptr);
        const plat::DWORD count = 1, usb = 4;
        plat::RegSetValueEx(params, "DeviceCount", plat::REG_DWORD, &count, 4);
        plat::RegCreateKeyEx(params, "Device0", 0, plat::KEY_ALL_ACCESS, &device, nullptr);
        plat::RegSetValueEx(device, "InterfaceType", plat::REG_DWORD, &usb, 4);
        plat::RegSetValueEx(device, "SerialNo", plat::REG_SZ, "SIM1001", 8);
        plat::RegCloseKey(device);
        plat::RegCloseKey(params);
        vrn32::testing::UnitSetup setup;
        setup.integrationTime = 0.001f;
        vrn32::testing::WriteUnitSetupFiles(setup, "c:\\vrn32\\unit.stp", "c:\\vrn32\\default.s$$");
        // Fast units take whole words on the pipe, one frame per read.
        if (highSpeed) plat::WritePrivateProfileString("Setup", "io16", "1", "c:\\vrn32\\unit.stp");
    }
    ~Rig() {
        if (module) plat::FreeLibrary(module);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }

    // Copies the built driver into Device0, loads it and runs VRN_Init on the unit's setup; false (with the
    // benchmark skipped) when any step fails.
    bool LoadAndInit(benchmark::State& state) {
        namespace fs = std::filesystem;
        const fs::path dir = fs::path(path) / "VarnelDrv" / "Device0";
        fs::create_directories(dir);
        // Every library of the build lands beside the platform layer.
        const fs::path built =
            fs::path(plat::ModulePathOf(reinterpret_cast<const void*>(&plat::LoadLibrary))).parent_path();
        std::error_code copyError;
        fs::copy_file(built / "libVRN32.so", dir / "libVRN32.so", fs::copy_options::overwrite_existing,
                      copyError);
        module = plat::LoadLibrary((dir / "libVRN32.so").c_str());
        if (!module) {
            state.SkipWithError("driver copy does not load");
            return false;
        }
        using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
        std::vector<float> x(16385);
        int points = 0;
        if (Get<InitFn>("VRN_Init")("c:\\vrn32\\unit.stp", x.data(), &points, -1, kBase) != 0) {
            state.SkipWithError("VRN_Init failed");
            return false;
        }
        return true;
    }

    template <typename Fn>
    Fn Get(const char* name) {
        return plat::GetProc<Fn>(module, name);
    }

    std::string path;
    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
    plat::HMODULE module = nullptr;
};

}  // namespace bench
