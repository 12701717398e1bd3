#pragma once
// A test with a fresh data root and a manual clock shared with the simulated units, that copies a built
// driver library into <home>/VarnelDrv/Device<n>/ and loads it through the module loader the way the main
// program loads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempHome.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "sim/Instruments.h"

namespace vrn32::testing {

class DeviceCopyTest : public ::testing::Test {
  protected:
    void TearDown() override {
        UnloadAndDiscard();
        // The simulated units' network threads read this test's clock: they end before it does.
        sim::Instruments::Get().Reload();
    }
    // Unloads the copy and drops the device-memory block, which outlives the copies in this process: the next
    // unit starts from the registry.
    void UnloadAndDiscard() {
        Unload();
        if (plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem")) {
            if (auto discard = plat::GetProc<void (*)()>(memory, "VRNDEV_Discard")) discard();
            plat::FreeLibrary(memory);
        }
    }
    void Describe(const std::string& ini) {
        plat::testing::WriteTextFile(home_ / "sim/units.ini", ini);
        sim::Instruments::Get().Reload();
    }
    plat::HMODULE LoadCopy(const char* built, const char* fileName, const std::string& folder) {
        const std::filesystem::path dir = std::filesystem::path(home_.path()) / "VarnelDrv" / folder;
        std::filesystem::create_directories(dir);
        const std::filesystem::path file = dir / fileName;
        std::filesystem::copy_file(built, file, std::filesystem::copy_options::overwrite_existing);
        module_ = plat::LoadLibrary(file.c_str());
        EXPECT_NE(module_, nullptr) << plat::LastLoadError();
        return module_;
    }
    void Unload() {
        if (module_) plat::FreeLibrary(module_);
        module_ = nullptr;
    }
    template <typename Fn>
    Fn Get(const char* name) {
        auto fn = plat::GetProc<Fn>(module_, name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    plat::testing::TempHome home_;
    plat::ManualClock clock_;
    plat::ScopedClock scopedClock_{clock_};
    plat::HMODULE module_ = nullptr;
};

}  // namespace vrn32::testing
