// The simulated unit held to what the driver's host side expects of the instrument: every command packet of
// the command table (over the USB pipes and over the network module), every board register of the register
// map (on the ports, behind the 8255 card, on the NI-DAQ lines and through the register commands), and the
// words a frame holds for every detector family on every path. The expected values are written from the
// instrument's documented behaviour, not from the simulator's code.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FrameReader.h"
#include "SimTestSupport.h"
#include "sim/Instruments.h"
#include "sim/Unit.h"
#include "sim/UnitInfoBlock.h"
#include "sim/UsbFirmware.h"

namespace {

using sim::testing::PatternValue;
using sim::testing::SimHome;

constexpr uint16_t kBase = 0x300;
constexpr uint16_t kCardBase = 0x240;
constexpr int kFramePixels = 64;
constexpr uint32_t kPatternBase = 1000, kPatternStep = 7;
// Real-time bound of a socket read that should have had its answer long before; reaching it fails the test.
constexpr int kSocketWaitMs = 5000;
// The unit's thermal model as the description leaves it: a linear sensor of 0.5 degrees a count, offset 60.
constexpr double kTsBeta = 0.5, kTsOffset = 60.0;
// The integration timer's periods of a family-2 board: fast clock (A bit 1 set) and prescaled clock.
constexpr double kFastPeriod = 0.00001, kSlowPeriod = 0.00256;

struct Shadows {
    uint8_t a = 0x80, b = 0x03, c = 0x01;  // the control registers at power-up
};

std::string UnitsOnEveryPath(const std::string& keys) {
    return "[Unit0]\nInterface=usb\nSerialNo=SIMUSB\n" + keys +
           "[Unit1]\nInterface=network\nSerialNo=SIMNET\nPort=0\nAddpPort=0\n" + keys +
           "[Unit2]\nInterface=port\nSerialNo=SIMPORT\nBaseAddress=0x300\n" + keys +
           "[Unit3]\nInterface=adapter\nSerialNo=SIMCARD\nAdapterBase=0x240\n" + keys +
           "[Unit4]\nInterface=nidaq\nSerialNo=SIMDAQ\nNidaqDevice=2\nNidaqTypeCode=256\n" + keys;
}
enum UnitIndex { kUsbUnit, kNetworkUnit, kPortUnit, kCardUnit, kNidaqUnit };

std::shared_ptr<sim::Unit> UnitAt(int index) {
    return sim::Instruments::Get().Units().at(size_t(index));
}

// ---- Packets ----------------------------------------------------------------------------------------------

// A host's channel to the unit's command set: the USB pipes, or the network module with its big-endian
// fields.
class PacketLink {
  public:
    virtual ~PacketLink() = default;
    virtual bool Send(const std::vector<uint8_t>& transfer) = 0;
    // The next answer: a whole reply transfer on USB, the next `bytes` of the stream on the network.
    virtual std::optional<std::vector<uint8_t>> Receive(size_t bytes) = 0;
    virtual bool Network() const = 0;

    std::vector<uint8_t> Packet(uint8_t code, uint16_t address, uint16_t count, Shadows s) const {
        std::vector<uint8_t> p(sim::kPacketBytes, 0);
        p[0] = code;
        auto put = [&](size_t at, uint16_t v) {
            p[at] = uint8_t(Network() ? v >> 8 : v);
            p[at + 1] = uint8_t(Network() ? v : v >> 8);
        };
        put(1, address);
        put(3, count);
        p[5] = s.a, p[6] = s.b, p[7] = s.c;
        return p;
    }
    // One command with its answer, if it has one.
    std::optional<std::vector<uint8_t>> Exchange(uint8_t code, uint16_t address, uint16_t count, Shadows s,
                                                 size_t reply) {
        if (!Send(Packet(code, address, count, s))) return std::nullopt;
        if (reply == 0) return std::vector<uint8_t>{};
        return Receive(reply);
    }
};

class UsbLink : public PacketLink {
  public:
    explicit UsbLink(std::shared_ptr<sim::Unit> unit) : unit_(std::move(unit)) {}
    bool Send(const std::vector<uint8_t>& transfer) override {
        std::lock_guard lock(unit_->Mutex());
        return unit_->firmware().HandleWrite(session_, transfer.data(), transfer.size(), false);
    }
    std::optional<std::vector<uint8_t>> Receive(size_t) override {
        std::vector<uint8_t> out;
        if (!unit_->WaitReply(session_, out)) return std::nullopt;
        return out;
    }
    bool Network() const override { return false; }

