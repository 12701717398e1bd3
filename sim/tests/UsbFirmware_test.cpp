/*
 * Drives a simulated unit through its firmware entry point with raw 64-byte command packets and
 * checks what comes back. Packet builds the bytes, HandleWrite accepts or refuses them for a
 * session, and WaitReply collects whatever that session has queued. Accepting a packet and
 * answering it are separate results, so the tests check both. Most tests use a shared fixture with
 * a 64-pixel pattern spectrum, while the later ones build their own unit to choose the FIFO size
 * or the storage path.
 */
#include "sim/UsbFirmware.h"

#include <gtest/gtest.h>

#include "FrameReader.h"
#include "SimTestSupport.h"
#include "sim/Unit.h"
#include "sim/UnitInfoBlock.h"

namespace {

using sim::testing::SimHome;

// Lays out a command as code, address, count and three control bytes, with zeros up to 64 bytes.
// USB order puts low bytes first and network order high bytes first: a count of 256 is 00 01 over
// USB and 01 00 over the network.
std::vector<uint8_t> Packet(uint8_t code, uint16_t address, uint16_t count, uint8_t a = 0x80,
                            uint8_t b = 0x03, uint8_t c = 0x01, bool network = false) {
    std::vector<uint8_t> p(64, 0);
    p[0] = code;
    if (network) {
        p[1] = uint8_t(address >> 8), p[2] = uint8_t(address), p[3] = uint8_t(count >> 8),
        p[4] = uint8_t(count);
    } else {
        p[1] = uint8_t(address), p[2] = uint8_t(address >> 8), p[3] = uint8_t(count),
        p[4] = uint8_t(count >> 8);
    }
    p[5] = a, p[6] = b, p[7] = c;
    return p;
}

class Firmware : public ::testing::Test {
  protected:
    explicit Firmware(sim::UnitConfig c = {}) : unit_(Adjust(c), "") {}
    // Static because it runs in the initializer list, before unit_ exists. It forces 64 pixels and
    // the predictable pattern whatever configuration a derived fixture passes in.
    static sim::UnitConfig Adjust(sim::UnitConfig c) {
        c.numPix = 64;
        c.spectrum.pattern = true;
        return c;
    }
    // True means the transfer was accepted; it says nothing about a reply, which Reply must fetch.
    bool Send(const std::vector<uint8_t>& p, bool network = false) {
        return unit_.firmware().HandleWrite(session_, p.data(), p.size(), network);
    }
    // Gives up after a wait of 50, so an expected silence shows up as nullopt and does not hang
    // the test.
    std::optional<std::vector<uint8_t>> Reply() {
        std::vector<uint8_t> out;
        if (!unit_.WaitReply(session_, out, 50)) return std::nullopt;
        return out;
    }
    // Declared first so that it is built before the unit and destroyed after it.
    SimHome sim_;
    sim::Unit unit_;
    sim::CommandSession session_;
};

TEST_F(Firmware, ShadowsUpdateTheControlRegistersBeforeTheCommand) {
    // The addressed register is the timer's, yet the packet's last three arguments must still land
    // in control registers A, B and C.
    ASSERT_TRUE(Send(Packet(sim::kCmdWriteRegister, 0x300 + sim::kRegTimerLow, 7, 0x85, 0x0B, 0x41)));
    EXPECT_EQ(unit_.board().ControlA(), 0x85);
    EXPECT_EQ(unit_.board().ControlB(), 0x0B);
    EXPECT_EQ(unit_.board().ControlC(), 0x41);
    EXPECT_FALSE(Reply());  // register writes do not reply
}

TEST_F(Firmware, RegisterReadRepliesWithSixtyFourBytes) {
    // The count is 0, but a register read still answers with a full 64 bytes.
    ASSERT_TRUE(Send(Packet(sim::kCmdReadRegister, 0x300 + sim::kRegStatus, 0)));
    auto r = Reply();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 64u);
    EXPECT_EQ((*r)[0], sim::kStatusNoFrames);  // idle board, nothing waiting
    EXPECT_EQ((*r)[1], 0);
}

TEST_F(Firmware, OnlyReplyingCommandsQueueReplies) {
    // A reply of 0 means that none may be queued. Code 99 has no named command and is still
    // accepted, silently.
    struct Row {
        uint8_t code;
        uint16_t address, count;
        size_t reply;
    } rows[] = {{sim::kCmdCoolerSetPoint, 100, 0, 0},
                {sim::kCmdReadMemory, 0, 256, 256},
                {sim::kCmdReadHousekeeping, 0x307, 3, 64},
                {sim::kCmdProgrammableGain, 10, 0, 0},
                {sim::kCmdSkipPacket, 0, 0, 0},
                {sim::kCmdReadCounters, 0, 0, 64},
                {sim::kCmdProbeCommand, 0, 0, 0},
                {sim::kCmdFanOnTemperature, 0x82, 0, 0},
                {sim::kCmdReadBootFlash, 0, 0, 64},
                {sim::kCmdStreamMode, 1, 0, 0},
                {sim::kCmdNetworkBenchmark, 5, 0, 0},
                {99, 0, 0, 0}};
    // The rows share one session, so a stray reply from one command would be picked up by a later
    // row and fail there.
    for (const Row& row : rows) {
        ASSERT_TRUE(Send(Packet(row.code, row.address, row.count))) << int(row.code);
        auto r = Reply();
        EXPECT_EQ(r.has_value(), row.reply != 0) << int(row.code);
        if (r) {
            EXPECT_EQ(r->size(), row.reply) << int(row.code);
        }
    }
}

