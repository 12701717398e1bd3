/*
 * Exercises the command layer from packet bytes up to whole frames, with a fake network unit in
 * place of hardware. The first tests call the packet builder and reply-length rule directly; the
 * later ones bind a UnitState to the fake, issue a command and then compare the return value, the
 * unit state and the packets the fake took in. Writes without a reply can still be in transit when
 * the call returns, so those tests follow them with a command that is answered before they look at
 * the received packets. The last part feeds raw frame bytes through the link and checks how they
 * are decoded, averaged and limited.
 */
#include "vrn32/CommandPacket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "FakeNetworkUnit.h"

namespace vrn32 {
namespace {

using testing::FakeNetworkUnit;

struct PacketCase {
    const char* name;
    uint8_t code;
    uint16_t address, count;
    bool network;
    std::vector<uint8_t> head;  // bytes 0..7
};

// Address and count go low byte first on USB and high byte first on the network: 0x307 becomes 07
// 03 or 03 07. The three mode bytes after them keep their places on both links, and the rest of
// the packet must be zero.
TEST(CommandPacket, HeaderBytesFollowTheLinkByteOrder) {
    const PacketCase cases[] = {
        {"register write USB", 4, 0x307, 0x81, false, {0x04, 0x07, 0x03, 0x81, 0x00, 0xA1, 0xB2, 0xC3}},
        {"register write network", 4, 0x307, 0x81, true, {0x04, 0x03, 0x07, 0x00, 0x81, 0xA1, 0xB2, 0xC3}},
        {"memory read USB", 6, 0xABCD, 256, false, {0x06, 0xCD, 0xAB, 0x00, 0x01, 0xA1, 0xB2, 0xC3}},
        {"short command network", 21, 0x000F, 0, true, {0x15, 0x00, 0x0F, 0x00, 0x00, 0xA1, 0xB2, 0xC3}},
    };
    for (const auto& c : cases) {
        const auto packet = BuildCommandPacket(c.code, c.address, c.count, 0xA1, 0xB2, 0xC3, c.network);
        EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 8), c.head) << c.name;
        for (size_t i = 8; i < packet.size(); ++i) EXPECT_EQ(packet[i], 0) << c.name << " byte " << i;
    }
}

// Codes 5 and 9 count 16-bit words, so 100 gives 200 bytes, while code 6 counts bytes. Code 20
// expects no reply, and the other codes tested get a fixed 64 bytes whatever their count.
TEST(CommandPacket, ReplyLengthByCode) {
    const struct {
        uint8_t code;
        uint16_t count;
        uint32_t reply;
    } cases[] = {{5, 100, 200}, {9, 100, 200}, {6, 100, 100}, {20, 128, 0}, {2, 0, 64}, {8, 3, 64}, {17, 0, 64}};
    for (const auto& c : cases) EXPECT_EQ(ReplyLength(c.code, c.count), c.reply) << int(c.code);
}

class NetworkTransport : public ::testing::Test {
protected:
    // Both flags are set: a network unit is also marked as a USB unit here, and IsNetworkUnit
    // picks the network byte order. The fake belongs to the test body, so it is already destroyed
    // when TearDown releases the arrays.
    void Connect(FakeNetworkUnit& fake) {
        ASSERT_EQ(AllocateUnitArrays(unit), 1);
        unit.IsUsbUnit = 1;
        unit.IsNetworkUnit = 1;
        unit.ChannelHandles = {fake.DriverSide(), fake.DriverSide(), -1};
    }
    void TearDown() override { ReleaseUnitArrays(unit); }
    UnitState unit;
};

TEST_F(NetworkTransport, CommandWithoutReplyBufferReturnsBytesSent) {
    FakeNetworkUnit fake;
    Connect(fake);
    unit.SAMode = 7;
    // With no reply buffer the result is the number of bytes sent, one 64-byte packet.
    EXPECT_EQ(SendDeviceCommand(unit, kCmdWriteRegister, 0x307, 0x81, nullptr, 0), 64u);
    EXPECT_EQ(WriteRegisterCommand(unit, 0x30A, 0x12), 1);
    EXPECT_EQ(ReadRegisterCommand(unit, 0x300), 0);  // flushes: the fake answers in order
    const auto received = fake.Received();
    ASSERT_EQ(received.size(), 3u);
    // Byte 5 is SAMode, taken from the unit state and not from an argument.
    EXPECT_EQ(std::vector<uint8_t>(received[0].begin(), received[0].begin() + 6),
              (std::vector<uint8_t>{0x04, 0x03, 0x07, 0x00, 0x81, 0x07}));
}