  private:
    std::shared_ptr<sim::Unit> unit_;
    sim::CommandSession session_;
};

class NetworkLink : public PacketLink {
  public:
    explicit NetworkLink(const std::shared_ptr<sim::Unit>& unit) {
        const auto port = sim::Instruments::Get().ListeningPort(unit);
        if (!port) return;
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(*port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~NetworkLink() override {
        if (fd_ >= 0) close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    bool Send(const std::vector<uint8_t>& transfer) override {
        size_t sent = 0;
        while (fd_ >= 0 && sent < transfer.size()) {
            const ssize_t n = send(fd_, transfer.data() + sent, transfer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return fd_ >= 0;
    }
    std::optional<std::vector<uint8_t>> Receive(size_t bytes) override {
        std::vector<uint8_t> out(bytes);
        size_t got = 0;
        while (got < bytes) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, kSocketWaitMs) <= 0) return std::nullopt;
            const ssize_t n = recv(fd_, out.data() + got, bytes - got, 0);
            if (n <= 0) return std::nullopt;
            got += size_t(n);
        }
        return out;
    }
    bool Network() const override { return true; }

  private:
    int fd_ = -1;
};

// The contract of one command: what the host sends, the bytes the unit answers (0: nothing), and what the
// unit does. `before` prepares the unit, `check` looks at it afterwards (both with the unit's lock held).
struct CommandRow {
    const char* name;
    uint8_t code;
    uint16_t address;
    uint16_t count;
    size_t reply;
    Shadows shadows{};
    std::function<void(sim::Unit&)> before;
    std::function<void(sim::Unit&, const std::vector<uint8_t>& reply)> check;
    std::vector<uint8_t> data{};  // behind the packet (command 20) or in bytes 8..15 (command 31)
};

void MakeFrames(sim::Unit& unit, int frames) {
    for (int i = 0; i < frames; ++i) {
        unit.board().SoftwareTrigger();
        unit.board().SkipToFrameEnd();
    }
}

// The register word of a family-2 frame (bit 15 inverted) for word k.
uint16_t Family2Word(int k) {
    return uint16_t(PatternValue(2, kPatternBase, kPatternStep, k) ^ 0x8000);
}

void ExpectFamily2Words(const std::vector<uint8_t>& r, size_t stride, size_t high, size_t low) {
    ASSERT_GE(r.size(), stride * kFramePixels);
    for (int k = 0; k < kFramePixels; ++k) {
        const uint16_t word = uint16_t(r[stride * k + high] << 8 | r[stride * k + low]);
        ASSERT_EQ(word, Family2Word(k)) << "word " << k;
    }
}

const std::vector<CommandRow>& CommandRows() {
    using U = sim::Unit;
    using R = const std::vector<uint8_t>&;
    // A row a command, laid out by hand.
    // clang-format off
    static const std::vector<CommandRow> rows = {
        {"2 reads a register: the value in bytes 0 and 1", 2, kBase + 12, 0, 64, {0x82, 0x0B, 0x21}, nullptr,
         [](U&, R r) {
             EXPECT_EQ(r[0], 0x08);  // status: idle, no whole frame waiting
             EXPECT_EQ(r[1], 0x00);
         }},
        {"3 sets the cooler set point from its code", 3, 100, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_DOUBLE_EQ(u.board().housekeeping().SetPointC(), 100 * kTsBeta - kTsOffset); }},
        {"4 writes a register: the DAC strobe takes the latched word", 4, kBase + 0, 0, 0, {},
         [](U& u) {
             u.board().Write(sim::kRegDacLow, 0x34);
             u.board().Write(sim::kRegDacHigh, 0x12);
         },
         [](U& u, R) { EXPECT_EQ(u.board().DacWord(), 0x1234); }},
        {"5 at the base reads frame words, two bytes each", 5, kBase, kFramePixels, 2 * kFramePixels, {},
         [](U& u) { MakeFrames(u, 1); }, [](U&, R r) { ExpectFamily2Words(r, 2, 0, 1); }},
        {"5 at base + 7 reads four-byte records", 5, kBase + 7, 2 * kFramePixels, 4 * kFramePixels, {},
         [](U& u) { MakeFrames(u, 1); },
         [](U&, R r) {
             ExpectFamily2Words(r, 4, 1, 3);
             for (int k = 0; k < kFramePixels; ++k) {
                 ASSERT_EQ(r[4 * k], 0) << k;
                 ASSERT_EQ(r[4 * k + 2], 0) << k;
             }
         }},
        {"9 reads byte pairs: the frame, then zeros to twice the count", 9, kBase + 8, 2 * kFramePixels, 4 * kFramePixels,
         {}, [](U& u) { MakeFrames(u, 1); },
         [](U&, R r) {
             ExpectFamily2Words(r, 2, 0, 1);
             for (size_t i = 2 * kFramePixels; i < r.size(); ++i) ASSERT_EQ(r[i], 0) << i;
         }},
        {"6 reads device memory: the unit information block at 0", 6, 0, 256, 256, {}, nullptr,
         [](U&, R r) { EXPECT_TRUE(sim::ParseUnitInfoBlock(r.data(), r.size())); }},
        {"6 takes address bit 16 from control B bit 2", 6, 0, 4, 4, {0x80, 0x07, 0x01}, nullptr,
         [](U&, R r) { EXPECT_EQ(r, std::vector<uint8_t>(4, 0xFF)); }},  // erased above 64 KiB
        {"20 writes a device memory block at bit 16 from control B", 20, 0x4000, 64, 0, {0x80, 0x07, 0x01},
         nullptr,
         [](U& u, R) {
             uint8_t high[64], low[64];
             u.flash().ReadBlock(0x14000, high, 64);
             u.flash().ReadBlock(0x04000, low, 64);
             for (int i = 0; i < 64; ++i) {
                 ASSERT_EQ(high[i], 0xA5) << i;
                 ASSERT_EQ(low[i], 0xFF) << i;
             }
         },
         std::vector<uint8_t>(64, 0xA5)},
        {"8 answers the housekeeping block", 8, kBase + 7, 0x03, 64, {}, nullptr,
         [](U& u, R r) {
             uint8_t block[64];
             u.board().housekeeping().FillUsbBlock(block);
             EXPECT_EQ(r, std::vector<uint8_t>(block, block + 64));
         }},
        {"13 with code 0 sets the least programmable gain", 13, 0, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_DOUBLE_EQ(u.board().CurrentLight().gain, 2.0 * 1.0); }},
        {"13 with code 63 sets six times that", 13, 63, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_DOUBLE_EQ(u.board().CurrentLight().gain, 2.0 * 6.0); }},
        {"14 sets the DAC word", 14, 0xABCD, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_EQ(u.board().DacWord(), 0xABCD); }},
        {"27 sets the DAC word of the USB2 types", 27, 0x1357, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_EQ(u.board().DacWord(), 0x1357); }},
        {"16 skips the packet: a stream read in progress ends", 16, 0, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_EQ(u.firmware().AbortCount(), 1u); }},
        {"17 answers the counters big-endian and carries no shadows", 17, 0, 0, 64, {0xFF, 0xFF, 0xFF}, nullptr,
         [](U& u, R r) {
             EXPECT_EQ(r[0] << 8 | r[1], int(u.firmware().FramesSent()));
             EXPECT_EQ(r[2] << 8 | r[3], int(u.board().FramesDropped()));
             EXPECT_EQ(u.firmware().FramesSent(), 3u);  // the three frame reads above
         }},
        {"21 sets the probe command register: lamp 1 on", 21, 0x000E, 0, 0, {}, nullptr,
         [](U& u, R) {
             const sim::LightState light = u.board().CurrentLight();
             EXPECT_TRUE(light.lamp);
             EXPECT_FALSE(light.reference);
         }},
        {"21 with the reference bit clear", 21, 0x000B, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_TRUE(u.board().CurrentLight().reference); }},
        {"21 with every output off", 21, 0x000F, 0, 0, {}, nullptr,
         [](U& u, R) {
             EXPECT_FALSE(u.board().CurrentLight().lamp);
             EXPECT_FALSE(u.board().CurrentLight().reference);
         }},
        {"22 sets the fan's switch-on temperature, a signed byte", 22, 0x00F6, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_EQ(u.board().Fan().onDegC, -10); }},
        {"23 sets the fan's hysteresis", 23, 3, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_EQ(u.board().Fan().hysteresis, 3); }},
        {"24 sets the fan's configuration word", 24, 0x0102, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_EQ(u.board().Fan().config, 0x0102); }},
        {"25 switches the second optic switch on", 25, 1, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_TRUE(u.board().OpticSwitch2()); }},
        {"25 switches it off", 25, 0, 0, 0, {}, nullptr, [](U& u, R) { EXPECT_FALSE(u.board().OpticSwitch2()); }},
        {"26 switches the probe reference channel on", 26, 1, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_TRUE(u.board().CurrentLight().reference); }},
        {"26 switches it off", 26, 0, 0, 0, {}, nullptr,
         [](U& u, R) { EXPECT_FALSE(u.board().CurrentLight().reference); }},
        {"31 writes the boot flash from bytes 8 to 15", 31, 0, 0, 0, {}, nullptr,
         [](U& u, R) {
             for (int i = 0; i < 8; ++i) ASSERT_EQ(u.flash().BootBlock()[size_t(i)], 0x40 + i) << i;
         },
         {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}},
        {"28 answers the boot flash block", 28, 0, 0, 64, {}, nullptr,
         [](U& u, R r) {
             EXPECT_EQ(r, std::vector<uint8_t>(u.flash().BootBlock().begin(), u.flash().BootBlock().end()));
             EXPECT_EQ(r[0], 0x40);
         }},
        {"29 starts one integration", 29, 0, 0, 0, {},
         [](U& u) {
             u.board().Write(sim::kRegTimerHigh, 0);
             u.board().Write(sim::kRegTimerLow, 100);
             u.board().Write(sim::kRegTimerLoad, sim::kTimerLoadStrobe);  // external start: loads only
         },
         [](U& u, R) {
             EXPECT_TRUE(u.board().Integrating());
             EXPECT_DOUBLE_EQ(u.board().IntegrationSeconds(), 100 * kSlowPeriod);
         }},
        // The retrigger stands for writing control A and the timer load strobe.
        {"30 under internal start loads the timer and starts an integration", 30, 0, 0, 0, {0x81, 0x03, 0x01},
         [](U& u) {
             u.board().Write(sim::kRegReset, 1);
             u.board().Write(sim::kRegTimerHigh, 0);
             u.board().Write(sim::kRegTimerLow, 100);
         },
         [](U& u, R) {
             EXPECT_TRUE(u.board().Integrating());
             EXPECT_DOUBLE_EQ(u.board().IntegrationSeconds(), 100 * kSlowPeriod);
         }},
        {"30 under external start only loads the timer", 30, 0, 0, 0, {0x82, 0x03, 0x01},
         [](U& u) {
             u.board().Write(sim::kRegReset, 1);
             u.board().Write(sim::kRegTimerLow, 200);
         },
         [](U& u, R) {
             EXPECT_FALSE(u.board().Integrating());
             EXPECT_DOUBLE_EQ(u.board().IntegrationSeconds(), 200 * kFastPeriod);
         }},
        {"32 sets the stream mode: nothing to see", 32, 1, 0, 0, {}, nullptr, nullptr},
        {"128 is the link benchmark: nothing to see", 128, 5, 0, 0, {}, nullptr, nullptr},
        {"an unknown code is taken and ignored", 99, 0, 0, 0, {}, nullptr, nullptr},
    };
    // clang-format on
    return rows;
}

