#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeNetworkUnit.h"
#include "ScriptedPrompt.h"
#include "SimBoardFixture.h"
#include "plat/Events.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/HighSpeedReader.h"

namespace vrn32::testing {
namespace {

// A simulated 1024-pixel fast area unit streaming on its third pipe.
class HighSpeedReader : public SimBoardFixture {
  protected:
    void SetUp() override {
        SimBoardFixture::SetUp();
        Attach(Path::Usb,
               "HighSpeed=1\nDetectorType=5\nNumPix=1024\nEPLDRev=QZ2005 AREA1024x64USB2\nPattern=1\n");
        unit.ChannelHandles[kDataChannel] = OpenUsbPipe("PIPE02", 0, &kUsbInterfaceGuid);
        ASSERT_NE(unit.ChannelHandles[kDataChannel], -1);
        unit.HasHighSpeedPipe = 1;
        unit.DetectorFamily = 5;
        unit.NumPix = 1024;
        unit.io16 = 1;
        SetText(unit.EPLDRev, "QZ2005 AREA1024x64USB2");
        unit.Usb2DoneEvent = std::make_unique<SyncEvent>("VRN_USB2_device0event");
    }
    void TearDown() override {
        StopHighSpeedReader(unit);
        SimBoardFixture::TearDown();
    }
    // Continuous acquisition with zero-length integrations: frames as fast as they are read.
    void StartStreaming() {
        unit.SAMode = 0x05;
        WriteRegister(unit, kRegControlA, unit.SAMode);
    }
    // Polls as an acquisition step would, each poll a step apart.
    int PollUntilDone(uint32_t* frames) {
        for (int i = 0; i < 2000; ++i) {
            if (PollUsb2Read(unit, frames) == kUsb2ReadFinished) return kUsb2ReadFinished;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
};

TEST_F(HighSpeedReader, NothingStartedPollsZeroAndEndsWithTwo) {
    uint32_t frames = 77;
    EXPECT_EQ(PollUsb2Read(unit, &frames), 0);
    EXPECT_EQ(frames, 77u);
    EXPECT_EQ(EndUsb2Thread(unit), 2);
    EXPECT_EQ(unit.Usb2ReadRunning, 0);
}

TEST_F(HighSpeedReader, StartPollTakesOneFrameOnceAndSignalsTheNamedEvent) {
    StartStreaming();
    ASSERT_EQ(StartUsb2Read(unit), 0);
    EXPECT_EQ(unit.Usb2ReadRunning, 1);
    uint32_t frames = 0;
    ASSERT_EQ(PollUntilDone(&frames), kUsb2ReadFinished);
    EXPECT_EQ(frames, 1u);
    EXPECT_TRUE(unit.Usb2DoneEvent->IsSet());
    // Pattern data: RawFrame index i holds 1000 + 7i.
    EXPECT_EQ(unit.Arrays.RawFrame[1], 1007.0f);
    EXPECT_EQ(unit.Arrays.RawFrame[11], 1077.0f);
    EXPECT_EQ(PollUsb2Read(unit, &frames), 0);  // taken once only
    EXPECT_EQ(EndUsb2Thread(unit), 2);

    ASSERT_EQ(StartUsb2Read(unit), 0);  // the same worker reads again
    ASSERT_EQ(PollUntilDone(&frames), kUsb2ReadFinished);
    EXPECT_EQ(frames, 1u);
}

// A system that cannot give the read its done event: the box, -2, and no read started; the next start,
// with events to be had again, reads.
TEST_F(HighSpeedReader, DoneEventRefusedStartsNoReadAndSaysSo) {
    StartStreaming();
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("CreateEvent(hUSB2_DoneEvent) Failed.");
        plat::SetEventFaultHook([](const std::string& name) { return name.empty(); });
        EXPECT_EQ(StartUsb2Read(unit), -2);
        plat::SetEventFaultHook(nullptr);
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].caption, "StartUSB2Thread");
        EXPECT_EQ(prompts.Seen()[0].type, plat::MB_TASKMODAL);
    }
    EXPECT_EQ(unit.Usb2ReadRunning, 0);
    uint32_t frames = 7;
    EXPECT_EQ(PollUsb2Read(unit, &frames), 0);
    EXPECT_EQ(EndUsb2Thread(unit), 2);
    ASSERT_EQ(StartUsb2Read(unit), 0);
    ASSERT_EQ(PollUntilDone(&frames), kUsb2ReadFinished);
    EXPECT_EQ(frames, 1u);
}

TEST_F(HighSpeedReader, BufferedReadTakesABlockOfFrames) {
    StartStreaming();
    unit.DisplayBufferLoad = 1;
    unit.Buffer_Cap = 8.0f;
    ASSERT_EQ(StartUsb2Read(unit), 0);
    uint32_t frames = 0;
    ASSERT_EQ(PollUntilDone(&frames), kUsb2ReadFinished);
    EXPECT_EQ(frames, 8u);
    const auto* fifo = reinterpret_cast<const uint16_t*>(unit.Arrays.FifoBuffer.get());
    EXPECT_EQ(fifo[7 * 1024 + 3], 1028);  // word 3 of frame 7: index 4
}

TEST_F(HighSpeedReader, FailedReadStillFinishesWithNoFrames) {
    StartStreaming();
    unit.NoBoard = 1;
    ASSERT_EQ(StartUsb2Read(unit), 0);
    uint32_t frames = 99;
    ASSERT_EQ(PollUntilDone(&frames), kUsb2ReadFinished);
    EXPECT_EQ(frames, 0u);
    EXPECT_TRUE(unit.Usb2DoneEvent->IsSet());
}

// In real time a read with no acquisition running waits on the pipe: a second start is refused, and the end
// cancels the read through the channel.
TEST_F(HighSpeedReader, StuckReadIsRefusedASecondReaderAndCancelledByTheEnd) {
    plat::SystemClock realTime;
    plat::ScopedClock scoped(realTime);
    ASSERT_EQ(StartUsb2Read(unit), 0);
    EXPECT_EQ(StartUsb2Read(unit), -1);
    EXPECT_EQ(StartUsbReadingThread(unit), -1);  // nor the reading thread
    EXPECT_EQ(EndUsb2Stream(unit), 1);
    EXPECT_EQ(unit.Usb2ReadRunning, 0);
    uint32_t frames = 5;
    EXPECT_EQ(PollUsb2Read(unit, &frames), 0);  // an ended read leaves nothing to take
    EXPECT_EQ(EndUsb2Thread(unit), 2);
    // The pipe is usable again.
    StartStreaming();
    ASSERT_EQ(StartUsb2Read(unit), 0);
    ASSERT_EQ(PollUntilDone(&frames), kUsb2ReadFinished);
    EXPECT_EQ(frames, 1u);
}

TEST_F(HighSpeedReader, LinkCountersCountTheFramesSent) {
    StartStreaming();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(StartUsb2Read(unit), 0);
        uint32_t frames = 0;
        ASSERT_EQ(PollUntilDone(&frames), kUsb2ReadFinished);
    }
    int counters[2] = {-1, -1};
    ASSERT_EQ(ReadUsb2Counters(unit, counters), 1);
    EXPECT_GE(counters[0], 3);
    EXPECT_GE(counters[1], 0);
    unit.HasHighSpeedPipe = 0;
    counters[0] = -1;
    EXPECT_EQ(ReadUsb2Counters(unit, counters), 0);  // not a high-speed unit: no command
    EXPECT_EQ(counters[0], -1);
    EXPECT_EQ(EndUsb2Stream(unit), 0);
}