// Register values come back low byte first, 34 12 for 0x1234, even on the network link where the
// packet header is high byte first.
TEST_F(NetworkTransport, RegisterReadTakesTheValueFromTheFirstTwoReplyBytes) {
    FakeNetworkUnit fake;
    std::array<uint8_t, 64> reply{};
    reply[0] = 0x34;
    reply[1] = 0x12;
    fake.SetReply(reply);
    Connect(fake);
    EXPECT_EQ(ReadRegisterCommand(unit, 0x30C), 0x1234);
}

TEST_F(NetworkTransport, BlockWriteRoundsUpToWholePacketsOfZeros) {
    FakeNetworkUnit fake;
    Connect(fake);
    std::vector<uint8_t> data(100, 0x5A);
    // 100 bytes round up to two 64-byte packets, and the result also counts the command packet: 64
    // + 128 = 192. The header carries the rounded count, 128, not the 100 asked for.
    EXPECT_EQ(WriteDeviceBlock(unit, 0x100, 100, data.data()), 64 + 128);
    EXPECT_EQ(GetUsbCounters(unit, nullptr), 1);  // waits until the block has arrived
    const auto block = fake.Received().at(0);
    ASSERT_EQ(block.size(), 64u + 128u);
    EXPECT_EQ(block[0], 20);
    EXPECT_EQ(block[3], 0x00);  // count 128, network order
    EXPECT_EQ(block[4], 0x80);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(block[64 + i], 0x5A);
    for (int i = 100; i < 128; ++i) EXPECT_EQ(block[64 + i], 0x00);
}

// 65472 is 1023 x 64, the largest whole number of packets a 16-bit count can hold. One byte more
// rounds up to 65536, so it is refused with 0.
TEST_F(NetworkTransport, BlockWriteRefusesWhatDoesNotFitBufferAndCount) {
    FakeNetworkUnit fake;
    Connect(fake);
    std::vector<uint8_t> data(70000, 1);
    EXPECT_EQ(WriteDeviceBlock(unit, 0, 65473, data.data()), 0);  // rounds up past the block buffer
    EXPECT_EQ(WriteDeviceBlock(unit, 0, 70000, data.data()), 0);
    EXPECT_EQ(WriteDeviceBlock(unit, 0, 65472, data.data()), 64 + 65472);
}

// The packet has room for 16 address bits, so 0x1ABCD sends 0xABCD and puts bit 16 into bit 2 of
// SAMode2: 0x10 becomes 0x14, sent as byte 6. The change stays in the unit state, so the next read
// below 0x10000 has to clear the bit again.
TEST_F(NetworkTransport, MemoryReadCarriesAddressBit16InControlB) {
    FakeNetworkUnit fake;
    Connect(fake);
    std::array<uint8_t, 16> buffer{};
    unit.SAMode2 = 0x10;
    EXPECT_EQ(ReadDeviceBytes(unit, 0x1ABCD, 16, buffer.data(), buffer.size()), 16u);
    EXPECT_EQ(unit.SAMode2, 0x14);  // bit 2 stays set
    EXPECT_EQ(ReadDeviceBytes(unit, 0x0ABCD, 16, buffer.data(), buffer.size()), 16u);
    EXPECT_EQ(unit.SAMode2, 0x10);
    const auto received = fake.Received();
    EXPECT_EQ(received[0][1], 0xAB);
    EXPECT_EQ(received[0][2], 0xCD);
    EXPECT_EQ(received[0][6], 0x14);
    EXPECT_EQ(received[1][6], 0x10);
}

TEST_F(NetworkTransport, ReplyLargerThanTheBufferIsRefused) {
    FakeNetworkUnit fake;
    Connect(fake);
    std::array<uint8_t, 8> small{};
    EXPECT_EQ(ReadDeviceBytes(unit, 0, 16, small.data(), small.size()), 0u);
}