class CommandTable : public ::testing::TestWithParam<bool> {
  protected:
    void TearDown() override {
        // The network module's threads read this test's clock: they end before it does.
        link_.reset();
        sim_.Describe("[Unit0]\nInterface=usb\n");
    }
    SimHome sim_;
    std::unique_ptr<PacketLink> link_;
};

// Every command of the table in order, each followed by two answering commands: the counters (which carry no
// shadows, so the control registers stay as the command left them) and a memory read of three bytes. Their
// answers come next on the channel, so a command that answered when it should not (or not when it should)
// shows, and once the first is there the command has run.
TEST_P(CommandTable, EveryCommandDoesAndAnswersWhatTheTableSays) {
    const bool network = GetParam();
    sim_.Describe(UnitsOnEveryPath("NumPix=64\nFifoSizeK=4\nDetectorType=2\nPattern=1\nNoise=0\n"));
    auto unit = UnitAt(network ? kNetworkUnit : kUsbUnit);
    if (network) {
        auto net = std::make_unique<NetworkLink>(unit);
        ASSERT_TRUE(net->Connected());
        link_ = std::move(net);
    } else {
        link_ = std::make_unique<UsbLink>(unit);
    }
    const Shadows ignored{0xFF, 0xFF, 0xFF};
    Shadows current;
    for (const CommandRow& row : CommandRows()) {
        SCOPED_TRACE(row.name);
        if (row.before) {
            std::lock_guard lock(unit->Mutex());
            row.before(*unit);
        }
        std::vector<uint8_t> transfer = link_->Packet(row.code, row.address, row.count, row.shadows);
        if (row.code == sim::kCmdWriteBootFlash) {
            std::copy(row.data.begin(), row.data.end(), transfer.begin() + 8);
        } else {
            transfer.insert(transfer.end(), row.data.begin(), row.data.end());
        }
        ASSERT_TRUE(link_->Send(transfer));
        std::vector<uint8_t> reply;
        if (row.reply > 0) {
            auto r = link_->Receive(row.reply);
            ASSERT_TRUE(r) << "no answer";
            ASSERT_EQ(r->size(), row.reply);
            reply = *r;
        }
        if (row.code != sim::kCmdReadCounters) current = row.shadows;
        auto counters = link_->Exchange(sim::kCmdReadCounters, 0, 0, ignored, 64);
        ASSERT_TRUE(counters) << "no answer to the counters after the command";
        {
            std::lock_guard lock(unit->Mutex());
            std::vector<uint8_t> expected(64, 0);
            const uint64_t sent = unit->firmware().FramesSent(), dropped = unit->board().FramesDropped();
            expected[0] = uint8_t(sent >> 8), expected[1] = uint8_t(sent);
            expected[2] = uint8_t(dropped >> 8), expected[3] = uint8_t(dropped);
            ASSERT_EQ(*counters, expected) << "the channel is out of step after the command";
            // The shadows of bytes 5-7 are in the control registers, whatever the command did.
            EXPECT_EQ(unit->board().ControlA(), current.a);
            EXPECT_EQ(unit->board().ControlB(), current.b);
            EXPECT_EQ(unit->board().ControlC(), current.c);
            if (row.check) row.check(*unit, reply);
        }
        const uint32_t memoryAddress = (current.b & sim::kBAddress16) ? 0x10000 : 0;
        auto memory = link_->Exchange(sim::kCmdReadMemory, 0, 3, current, 3);
        ASSERT_TRUE(memory) << "no answer to the memory read after the command";
        std::vector<uint8_t> expected(3);
        {
            std::lock_guard lock(unit->Mutex());
            unit->flash().ReadBlock(memoryAddress, expected.data(), 3);
        }
        ASSERT_EQ(*memory, expected) << "the channel is out of step after the command";
    }
}

