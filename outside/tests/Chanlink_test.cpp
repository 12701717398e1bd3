/*
 * Drives simulated instrument units through the chanlink calls: command packets go out through a
 * USB pipe or a TCP socket, and the replies are decoded and compared with a known test pattern. A
 * test first sets up its home, then describes the units if the default will not do, and only then
 * opens a client, because the client meets whatever units exist at that moment. Most frames are
 * tiny and free of noise, so a slip in framing or byte order shows as a wrong pixel. Other tests
 * cover time-outs, aborted reads, unplugged units and stale replies, partly by the simulated clock
 * and partly in real time.
 */
#include "chanlink.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "OutsideTestSupport.h"
#include "plat/Module.h"
#include "sim/Board.h"
#include "sim/UnitInfoBlock.h"

namespace {

using outside::testing::Packet;
using outside::testing::UsbClient;
using sim::testing::SimHome;

constexpr int kPixels = 64;
constexpr uint16_t kBase = 0x300;

// Describes one USB unit. Pattern=1 with Noise=0 makes its pixels exactly what PatternValue
// computes; with noise the frame tests could not compare for equality. The family serves as the
// detector type and also ends the serial number, as in SN-5.
std::string UsbUnitIni(int family, const std::string& epld, bool interleave = false, bool highSpeed = false) {
    return "[Unit0]\nInterface=usb\nSerialNo=SN-" + std::to_string(family) + "\nEPLDRev=" + epld +
           "\nDetectorType=" + std::to_string(family) + "\nNumPix=" + std::to_string(kPixels) +
           "\nFifoSizeK=4\nPattern=1\nNoise=0\nInterleaveOddEven=" + (interleave ? "1" : "0") +
           "\nHighSpeed=" + (highSpeed ? "1" : "0") + "\n";
}

TEST(Chanlink, ExportsTheThreeEntryPointsByOrdinal) {
    SimHome sim;
    plat::HMODULE m = plat::LoadLibrary("CHANLINK.DLL");
    ASSERT_NE(m, nullptr) << plat::LastLoadError();
    // Looks the function up by ordinal and then really opens a pipe with it, which shows that the
    // number leads to the right function and not merely to some export.
    auto open = reinterpret_cast<OpenUsbPipeFn>(plat::GetProcAddressByOrdinal(m, kOrdinalOpenUsbPipe));
    ASSERT_NE(open, nullptr);
    EXPECT_NE(plat::GetProcAddressByOrdinal(m, kOrdinalOpenNetworkChannel), nullptr);
    EXPECT_NE(plat::GetProcAddressByOrdinal(m, kOrdinalCloseNetworkChannel), nullptr);
    plat::HANDLE h = open("PIPE00", 0, &kUsbInterfaceGuid);
    EXPECT_NE(h, plat::INVALID_HANDLE_VALUE);
    plat::CloseHandle(h);
    plat::FreeLibrary(m);
}

TEST(Chanlink, OpensOnlyExistingPipesOfExistingUnits) {
    SimHome sim;  // the default: one USB unit without the high-speed pipe
    ChanlinkGuid wrong = kUsbInterfaceGuid;
    // Flips a single bit, so the call fails only if the whole first field of the GUID is compared.
    // The calls below likewise spoil one argument at a time: the unit index, a pipe this unit
    // lacks, a pipe number that does not exist and a null name.
    wrong.data1 ^= 1;
    EXPECT_EQ(OpenUsbPipe("PIPE00", 0, &wrong), plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenUsbPipe("PIPE00", 1, &kUsbInterfaceGuid), plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenUsbPipe("PIPE02", 0, &kUsbInterfaceGuid), plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenUsbPipe("PIPE07", 0, &kUsbInterfaceGuid), plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenUsbPipe(nullptr, 0, &kUsbInterfaceGuid), plat::INVALID_HANDLE_VALUE);
}

TEST(Chanlink, DefaultUnitGivesItsInformationBlockWithAValidChecksum) {
    SimHome sim;
    UsbClient usb;
    ASSERT_TRUE(usb.Open());
    // Asks for the 256 bytes at memory address 0, where the unit keeps its information block. The
    // values checked below are those of the default unit, not the 64 pixels the other tests
    // describe.
    auto r = usb.Exchange(Packet(sim::kCmdReadMemory, 0, 256), 256);
    ASSERT_TRUE(r);
    auto info = sim::ParseUnitInfoBlock(r->data(), r->size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->numPix, 2048);
    EXPECT_EQ(info->detectorType, 2);
}

TEST(Chanlink, RegisterWritesShowInTheRegistersReadBack) {
    SimHome sim;
    UsbClient usb;
    ASSERT_TRUE(usb.Open());
    EXPECT_EQ(usb.ReadRegister(kBase + sim::kRegStatus) & sim::kStatusIntegrating, 0);
    // The count is written in two halves before the load strobe starts the timer. With both at
    // 0xFF the integration is long enough to be still running when the status is read next.
    usb.WriteRegister(kBase + sim::kRegTimerHigh, 0xFF, 0x81);
    usb.WriteRegister(kBase + sim::kRegTimerLow, 0xFF, 0x81);
    usb.WriteRegister(kBase + sim::kRegTimerLoad, sim::kTimerLoadStrobe, 0x81);
    EXPECT_NE(usb.ReadRegister(kBase + sim::kRegStatus, 0x81) & sim::kStatusIntegrating, 0);
    usb.WriteRegister(kBase + sim::kRegReset, 1, 0x80);  // reset stops it
    EXPECT_EQ(usb.ReadRegister(kBase + sim::kRegStatus) & sim::kStatusIntegrating, 0);
    // Flash through the register window reads what command 6 reads.
    usb.WriteRegister(kBase + sim::kRegFlashAddrLow, 4);
    usb.WriteRegister(kBase + sim::kRegDacHigh, 0);
    EXPECT_EQ(usb.ReadRegister(kBase + sim::kRegFlashData), 'S');
}

// One unit to read a frame from. `epld` goes both to the simulated unit and to the decoder, so the
// two choose the frame layout from the same text. `io16` selects the word command over the
// byte-pair one and has no effect for family 4.
struct UsbFamily {
    const char* name;
    int family;
    const char* epld;
    bool interleave;
    bool io16;
};

class UsbFrames : public ::testing::TestWithParam<UsbFamily> {};

TEST_P(UsbFrames, DecodeToThePattern) {
    const UsbFamily& f = GetParam();
    SimHome sim;
    sim.Describe(UsbUnitIni(f.family, f.epld, f.interleave));
    UsbClient usb;
    ASSERT_TRUE(usb.Open());
    usb.Send(Packet(sim::kCmdSoftwareTrigger, 0, 0));
    std::optional<std::vector<uint8_t>> r;
    // The count in the packet and the bytes in the reply differ by command. For 64 pixels family 4
    // asks for 128 words and gets 256 bytes, the word command asks for 64 and gets 128 bytes, and
    // the byte-pair command asks for 128 pairs and gets 256 bytes.
    if (f.family == 4)
        r = usb.Exchange(Packet(sim::kCmdReadFrameWords, kBase + 7, 2 * kPixels), 4 * kPixels);
    else if (f.io16)
        r = usb.Exchange(Packet(sim::kCmdReadFrameWords, kBase, kPixels), 2 * kPixels);
    else
        r = usb.Exchange(Packet(sim::kCmdReadFrameBytePairs, kBase + 8, 2 * kPixels), 4 * kPixels);
    ASSERT_TRUE(r);
    auto raw = sim::testing::DecodeUsbFrame(r->data(), f.family, f.epld, kPixels, f.interleave);
    // Only the pixels in the range for this family are compared, so positions outside it are free
    // to hold something else.
    auto [first, last] = sim::testing::PixelRange(f.family, kPixels);
    for (int i = first; i <= last; ++i)
        ASSERT_EQ(raw[i], sim::testing::PatternValue(f.family, 1000, 7, i)) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Families, UsbFrames,
    ::testing::Values(UsbFamily{"Family1", 1, "QZ19990101 HPDA", false, false},
                      UsbFamily{"Family1Interleaved", 1, "QZ19990101", true, true},
                      UsbFamily{"Family2", 2, "QZ20050614 SIPDA", false, false},
                      UsbFamily{"Family2Words", 2, "QZ20050614 SIPDA", false, true},
                      UsbFamily{"Family2Kt", 2, "KTUSB1 QZ20040101", false, false},
                      UsbFamily{"Family4Records", 4, "QZ29971029", false, false},
                      UsbFamily{"Family5Area", 5, "AREA512x64USB2 QZ20070101", false, false},
                      UsbFamily{"Family2Chill", 2, "CHILLUSB2 QZ20060101", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Families 0 and 3 on a USB unit are read register by register, as the driver's adapter row does.
class UsbRegisterFrames : public ::testing::TestWithParam<int> {};

TEST_P(UsbRegisterFrames, DecodeToThePattern) {
    int family = GetParam();
    SimHome sim;
    sim.Describe(UsbUnitIni(family, "QZ20010101"));
    UsbClient usb;
    ASSERT_TRUE(usb.Open());
    usb.Send(Packet(sim::kCmdSoftwareTrigger, 0, 0));
    // Checked before the frame is read, because the register reads that follow take pixels one
    // access at a time and need them to be there already.
    ASSERT_EQ(usb.ReadRegister(kBase + sim::kRegStatus) & sim::kStatusPixelData, sim::kStatusPixelData);
    // Gives the frame reader a byte access and a word access, each a USB register read at kBase
    // plus the offset. The byte form keeps the low eight bits.
    sim::testing::RegisterAccess bus{
        [&](unsigned o) { return uint8_t(usb.ReadRegister(uint16_t(kBase + o))); },
        [&](unsigned o) { return usb.ReadRegister(uint16_t(kBase + o)); }};
    auto raw = sim::testing::ReadRegisterFrame(bus, family, kPixels, kPixels, false);
    auto [first, last] = sim::testing::PixelRange(family, kPixels);
    for (int i = first; i <= last; ++i)
        ASSERT_EQ(raw[i], sim::testing::PatternValue(family, 1000, 7, i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Families, UsbRegisterFrames, ::testing::Values(0, 3));

TEST(Chanlink, ExternalTriggerStartsAnArmedUnit) {
    SimHome sim;
    sim.Describe(UsbUnitIni(2, "QZ20050614 SIPDA"));
    UsbClient usb;
    usb.WriteRegister(kBase + sim::kRegControlA, 0x80, 0x80);  // external start, armed
    usb.WriteRegister(kBase + sim::kRegTimerLoad, sim::kTimerLoadStrobe, 0x80);
    // With external start set, the load strobe only arms the unit: it must not integrate until the
    // trigger arrives.
    EXPECT_EQ(usb.ReadRegister(kBase + sim::kRegStatus) & sim::kStatusIntegrating, 0);
    // Pulses the trigger input on the simulated unit itself, since no packet stands for it.
    sim::Instruments::Get().UsbUnit(0)->ExternalTrigger();
    EXPECT_EQ(usb.ReadRegister(kBase + sim::kRegCoolerEnable) & 0x80, 0x80);  // trigger seen
    auto frame = usb.Exchange(Packet(sim::kCmdReadFrameBytePairs, kBase + 8, 2 * kPixels), 4 * kPixels);
    EXPECT_TRUE(frame);
}

TEST(Chanlink, HighSpeedPipeStreamsWholeFrames) {
    SimHome sim;
    sim.Describe(UsbUnitIni(5, "AREA512x64USB2 QZ20070101", false, true));
    UsbClient usb;
    plat::HANDLE data = OpenUsbPipe("PIPE02", 0, &kUsbInterfaceGuid);
    ASSERT_NE(data, plat::INVALID_HANDLE_VALUE);
    // Continuous internal acquisition at a zero count: frames keep coming.
    usb.Send(Packet(sim::kCmdWriteRegister, kBase + sim::kRegControlA, 0x85, 0x85));
    // Room for three frames of 128 bytes. A single read of 384 bytes must fill it completely, so
    // the stream has to run on across frame boundaries.
    std::vector<uint8_t> bytes(3 * 2 * kPixels);
    plat::DWORD done = 0;
    ASSERT_TRUE(plat::ReadFile(data, bytes.data(), plat::DWORD(bytes.size()), &done, nullptr));
    ASSERT_EQ(done, bytes.size());
    for (int f = 0; f < 3; ++f) {
        // Frame f starts at f * 128, so a byte lost or added between frames would shift everything
        // decoded after it.
        auto raw =
            sim::testing::DecodeUsbFrame(bytes.data() + f * 2 * kPixels, 5, "AREA512x64USB2", kPixels, false);
        for (int i = 1; i <= kPixels; ++i) ASSERT_EQ(raw[i], sim::testing::PatternValue(5, 1000, 7, i));
    }
    // The high-speed pipe carries data in one direction only, and a write to it is refused.
    EXPECT_FALSE(plat::WriteFile(data, bytes.data(), 64, &done, nullptr));
    plat::CloseHandle(data);
}

TEST(Chanlink, SkipPacketAbortsAWaitingStreamRead) {
    plat::testing::TempHome home;  // real time: the read blocks until the command arrives
    // The description is written and reloaded by hand, since this test uses a plain home instead
    // of SimHome and its clock.
    plat::testing::WriteTextFile(home / "sim/units.ini", UsbUnitIni(5, "AREA512x64USB2", false, true));
    sim::Instruments::Get().Reload();
    UsbClient usb;
    plat::HANDLE data = OpenUsbPipe("PIPE02", 0, &kUsbInterfaceGuid);
    ASSERT_NE(data, plat::INVALID_HANDLE_VALUE);
    // The pause gives the main thread time to enter ReadFile before the command goes out. No
    // acquisition was started, so no frame can complete the read in the meantime.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        usb.Send(Packet(sim::kCmdSkipPacket, 0, 0));
    });
    std::vector<uint8_t> bytes(2 * kPixels);
    plat::DWORD done = 0;
    // Aborted (995), not timed out: the result says which, however busy the machine.
    EXPECT_FALSE(plat::ReadFile(data, bytes.data(), plat::DWORD(bytes.size()), &done, nullptr));
    EXPECT_EQ(plat::GetLastError(), 995u);
    // The thread uses `usb` by reference, so it has to finish before the client goes out of scope.
    stopper.join();
    plat::CloseHandle(data);
}

TEST(Chanlink, AMissingReplyFailsAfterTheTimeOut) {
    SimHome sim;
    UsbClient usb;
    // Measured on the simulated clock, which a busy machine does not stretch, so the failure can
    // be held to within 100 ms after the time-out.
    uint64_t start = sim.clock.MonotonicMs();
    EXPECT_FALSE(usb.Read(64));  // nothing was asked
    EXPECT_EQ(plat::GetLastError(), uint32_t(plat::ERROR_TIMEOUT));
    EXPECT_GE(sim.clock.MonotonicMs() - start, kChanlinkTimeoutMs);
    EXPECT_LT(sim.clock.MonotonicMs() - start, kChanlinkTimeoutMs + 100);
}

TEST(Chanlink, BulkReadsAreWholeTransfers) {
    SimHome sim;
    UsbClient usb;
    // A read shorter than the transfer overflows and loses it; a longer read comes back short.
    EXPECT_FALSE(usb.Exchange(Packet(sim::kCmdReadCounters, 0, 0), 32));
    ASSERT_TRUE(usb.Send(Packet(sim::kCmdReadCounters, 0, 0)));
    std::vector<uint8_t> big(128);
    plat::DWORD done = 0;
    // Reads the reply pipe directly to see the byte count: 128 asked for, 64 received, and still a
    // success.
    EXPECT_TRUE(plat::ReadFile(usb.reply_, big.data(), 128, &done, nullptr));
    EXPECT_EQ(done, 64u);
}

TEST(Chanlink, OpeningTheReplyPipeDropsUnreadReplies) {
    SimHome sim;
    {
        UsbClient first;
        ASSERT_TRUE(first.Send(Packet(sim::kCmdReadCounters, 0, 0)));  // its reply is never read
    }
    UsbClient second;
    // Were the 64 counter bytes still waiting, this read would get them in place of the 256-byte
    // block and the parse below would fail.
    auto r = second.Exchange(Packet(sim::kCmdReadMemory, 0, 256), 256);
    ASSERT_TRUE(r);
    EXPECT_TRUE(sim::ParseUnitInfoBlock(r->data(), r->size()));
}

TEST(Chanlink, UnpluggedUnitFailsEveryCallAtOnce) {
    SimHome sim;
    UsbClient usb;
    ASSERT_TRUE(usb.Open());
    auto unit = sim::Instruments::Get().UsbUnit(0);
    sim::Faults f;
    f.unplugged = true;
    // The fault is set while the client already has its pipes open, so calls on open handles are
    // tested as well as a new open.
    unit->SetFaults(f);
    uint64_t start = sim.clock.MonotonicMs();
    EXPECT_FALSE(usb.Send(Packet(sim::kCmdReadCounters, 0, 0)));
    EXPECT_FALSE(usb.Read(64));
    EXPECT_LT(sim.clock.MonotonicMs() - start, kChanlinkTimeoutMs);
    EXPECT_EQ(OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid), plat::INVALID_HANDLE_VALUE);
    // Once the fault is lifted the same client works again without reopening its pipes.
    unit->SetFaults({});
    EXPECT_TRUE(usb.Exchange(Packet(sim::kCmdReadCounters, 0, 0), 64));
}

// The network module: the same commands with big-endian fields over a loopback TCP connection.
class Network : public ::testing::Test {
  protected:
    // Port=0 lets the system pick a free port, so the number has to be asked for afterwards. Unit
    // 0 is the network module and is kept so that a test can set faults on it.
    void SetUp() override {
        sim_.Describe(
            "[Unit0]\nInterface=network\nPort=0\nNumPix=64\nFifoSizeK=4\nDetectorType=2\nPattern=1\n"
            "[Unit1]\nInterface=usb\n");
        unit_ = sim::Instruments::Get().Units()[0];
        auto port = sim::Instruments::Get().ListeningPort(unit_);
        ASSERT_TRUE(port);
        port_ = *port;
    }
    // MSG_NOSIGNAL turns a send on a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program. A partial send counts as failure.
    static bool SendAll(int fd, const std::vector<uint8_t>& p) {
        return send(fd, p.data(), p.size(), MSG_NOSIGNAL) == ssize_t(p.size());
    }
    // TCP may deliver a reply in pieces, so this reads on until `count` bytes are there. A closed
    // connection or an error before that gives nullopt, and the part already received is dropped.
    static std::optional<std::vector<uint8_t>> ReceiveAll(int fd, size_t count) {
        std::vector<uint8_t> r(count);
        size_t got = 0;
        while (got < count) {
            ssize_t n = recv(fd, r.data() + got, count - got, 0);
            if (n <= 0) return std::nullopt;
            got += size_t(n);
        }
        return r;
    }
    SimHome sim_;
    std::shared_ptr<sim::Unit> unit_;
    uint16_t port_ = 0;
};

TEST_F(Network, ServesSeveralClientsWithBigEndianPackets) {
    int a = OpenNetworkChannel("127.0.0.1", port_);
    int b = OpenNetworkChannel("localhost", port_);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Both requests are out before either reply is read, and the second client's is read first.
    // Each connection must therefore get its own answer, whatever the other one is doing.
    ASSERT_TRUE(SendAll(a, Packet(sim::kCmdReadMemory, 0, 256, 0x80, 3, 1, true)));
    ASSERT_TRUE(SendAll(b, Packet(sim::kCmdReadCounters, 0, 0, 0x80, 3, 1, true)));
    auto rb = ReceiveAll(b, 64);
    auto ra = ReceiveAll(a, 256);
    ASSERT_TRUE(ra);
    ASSERT_TRUE(rb);
    EXPECT_TRUE(sim::ParseUnitInfoBlock(ra->data(), ra->size()));
    // A frame after a software trigger.
    ASSERT_TRUE(SendAll(a, Packet(sim::kCmdSoftwareTrigger, 0, 0, 0x80, 3, 1, true)));
    ASSERT_TRUE(SendAll(a, Packet(sim::kCmdReadFrameBytePairs, kBase + 8, 2 * kPixels, 0x80, 3, 1, true)));
    auto frame = ReceiveAll(a, 4 * kPixels);
    ASSERT_TRUE(frame);
    auto raw = sim::testing::DecodeUsbFrame(frame->data(), 2, "QZ", kPixels, false);
    for (int i = 0; i < kPixels; ++i) ASSERT_EQ(raw[i], sim::testing::PatternValue(2, 1000, 7, i));
    // Command 20 carries its data behind the packet.
    auto w = Packet(sim::kCmdWriteMemory, 0x8000, 64, 0x80, 3, 1, true);
    // The 64 data bytes go out in one send with their packet. Were they not taken as data, the
    // unit would read them as the next command and the read-back below would fail.
    w.insert(w.end(), 64, 0x11);
    ASSERT_TRUE(SendAll(b, w));
    ASSERT_TRUE(SendAll(b, Packet(sim::kCmdReadMemory, 0x8000, 1, 0x80, 3, 1, true)));
    auto back = ReceiveAll(b, 1);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0], 0x11);
    CloseNetworkChannel(a);
    CloseNetworkChannel(b);
}

TEST_F(Network, UnpluggedModuleEndsTheConnection) {
    int fd = OpenNetworkChannel("127.0.0.1", port_);
    ASSERT_GE(fd, 0);
    sim::Faults f;
    f.unplugged = true;
    unit_->SetFaults(f);
    // The result is left unchecked, because the connection may end before or after the packet is
    // taken. What counts is that no reply comes.
    SendAll(fd, Packet(sim::kCmdReadCounters, 0, 0, 0x80, 3, 1, true));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReceiveAll(fd, 64));
    // Ended, not hung: a bound well beyond the time-out, which a busy machine does not reach.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10 * kChanlinkTimeoutMs));
    CloseNetworkChannel(fd);
}

TEST_F(Network, RefusedAndBadAddressesFail) {
    EXPECT_EQ(OpenNetworkChannel("not an address", port_), -1);
    EXPECT_EQ(OpenNetworkChannel(nullptr, port_), -1);
    // The new description has no network unit, so nothing listens on the old port any more and the
    // connection is refused.
    sim_.Describe("[Unit0]\nInterface=usb\n");  // the module is gone
    EXPECT_EQ(OpenNetworkChannel("127.0.0.1", port_), -1);
}

}  // namespace
