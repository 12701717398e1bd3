// Register round trips on the three register-level paths: direct ports, the 8255 adapter card and NI-DAQ.
#include <gtest/gtest.h>

#include "OutsideTestSupport.h"
#include "nidaq.h"
#include "plat/Module.h"
#include "portbus.h"
#include "sim/Board.h"

namespace {

using sim::testing::SimHome;

// Has to equal NumPix in each section of kUnits and in the burst test, since the frame reads and
// comparisons count by it.
constexpr int kPixels = 64;

// The order sets the unit index that PathCase uses, and each DetectorType is the family its case
// passes: Unit1 is type 5, so the adapter case has unit 1 and family 5.
const char kUnits[] =
    "[Unit0]\nInterface=port\nBaseAddress=0x300\nNumPix=64\nFifoSizeK=1\nDetectorType=2\nPattern=1\n"
    "[Unit1]\nInterface=adapter\nAdapterBase=0x240\nNumPix=64\nFifoSizeK=1\nDetectorType=5\nPattern=1\n"
    "[Unit2]\nInterface=nidaq\nNidaqDevice=2\nNidaqTypeCode=256\nNumPix=64\nFifoSizeK=1\nDetectorType=1\n"
    "Pattern=1\n"
    "[Unit3]\nInterface=nidaq\nNidaqDevice=5\nNidaqTypeCode=7\nNidaqBase=0x260\nNumPix=64\nFifoSizeK=1\n"
    "DetectorType=4\nPattern=1\n";

// The three ways the driver reaches a register, each as a pair of functions.
struct RegisterPath {
    std::function<void(uint16_t, uint8_t)> write;
    std::function<uint8_t(uint16_t)> read;
};

RegisterPath DirectPorts() {
    return {[](uint16_t p, uint8_t v) { PortOut8(p, v); }, [](uint16_t p) { return PortIn8(p); }};
}

// The register-level card: 8255 mode words, address on port B, data on port A, strobes on PC6 / PC7.
RegisterPath Card8255(uint16_t base) {
    // 0x81 makes ports A and B outputs. A mode word also clears the 8255's output latches, so
    // address and data are written after it on each access. Then 0x0D sets PC6 and 0x0C clears it,
    // a pulse that comes once both are in place. Port B takes the low address byte: 0x309 goes out
    // as 0x09.
    return {[base](uint16_t port, uint8_t v) {
                PortOut8(base + 3, 0x81);
                PortOut8(base + 1, uint8_t(port));
                PortOut8(base + 0, v);
                PortOut8(base + 3, 0x0D);
                PortOut8(base + 3, 0x0C);
            },
            [base](uint16_t port) {
                // 0x91 differs from 0x81 in bit 4, which turns port A into an input so the card
                // can drive the data.
                PortOut8(base + 3, 0x91);
                PortOut8(base + 1, uint8_t(port));
                // PC7 has to stay high while port A is sampled, so the read sits between the set
                // word 0x0F and the clear word 0x0E.
                PortOut8(base + 3, 0x0F);
                uint8_t v = PortIn8(base);
                PortOut8(base + 3, 0x0E);
                return v;
            }};
}

// A NI-DAQ device of type 256: ports 0, 1, 2 through the library's digital I/O calls.
RegisterPath NidaqDio(int16_t device) {
    // Both functions share this byte because a write to port 2 sets its eight lines at once. Bit 4
    // stays set throughout: a write goes 0x10, 0x50, 0x10 and a read 0x10, 0x90, 0x10. The shared
    // pointer keeps it alive after NidaqDio returns.
    auto strobes = std::make_shared<uint8_t>(0x10);
    return {[device, strobes](uint16_t port, uint8_t v) {
                DIG_Prt_Config(device, 0, 0, 1);
                DIG_Out_Port(device, 1, port);
                DIG_Out_Port(device, 0, v);
                DIG_Out_Port(device, 2, *strobes |= 0x40);
                DIG_Out_Port(device, 2, *strobes &= ~0x40);
            },
            [device, strobes](uint16_t port) {
                int16_t pattern = 0;
                DIG_Prt_Config(device, 0, 0, 0);
                DIG_Out_Port(device, 1, port);
                DIG_Out_Port(device, 2, *strobes |= 0x80);
                DIG_In_Port(device, 0, &pattern);
                DIG_Out_Port(device, 2, *strobes &= ~0x80);
                return uint8_t(pattern);
            }};
}

// One row of the suite. base is what the register offsets are added to, not where the card sits:
// the 8255 rows keep 0x300 while their cards answer at 0x240 and 0x260.
struct PathCase {
    const char* name;
    int unit;
    int family;
    uint16_t base;
    std::function<RegisterPath()> path;
};

class RegisterPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(RegisterPaths, WriteTimerReadStatusReadFrameAndFlash) {
    const PathCase& c = GetParam();
    SimHome sim;
    sim.Describe(kUnits);
    RegisterPath r = c.path();
    const uint16_t b = c.base;
    EXPECT_EQ(r.read(b + sim::kRegStatus) & sim::kStatusIntegrating, 0);
    // The two timer bytes make 0x1000 counts. They and control A go in before the load strobe,
    // after which the status is expected to show integration.
    r.write(b + sim::kRegTimerHigh, 0x10);
    r.write(b + sim::kRegTimerLow, 0x00);
    r.write(b + sim::kRegControlA, sim::kAInternalStart);
    r.write(b + sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    EXPECT_EQ(r.read(b + sim::kRegStatus) & sim::kStatusIntegrating, sim::kStatusIntegrating);
    auto unit = sim::Instruments::Get().Units()[c.unit];
    {
        std::lock_guard lock(unit->Mutex());
        EXPECT_EQ(unit->board().ControlA(), sim::kAInternalStart);
    }
    // The busy-poll finishes at once under the manual clock.
    int polls = 0;
    while (!(r.read(b + sim::kRegStatus) & sim::kStatusComplete) && polls < 5) ++polls;
    // The limit of five turns a status that never completes into a failure instead of a hang.
    ASSERT_LT(polls, 5);
    // Word reads (family 2) exist on the direct path only.
    sim::testing::RegisterAccess bus{[&](unsigned o) { return r.read(uint16_t(b + o)); },
                                     [&](unsigned o) { return PortIn16(uint16_t(b + o)); }};
    auto raw = sim::testing::ReadRegisterFrame(bus, c.family, kPixels, kPixels, false);
    auto [first, last] = sim::testing::PixelRange(c.family, kPixels);
    for (int i = first; i <= last; ++i)
        ASSERT_EQ(raw[i], sim::testing::PatternValue(c.family, 1000, 7, i)) << i;
    // The flash window: byte 4 of the unit information block is the 'S' of "SerialNo".
    r.write(b + sim::kRegFlashAddrLow, 4);
    r.write(b + sim::kRegDacHigh, 0);
    EXPECT_EQ(r.read(b + sim::kRegFlashData), 'S');
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RegisterPaths,
    ::testing::Values(PathCase{"DirectPorts", 0, 2, 0x300, DirectPorts},
                      PathCase{"AdapterCard", 1, 5, 0x300, [] { return Card8255(0x240); }},
                      PathCase{"NidaqDio", 2, 1, 0x300, [] { return NidaqDio(2); }},
                      PathCase{"NidaqRegisterCard", 3, 4, 0x300, [] { return Card8255(0x260); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortBus, WordAccessReadsOneFifoWordAndUnclaimedPortsFloat) {
    SimHome sim;
    sim.Describe(kUnits);
    EXPECT_EQ(PortIn8(0x3F0), 0xFF);
    PortOut8(0x3F0, 1);  // nothing there: ignored
    PortOut8(0x300 + sim::kRegControlA, sim::kAInternalStart);
    PortOut8(0x300 + sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    ASSERT_TRUE(PortIn8(0x300 + sim::kRegStatus) & sim::kStatusPixelData);
    // 1000 is 0x03E8, so the expected word is 0x83E8.
    EXPECT_EQ(PortIn16(0x300), 1000 ^ 0x8000);      // family 2: the dark word leads, bit 15 inverted
    PortOut16(0x300 + sim::kRegTimerHigh, 0x0102);  // low byte to +9, high byte to +10
    auto unit = sim::Instruments::Get().Units()[0];
    std::lock_guard lock(unit->Mutex());
    // The new timer bytes are loaded before the time is asked for: 0x02 is the high byte and 0x01
    // the low, which makes 513 counts or 1.31328 s.
    unit->board().Write(sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    EXPECT_DOUBLE_EQ(unit->board().IntegrationSeconds(), 0x0201 * 0.00256);  // family-2 slow clock
}

TEST(PortBus, UnpluggedBoardsAndDevicesAnswerNothing) {
    SimHome sim;
    sim.Describe(kUnits);
    sim::Faults f;
    f.unplugged = true;
    for (auto& unit : sim::Instruments::Get().Units()) unit->SetFaults(f);
    PortOut8(0x300 + sim::kRegControlA, sim::kAInternalStart);
    PortOut8(0x300 + sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    EXPECT_EQ(PortIn8(0x300 + sim::kRegStatus), 0xFF);
    EXPECT_EQ(Card8255(0x240).read(0x300 + sim::kRegStatus), 0xFF);
    uint32_t v = 0;
    EXPECT_EQ(Get_DAQ_Device_Info(2, ND_DEVICE_TYPE_CODE, &v), kNidaqUnknownDevice);
    // No frames made shows that the start above had no effect on the board, which the 0xFF reads
    // alone would not prove.
    EXPECT_EQ(sim::Instruments::Get().Units()[0]->board().FramesMade(), 0u);
}

TEST(Nidaq, DeviceInformationAsTheDriversSearchAsksIt) {
    SimHome sim;
    sim.Describe(kUnits);
    uint32_t v = 0;
    // The description has NI-DAQ devices 2 and 5, so number 1 must be unknown.
    EXPECT_EQ(Get_DAQ_Device_Info(1, ND_DEVICE_TYPE_CODE, &v), kNidaqUnknownDevice);
    ASSERT_EQ(Get_DAQ_Device_Info(2, ND_DEVICE_TYPE_CODE, &v), kNidaqNoError);
    EXPECT_EQ(v, 256u);
    ASSERT_EQ(Get_DAQ_Device_Info(2, ND_BASE_ADDRESS, &v), kNidaqNoError);
    EXPECT_EQ(v, 0u);  // a type-256 device has no base port
    ASSERT_EQ(Get_DAQ_Device_Info(5, ND_BASE_ADDRESS, &v), kNidaqNoError);
    EXPECT_EQ(v, 0x260u);
    int16_t code = 0;
    EXPECT_EQ(Init_DA_Brds(5, &code), kNidaqNoError);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(DIG_Prt_Config(2, 3, 0, 1), kNidaqBadParameter);
    EXPECT_EQ(DIG_Out_Line(2, 2, 6, 1), kNidaqNoError);
    int16_t pattern = 0;
    EXPECT_EQ(DIG_In_Port(2, 2, &pattern), kNidaqNoError);
    EXPECT_EQ(pattern, 0x40);
}

TEST(Nidaq, LibraryIsAbsentWhenTheDescriptionSaysSo) {
    SimHome sim;
    sim.Describe("[Nidaq]\nPresent=0\n[Unit0]\nInterface=usb\n");
    EXPECT_EQ(plat::LoadLibrary("NIDAQ32.DLL"), nullptr);
    // Describing the home again replaces the first text; without a [Nidaq] section the library
    // loads.
    sim.Describe("[Unit0]\nInterface=usb\n");
    plat::HMODULE m = plat::LoadLibrary("NIDAQ32.DLL");
    ASSERT_NE(m, nullptr) << plat::LastLoadError();
    EXPECT_NE(plat::GetProcAddress(m, "Init_DA_Brds"), nullptr);
    plat::FreeLibrary(m);
}

TEST(Nidaq, VariantsLackSingleFunctions) {
    SimHome sim;
    struct {
        const char* folder;
        const char* missing;
        const char* present;
    } rows[] = {{"without_init_da_brds", "Init_DA_Brds", "DIG_Line_Config"},
                {"without_dig_line_config", "DIG_Line_Config", "Init_DA_Brds"}};
    for (auto& row : rows) {
        std::string path = std::string(NIDAQ_VARIANTS_DIR) + "/" + row.folder + "/libnidaq32.so";
        plat::HMODULE m = plat::LoadLibrary(path.c_str());
        ASSERT_NE(m, nullptr) << plat::LastLoadError();
        EXPECT_EQ(plat::GetProcAddress(m, row.missing), nullptr) << row.folder;
        EXPECT_NE(plat::GetProcAddress(m, row.present), nullptr) << row.folder;
        // Expected in both variants, so a failed lookup above comes from the one function left out
        // and not from a library without exports.
        EXPECT_NE(plat::GetProcAddress(m, "DIG_Out_Port"), nullptr) << row.folder;
        plat::FreeLibrary(m);
    }
}

}  // namespace

namespace {

TEST(PortBus, BurstCardReadsScansOfTheBoardWithBurstCard) {
    SimHome sim;
    sim.Describe(
        "[Unit0]\nInterface=port\nBaseAddress=0x300\nNumPix=64\nFifoSizeK=1\nDetectorType=2\nPattern=1\n"
        "BurstCard=1\n");
    PortOut8(0x300 + sim::kRegControlA, sim::kAInternalStart);
    PortOut8(0x300 + sim::kRegTimerLoad, sim::kTimerLoadStrobe);
    // The burst loop: wait for data, take the high byte, then the low byte.
    std::vector<uint16_t> scan;
    for (int k = 0; k < kPixels; ++k) {
        int waits = 0;
        while (!(PortIn8(0x31C) & 0x10) && waits < 100) ++waits;
        ASSERT_LT(waits, 100);
        // Kept in its own statement to fix the order: the operands of | may be evaluated either
        // way round, and the high byte has to be read first.
        uint8_t hi = PortIn8(0x318);
        scan.push_back(uint16_t(hi << 8 | PortIn8(0x317)));
    }
    // The value sits above the low two bits: 1000 would arrive as 4000, or as 4002 with bit 1 set,
    // as that bit is expected to be on the first word.
    EXPECT_EQ(scan[0] & 2, 2);
    for (int k = 1; k < kPixels; ++k) ASSERT_EQ(scan[k] >> 2, sim::testing::PatternValue(2, 1000, 7, k)) << k;
    EXPECT_EQ(PortIn8(0x31C) & 0x01, 0x01);  // acquisition over, nothing left
}

}  // namespace