INSTANTIATE_TEST_SUITE_P(UsbAndNetwork, CommandTable, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Network" : "Usb");
                         });

// ---- Registers --------------------------------------------------------------------------------------------

// A host's access to the board's sixteen registers.
class RegisterPath {
  public:
    virtual ~RegisterPath() = default;
    virtual void Write(unsigned offset, uint8_t value) = 0;
    virtual uint8_t Read(unsigned offset) = 0;
    // The 16-bit pixel data port; only the ports and the register command have one.
    virtual std::optional<uint16_t> Read16() { return std::nullopt; }
};

class PortBusPath : public RegisterPath {
  public:
    void Write(unsigned offset, uint8_t value) override { Bus().PortOut8(uint16_t(kBase + offset), value); }
    uint8_t Read(unsigned offset) override { return Bus().PortIn8(uint16_t(kBase + offset)); }
    std::optional<uint16_t> Read16() override { return Bus().PortIn16(kBase); }

  private:
    static sim::Instruments& Bus() { return sim::Instruments::Get(); }
};

// The 8255 card on the ports: A data, B register address, C strobes, control word.
class CardPath : public RegisterPath {
  public:
    void Write(unsigned offset, uint8_t value) override {
        Out(3, 0x81);  // A and B out, C upper out
        Out(1, uint8_t(kBase + offset));
        Out(0, value);
        Out(3, 0x0D);  // PC6 high: write strobe
        Out(3, 0x0C);
    }
    uint8_t Read(unsigned offset) override {
        Out(3, 0x91);  // A in, B out
        Out(1, uint8_t(kBase + offset));
        Out(3, 0x0F);  // PC7 high: read strobe
        const uint8_t v = sim::Instruments::Get().PortIn8(kCardBase);
        Out(3, 0x0E);
        return v;
    }

  private:
    static void Out(unsigned reg, uint8_t v) {
        sim::Instruments::Get().PortOut8(uint16_t(kCardBase + reg), v);
    }
};

// NI-DAQ digital ports 0 (data), 1 (address) and 2 (strobes) as the card's library drives them.
class NidaqLinesPath : public RegisterPath {
  public:
    explicit NidaqLinesPath(std::shared_ptr<sim::Unit> unit) : unit_(std::move(unit)) {}
    void Write(unsigned offset, uint8_t value) override {
        std::lock_guard lock(unit_->Mutex());
        sim::AdapterBus& bus = unit_->adapterBus();
        bus.WriteAddress(uint8_t(kBase + offset));
        bus.WriteData(value);
        strobes_ |= sim::kStrobeWrite;
        bus.WriteStrobes(strobes_);
        strobes_ &= uint8_t(~sim::kStrobeWrite);
        bus.WriteStrobes(strobes_);
    }
    uint8_t Read(unsigned offset) override {
        std::lock_guard lock(unit_->Mutex());
        sim::AdapterBus& bus = unit_->adapterBus();
        bus.WriteAddress(uint8_t(kBase + offset));
        strobes_ |= sim::kStrobeRead;
        bus.WriteStrobes(strobes_);
        const uint8_t v = bus.ReadData();
        strobes_ &= uint8_t(~sim::kStrobeRead);
        bus.WriteStrobes(strobes_);
        return v;
    }

