#pragma once
// A copy of libVrn32nt.so in <home>/VarnelDrv/Device<n>/, loaded through the module loader the way the main
// program loads it, with a fresh data root, a manual clock shared with the simulated boards, and the kernel
// board service installed and running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "ScriptedPrompt.h"
#include "DeviceCopyTest.h"
#include "BoardSetupKeys.h"
#include "UnitSetupFixture.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "plat/ServiceManager.h"
#include "sim/Instruments.h"
#include "varneldrv.h"
#include "vrndevicemem.h"

namespace vrn32nt::testing {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int (*)(float*, float*, char*, float*, int*, float*, int*, int);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr int16_t kBoardAddress = 0x300;

class BoardCopy : public vrn32::testing::DeviceCopyTest {
  protected:
    void StartService() {
        plat::SC_HANDLE manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr);
        plat::SC_HANDLE service = plat::CreateService(
            manager, "VarnelDrv", "VarnelDrv", plat::SERVICE_ALL_ACCESS, plat::SERVICE_KERNEL_DRIVER,
            plat::SERVICE_AUTO_START, plat::SERVICE_ERROR_NORMAL, "c:\\winnt\\system32\\drivers\\VarnelDrv.sys");
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(plat::StartService(service, 0, nullptr));
        plat::CloseServiceHandle(service);
        plat::CloseServiceHandle(manager);
    }
    plat::HMODULE Load(const std::string& folder = "Device0") {
        return LoadCopy(VRN32NT_FILE, "libVrn32nt.so", folder);
    }
    // A running service, a setup for the simulated board, a loaded copy brought up by VRN_Init.
    // A test that adjusts the setup file writes it first and passes writeSetup false.
    // The setup and default setup files in this library's own format.
    static void WriteBoardSetup(vrn32::testing::UnitSetup setup = {}) {
        setup.keys = BoardSetupKeys();
        vrn32::testing::WriteUnitSetup(setup, kSetup, kDefaults);
    }
    int16_t BringUp(const vrn32::testing::UnitSetup& setup = {}, bool writeSetup = true) {
        StartService();
        if (writeSetup) WriteBoardSetup(setup);
        if (!Load()) return -100;
        x_.assign(vrn32::kArrayElements, 0.0f);
        y_.assign(vrn32::kArrayElements, 0.0f);
        return Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, 0, kBoardAddress);
    }
    // VRN_Convert until it reports a new spectrum. The board's time runs 1 ms between calls; the service and
    // acquisition threads get the processor for a moment, within a bound that only stops a broken copy.
    int ConvertUntilReady() { return ConvertUntilReady(module_, x_, y_, &status_); }
    // The same for any loaded copy, into the caller's arrays.
    static int ConvertUntilReady(plat::HMODULE module, std::vector<float>& x, std::vector<float>& y,
                                 std::string* statusOut = nullptr) {
        auto convert = plat::GetProc<ConvertFn>(module, "VRN_Convert");
        EXPECT_NE(convert, nullptr);
        if (!convert) return -1;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < bound) {
            char status[64] = "";
            float cycle = 0;
            int ready = 0, count = 0;
            if (convert(y.data(), nullptr, status, &cycle, &ready, x.data(), &count, 0) == 1) {
                if (statusOut) *statusOut = status;
                return count;
            }
            plat::Sleep(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return -1;
    }
    // The installer's per-device flag that makes the thread toggle the second optic switch after every frame.
    static void ToggleSecondSwitchEveryFrame(int device, bool on) {
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem");
        ASSERT_NE(memory, nullptr);
        plat::GetProc<VrndevGetSharedMemFn>(memory, "VRNDEV_GetSharedMem")(block.data());
        uint32_t flags = 0;
        std::memcpy(&flags, block.data() + varnel::kDmbDeviceFlags + 4 * device, 4);
        flags = on ? flags | 0x08 : flags & ~0x08u;
        std::memcpy(block.data() + varnel::kDmbDeviceFlags + 4 * device, &flags, 4);
        plat::GetProc<VrndevSetSharedMemFn>(memory, "VRNDEV_SetSharedMem")(block.data());
        plat::FreeLibrary(memory);
    }
    // A fault of the simulated board 0 behind the service, from its next frame on.
    static void InjectFault(int fault) {
        plat::HMODULE service = plat::LoadLibrary("VarnelDrv");
        ASSERT_NE(service, nullptr);
        auto inject = plat::GetProc<varnel::InjectFaultFn>(service, "VARNEL_InjectFault");
        ASSERT_NE(inject, nullptr);
        EXPECT_EQ(inject(0, fault), 1);
        plat::FreeLibrary(service);
    }
    static int32_t RunningWord(int device) {
        std::vector<uint8_t> block(kDeviceMemoryBlockBytes);
        plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem");
        if (!memory) return -1;
        plat::GetProc<VrndevGetSharedMemFn>(memory, "VRNDEV_GetSharedMem")(block.data());
        plat::FreeLibrary(memory);
        int32_t v = 0;
        std::memcpy(&v, block.data() + kDmbRunningWordsOffset + 4 * device, 4);
        return v;
    }

    plat::testing::ScriptedPrompt prompts_;
    std::vector<float> x_, y_;
    int points_ = 0;
    std::string status_;
};

}  // namespace vrn32nt::testing