TEST_F(Firmware, MemoryReadReturnsTheUnitInformationBlockAndBlockWritesStick) {
    ASSERT_TRUE(Send(Packet(sim::kCmdReadMemory, 0, 256)));
    auto r = Reply();
    ASSERT_TRUE(r);
    EXPECT_TRUE(sim::ParseUnitInfoBlock(r->data(), r->size()));
    // Command 20: bit 16 of the address rides in control B bit 2.
    auto w = Packet(sim::kCmdWriteMemory, 0x4000, 64, 0x80, 0x03 | sim::kBAddress16);
    // Write data follows directly after the 64-byte command, making a 128-byte transfer.
    w.insert(w.end(), 64, 0xA5);
    ASSERT_TRUE(Send(w));
    EXPECT_FALSE(Reply());
    ASSERT_TRUE(Send(Packet(sim::kCmdReadMemory, 0x4000, 2, 0x80, 0x03 | sim::kBAddress16)));
    r = Reply();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], 0xA5);
    // With the same low address but the address bit clear, this reads 0x4000 instead of 0x14000.
    // The 0xFF shows that the write did not land in the lower bank.
    ASSERT_TRUE(Send(Packet(sim::kCmdReadMemory, 0x4000, 2)));
    EXPECT_EQ((*Reply())[0], 0xFF);
}

TEST_F(Firmware, NetworkPacketsCarryBigEndianFields) {
    // Address 0 looks the same in both byte orders, so the count does the proving: 01 00 read low
    // byte first would mean 1, not 256.
    ASSERT_TRUE(Send(Packet(sim::kCmdReadMemory, 0, 256, 0x80, 0x03, 0x01, true), true));
    auto r = Reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 256u);
}

TEST_F(Firmware, MalformedTransfersAreRefused) {
    // Ten bytes cannot hold a 64-byte command.
    std::vector<uint8_t> shortPacket(10, 2);
    EXPECT_FALSE(Send(shortPacket));
    auto w = Packet(sim::kCmdWriteMemory, 0, 128);
    w.resize(64 + 100);  // less data than the count says
    EXPECT_FALSE(Send(w));
}

TEST_F(Firmware, FrameReadWaitsForTheFrameThenSendsIt) {
    // Internal start with a 1000-count slow-clock integration: the read waits, the manual clock skips.
    Send(Packet(sim::kCmdWriteRegister, 0x300 + sim::kRegTimerLow, 0xE8));
    // With the low byte 0xE8 already sent, this completes 0x03E8, which is 1000. The load strobe
    // comes after both halves.
    Send(Packet(sim::kCmdWriteRegister, 0x300 + sim::kRegTimerHigh, 0x03));
    Send(Packet(sim::kCmdWriteRegister, 0x300 + sim::kRegTimerLoad, sim::kTimerLoadStrobe, 0x81));
    // The count is in byte pairs, so 128 asks for 256 bytes. A frame of 64 two-byte pixels fills
    // the first 128 of them.
    ASSERT_TRUE(Send(Packet(sim::kCmdReadFrameBytePairs, 0x308, 128, 0x81)));
    auto r = Reply();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 256u);
    auto raw = sim::testing::DecodeUsbFrame(r->data(), 2, unit_.Config().epldRev, 64, false);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(raw[i], sim::testing::PatternValue(2, 1000, 7, i));
    for (size_t i = 128; i < 256; ++i) ASSERT_EQ((*r)[i], 0);  // the unused half of a command 9 reply
}

TEST_F(Firmware, FrameReadWithNothingAcquiringTimesOutAndTheStreamStaysInStep) {
    // The default control byte leaves internal start off, so no frame arrives. The read is still
    // accepted, and its failure shows as a missing reply.
    ASSERT_TRUE(Send(Packet(sim::kCmdReadFrameBytePairs, 0x308, 128)));
    EXPECT_FALSE(Reply());
    // A leftover frame reply would be 256 bytes long, so getting 64 here shows that the next
    // answer belongs to this command.
    ASSERT_TRUE(Send(Packet(sim::kCmdReadRegister, 0x300 + sim::kRegStatus, 0)));
    auto r = Reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 64u);
}

TEST_F(Firmware, CountersAreBigEndianFramesSentAndDropped) {
    ASSERT_TRUE(Send(Packet(sim::kCmdSoftwareTrigger, 0, 0)));
    ASSERT_TRUE(Send(Packet(sim::kCmdReadFrameWords, 0x300, 64)));
    // The frame must be taken off the queue first, or the next Reply would return it in place of
    // the counters.
    ASSERT_TRUE(Reply());
    ASSERT_TRUE(Send(Packet(sim::kCmdReadCounters, 0, 0)));
    auto r = Reply();
    ASSERT_TRUE(r);
    // Bytes 0 and 1 count frames sent, bytes 2 and 3 frames dropped, high byte first: 00 01 00 00
    // after one triggered frame.
    EXPECT_EQ((*r)[0] << 8 | (*r)[1], 1);
    EXPECT_EQ((*r)[2] << 8 | (*r)[3], 0);
}