  private:
    std::shared_ptr<sim::Unit> unit_;
    uint8_t strobes_ = 0x10;  // bit 4 high since initialisation
};

// Commands 4 and 2. Every packet carries the control registers, so the host keeps them as it writes them.
class RegisterCommandPath : public RegisterPath {
  public:
    explicit RegisterCommandPath(std::unique_ptr<PacketLink> link) : link_(std::move(link)) {}
    void Write(unsigned offset, uint8_t value) override {
        if (offset == sim::kRegControlA) shadows_.a = value;
        if (offset == sim::kRegControlB) shadows_.b = value;
        if (offset == sim::kRegControlC) shadows_.c = value;
        link_->Exchange(sim::kCmdWriteRegister, uint16_t(kBase + offset), value, shadows_, 0);
        // A write has no answer: the answer to a memory read behind it says it has run.
        if (!link_->Exchange(sim::kCmdReadMemory, 0, 1, shadows_, 1)) {
            ADD_FAILURE() << "the unit stopped answering";
        }
    }
    uint8_t Read(unsigned offset) override { return uint8_t(Read16At(offset)); }
    std::optional<uint16_t> Read16() override { return Read16At(0); }

  private:
    uint16_t Read16At(unsigned offset) {
        auto r = link_->Exchange(sim::kCmdReadRegister, uint16_t(kBase + offset), 0, shadows_, 64);
        if (!r || r->size() != 64) {
            ADD_FAILURE() << "no register read answer";
            return 0xFFFF;
        }
        return uint16_t((*r)[0] | (*r)[1] << 8);
    }
    std::unique_ptr<PacketLink> link_;
    Shadows shadows_;
};

enum class RegisterRoute { Ports, Card, NidaqLines, UsbCommands, NetworkCommands };

const char* RouteName(RegisterRoute r) {
    switch (r) {
        case RegisterRoute::Ports:
            return "Ports";
        case RegisterRoute::Card:
            return "Card8255";
        case RegisterRoute::NidaqLines:
            return "NidaqLines";
        case RegisterRoute::UsbCommands:
            return "UsbCommands";
        case RegisterRoute::NetworkCommands:
            return "NetworkCommands";
    }
    return "?";
}

int UnitOf(RegisterRoute r) {
    switch (r) {
        case RegisterRoute::Ports:
            return kPortUnit;
        case RegisterRoute::Card:
            return kCardUnit;
        case RegisterRoute::NidaqLines:
            return kNidaqUnit;
        case RegisterRoute::UsbCommands:
            return kUsbUnit;
        case RegisterRoute::NetworkCommands:
            return kNetworkUnit;
    }
    return 0;
}

std::unique_ptr<RegisterPath> OpenRoute(RegisterRoute r, const std::shared_ptr<sim::Unit>& unit) {
    switch (r) {
        case RegisterRoute::Ports:
            return std::make_unique<PortBusPath>();
        case RegisterRoute::Card:
            return std::make_unique<CardPath>();
        case RegisterRoute::NidaqLines:
            return std::make_unique<NidaqLinesPath>(unit);
        case RegisterRoute::UsbCommands:
            return std::make_unique<RegisterCommandPath>(std::make_unique<UsbLink>(unit));
        case RegisterRoute::NetworkCommands: {
            auto net = std::make_unique<NetworkLink>(unit);
            if (!net->Connected()) return nullptr;
            return std::make_unique<RegisterCommandPath>(std::move(net));
        }
    }
    return nullptr;
}

class RegisterMap : public ::testing::TestWithParam<RegisterRoute> {
  protected:
    void SetUp() override {
        sim_.Describe(UnitsOnEveryPath("NumPix=64\nFifoSizeK=4\nDetectorType=2\nPattern=1\nNoise=0\n"));
        unit_ = UnitAt(UnitOf(GetParam()));
        regs_ = OpenRoute(GetParam(), unit_);
        ASSERT_TRUE(regs_);
    }
    void TearDown() override {
        regs_.reset();
        sim_.Describe("[Unit0]\nInterface=usb\n");
    }
    // Runs `f` on the unit with its lock held.
    template <typename F>
    auto OnUnit(F f) {
        std::lock_guard lock(unit_->Mutex());
        return f(*unit_);
    }
    void Frames(int n) {
        OnUnit([n](sim::Unit& u) { MakeFrames(u, n); });
    }
    size_t WordsWaiting() {
        return OnUnit([](sim::Unit& u) { return u.board().WordsWaiting(); });
    }

    SimHome sim_;
    std::shared_ptr<sim::Unit> unit_;
    std::unique_ptr<RegisterPath> regs_;
};

TEST_P(RegisterMap, OffsetDacTakesItsLatchedWordOnTheStrobe) {
    regs_->Write(1, 0x34);
    regs_->Write(2, 0x12);
    EXPECT_EQ(OnUnit([](sim::Unit& u) { return u.board().DacWord(); }), 32768);
    regs_->Write(0, 0);
    EXPECT_EQ(OnUnit([](sim::Unit& u) { return u.board().DacWord(); }), 0x1234);
}

TEST_P(RegisterMap, HousekeepingConvertsTheChannelOfControlBIntoPlusThree) {
    for (uint8_t channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        regs_->Write(sim::kRegControlB, channel);
        regs_->Write(sim::kRegAdcConvert, 1);
        const uint8_t expected =
            OnUnit([channel](sim::Unit& u) { return u.board().housekeeping().ConvertChannel(channel); });
        EXPECT_EQ(regs_->Read(sim::kRegFlashAddrLow), expected);
        EXPECT_EQ(regs_->Read(sim::kRegFlashAddrLow), expected);  // held until the next conversion
    }
}