// Unlike register values, counters are high byte first: 1, 2 gives 1 x 256 + 2 = 258, and 3, 4
// gives 772.
TEST_F(NetworkTransport, CountersAreBigEndianWords) {
    FakeNetworkUnit fake;
    std::array<uint8_t, 64> reply{};
    reply[0] = 1, reply[1] = 2, reply[2] = 3, reply[3] = 4;
    fake.SetReply(reply);
    Connect(fake);
    uint32_t counters[2] = {};
    EXPECT_EQ(GetUsbCounters(unit, counters), 1);
    EXPECT_EQ(counters[0], 258u);
    EXPECT_EQ(counters[1], 772u);
}

TEST_F(NetworkTransport, BootFlashPacketCarriesEightDataBytes) {
    FakeNetworkUnit fake;
    Connect(fake);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unit.SAMode3 = 0x21;
    EXPECT_EQ(WriteBootFlash(unit, data), 64u);
    uint8_t block[64];
    // This answered read also ensures the write packet has arrived before it is inspected.
    EXPECT_EQ(ReadBootFlash(unit, block), 64u);
    const auto sent = fake.Received().at(0);
    EXPECT_EQ(sent[0], 31);
    EXPECT_EQ(sent[7], 0x21);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 8, sent.begin() + 16), std::vector<uint8_t>(data, data + 8));
}

struct FaultCase {
    const char* name;
    FakeNetworkUnit::Fault fault;
};

class NetworkFaults : public NetworkTransport, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(NetworkFaults, ReadsFailWithinTheTimeOut) {
    FakeNetworkUnit fake("1", GetParam().fault);
    Connect(fake);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadRegisterCommand(unit, 0x300), 0);
    std::array<uint8_t, 256> buffer{};
    EXPECT_EQ(ReadDeviceBytes(unit, 0, 256, buffer.data(), buffer.size()), 0u);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Two reads are made, so the limit allows one full time-out for each and one to spare.
    EXPECT_LT(elapsed, std::chrono::milliseconds(3 * kNetworkReplyTimeoutMs));
}

// The case name becomes part of the test name, where GoogleTest accepts no spaces, hence single
// words.
INSTANTIATE_TEST_SUITE_P(Faults, NetworkFaults,
                         ::testing::Values(FaultCase{"silent", FakeNetworkUnit::Fault::Silent},
                                           FaultCase{"closes", FakeNetworkUnit::Fault::CloseOnRequest},
                                           FaultCase{"short", FakeNetworkUnit::Fault::ShortReply}),
                         [](const auto& info) { return std::string(info.param.name); });

// The failure value depends on the call: 0 for most, all ones for the boot flash write and -1 for
// the data pipe. Callers can't use one common check.
TEST(Transport, DisconnectedUnitFailsEveryCommandAtOnce) {
    UnitState unit;
    ASSERT_EQ(AllocateUnitArrays(unit), 1);
    unit.IsUsbUnit = 1;
    uint8_t buffer[64];
    EXPECT_EQ(SendShortCommand(unit, kCmdSkipPacket, 0), 0);
    EXPECT_EQ(ReadRegisterCommand(unit, 0x300), 0);
    EXPECT_EQ(WriteRegisterCommand(unit, 0x300, 1), 0);
    EXPECT_EQ(GetUsbCounters(unit, nullptr), 0);
    EXPECT_EQ(WriteBootFlash(unit, buffer), 0xFFFFFFFFu);
    EXPECT_EQ(ReadBootFlash(unit, buffer), 0u);
    EXPECT_EQ(ReadDataPipe(unit, 32, buffer, sizeof buffer), -1);
    EXPECT_EQ(ReadUsbFrame(unit), 0u);
    ReleaseUnitArrays(unit);
}

// Frames read over the network link, decoded by detector keyword and family.
struct FrameCase {
    const char* name;
    const char* keyword;
    int family;
    int xdetTyp;
    std::vector<uint8_t> bytes;  // the first pixel as the unit sends it
    float firstPixel;
    int index;  // where pixel 0 lands in RawFrame
};