// One fault setting and the reply it should produce; size is compared only when a reply arrives.
struct FaultCase {
    const char* name;
    sim::Faults faults;
    bool replies;
    size_t size;
};

// Firmware already derives from Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class FirmwareFaults : public Firmware, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FirmwareFaults, ShapeTheReply) {
    unit_.SetFaults(GetParam().faults);
    ASSERT_TRUE(Send(Packet(sim::kCmdReadCounters, 0, 0)));
    auto r = Reply();
    EXPECT_EQ(r.has_value(), GetParam().replies);
    if (r) {
        EXPECT_EQ(r->size(), GetParam().size);
    }
}

// Reply's limit of 50 decides the two slow cases: a delay of 5000 misses it and 20 does not. The
// names become test name suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Faults, FirmwareFaults,
                         ::testing::Values(FaultCase{"none", {}, true, 64},
                                           FaultCase{"short", {.shortReplies = true}, true, 32},
                                           FaultCase{"missing", {.missingReplies = true}, false, 0},
                                           FaultCase{"slow", {.slowReplyMs = 5000}, false, 0},
                                           FaultCase{"slowButInTime", {.slowReplyMs = 20}, true, 64},
                                           FaultCase{"unplugged", {.unplugged = true}, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(FirmwareFrames, AReadMayAskForMoreFramesThanTheFifoHolds) {
    SimHome sim;
    sim::UnitConfig c;
    c.numPix = 64;
    c.fifoSizeK = 1;  // 16 frames
    c.spectrum.pattern = true;
    sim::Unit unit(c, "");
    sim::CommandSession session;
    auto& fw = unit.firmware();
    // The same control byte goes into all three packets, because the control bytes in a packet
    // overwrite the registers and another value could stop the internal start.
    const uint8_t a = sim::kAInternalStart | sim::kAClockSelect | sim::kAIntegrateEnable;
    auto timer = Packet(sim::kCmdWriteRegister, 0x300 + sim::kRegTimerLow, 200, a);  // 100 us frames
    ASSERT_TRUE(fw.HandleWrite(session, timer.data(), timer.size(), false));
    auto load = Packet(sim::kCmdWriteRegister, 0x300 + sim::kRegTimerLoad, sim::kTimerLoadStrobe, a);
    ASSERT_TRUE(fw.HandleWrite(session, load.data(), load.size(), false));
    // Asks for 40 frames of 64 words, 5120 bytes, while the FIFO holds 1024 words. The read can
    // succeed only if the FIFO is drained while frames keep coming.
    auto read = Packet(sim::kCmdReadFrameWords, 0x300, 40 * 64, a);
    ASSERT_TRUE(fw.HandleWrite(session, read.data(), read.size(), false));
    std::vector<uint8_t> reply;
    ASSERT_TRUE(unit.WaitReply(session, reply, 100));
    ASSERT_EQ(reply.size(), 40u * 128);
    for (int f = 0; f < 40; ++f) {
        // Each frame takes 128 bytes, so frame f starts at f * 128; a lost or shifted frame would
        // break the pattern from there on.
        auto raw = sim::testing::DecodeUsbFrame(reply.data() + f * 128, 2, c.epldRev, 64, false);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(raw[i], sim::testing::PatternValue(2, 1000, 7, i)) << f << " " << i;
    }
}

}  // namespace

namespace {

TEST(FirmwareBootBlock, IdentityWrittenWithCommand31ReadsBackAndPersists) {
    SimHome sim;
    sim::UnitConfig c;
    std::vector<uint8_t> reply;
    {
        // The scope destroys this unit before the next one is built on the same path, so the
        // identity has to come from storage, not from live memory.
        sim::Unit unit(c, sim.home.path());
        sim::CommandSession session;
        auto w = Packet(sim::kCmdWriteBootFlash, 0, 0);
        // The eight identity bytes, 0x10 to 0x17, sit right after the three control bytes, inside
        // the 64-byte packet.
        for (int i = 0; i < 8; ++i) w[8 + i] = uint8_t(0x10 + i);
        ASSERT_TRUE(unit.firmware().HandleWrite(session, w.data(), w.size(), false));
        EXPECT_FALSE(unit.WaitReply(session, reply, 10));  // no reply to a boot write
    }
    sim::Unit again(c, sim.home.path());
    sim::CommandSession session;
    auto r = Packet(sim::kCmdReadBootFlash, 0, 0);
    ASSERT_TRUE(again.firmware().HandleWrite(session, r.data(), r.size(), false));
    ASSERT_TRUE(again.WaitReply(session, reply, 10));
    ASSERT_EQ(reply.size(), 64u);
    // The reply starts with the identity itself, so what was written at offset 8 is read at offset
    // 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(reply[i], 0x10 + i);
}

}  // namespace
