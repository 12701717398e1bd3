/*
 * Checks a simulated EZ-USB chip alone and then on a bus of such units. The core tests write code
 * into a held chip, release its CPU and look at which state the program at the reset vector leads
 * to. The Bus tests describe units in an ini file and follow them by address and event as the
 * manual clock moves: arrival, firmware start, return under a new address, and loss. Program
 * builds the small code images that both groups load.
 */
#include <gtest/gtest.h>

#include "TempHome.h"
#include "plat/Clock.h"
#include "sim/EzUsbBus.h"
#include "sim/EzUsbCore.h"

namespace {

using Core = sim::EzUsbCore;
using sim::UsbResult;

// Values for the CPU control register: 1 holds the processor in reset and 0 lets it run.
constexpr uint8_t kHold = 1, kRun = 0;

UsbResult Write(Core& core, uint8_t request, uint16_t address, std::vector<uint8_t> data) {
    return core.VendorOut(request, address, data);
}

UsbResult Cpu(Core& core, uint8_t value) {
    return Write(core, Core::kRequestInternal, Core::kFx2CpuCs, {value});
}

// Reset vector and program header: a jump to 0x0043, where the program kind stands.
std::vector<uint8_t> Program(uint8_t kind, uint16_t descriptorAt = 0) {
    std::vector<uint8_t> code(0x46, 0x32);
    code[0] = sim::kLjmpOpcode, code[1] = 0x00, code[2] = 0x43;
    // The descriptor address follows the kind with its low byte first: 0x2000 is stored as 0x00,
    // 0x20.
    code[0x43] = kind, code[0x44] = uint8_t(descriptorAt), code[0x45] = uint8_t(descriptorAt >> 8);
    return code;
}

sim::EzUsbConfig An21xx() {
    sim::EzUsbConfig c;
    c.kind = sim::EzUsbKind::An21xx;
    return c;
}

// The first byte has to match the 18-byte length; a test changes it to 9 to make the descriptor
// invalid.
const std::vector<uint8_t> kDescriptor{18,   1,    0,    2, 0xFF, 0xFF, 0xFF, 64, 0x6C,
                                       0x3A, 0x04, 0x10, 0, 1,    0,    0,    0,  1};

TEST(EzUsbCore, EnumeratesWithItsBootRecordOrTheChipsOwnIdentity) {
    struct Case {
        sim::EzUsbConfig config;
        uint16_t vendor, product, release;
    } cases[] = {
        {{}, 0x04B4, 0x8613, 0x0001},
        {An21xx(), 0x0547, 0x2131, 0x0001},
        {{.kind = sim::EzUsbKind::An21xx, .vendor = 0x3A6C, .product = 0x0240, .release = 0x0D7E},
         0x3A6C,
         0x0240,
         0x0D7E},
    };
    for (const Case& c : cases) {
        const auto d = Core(c.config).BootDescriptor();
        EXPECT_EQ(d[0], 18);
        EXPECT_EQ(d[1], 1);
        // Two-byte fields are stored low byte first: 0xB4 followed by 0x04 reads as 0x04B4.
        EXPECT_EQ(d[8] | d[9] << 8, c.vendor);
        EXPECT_EQ(d[10] | d[11] << 8, c.product);
        EXPECT_EQ(d[12] | d[13] << 8, c.release);
    }
}

TEST(EzUsbCore, CodeGoesInOnlyUnderAHeldCpuAndInsideInternalMemory) {
    Core core({});
    EXPECT_EQ(core.state(), Core::State::Reset);  // powers up held
    EXPECT_EQ(Write(core, Core::kRequestInternal, 0x1B30, std::vector<uint8_t>(16, 0x5A)), UsbResult::Ok);
    EXPECT_EQ(core.Peek(0x1B3F), 0x5A);
    // Sixteen bytes from 0x1B30 end at 0x1B3F, the last internal address. Starting one higher
    // would reach 0x1B40, so the request stalls and that byte stays zero.
    EXPECT_EQ(Write(core, Core::kRequestInternal, 0x1B31, std::vector<uint8_t>(16, 0x5A)), UsbResult::Stall);
    EXPECT_EQ(core.Peek(0x1B40), 0x00);
    // The AN21xx register is no register of an FX2: taken and ignored.
    EXPECT_EQ(Write(core, Core::kRequestInternal, Core::kAn21xxCpuCs, {kRun}), UsbResult::Ok);
    EXPECT_EQ(core.state(), Core::State::Reset);
    EXPECT_EQ(Cpu(core, kRun), UsbResult::Ok);
    EXPECT_EQ(core.state(), Core::State::Lost);  // nothing it knows at the reset vector
    EXPECT_EQ(Write(core, Core::kRequestInternal, 0x0000, {0x02}), UsbResult::Stall);
    EXPECT_EQ(Write(core, Core::kRequestExternal, 0x2000, {1}), UsbResult::Stall);
    // The log holds all six requests, the stalled and the ignored ones included.
    EXPECT_EQ(core.Log().size(), 6u);
}

TEST(EzUsbCore, LoaderProgramServesExternalMemoryAndAnswers) {
    Core core(An21xx());
    uint8_t answer = 0;
    size_t got = 0;
    // Nothing answers this request until a loader program runs; the same call succeeds further
    // down.
    EXPECT_EQ(core.VendorIn(Core::kRequestAnswer, 0, {&answer, 1}, got), UsbResult::Stall);
    ASSERT_EQ(Write(core, Core::kRequestInternal, 0, Program(sim::kProgramLoader)), UsbResult::Ok);
    ASSERT_EQ(Write(core, Core::kRequestInternal, Core::kAn21xxCpuCs, {kRun}), UsbResult::Ok);
    EXPECT_EQ(core.state(), Core::State::Loader);
    EXPECT_EQ(core.VendorIn(Core::kRequestAnswer, 0, {&answer, 1}, got), UsbResult::Ok);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Write(core, Core::kRequestExternal, 0x1B40, {7, 8}), UsbResult::Ok);
    EXPECT_EQ(core.Peek(0x1B41), 8);
    // External memory starts at 0x1B40, right after the internal part, so one address lower is
    // refused.
    EXPECT_EQ(Write(core, Core::kRequestExternal, 0x1B3F, {7}), UsbResult::Stall);
    // The second byte would fall past the end of the 16-bit address space.
    EXPECT_EQ(Write(core, Core::kRequestExternal, 0xFFFF, {7, 8}), UsbResult::Stall);
    EXPECT_FALSE(core.TakeRenumeration());
}

