/*
 * Checks how DeviceMemory objects bind to the shared device-memory library and how the per-device
 * running words behave with two objects bound in one process. A failed bind returns its own code,
 * leaves the object unbound and is told to the user in one message. Successful binds see one
 * common block, so a word written through one object shows in the other after a Read.
 */
#include "vrn32/DeviceMemory.h"

#include <gtest/gtest.h>

#include "ScriptedPrompt.h"
#include "TempHome.h"

namespace vrn32 {
namespace {

TEST(DeviceMemoryBinding, MissingLibraryOrEntryPointFailsWithItsMessage) {
    plat::testing::TempHome home;
    const struct {
        const char* library;
        DeviceMemoryBind result;
        const char* message;
    } cases[] = {
        {"NoSuchDeviceMemoryLibrary", DeviceMemoryBind::LibraryMissing, "LoadLibrary(VrnDeviceMem) FAILED."},
        {PORTBUS_LIBRARY, DeviceMemoryBind::GetMissing, "GetProcAddress (pVRNDEV_GetSharedMem) FAILED."},
    };
    // PORTBUS_LIBRARY loads but lacks the entry point, so the rows stop at successive steps of
    // Bind.
    for (const auto& c : cases) {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(c.message);
        DeviceMemory memory;
        const DeviceMemoryBind result = memory.Bind(c.library);
        EXPECT_EQ(result, c.result) << c.library;
        EXPECT_FALSE(memory.Bound());
        EXPECT_FALSE(ReportDeviceMemoryBind(result));
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].caption, "DLL_PROCESS_ATTACH");
        EXPECT_EQ(prompts.Seen()[0].type, 0x2030u);
    }
}

TEST(DeviceMemoryBinding, RunningWordsChangeOnlyTheirOwnDevice) {
    plat::testing::TempHome home;
    DeviceMemory first, second;
    ASSERT_EQ(first.Bind(), DeviceMemoryBind::Ok);
    ASSERT_EQ(second.Bind(), DeviceMemoryBind::Ok);
    first.SetRunningWord(3, 1);
    second.SetRunningWord(12, 1);
    first.SetRunningWord(16, 1);  // no such device: nothing happens
    first.Read();
    EXPECT_EQ(first.RunningWord(3), 1);
    EXPECT_EQ(first.RunningWord(12), 1);
    second.SetRunningWord(3, 0);
    first.Read();
    EXPECT_EQ(first.RunningWord(3), 0);
    EXPECT_EQ(first.RunningWord(12), 1);
    // The block outlives its users in this process, so it is dropped here.
    plat::HMODULE library = plat::LoadLibrary(kDeviceMemoryLibrary);
    if (auto discard = plat::GetProc<void (*)()>(library, "VRNDEV_Discard")) discard();
    plat::FreeLibrary(library);
    first.Unbind();
    second.Unbind();
}

}  // namespace
}  // namespace vrn32
