/*
 * Brings up one unit per test on a given path and reads the same few flash bytes through it. Each
 * test describes the unit in the simulation's ini file, then sets the matching flags and channel
 * handles in UnitState by hand, and WriteBoardRegister and ReadBoardRegister pick the path from
 * those. The last tests break the USB unit or the NI-DAQ library instead and check what the calls
 * return. The description has to come before any pipe, channel or library is opened.
 */
#include "vrn32/BoardRegisters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempHome.h"
#include "chanlink.h"
#include "plat/Clock.h"
#include "sim/Instruments.h"
#include "vrn32/CommandPacket.h"

// Register round trips on every path against the simulated boards: the flash address registers are written,
// the flash data register read back (the unit information block starts with its length 256, then "SerialNo").
namespace vrn32 {
namespace {

// 0x300 is the 768 given as BaseAddress in the ini texts; change both together.
constexpr uint16_t kBase = 0x300;
constexpr uint16_t kRegDacHigh = 2, kRegFlashAddrLow = 3, kRegFlashData = 15;

class SimulatedBoard : public ::testing::Test {
protected:
    // The file must be written before Reload, which makes the simulation take up the new
    // description.
    void Describe(const std::string& ini) {
        plat::testing::WriteTextFile(home / "sim/units.ini", ini);
        sim::Instruments::Get().Reload();
    }
    void SetUp() override {
        sim::Instruments::Get().Reload();
        ASSERT_EQ(AllocateUnitArrays(unit), 1);
        unit.BoardBase = kBase;
    }
    void TearDown() override {
        for (auto h : unit.ChannelHandles) {
            // -1 marks an unused slot, such as the third handle of a USB unit.
            if (h == -1) continue;
            // A network unit holds one channel in both slots, so it is closed once and the loop
            // ends; a second close could hit a descriptor reused by then.
            if (unit.IsNetworkUnit) {
                CloseNetworkChannel(static_cast<int>(h));
                break;
            } else {
                plat::CloseHandle(h);
            }
        }
        ReleaseUnitArrays(unit);
    }
    // Sets the address in two writes and then reads the data register. Address 0x1000 goes out as
    // 0x10 and 0x00; bits above 15 are dropped by the cast, so only the first 64 KB can be named
    // here.
    uint16_t FlashByte(uint32_t address) {
        WriteBoardRegister(unit, kBase + kRegDacHigh, static_cast<uint8_t>(address >> 8));
        WriteBoardRegister(unit, kBase + kRegFlashAddrLow, static_cast<uint8_t>(address));
        return ReadBoardRegister(unit, kBase + kRegFlashData);
    }
    // The length 256 is 0x0100 stored low byte first, hence 0x00 at address 0 and 0x01 at address
    // 1. Four different expected values also show that the address really changes between reads.
    void ExpectRoundTrips(const char* path) {
        EXPECT_EQ(FlashByte(0), 0x00) << path;
        EXPECT_EQ(FlashByte(1), 0x01) << path;  // length 256
        EXPECT_EQ(FlashByte(4), 'S') << path;
        EXPECT_EQ(FlashByte(0x1000), 0xFF) << path;  // erased flash: an unsigned byte, never -1
    }

    plat::testing::TempHome home;
    plat::ManualClock clock;
    // Declared after the clock it refers to, so it is destroyed first.
    plat::ScopedClock scoped{clock};
    UnitState unit;
};

TEST_F(SimulatedBoard, DirectPorts) {
    Describe("[Unit0]\nInterface=port\nBaseAddress=768\n");
    ExpectRoundTrips("port");
}

TEST_F(SimulatedBoard, AdapterCard) {
    Describe("[Unit0]\nInterface=adapter\nBaseAddress=768\nAdapterBase=576\n");
    unit.IsAdapterUnit = 1;
    unit.AdapterBase = 576;
    ExpectRoundTrips("8255 card");
}

TEST_F(SimulatedBoard, NidaqLibraryPorts) {
    Describe("[Unit0]\nInterface=nidaq\nBaseAddress=768\nNidaqDevice=2\nNidaqTypeCode=256\n");
    EXPECT_EQ(LoadNidaq(unit, 0), 2);  // found by the search
    unit.IsAdapterUnit = 1;
    ExpectRoundTrips("NI-DAQ ports");
}

TEST_F(SimulatedBoard, NidaqRegisterLevelCard) {
    Describe("[Unit0]\nInterface=nidaq\nBaseAddress=768\nNidaqDevice=1\nNidaqTypeCode=35\nNidaqBase=608\n");
    EXPECT_EQ(LoadNidaq(unit, 1), 1);
    // LoadNidaq fills in the card's base itself, the value the AdapterCard test has to set by
    // hand.
    EXPECT_EQ(unit.AdapterBase, 608);
    unit.IsAdapterUnit = 1;
    ExpectRoundTrips("NI-DAQ card");
}

TEST_F(SimulatedBoard, UsbPackets) {
    Describe("[Unit0]\nInterface=usb\nBaseAddress=768\n");
    unit.IsUsbUnit = 1;
    unit.IsAdapterUnit = 1;  // the USB path wins over any adapter setting
    // Two pipes of the same unit fill the first two slots; TearDown closes each of them.
    unit.ChannelHandles = {OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid), OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid),
                           -1};
    ASSERT_NE(unit.ChannelHandles[0], -1);
    ExpectRoundTrips("USB");
}