TEST(EzUsbCore, FirmwareRunsOnlyWithAValidDescriptor) {
    for (bool valid : {true, false}) {
        Core core({});
        // The order is needed: only a running loader takes the external write of the descriptor,
        // and only a held CPU lets the firmware replace the loader in internal memory.
        ASSERT_EQ(Write(core, Core::kRequestInternal, 0, Program(sim::kProgramLoader)), UsbResult::Ok);
        ASSERT_EQ(Cpu(core, kRun), UsbResult::Ok);
        auto descriptor = kDescriptor;
        if (!valid) descriptor[0] = 9;
        ASSERT_EQ(Write(core, Core::kRequestExternal, 0x2000, descriptor), UsbResult::Ok);
        ASSERT_EQ(Cpu(core, kHold), UsbResult::Ok);
        ASSERT_EQ(Write(core, Core::kRequestInternal, 0, Program(sim::kProgramFirmware, 0x2000)),
                  UsbResult::Ok);
        ASSERT_EQ(Cpu(core, kRun), UsbResult::Ok);
        EXPECT_EQ(core.state(), valid ? Core::State::Firmware : Core::State::Lost);
        // A renumeration is on offer only if the firmware started, and it carries the descriptor
        // that was loaded.
        const auto d = core.TakeRenumeration();
        ASSERT_EQ(d.has_value(), valid);
        if (valid) {
            EXPECT_TRUE(std::equal(d->begin(), d->end(), kDescriptor.begin()));
        }
    }
}

// Gives each test its own home folder and a clock that moves only by hand. Describe writes the
// unit list and reloads the bus, so it has to come before addresses are asked for.
class Bus : public ::testing::Test {
  protected:
    void Describe(const std::string& ini) {
        plat::testing::WriteTextFile(home_ / "sim/units.ini", ini);
        bus().Reload();
    }
    sim::EzUsbBus& bus() { return sim::EzUsbBus::Get(); }
    UsbResult Send(uint32_t address, uint16_t at, std::vector<uint8_t> data) {
        return bus().VendorOut(address, Core::kRequestInternal, at, data);
    }
    // Loads firmware with kDescriptor into the unit at `address` and lets it run.
    void StartFirmware(uint32_t address) {
        auto code = Program(sim::kProgramFirmware, 0x0100);
        // Padding to 0x0100 puts the descriptor exactly where the program header points. The whole
        // image fits in internal memory, so no loader is needed first.
        code.resize(0x0100);
        code.insert(code.end(), kDescriptor.begin(), kDescriptor.end());
        ASSERT_EQ(Send(address, 0, code), UsbResult::Ok);
        ASSERT_EQ(Send(address, Core::kFx2CpuCs, {kRun}), UsbResult::Ok);
    }
    // Drains what is due at the present clock time and moves the caller's cursor on, so a second
    // call returns only newer events.
    std::vector<sim::EzUsbBus::Event> Events(uint64_t& cursor) {
        std::vector<sim::EzUsbBus::Event> events;
        while (auto e = bus().NextEvent(cursor)) events.push_back(*e);
        return events;
    }