// Cooled pixels are inverted when XdetTyp is 0, so 0xFFFF reads as 0. Area pixels are low byte
// first. The family 1, 2 and 4 cases are high byte first and come out 0x8000 higher, 0x1234 as
// 0x9234; family 4 takes its two bytes from positions 1 and 3 of a four-byte record. Area and
// family 1 store pixel 0 at index 1.
TEST_F(NetworkTransport, FramePixelsDecodeByDetectorKeyword) {
    const FrameCase cases[] = {
        {"cooled, inverted", "CHILLUSB2", 0, 0, {0xFF, 0xFF}, 0.0f, 0},
        {"cooled, plain", "CHILLUSB2", 0, 1, {0xFF, 0xFF}, 65535.0f, 0},
        {"area", "AREA1024x64USB2", 5, 0, {0x34, 0x12}, 0x1234, 1},
        {"family 4 record", "", 4, 0, {0x00, 0x12, 0x00, 0x34}, 0x9234, 0},
        {"generic pair", "", 2, 0, {0x12, 0x34}, 0x9234, 0},
        {"family 1 one-based", "", 1, 0, {0x12, 0x34}, 0x9234, 1},
    };
    for (const auto& c : cases) {
        FakeNetworkUnit fake;
        Connect(fake);
        std::vector<uint8_t> frame(4 * 8, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), frame.begin());
        fake.SetFrameBytes(frame);
        SetText(unit.EPLDRev, c.keyword);
        unit.DetectorFamily = c.family;
        unit.XdetTyp = c.xdetTyp;
        unit.NumPix = 8;
        unit.io16 = 0;
        EXPECT_EQ(ReadUsbFrame(unit), 1u) << c.name;
        EXPECT_EQ(unit.Arrays.RawFrame[c.index], c.firstPixel) << c.name;
        const auto packet = fake.Received().at(0);
        EXPECT_EQ(packet[0], c.family == 4 ? 5 : 9) << c.name;
        // The fake dies at the end of each pass, so its handles must not stay in the unit.
        unit.ChannelHandles = {-1, -1, -1};
    }
}

TEST_F(NetworkTransport, AveragedFramesAreScaledByTheFrameCount) {
    FakeNetworkUnit fake;
    Connect(fake);
    unit.NumPix = 4;
    // With io16 set, the words are read low byte first and without the 0x8000 shift seen above.
    unit.io16 = 1;
    unit.DetectorFamily = 2;
    SetText(unit.EPLDRev, "KTUSB1");
    unit.BoardTimed = 1;
    unit.MultiFrameRead = 1;
    unit.AverageFrames = 1;
    unit.Buffer_Cap = 3.0f;
    // Three frames of 4 pixels, little-endian words: pixel 0 = 10, 20, 31.
    std::vector<uint8_t> frames(3 * 8, 0);
    frames[0] = 10, frames[8] = 20, frames[16] = 31;
    fake.SetFrameBytes(frames);
    EXPECT_EQ(ReadUsbFrame(unit), 3u);
    // The frames are summed, 10 + 20 + 31 = 61, then multiplied by a third, so the fraction is
    // kept.
    EXPECT_FLOAT_EQ(unit.Arrays.RawFrame[0], 61.0f * (1.0f / 3.0f));
    EXPECT_EQ(fake.Received().at(0)[4], 12);  // 3 frames x 4 words
}

TEST_F(NetworkTransport, ShortFrameLeavesTheFrameBuffersUnchanged) {
    FakeNetworkUnit fake("1", FakeNetworkUnit::Fault::ShortReply);
    Connect(fake);
    unit.NumPix = 8;
    // A marker value: a failed read must not overwrite the previous frame.
    unit.Arrays.RawFrame[0] = 42.0f;
    EXPECT_EQ(ReadUsbFrame(unit), 0u);
    EXPECT_EQ(unit.Arrays.RawFrame[0], 42.0f);
}

TEST_F(NetworkTransport, FramesPerReadAreClampedToTheCountField) {
    FakeNetworkUnit fake;
    Connect(fake);
    unit.NumPix = 2048;
    unit.io16 = 1;
    unit.DetectorFamily = 2;
    unit.BoardTimed = 1;
    unit.MultiFrameRead = 1;
    // Asks for 1000 frames; 32 x 2048 = 65536 already exceeds the 16-bit count, while 31 x 2048 =
    // 63488 fits.
    unit.Buffer_Cap = 1000.0f;
    fake.SetFrameBytes(std::vector<uint8_t>(2 * 2048 * 31, 0));
    EXPECT_EQ(ReadUsbFrame(unit), 31u);  // 31 x 2048 words is the most a 16-bit count holds
}

}  // namespace
}  // namespace vrn32
