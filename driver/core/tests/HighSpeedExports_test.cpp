#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "plat/Events.h"
#include "plat/Prompt.h"

// The high-speed exports of a loaded copy on a simulated unit with and without the third pipe.
namespace vrn32::testing {
namespace {

using IntFn = int (*)();
using IntArgFn = int (*)(int);
using PtrFn = int (*)(void*);

class HighSpeedExports : public LoadedCopy {
  protected:
    void LoadOn(const std::string& keys) {
        Describe("[Unit0]\nInterface=usb\n" + keys);
        Install("SIM1001");
        ASSERT_NE(Load(), nullptr);
    }
};

TEST_F(HighSpeedExports, HighSpeedUnitSizesBlocksReadsCountersEndsAndKeepsItsBootBlock) {
    LoadOn("HighSpeed=1\nDetectorType=5\nNumPix=1024\nEPLDRev=QZ2005 AREA1024x64USB2\n");
    EXPECT_EQ(Get<IntFn>("VRN_USB2_IsHiSpeed")(), 1);
    EXPECT_EQ(Get<IntArgFn>("VRN_SetBufferSize")(8), 8);
    EXPECT_EQ(Get<IntArgFn>("VRN_SetBufferSize")(0), 8);  // 0 keeps the block size
    EXPECT_EQ(Get<IntArgFn>("VRN_SetBufferSize")(-3), 8);
    int counters[2] = {-1, -1};
    EXPECT_EQ(Get<int (*)(int*)>("VRN_USB2_GetCounters")(counters), 1);
    EXPECT_GE(counters[0], 0);
    EXPECT_GE(counters[1], 0);
    EXPECT_EQ(Get<IntFn>("VRN_USB2_EndThread")(), 2);  // no read running
    uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Get<PtrFn>("VRN_USB2_WriteBootFlash")(image), 64);
    uint8_t block[64] = {};
    EXPECT_EQ(Get<PtrFn>("VRN_USB2_ReadBootFlash")(block), 64);
    EXPECT_EQ(std::memcmp(block, image, 8), 0);
    EXPECT_EQ(Get<PtrFn>("VRN_USB2_ReadBootFlash")(nullptr), 0);
}

// A block size past what one transfer can hold keeps the store at its largest (the cycle timing made from
// it is the unit-level table of the cycle tests).
TEST_F(HighSpeedExports, ExtremeBlockSizesKeepTheStoreWithinItsLargest) {
    LoadOn("HighSpeed=1\nDetectorType=5\nNumPix=1024\nEPLDRev=QZ2005 AREA1024x64USB2\n");
    const struct {
        int frames;
        int fifoSizeK;
    } cases[] = {{2147483647, 1024}, {1 << 24, 1024}, {4096, 1024}};
    for (const auto& c : cases) {
        Get<IntArgFn>("VRN_SetBufferSize")(c.frames);
        int fifoSizeK = -1;
        Get<int (*)(int*, int*, int*, int*, int*)>("VRN_GetUnitInfo")(nullptr, nullptr, &fifoSizeK, nullptr,
                                                                      nullptr);
        EXPECT_EQ(fifoSizeK, c.fifoSizeK) << c.frames;
    }
}

TEST_F(HighSpeedExports, UnitsWithoutTheThirdPipeAnswerZero) {
    LoadOn("DetectorType=2\nNumPix=2048\n");
    EXPECT_EQ(Get<IntFn>("VRN_USB2_IsHiSpeed")(), 0);
    EXPECT_EQ(Get<IntArgFn>("VRN_SetBufferSize")(16), 1);  // nothing to size before the identity is read
    int counters[2] = {-1, -1};
    EXPECT_EQ(Get<int (*)(int*)>("VRN_USB2_GetCounters")(counters), 0);
    EXPECT_EQ(counters[0], -1);
    EXPECT_EQ(Get<IntFn>("VRN_USB2_EndThread")(), 0);
    uint8_t block[64] = {};
    EXPECT_EQ(Get<PtrFn>("VRN_USB2_ReadBootFlash")(block), 0);
    EXPECT_EQ(Get<PtrFn>("VRN_USB2_WriteBootFlash")(block), 0);
}

// The shared-memory file behind a named event of this process, as the process maps it.
std::filesystem::path BackingFileOf(const char* eventName) {
    const plat::HANDLE event = plat::CreateEvent(nullptr, 1, 0, eventName);
    std::string path;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; path.empty() && std::getline(maps, line);) {
        const size_t at = line.find("/dev/shm/");
        if (at != std::string::npos && line.ends_with(std::string("-") + eventName)) path = line.substr(at);
    }
    plat::CloseHandle(event);
    return path;
}

// The event's name held by something that is no event: the copy says so and loads without it.
TEST_F(HighSpeedExports, AnEventNameThatCannotBeCreatedIsReportedAndTheCopyLoads) {
    struct Occupied {
        std::filesystem::path path;
        ~Occupied() { std::filesystem::remove(path); }
    } occupied{BackingFileOf("VRN_USB2_device0event")};
    ASSERT_FALSE(occupied.path.empty());
    ASSERT_TRUE(std::filesystem::create_directory(occupied.path));
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("CreateEvent(NamedSyncEvent) Failed.");
        LoadOn("HighSpeed=1\nDetectorType=5\nNumPix=1024\nEPLDRev=QZ2005 AREA1024x64USB2\n");
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].caption, "StartAcqThread");
        EXPECT_EQ(prompts.Seen()[0].type, plat::MB_TASKMODAL);
    }
    EXPECT_EQ(Get<IntFn>("VRN_USB2_IsHiSpeed")(), 1);
}

}  // namespace
}  // namespace vrn32::testing