    plat::testing::TempHome home_;
    plat::ManualClock clock_;
    // Declared after clock_, which it refers to, so that it is built later and destroyed first.
    plat::ScopedClock scoped_{clock_};
};

TEST_F(Bus, UnitsEnumerateAtTheirTimeAndFirmwareComesBackUnderANewAddress) {
    Describe("[EzUsb0]\nCore=fx2\n[ezusb1]\nArriveMs=1000\nVendor=0x123456\n[EzUsb3]\nCore=an21xx\n");
    uint64_t cursor = 0;
    // Sets the cursor as well, so later events start after this list. Only EzUsb0 is there yet,
    // since the second unit arrives at 1000 ms.
    const auto present = bus().Watch(cursor);
    ASSERT_EQ(present.size(), 1u);
    const uint32_t first = present[0];
    clock_.Advance(1000);
    auto events = Events(cursor);
    ASSERT_EQ(events.size(), 1u);  // EzUsb3 is not read past the missing EzUsb2
    EXPECT_EQ(events[0].kind, sim::EzUsbBus::Event::Kind::Arrival);
    sim::UsbDeviceDescriptor d;
    ASSERT_EQ(bus().Descriptor(events[0].address, d), UsbResult::Ok);
    EXPECT_EQ(d[8] | d[9] << 8, 0x04B4);  // an out-of-range vendor keeps the chip's own

    StartFirmware(first);
    ASSERT_EQ(bus().Descriptor(first, d), UsbResult::Ok);  // still there until its boot code lets go
    clock_.Advance(sim::kRenumerateDelayMs);
    events = Events(cursor);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, sim::EzUsbBus::Event::Kind::Removal);
    EXPECT_EQ(events[0].address, first);
    EXPECT_EQ(events[1].kind, sim::EzUsbBus::Event::Kind::Arrival);
    EXPECT_EQ(bus().Descriptor(first, d), UsbResult::NoDevice);
    ASSERT_EQ(bus().Descriptor(events[1].address, d), UsbResult::Ok);
    EXPECT_TRUE(std::equal(d.begin(), d.end(), kDescriptor.begin()));
    // The unit keeps its index while its address changes, so index 0 now leads to the new address.
    EXPECT_EQ(bus().AddressOf(0), events[1].address);
}

TEST_F(Bus, FirmwareHeldAgainBeforeItLetsGoStaysOnTheBus) {
    Describe("[EzUsb0]\nCore=fx2\n");
    const uint32_t address = *bus().AddressOf(0);
    StartFirmware(address);
    // Holding the CPU within the delay calls off the return under a new address.
    ASSERT_EQ(Send(address, Core::kFx2CpuCs, {kHold}), UsbResult::Ok);
    clock_.Advance(sim::kRenumerateDelayMs);
    EXPECT_TRUE(bus().Present(address));
}

TEST_F(Bus, UnitVanishesAfterItsRequestsAndNeverComesBack) {
    Describe("[EzUsb0]\nVanishAfter=2\n");
    const uint32_t address = *bus().AddressOf(0);
    EXPECT_EQ(Send(address, 0, {1}), UsbResult::Ok);
    EXPECT_EQ(Send(address, 1, {1}), UsbResult::Ok);
    // VanishAfter=2 lets two requests through; the third finds no device.
    EXPECT_EQ(Send(address, 2, {1}), UsbResult::NoDevice);
    clock_.Advance(60'000);
    EXPECT_FALSE(bus().AddressOf(0));
    // A reload brings the described unit back, under an address never used before.
    bus().Reload();
    ASSERT_TRUE(bus().AddressOf(0));
    EXPECT_GT(*bus().AddressOf(0), address);
}

}  // namespace
