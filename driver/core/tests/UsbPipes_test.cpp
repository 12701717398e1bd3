/*
 * Runs the driver's command and frame functions against in-memory pipes registered as the unit's
 * channel handles. A test queues replies, calls a driver function, then checks its result, the
 * bytes recorded on the command pipe or the decoded frame. Replies must be queued before the call,
 * because an empty queue makes the read fail at once.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "plat/Handles.h"
#include "vrn32/CommandPacket.h"

namespace vrn32 {
namespace {

// Bulk pipes of a unit: the command pipe records what is written, the reply pipe hands out queued transfers.
struct Pipe : plat::HandleObject {
    std::vector<std::vector<uint8_t>> written;
    std::deque<std::vector<uint8_t>> replies;
    bool fail = false;
    // Each call uses up one queued transfer. Bytes beyond the requested count are dropped with it,
    // not kept for the next read.
    bool Read(void* buffer, plat::DWORD count, plat::DWORD* done) override {
        *done = 0;
        if (fail || replies.empty()) return false;
        const auto reply = replies.front();
        replies.pop_front();
        *done = static_cast<plat::DWORD>(std::min<size_t>(count, reply.size()));
        std::copy_n(reply.begin(), *done, static_cast<uint8_t*>(buffer));
        return true;
    }
    bool Write(const void* buffer, plat::DWORD count, plat::DWORD* done) override {
        if (fail) return false;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        written.emplace_back(bytes, bytes + count);
        *done = count;
        return true;
    }
};

class UsbPipes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(AllocateUnitArrays(unit), 1);
        unit.IsUsbUnit = 1;
        // The order matters: replies are read through the first handle, commands written through
        // the second, and the third stays closed at -1 until a test opens it.
        unit.ChannelHandles = {plat::RegisterHandle(reply), plat::RegisterHandle(command), -1};
    }
    void TearDown() override {
        // This also closes a data pipe that a test put in the third slot.
        for (auto h : unit.ChannelHandles) {
            if (h != -1) plat::CloseHandle(h);
        }
        ReleaseUnitArrays(unit);
    }
    UnitState unit;
    std::shared_ptr<Pipe> reply = std::make_shared<Pipe>();
    std::shared_ptr<Pipe> command = std::make_shared<Pipe>();
};

TEST_F(UsbPipes, PacketGoesOutLittleEndianOnTheCommandPipe) {
    unit.SAMode = 1, unit.SAMode2 = 2, unit.SAMode3 = 3;
    EXPECT_EQ(WriteRegisterCommand(unit, 0x307, 0x81), 1);
    ASSERT_EQ(command->written.size(), 1u);
    const auto& packet = command->written[0];
    ASSERT_EQ(packet.size(), 64u);
    // Register 0x307 goes out as 07 03 and value 0x81 as 81 00, followed by the three mode bytes.
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 8),
              (std::vector<uint8_t>{0x04, 0x07, 0x03, 0x81, 0x00, 1, 2, 3}));
}

TEST_F(UsbPipes, ReplyIsReadFromTheReplyPipe) {
    std::vector<uint8_t> answer(64, 0);
    answer[0] = 0xFE;
    answer[1] = 0x00;
    reply->replies.push_back(answer);
    EXPECT_EQ(ReadRegisterCommand(unit, 0x30C), 0xFE);  // unsigned: never a negative byte
}

TEST_F(UsbPipes, ShortOrFailedRepliesAreFailures) {
    // This read succeeds but brings only 10 of the 64 bytes, so the driver has to compare lengths
    // as well as check the read's result.
    reply->replies.push_back(std::vector<uint8_t>(10, 1));
    std::array<uint8_t, 64> buffer{};
    EXPECT_EQ(SendDeviceCommand(unit, kCmdReadMuxAdc, 0x317, 0, buffer.data(), buffer.size()), 0u);
    reply->fail = true;
    EXPECT_EQ(ReadRegisterCommand(unit, 0x300), 0);
    command->fail = true;
    EXPECT_EQ(SendShortCommand(unit, kCmdRetrigger, 0), 0);
}

TEST_F(UsbPipes, HighSpeedFramesComeFromTheDataPipe) {
    auto data = std::make_shared<Pipe>();
    unit.ChannelHandles[kDataChannel] = plat::RegisterHandle(data);
    unit.HasHighSpeedPipe = 1;
    unit.NumPix = 2;
    unit.io16 = 1;
    unit.DetectorFamily = 2;
    // Two pixels of two bytes each, high byte first and with the top bit flipped: 0x1234 becomes
    // 0x9234, and 0x8001 becomes 0x0001.
    data->replies.push_back({0x12, 0x34, 0x80, 0x01});
    EXPECT_EQ(ReadUsbFrame(unit), 1u);
    EXPECT_TRUE(command->written.empty());  // no packet on the stream
    EXPECT_EQ(unit.Arrays.RawFrame[0], 0x9234);
    EXPECT_EQ(unit.Arrays.RawFrame[1], 0x0001);
    data->replies.push_back({0x12, 0x34});
    EXPECT_EQ(ReadUsbFrame(unit), 0u);  // short stream read
}

}  // namespace
}  // namespace vrn32