// The set point code of +5 and the cooler enable of +13: the detector settles at the set point while the
// cooler runs, and back at the ambient temperature when it is off.
TEST_P(RegisterMap, CoolerSetPointAndEnable) {
    regs_->Write(sim::kRegCoolerDac, 100);
    EXPECT_DOUBLE_EQ(OnUnit([](sim::Unit& u) { return u.board().housekeeping().SetPointC(); }),
                     100 * kTsBeta - kTsOffset);
    const struct {
        uint8_t enable;
        double settlesAt;
    } steps[] = {{1, 100 * kTsBeta - kTsOffset}, {0, 25.0}};
    for (const auto& s : steps) {
        regs_->Write(sim::kRegCoolerEnable, s.enable);
        sim_.clock.Advance(400'000);         // twenty time constants
        regs_->Read(sim::kRegCoolerEnable);  // the board looks at the time
        EXPECT_NEAR(OnUnit([](sim::Unit& u) { return u.board().housekeeping().DetectorC(); }), s.settlesAt,
                    0.1)
            << "enable " << int(s.enable);
    }
}

// Control A bit 0 internal start, bit 1 the clock, bit 2 integrate enable; +9/+10 the count, +11 <- 0xAB the
// load strobe.
TEST_P(RegisterMap, TimerLoadStrobeAndControlAStartIntegrations) {
    auto integrating = [&] { return OnUnit([](sim::Unit& u) { return u.board().Integrating(); }); };
    auto seconds = [&] { return OnUnit([](sim::Unit& u) { return u.board().IntegrationSeconds(); }); };
    regs_->Write(sim::kRegTimerHigh, 0x01);
    regs_->Write(sim::kRegTimerLow, 0x00);
    regs_->Write(sim::kRegControlA, 0x82);  // fast clock, external start
    regs_->Write(sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    EXPECT_FALSE(integrating()) << "external start only loads the timer";
    EXPECT_DOUBLE_EQ(seconds(), 256 * kFastPeriod);
    regs_->Write(sim::kRegControlA, 0x81);  // slow clock, internal start
    regs_->Write(sim::kRegTimerLoad, 0x55);
    EXPECT_FALSE(integrating()) << "only 0xAB strobes the load";
    regs_->Write(sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    EXPECT_TRUE(integrating());
    EXPECT_DOUBLE_EQ(seconds(), 256 * kSlowPeriod);
    regs_->Write(sim::kRegReset, 1);
    EXPECT_FALSE(integrating()) << "+14 abandons the integration";
    // Internal start with integrate enable: continuous acquisition from the write of A.
    regs_->Write(sim::kRegControlA, 0x87);
    EXPECT_TRUE(integrating());
    sim_.clock.Advance(3);  // one integration of 2.56 ms done, the next running
    EXPECT_EQ(regs_->Read(sim::kRegStatus) & 0x1D, 0x14) << "integrating, a whole frame waiting";
}

// Status bits 0 (complete, cleared by a write of +12), 2 (integrating), 3 (clear while a whole frame waits),
// 4 (pixel data waiting) and 7 (never busy).
TEST_P(RegisterMap, StatusBitsFollowAnIntegration) {
    regs_->Write(sim::kRegTimerHigh, 0);
    regs_->Write(sim::kRegTimerLow, 100);
    regs_->Write(sim::kRegControlA, 0x83);  // internal start, fast clock: 1 ms
    regs_->Write(sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    EXPECT_EQ(regs_->Read(sim::kRegStatus), 0x0C);
    sim_.clock.Advance(1);
    EXPECT_EQ(regs_->Read(sim::kRegStatus), 0x11);
    regs_->Write(sim::kRegStatus, 0);
    EXPECT_EQ(regs_->Read(sim::kRegStatus), 0x10);
}

// +13 reads the trigger input in bit 7; a write of control A clears it. Under external start a trigger also
// starts an integration.
TEST_P(RegisterMap, TriggerInputLatchesUntilControlAIsWritten) {
    regs_->Write(sim::kRegTimerHigh, 0x03);
    regs_->Write(sim::kRegTimerLow, 0xE8);
    regs_->Write(sim::kRegControlA, 0x86);  // external start, fast clock: 10 ms
    regs_->Write(sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    EXPECT_EQ(regs_->Read(sim::kRegCoolerEnable) & 0x80, 0);
    unit_->ExternalTrigger();
    EXPECT_EQ(regs_->Read(sim::kRegCoolerEnable) & 0x80, 0x80);
    EXPECT_TRUE(OnUnit([](sim::Unit& u) { return u.board().Integrating(); }));
    regs_->Write(sim::kRegControlA, 0x86);
    EXPECT_EQ(regs_->Read(sim::kRegCoolerEnable) & 0x80, 0);
}

// Control B: bit 3 the lamp, bit 7 low gain, a rising bit 6 flushes the FIFO (boards with new FIFOs).
TEST_P(RegisterMap, ControlBSwitchesLampGainAndFlushesTheFifo) {
    auto light = [&] { return OnUnit([](sim::Unit& u) { return u.board().CurrentLight(); }); };
    regs_->Write(sim::kRegControlB, 0x08);
    EXPECT_TRUE(light().lamp);
    EXPECT_DOUBLE_EQ(light().gain, 2.0);
    regs_->Write(sim::kRegControlB, 0x80);
    EXPECT_FALSE(light().lamp);
    EXPECT_DOUBLE_EQ(light().gain, 1.0);
    Frames(2);
    EXPECT_EQ(WordsWaiting(), size_t(2 * kFramePixels));
    regs_->Write(sim::kRegControlB, 0xC0);
    EXPECT_EQ(WordsWaiting(), 0u);
    EXPECT_EQ(regs_->Read(sim::kRegStatus) & 0x18, 0x08) << "no data, no whole frame";
}

// Control C bit 6 disables the readout: frames finished meanwhile never reach the FIFO.
TEST_P(RegisterMap, ControlCReadoutDisableKeepsFramesOut) {
    regs_->Write(sim::kRegControlC, 0x41);
    Frames(1);
    EXPECT_EQ(WordsWaiting(), 0u);
    regs_->Write(sim::kRegControlC, 0x01);
    Frames(1);
    EXPECT_EQ(WordsWaiting(), size_t(kFramePixels));
}

// +8 gives the high byte of the next word and stays on it, +7 the low byte and moves on; the 16-bit port +0
// gives the whole word; an empty FIFO reads 0xFF.
TEST_P(RegisterMap, PixelBytesAndWordsLeaveTheFifoInOrder) {
    Frames(1);
    for (int k = 0; k < 3; ++k) {
        const uint16_t word = Family2Word(k);
        EXPECT_EQ(regs_->Read(sim::kRegControlC), word >> 8) << k;
        EXPECT_EQ(regs_->Read(sim::kRegControlC), word >> 8) << k;
        EXPECT_EQ(regs_->Read(sim::kRegControlB), word & 0xFF) << k;
    }
    if (auto word = regs_->Read16()) {
        EXPECT_EQ(*word, Family2Word(3));
        EXPECT_EQ(WordsWaiting(), size_t(kFramePixels - 4));
    }
    OnUnit([](sim::Unit& u) {
        u.board().Write(sim::kRegControlB, 0x40);
        u.board().Write(sim::kRegControlB, 0x03);
        return 0;
    });
    EXPECT_EQ(regs_->Read(sim::kRegControlC), 0xFF);
    EXPECT_EQ(regs_->Read(sim::kRegControlB), 0xFF);
}

// +3 and +2 (and control B bit 2) address the flash, +15 reads it.
TEST_P(RegisterMap, FlashWindowReadsTheAddressedByte) {
    for (const uint32_t address : {0x00000u, 0x00005u, 0x10000u}) {
        SCOPED_TRACE(address);
        regs_->Write(sim::kRegControlB, (address & 0x10000) ? 0x07 : 0x03);
        regs_->Write(sim::kRegFlashAddrLow, uint8_t(address));
        regs_->Write(sim::kRegDacHigh, uint8_t(address >> 8));
        uint8_t expected = 0;
        OnUnit([&](sim::Unit& u) {
            u.flash().ReadBlock(address, &expected, 1);
            return 0;
        });
        EXPECT_EQ(regs_->Read(sim::kRegFlashData), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoute, RegisterMap,
                         ::testing::Values(RegisterRoute::Ports, RegisterRoute::Card,
                                           RegisterRoute::NidaqLines, RegisterRoute::UsbCommands,
                                           RegisterRoute::NetworkCommands),
                         [](const ::testing::TestParamInfo<RegisterRoute>& info) {
                             return std::string(RouteName(info.param));
                         });

// ---- Frames -----------------------------------------------------------------------------------------------

struct FrameFamily {
    const char* name;
    int family;
    bool interleave;
};

const FrameFamily kFamilies[] = {
    {"Family0", 0, false}, {"Family1", 1, false}, {"Family1Interleaved", 1, true},
    {"Family2", 2, false}, {"Family3", 3, false}, {"Family4", 4, false},
    {"Family5", 5, false}};

// Words in one frame: family 0 its two frame-start words ahead of pixels 2..NumPix, the others NumPix.
int WordsPerFrame(int family) {
    return family == 0 ? kFramePixels + 1 : kFramePixels;
}

// The frame value word k carries, by the family's placement.
uint32_t ValueOfWord(const FrameFamily& f, int k) {
    const int h = kFramePixels / 2;
    int index = k;
    if (f.family == 3 || (f.family == 1 && f.interleave)) {
        index = k < h ? 2 * k + 1 : 2 * (k - h) + 2;
    } else if (f.family == 1 || f.family == 5) {
        index = k + 1;
    }
    return PatternValue(f.family, kPatternBase, kPatternStep, index);
}

// Word k of a frame as the register path holds it: family 0 the start pair 0x0002, 0x0000 then 14-bit values
// shifted left by two; families 1-5 the value with bit 15 inverted.
uint16_t RegisterWord(const FrameFamily& f, int k) {
    if (f.family == 0) return k == 0 ? 0x0002 : k == 1 ? 0x0000 : uint16_t(ValueOfWord(f, k) << 2);
    return uint16_t(ValueOfWord(f, k) ^ 0x8000);
}

std::string FamilyUnits(const FrameFamily& f, const std::string& extra = "") {
    return UnitsOnEveryPath(
        "NumPix=64\nFifoSizeK=4\nPattern=1\nNoise=0\nDetectorType=" + std::to_string(f.family) +
        "\nInterleaveOddEven=" + (f.interleave ? "1" : "0") + "\n" + extra);
}

class FrameWords : public ::testing::TestWithParam<FrameFamily> {
  protected:
    void TearDown() override { sim_.Describe("[Unit0]\nInterface=usb\n"); }
    SimHome sim_;
};

// On the registers a frame is the family's run of words: word 0 marked as the frame start (status bit 6 after
// it, family 0 by bit 1 of the word itself), read with the family's access, and then the FIFO is empty.
TEST_P(FrameWords, OnEveryRegisterPathAFrameHoldsTheFamilysWords) {
    const FrameFamily& f = GetParam();
    sim_.Describe(FamilyUnits(f));
    for (RegisterRoute route : {RegisterRoute::Ports, RegisterRoute::Card, RegisterRoute::NidaqLines}) {
        SCOPED_TRACE(RouteName(route));
        auto unit = UnitAt(UnitOf(route));
        auto regs = OpenRoute(route, unit);
        {
            std::lock_guard lock(unit->Mutex());
            MakeFrames(*unit, 1);
        }
        const bool direct = route == RegisterRoute::Ports;
        std::vector<uint16_t> words;
        std::vector<bool> marks;
        while ((regs->Read(sim::kRegStatus) & sim::kStatusPixelData) && words.size() < 2u * kFramePixels) {
            uint16_t word = 0;
            switch (f.family) {
                case 2:
                    if (direct) {
                        word = *regs->Read16();
                    } else {
                        word = uint16_t(regs->Read(8) << 8);
                        word |= regs->Read(7);
                    }
                    break;
                case 3:
                    word = uint16_t(regs->Read(8) << 8);
                    word |= regs->Read(8);
                    break;
                case 4:
                    word = uint16_t(regs->Read(7) << 8);
                    word |= regs->Read(7);
                    break;
                default:
                    word = uint16_t(regs->Read(8) << 8);
                    word |= regs->Read(7);
                    break;
            }
            words.push_back(word);
            marks.push_back((regs->Read(sim::kRegStatus) & sim::kStatusFrameStart) != 0);
        }
        ASSERT_EQ(words.size(), size_t(WordsPerFrame(f.family)));
        for (int k = 0; k < WordsPerFrame(f.family); ++k) {
            ASSERT_EQ(words[size_t(k)], RegisterWord(f, k)) << "word " << k;
            if (f.family != 0) {
                ASSERT_EQ(marks[size_t(k)], k == 0) << "word " << k;
            }
        }
    }
}

// Over packets a read asks for whole frames: the words of two frames give the two frames back to back, in the
// unit's byte order (family 4 in four-byte records from +7, the others two bytes a word), and byte-pair reads
// put them ahead of as many zeros.
TEST_P(FrameWords, OverPacketsAReadOfTwoFramesWordsGivesTwoWholeFrames) {
    const FrameFamily& f = GetParam();
    sim_.Describe(FamilyUnits(f));
    const int words = 2 * WordsPerFrame(f.family);
    struct Read {
        const char* name;
        uint8_t code;
        uint16_t port;
        uint16_t count;
        size_t bytesPerWord;
    };
    std::vector<Read> reads;
    if (f.family == 4) {
        reads.push_back({"records from +7", 5, kBase + 7, uint16_t(2 * words), 4});
    } else {
        reads.push_back({"words from the base", 5, kBase, uint16_t(words), 2});
        reads.push_back({"byte pairs from +8", 9, kBase + 8, uint16_t(2 * words), 2});
    }
    for (bool network : {false, true}) {
        auto unit = UnitAt(network ? kNetworkUnit : kUsbUnit);
        std::unique_ptr<PacketLink> link;
        if (network) {
            auto net = std::make_unique<NetworkLink>(unit);
            ASSERT_TRUE(net->Connected());
            link = std::move(net);
        } else {
            link = std::make_unique<UsbLink>(unit);
        }
        for (const Read& read : reads) {
            SCOPED_TRACE(std::string(network ? "network, " : "usb, ") + read.name);
            {
                std::lock_guard lock(unit->Mutex());
                MakeFrames(*unit, 2);
            }
            auto r = link->Exchange(read.code, read.port, read.count, Shadows{}, 2 * size_t(read.count));
            ASSERT_TRUE(r);
            ASSERT_EQ(r->size(), 2 * size_t(read.count));
            for (int frame = 0; frame < 2; ++frame) {
                for (int k = 0; k < WordsPerFrame(f.family); ++k) {
                    const size_t at =
                        (size_t(frame) * WordsPerFrame(f.family) + size_t(k)) * read.bytesPerWord;
                    const uint16_t word = read.bytesPerWord == 4 ? uint16_t((*r)[at + 1] << 8 | (*r)[at + 3])
                                                                 : uint16_t((*r)[at] << 8 | (*r)[at + 1]);
                    ASSERT_EQ(word, RegisterWord(f, k)) << "frame " << frame << " word " << k;
                }
            }
            for (size_t i = size_t(words) * read.bytesPerWord; i < r->size(); ++i) ASSERT_EQ((*r)[i], 0) << i;
        }
    }
}

// The third pipe streams whole frames in the unit's byte order, one after the other.
TEST_P(FrameWords, TheHighSpeedPipeStreamsWholeFrames) {
    const FrameFamily& f = GetParam();
    sim_.Describe(FamilyUnits(f, "HighSpeed=1\n"));
    auto unit = UnitAt(kUsbUnit);
    {
        std::lock_guard lock(unit->Mutex());
        MakeFrames(*unit, 2);
    }
    const size_t bytesPerWord = f.family == 4 ? 4 : 2;
    std::vector<uint8_t> stream(2 * size_t(WordsPerFrame(f.family)) * bytesPerWord);
    const sim::Unit::StreamResult got = unit->ReadStream(stream.data(), stream.size());
    ASSERT_EQ(got.bytes, stream.size());
    for (int frame = 0; frame < 2; ++frame) {
        for (int k = 0; k < WordsPerFrame(f.family); ++k) {
            const size_t at = (size_t(frame) * WordsPerFrame(f.family) + size_t(k)) * bytesPerWord;
            const uint16_t word = bytesPerWord == 4 ? uint16_t(stream[at + 1] << 8 | stream[at + 3])
                                                    : uint16_t(stream[at] << 8 | stream[at + 1]);
            ASSERT_EQ(word, RegisterWord(f, k)) << "frame " << frame << " word " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, FrameWords, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FrameFamily>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