TEST_F(HighSpeedReader, ReadingThreadReadsUntilItsStopFlagAndStaysOne) {
    StartStreaming();
    unit.Arrays.RawFrame[1] = 0.0f;
    const intptr_t handle = StartUsbReadingThread(unit);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(StartUsbReadingThread(unit), handle);  // the running thread, not a second one
    EXPECT_EQ(StartUsb2Read(unit), -1);              // nor a frame read beside it
    // The frame buffers are the thread's until it ends: wait on the unit's frame counter, which the
    // exchanges serialise, then look at the frame once the thread is joined.
    int counters[2] = {};
    for (int i = 0; i < 2000 && (ReadUsb2Counters(unit, counters) != 1 || counters[0] < 2); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    unit.UsbThreadStop = 1;
    StopHighSpeedReader(unit);
    EXPECT_EQ(unit.Arrays.RawFrame[1], 1007.0f);
    EXPECT_NE(StartUsbReadingThread(unit), -1);  // starts again after it ended
}

TEST(BufferSize, ByUnitKind) {
    struct Case {
        int usb, highSpeed;
        const char* epldRev;
        int numPix, frameWords, frames;
        int result, fifoSizeK;
    };
    const Case cases[] = {
        {1, 1, "AREA1024x64USB2", 1024, 0, 16, 16, 16},  // 1024 x 16 / 1024
        {1, 1, "AREA1024x64USB2", 1024, 2048, 3, 3, 6},  // the frame's own pixel count
        {1, 1, "AREA1024x64USB2", 1024, 0, 0, 1, 64},    // 0: unchanged
        {1, 1, "AREA1024x64USB2", 1024, 0, -5, 1, 64},   // negative: unchanged
        {1, 0, "QZ AREA512x64USB2", 512, 0, 9, 2, 1},
        {1, 0, "KTUSB1", 256, 0, 9, 4, 1},
        {1, 0, "CHILLUSB2", 2048, 0, 9, 0, 1},  // 1024 / 2048 is no whole frame
        {1, 0, "SIPDA", 2048, 0, 9, 1, 64},
        {0, 0, "KTUSB1", 256, 0, 9, 1, 64},
    };
    for (const Case& c : cases) {
        UnitState unit;
        unit.IsUsbUnit = c.usb;
        unit.HasHighSpeedPipe = c.highSpeed;
        SetText(unit.EPLDRev, c.epldRev);
        unit.NumPix = c.numPix;
        unit.FrameWords = c.frameWords;
        unit.FifoSizeK = 64;
        EXPECT_EQ(SetBufferSize(unit, c.frames), c.result) << c.epldRev << " " << c.frames;
        EXPECT_EQ(unit.FifoSizeK, c.fifoSizeK) << c.epldRev << " " << c.frames;
    }
}

// A read that outlasts the stop's wait: the stop cuts it off through the channel and joins its worker, so
// the unit's arrays, channel and state can go the moment it returns (the sanitizers see any late touch).
TEST(HighSpeedReaderStop, AReadCutOffIsJoinedBeforeTheStopReturns) {
    FakeNetworkUnit fake;
    fake.SetFrameBytes(std::vector<uint8_t>(256, 0x12));
    fake.SetReplyDelayMs(400);
    auto unit = std::make_unique<UnitState>();
    ASSERT_EQ(AllocateUnitArrays(*unit), 1);
    unit->IsUsbUnit = unit->IsNetworkUnit = 1;
    unit->ChannelHandles = {fake.DriverSide(), fake.DriverSide(), -1};
    unit->NumPix = 64;
    unit->DetectorFamily = 2;
    ASSERT_EQ(StartUsb2Read(*unit), 0);
    // The read is under way once the unit has its request.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fake.Received().empty() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_FALSE(fake.Received().empty());
    EXPECT_FALSE(StopHighSpeedReader(*unit, 20));
    ReleaseUnitArrays(*unit);
    unit->ChannelHandles = {-1, -1, -1};
    unit.reset();
    // Nothing is left to end: a second stop finds no worker.
    UnitState other;
    EXPECT_TRUE(StopHighSpeedReader(other, 20));
}

}  // namespace
}  // namespace vrn32::testing