TEST_F(SimulatedBoard, NetworkModule) {
    Describe("[Unit0]\nInterface=network\nBaseAddress=768\nPort=0\n");
    auto simUnit = sim::Instruments::Get().Units().at(0);
    // The ini gives port 0, so the port actually in use has to be asked from the simulation.
    const auto port = sim::Instruments::Get().ListeningPort(simUnit);
    ASSERT_TRUE(port);
    const int channel = OpenNetworkChannel("127.0.0.1", *port);
    ASSERT_GE(channel, 0);
    // A network unit is flagged as a USB unit too, and its one channel serves both handle slots.
    unit.IsUsbUnit = 1;
    unit.IsNetworkUnit = 1;
    unit.ChannelHandles = {channel, channel, -1};
    ExpectRoundTrips("network");
}

TEST_F(SimulatedBoard, UnpluggedUnitFailsWithinTheTimeOut) {
    Describe("[Unit0]\nInterface=usb\nBaseAddress=768\n");
    unit.IsUsbUnit = 1;
    unit.ChannelHandles = {OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid), OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid),
                           -1};
    auto simUnit = sim::Instruments::Get().UsbUnit(0);
    auto faults = simUnit->GetFaults();
    // Set only after the pipes are open, so the failures below come from the transfers and not
    // from opening. The faults are read, changed and put back, which keeps the other settings.
    faults.unplugged = true;
    simUnit->SetFaults(faults);
    EXPECT_EQ(ReadRegisterCommand(unit, kBase + kRegFlashData), 0);
    EXPECT_EQ(WriteBoardRegister(unit, kBase, 1), 0);
    EXPECT_EQ(ReadUsbFrame(unit), 0u);
}

// No reply, a short one and one a minute late must all look the same to the caller: zero results
// and untouched output.
TEST_F(SimulatedBoard, UnitThatStopsAnsweringFailsWithinTheTimeOut) {
    const struct {
        const char* name;
        const char* fault;
    } cases[] = {{"silent", "MissingReplies=1"}, {"short replies", "ShortReplies=1"}, {"too slow", "SlowReplyMs=60000"}};
    for (const auto& c : cases) {
        Describe(std::string("[Unit0]\nInterface=usb\nBaseAddress=768\n") + c.fault + "\n");
        unit.IsUsbUnit = 1;
        unit.ChannelHandles = {OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid),
                               OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid), -1};
        EXPECT_EQ(ReadRegisterCommand(unit, kBase + kRegFlashData), 0) << c.name;
        std::array<uint8_t, 256> block{};
        EXPECT_EQ(ReadDeviceBytes(unit, 0, 256, block.data(), block.size()), 0u) << c.name;
        // Filled with 7 beforehand, so a failing call that cleared or half filled the counters
        // would be seen.
        uint32_t counters[2] = {7, 7};
        EXPECT_EQ(GetUsbCounters(unit, counters), 0) << c.name;
        EXPECT_EQ(counters[0], 7u) << c.name;
        for (auto& h : unit.ChannelHandles) {
            if (h != -1) plat::CloseHandle(h);
            // Marks the slot as closed; otherwise TearDown would close the last pass's handles a
            // second time.
            h = -1;
        }
    }
}

// A positive result is the device number, and each negative one names the step that failed: -1 a
// missing function, -2 missing Init_DA_Brds, -3 no library, -4 an unsupported type.
TEST_F(SimulatedBoard, NidaqLoadingResults) {
    struct Case {
        const char* name;
        const char* ini;
        const char* library;
        int device;
        int expected;
    };
    const std::string variants = NIDAQ_VARIANTS_DIR;
    const std::string noInit = variants + "/without_init_da_brds/libnidaq32.so";
    const std::string noLine = variants + "/without_dig_line_config/libnidaq32.so";
    // A copy of its own, so its attach runs in this case even though the library is loaded already.
    const std::string absent = home / "absent/libnidaq32.so";
    std::filesystem::create_directories(home / "absent");
    std::filesystem::copy_file(NIDAQ_LIBRARY, absent);
    const Case cases[] = {
        {"missing function", "[Unit0]\nInterface=nidaq\n", noLine.c_str(), 1, -1},
        {"missing Init_DA_Brds", "[Unit0]\nInterface=nidaq\n", noInit.c_str(), 1, -2},
        {"library absent", "[Unit0]\nInterface=nidaq\n[Nidaq]\nPresent=0\n", absent.c_str(), 1, -3},
        {"unsupported type", "[Unit0]\nInterface=nidaq\nNidaqTypeCode=99\n", kNidaqLibrary, 0, -4},
        {"configured device", "[Unit0]\nInterface=nidaq\nNidaqDevice=3\n", kNidaqLibrary, 3, 3},
    };
    for (const auto& c : cases) {
        Describe(c.ini);
        // A new unit per row, so nothing that an earlier load stored can affect the next result.
        UnitState fresh;
        EXPECT_EQ(LoadNidaq(fresh, c.device, c.library), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vrn32
